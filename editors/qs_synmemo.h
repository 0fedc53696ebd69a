// The script library's code editor: a self-drawn multi-line text control
// with syntax highlighting for the script languages, a gutter with
// bookmarks and an active-line marker, a footer with the caret position,
// a vertical scroll bar, a context menu, undo, indentation helpers and a
// find dialog.
//
// Positions are (column, line), both from 1, counted in bytes. The caret
// may stand past the end of its line (typing there pads the line with
// spaces) up to column MaxLength. Every insertion, deletion and
// replacement goes through SetSelText, which records an undo snapshot of
// the whole text first.
//
// Highlighting keeps one attribute byte per character. It is brought up
// to date after each edit from the first changed line on, and stops as
// soon as a line after the edit starts in the same comment state as
// before, so an edit costs the changed lines (plus the lines a comment
// opened or closed by it reaches), while the attributes stay exactly those
// a scan of the whole text would give.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pvcontrols.h"
#include "rtl/stringlist.h"

class TScrollBar;
class TPopupMenu;
class TTreeView;

enum TSyntaxType : uint8_t { stPascal, stCpp, stJs, stVB, stSQL, stText };

// Attribute codes as stored per character.
enum TCharAttr : uint8_t { caNo = 0, caText = 1, caBlock = 2, caComment = 3, caKeyword = 4, caString = 5 };
// A set of TCharAttr (bit n for code n).
using TCharAttributes = uint8_t;
constexpr TCharAttributes CharAttrBit(TCharAttr A) { return static_cast<TCharAttributes>(1u << A); }

// The keyword lists of the languages, comma separated.
extern const char* const PASKEYWORDS;
extern const char* const CPPKEYWORDS;
extern const char* const JSKEYWORDS;
extern const char* const VBKEYWORDS;
extern const char* const SQLKEYWORDS;
// Digits, letters and the underscore.
bool qsIsWordChar(char C);

// Maps a script language name (ignoring case) to the highlighting kind:
// PascalScript, C++Script, JScript, BasicScript; anything else stText.
TSyntaxType qsGetSyntaxType(const std::string& ALanguage);

// The per-language scanner: classifies the characters of one line, given
// the comment the previous line left open, and tells which comment is
// still open at the end of the line.
class TqsSyntaxScanner {
public:
  enum TState : uint8_t { csNone = 0, csBrace = 1, csBlock = 2 };
  explicit TqsSyntaxScanner(TSyntaxType AType = stPascal) { SetType(AType); }
  void SetType(TSyntaxType AType);
  TSyntaxType Type() const { return FType; }
  bool IsKeyword(std::string_view AWord) const;
  // Writes one attribute byte per character of ALine into AAttrs (resized
  // to the line's length) and returns the state at the line's end.
  TState ScanLine(std::string_view ALine, TState AState, std::string& AAttrs) const;

private:
  TSyntaxType FType = stPascal;
  std::vector<std::string_view> FKeywords;  // lower case, sorted
};

class TqsSyntaxMemo : public TControl, public IpvxDragTarget {
public:
  explicit TqsSyntaxMemo(TComponent* AOwner = nullptr);
  ~TqsSyntaxMemo() override;

  // ---- text
  // The lines, trailing blanks removed. A change the caller makes to the
  // returned list is taken over (re-highlighted; the first one after each
  // Lines call also resets the undo list, caret and selection).
  TStrings* Lines();
  void SetLines(TStrings* Value);
  void SetText(const std::string& AText);
  std::string Text() const;
  int32_t LineCount() const { return static_cast<int32_t>(FText.size()); }
  // Line AIndex (from 0) without trailing blanks; empty outside.
  std::string LineAt(int32_t AIndex) const;
  int32_t LineLength(int32_t AIndex) const;
  // The line as stored (it may carry padding blanks).
  const std::string& RawLine(int32_t AIndex) const { return FText.at(static_cast<size_t>(AIndex)); }

  // ---- caret and selection
  TPoint GetPos() const { return FPos; }
  void SetPos(int32_t X, int32_t Y);
  std::string SelText() const;
  void SetSelText(const std::string& Value);
  bool HasSelection() const { return FSelStart.X != 0; }
  TPoint SelStart() const { return FSelStart; }
  TPoint SelEnd() const { return FSelEnd; }
  // Anchor and moving end; an anchor column 0 clears the selection.
  void SetSelection(TPoint AStart, TPoint AEnd);
  void SelectAll();
  void ClearSel();

  // ---- editing
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  int32_t UndoCount() const { return static_cast<int32_t>(FUndo.size()); }
  bool Find(const std::string& AText);
  const std::string& LastSearch() const { return FLastSearch; }
  // Shows a message in the footer until the caret next moves.
  void ShowMessage(const std::string& S);
  const std::string& Message() const { return FMessage; }
  void UpdateView();
  bool Modified() const { return FModified; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int32_t ActiveLine() const { return FActiveLine; }
  void SetActiveLine(int32_t Value);
  TNotifyEvent OnChange;

  // ---- bookmarks (lines from 0; numbers 0 to 9)
  int32_t IsBookmark(int32_t ALine) const;
  void AddBookmark(int32_t ALine, int32_t ANumber);
  void DeleteBookmark(int32_t ANumber);
  void GotoBookmark(int32_t ANumber);
  int32_t Bookmark(int32_t ANumber) const;

  // ---- highlighting and look
  TSyntaxType SyntaxType() const { return FScanner.Type(); }
  void SetSyntaxType(TSyntaxType Value);
  // The attributes of the character at (column, line): its stored
  // attribute, plus the block bit inside the selection.
  TCharAttributes GetCharAttr(TPoint APos) const;
  // The stored attribute bytes of line AIndex (from 0).
  const std::string& LineAttrs(int32_t AIndex) const { return FSyn.at(static_cast<size_t>(AIndex)); }
  // Lines scanned by the last highlighting update (tests and the bench).
  int32_t LastScannedLines() const { return FLastScanned; }
  void UpdateSyntax();

  TFont& CommentAttr() { return FCommentAttr; }
  TFont& KeywordAttr() { return FKeywordAttr; }
  TFont& StringAttr() { return FStringAttr; }
  TFont& TextAttr() { return FTextAttr; }
  void SetCommentAttr(const TFont& Value);
  void SetKeywordAttr(const TFont& Value);
  void SetStringAttr(const TFont& Value);
  void SetTextAttr(const TFont& Value);
  TColor BlockColor = clHighlight;
  TColor BlockFontColor = clHighlightText;
  bool ShowGutter() const { return FShowGutter; }
  void SetShowGutter(bool Value);
  bool ShowFooter() const { return FShowFooter; }
  void SetShowFooter(bool Value);
  // Call after changing Font(): the highlight fonts take its name and
  // size, and the character cell is measured again.
  void FontChanged();

  int32_t CharWidth() const { return FCharWidth; }
  int32_t CharHeight() const { return FCharHeight; }
  int32_t GutterWidth() const { return FGutterWidth; }
  int32_t FooterHeight() const { return FFooterHeight; }
  bool IsMonoType() const { return FIsMonoType; }
  TPoint WindowSize() const { return FWindowSize; }
  TPoint Offset() const { return FOffset; }
  int32_t MaxLength() const { return FMaxLength; }
  TScrollBar* VScroll() const { return FVScroll.get(); }
  TPopupMenu* OwnMenu() const { return FPopupMenu.get(); }
  // The text area without the scroll bar.
  TRect GetClientRect() const;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  // ---- input (IpvxInputHandler)
  void Paint(TCanvas* ACanvas) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(std::string& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void ContextPopup(TPoint MousePos, bool& Handled) override;
  void Resize() override;
  void DoEnter() override;
  void DoExit() override;
  bool DragOver(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) override;
  void DragDrop(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) override;

  // Runs the find dialog ("Search"); Ctrl+F calls it.
  void ShowFindDialog();

private:
  struct TUndoRecord {
    int32_t X, Y;
    std::string Text;
  };
  void LinesChange();
  void ReplaceAllText(const std::string& AText);
  // Replaces ACount lines from AFirst by ANew and re-highlights from there.
  void ReplaceLines(int32_t AFirst, int32_t ACount, std::vector<std::string>&& ANew);
  void RescanAll();
  void DoChange();
  void AddUndo();
  void ShowCaretPos();
  void UpdateScrollbar();
  void ScrollChanged();
  void Repaint() { Invalidate(); }
  void Layout();
  TPoint CellAt(int32_t X, int32_t Y) const;
  int32_t GetLineBegin(int32_t AIndex) const;
  void CorrectBookmark(int32_t ALine, int32_t ADelta);
  bool Ordered(TPoint& P1, TPoint& P2) const;

  void DoLeft();
  void DoRight();
  void DoUp();
  void DoDown();
  void DoHome(bool Ctrl);
  void DoEnd(bool Ctrl);
  void DoPgUp();
  void DoPgDn();
  void DoCtrlL();
  void DoCtrlR();
  void AddSel();
  void DoReturn();
  void EnterIndent();
  void TabIndent();
  void DoBackspace();
  void UnIndent();
  void DoDel();
  void DeleteLine();
  void ShiftSelected(bool ShiftRight);
  void DoCharKey(char Ch);
  void SetAttr(TCanvas* C, TCharAttributes A);
  // The left pixel of the cell AColumns columns right of the first shown.
  int32_t ColumnX(int32_t AColumns) const { return FGutterWidth + AColumns * FCharWidth100 / 100; }

  std::vector<std::string> FText;
  std::vector<std::string> FSyn;                    // attribute bytes per line
  std::vector<TqsSyntaxScanner::TState> FSynState;  // comment open at each line's start
  TqsSyntaxScanner FScanner;
  int32_t FLastScanned = 0;
  TStringList FLines;  // the list Lines hands out
  bool FAllowLinesChange = false;
  bool FSyncingLines = false;
  bool FDoubleClicked = false;
  bool FDown = false;
  bool FSuppressChar = false;
  int32_t FCharHeight = 16;
  int32_t FCharWidth = 8;
  int32_t FCharWidth100 = 800;  // width of a hundred characters
  int32_t FGutterWidth = 0;
  int32_t FFooterHeight = 0;
  bool FIsMonoType = true;
  int32_t FMaxLength = 1024;
  std::string FMessage;
  bool FModified = false;
  TPoint FOffset{0, 0};
  TPoint FPos{1, 1};
  bool FReadOnly = false;
  TPoint FSelStart{0, 0};
  TPoint FSelEnd{0, 0};
  TPoint FTempPos{1, 1};
  TFont FKeywordAttr, FStringAttr, FTextAttr, FCommentAttr;
  std::vector<TUndoRecord> FUndo;
  bool FUpdating = false;
  std::unique_ptr<TScrollBar> FVScroll;
  TPoint FWindowSize{0, 0};
  std::unique_ptr<TPopupMenu> FPopupMenu;
  int32_t KWheel = 1;
  std::string FLastSearch;
  bool FShowGutter = false;
  bool FShowFooter = false;
  std::array<int32_t, 10> FBookmarks;
  int32_t FActiveLine = -1;
};
