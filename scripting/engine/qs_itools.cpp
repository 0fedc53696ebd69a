/*
 * Supplies the type rules, conversions and texts the script units share. Reading a declaration
 * ties several of them together: ParseMethodSyntax walks the text, StrToVarType looks up each type
 * name in the script, ParserStringToVariant turns default texts into values, and AddParamGroup
 * makes the parameter items. The last part walks the items of a program and describes them as XML
 * entries grouped by kind. The list of languages is the only state kept between calls.
 */
#include "scripting/engine/qs_itools.h"

#include <climits>
#include <memory>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"
#include "scripting/engine/qs_util.h"

// ---------------------------------------------------------------- languages

namespace {

struct TLanguage {
  std::string Name;
  std::string Grammar;
};

// Built on first use, so a unit that registers a language during static initialization finds the
// list ready.
std::vector<TLanguage>& Languages() {
  static std::vector<TLanguage> list;
  return list;
}

}  // namespace

void qsRegisterLanguage(const std::string& Name, const std::string& Grammar) {
  for (TLanguage& l : Languages())
    if (qsSameText(l.Name, Name)) {
      l.Grammar = Grammar;
      return;
    }
  Languages().push_back({Name, Grammar});
}

std::string qsGetLanguage(const std::string& Name) {
  for (const TLanguage& l : Languages())
    if (qsSameText(l.Name, Name)) return l.Grammar;
  throw Exception(qsFormatMessage(SLangNotFound, Name));
}

// The names come in the order of their first registration, since replacing a grammar keeps the
// place of its entry.
void qsGetLanguageList(TStrings* List) {
  List->Clear();
  for (const TLanguage& l : Languages())
    if (l.Name.empty() || l.Name[0] != '@') List->Add(l.Name);
}

void qsClearLanguages() { Languages().clear(); }

// ---------------------------------------------------------------- type rules

TqsVarType StrToVarType(const std::string& TypeName, const TqsScript* Script) {
  // Types are looked up as ordinary items of the script. A name that is not found counts as a
  // class, and so does every name when Script is null.
  if (Script != nullptr)
    if (TqsCustomVariable* v = Script->Find(TypeName)) return v->Typ;
  return qvtClass;
}

bool ClassesCompatible(const std::string& Class1, const std::string& Class2, const TqsScript* Script) {
  if (Script == nullptr) return false;
  TqsClassVariable* c1 = Script->FindClass(Class1);
  TqsClassVariable* c2 = Script->FindClass(Class2);
  if (c1 == nullptr || c2 == nullptr) return false;
  // The order of the arguments matters: with B derived from A, (A, B) passes and (B, A) fails.
  return c2->ClassRef->InheritsFrom(c1->ClassRef);
}

bool TypesCompatible(const TqsTypeRec& Typ1, const TqsTypeRec& Typ2, const TqsScript* Script) {
  TqsVarType t2 = Typ2.Typ;
  // A Variant source passes for each target except a constructor, because the type of its content
  // is known only at run time.
  switch (Typ1.Typ) {
    case qvtInt:
    case qvtInt64:  // a 64-bit target takes what an Integer one takes
      return t2 == qvtInt || t2 == qvtFloat || t2 == qvtVariant || t2 == qvtEnum || t2 == qvtInt64;
    case qvtBool: return t2 == qvtBool || t2 == qvtVariant;
    case qvtFloat: return t2 == qvtInt || t2 == qvtFloat || t2 == qvtVariant;
    case qvtChar:
    case qvtString: return t2 == qvtChar || t2 == qvtString || t2 == qvtVariant;
    case qvtClass:
      if (t2 == qvtVariant) return true;
      return t2 == qvtClass && ClassesCompatible(Typ1.TypeName, Typ2.TypeName, Script);
    case qvtArray: return t2 == qvtArray || t2 == qvtVariant;
    case qvtVariant: return true;
    // An enumeration takes plain integers, but a value of another enumeration only when both type
    // names match without letter case.
    case qvtEnum:
      if (t2 == qvtInt || t2 == qvtVariant || t2 == qvtInt64) return true;
      return t2 == qvtEnum && qsSameText(Typ1.TypeName, Typ2.TypeName);
    case qvtConstructor: return false;
  }
  return false;
}

bool AssignCompatible(const TqsCustomVariable* Var1, const TqsCustomVariable* Var2, const TqsScript* Script) {
  TqsTypeRec t1{Var1->Typ, Var1->TypeName};
  TqsTypeRec t2{Var2->Typ, Var2->TypeName};
  // TypesCompatible lets an integer meet a float, which suits operands of an expression, but an
  // assignment would drop the fraction. Only declared types are compared: a Float variable is
  // refused here, while a Variant that happens to hold 2.5 passes.
  if ((t1.Typ == qvtInt || t1.Typ == qvtInt64) && t2.Typ == qvtFloat) return false;
  return TypesCompatible(t1, t2, Script);
}

// ---------------------------------------------------------------- argument lists

Variant VarRecToVariant(const TqsVarRec& V) {
  // A Char comes back as a one-character text and a Currency as a double, so the result does not
  // show which of these kinds the record had.
  switch (V.VType) {
    case vtInteger: return Variant(static_cast<int>(V.VInteger));
    // Objects travel as checked handles in 64-bit integers.
    case vtObject: return qsObjectToVariant(V.VObject);
    case vtBoolean: return Variant(V.VBoolean);
    case vtChar: return Variant(std::string(1, V.VChar));
    case vtExtended: return Variant(V.VExtended);
    case vtCurrency: return Variant(V.VCurrency.ToDouble());
    case vtString:
    case vtAnsiString: return Variant(V.VString);
    case vtVariant: return V.VVariant;
    default: return Null();
  }
}

TqsVarRec VarRecOf(const Variant& E) {
  // The record starts as the integer 0, and kinds without a case below, such as Null or an array,
  // are passed on as that 0.
  TqsVarRec r = TqsVarRec::Int(0);
  switch (E.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    // The low 32 bits are kept, so a varLongWord of 4294967295 is passed as -1.
    case varLongWord: r.VInteger = static_cast<int32_t>(E.AsInt64()); break;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
      r.VType = vtExtended;
      r.VExtended = E.AsDouble();
      break;
    case varOleStr:
    case varString:
    case varUString: {
      r.VType = vtString;
      // A short string holds 255 bytes: only those are taken, however
      // long the text.
      if (E.VType() == varString) {
        r.VString = std::string(E.StrView().substr(0, 255));
      } else {
        // Each UTF-16 unit gives at least one byte of UTF-8, so the first 255 units are enough to
        // fill the 255 bytes and the rest need no conversion. The second cut is still needed: 200
        // units of two-byte letters make 400 bytes.
        const std::u16string_view w = E.OleView();
        std::string s = UTF16ToUTF8(w.substr(0, 255));
        if (s.size() > 255) s.resize(255);
        r.VString = s;
      }
      break;
    }
    case varBoolean:
      r.VType = vtBoolean;
      r.VBoolean = E.AsBoolean();
      break;
    case varInt64:
      r.VType = vtInt64;
      r.VInt64 = E.AsInt64();
      break;
    default: break;
  }
  return r;
}

void VariantToVarRec(const Variant& V, std::vector<TqsVarRec>& Ar) {
  Ar.clear();
  // A value that is not an array gives an empty list, not a list of one entry.
  if (!VarIsArray(V)) return;
  const int high = VarArrayHighBound(V, 1);
  // A high bound of 4 gives 5 entries, and the -1 of an empty array gives none. Elements are read
  // from index 0, so V has to be zero-based.
  const size_t count = high + 1 > 0 ? static_cast<size_t>(high) + 1 : 0;
  // The records of a large array count against the memory bound before
  // they are made, and making them looks at the time bound.
  TVarAllocLimit::Check(static_cast<int64_t>(count * sizeof(TqsVarRec)));
  Ar.reserve(count);
  for (int i = 0; i <= high; ++i) {
    // The mask lets the time check through at element 0 and then once every 65536 elements, which
    // keeps its cost out of the loop.
    if ((i & 0xFFFF) == 0) TTimeLimit::Check();
    Ar.push_back(VarRecOf(V.GetElement({i})));
  }
}

void ClearVarRec(std::vector<TqsVarRec>& Ar) { Ar.clear(); }

// ---------------------------------------------------------------- literals

Variant ParserStringToVariant(const std::string& S) {
  // Null stands for "no value"; AddParamGroup reads it as a parameter without a default.
  if (S.empty()) return Null();
  if (S[0] == '\'') return Variant(S.size() >= 2 ? S.substr(1, S.size() - 2) : std::string());
  int64_t i;
  // Whole numbers take the smallest fitting kind: 2147483647 becomes an Integer and 2147483648 an
  // Int64.
  if (qsTryStrToInt64(S, i)) {
    if (i >= INT32_MIN && i <= INT32_MAX) return Variant(static_cast<int>(i));
    return Variant::FromInt64(i);
  }
  std::string t = S;
  // Script text writes floats with ".", while StrToFloat follows the format settings. Where the
  // separator is ",", the text 1.5 is changed to 1,5 before conversion.
  char sep = FormatSettings().DecimalSeparator;
  if (sep != '.') {
    size_t p = t.find('.');
    if (p != std::string::npos) t[p] = sep;
  }
  return Variant(StrToFloat(t));
}

// ---------------------------------------------------------------- declarations

namespace {

void AddParamGroup(TqsCustomVariable* Result, const std::vector<std::string>& Names, const std::string& TypeName,
                   const Variant& Default, bool IsVar, const TqsScript* Script) {
  TqsVarType t = StrToVarType(TypeName, Script);
  for (size_t i = 0; i < Names.size(); ++i) {
    // A default belongs to the last name of its group only. For "a, b: Integer = 5" b becomes
    // optional with the value 5, while a stays required. IsVar and the type hold for the whole
    // group.
    bool last = i + 1 == Names.size();
    bool optional = last && !VarIsNull(Default);
    auto* p = new TqsParamItem(Names[i], t, TypeName, optional, IsVar);
    if (last) p->DefValue = Default;
    Result->Add(p);
  }
}

}  // namespace

TqsCustomVariable* ParseMethodSyntax(const std::string& Syntax, const TqsScript* Script) {
  TqsParser p;
  // With the extended character set, the codes 128 to 255 count as identifier characters, so names
  // with such letters are read in one piece.
  if (Script != nullptr && Script->ExtendedCharset)
    for (int c = 128; c < 256; ++c) p.IdentifierCharset().set(static_cast<size_t>(c));
  p.SetText(Syntax);

  std::string kind = p.GetIdent();
  bool isMacro = false;
  // The prefix is joined to the keyword: "macrofunction" marks the item as a macro and is then
  // read as "function".
  if (qsLowerCase(kind).compare(0, 5, "macro") == 0) {
    isMacro = true;
    kind = kind.substr(5);
  }
  bool isFunc = qsSameText(kind, "function");
  std::string name = p.GetIdent();

  std::string typeName;
  if (isFunc) {
    // The result type is needed to construct the item, before the parameters are read. It stands
    // after the last colon: in "function Copy(s: String; n: Integer): String" that colon comes
    // after the closing bracket. A second parser reads it, so p stays just behind the name.
    size_t colon = Syntax.rfind(':');
    if (colon != std::string::npos) {
      TqsParser tp;
      tp.IdentifierCharset() = p.IdentifierCharset();
      tp.SetText(Syntax.substr(colon + 1));
      typeName = tp.GetIdent();
    }
  }
  // The unique_ptr frees the item if reading the parameters throws; ownership goes to the caller
  // only through release().
  auto result = std::make_unique<TqsCustomVariable>(name, StrToVarType(typeName, Script), typeName);
  result->IsMacro = isMacro;

  p.SkipSpaces();
  if (p.GetChar() != "(") return result.release();
  // Parameter groups up to ")". Every loop step consumes input or ends.
  for (bool done = false; !done;) {
    // Both are made anew for each group, so in "var a: Integer; b: Integer" only a is a var
    // parameter.
    bool isVar = false;
    std::vector<std::string> names;
    // Collects the names of one group up to its colon. For "var a, b: Integer" the first word sets
    // isVar, a and b are collected, and the comma just leads to the next turn.
    for (;;) {
      std::string id = p.GetIdent();
      if (!id.empty()) {
        std::string low = qsLowerCase(id);
        if (low == "var")
          isVar = true;
        else if (low != "const")
          names.push_back(id);
        continue;
      }
      p.SkipSpaces();
      std::string c = p.GetChar();
      if (c == ",") continue;
      if (c == ":") {
        std::string typ = p.GetIdent();
        Variant def = Null();
        p.SkipSpaces();
        // GetChar moves on past what it reads. Without a default, the character is the ";" or ")"
        // that decides below whether another group follows, so the position is put back.
        int32_t beforeEq = p.Position();
        if (p.GetChar() == "=") {
          std::string num = p.GetNumber();
          std::string str;
          if (!num.empty()) {
            def = ParserStringToVariant(num);
          } else if (!(str = p.GetString()).empty()) {
            def = ParserStringToVariant(str);
          } else {
            p.SkipSpaces();
            // A negative default is read in two steps, the sign and then the number: "-5" is put
            // together again before conversion. If the sign or the number is missing, the position
            // goes back to where it was.
            int32_t save = p.Position();
            if (p.GetChar() == "-") {
              std::string neg = p.GetNumber();
              if (!neg.empty())
                def = ParserStringToVariant("-" + neg);
              else
                p.SetPosition(save);
            } else {
              p.SetPosition(save);
              std::string ident = p.GetIdent();
              if (!ident.empty() && Script != nullptr) {
                // A named default is replaced by the value the item has now, so a later change of
                // that item does not reach the parameter. An unknown name leaves Null, and the
                // parameter stays required.
                if (TqsCustomVariable* v = Script->Find(ident)) def = v->GetValue();
              }
            }
          }
        } else {
          p.SetPosition(beforeEq);
        }
        AddParamGroup(result.get(), names, typ, def, isVar, Script);
        p.SkipSpaces();
        std::string next = p.GetChar();
        if (next != ";") done = true;  // ")" or the end of a malformed text
        break;
      }
      // ")" ends the list; a group without ":" adds nothing. Anything else
      // (end of text, stray character) ends a malformed declaration.
      if (c == ";") break;
      done = true;
      break;
    }
  }
  return result.release();
}

// ---------------------------------------------------------------- positions

TqsPoint qsPosToPoint(const std::string& Pos) {
  TqsPoint pt;
  if (Pos.empty()) return pt;
  // "12:5" gives Y = 12 and X = 5. Without a colon the whole text is the row, and the column is
  // converted from an empty text.
  size_t colon = Pos.find(':');
  pt.Y = qsStrToInt(Pos.substr(0, colon));
  pt.X = qsStrToInt(colon == std::string::npos ? std::string() : Pos.substr(colon + 1));
  return pt;
}

// ---------------------------------------------------------------- contents

namespace {

std::string Attr(const std::string& Name, const std::string& Value) { return Name + "=\"" + Value + "\""; }

std::string MemberText(TqsCustomHelper* M) {
  if (auto* mh = dynamic_cast<TqsMethodHelper*>(M)) {
    if (!mh->IndexMethod) return mh->Syntax;
    // The first word of the syntax is exchanged for the new one: "function Items(Index: Integer):
    // String" becomes "index property Items(Index: Integer): String". The rest starts at the
    // space, so none has to be added.
    std::string s = mh->Syntax;
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    size_t e = s.find(' ', b);
    return "index property" + (e == std::string::npos ? std::string() : s.substr(e));
  }
  if (dynamic_cast<TqsEventHelper*>(M) != nullptr) return "event " + M->Name;
  if (dynamic_cast<TqsPropertyHelper*>(M) != nullptr) return "property " + M->Name + ": " + M->GetFullTypeName();
  return {};
}

void AddMembers(TqsClassVariable* Cv, TqsXMLItem* Parent) {
  for (int i = 0; i < Cv->MembersCount(); ++i) {
    std::string text = MemberText(Cv->Members(i));
    if (text.empty()) continue;  // components are objects, not members to describe
    TqsXMLItem* it = Parent->Add();
    it->Name = "item";
    it->Text = Attr("text", text);
  }
}

}  // namespace

void GenerateXMLContents(TqsScript* Prog, TqsXMLItem* Item, bool FunctionsOnly) {
  // The results of FindItem are used without a null test, here and for categories and enumeration
  // types below, so it has to give an item for a name that is not present yet.
  TqsXMLItem* functions = Item->FindItem("Functions");
  TqsXMLItem* classes = Item->FindItem("Classes");
  TqsXMLItem* types = Item->FindItem("Types");
  TqsXMLItem* variables = Item->FindItem("Variables");
  TqsXMLItem* constants = Item->FindItem("Constants");

  for (int i = 0; i < Prog->Count(); ++i) {
    TqsCustomVariable* v = Prog->Items(i);
    if (v == nullptr) continue;
    if (auto* m = dynamic_cast<TqsMethodHelper*>(v)) {
      TqsXMLItem* cat = functions->FindItem(m->Category);
      cat->Text = Attr("text", m->Category);
      TqsXMLItem* it = cat->Add();
      it->Name = "item";
      it->Text = Attr("text", m->Syntax) + " " + Attr("description", m->Description);
      continue;
    }
    // Stands after the method branch, so functions are described in both modes and the other
    // groups are left alone when FunctionsOnly is set.
    if (FunctionsOnly) continue;
    if (auto* cv = dynamic_cast<TqsClassVariable*>(v)) {
      TqsXMLItem* it = classes->Add();
      it->Name = "item";
      it->Text = Attr("text", cv->Name + " = class(" + cv->Ancestor + ")");
      AddMembers(cv, it);
      continue;
    }
    // Procedures written in script are read-only items too, but not TqsVariable ones, so they stop
    // here. Otherwise the GetValue below would run their bodies just to describe them.
    if (dynamic_cast<TqsVariable*>(v) == nullptr) continue;
    if (v->Typ == qvtEnum) {
      // An item named like its own type is the enumeration itself. The others are its values,
      // gathered as a comma-separated list in an entry that carries the type's name until the last
      // loop.
      if (qsSameText(v->Name, v->TypeName)) continue;
      TqsXMLItem* t = types->FindItem(v->TypeName);
      t->Text += (t->Text.empty() ? "" : ",") + v->Name;
      continue;
    }
    TqsXMLItem* it = (v->IsReadOnly ? constants : variables)->Add();
    it->Name = "item";
    std::string text = v->Name + ": " + v->GetFullTypeName();
    if (v->IsReadOnly) text += " = " + VarToStr(v->GetValue());
    it->Text = Attr("text", text);
  }

  // Runs after all items are seen, because the loop above finds an enumeration by its entry name,
  // which is changed here. An entry T with the text "a,b" ends up as "T: (a,b)". Entries already
  // named "item" were finished by an earlier call and are skipped, so they are not wrapped twice.
  for (int i = 0; i < types->Count(); ++i) {
    TqsXMLItem* t = types->Items(i);
    if (t->Name == "item") continue;
    std::string text = t->Name + ": (" + t->Text + ")";
    t->Name = "item";
    t->Text = Attr("text", text);
  }
}

// A member that a class declares again appears once for each declaring class, as nothing is
// filtered here.
void GenerateMembers(TqsScript* Prog, TqsClassInfo* Cl, TqsXMLItem* Item) {
  if (Cl == nullptr) return;
  for (int i = 0; i < Prog->Count(); ++i) {
    auto* cv = dynamic_cast<TqsClassVariable*>(Prog->Items(i));
    if (cv != nullptr && Cl->InheritsFrom(cv->ClassRef)) AddMembers(cv, Item);
  }
}
