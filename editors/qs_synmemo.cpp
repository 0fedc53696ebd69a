/*
 * Implements a text editor control with syntax colouring. FText holds the lines, FSyn one
 * attribute byte per byte of text and FSynState the comment state in which a line begins; the
 * three vectors keep the same length. Keys and mouse reach the editing methods, which save an undo
 * snapshot, change lines through ReplaceLines, place the caret with SetPos and report through
 * DoChange. ReplaceLines rescans as far as the comment state differs, and Paint draws runs of
 * equal attributes. Caret and selection count from 1, while the vectors, FOffset and the bookmarks
 * count from 0.
 */
#include "editors/qs_synmemo.h"

#include <algorithm>
#include <cstdio>

#include "platform/pvbitmap.h"
#include "platform/pvcanvas.h"
#include "platform/pvforms.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "rtl/locale_compare.h"

// Words in these lists must be in lower case, because IsKeyword lowers the word it looks up, and
// without blanks around the commas, because SetType would keep them in the word. Their order is
// free, as SetType sorts them.
const char* const PASKEYWORDS =
    "and,array,begin,case,const,div,do,downto,else,end,except,finally,for,function,if,in,is,mod,nil,not,of,or,"
    "procedure,program,repeat,shl,shr,string,then,to,try,until,uses,var,while,with,xor";
const char* const CPPKEYWORDS =
    "bool,break,case,char,continue,define,default,delete,do,double,else,except,finally,float,for,if,include,int,is,"
    "new,return,string,switch,try,variant,void,while";
const char* const JSKEYWORDS =
    "break,case,continue,default,delete,do,else,except,finally,for,function,import,in,is,if,new,return,switch,try,"
    "var,while,with";
const char* const VBKEYWORDS =
    "addressof,and,as,byref,byval,case,catch,delete,dim,do,else,elseif,end,endif,exit,finally,for,function,if,"
    "imports,is,loop,mod,new,next,not,or,rem,return,select,set,step,sub,then,to,try,wend,while,with,xor";
const char* const SQLKEYWORDS =
    "active,after,all,alter,and,any,as,asc,ascending,at,auto,base_name,before,begin,between,by,cache,cast,check,"
    "column,commit,committed,computed,conditional,constraint,containing,count,create,current,cursor,database,debug,"
    "declare,default,delete,desc,descending,distinct,do,domain,drop,else,end,entry_point,escape,exception,execute,"
    "exists,exit,external,extract,filter,for,foreign,from,full,function,generator,grant,group,having,if,in,inactive,"
    "index,inner,insert,into,is,isolation,join,key,left,level,like,merge,names,no,not,null,of,on,only,or,order,"
    "outer,parameter,password,plan,position,primary,privileges,procedure,protected,read,retain,returns,revoke,right,"
    "rollback,schema,select,set,shadow,shared,snapshot,some,suspend,table,then,to,transaction,trigger,uncommitted,"
    "union,unique,update,user,using,values,view,wait,when,where,while,with,work";

namespace {

bool IsLetter(unsigned char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }
// The characters at which ScanLine stops to look for a token; it runs over the others as plain
// text. An opener of a comment or string has to be listed here, or its branch in ScanLine is never
// reached.
bool IsStarter(unsigned char C) {
  return C == '"' || C == '\'' || C == '(' || C == '-' || C == '/' || C == '_' || C == '{' || IsLetter(C);
}
char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// The lines of a text: "\r\n", "\n" and "\r" each end a line; there is
// always at least one line.
std::vector<std::string> SplitLines(std::string_view AText) {
  // "a\r\nb" gives "a" and "b", since the "\n" after a "\r" is skipped with it. A text that ends
  // in a line break gives an empty last line, and an empty text gives one empty line.
  std::vector<std::string> out;
  size_t i = 0, start = 0;
  while (i < AText.size()) {
    const char c = AText[i];
    if (c == '\n' || c == '\r') {
      out.emplace_back(AText.substr(start, i - start));
      if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  out.emplace_back(AText.substr(start));
  return out;
}

std::string TrimRight(const std::string& S) {
  // Cuts blanks and no other white space, so a tab at the end stays.
  size_t n = S.size();
  while (n > 0 && S[n - 1] == ' ') --n;
  return S.substr(0, n);
}

int32_t Ord(TPoint P, int32_t AMax) { return P.Y * AMax + P.X; }

// The find dialog: a label, an edit box and two buttons.
class TqsSynMemoSearch : public TForm {
public:
  // The dialog does not search: ShowFindDialog reads Edit after the modal run and does the rest.
  explicit TqsSynMemoSearch(TComponent* AOwner) : TForm(AOwner) {
    SetName("qsSynMemoSearch");
    SetCaption("Search");
    SetBorderStyle(bsToolWindow);
    Position = poScreenCenter;
    Font().SetName("Tahoma");
    Font().SetHeight(-11);
    SetClientSize(243, 50);
    Label = new TLabel(this);
    Label->SetParent(this);
    Label->SetCaption("Text to find");
    Label->SetBounds(6, 6, 70, 16);
    Edit = new TEdit(this);
    Edit->SetParent(this);
    Edit->SetBounds(80, 4, 157, 20);
    Ok = new TButton(this);
    Ok->SetParent(this);
    Ok->SetCaption("Search");
    Ok->ModalResult = mrOk;
    Ok->SetDefault(true);
    Ok->SetBounds(80, 27, 75, 21);
    Cancel = new TButton(this);
    Cancel->SetParent(this);
    Cancel->SetCaption("Cancel");
    Cancel->ModalResult = mrCancel;
    Cancel->SetCancel(true);
    Cancel->SetBounds(162, 27, 75, 21);
  }
  TLabel* Label;
  TEdit* Edit;
  TButton* Ok;
  TButton* Cancel;
};

}  // namespace

bool qsIsWordChar(char C) {
  const auto u = static_cast<unsigned char>(C);
  return IsLetter(u) || IsDigit(u) || C == '_';
}

// The name is compared without regard to case. stSQL has no name here and must be set through
// SetSyntaxType; an unknown name gives plain text.
TSyntaxType qsGetSyntaxType(const std::string& ALanguage) {
  if (SameText(ALanguage, "PascalScript")) return stPascal;
  if (SameText(ALanguage, "C++Script")) return stCpp;
  if (SameText(ALanguage, "JScript")) return stJs;
  if (SameText(ALanguage, "BasicScript")) return stVB;
  return stText;
}

// ------------------------------------------------------------- scanner

void TqsSyntaxScanner::SetType(TSyntaxType AType) {
  // FKeywords holds views into the constant lists above, which live as long as the program, so no
  // word is copied. A type without a list leaves it empty, and IsKeyword then answers False at
  // once.
  FType = AType;
  FKeywords.clear();
  const char* list = AType == stPascal ? PASKEYWORDS
                     : AType == stCpp  ? CPPKEYWORDS
                     : AType == stJs   ? JSKEYWORDS
                     : AType == stVB   ? VBKEYWORDS
                     : AType == stSQL  ? SQLKEYWORDS
                                       : "";
  std::string_view all(list);
  while (!all.empty()) {
    const size_t comma = all.find(',');
    FKeywords.push_back(all.substr(0, comma));
    if (comma == std::string_view::npos) break;
    all.remove_prefix(comma + 1);
  }
  // IsKeyword uses a binary search, which needs sorted words; the C++ list, for one, has "define"
  // before "default".
  std::sort(FKeywords.begin(), FKeywords.end());
}

bool TqsSyntaxScanner::IsKeyword(std::string_view AWord) const {
  // The length test protects the fixed buffer below, and no listed word comes near 32 characters.
  // Lowering the word makes the match ignore case in all the languages.
  if (FKeywords.empty() || AWord.size() > 32) return false;
  char buf[32];
  for (size_t i = 0; i < AWord.size(); ++i) buf[i] = Lower(AWord[i]);
  return std::binary_search(FKeywords.begin(), FKeywords.end(), std::string_view(buf, AWord.size()));
}

TqsSyntaxScanner::TState TqsSyntaxScanner::ScanLine(std::string_view ALine, TState AState, std::string& AAttrs) const {
  const size_t n = ALine.size();
  // AAttrs gets one byte for each byte of the line. AState is the state left by the line before,
  // and the result is the state for the line after, so lines must be scanned in order.
  AAttrs.resize(n);
  // Characters above #31 take the attribute; control characters keep
  // their own code.
  auto mark = [&](size_t AFrom, size_t ATo, char A) {
    for (size_t k = AFrom; k < ATo; ++k) {
      const auto c = static_cast<unsigned char>(ALine[k]);
      AAttrs[k] = c > 31 ? A : static_cast<char>(c);
    }
  };
  const bool pascal = FType == stPascal;
  const bool text = FType == stText;
  // Plain text turns the openers into '\0'. That never matches, because the scan stops at starters
  // and '\0' is not one.
  const char lineComment = text ? '\0' : FType == stSQL ? '-' : '/';
  const char blockOpen = text ? '\0' : pascal ? '(' : '/';
  const char blockClose = pascal ? ')' : '/';
  const char quote = text ? '\0' : pascal ? '\'' : '"';
  // The closer of a block comment at or after AFrom: the index after it,
  // or npos.
  auto blockEnd = [&](size_t AFrom) -> size_t {
    for (size_t k = AFrom; k + 1 < n; ++k)
      if (ALine[k] == '*' && ALine[k + 1] == blockClose) return k + 2;
    return std::string_view::npos;
  };
  size_t i = 0;
  // A comment still open from the line above is finished first. If its closer is missing, the
  // whole line is comment and the same state is passed on.
  if (AState == csBrace) {
    const size_t k = ALine.find('}');
    if (k == std::string_view::npos) {
      mark(0, n, caComment);
      return csBrace;
    }
    mark(0, k + 1, caComment);
    i = k + 1;
  } else if (AState == csBlock) {
    const size_t k = blockEnd(0);
    if (k == std::string_view::npos) {
      mark(0, n, caComment);
      return csBlock;
    }
    mark(0, k, caComment);
    i = k;
  }
  while (i < n) {
    size_t start = i;
    // Takes everything up to the next starter as one stretch of text.
    while (i < n) {
      const auto c = static_cast<unsigned char>(ALine[i]);
      if ((c >= 1 && c <= 32) || !IsStarter(c)) {
        ++i;
        continue;
      }
      break;
    }
    mark(start, i, caText);
    if (i >= n) break;
    start = i;
    const char c = ALine[i];
    char attr = caText;
    if (IsLetter(static_cast<unsigned char>(c)) || c == '_') {
      while (i < n && qsIsWordChar(ALine[i])) ++i;
      // The whole word is taken before the lookup, so "format" is not marked for the "for" in it.
      attr = IsKeyword(ALine.substr(start, i - start)) ? caKeyword : caText;
    } else if (c == lineComment && i + 1 < n && ALine[i + 1] == lineComment) {
      const size_t k = ALine.find('\r', i);
      i = k == std::string_view::npos ? n : k;
      attr = caComment;
    } else if (pascal && c == '{') {
      const size_t k = ALine.find('}', i + 1);
      mark(start, k == std::string_view::npos ? n : k + 1, caComment);
      if (k == std::string_view::npos) return csBrace;
      i = k + 1;
      continue;
    } else if (c == blockOpen && i + 1 < n && ALine[i + 1] == '*') {
      const size_t k = blockEnd(i + 2);
      mark(start, k == std::string_view::npos ? n : k, caComment);
      if (k == std::string_view::npos) return csBlock;
      i = k;
      continue;
    } else if (c == quote) {
      ++i;
      while (i < n && ALine[i] != quote && ALine[i] != '\r') ++i;
      if (i < n) ++i;
      attr = caString;
    } else {
      ++i;
    }
    mark(start, i, attr);
  }
  return csNone;
}

// ------------------------------------------------------------- the memo

TqsSyntaxMemo::TqsSyntaxMemo(TComponent* AOwner) : TControl(AOwner) {
  // The scroll bar and the popup menu get no owner, since the unique_ptr members delete them.
  FVScroll = std::make_unique<TScrollBar>(nullptr, sbVertical);
  FVScroll->SetParent(Widget());
  FVScroll->SetVisible(false);
  FVScroll->OnChange = [this](TObject*) { ScrollChanged(); };
  FCommentAttr.SetColor(clNavy);
  FCommentAttr.SetStyle(fsItalic);
  FKeywordAttr.SetColor(clWindowText);
  FKeywordAttr.SetStyle(fsBold);
  FStringAttr.SetColor(clNavy);
  FTextAttr.SetColor(clWindowText);
  // There is at least one line at all times, with its entries in FSyn and FSynState; the caret
  // code relies on it and indexes FText without a test for an empty text.
  FText.emplace_back();
  FSyn.emplace_back();
  FSynState.push_back(TqsSyntaxScanner::csNone);
  FLines.OnChange = [this](TObject*) {
    // FSyncingLines is set while Lines() copies the memo into FLines. Without this test the copy
    // would come back as new text.
    if (!FSyncingLines) LinesChange();
  };
  FBookmarks.fill(-1);
  SetCursor(crIBeam);
  Font().SetName("Courier New");
  Font().SetPitch(fpFixed);
  Font().SetSize(10);
  FPopupMenu = std::make_unique<TPopupMenu>(nullptr);
  const char* captions[3] = {"Cut", "Copy", "Paste"};
  for (int i = 0; i < 3; ++i) {
    auto* item = new TMenuItem();
    item->SetCaption(captions[i]);
    item->OnClick = [this, i](TObject*) {
      if (i == 0)
        CutToClipboard();
      else if (i == 1)
        CopyToClipboard();
      else
        PasteFromClipboard();
    };
    FPopupMenu->Items()->Add(item);
  }
  FShowGutter = true;
  FGutterWidth = 20;
  FShowFooter = true;
  FFooterHeight = 20;
  // The character size must be known before SetBounds, because Layout returns early without it.
  FontChanged();
  SetBounds(0, 0, 200, 200);
}

TqsSyntaxMemo::~TqsSyntaxMemo() = default;

// ---- text

TStrings* TqsSyntaxMemo::Lines() {
  // Trailing blanks can arise while editing, for example when text is typed past the end of a
  // line. They are cut here, in the attributes too, so both strings keep the same length.
  for (size_t i = 0; i < FText.size(); ++i) {
    std::string& s = FText[i];
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    // Blanks carry no comment state across lines, so cutting them leaves
    // the other attributes as they are.
    if (n != s.size()) {
      s.resize(n);
      FSyn[i].resize(n);
    }
  }
  FSyncingLines = true;
  FLines.BeginUpdate();
  FLines.Clear();
  for (const std::string& s : FText) FLines.Add(s);
  FLines.EndUpdate();
  FSyncingLines = false;
  // The caller may now edit the returned list. The first change then counts as a new text in
  // LinesChange, with undo and selection dropped, until a key press takes this flag back.
  FAllowLinesChange = true;
  return &FLines;
}

void TqsSyntaxMemo::LinesChange() {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(FLines.Count()));
  for (int i = 0; i < FLines.Count(); ++i) lines.push_back(FLines[i]);
  // An empty list still becomes one empty line.
  if (lines.empty()) lines.emplace_back();
  FText = std::move(lines);
  RescanAll();
  // The text was replaced from outside, so old snapshots and selection no longer fit it. SetPos
  // with the old caret clamps it to the new number of lines.
  if (FAllowLinesChange) {
    FAllowLinesChange = false;
    FUndo.clear();
    FSelStart = {0, 0};
    SetPos(FPos.X, FPos.Y);
    UpdateScrollbar();
  }
  Repaint();
}

void TqsSyntaxMemo::SetLines(TStrings* Value) {
  FAllowLinesChange = true;
  FLines.BeginUpdate();
  FLines.Clear();
  if (Value != nullptr)
    for (int i = 0; i < Value->Count(); ++i) FLines.Add(Value->Get(i));
  FLines.EndUpdate();
  // An empty list changes nothing the list reports; take it over anyway.
  if (FAllowLinesChange) LinesChange();
}

void TqsSyntaxMemo::SetText(const std::string& AText) {
  TStringList l;
  l.SetText(AText);
  SetLines(&l);
}

// Joins the lines with "\n" and puts none after the last. Trailing blanks stay in, unlike in
// LineAt, so an undo snapshot brings back exactly what was there.
std::string TqsSyntaxMemo::Text() const {
  std::string out;
  size_t total = 0;
  for (const std::string& s : FText) total += s.size() + 1;
  out.reserve(total);
  for (size_t i = 0; i < FText.size(); ++i) {
    if (i > 0) out += '\n';
    out += FText[i];
  }
  return out;
}

std::string TqsSyntaxMemo::LineAt(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= LineCount()) return {};
  return TrimRight(FText[static_cast<size_t>(AIndex)]);
}

// The length without trailing blanks, 0 for an index out of range. The real string can be longer,
// so code that cuts or pads uses its size instead.
int32_t TqsSyntaxMemo::LineLength(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= LineCount()) return 0;
  const std::string& s = FText[static_cast<size_t>(AIndex)];
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return static_cast<int32_t>(n);
}

// The column, from 1, of the first character that is not a blank: "    x" gives 5. A line of
// blanks gives 1, so callers that must tell it from an unindented line also ask LineLength.
int32_t TqsSyntaxMemo::GetLineBegin(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= LineCount()) return 1;
  const std::string& s = FText[static_cast<size_t>(AIndex)];
  const size_t k = s.find_first_not_of(' ');
  return k == std::string::npos ? 1 : static_cast<int32_t>(k) + 1;
}

// The one place where lines are spliced. AFirst must be an existing line, as its start state is
// read before anything is erased. It leaves caret, bookmarks, undo and OnChange to the caller.
void TqsSyntaxMemo::ReplaceLines(int32_t AFirst, int32_t ACount, std::vector<std::string>&& ANew) {
  const auto first = static_cast<size_t>(AFirst);
  const auto count = static_cast<size_t>(ACount);
  const size_t m = ANew.size();
  const TqsSyntaxScanner::TState entry = FSynState[first];
  FText.erase(FText.begin() + AFirst, FText.begin() + AFirst + ACount);
  FText.insert(FText.begin() + AFirst, std::make_move_iterator(ANew.begin()), std::make_move_iterator(ANew.end()));
  FSyn.erase(FSyn.begin() + AFirst, FSyn.begin() + AFirst + ACount);
  FSyn.insert(FSyn.begin() + AFirst, m, std::string());
  FSynState.erase(FSynState.begin() + AFirst, FSynState.begin() + AFirst + ACount);
  // New lines get a state no scan produces, so they are always scanned.
  FSynState.insert(FSynState.begin() + AFirst, m, static_cast<TqsSyntaxScanner::TState>(0xFF));
  // Removing the last remaining lines would break the rule of at least one line, so an empty one
  // is put in, marked as unscanned like the others.
  if (FText.empty()) {
    FText.emplace_back();
    FSyn.emplace_back();
    FSynState.push_back(static_cast<TqsSyntaxScanner::TState>(0xFF));
  }
  (void)count;
  FLastScanned = 0;
  // The line now at AFirst starts where the first replaced one did.
  size_t i = first;
  TqsSyntaxScanner::TState st = entry;
  const size_t changedEnd = first + m;
  while (i < FText.size()) {
    // Past the new lines the scan can stop once a line already begins in the state just reached,
    // since nothing below it can change. Typing a letter normally scans one line, while opening a
    // block comment scans down to where the old and new states meet again.
    if (i >= changedEnd && FSynState[i] == st) break;
    FSynState[i] = st;
    st = FScanner.ScanLine(FText[i], st, FSyn[i]);
    ++i;
    ++FLastScanned;
  }
  Repaint();
}

// Scans from the top with no comment open. Needed when the whole text or the language changes,
// because the stored states then say nothing about the new scan.
void TqsSyntaxMemo::RescanAll() {
  FSyn.resize(FText.size());
  FSynState.resize(FText.size());
  TqsSyntaxScanner::TState st = TqsSyntaxScanner::csNone;
  for (size_t i = 0; i < FText.size(); ++i) {
    FSynState[i] = st;
    st = FScanner.ScanLine(FText[i], st, FSyn[i]);
  }
  FLastScanned = LineCount();
}

// Swaps in a whole text but touches just the middle part that differs. Old lines A, B, C and new
// lines A, X, C give head 1 and tail 1, so one line is replaced and scanned.
void TqsSyntaxMemo::ReplaceAllText(const std::string& AText) {
  std::vector<std::string> lines = SplitLines(AText);
  // Only the lines between the common head and tail change.
  size_t head = 0;
  while (head < lines.size() && head < FText.size() && lines[head] == FText[head]) ++head;
  size_t tail = 0;
  // The tail may not reach into the head on either side. Going from two equal lines to one gives
  // head 1 and nothing left for the tail, so one old line is removed.
  while (tail < lines.size() - head && tail < FText.size() - head &&
         lines[lines.size() - 1 - tail] == FText[FText.size() - 1 - tail])
    ++tail;
  if (head == lines.size() && head == FText.size()) return;
  // From A, C to A, B, C no old line lies between head and tail. Head goes back to 0, and A is
  // replaced by A and B; this gives ReplaceLines an existing first line even when the addition is
  // at the end.
  if (head == FText.size() || (FText.size() - head - tail) == 0) {
    // Pure insertion: replace one line around it so the splice is never empty.
    if (head > 0)
      --head;
    else if (tail > 0)
      --tail;
  }
  std::vector<std::string> mid(std::make_move_iterator(lines.begin() + static_cast<ptrdiff_t>(head)),
                               std::make_move_iterator(lines.end() - static_cast<ptrdiff_t>(tail)));
  ReplaceLines(static_cast<int32_t>(head), static_cast<int32_t>(FText.size() - head - tail), std::move(mid));
}

void TqsSyntaxMemo::UpdateSyntax() {
  RescanAll();
  Repaint();
}

void TqsSyntaxMemo::UpdateView() { UpdateSyntax(); }

void TqsSyntaxMemo::DoChange() {
  FModified = true;
  if (OnChange) OnChange(this);
}

// Call it before the change: it stores the whole text with the caret. Beyond 32 snapshots the
// oldest is dropped.
void TqsSyntaxMemo::AddUndo() {
  FUndo.push_back({FPos.X, FPos.Y, Text()});
  if (FUndo.size() > 32) FUndo.erase(FUndo.begin());
}

void TqsSyntaxMemo::Undo() {
  if (FUndo.empty()) return;
  TUndoRecord r = std::move(FUndo.back());
  FUndo.pop_back();
  // The selection belongs to the text being replaced. The text must be back before SetPos runs,
  // because SetPos clamps the caret to the current number of lines.
  FSelStart = {0, 0};
  ReplaceAllText(r.Text);
  SetPos(r.X, r.Y);
  DoChange();
}

// ---- caret

void TqsSyntaxMemo::SetPos(int32_t X, int32_t Y) {
  // The one way to move the caret with the view following. A message in the footer lasts until the
  // next call here.
  if (!FMessage.empty()) {
    FMessage.clear();
    Repaint();
  }
  // The column may lie past the end of the line, up to FMaxLength; SetSelText fills the gap with
  // blanks when something is typed there.
  FPos.X = std::clamp(X, 1, FMaxLength);
  FPos.Y = std::clamp(Y, 1, LineCount());
  // Before the first layout there is no view to scroll, so just the position is kept.
  if (FWindowSize.X <= 0 || FWindowSize.Y <= 0) return;
  if (FOffset.Y >= LineCount()) FOffset.Y = LineCount() - 1;
  // Columns and lines are brought into view each on its own, so a jump
  // that leaves both never hides the caret.
  bool moved = false;
  if (FPos.X > FOffset.X + FWindowSize.X) {
    FOffset.X = FPos.X - FWindowSize.X;
    moved = true;
  } else if (FPos.X <= FOffset.X) {
    FOffset.X = FPos.X - 1;
    moved = true;
  }
  if (FPos.Y > FOffset.Y + FWindowSize.Y) {
    FOffset.Y = FPos.Y - FWindowSize.Y;
    moved = true;
  } else if (FPos.Y <= FOffset.Y) {
    FOffset.Y = FPos.Y - 1;
    moved = true;
  }
  if (moved) Repaint();
  ShowCaretPos();
  UpdateScrollbar();
}

void TqsSyntaxMemo::ShowCaretPos() {
  if (HasCaret()) {
    SetCaretPos(ColumnX(FPos.X - FOffset.X - 1), FCharHeight * (FPos.Y - FOffset.Y - 1));
    ShowCaret();
  }
  // The footer shows the caret position, so it is repainted even when the text does not scroll.
  if (FShowFooter) InvalidateRect(TRect(0, Height() - FFooterHeight, Width(), Height()));
}

void TqsSyntaxMemo::UpdateScrollbar() {
  // Setting the bar can report a change. FUpdating makes ScrollChanged ignore it, as the bar's
  // position may be lower than the real offset: after DoPgDn at the end of 50 lines with 20 rows
  // FOffset.Y is 49, while the bar stands at 30.
  FUpdating = true;
  const int32_t lines = LineCount();
  const int32_t vis = FWindowSize.Y;
  if (vis > 0 && vis < lines) {
    FVScroll->SetParams(std::min(FOffset.Y, lines - vis), 0, lines - vis);
    FVScroll->SetSmallChange(1);
    FVScroll->SetLargeChange(vis);
    FVScroll->SetVisible(true);
  } else {
    FVScroll->SetVisible(false);
  }
  FUpdating = false;
}

void TqsSyntaxMemo::ScrollChanged() {
  if (FUpdating) return;
  // Scrolling with the bar moves the view and leaves the caret on its line, possibly out of sight;
  // the next SetPos brings it back.
  FOffset.Y = std::clamp(FVScroll->Position(), 0, LineCount() - 1);
  ShowCaretPos();
  Repaint();
}

TRect TqsSyntaxMemo::GetClientRect() const {
  // The second test covers the time before the bar is shown: Layout asks for the width first and
  // lets UpdateScrollbar show the bar afterwards.
  if (FVScroll->Visible() || (FWindowSize.Y > 0 && FWindowSize.Y < LineCount()))
    return TRect(0, 0, std::max(0, Width() - pvxScrollBarSize() - 4), Height());
  return TRect(0, 0, Width(), Height());
}

void TqsSyntaxMemo::Layout() {
  // The character size comes from FontChanged; until it is known, the divisions below would fail.
  if (FCharWidth <= 0 || FCharHeight <= 0) return;
  FGutterWidth = FShowGutter ? 20 : 0;
  FFooterHeight = FShowFooter ? 20 : 0;
  FWindowSize.Y = std::max(0, (Height() - FFooterHeight) / FCharHeight);
  // FWindowSize.Y has to be set before this line, since GetClientRect uses it to decide whether
  // room for the bar is needed. Columns come from the width of a hundred characters: 180 pixels at
  // 840 per hundred give 21.
  FWindowSize.X = std::max(0, (GetClientRect().Width() - FGutterWidth) * 100 / FCharWidth100);
  const int32_t sb = pvxScrollBarSize();
  FVScroll->SetBounds(Width() - sb - 4, 0, sb, std::max(0, Height() - 4 - FFooterHeight));
  UpdateScrollbar();
}

void TqsSyntaxMemo::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  Layout();
}

void TqsSyntaxMemo::Resize() { Layout(); }

void TqsSyntaxMemo::DoEnter() {
  // The caret exists while the control has the focus; SetPos may run without it, which is why
  // ShowCaretPos asks HasCaret first.
  CreateCaret(2, FCharHeight);
  ShowCaretPos();
}

void TqsSyntaxMemo::DoExit() {
  HideCaret();
  DestroyCaret();
}

TPoint TqsSyntaxMemo::CellAt(int32_t X, int32_t Y) const {
  const int32_t cx = X - FGutterWidth;
  // A point left of the text gives the column just before the view, so dragging there scrolls. The
  // -1 is spelled out because integer division would round a small negative value to 0. At 840 per
  // hundred, 42 pixels into the text is column 6 when nothing is scrolled. Results may lie outside
  // the text, and SetPos clamps them.
  const int32_t col = (cx < 0 ? -1 : cx * 100 / FCharWidth100) + 1 + FOffset.X;
  const int32_t line = (Y < 0 ? -1 : Y / FCharHeight) + 1 + FOffset.Y;
  return {col, line};
}

// ---- caret moves

void TqsSyntaxMemo::DoLeft() { SetPos(std::max(1, FPos.X - 1), FPos.Y); }
void TqsSyntaxMemo::DoRight() { SetPos(std::min(FMaxLength, FPos.X + 1), FPos.Y); }
void TqsSyntaxMemo::DoUp() { SetPos(FPos.X, std::max(1, FPos.Y - 1)); }
void TqsSyntaxMemo::DoDown() { SetPos(FPos.X, std::min(LineCount(), FPos.Y + 1)); }
void TqsSyntaxMemo::DoHome(bool Ctrl) { SetPos(1, Ctrl ? 1 : FPos.Y); }
// Goes one column past the last character that is not a blank.
void TqsSyntaxMemo::DoEnd(bool Ctrl) {
  const int32_t y = Ctrl ? LineCount() : FPos.Y;
  SetPos(LineLength(y - 1) + 1, y);
}

void TqsSyntaxMemo::DoPgUp() {
  const int32_t vis = FWindowSize.Y;
  if (FOffset.Y > vis) {
    FOffset.Y -= vis - 1;
    FPos.Y -= vis - 1;
  } else if (FOffset.Y > 0) {
    FPos.Y -= FOffset.Y;
    FOffset.Y = 0;
  } else {
    FPos.Y = 1;
  }
  SetPos(FPos.X, FPos.Y);
  Repaint();
}

void TqsSyntaxMemo::DoPgDn() {
  const int32_t vis = FWindowSize.Y;
  if (FOffset.Y + vis < LineCount()) {
    FOffset.Y += std::max(0, vis - 1);
    FPos.Y += std::max(0, vis - 1);
  } else {
    // The offset is set one too far on purpose of reaching the end; SetPos brings it down to
    // LineCount() - 1, which puts the last line at the top of the view.
    FOffset.Y = LineCount();
    FPos.Y = LineCount();
  }
  SetPos(FPos.X, FPos.Y);
  Repaint();
}

void TqsSyntaxMemo::DoCtrlL() {
  if (FPos.X == 1) {
    // At the start of a line the word move goes on at the end of the line above.
    if (FPos.Y > 1) SetPos(LineLength(FPos.Y - 2) + 1, FPos.Y - 1);
    return;
  }
  const std::string& s = FText[static_cast<size_t>(FPos.Y - 1)];
  // A caret beyond the text starts from the end of the text, so the index below stays inside the
  // string.
  int32_t x = std::min(FPos.X, LineLength(FPos.Y - 1) + 1);
  int32_t j = x - 2;  // the character before the caret, from 0
  while (j >= 0 && !qsIsWordChar(s[static_cast<size_t>(j)])) --j;
  while (j >= 0 && qsIsWordChar(s[static_cast<size_t>(j)])) --j;
  // In "foo bar" with the caret at 8, j runs back over "bar" to the blank at index 3, and the
  // caret lands on column 5, the first letter of the word.
  SetPos(j + 2, FPos.Y);
}

void TqsSyntaxMemo::DoCtrlR() {
  const int32_t len = LineLength(FPos.Y - 1);
  if (FPos.X > len) {
    // Past the end of the line: the start of the next line.
    if (FPos.Y < LineCount()) SetPos(1, FPos.Y + 1);
    return;
  }
  const std::string& s = FText[static_cast<size_t>(FPos.Y - 1)];
  // Leaves the current word, then skips what separates it from the next: in "foo bar" column 1
  // leads to 5. From the last word the caret stops after the text, and the next press goes to the
  // line below.
  auto j = static_cast<size_t>(FPos.X - 1);
  while (j < static_cast<size_t>(len) && qsIsWordChar(s[j])) ++j;
  while (j < static_cast<size_t>(len) && !qsIsWordChar(s[j])) ++j;
  SetPos(static_cast<int32_t>(j) + 1, FPos.Y);
}

// ---- selection

bool TqsSyntaxMemo::Ordered(TPoint& P1, TPoint& P2) const {
  // FSelStart.X == 0 means no selection. The two ends are stored as they were made, so a selection
  // made backwards has FSelEnd first and is swapped here. P2 is the position after the last
  // selected character.
  if (FSelStart.X == 0) return false;
  P1 = FSelStart;
  P2 = FSelEnd;
  if (Ord(P2, FMaxLength) < Ord(P1, FMaxLength)) std::swap(P1, P2);
  return true;
}

void TqsSyntaxMemo::SetSelection(TPoint AStart, TPoint AEnd) {
  FSelStart = AStart;
  FSelEnd = AEnd;
  Repaint();
}

void TqsSyntaxMemo::SelectAll() {
  // SetPos and DoEnd move the caret too, so it ends up at the end of the text.
  SetPos(1, 1);
  FSelStart = FPos;
  DoEnd(true);
  FSelEnd = FPos;
  Repaint();
}

void TqsSyntaxMemo::AddSel() {
  // FTempPos is the caret before the move, saved by KeyDown and MouseMove. It becomes the fixed
  // end when a selection starts; later moves change just the other end.
  if (FSelStart.X == 0) FSelStart = FTempPos;
  FSelEnd = FPos;
  Repaint();
}

void TqsSyntaxMemo::ClearSel() {
  if (FSelStart.X != 0) {
    FSelStart = {0, 0};
    Repaint();
  }
}

std::string TqsSyntaxMemo::SelText() const {
  TPoint p1, p2;
  if (!Ordered(p1, p2)) return {};
  // Makes the end inclusive: in "abcd" a selection from column 2 to 4 covers columns 2 and 3 and
  // gives "bc".
  p2.X -= 1;
  if (p1.X > LineLength(p1.Y - 1)) p1 = {1, p1.Y + 1};
  if (p2.X > LineLength(p2.Y - 1)) p2.X = LineLength(p2.Y - 1);
  std::string out;
  // From p1 to p2 both included; column 0 of a line stands for the line
  // break before it.
  for (int32_t y = p1.Y; y <= p2.Y && y <= LineCount(); ++y) {
    const std::string& s = FText[static_cast<size_t>(y - 1)];
    const int32_t from = y == p1.Y ? p1.X - 1 : 0;
    const int32_t to = y == p2.Y ? p2.X : static_cast<int32_t>(s.size());  // exclusive
    if (y > p1.Y) out += '\n';
    if (to > from)
      out.append(s, static_cast<size_t>(from),
                 static_cast<size_t>(std::min<int32_t>(to, static_cast<int32_t>(s.size())) - from));
  }
  return out;
}

// Replaces the selection, or inserts at the caret when there is none. Typing, pasting, indenting
// and deleting a selection all come through here, with one undo snapshot, one ReplaceLines and one
// DoChange.
void TqsSyntaxMemo::SetSelText(const std::string& Value) {
  if (FReadOnly) return;
  AddUndo();
  TPoint p1, p2;
  if (!Ordered(p1, p2)) p1 = p2 = FPos;
  p2.X -= 1;
  std::string& l1 = FText[static_cast<size_t>(p1.Y - 1)];
  // Text typed past the end of the line needs blanks up to the caret, or the insertion offset
  // would lie outside the string.
  if (p1.X > static_cast<int32_t>(l1.size()) + 1) l1.append(static_cast<size_t>(p1.X - 1) - l1.size(), ' ');
  const int32_t len2 = static_cast<int32_t>(FText[static_cast<size_t>(p2.Y - 1)].size());
  if (p2.X > len2) p2.X = len2;
  const int32_t y1 = p1.Y;
  const int32_t y2 = std::max(p1.Y, p2.Y);
  // The affected lines as one text, with the deletion and the insertion
  // made in it.
  std::string block;
  int32_t o2 = -1;
  for (int32_t y = y1; y <= y2; ++y) {
    if (y > y1) block += '\n';
    // With "abc" and "def" selected from column 3 of the first line to column 2 of the second, o1
    // is 2 and o2 is 4, so "c", the line break and "d" go and "abef" remains. An end in column 1
    // gives the offset of the line break before it, which is then removed as well.
    if (y == p2.Y) o2 = static_cast<int32_t>(block.size()) + p2.X - 1;
    block += FText[static_cast<size_t>(y - 1)];
  }
  const int32_t o1 = p1.X - 1;
  // Without a selection o2 is one less than o1, so nothing is erased and the value is just
  // inserted.
  if (o2 >= o1) block.erase(static_cast<size_t>(o1), static_cast<size_t>(o2 - o1 + 1));
  std::string value = Value;
  // Pasted text may bring other line breaks: they become the memo's own.
  if (value.find('\r') != std::string::npos) {
    std::vector<std::string> parts = SplitLines(value);
    value.clear();
    for (size_t i = 0; i < parts.size(); ++i) value += (i ? "\n" : "") + parts[i];
  }
  block.insert(static_cast<size_t>(o1), value);
  const auto nl = static_cast<int32_t>(std::count(value.begin(), value.end(), '\n'));
  TPoint caret;
  caret.Y = y1 + nl;
  // After a value with line breaks the column counts from the last one: "ab\ncd" has size 5 and
  // its break at 2, which gives column 3, right after "cd".
  caret.X =
      nl == 0 ? p1.X + static_cast<int32_t>(value.size()) : static_cast<int32_t>(value.size() - value.rfind('\n'));
  const int32_t oldY = FPos.Y;
  ReplaceLines(y1 - 1, y2 - y1 + 1, SplitLines(block));
  // oldY counts from 1 and bookmarks from 0, so it names the line below the old caret line; marks
  // from there on move with the text.
  CorrectBookmark(oldY, caret.Y - oldY);
  FSelStart = {0, 0};
  SetPos(caret.X, caret.Y);
  DoChange();
  Repaint();
}

// ---- editing


void TqsSyntaxMemo::DoReturn() {
  if (FReadOnly) return;
  ClearSel();
  // The snapshot is taken before the split, so one undo takes the whole
  // Enter back.
  AddUndo();
  const size_t y = static_cast<size_t>(FPos.Y - 1);
  std::string line = FText[y];
  std::string rest;
  const auto cut = static_cast<size_t>(FPos.X - 1);
  // With the caret past the end of the text there is nothing to cut, and the new line starts
  // empty.
  if (cut < line.size()) {
    rest = TrimRight(line.substr(cut));
    line.resize(cut);
  }
  ReplaceLines(FPos.Y - 1, 1, {line, rest});
  const size_t undo = FUndo.size();
  EnterIndent();
  // The indentation's own snapshot holds the split text; the one above
  // already covers the whole key.
  if (FUndo.size() > undo) FUndo.pop_back();
}

void TqsSyntaxMemo::EnterIndent() {
  const int32_t left = FPos.Y - 1;
  // The new line takes the indentation of the one above: "    foo" begins at column 5, so four
  // blanks go in. If the upper part is blank, the caret's own column is kept instead.
  const int32_t indent = LineLength(left) == 0 ? FPos.X : GetLineBegin(left);
  CorrectBookmark(FPos.Y, 1);
  // FPos is set directly, because SetSelText reads it and ends with SetPos itself. That call is
  // needed even with no blanks to insert, since it also reports the change for DoReturn.
  FPos = {1, FPos.Y + 1};
  SetSelText(std::string(static_cast<size_t>(std::max(0, indent - 1)), ' '));
}

void TqsSyntaxMemo::TabIndent() {
  int32_t target = 0;
  // Looks upwards for the nearest line that reaches the caret's column and goes to its next word.
  // Under "foo  bar" with the caret at 1, k stops at index 5, target is 6 and five blanks go in.
  // If no line is long enough, target stays 0 and no blanks are added.
  for (int32_t l = FPos.Y - 2; l >= 0; --l) {
    const int32_t t = LineLength(l);
    if (t < FPos.X) continue;
    const std::string& s = FText[static_cast<size_t>(l)];
    auto k = static_cast<size_t>(FPos.X - 1);
    const auto tt = static_cast<size_t>(t);
    if (s[k] == ' ') {
      while (k < tt && s[k] == ' ') ++k;
    } else {
      while (k < tt && s[k] != ' ') ++k;
      while (k < tt && s[k] == ' ') ++k;
    }
    target = static_cast<int32_t>(k) + 1;
    break;
  }
  SetSelText(std::string(static_cast<size_t>(target > FPos.X ? target - FPos.X : 0), ' '));
}

void TqsSyntaxMemo::DoBackspace() {
  if (FReadOnly) return;
  FMessage.clear();
  if (FSelStart.X != 0) {
    SetSelText("");
    return;
  }
  if (FPos.X > 1) {
    // On the first character of an indented line, or in a blank one, the key takes back a whole
    // indentation step instead of one character.
    if (FPos.X == GetLineBegin(FPos.Y - 1) || LineLength(FPos.Y - 1) == 0) {
      UnIndent();
      return;
    }
    AddUndo();
    std::string line = FText[static_cast<size_t>(FPos.Y - 1)];
    // A caret further out than one past the text has no character before it, so it just moves
    // left.
    if (static_cast<size_t>(FPos.X - 1) <= line.size()) {
      line.erase(static_cast<size_t>(FPos.X - 2), 1);
      ReplaceLines(FPos.Y - 1, 1, {line});
    }
    DoLeft();
    DoChange();
  } else if (FPos.Y > 1) {
    AddUndo();
    CorrectBookmark(FPos.Y, -1);
    std::string prev = LineAt(FPos.Y - 2);
    // The caret goes to the seam: "ab" joined with "cd" puts it on column 3. It is worked out
    // before the lower line is appended.
    const auto join = static_cast<int32_t>(prev.size()) + 1;
    prev += FText[static_cast<size_t>(FPos.Y - 1)];
    const int32_t y = FPos.Y - 1;
    ReplaceLines(FPos.Y - 2, 2, {prev});
    SetPos(join, y);
    DoChange();
  }
}

void TqsSyntaxMemo::UnIndent() {
  int32_t target = FPos.X - 1;
  // Finds the nearest line above that begins further left: at column 9 a line that also begins at
  // 9 is passed over and one at 5 is taken. Without such a line the step is one column.
  for (int32_t l = FPos.Y - 2; l >= 0; --l)
    if (LineLength(l) > 0 && GetLineBegin(l) < FPos.X) {
      target = GetLineBegin(l);
      break;
    }
  // Selecting the blanks and deleting the selection leaves undo, caret and change report to
  // SetSelText.
  FSelStart = {std::max(1, target), FPos.Y};
  FSelEnd = FPos;
  SetSelText("");
}

void TqsSyntaxMemo::DoDel() {
  if (FReadOnly) return;
  FMessage.clear();
  if (FSelStart.X != 0) {
    SetSelText("");
    return;
  }
  AddUndo();
  const int32_t y = FPos.Y;
  if (FPos.X > LineLength(y - 1) && y < LineCount()) {
    std::string line = LineAt(y - 1);
    // The caret may stand past the text, so the line is filled up to it and the next line joins at
    // the caret, not at the end of the text.
    if (static_cast<int32_t>(line.size()) < FPos.X - 1) line.append(static_cast<size_t>(FPos.X - 1) - line.size(), ' ');
    line += LineAt(y);
    ReplaceLines(y - 1, 2, {line});
    // y is the index, from 0, of the line that was joined, so its mark and those below move up by
    // one.
    CorrectBookmark(y, -1);
  } else {
    std::string line = FText[static_cast<size_t>(y - 1)];
    if (static_cast<size_t>(FPos.X - 1) < line.size()) {
      line.erase(static_cast<size_t>(FPos.X - 1), 1);
      ReplaceLines(y - 1, 1, {line});
    }
  }
  UpdateScrollbar();
  DoChange();
}

void TqsSyntaxMemo::DeleteLine() {
  if (FReadOnly) return;
  AddUndo();
  if (FPos.Y < LineCount()) {
    ReplaceLines(FPos.Y - 1, 1, {});
    CorrectBookmark(FPos.Y, -1);
  } else {
    // The last line is emptied and not removed, so the caret keeps a line to stand on.
    ReplaceLines(FPos.Y - 1, 1, {std::string()});
    FPos.X = 1;
  }
  SetPos(FPos.X, FPos.Y);
  UpdateScrollbar();
  DoChange();
}

void TqsSyntaxMemo::ShiftSelected(bool ShiftRight) {
  if (FReadOnly) return;
  TPoint p1, p2;
  if (!Ordered(p1, p2)) return;
  AddUndo();
  int32_t last = p2.Y;
  if (FSelEnd.X == 1 && last > p1.Y) --last;
  int32_t shift = 2;
  if (!ShiftRight)
    for (int32_t l = p1.Y - 1; l < last; ++l)
      if (LineLength(l) > 0) shift = std::min(shift, GetLineBegin(l) - 1);
  std::vector<std::string> lines;
  for (int32_t l = p1.Y - 1; l < last; ++l) {
    std::string s = FText[static_cast<size_t>(l)];
    if (ShiftRight)
      s.insert(0, static_cast<size_t>(shift), ' ');
    else if (LineLength(l) > 0)
      s.erase(0, static_cast<size_t>(shift));
    lines.push_back(std::move(s));
  }
  // The selection is left as it is, so the key can be repeated on the same lines.
  ReplaceLines(p1.Y - 1, last - p1.Y + 1, std::move(lines));
  DoChange();
}

void TqsSyntaxMemo::CopyToClipboard() {
  // Without a selection the clipboard keeps what it holds.
  if (FSelStart.X != 0) pvxClipboardSetText(SelText());
}

void TqsSyntaxMemo::CutToClipboard() {
  if (FReadOnly) return;
  if (FSelStart.X != 0) {
    // The copy comes first, because SetSelText drops the selection.
    pvxClipboardSetText(SelText());
    SetSelText("");
  }
  Repaint();
}

void TqsSyntaxMemo::PasteFromClipboard() {
  if (FReadOnly) return;
  SetSelText(pvxClipboardText());
}

// ---- bookmarks

int32_t TqsSyntaxMemo::IsBookmark(int32_t ALine) const {
  // Returns the lowest bookmark number on a line, or -1. ALine counts from 0.
  for (int32_t n = 0; n < 10; ++n)
    if (FBookmarks[static_cast<size_t>(n)] == ALine) return n;
  return -1;
}

int32_t TqsSyntaxMemo::Bookmark(int32_t ANumber) const {
  return ANumber >= 0 && ANumber < 10 ? FBookmarks[static_cast<size_t>(ANumber)] : -1;
}

void TqsSyntaxMemo::AddBookmark(int32_t ALine, int32_t ANumber) {
  if (ANumber < 0 || ANumber >= 10) return;
  FBookmarks[static_cast<size_t>(ANumber)] = ALine;
  Repaint();
}

void TqsSyntaxMemo::DeleteBookmark(int32_t ANumber) {
  if (ANumber < 0 || ANumber >= 10) return;
  FBookmarks[static_cast<size_t>(ANumber)] = -1;
  Repaint();
}

void TqsSyntaxMemo::GotoBookmark(int32_t ANumber) {
  const int32_t line = Bookmark(ANumber);
  // Bookmarks count lines from 0 and the caret from 1; an unset one is -1 and leaves the caret
  // alone.
  if (line >= 0) SetPos(1, line + 1);
}

void TqsSyntaxMemo::CorrectBookmark(int32_t ALine, int32_t ADelta) {
  if (ADelta == 0) return;
  for (int32_t& b : FBookmarks)
    if (b >= ALine) b = std::max(0, b + ADelta);
}

void TqsSyntaxMemo::SetActiveLine(int32_t Value) {
  FActiveLine = Value;
  Repaint();
}

// ---- find

bool TqsSyntaxMemo::Find(const std::string& AText) {
  FLastSearch = AText;
  const std::string what = UpperCase(AText);
  // The search starts on the line below the caret, so a repeat with F3 goes on to a later match,
  // and it stops at the end of the text. Both sides are put in upper case, which makes it ignore
  // case.
  if (!what.empty() && LineCount() > 1)
    for (int32_t l = FPos.Y; l < LineCount(); ++l) {
      const size_t k = UpperCase(FText[static_cast<size_t>(l)]).find(what);
      if (k != std::string::npos) {
        SetPos(static_cast<int32_t>(k) + 1, l + 1);
        return true;
      }
    }
  ShowMessage("Text \"" + AText + "\" not found.");
  return false;
}

void TqsSyntaxMemo::ShowMessage(const std::string& S) {
  FMessage = S;
  Repaint();
}

void TqsSyntaxMemo::ShowFindDialog() {
  auto dlg = std::make_unique<TqsSynMemoSearch>(nullptr);
  dlg->Edit->SetText(FLastSearch);
  const bool ok = dlg->ShowModal() == mrOk;
  // The text is remembered after Cancel too, so the next dialog opens with it.
  const std::string text = dlg->Edit->Text();
  if (ok) Find(text);
  FLastSearch = text;
}

// ---- keyboard

void TqsSyntaxMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
  // From now on the text is edited by hand, so a later change of FLines no longer counts as a new
  // text. FTempPos must be saved before the switch moves the caret, because AddSel needs the old
  // position.
  FAllowLinesChange = false;
  FSuppressChar = false;
  FTempPos = FPos;
  const bool ctrl = (Shift & ssCtrl) != 0;
  const bool shift = (Shift & ssShift) != 0;
  const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
  const uint16_t key = Key;
  bool used = true;
  switch (key) {
    case VK_BACK: DoBackspace(); break;
    case VK_TAB: TabIndent(); break;
    case VK_RETURN:
      if (mods == 0) DoReturn();
      break;
    case VK_PRIOR: DoPgUp(); break;
    case VK_NEXT: DoPgDn(); break;
    case VK_END: DoEnd(ctrl); break;
    case VK_HOME: DoHome(ctrl); break;
    case VK_LEFT:
      if (ctrl)
        DoCtrlL();
      else
        DoLeft();
      break;
    case VK_UP: DoUp(); break;
    case VK_RIGHT:
      if (ctrl)
        DoCtrlR();
      else
        DoRight();
      break;
    case VK_DOWN: DoDown(); break;
    case VK_INSERT:
      if (ctrl)
        CopyToClipboard();
      else if (shift)
        PasteFromClipboard();
      break;
    case VK_DELETE:
      if (shift)
        CutToClipboard();
      else
        DoDel();
      break;
    case VK_F1 + 2: Find(FLastSearch); break;
    default: used = false;
  }
  // A key handled here is cleared. FSuppressChar below also drops the character that may follow
  // it, so Enter or Backspace is not acted on a second time in KeyPress.
  if (used) Key = 0;
  if (!used && mods == ssCtrl) {
    used = true;
    if (key == 'A')
      SelectAll();
    else if (key == 'F')
      ShowFindDialog();
    else if (key == 'Y')
      DeleteLine();
    else if (key >= '0' && key <= '9')
      GotoBookmark(key - '0');
    // The control characters of these keys, as the character stage has them.
    else if (key == 'C' || key == 'I' || key == 'U' || key == 'V' || key == 'X' || key == 'Z')
      DoCharKey(static_cast<char>(key - 'A' + 1));
    else
      used = false;
  } else if (!used && mods == (ssCtrl | ssShift) && key >= '0' && key <= '9') {
    const int32_t n = key - '0';
    const int32_t has = IsBookmark(FPos.Y - 1);
    // Toggles bookmark n on the caret's line. A line that already has another number keeps it, and
    // a number set on another line moves here.
    if (has == n)
      DeleteBookmark(n);
    else if (has == -1)
      AddBookmark(FPos.Y - 1, n);
    used = true;
  }
  if (used) {
    Key = 0;
    FSuppressChar = true;
  }
  // Page, End, Home and arrow keys have consecutive codes. With Shift they extend the selection
  // from FTempPos, without it they drop the selection; other keys leave it to their own methods.
  if (key >= VK_PRIOR && key <= VK_DOWN) {
    if (shift)
      AddSel();
    else
      ClearSel();
  }
}

void TqsSyntaxMemo::DoCharKey(char Ch) {
  // The codes are the control characters of Ctrl and a letter, A being 1: 3 is C, 9 is I, 21 is U,
  // 22 is V, 24 is X and 26 is Z. Shifting lines needs a selection.
  switch (Ch) {
    case 3: CopyToClipboard(); break;
    case 9:
      if (FSelStart.X != 0) ShiftSelected(true);
      break;
    case 21:
      if (FSelStart.X != 0) ShiftSelected(false);
      break;
    case 22: PasteFromClipboard(); break;
    case 24: CutToClipboard(); break;
    case 26: Undo(); break;
    default: break;
  }
}

void TqsSyntaxMemo::KeyPress(std::string& Key) {
  // The flag is read and reset in one go, so it swallows one character and not the next.
  const bool suppress = FSuppressChar;
  FSuppressChar = false;
  if (suppress || Key.empty()) return;
  const auto c = static_cast<unsigned char>(Key[0]);
  // Control characters are never inserted as text; those that DoCharKey does not know are left in
  // Key.
  if (Key.size() == 1 && c < 32) {
    if (c == 3 || c == 9 || c == 21 || c == 22 || c == 24 || c == 26) {
      DoCharKey(static_cast<char>(c));
      Key.clear();
    }
    return;
  }
  // One typed character (its UTF-8 bytes).
  SetSelText(Key);
  Key.clear();
}

// ---- mouse

void TqsSyntaxMemo::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The second press of a double click is the double click's own.
  if ((Shift & ssDouble) != 0 || FDoubleClicked) {
    FDoubleClicked = false;
    return;
  }
  // The right button keeps caret and selection, so that the popup menu can act on them.
  if (Button == mbRight) return;
  if (!Focused()) SetFocus();
  FDown = true;
  const TPoint c = CellAt(X, Y);
  SetPos(c.X, c.Y);
  ClearSel();
}

void TqsSyntaxMemo::MouseMove(TShiftState, int32_t X, int32_t Y) {
  if (!FDown) return;
  // The caret before the move is the start that AddSel uses, so the first move of a drag anchors
  // the selection where the button went down.
  FTempPos = FPos;
  const TPoint c = CellAt(X, Y);
  if (c.X != FPos.X || c.Y != FPos.Y) {
    SetPos(c.X, c.Y);
    AddSel();
  }
}

void TqsSyntaxMemo::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) { FDown = false; }

void TqsSyntaxMemo::DblClick() {
  FDown = false;
  const std::string& s = FText[static_cast<size_t>(FPos.Y - 1)];
  // Goes back to the start of the word at the caret and then on to its end. In "foo bar" with the
  // caret at 6 the selection runs from column 5 to 8, the end being exclusive.
  auto k = static_cast<size_t>(FPos.X - 1);
  while (k > 0 && k <= s.size() && qsIsWordChar(s[k - 1])) --k;
  SetPos(static_cast<int32_t>(k) + 1, FPos.Y);
  FSelStart = FPos;
  while (k < s.size() && qsIsWordChar(s[k])) ++k;
  SetPos(static_cast<int32_t>(k) + 1, FPos.Y);
  FSelEnd = FPos;
  Repaint();
}

bool TqsSyntaxMemo::MouseWheel(TShiftState, int32_t WheelDelta, TPoint) {
  if (!FVScroll->Visible() && !(FWindowSize.Y > 0 && FWindowSize.Y < LineCount())) return true;
  const int32_t step = KWheel * FVScroll->SmallChange();
  // Moves the bar and lets ScrollChanged shift the view. The sign is turned round because a
  // positive wheel delta means up, towards smaller positions.
  FVScroll->SetPosition(FVScroll->Position() + (WheelDelta > 0 ? -step : step));
  return true;
}

void TqsSyntaxMemo::ContextPopup(TPoint MousePos, bool& Handled) {
  // A menu assigned to the control takes precedence over the built-in one.
  if (PopupMenu != nullptr) return;
  // A negative position means that the menu was not opened at a point, so it appears at the start
  // of the text area.
  const TPoint p = ClientToScreen(MousePos.X < 0 ? TPoint(FGutterWidth, 0) : MousePos);
  FPopupMenu->PopupComponent = this;
  FPopupMenu->Popup(p.X, p.Y);
  Handled = true;
}

bool TqsSyntaxMemo::DragOver(TpvxCustomDragItem* AItem, int32_t, int32_t) {
  return AItem != nullptr && dynamic_cast<TTreeView*>(AItem->GetItem()) != nullptr;
}

void TqsSyntaxMemo::DragDrop(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) {
  auto* tree = AItem != nullptr ? dynamic_cast<TTreeView*>(AItem->GetItem()) : nullptr;
  if (tree == nullptr) return;
  const TPoint c = CellAt(X, Y);
  SetPos(c.X, c.Y);
  SetSelText(TTreeView::NodeText(tree->Selected()));
}

// ---- highlighting and look

void TqsSyntaxMemo::SetSyntaxType(TSyntaxType Value) {
  FScanner.SetType(Value);
  // The stored attributes and line states come from the old language, so the whole text is scanned
  // again.
  UpdateSyntax();
}

TCharAttributes TqsSyntaxMemo::GetCharAttr(TPoint APos) const {
  TCharAttributes a = CharAttrBit(caText);
  if (APos.Y >= 1 && APos.Y <= LineCount()) {
    const std::string& s = FSyn[static_cast<size_t>(APos.Y - 1)];
    if (APos.X >= 1 && APos.X <= static_cast<int32_t>(s.size())) {
      const auto v = static_cast<uint8_t>(s[static_cast<size_t>(APos.X - 1)]);
      // Control characters keep their own code in FSyn, so any value other than these three counts
      // as plain text, as does a position outside the text.
      if (v == caComment || v == caKeyword || v == caString) a = CharAttrBit(static_cast<TCharAttr>(v));
    }
  }
  if (FSelStart.X != 0) {
    const int32_t o = Ord(APos, FMaxLength);
    const int32_t s1 = Ord(FSelStart, FMaxLength), s2 = Ord(FSelEnd, FMaxLength);
    // The selection's end is exclusive, as in Paint's inSel. caBlock is added to the syntax
    // attribute, which keeps a selected keyword bold.
    if (o >= std::min(s1, s2) && o < std::max(s1, s2)) a |= CharAttrBit(caBlock);
  }
  return a;
}

void TqsSyntaxMemo::SetCommentAttr(const TFont& Value) {
  FCommentAttr.Assign(Value);
  UpdateSyntax();
}
void TqsSyntaxMemo::SetKeywordAttr(const TFont& Value) {
  FKeywordAttr.Assign(Value);
  UpdateSyntax();
}
void TqsSyntaxMemo::SetStringAttr(const TFont& Value) {
  FStringAttr.Assign(Value);
  UpdateSyntax();
}
void TqsSyntaxMemo::SetTextAttr(const TFont& Value) {
  FTextAttr.Assign(Value);
  UpdateSyntax();
}

void TqsSyntaxMemo::SetShowGutter(bool Value) {
  FShowGutter = Value;
  Layout();
  Repaint();
}

void TqsSyntaxMemo::SetShowFooter(bool Value) {
  FShowFooter = Value;
  Layout();
}

void TqsSyntaxMemo::FontChanged() {
  // The four fonts take name, height and pitch from the control and keep their own colour and
  // style, so that their characters fit the same cells.
  for (TFont* f : {&FCommentAttr, &FKeywordAttr, &FStringAttr, &FTextAttr}) {
    f->SetName(Font().Name());
    f->SetHeight(Font().Height());
    f->SetPitch(Font().Pitch());
  }
  TBitmap b;
  b.SetSize(16, 16);
  TCanvas* c = b.Canvas();
  c->Font().Assign(Font());
  // Measured in bold, the style that keywords have by default, so that bold characters fit the
  // cell.
  c->Font().SetStyle(fsBold);
  FCharHeight = std::max(1, c->TextHeight("Wg"));
  FCharWidth = std::max(1, c->TextWidth("W"));
  // Glyph advances are fractional: cells are placed from the width of a
  // hundred characters, so long lines do not drift from their columns.
  FCharWidth100 = std::max(100, c->TextWidth(std::string(100, 'W')));
  // If a hundred narrow and a hundred wide letters are equally long, Paint can draw a run in one
  // call; otherwise it places characters one by one.
  FIsMonoType = c->TextWidth(std::string(100, 'i')) == FCharWidth100;
  // The caret has the height of a line, so it is made anew when that changes.
  if (HasCaret()) CreateCaret(2, FCharHeight);
  Layout();
  Repaint();
}

void TqsSyntaxMemo::SetAttr(TCanvas* C, TCharAttributes A) {
  C->Brush().Color = Color();
  C->Brush().Style = bsSolid;
  if (A & CharAttrBit(caText)) C->Font().Assign(FTextAttr);
  if (A & CharAttrBit(caComment)) C->Font().Assign(FCommentAttr);
  if (A & CharAttrBit(caKeyword)) C->Font().Assign(FKeywordAttr);
  if (A & CharAttrBit(caString)) C->Font().Assign(FStringAttr);
  // The selection comes last and changes the colours alone, on top of the font that the syntax
  // attribute has set.
  if (A & CharAttrBit(caBlock)) {
    C->Brush().Color = BlockColor;
    C->Font().SetColor(BlockFontColor);
  }
  // Assign copies a whole font, so the control's character set has to be put back afterwards.
  C->Font().SetCharSet(Font().CharSet());
}

void TqsSyntaxMemo::Paint(TCanvas* C) {
  if (FWindowSize.Y == 0 && Height() > FFooterHeight) Layout();
  const int32_t w = Width(), h = Height();
  const int32_t bottom = h - FFooterHeight;
  C->Brush().Style = bsSolid;
  C->Brush().Color = Color();
  C->FillRect(TRect(std::max(0, FGutterWidth - 2), 0, w, bottom));
  C->Brush().Color = clBtnFace;
  if (FGutterWidth > 0) C->FillRect(TRect(0, 0, FGutterWidth - 2, bottom));
  if (FFooterHeight > 0) C->FillRect(TRect(0, bottom, w, h));
  C->Pen().Color = clBtnHighlight;
  C->Pen().Style = psSolid;
  C->Pen().Width = 1;
  C->MoveTo(FGutterWidth - 4, 0);
  C->LineTo(FGutterWidth - 4, bottom + 1);
  if (FShowFooter) C->LineTo(w, bottom + 1);

  const bool sel = FSelStart.X != 0;
  const int32_t s1 = sel ? std::min(Ord(FSelStart, FMaxLength), Ord(FSelEnd, FMaxLength)) : 0;
  const int32_t s2 = sel ? std::max(Ord(FSelStart, FMaxLength), Ord(FSelEnd, FMaxLength)) : 0;
  auto inSel = [&](int32_t X, int32_t Y) {
    const int32_t o = Y * FMaxLength + X;
    return sel && o >= s1 && o < s2;
  };
  const int32_t lastCol = FOffset.X + FWindowSize.X + 1;  // the partly visible column too
  // One row more than fits is drawn, so that a partly visible last line shows.
  for (int32_t l = FOffset.Y; l < FOffset.Y + FWindowSize.Y + 1 && l < LineCount(); ++l) {
    const int32_t y = (l - FOffset.Y) * FCharHeight;
    if (y >= bottom) break;
    const std::string& s = FText[static_cast<size_t>(l)];
    const std::string_view line(s);
    const int32_t end = std::min<int32_t>(static_cast<int32_t>(line.size()), lastCol);
    auto draw = [&](int32_t AFrom, int32_t ATo, TCharAttributes A) {
      // Characters AFrom..ATo (columns), each in its own cell.
      SetAttr(C, A);
      if (FIsMonoType) {
        C->TextOut(ColumnX(AFrom - FOffset.X - 1), y,
                   line.substr(static_cast<size_t>(AFrom - 1), static_cast<size_t>(ATo - AFrom + 1)));
      } else {
        for (int32_t j = AFrom; j <= ATo; ++j)
          C->TextOut(ColumnX(j - FOffset.X - 1), y, line.substr(static_cast<size_t>(j - 1), 1));
      }
    };
    int32_t j1 = FOffset.X + 1;
    TCharAttributes a = GetCharAttr({j1, l + 1});
    if (j1 <= end) {
      // Neighbouring columns with the same attributes are drawn as one run; a change of attribute,
      // including the edge of the selection, ends it.
      for (int32_t j = j1 + 1; j <= end; ++j) {
        const TCharAttributes aj = GetCharAttr({j, l + 1});
        if (aj != a) {
          draw(j1, j - 1, a);
          j1 = j;
          a = aj;
        }
      }
      draw(j1, end, a);
    }
    // A line whose start and end lie in the selection shows the selection
    // colour to the right edge, or to the selection's end on its last line.
    const int32_t len = static_cast<int32_t>(line.size());
    // Column len + 1 stands for the line break. An empty line passes both tests with column 1, so
    // it shows as selected although it has no characters to draw.
    if (inSel(1, l + 1) && inSel(len + 1, l + 1)) {
      const int32_t x = ColumnX(std::max(0, len - FOffset.X));
      const TPoint last = Ord(FSelStart, FMaxLength) < Ord(FSelEnd, FMaxLength) ? FSelEnd : FSelStart;
      const int32_t right = last.Y == l + 1 ? ColumnX(std::max(0, last.X - 1 - FOffset.X)) : w;
      C->Brush().Color = BlockColor;
      if (right > x) C->FillRect(TRect(x, y, right, std::min(bottom, y + FCharHeight)));
    }
    if (FShowGutter) {
      // Bookmark marker.
      const int32_t n = IsBookmark(l);
      if (n < 0) {
        C->Brush().Color = clBtnFace;
        C->FillRect(TRect(2, y + 2, 13, y + 13));
      } else {
        C->Brush().Color = clBlack;
        C->FillRect(TRect(3, y + 1, 13, y + 12));
        C->Brush().Color = clGreen;
        C->FillRect(TRect(2, y + 2, 12, y + 13));
        C->Font().SetName("Tahoma");
        C->Font().SetColor(clWhite);
        C->Font().SetStyle(fsBold);
        C->Font().SetSize(7);
        // The digit is drawn without a background so that the green stays around it; the solid
        // brush is set again for the fills that follow.
        C->Brush().Style = bsClear;
        const char digit[2] = {static_cast<char>('0' + n), 0};
        C->TextOut(4, y + 2, std::string_view(digit, 1));
        C->Brush().Style = bsSolid;
      }
      // Active-line marker.
      if (l == FActiveLine) {
        C->Brush().Color = clRed;
        C->Pen().Color = clBlack;
        C->Ellipse(TRect(4, y + 4, 11, y + 11));
      }
    }
  }

  // Drawn after the lines, so the message covers the bottom of the view and takes the place of the
  // caret position until SetPos clears it.
  if (!FMessage.empty()) {
    C->Font().SetName("Tahoma");
    C->Font().SetColor(clWhite);
    C->Font().SetStyle(fsBold);
    C->Font().SetSize(8);
    C->Brush().Color = clMaroon;
    const int32_t th = C->TextHeight("|");
    C->FillRect(TRect(0, h - th - 6, w, h));
    C->TextOut(6, h - th - 5, FMessage);
  } else if (FShowFooter) {
    C->Font().SetName("Tahoma");
    C->Font().SetColor(clBlack);
    C->Font().SetStyle(0);
    C->Font().SetSize(8);
    C->Brush().Color = clBtnFace;
    const int32_t th = C->TextHeight("|");
    C->FillRect(TRect(FGutterWidth + 4, h - th - 5, w - 5, h - 5));
    // Two 32-bit numbers with sign take at most 22 characters and the rest 7, so 48 bytes are
    // enough.
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%d : %d    ", FPos.Y, FPos.X);
    C->TextOut(FGutterWidth + 4, h - th - 5, std::string_view(buf, static_cast<size_t>(std::max(0, n))));
  }
}
