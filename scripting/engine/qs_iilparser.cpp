// The grammar-driven half of TqsILParser: selecting a language, walking the
// grammar's rules over the text and producing the intermediate program.
#include "scripting/engine/qs_iilparser.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_stack.h"
#include "scripting/engine/qs_util.h"

namespace {

// Raised inside a parse that nests deeper than the rule-depth limit; turned
// into a recorded syntax error by MakeILScript.
struct TNestingTooDeep {};

// Raised when the time bound of the run that compiles the script passed
// while it was parsed; recorded like a syntax error, with the bound's
// message.
struct TParseStopped {
  std::string Message;
};

const char* const kNestingTooDeep = "Nesting too deep";

enum TGKind : uint8_t {
  gkChar,
  gkKeyword,
  gkIdent,
  gkNumber,
  gkString,
  gkTbString,
  gkEol,
  gkSequence,
  gkSwitch,
  gkOptionalSwitch,
  gkLoop,
  gkOptionalLoop,
  gkOptional,
  gkReference
};

TGKind KindOf(const std::string& LowerName) {
  static const struct {
    const char* Name;
    TGKind Kind;
  } kinds[] = {{"char", gkChar},        {"keyword", gkKeyword},
               {"ident", gkIdent},      {"number", gkNumber},
               {"string", gkString},    {"tbstring", gkTbString},
               {"eol", gkEol},          {"sequence", gkSequence},
               {"switch", gkSwitch},    {"optionalswitch", gkOptionalSwitch},
               {"loop", gkLoop},        {"optionalloop", gkOptionalLoop},
               {"optional", gkOptional}};
  for (const auto& k : kinds)
    if (LowerName == k.Name) return k.Kind;
  return gkReference;
}

std::string ReadFileText(const std::filesystem::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// One grammar item with its attributes read once.
struct TqsILParser::GItem {
  TGKind Kind = gkSequence;
  bool IsDef = false;
  std::string Name;  // lower case
  std::string Text;  // lower case
  std::string Node;  // lower case
  std::string Add;
  std::string AddText;
  bool HasAddText = false;
  std::string Err;
  bool Skip0 = false;  // skip="0"
  bool Skip1 = false;  // skip="1"
  bool Term = false;
  std::string Separator;  // loops: the separator as written
  std::vector<GItem*> Children;
  GItem* Rule = nullptr;  // references: the rule definition, once resolved
};

// A language's grammar as the parser walks it, read and wrapped once per
// process and grammar text (reading it cost most of compiling a short
// script), then shared: parsing only reads it, its references resolved
// when it is made.
struct TqsILParser::TGrammar {
  std::string Text;
  TqsXMLDocument Doc;
  std::vector<std::unique_ptr<GItem>> Items;
  std::unordered_map<std::string, GItem*> Rules;
};

TqsILParser::TqsILParser(TqsScript* AProgram)
    : FILScript(std::make_unique<TqsXMLDocument>()), FParser(std::make_unique<TqsParser>()), FProgram(AProgram) {}

TqsILParser::~TqsILParser() = default;

// ---------------------------------------------------------------- language

void TqsILParser::SelectLanguage(const std::string& LangName) {
  FParser->Clear();
  FLangName = LangName;
  FGrammar = GrammarOf(LangName);
  // Parsing reads the shared grammar only.
  FRoot = FGrammar->Doc.Root();
  FEndOfTextErr.clear();

  TqsXMLItem* parser = FRoot->FindItem("parser");
  int k = parser->Find("keywords");
  if (k >= 0) {
    TqsXMLItem* kw = parser->Items(k);
    for (int i = 0; i < kw->Count(); ++i) FParser->AddKeyword(kw->Items(i)->Name);
  }
  for (int i = 0; i < parser->Count(); ++i) {
    TqsXMLItem* it = parser->Items(i);
    std::string name = qsLowerCase(it->Name);
    std::string text = it->GetProp("text");
    if (name == "identchars")
      FParser->ConstructCharset(text);
    else if (name == "commentline1")
      FParser->CommentLine1 = text;
    else if (name == "commentline2")
      FParser->CommentLine2 = text;
    else if (name == "commentblock1")
      FParser->SetCommentBlock1(text);
    else if (name == "commentblock2")
      FParser->SetCommentBlock2(text);
    else if (name == "stringquotes")
      FParser->StringQuotes = text;
    else if (name == "hexsequence")
      FParser->HexSequence = text;
    else if (name == "specstrchar") {
      if (text == "1") FParser->SpecStrChar = true;
    } else if (name == "declarevars") {
      if (text == "0") FNeedDeclareVars = false;
    } else if (name == "skipeol") {
      if (text == "0") FParser->SkipEOL = false;
    } else if (name == "skipchar")
      FParser->SkipChar = text;
    else if (name == "casesensitive") {
      if (text == "1") FParser->CaseSensitive = true;
    } else if (name == "endoftext")
      FEndOfTextErr = text;
  }
  if (FProgram != nullptr && FProgram->ExtendedCharset)
    for (int c = 128; c < 256; ++c) FParser->IdentifierCharset().set(static_cast<size_t>(c));
}

std::shared_ptr<const TqsILParser::TGrammar> TqsILParser::GrammarOf(const std::string& LangName) {
  std::string text = qsGetLanguage(LangName);
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const TGrammar>>;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache->find(LangName);
    // A language registered again with another grammar is read again.
    if (it != cache->end() && it->second->Text == text) return it->second;
  }
  auto g = std::make_shared<TGrammar>();
  TStringStream ss(text);
  g->Doc.LoadFromStream(&ss);
  g->Text = std::move(text);
  // Every child of the root but the settings and aliases is a rule; the
  // first definition of a name wins, as a search from the front finds it.
  TqsXMLItem* root = g->Doc.Root();
  for (int i = 0; i < root->Count(); ++i) {
    TqsXMLItem* x = root->Items(i);
    std::string name = qsLowerCase(x->Name);
    if (name == "parser" || name == "types") continue;
    GItem* item = Wrap(*g, x, true);
    g->Rules.emplace(name, item);
  }
  for (const std::unique_ptr<GItem>& item : g->Items)
    if (item->Kind == gkReference) {
      auto rule = g->Rules.find(item->Name);
      if (rule != g->Rules.end()) item->Rule = rule->second;
    }
  std::lock_guard<std::mutex> lock(mutex);
  (*cache)[LangName] = g;
  return g;
}

TqsILParser::GItem* TqsILParser::Wrap(TGrammar& G, TqsXMLItem* X, bool IsDef) {
  auto g = std::make_unique<GItem>();
  GItem* r = g.get();
  G.Items.push_back(std::move(g));
  r->IsDef = IsDef;
  r->Name = qsLowerCase(X->Name);
  r->Kind = IsDef ? gkSequence : KindOf(r->Name);
  std::string text = X->GetProp("text");
  r->Separator = text;
  r->Text = qsLowerCase(text);
  r->Node = qsLowerCase(X->GetProp("node"));
  r->Add = X->GetProp("add");
  r->HasAddText = X->PropExists("addtext");
  r->AddText = X->GetProp("addtext");
  r->Err = X->GetProp("err");
  std::string skip = X->GetProp("skip");
  r->Skip0 = skip == "0";
  r->Skip1 = skip == "1";
  r->Term = X->GetProp("term") == "1";
  for (int i = 0; i < X->Count(); ++i) r->Children.push_back(Wrap(G, X->Items(i), false));
  return r;
}

TqsILParser::GItem* TqsILParser::FindRule(const std::string& Name) {
  if (!FGrammar) return nullptr;
  auto it = FGrammar->Rules.find(Name);
  if (it != FGrammar->Rules.end()) return it->second;
  return nullptr;
}

// ---------------------------------------------------------------- positions and errors

std::string TqsILParser::PosAt(int32_t P) {
  int32_t save = FParser->Position();
  FParser->SetPosition(P);
  FParser->SkipSpaces();
  std::string r = FParser->GetXYPosition();
  FParser->SetPosition(save);
  return r;
}

void TqsILParser::RecordErrorText(const std::string& Msg, const std::string& Pos) {
  if (!FErrMsg.empty() || Msg.empty()) return;
  FErrMsg = Msg;
  FErrPosText = Pos;
  FErrTerm = false;
  ++FErrSerial;
}

void TqsILParser::RecordError(GItem* Item, int32_t Start) {
  if (Item->Err.empty() || !FErrMsg.empty()) return;
  TqsXMLItem* errors = FRoot->FindItem("parser")->FindItem("errors");
  int i = errors->Find(Item->Err);
  std::string msg = i >= 0 ? errors->Items(i)->GetProp("text") : std::string();
  if (msg.empty()) return;
  FErrMsg = msg;
  FErrPosText = PosAt(Start);
  FErrTerm = Item->Term;
  ++FErrSerial;
}

// ---------------------------------------------------------------- making the IL program

bool TqsILParser::MakeILScript(const std::string& Text) {
  FOut.clear();
  FILLines.clear();
  FErrMsg.clear();
  FErrPosText.clear();
  FErrTerm = false;
  bool result = false;

  FParser->SetText(Text);
  int32_t start = 1;
  if (FParser->GetChar() == "#") {
    std::string id = FParser->GetIdent();
    if (qsSameText(id, "language")) {
      size_t from = static_cast<size_t>(FParser->Position() - 1);
      size_t lf = Text.find('\n', from);
      std::string name = qsTrim(Text.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
      SelectLanguage(name);
      FParser->SetText(Text);
      start = lf == std::string::npos ? static_cast<int32_t>(Text.size()) + 1 : static_cast<int32_t>(lf) + 2;
    }
  }
  FParser->SetPosition(start);

  GItem* program = FindRule("program");
  bool ok = true;
  if (program != nullptr) {
    try {
      ok = Run(program);
    } catch (const TNestingTooDeep&) {
      ok = false;
      FErrMsg.clear();
      RecordErrorText(kNestingTooDeep, FParser->GetXYPosition());
    } catch (const TParseStopped& e) {
      ok = false;
      FErrMsg.clear();
      RecordErrorText(e.Message, FParser->GetXYPosition());
    }
  }
  if (ok && FErrMsg.empty() && !FEndOfTextErr.empty()) {
    // Languages without an end marker must use up the text: what the
    // program rule could not read is an error, not silently dropped.
    for (;;) {
      FParser->SkipSpaces();
      if (!FParser->GetEOL()) break;
    }
    if (FParser->Position() <= FParser->Size()) {
      TqsXMLItem* errors = FRoot->FindItem("parser")->FindItem("errors");
      int i = errors->Find(FEndOfTextErr);
      std::string msg = i >= 0 ? errors->Items(i)->GetProp("text") : std::string();
      RecordErrorText(msg.empty() ? std::string("Statement expected") : msg, FParser->GetXYPosition());
    }
  }

  // The program read becomes a document: on a large text this takes as long
  // as the walk, so the time bound is looked at before and after.
  if (ok && FErrMsg.empty() && !StoppedByTime()) {
    FErrPosText.clear();
    std::string text = "<?xml version=\"1.0\"?>\n<program>\n";
    for (const std::string& l : FOut) {
      text += l;
      text += '\n';
    }
    text += "</program>\n";
    TStringStream ss(text);
    FILScript->Clear();
    FILScript->LoadFromStream(&ss);
    TqsXMLItem* types = new TqsXMLItem;
    types->Assign(FRoot->FindItem("types"));
    FILScript->Root()->AddItem(types);
    FILLines = std::move(FOut);
    result = !StoppedByTime();
  } else if (!ok && FErrMsg.empty() && program != nullptr) {
    // A grammar whose failing items carry no message still must not let a
    // failed parse pass for a compiled script. Where the language names
    // its error for text that begins no statement, that is the message.
    std::string msg = "Syntax error";
    if (!FEndOfTextErr.empty()) {
      TqsXMLItem* errors = FRoot->FindItem("parser")->FindItem("errors");
      int i = errors->Find(FEndOfTextErr);
      if (i >= 0 && !errors->Items(i)->GetProp("text").empty()) msg = errors->Items(i)->GetProp("text");
    }
    RecordErrorText(msg, FParser->GetXYPosition());
  }
  FOut.clear();
  if (FProgram != nullptr) {
    FProgram->ErrorPos = FErrPosText;
    FProgram->ErrorMsg = FErrMsg;
  }
  return result;
}

// ---------------------------------------------------------------- running rule items

void TqsILParser::Complete(GItem* Item, int32_t Start, size_t& Mark, bool Flag) {
  if (Item->Node.empty()) return;
  if (Item->Node == "uses") {
    // The file names emitted since the mark, last first.
    while (FOut.size() > Mark) {
      std::string line = FOut.back();
      FOut.pop_back();
      std::string name, pos;
      size_t t = line.find(" text=\"");
      if (t != std::string::npos) {
        size_t from = t + 7;
        size_t to = line.find("\" ", from);
        if (to == std::string::npos) to = line.find('"', from);
        name = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (name.size() >= 2)
          name = name.substr(1, name.size() - 2);
        else
          name.clear();
        name = XMLToStr(name);
      }
      size_t p = line.find(" pos=\"");
      if (p != std::string::npos) {
        size_t from = p + 6;
        size_t to = line.find('"', from);
        pos = line.substr(from, to - from);
      }
      if (!name.empty()) IncludeUnit(name, pos, Mark);
    }
    return;
  }
  if (Flag) {
    std::string q = FParser->GetXYPosition();
    std::string p = PosAt(Start);
    std::string open = "<" + Item->Node + " pos=\"" + p + "\"";
    if (Item->Node == "expr") open += " pos1=\"" + q + "\"";
    open += ">";
    FOut.insert(FOut.begin() + static_cast<std::ptrdiff_t>(Mark), open);
    FOut.push_back("</" + Item->Node + ">");
  } else {
    FOut.resize(Mark);
  }
}

bool TqsILParser::RunLoop(GItem* Item) {
  const int32_t start = FParser->Position();
  const size_t mark = FOut.size();
  const int serialAtEntry = FErrSerial;
  const bool errorBefore = !FErrMsg.empty();
  int rounds = 0;
  bool ok = true;
  int32_t roundEnd = start;
  for (;;) {
    ++rounds;
    const int32_t roundStart = FParser->Position();
    ok = true;
    for (GItem* c : Item->Children)
      if (!Run(c)) {
        ok = false;
        break;
      }
    roundEnd = FParser->Position();
    if (!ok) break;
    if (!Item->Separator.empty()) {
      FParser->SkipSpaces();
      if (FParser->GetChar() != Item->Separator.substr(0, 1)) {
        FParser->SetPosition(roundEnd);
        break;
      }
    }
    if (FParser->Position() == roundStart) break;
  }
  bool result = ok;
  if (rounds > 1) {
    // Only an error recorded inside this loop is discarded.
    if (!errorBefore && FErrSerial != serialAtEntry && !FErrMsg.empty() && (Item->Skip1 || FErrTerm)) {
      FErrMsg.clear();
      FErrPosText.clear();
      FErrTerm = false;
    }
    FParser->SetPosition(roundEnd);
    result = true;
  }
  if (Item->Kind == gkOptionalLoop) {
    if (!result) {
      FParser->SetPosition(start);
      FOut.resize(mark);
    }
    return true;
  }
  return result;
}

// The output of an item that matched: its node's opening (for an item that
// is no rule definition) and the element its "add" names, with the token
// read or its "addtext".
void TqsILParser::Emit(GItem* Item, int32_t Start, size_t& Mark, const std::string& Token) {
  if (!Item->IsDef) Complete(Item, Start, Mark, true);
  if (!Item->Add.empty()) {
    const std::string& t = Item->HasAddText ? Item->AddText : Token;
    FOut.push_back("<" + Item->Add + " text=\"" + StrToXML(t) + "\" pos=\"" + FParser->GetXYPosition() + "\"/>");
  }
}

// A token item: reads its token and, when it matches, emits its output.
bool TqsILParser::ReadToken(GItem* Item, int32_t Start, size_t& Mark) {
  std::string token;
  switch (Item->Kind) {
    case gkChar:
      if (!Item->Skip0) FParser->SkipSpaces();
      token = FParser->GetChar();
      break;
    case gkKeyword: token = FParser->GetWord(); break;
    case gkIdent: token = FParser->GetIdent(); break;
    case gkNumber: token = FParser->GetNumber(); break;
    case gkString: token = FParser->GetString(); break;
    default: {
      token = FParser->GetTbString();
      if (!token.empty()) {
        std::string p = FParser->GetXYPosition();
        FOut.push_back("<dsgn pos=\"" + p + "\">");
        FOut.push_back("<node text=\"Get\" pos=\"" + p + "\"/>");
        FOut.push_back("<expr pos=\"" + p + "\">");
        FOut.push_back("<string text=\"'" + StrToXML(token) + "'\" pos=\"" + p + "\"/>");
        FOut.push_back("</expr>");
        FOut.push_back("</dsgn>");
      }
      break;
    }
  }
  bool matched = !token.empty();
  if (matched && !Item->Text.empty())
    matched = FParser->CaseSensitive ? token == Item->Text : qsSameText(token, Item->Text);
  if (matched) Emit(Item, Start, Mark, token);
  return matched;
}

// A text whose parse backtracks much may take long: the parse stops at the
// time bound of the run it belongs to, when one is open.
void TqsILParser::CheckTime() {
  try {
    TTimeLimit::Check();
  } catch (const Exception& e) {
    throw TParseStopped{e.Message()};
  }
}

// True when the time bound has passed; its message is then the error.
bool TqsILParser::StoppedByTime() {
  try {
    CheckTime();
  } catch (const TParseStopped& e) {
    FErrMsg.clear();
    RecordErrorText(e.Message, FParser->GetXYPosition());
    return true;
  }
  return false;
}

// Runs one grammar item. It recurses as deep as the text nests, so it keeps
// its own frame small: what needs strings is done by the helpers above.
bool TqsILParser::Run(GItem* Item) {
  struct DepthGuard {
    int& D;
    explicit DepthGuard(int& AD) : D(AD) {
      // The count bounds the text; the stack check holds on a thread
      // with a small stack too.
      if (++D > kqsMaxRuleDepth || qsStackLow()) {
        --D;
        throw TNestingTooDeep{};
      }
    }
    ~DepthGuard() { --D; }
  } guard(FDepth);
  if ((++FSteps & 4095) == 0) CheckTime();

  static const std::string kNoToken;
  const int32_t start = FParser->Position();
  size_t mark = FOut.size();
  bool matched = true;

  switch (Item->Kind) {
    case gkChar:
    case gkKeyword:
    case gkIdent:
    case gkNumber:
    case gkString:
    case gkTbString: matched = ReadToken(Item, start, mark); break;
    case gkEol:
      matched = FParser->GetEOL();
      if (matched) Emit(Item, start, mark, kNoToken);
      break;
    case gkSequence: Emit(Item, start, mark, kNoToken); break;
    case gkSwitch:
    case gkOptionalSwitch:
      for (GItem* c : Item->Children)
        if (Run(c)) return true;
      if (Item->Kind == gkSwitch) {
        RecordError(Item, start);
        return false;
      }
      return true;
    case gkLoop:
    case gkOptionalLoop: return RunLoop(Item);
    case gkOptional:
      for (GItem* c : Item->Children)
        if (!Run(c)) {
          FParser->SetPosition(start);
          FOut.resize(mark);
          break;
        }
      return true;
    case gkReference: {
      // Resolved when the grammar was made: a reference without its rule
      // is a broken grammar.
      GItem* rule = Item->Rule;
      if (rule == nullptr) throw Exception(SInvalidLanguage);
      matched = Run(rule);
      if (matched) Emit(Item, start, mark, kNoToken);
      break;
    }
  }

  bool result = matched;
  if (!matched)
    RecordError(Item, start);
  else
    for (GItem* c : Item->Children)
      if (!Run(c)) {
        result = false;
        break;
      }
  if (!result) {
    // Input that is read again must not leave its output twice: a failed
    // alternative (array[5] tries "5..", then "5") drops what it emitted.
    FParser->SetPosition(start);
    if (Item->Node != "uses") FOut.resize(mark);
  }
  if (Item->IsDef) Complete(Item, start, mark, result);
  return result;
}

// ---------------------------------------------------------------- included units

bool TqsILParser::ReadUnitText(const std::string& Name, std::string& Text, std::string& Error) {
  namespace fs = std::filesystem;
  if (FProgram != nullptr && FProgram->OnGetUnit) {
    FProgram->OnGetUnit(FProgram, Name, Text);
    return true;
  }
  // Only a relative name that stays below an allowed folder is read.
  fs::path rel(Name);
  bool unsafe = Name.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() ||
                Name.find('\\') != std::string::npos;
  for (const auto& part : rel)
    if (part == "..") unsafe = true;
  if (unsafe) {
    Error = "Unit path not allowed: '" + Name + "'";
    return false;
  }
  if (FProgram != nullptr) {
    TStringList* paths = FProgram->IncludePath();
    for (int i = 0; i < paths->Count(); ++i) {
      std::string dir = (*paths)[i];
      if (dir.empty()) continue;  // no implicit current folder
      std::error_code ec;
      fs::path base = fs::weakly_canonical(fs::path(dir), ec);
      if (ec) continue;
      fs::path file = fs::weakly_canonical(base / rel, ec);
      if (ec) continue;
      // Symbolic links must not lead out of the folder either.
      auto b = base.begin(), f = file.begin();
      bool inside = true;
      for (; b != base.end(); ++b, ++f)
        if (f == file.end() || *b != *f) {
          inside = false;
          break;
        }
      if (!inside) continue;
      if (fs::is_regular_file(file, ec)) {
        Text = ReadFileText(file);
        return true;
      }
    }
  }
  Error = "Unit not found: '" + Name + "'";
  return false;
}

void TqsILParser::IncludeUnit(const std::string& Name, const std::string& Pos, size_t& Mark) {
  for (const std::string& u : FUsesList)
    if (qsSameText(u, Name)) return;
  FUsesList.push_back(Name);

  std::string text, error;
  if (!ReadUnitText(Name, text, error)) {
    RecordErrorText(error, Pos);
    return;
  }
  std::string unitIL;
  if (!text.empty()) {
    TqsILParser unit(FProgram);
    unit.FUnitName = Name;
    unit.SelectLanguage(FLangName);
    unit.FUsesList = FUsesList;
    unit.FDepth = FDepth;
    if (unit.MakeILScript(text)) {
      FUsesList = unit.FUsesList;
      TMemoryStream ms;
      unit.ILScript()->SaveToStream(&ms);
      std::string saved(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
      size_t h = saved.find("?>");
      unitIL = h == std::string::npos ? saved : saved.substr(h + 2);
    } else {
      std::string msg = FProgram != nullptr ? FProgram->ErrorMsg : std::string();
      std::string pos = FProgram != nullptr ? FProgram->ErrorPos : std::string();
      if (FErrMsg.empty() && !msg.empty()) {
        FErrMsg = msg;
        FErrPosText = pos;
        FErrTerm = false;
        ++FErrSerial;
      }
      if (FProgram != nullptr && FProgram->ErrorUnit.empty()) FProgram->ErrorUnit = Name;
    }
  }
  std::vector<std::string> lines{"<uses unit=\"" + StrToXML(Name) + "\">", unitIL, "</uses>"};
  FOut.insert(FOut.begin() + static_cast<std::ptrdiff_t>(Mark), lines.begin(), lines.end());
  Mark += 3;
}
