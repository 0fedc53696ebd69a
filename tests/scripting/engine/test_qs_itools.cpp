/*
 * Exercises the helper functions that translate between script text, engine types, variant values
 * and XML. The declaration and contents tests work against a script filled by one shared builder,
 * because type names are looked up in the script that is passed in. From there a declaration text
 * becomes a variable with parameters, and a populated script becomes a tree of XML items that is
 * saved to a string and compared whole. The language registry and the format settings are global
 * state, so the tests that touch them reset or restore them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "scripting/engine/qs_itools.h"

namespace {

// Int64 is deliberately absent from the registered names: two tests rely on an unregistered name
// resolving to qvtClass. A type added here would change their expected results.
std::unique_ptr<TqsScript> TypedScript() {
  auto s = std::make_unique<TqsScript>(nullptr);
  for (const char* t : {"Byte", "Word", "Integer", "Longint"}) s->AddType(t, qvtInt);
  s->AddType("Boolean", qvtBool);
  for (const char* t : {"Extended", "Double", "TDateTime"}) s->AddType(t, qvtFloat);
  s->AddType("Char", qvtChar);
  s->AddType("String", qvtString);
  s->AddType("Variant", qvtVariant);
  s->AddType("Array", qvtArray);
  s->AddType("Constructor", qvtConstructor);
  return s;
}

// Makes Root the root of a temporary document, so the result starts with the XML declaration. Root
// itself stays with the caller.
std::string Xml(TqsXMLItem* Root) {
  TqsXMLDocument doc;
  doc.Root()->Assign(Root);
  TStringStream s;
  doc.SaveToStream(&s);
  return s.DataString();
}

// Exists to be registered with a single Integer property. The contents test needs the type and its
// getter, not an instance.
class TWidget : public TObject {
public:
  int64_t Size = 0;
};

// Copies the global format settings when constructed and writes them back when the scope ends,
// including after an early return or an exception. Declare it before the first change, or the
// changed settings are what gets restored.
struct LocaleGuard {
  TFormatSettings Saved = FormatSettings();
  ~LocaleGuard() { FormatSettings() = Saved; }
};

}  // namespace

TEST(QsTools, LanguageRegistry) {
  // The registry outlives a single test, so it is emptied first. Otherwise the count of two below
  // would depend on what ran earlier.
  qsClearLanguages();
  qsRegisterLanguage("PascalScript", "g1");
  // A name that starts with @ can be looked up but is kept out of the list, which is why three
  // names yield two entries.
  qsRegisterLanguage("@Hidden", "h");
  qsRegisterLanguage("JScript", "j");
  // Registering a name again in another case replaces the grammar and leaves the entry's place and
  // spelling alone.
  qsRegisterLanguage("PASCALSCRIPT", "g2");
  EXPECT_EQ(qsGetLanguage("pascalscript"), "g2");
  EXPECT_EQ(qsGetLanguage("@hidden"), "h");
  TStringList list;
  // Shows that the list is emptied before it is filled; an appended result would have three lines.
  list.Add("stale");
  qsGetLanguageList(&list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "PascalScript");  // the line keeps its first name
  EXPECT_EQ(list[1], "JScript");
  try {
    qsGetLanguage("Cobol");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Language 'Cobol' not found");
  }
  qsClearLanguages();
}

TEST(QsTools, TypeRules) {
  // Each row below is tried against this whole list, so a type missing from a row's ok vector is
  // checked as refused, not just left untested.
  const TqsVarType all[] = {qvtInt,   qvtBool,    qvtFloat, qvtChar,        qvtString, qvtClass,
                            qvtArray, qvtVariant, qvtEnum,  qvtConstructor, qvtInt64};
  // Receiving type -> the value types it accepts (class and enum cases below).
  struct Row {
    TqsVarType t1;
    std::vector<TqsVarType> ok;
  } rows[] = {
      {qvtInt, {qvtInt, qvtFloat, qvtVariant, qvtEnum, qvtInt64}},
      {qvtBool, {qvtBool, qvtVariant}},
      {qvtFloat, {qvtInt, qvtFloat, qvtVariant}},
      {qvtChar, {qvtChar, qvtString, qvtVariant}},
      {qvtString, {qvtChar, qvtString, qvtVariant}},
      {qvtArray, {qvtArray, qvtVariant}},
      {qvtVariant,
       {qvtInt, qvtBool, qvtFloat, qvtChar, qvtString, qvtClass, qvtArray, qvtVariant, qvtEnum, qvtConstructor,
        qvtInt64}},
      {qvtConstructor, {}},
  };
  // The relation is not symmetric. For example qvtVariant accepts qvtConstructor, while the
  // qvtConstructor row accepts nothing, not even its own type.
  for (auto& r : rows)
    for (TqsVarType t2 : all) {
      bool expected = std::find(r.ok.begin(), r.ok.end(), t2) != r.ok.end();
      // Both sides carry the same type name, so a refusal here comes from the types themselves and
      // not from differing names.
      EXPECT_EQ(TypesCompatible({r.t1, "A"}, {t2, "A"}, nullptr), expected) << int(r.t1) << " <- " << int(t2);
    }
  // Enumerations match by type name without regard to case. An enumeration also takes a plain
  // integer, but not a float.
  EXPECT_TRUE(TypesCompatible({qvtEnum, "TKind"}, {qvtEnum, "tkind"}, nullptr));
  EXPECT_FALSE(TypesCompatible({qvtEnum, "TKind"}, {qvtEnum, "TOther"}, nullptr));
  EXPECT_TRUE(TypesCompatible({qvtEnum, "TKind"}, {qvtInt, ""}, nullptr));
  EXPECT_FALSE(TypesCompatible({qvtEnum, "TKind"}, {qvtFloat, ""}, nullptr));
  EXPECT_TRUE(TypesCompatible({qvtClass, "TA"}, {qvtVariant, ""}, nullptr));
  EXPECT_FALSE(TypesCompatible({qvtClass, "TA"}, {qvtClass, "TA"}, nullptr));  // not registered

  TqsVariable i("i", qvtInt, ""), f("f", qvtFloat, ""), big("b", qvtInt64, "");
  // Assignment is stricter than general compatibility: a Float passes TypesCompatible for an Int
  // and is refused by AssignCompatible. The widening directions, Int to Float and Int to Int64,
  // pass.
  EXPECT_TRUE(TypesCompatible({qvtInt, ""}, {qvtFloat, ""}, nullptr));
  EXPECT_FALSE(AssignCompatible(&i, &f, nullptr));
  EXPECT_FALSE(AssignCompatible(&big, &f, nullptr));
  EXPECT_TRUE(AssignCompatible(&f, &i, nullptr));
  EXPECT_TRUE(AssignCompatible(&big, &i, nullptr));

  auto s = TypedScript();
  EXPECT_EQ(StrToVarType("word", s.get()), qvtInt);
  EXPECT_EQ(StrToVarType("TDateTime", s.get()), qvtFloat);
  EXPECT_EQ(StrToVarType("Int64", s.get()), qvtClass);  // not a registered type
}

TEST(QsTools, ArgumentRecordsAndVariants) {
  TObject obj;
  // A character record is expected as a one-character string, and a record that holds a variant as
  // that variant's own type.
  struct {
    TqsVarRec rec;
    TVarType type;
    Variant value;
  } toVariant[] = {
      {TqsVarRec::Int(-5), varInteger, Variant(-5)},      {TqsVarRec::Bool(true), varBoolean, Variant(true)},
      {TqsVarRec::Ch('z'), varString, Variant("z")},      {TqsVarRec::Ext(1.5), varDouble, Variant(1.5)},
      {TqsVarRec::Str("abc"), varString, Variant("abc")}, {TqsVarRec::Var(Variant(7)), varInteger, Variant(7)},
  };
  for (auto& c : toVariant) {
    Variant v = VarRecToVariant(c.rec);
    // The type is asserted apart from the value, so an equal value in the wrong type still fails.
    EXPECT_EQ(VarType(v), c.type) << int(c.rec.VType);
    EXPECT_TRUE(v == c.value) << int(c.rec.VType);
  }
  TqsVarRec cur;
  cur.VType = vtCurrency;
  // The raw form counts ten-thousandths: 12345 / 10000 = 1.2345.
  cur.VCurrency = Currency::FromRaw(12345);
  EXPECT_DOUBLE_EQ(VarRecToVariant(cur).AsDouble(), 1.2345);
  TqsVarRec other;
  other.VType = vtPointer;
  EXPECT_TRUE(VarIsNull(VarRecToVariant(other)));
  // A tag outside the known ones gives Null like an unsupported pointer does, not an exception.
  other.VType = -1;
  EXPECT_TRUE(VarIsNull(VarRecToVariant(other)));
  // Objects become handles, never raw addresses.
  Variant h = VarRecToVariant(TqsVarRec::Obj(&obj));
  // The handle travels as a 64-bit integer and has to go through qsVariantToObject to become a
  // pointer again.
  EXPECT_EQ(VarType(h), varInt64);
  EXPECT_EQ(qsVariantToObject(h), &obj);
  // obj is a local, so its handle is given up while the object still exists.
  qsReleaseObject(&obj);

  // Longer than the 255 characters a string record holds; entry 3 below is expected cut to that
  // length.
  std::string longText(300, 'x');
  Variant arr = VarArrayOf({Variant(3), Variant(2.5), Variant("s"), Variant(longText), Variant(true),
                            Variant::FromInt64(int64_t{1} << 40), Null(), Variant::FromByte(7), Variant::FromDate(2.0),
                            Variant::FromOleStr(std::string("w"))});
  std::vector<TqsVarRec> ar;
  VariantToVarRec(arr, ar);
  ASSERT_EQ(ar.size(), 10u);
  EXPECT_EQ(ar[0].VType, vtInteger);
  EXPECT_EQ(ar[0].VInteger, 3);
  EXPECT_EQ(ar[1].VType, vtExtended);
  EXPECT_EQ(ar[2].VType, vtString);
  EXPECT_EQ(ar[3].VString.size(), 255u);
  EXPECT_EQ(ar[4].VType, vtBoolean);
  // 1 shl 40 does not fit in 32 bits, so this entry uses the 64-bit tag while the small integers
  // use vtInteger.
  EXPECT_EQ(ar[5].VType, vtInt64);
  EXPECT_EQ(ar[5].VInt64, int64_t{1} << 40);
  // Null turns into the integer 0, so after the conversion the two can no longer be told apart.
  EXPECT_EQ(ar[6].VType, vtInteger);
  EXPECT_EQ(ar[6].VInteger, 0);
  EXPECT_EQ(ar[7].VInteger, 7);
  // A date is a floating-point day count and takes the same tag as 2.5 in entry 1.
  EXPECT_EQ(ar[8].VType, vtExtended);
  EXPECT_EQ(ar[9].VString, "w");
  ClearVarRec(ar);
  EXPECT_TRUE(ar.empty());
  VariantToVarRec(Variant(5), ar);  // not an array: no entries
  EXPECT_TRUE(ar.empty());
}

TEST(QsTools, LiteralTexts) {
  LocaleGuard guard;
  Variant v = ParserStringToVariant("12");
  EXPECT_EQ(VarType(v), varInteger);
  // One more than the largest signed 32-bit value, 2147483647, so the result type switches to
  // varInt64.
  v = ParserStringToVariant("2147483648");
  EXPECT_EQ(VarType(v), varInt64);
  EXPECT_EQ(v.AsInt64(), 2147483648LL);
  EXPECT_EQ(VarType(ParserStringToVariant("-5")), varInteger);
  // The dollar sign marks hexadecimal: 15 * 16 + 15 = 255.
  EXPECT_EQ(ParserStringToVariant("$FF").AsInteger(), 255);
  EXPECT_DOUBLE_EQ(ParserStringToVariant("1.5").AsDouble(), 1.5);
  // Script literals use a point whatever the locale says, so the same text must still give 1.5
  // after this change.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(ParserStringToVariant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(ParserStringToVariant("'abc'").AsString(), "abc");
  // The outer quotes are removed and nothing else: a doubled quote inside stays doubled, so a
  // caller that needs a single one must reduce it.
  EXPECT_EQ(ParserStringToVariant("'it''s'").AsString(), "it''s");
  EXPECT_EQ(ParserStringToVariant("'").AsString(), "");
  EXPECT_TRUE(VarIsNull(ParserStringToVariant("")));
  EXPECT_THROW(ParserStringToVariant("abc"), EConvertError);

  // The text is line, colon, column, so the first number lands in Y and the second in X.
  TqsPoint pt = qsPosToPoint("12:5");
  EXPECT_EQ(pt.X, 5);
  EXPECT_EQ(pt.Y, 12);
  pt = qsPosToPoint("");
  EXPECT_EQ(pt.X, 0);
  EXPECT_EQ(pt.Y, 0);
  EXPECT_THROW(qsPosToPoint("a:1"), EConvertError);
}

TEST(QsTools, MethodDeclarations) {
  auto s = TypedScript();
  // A default value may name a constant. The parser finds this one through the script, and
  // parameter d in the table gets 8 from it.
  s->AddConst("DefaultSize", "Integer", Variant(8));
  // A Null def means that the parameter has no default; the loop below picks its check by that.
  struct Param {
    const char* name;
    TqsVarType typ;
    bool isVar;
    bool optional;
    Variant def;
  };
  // A procedure comes out as qvtClass, and so does a function whose result type is not registered.
  // For the latter typeName keeps the name as written, as with Int64.
  struct Case {
    const char* syntax;
    const char* name;
    TqsVarType typ;
    const char* typeName;
    bool macro;
    std::vector<Param> params;
  } cases[] = {
      {"function Format(Fmt: String; Args: array): String",
       "Format",
       qvtString,
       "String",
       false,
       {{"Fmt", qvtString, false, false, Null()}, {"Args", qvtArray, false, false, Null()}}},
      {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
       "DecodeDate",
       qvtClass,
       "",
       false,
       {{"Date", qvtFloat, false, false, Null()},
        {"Year", qvtInt, true, false, Null()},
        {"Month", qvtInt, true, false, Null()},
        {"Day", qvtInt, true, false, Null()}}},
      {"procedure Inc(var i: Integer; incr: Integer = 1)",
       "Inc",
       qvtClass,
       "",
       false,
       {{"i", qvtInt, true, false, Null()}, {"incr", qvtInt, false, true, Variant(1)}}},
      {"function Date: TDateTime", "Date", qvtFloat, "TDateTime", false, {}},
      {"function StrToInt64(s: String): Int64",
       "StrToInt64",
       qvtClass,
       "Int64",
       false,
       {{"s", qvtString, false, false, Null()}}},
      {"function BoolToStr(B: Boolean): string;",
       "BoolToStr",
       qvtString,
       "string",
       false,
       {{"B", qvtBool, false, false, Null()}}},
      {"function StrToBool(const S: string): Boolean;",
       "StrToBool",
       qvtBool,
       "Boolean",
       false,
       {{"S", qvtString, false, false, Null()}}},
      {"procedure P(a, b: Integer = 5; s: String = 'x'; n: Integer = -3; d: Integer = DefaultSize)",
       "P",
       qvtClass,
       "",
       false,
       {{"a", qvtInt, false, false, Null()},
        {"b", qvtInt, false, true, Variant(5)},
        {"s", qvtString, false, true, Variant("x")},
        {"n", qvtInt, false, true, Variant(-3)},
        {"d", qvtInt, false, true, Variant(8)}}},
      {"macrofunction IIF(c: Boolean; a, b: Variant): Variant",
       "IIF",
       qvtVariant,
       "Variant",
       true,
       {{"c", qvtBool, false, false, Null()},
        {"a", qvtVariant, false, false, Null()},
        {"b", qvtVariant, false, false, Null()}}},
      {"function NoResult(x", "NoResult", qvtClass, "", false, {}},
      // Not validated: whatever the steps give.
      {"procedure Broken(a b: ; ",
       "Broken",
       qvtClass,
       "",
       false,
       {{"a", qvtClass, false, false, Null()}, {"b", qvtClass, false, false, Null()}}},
      {"", "", qvtClass, "", false, {}},
  };
  // In a group such as "a, b: Integer = 5" the type applies to both names but the default to the
  // last one: a stays required and b becomes optional with 5. The var mark does cover a whole
  // group, as Year, Month and Day show.
  for (auto& c : cases) {
    std::unique_ptr<TqsCustomVariable> v(ParseMethodSyntax(c.syntax, s.get()));
    // The parser returns an object for malformed text too; the caller owns it.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Name, c.name) << c.syntax;
    EXPECT_EQ(v->Typ, c.typ) << c.syntax;
    EXPECT_EQ(v->TypeName, c.typeName) << c.syntax;
    EXPECT_EQ(v->IsMacro, c.macro) << c.syntax;
    // Must stop the test on a mismatch, because the loop below uses the expected count to index
    // the parsed parameters.
    ASSERT_EQ(v->Count(), static_cast<int>(c.params.size())) << c.syntax;
    for (size_t i = 0; i < c.params.size(); ++i) {
      TqsParamItem* p = v->Params(static_cast<int>(i));
      const Param& e = c.params[i];
      EXPECT_EQ(p->Name, e.name) << c.syntax;
      EXPECT_EQ(p->Typ, e.typ) << c.syntax << " " << e.name;
      EXPECT_EQ(p->IsVarParam, e.isVar) << c.syntax << " " << e.name;
      EXPECT_EQ(p->IsOptional, e.optional) << c.syntax << " " << e.name;
      if (VarIsNull(e.def))
        EXPECT_TRUE(VarIsNull(p->DefValue)) << c.syntax << " " << e.name;
      else
        EXPECT_TRUE(p->DefValue == e.def) << c.syntax << " " << e.name;
    }
  }
  // a and b have no default and c has one, which leaves two required.
  std::unique_ptr<TqsCustomVariable> three(ParseMethodSyntax("procedure X(a, b: Integer; c: Integer = 1)", s.get()));
  EXPECT_EQ(three->GetNumberOfRequiredParams(), 2);
}

TEST(QsTools, ContentsDescription) {
  auto root = TypedScript();
  TqsScript prog(nullptr);
  // prog has no types of its own and resolves Integer through root. Root's types do not show up in
  // the output, since a script's contents list its own items and not its parent's.
  prog.SetParent(root.get());
  // The category becomes the name of the XML element that groups the function.
  prog.AddMethod("function Sqr(x: Integer): Integer", TqsCallMethodNewEvent(), "ctMath");
  prog.AddVariable("x", "Integer", Variant(0));
  TqsXMLItem item;
  item.Name = "root";
  GenerateXMLContents(&prog, &item);
  EXPECT_EQ(Xml(&item),
            "<?xml version=\"1.0\"?><root><Functions><ctMath text=\"ctMath\">"
            "<item text=\"function Sqr(x: Integer): Integer\" description=\"Sqr\"/></ctMath></Functions>"
            "<Classes/><Types/><Variables><item text=\"x: Integer\"/></Variables><Constants/></root>");

  TqsXMLItem onlyFunctions;
  onlyFunctions.Name = "root";
  GenerateXMLContents(&prog, &onlyFunctions, true);
  // The five sections are present even when left empty, so the indexes stay fixed: 0 is Functions
  // and 3 is Variables.
  EXPECT_EQ(onlyFunctions.Items(3)->Count(), 0);  // Variables left out
  EXPECT_EQ(onlyFunctions.Items(0)->Count(), 1);

  // Classes with their members, enumerations and constants.
  TqsClassInfo* info = qsRegisterClass<TWidget>("TWidget").Integer("Size", [](TWidget* w) { return w->Size; });
  TqsScript p2(nullptr);
  p2.SetParent(root.get());
  TqsClassVariable* cv = p2.AddClass(info, "TPersistent");
  cv->AddMethod("procedure Grow(by: Integer)", TqsCallMethodEvent());
  // The parameters are given as types alone; the generated text names them p0 and p1.
  cv->AddIndexProperty("Cells", "Integer, Integer", "Variant", TqsCallMethodEvent(), true);
  cv->AddEvent("OnResize");
  p2.AddEnum("TKind", "kA, kB");
  p2.AddConst("Max", "Integer", Variant(10));
  TqsXMLItem all;
  all.Name = "root";
  GenerateXMLContents(&p2, &all);
  // The property from the class registration comes first, then the members in the order they were
  // added. The enumeration's values appear inside its type and not under Constants, where Max
  // stands alone.
  EXPECT_EQ(Xml(&all),
            "<?xml version=\"1.0\"?><root><Functions/><Classes>"
            "<item text=\"TWidget = class(TPersistent)\">"
            "<item text=\"property Size: Integer\"/>"
            "<item text=\"procedure Grow(by: Integer)\"/>"
            "<item text=\"index property Cells(p0: Integer; p1: Integer): Variant\"/>"
            "<item text=\"event OnResize\"/></item></Classes>"
            "<Types><item text=\"TKind: (kA,kB)\"/></Types><Variables/>"
            "<Constants><item text=\"Max: Integer = 10\"/></Constants></root>");

  TqsXMLItem members;
  // Members go directly under the given item with no class element around them: Size, Grow, Cells
  // and OnResize make four.
  GenerateMembers(&p2, info, &members);
  EXPECT_EQ(members.Count(), 4);
}

TEST(QsTools, ValueToXml) {
  LocaleGuard guard;
  // Pins the separator, so the expected 1.5 does not depend on the machine's settings.
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(ValueToXML(Variant(12)), "12");
  EXPECT_EQ(ValueToXML(Variant::FromSmallInt(-3)), "-3");
  EXPECT_EQ(ValueToXML(Variant::FromByte(200)), "200");
  EXPECT_EQ(ValueToXML(Variant(1.5)), "1.5");
  // Markup characters are written as decimal character references: the quote is 34 and the
  // less-than sign is 60.
  EXPECT_EQ(ValueToXML(Variant("a\"<b")), "a&#34;&#60;b");
  EXPECT_EQ(ValueToXML(Variant(true)), "1");
  EXPECT_EQ(ValueToXML(Variant(false)), "0");
  EXPECT_EQ(ValueToXML(Variant::FromInt64(5)), "");
  EXPECT_EQ(ValueToXML(Null()), "");
  EXPECT_EQ(ValueToXML(Unassigned()), "");
  EXPECT_EQ(ValueToXML(Variant::FromWord(5)), "");
}
