// The code editor: editing through keys and SetSelText, undo snapshots,
// indentation, bookmarks, find, clipboard and drops from a tree; the
// highlighting compared with a scan of the whole text after every edit;
// and what a paint draws, on a recording canvas.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "editors/qs_synmemo.h"
#include "platform/native/pvnative.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvwidgets.h"
#include "support_editors.h"

namespace {

class SynMemo : public EditorsTest {
protected:
  void SetUp() override {
    Memo = std::make_unique<TqsSyntaxMemo>(nullptr);
    Memo->SetBounds(0, 0, 400, 300);
  }
  void Key(uint16_t AKey, TShiftState AShift = 0) {
    uint16_t k = AKey;
    Memo->KeyDown(k, AShift);
  }
  void Type(const std::string& AText) {
    for (char c : AText) {
      if (c == '\n') {
        Key(VK_RETURN);
        continue;
      }
      uint16_t k = 0;
      Memo->KeyDown(k, 0);
      std::string ch(1, c);
      Memo->KeyPress(ch);
    }
  }
  void Load(const std::string& AText) { Memo->SetText(AText); }
  std::string Text() { return Memo->Text(); }
  TPoint Pos() { return Memo->GetPos(); }

  std::unique_ptr<TqsSyntaxMemo> Memo;
};

// ---------------------------------------------------------------- editing

TEST_F(SynMemo, TypingInsertsAtTheCaretAndPadsVirtualSpace) {
  Load("begin\nend.");
  Memo->SetPos(6, 1);
  Type(" x");
  EXPECT_EQ(Text(), "begin x\nend.");
  EXPECT_EQ(Pos(), TPoint(8, 1));
  // Past the end of a line the typed character lands in its column.
  Memo->SetPos(8, 2);
  Type("y");
  EXPECT_EQ(Memo->LineAt(1), "end.   y");
  EXPECT_EQ(Pos(), TPoint(9, 2));
  EXPECT_TRUE(Memo->Modified());
  // Ctrl+A and one character replace everything.
  Key('A', ssCtrl);
  EXPECT_EQ(Memo->SelText(), "begin x\nend.   y");
  Type("z");
  EXPECT_EQ(Text(), "z");
  EXPECT_EQ(Pos(), TPoint(2, 1));
}

TEST_F(SynMemo, EnterKeepsTheIndentationAndBackspaceUnindents) {
  Load("    x := 1;");
  Memo->SetPos(12, 1);
  Key(VK_RETURN);
  EXPECT_EQ(Text(), "    x := 1;\n    ");
  EXPECT_EQ(Pos(), TPoint(5, 2));
  // Enter in the middle of a line carries the rest down.
  Load("  ab cd");
  Memo->SetPos(6, 1);
  Key(VK_RETURN);
  EXPECT_EQ(Memo->LineAt(0), "  ab");
  EXPECT_EQ(Memo->LineAt(1), "  cd");
  EXPECT_EQ(Pos(), TPoint(3, 2));
  // Enter on a blank line keeps the caret column.
  Load("x\n\n");
  Memo->SetPos(7, 2);
  Key(VK_RETURN);
  EXPECT_EQ(Pos(), TPoint(7, 3));
  // Backspace on the first character of an indented line goes back to the
  // nearest shallower line above.
  Load("a\n  b\n      c");
  Memo->SetPos(7, 3);
  Key(VK_BACK);
  EXPECT_EQ(Memo->LineAt(2), "  c");
  EXPECT_EQ(Pos(), TPoint(3, 3));
  // Backspace at column 1 joins the line with the one above.
  Memo->SetPos(1, 2);
  Key(VK_BACK);
  EXPECT_EQ(Text(), "a  b\n  c");
  EXPECT_EQ(Pos(), TPoint(2, 1));
  // Delete past the end of a line joins the next one at the caret column.
  Load("ab\ncd");
  Memo->SetPos(4, 1);
  Key(VK_DELETE);
  EXPECT_EQ(Text(), "ab cd");
}

TEST_F(SynMemo, TabAlignsWithTheWordsOfTheLineAbove) {
  Load("var  abc: Integer;\nx");
  Memo->SetPos(2, 2);
  Key(VK_TAB);
  EXPECT_EQ(Memo->RawLine(1), "x    ");
  EXPECT_EQ(Pos(), TPoint(6, 2));
  // On the first line there is nothing to align with.
  Memo->SetPos(1, 1);
  Key(VK_TAB);
  EXPECT_EQ(Memo->LineAt(0), "var  abc: Integer;");
}

TEST_F(SynMemo, SelectionsCopyCutPasteAndShift) {
  Load("one two\nthree four\nfive");
  // Shift+arrows select from the caret.
  Memo->SetPos(5, 1);
  Key(VK_DOWN, ssShift);
  Key(VK_RIGHT, ssShift);
  EXPECT_EQ(Memo->SelText(), "two\nthree");
  Key('C', ssCtrl);
  EXPECT_EQ(pvxClipboardText(), "two\nthree");
  Key('X', ssCtrl);
  EXPECT_EQ(Text(), "one  four\nfive");
  Memo->SetPos(1, 2);
  Key('V', ssCtrl);
  EXPECT_EQ(Text(), "one  four\ntwo\nthreefive");
  EXPECT_EQ(Pos(), TPoint(6, 3));
  // Ctrl+I and Ctrl+U shift the selected lines by two.
  Memo->SetSelection({1, 1}, {1, 3});
  Key('I', ssCtrl);
  EXPECT_EQ(Text(), "  one  four\n  two\nthreefive");
  Key('U', ssCtrl);
  EXPECT_EQ(Text(), "one  four\ntwo\nthreefive");
  // Pasted Windows line breaks become the memo's own.
  pvxClipboardSetText("a\r\nb");
  Memo->ClearSel();
  Memo->SetPos(1, 1);
  Key(VK_INSERT, ssShift);
  EXPECT_EQ(Memo->LineAt(0), "a");
  EXPECT_EQ(Memo->LineAt(1), "bone  four");
  // A read-only memo does not change.
  Memo->SetReadOnly(true);
  Type("zz");
  Key(VK_BACK);
  Key('Y', ssCtrl);
  EXPECT_EQ(Memo->LineAt(1), "bone  four");
}

TEST_F(SynMemo, WordMovesAndDoubleClick) {
  Load("alpha := beta_2 + 1;");
  Memo->SetPos(1, 1);
  Key(VK_RIGHT, ssCtrl);
  EXPECT_EQ(Pos(), TPoint(10, 1));
  Key(VK_RIGHT, ssCtrl);
  EXPECT_EQ(Pos(), TPoint(19, 1));
  Key(VK_LEFT, ssCtrl);
  EXPECT_EQ(Pos(), TPoint(10, 1));
  Key(VK_LEFT, ssCtrl);
  EXPECT_EQ(Pos(), TPoint(1, 1));
  Memo->SetPos(12, 1);
  Memo->DblClick();
  EXPECT_EQ(Memo->SelText(), "beta_2");
}

TEST_F(SynMemo, LinesChangedFromOutsideResetUndoAndKeepTheCaret) {
  Load("a\nb\nc");
  Memo->SetPos(2, 3);
  Type("x");
  ASSERT_EQ(Memo->UndoCount(), 1);
  TStrings* lines = Memo->Lines();
  lines->SetText("first\nsecond");
  EXPECT_EQ(Text(), "first\nsecond");
  EXPECT_EQ(Memo->UndoCount(), 0);
  EXPECT_EQ(Pos(), TPoint(3, 2));
  // Trailing blanks are gone from what Lines hands out.
  Memo->SetPos(10, 1);
  Type("y");
  EXPECT_EQ(Memo->Lines()->Get(0), "first    y");
  Memo->SetText("");
  EXPECT_EQ(Memo->LineCount(), 1);
}

// ---------------------------------------------------------------- undo

TEST_F(SynMemo, UndoRestoresTextAndCaretUpToThirtyTwoSteps) {
  Load("begin\nend.");
  Memo->SetPos(6, 1);
  Key(VK_RETURN);
  Type("x");
  EXPECT_EQ(Text(), "begin\nx\nend.");
  Key('Z', ssCtrl);
  EXPECT_EQ(Text(), "begin\n\nend.");
  // One undo takes the whole Enter back.
  Key('Z', ssCtrl);
  EXPECT_EQ(Text(), "begin\nend.");
  EXPECT_EQ(Pos(), TPoint(6, 1));
  EXPECT_EQ(Memo->UndoCount(), 0);
  Key('Z', ssCtrl);
  EXPECT_EQ(Text(), "begin\nend.");

  Load("");
  Memo->SetPos(1, 1);
  for (int i = 0; i < 40; ++i) Type(std::string(1, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(Memo->UndoCount(), 32);
  for (int i = 0; i < 40; ++i) Memo->Undo();
  EXPECT_EQ(Text(), "abcdefgh");
  EXPECT_EQ(Pos(), TPoint(9, 1));
}

// ---------------------------------------------------------------- bookmarks

TEST_F(SynMemo, BookmarksToggleJumpAndFollowInsertedLines) {
  Load("l1\nl2\nl3\nl4");
  Memo->SetPos(1, 3);
  Key('3', ssCtrl | ssShift);
  EXPECT_EQ(Memo->IsBookmark(2), 3);
  Memo->SetPos(1, 1);
  Key('3', ssCtrl);
  EXPECT_EQ(Pos(), TPoint(1, 3));
  // A line inserted above moves it down; a line deleted above moves it up.
  Memo->SetPos(3, 1);
  Key(VK_RETURN);
  EXPECT_EQ(Memo->Bookmark(3), 3);
  Memo->SetPos(1, 2);
  Key(VK_BACK);
  EXPECT_EQ(Memo->Bookmark(3), 2);
  Memo->SetPos(1, 1);
  Key('Y', ssCtrl);
  EXPECT_EQ(Memo->Bookmark(3), 1);
  EXPECT_EQ(Memo->LineAt(1), "l3");
  // Pressing it again on its line removes it; another number does not
  // replace it.
  Memo->SetPos(1, 2);
  Key('5', ssCtrl | ssShift);
  EXPECT_EQ(Memo->IsBookmark(1), 3);
  Key('3', ssCtrl | ssShift);
  EXPECT_EQ(Memo->IsBookmark(1), -1);
  EXPECT_EQ(Memo->Bookmark(3), -1);
}

// ---------------------------------------------------------------- find

TEST_F(SynMemo, FindSkipsTheCaretLineAndRepeatsWithF3) {
  Load("Result := 1;\nx := result;\ny := 2;\nRESULT := x;");
  Memo->SetPos(1, 1);
  EXPECT_TRUE(Memo->Find("result"));
  EXPECT_EQ(Pos(), TPoint(6, 2));
  Key(VK_F1 + 2);
  EXPECT_EQ(Pos(), TPoint(1, 4));
  Key(VK_F1 + 2);
  EXPECT_EQ(Memo->Message(), "Text \"result\" not found.");
  EXPECT_EQ(Pos(), TPoint(1, 4));
  // The next caret move clears the message.
  Key(VK_UP);
  EXPECT_EQ(Memo->Message(), "");
}

// ---------------------------------------------------------------- drag and drop

TEST_F(SynMemo, DropFromATreeInsertsTheSelectedNode) {
  Load("Result := ;");
  TTreeView tree;
  TTreeNode* node = tree.AddNode(nullptr, "Measures");
  tree.SetSelected(node);
  TTreeDragItem item(&tree);
  const int32_t y = Memo->CharHeight() / 2;
  const int32_t x = Memo->GutterWidth() + Memo->CharWidth() * 10 + 1;
  const TPoint screen = Memo->ClientToScreen(TPoint(x, y));
  DragManager()->BeginDrag(&item, screen, true);
  DragManager()->MouseMove(screen, Memo.get());
  EXPECT_TRUE(DragManager()->Accepted());
  DragManager()->Drop(screen, Memo.get());
  EXPECT_EQ(Text(), "Result := Measures;");
  EXPECT_FALSE(DragManager()->Dragging());
}

// ---------------------------------------------------------------- highlighting

// The scanner as a scan of the whole text does it: one pass over the lines
// joined by line breaks, with eleven zero bytes behind them.
std::vector<std::string> FullScan(const std::string& AText, TSyntaxType AType) {
  const std::string s = AText + std::string(11, '\0');
  const size_t len = s.size();
  std::string a(len, '\0');
  TqsSyntaxScanner keywords(AType);
  const bool pascal = AType == stPascal, text = AType == stText;
  const char lc = text ? 1 : AType == stSQL ? '-' : '/';
  const char bo = text ? 1 : pascal ? '(' : '/';
  const char bc = pascal ? ')' : '/';
  const char q = text ? 1 : pascal ? '\'' : '"';
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto starter = [](char c) {
    return c == '"' || c == '\'' || c == '(' || c == '-' || c == '/' || c == '_' || c == '{' ||
           std::isalpha(static_cast<unsigned char>(c));
  };
  auto mark = [&](size_t from, size_t to, char attr) {
    for (size_t k = from; k < to && k < len; ++k) a[k] = static_cast<unsigned char>(s[k]) > 31 ? attr : s[k];
  };
  size_t i = 0;
  while (i + 1 < len) {
    size_t start = i;
    while (i < len && ((s[i] >= 1 && s[i] <= 32) || !starter(s[i]))) ++i;
    mark(start, i, 1);
    if (i >= len) break;
    start = i;
    char attr = 1;
    const char c = s[i];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < len && word(s[i])) ++i;
      attr = keywords.IsKeyword(std::string_view(s).substr(start, i - start)) ? 4 : 1;
    } else if (c == lc && s[i + 1] == lc) {
      while (i < len && s[i] != '\n' && s[i] != '\r') ++i;
      attr = 3;
    } else if (pascal && c == '{') {
      while (i < len && s[i] != '}') ++i;
      ++i;
      attr = 3;
    } else if (c == bo && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < len && !(s[i] == '*' && s[i + 1] == bc)) ++i;
      i += 2;
      attr = 3;
    } else if (c == q) {
      ++i;
      while (i < len && s[i] != q && s[i] != '\n' && s[i] != '\r') ++i;
      ++i;
      attr = 5;
    } else {
      ++i;
    }
    mark(start, i, attr);
  }
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t k = 0; k <= AText.size(); ++k)
    if (k == AText.size() || AText[k] == '\n') {
      out.push_back(a.substr(from, k - from));
      from = k + 1;
    }
  return out;
}

void ExpectSameAsFullScan(TqsSyntaxMemo& M, const std::string& AWhere) {
  const std::vector<std::string> ref = FullScan(M.Text(), M.SyntaxType());
  ASSERT_EQ(static_cast<int32_t>(ref.size()), M.LineCount()) << AWhere;
  for (int32_t l = 0; l < M.LineCount(); ++l)
    ASSERT_EQ(M.LineAttrs(l), ref[static_cast<size_t>(l)]) << AWhere << ", line " << l + 1 << ": " << M.RawLine(l);
}

// The attribute codes of a line as text: . text, c comment, k keyword,
// s string, other codes as digits.
std::string Spans(TqsSyntaxMemo& M, int32_t ALine) {
  std::string out;
  for (char c : M.LineAttrs(ALine)) out += c == 1 ? '.' : c == 3 ? 'c' : c == 4 ? 'k' : c == 5 ? 's' : '?';
  return out;
}

TEST_F(SynMemo, SpansOfALineInEachLanguage) {
  struct TCase {
    TSyntaxType Type;
    const char* Line;
    const char* Spans;
  };
  const TCase cases[] = {
      {stPascal, "Ch := 'x'; // End", "......sss..cccccc"},
      {stPascal, "BEGIN (*c*)End;", "kkkkk.ccccckkk."},
      {stPascal, "s := \"a\" + {b}", "...........ccc"},
      {stCpp, "if (a) /* x */ b = 'c' / 2; // y", "kk.....ccccccc..............cccc"},
      {stJs, "var s = \"a//b\"; return", "kkk.....ssssss..kkkkkk"},
      {stVB, "Dim x As String // note", "kkk...kk........ccccccc"},
      {stSQL, "select a from t -- all", "kkkkkk...kkkk...cccccc"},
      {stText, "begin 'x' // end", "................"},
  };
  for (const TCase& c : cases) {
    Memo->SetSyntaxType(c.Type);
    Load(c.Line);
    EXPECT_EQ(Spans(*Memo, 0), std::string(c.Spans).substr(0, std::string(c.Line).size())) << c.Line;
    ExpectSameAsFullScan(*Memo, c.Line);
  }
}

TEST_F(SynMemo, MultiLineCommentsAndOpenStrings) {
  Load("a { one\ntwo\nthree } b\n'open\nx");
  EXPECT_EQ(Spans(*Memo, 0), "..ccccc");
  EXPECT_EQ(Spans(*Memo, 1), "ccc");
  EXPECT_EQ(Spans(*Memo, 2), "ccccccc..");
  EXPECT_EQ(Spans(*Memo, 3), "sssss");
  EXPECT_EQ(Spans(*Memo, 4), ".");
  // Opening a comment above colours the lines below; closing it restores them.
  Memo->SetPos(1, 1);
  Type("(*");
  EXPECT_EQ(Spans(*Memo, 4), "c");
  ExpectSameAsFullScan(*Memo, "opened");
  Memo->SetPos(1, 5);
  Type("*)");
  EXPECT_EQ(Spans(*Memo, 4), "cc.");
  Key(VK_END);
  Type(" end");
  EXPECT_EQ(Spans(*Memo, 4), "cc..kkk");
  ExpectSameAsFullScan(*Memo, "closed");
}

TEST_F(SynMemo, IncrementalHighlightingEqualsAFullScanAfterRandomEdits) {
  const char* snippets[] = {"{", "}", "(*", "*)", "/*", "*/", "'", "\"", "//", "--",     "begin", "end",
                            " ", "x", "\n", "if", "\t", "(",  "*", "/",  "-",  "Select", "\n\n"};
  const TSyntaxType types[] = {stPascal, stCpp, stJs, stVB, stSQL, stText};
  std::mt19937 rng(1234);
  for (TSyntaxType t : types) {
    Memo->SetSyntaxType(t);
    Load("begin\n  x := 'a'; { c }\n  (* d *) y\n/* e */ z // f\nend.");
    for (int step = 0; step < 300; ++step) {
      const int32_t line = static_cast<int32_t>(rng() % static_cast<uint32_t>(Memo->LineCount())) + 1;
      const int32_t col = static_cast<int32_t>(rng() % static_cast<uint32_t>(Memo->LineLength(line - 1) + 2)) + 1;
      Memo->SetPos(col, line);
      switch (rng() % 6) {
        case 0:
        case 1:
        case 2: Memo->SetSelText(snippets[rng() % std::size(snippets)]); break;
        case 3: Key(rng() % 2 ? VK_BACK : VK_DELETE); break;
        case 4: {
          const int32_t l2 = static_cast<int32_t>(rng() % static_cast<uint32_t>(Memo->LineCount())) + 1;
          Memo->SetSelection(Memo->GetPos(), {1 + static_cast<int32_t>(rng() % 5), l2});
          Memo->SetSelText(rng() % 2 ? "" : "*)\n{");
          break;
        }
        default: Memo->Undo(); break;
      }
      ExpectSameAsFullScan(*Memo, "type " + std::to_string(t) + " step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(SynMemo, AnEditRescansOnlyTheLinesItReaches) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "  x := x + " + std::to_string(i) + "; // step\n";
  Load(text);
  Memo->SetPos(5, 5000);
  Type("y");
  EXPECT_EQ(Memo->LastScannedLines(), 1);
  // An open comment runs to the end of the text, and closing it again
  // scans the same lines back.
  Type("{");
  EXPECT_EQ(Memo->LastScannedLines(), Memo->LineCount() - 4999);
  Key(VK_BACK);
  EXPECT_EQ(Memo->LastScannedLines(), Memo->LineCount() - 4999);
  ExpectSameAsFullScan(*Memo, "after");
}

// ---------------------------------------------------------------- painting

TEST_F(SynMemo, PaintDrawsRunsOfTheVisibleLinesWithTheirFonts) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "begin x := 'a'; end; // " + std::to_string(i) + "\n";
  Load(text);
  Memo->SetPos(1, 40);  // scrolls so that line 40 is the last visible one
  const TPoint win = Memo->WindowSize();
  ASSERT_GT(win.Y, 3);
  TRecordingCanvas c(400, 300);
  Memo->Paint(&c);
  std::vector<const TCanvasCall*> runs = c.Find("TextOut");
  // Only visible lines are drawn: the first drawn line is the offset's.
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front()->Text, "begin");
  EXPECT_EQ(runs.front()->Rect.Top, 0);
  EXPECT_EQ(Memo->Offset().Y, 40 - win.Y);
  int keywords = 0, strings = 0, comments = 0, lines = 0;
  for (const TCanvasCall* r : runs) {
    if (r->Text == "begin" || r->Text == "end") {
      EXPECT_TRUE(r->FontStyle & fsBold);
      ++keywords;
    }
    if (r->Text == "'a'") {
      EXPECT_EQ(r->FontColor, clNavy);
      ++strings;
    }
    if (r->Text.rfind("// ", 0) == 0) {
      EXPECT_TRUE(r->FontStyle & fsItalic);
      ++comments;
      ++lines;
    }
  }
  EXPECT_GE(lines, win.Y);
  EXPECT_LE(lines, win.Y + 1);
  EXPECT_EQ(keywords, 2 * lines);
  EXPECT_EQ(strings, lines);
  EXPECT_EQ(comments, lines);
  // The footer shows the caret's line and column.
  EXPECT_NE(c.Last("TextOut")->Text.find("40 : 1"), std::string::npos);
}

TEST_F(SynMemo, SelectionBookmarkAndActiveLineMarkers) {
  Load("line one\nline two\nline three\nline four");
  Memo->SetSelection({6, 2}, {6, 4});
  Memo->AddBookmark(0, 7);
  Memo->SetActiveLine(2);
  TRecordingCanvas c(400, 300);
  Memo->Paint(&c);
  const TColor block = ColorToRGB(Memo->BlockColor);
  std::vector<std::string> selected;
  for (const TCanvasCall* r : c.Find("TextOut"))
    if (r->BrushColor == block) selected.push_back(r->Text);
  EXPECT_EQ(selected, (std::vector<std::string>{"two", "line three", "line "}));
  // Line 3 shows the selection colour to the right edge; line 2 and 4 do not.
  int fills = 0;
  const int32_t h = Memo->CharHeight();
  for (const TCanvasCall* f : c.Find("FillRect"))
    if (f->BrushColor == block) {
      EXPECT_EQ(f->Rect.Top, 2 * h);
      EXPECT_EQ(f->Rect.Right, 400);
      ++fills;
    }
  EXPECT_EQ(fills, 1);
  bool digit = false;
  for (const TCanvasCall* r : c.Find("TextOut")) digit = digit || (r->Text == "7" && r->Rect.Left == 4);
  EXPECT_TRUE(digit);
  std::vector<const TCanvasCall*> ellipses = c.Find("Ellipse");
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0]->Rect, TRect(4, 2 * h + 4, 11, 2 * h + 11));
  EXPECT_EQ(ellipses[0]->BrushColor, clRed);
}

}  // namespace
