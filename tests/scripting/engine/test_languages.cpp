// The C++Script, BasicScript and JScript languages: their grammar documents
// and registration.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "rtl/streams.h"
#include "scripting/engine/qs_ibasic.h"
#include "scripting/engine/qs_icpp.h"
#include "scripting/engine/qs_ijs.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_xml.h"

namespace {

// Tests the script languages at two levels. The first tests load the grammar documents as XML and
// check their structure and settings. The later ones compile and run script text through
// LangScript, whose host procedure Out appends to a log that is compared with an expected string.
// A table pairs one expected log with four sources of the same program, so a language that behaves
// differently fails its comparison. The order is compile, then Execute, then a look at Log; where
// a compile is refused, the tests read ErrorMsg and ErrorPos instead of running the script.
struct LangDoc {
  const char* Name;
  const std::string& (*Grammar)();
};

// Holds the accessor functions uncalled. The grammar strings are fetched when a test runs, so
// building this table during static initialisation does not depend on them being constructed
// already.
const LangDoc kDocs[] = {
    {"C++Script", qsCPPGrammar},
    {"BasicScript", qsBasicGrammar},
    {"JScript", qsJScriptGrammar},
};

// Parses a grammar text into a tree the caller owns. The stream is a local that dies on return, so
// the document has to have read all it needs by the time LoadFromStream comes back.
std::unique_ptr<TqsXMLDocument> LoadDoc(const std::string& Text) {
  auto doc = std::make_unique<TqsXMLDocument>();
  TMemoryStream ms;
  ms.Write(Text.data(), static_cast<int64_t>(Text.size()));
  // Writing leaves the position behind the last byte; without the rewind the load would start at
  // the end and find nothing to read.
  ms.SetPosition(0);
  doc->LoadFromStream(&ms);
  return doc;
}

// Item names accepted without a rule of the same name. A new built-in kind used by a grammar has
// to be added here too, or CheckItems reports it as unknown.
const std::set<std::string> kItemKinds = {"char",     "keyword",      "ident",    "number", "string",
                                          "tbstring", "eol",          "sequence", "switch", "optionalswitch",
                                          "loop",     "optionalloop", "optional"};

// Every item below a rule definition is a built-in item kind or names a
// rule, and every err names an entry of the errors section.
void CheckItems(TqsXMLItem* Item, const std::set<std::string>& Rules, const std::set<std::string>& Errors,
                const std::string& Where) {
  // Walks the tree depth first and checks the children, not Item itself: the caller passes a rule
  // definition, whose own name is what Rules was filled from. Where goes down unchanged, so a
  // failure deep in the tree still names the top-level rule it belongs to.
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    EXPECT_TRUE(kItemKinds.count(c->Name) || Rules.count(c->Name)) << Where << ": unknown item " << c->Name;
    // The err property is optional, hence the test for its presence before the lookup.
    if (c->PropExists("err")) {
      EXPECT_TRUE(Errors.count(c->GetProp("err"))) << Where << ": " << c->GetProp("err");
    }
    CheckItems(c, Rules, Errors, Where);
  }
}

}  // namespace

TEST(Languages, DocumentsAreWellFormedAndSelfContained) {
  for (const LangDoc& d : kDocs) {
    SCOPED_TRACE(d.Name);
    const std::string& text = d.Grammar();
    // One line, header first, as the registry and the text edits expect.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?><language text=\"", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto doc = LoadDoc(text);
    TqsXMLItem* root = doc->Root();
    // Four is the smallest workable document: the parser and types sections plus the two rules
    // asked for below, program and empty. It is an assertion that ends the test because Items(0)
    // and Items(1) are read straight after it.
    ASSERT_GE(root->Count(), 4);
    EXPECT_EQ(root->Items(0)->Name, "parser");
    EXPECT_EQ(root->Items(1)->Name, "types");
    std::set<std::string> rules, errors;
    // The names of the rules are gathered in a pass of their own before any item is checked, since
    // a rule may refer to one that is defined further down. Index 2 skips the parser and types
    // sections.
    for (int i = 2; i < root->Count(); ++i) rules.insert(root->Items(i)->Name);
    EXPECT_TRUE(rules.count("program"));
    EXPECT_TRUE(rules.count("empty"));
    // The error texts sit inside the parser section, not beside the rules, so they are collected
    // separately for the check of the err properties.
    TqsXMLItem* errs = root->Items(0)->FindItem("errors");
    for (int i = 0; i < errs->Count(); ++i) errors.insert(errs->Items(i)->Name);
    for (int i = 2; i < root->Count(); ++i) CheckItems(root->Items(i), rules, errors, root->Items(i)->Name);
  }
}

// Pins settings of the three documents one after the other. The pointer p is moved from tree to
// tree; it points into a document owned by cpp, basic or js, and these live until the test ends.
TEST(Languages, ScannerSettingsKeywordsAndTypes) {
  auto cpp = LoadDoc(qsCPPGrammar());
  TqsXMLItem* p = cpp->Root()->FindItem("parser");
  EXPECT_EQ(p->FindItem("stringquotes")->GetProp("text"), "\"");
  EXPECT_EQ(p->FindItem("casesensitive")->GetProp("text"), "1");
  // The keyword counts here and below are exact: adding a keyword to a grammar or taking one out
  // means changing the number along with it.
  EXPECT_EQ(p->FindItem("keywords")->Count(), 19);
  EXPECT_EQ(p->FindItem("errors")->FindItem("err20")->GetProp("text"), "'>' expected");
  TqsXMLItem* types = cpp->Root()->FindItem("types");
  ASSERT_EQ(types->Count(), 5);
  EXPECT_EQ(types->FindItem("float")->GetProp("type"), "extended");
  EXPECT_EQ(types->FindItem("bool")->GetProp("type"), "boolean");

  auto basic = LoadDoc(qsBasicGrammar());
  p = basic->Root()->FindItem("parser");
  EXPECT_EQ(p->FindItem("commentline2")->GetProp("text"), "rem");
  EXPECT_EQ(p->FindItem("commentblock1")->GetProp("text"), "/\\,/\\");
  // Line ends carry meaning in BasicScript: the syntax error table has cases where a statement is
  // refused with "End of line expected".
  EXPECT_EQ(p->FindItem("skipeol")->GetProp("text"), "0");
  EXPECT_EQ(p->FindItem("skipchar")->GetProp("text"), "_");
  EXPECT_EQ(p->FindItem("keywords")->Count(), 40);
  EXPECT_EQ(basic->Root()->FindItem("types")->FindItem("decimal")->GetProp("type"), "extended");
  // The strcat operator's ampersand survives the document's escaping.
  EXPECT_NE(qsBasicGrammar().find(R"(<char text="&#38;" add="op" addtext="strcat"/>)"), std::string::npos);

  auto js = LoadDoc(qsJScriptGrammar());
  p = js->Root()->FindItem("parser");
  EXPECT_EQ(p->FindItem("declarevars")->GetProp("text"), "0");
  EXPECT_EQ(p->FindItem("specstrchar")->GetProp("text"), "1");
  EXPECT_EQ(p->FindItem("keywords")->Count(), 22);
  // The types section has to exist even though it is empty, because its position in the document
  // is fixed. The JScript sources in this program declare variables and parameters without type
  // names.
  EXPECT_EQ(js->Root()->FindItem("types")->Count(), 0);
}

TEST(Languages, RegisteredUnderTheirNames) {
  EXPECT_EQ(qsGetLanguage("C++Script"), qsCPPGrammar());
  // The lower case spelling is deliberate input: the lookup has to find the language whatever the
  // letter case of the name.
  EXPECT_EQ(qsGetLanguage("basicscript"), qsBasicGrammar());
  EXPECT_EQ(qsGetLanguage("JScript"), qsJScriptGrammar());
  // Registering again restores a replaced document.
  qsRegisterLanguage("JScript", "<x/>");
  // The later registration under a name replaces the earlier one, so the stub from the line above
  // is gone after this call. The registry is shared by the whole process, and this also leaves the
  // real grammar in place for whatever runs next.
  qsRegisterJScript();
  EXPECT_EQ(qsGetLanguage("JScript"), qsJScriptGrammar());
  // These three objects are just constructed and destroyed; the test fails if doing so crashes or
  // throws.
  TqsCPP cpp(nullptr);
  TqsBasic basic(nullptr);
  TqsJScript js(nullptr);
}

// ---------------------------------------------------------------- one engine, four languages

#include <memory>

#include "rtl/variant.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_objects.h"
#include "scripting/engine/qs_script.h"

namespace {

// The host class the scripts work on. Its start value matters to the HostObjects program: 2 + 5
// gives 7 for the caption, Scaled(3) gives 21, and doubling 7 gives 14.
class TLangThing : public TComponent {
public:
  using TComponent::TComponent;
  int64_t Count = 2;
  std::string Caption;
};

TqsClassInfo* LangThingInfo() {
  // The function-local static makes the registration run once, on the first call, although a new
  // LangScript asks for the class information each time it is constructed.
  static TqsClassInfo* info =
      qsRegisterClass<TLangThing>("TLangThing")
          .Integer(
              "Count", [](TLangThing* o) { return o->Count; }, [](TLangThing* o, int64_t v) { o->Count = v; })
          .String(
              "Caption", [](TLangThing* o) { return o->Caption; },
              [](TLangThing* o, const std::string& v) { o->Caption = v; });
  return info;
}

// A script of one language with the standard library, a host procedure Out
// that logs its argument's text, and a host object Thing.
struct LangScript {
  // Prepares the engine and the languages first, then the script, then the host names the script
  // may use. Several callbacks capture this to reach Log and Made, so an instance must stay where
  // it was constructed; a moved one would leave them pointing at the old place.
  explicit LangScript(const std::string& Language) {
    qsInitScriptEngine();
    qsRegisterCPPScript();
    qsRegisterBasicScript();
    qsRegisterJScript();
    // The global unit is the fallback for names the script does not define itself, which is how
    // the programs reach library routines such as IntToStr and Copy.
    S->SetParent(qsGlobalUnit());
    // Selects the grammar for Compile, unless the text opens with a #language line, which takes
    // precedence.
    S->SyntaxType = Language;
    S->AddMethod("procedure Out(v: Variant)",
                 [this](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper* caller) {
                   // The separator goes in front of an entry and is left out while the log is
                   // empty, so Out(7) and Out(9) give "7;9" with no trailing semicolon. An empty
                   // text logged first therefore leaves no trace: Out('') and then Out(1) give
                   // "1".
                   if (!Log.empty()) Log += ';';
                   Log += caller->GetVParam(0).AsString();
                   return Variant();
                 });
    // Stands for the class within this one script. Scaled and the constructor are attached here
    // and not to the shared class information, which matters for the constructor because its
    // callback belongs to this LangScript.
    TqsClassVariable* cv = S->AddClass(LangThingInfo(), "TPersistent");
    cv->AddMethod("function Scaled(k: Integer): Integer",
                  [](TObject* inst, TqsClassInfo*, const std::string&, TqsMethodHelper* caller) {
                    // The cast relies on the method being attached to TLangThing, so inst is an
                    // object of that class. With Count at 7, Scaled(3) returns 21.
                    return Variant(static_cast<TLangThing*>(inst)->Count * caller->GetVParam(0).AsInt64());
                  });
    // Hands the script a plain pointer; the object stays owned by the Thing member, so tests can
    // read it after the run.
    S->AddObject("Thing", Thing.get());
    // Runs both for TLangThing.Create in PascalScript and for new in the other languages. The
    // script receives a reference while Made keeps ownership, so the object outlives the run.
    // Growing the vector moves the owning pointers and not the objects, hence references handed
    // out earlier stay valid.
    cv->AddConstructor("constructor Create", [this](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper*) {
      Made.push_back(std::make_unique<TLangThing>(nullptr));
      return qsObjectToVariant(Made.back().get());
    });
    S->AddMethod("function Get(Name: String): Variant",
                 [](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper* caller) {
                   // The brackets mark a text as having passed through this function: the script
                   // expression <Total Sum> logs as "[Total Sum]".
                   return Variant("[" + caller->GetVParam(0).AsString() + "]");
                 });
  }
  // Replaces the script's text and compiles it. On false the reason is left in S->ErrorMsg and
  // S->ErrorPos. It may be called again on the same instance, which the truncation test does for a
  // long series of texts.
  bool Compile(const std::string& Text) {
    S->Lines()->SetText(Text);
    return S->Compile();
  }
  std::unique_ptr<TqsScript> S{new TqsScript(nullptr)};
  std::unique_ptr<TLangThing> Thing{new TLangThing(nullptr)};
  // Objects created by scripts, in order of creation. Thing is not among them, so the size tells
  // how many times a script ran the constructor.
  std::vector<std::unique_ptr<TLangThing>> Made;
  std::string Log;
};

// One program written in each of the four languages.
struct Program {
  // Becomes the first half of the generated test name, so it must be unique in the table and
  // consist of letters, digits and underscores.
  const char* Name;
  // The complete log, the same for all four sources, with the entries joined by semicolons.
  const char* Expected;
  const char* Pascal;
  const char* Cpp;
  const char* Basic;
  const char* JS;
};

// The expected logs can be followed by hand. In Arithmetic, 6 * 7 is 42, plus 3 is 45, times 2 is
// 90, and the increment gives 91. In Loops, 1 to 10 add up to 55; steps of 2 from 0 stop at 6;
// steps of 3 stop at 12, the first value above 10; the odd numbers 1, 3, 5 and 7 add up to 16,
// because 9 leaves the loop. A new entry needs its source in all four languages.
const Program kPrograms[] = {
    {"Arithmetic", "7;9;3;1;-3;2.5;31;90;91",
     R"S(var a, b: Integer;
begin
  Out(1 + 2 * 3); Out((1 + 2) * 3); Out(7 div 2); Out(7 mod 3);
  Out(-5 + 2); Out(10 / 4); Out($1F);
  a := 6; b := a * 7; b := b + 3; b := b * 2; Out(b);
  b := b + 1; Out(b);
end.)S",
     R"S({
  int a = 6, b;
  Out(1 + 2 * 3); Out((1 + 2) * 3); Out(7 div 2); Out(7 % 3);
  Out(-5 + 2); Out(10 / 4); Out(0x1F);
  b = a * 7; b += 3; b *= 2; Out(b);
  b++; Out(b);
})S",
     R"S(Dim a As Integer = 6, b
Out(1 + 2 * 3)
Out((1 + 2) * 3)
Out(7 \ 2)
Out(7 Mod 3)
Out(-5 + 2) : Out(10 / 4) : Out(0x1F)
b = a * 7 : b += 3 : b *= 2
Out(b)
b++
Out(b))S",
     R"S(var a = 6, b;
Out(1 + 2 * 3); Out((1 + 2) * 3); Out(7 div 2); Out(7 % 3);
Out(-5 + 2); Out(10 / 4); Out(0x1F);
b = a * 7; b += 3; b *= 2; Out(b);
b++; Out(b))S"},

    {"Strings", "Pivora;6;ivo;PIVORA;say \"hi\";12!;P",
     R"S(var s: String;
begin
  s := 'Piv' + 'ora';
  Out(s); Out(Length(s)); Out(Copy(s, 2, 3)); Out(UpperCase(s));
  Out('say "hi"'); Out(IntToStr(12) + '!'); Out(s[1]);
end.)S",
     R"S({
  string s = "Piv" + "ora";
  Out(s); Out(Length(s)); Out(Copy(s, 2, 3)); Out(UpperCase(s));
  Out("say \"hi\""); Out(IntToStr(12) + "!"); Out(s[1]);
})S",
     R"S(Dim s As String
s = "Piv" & "ora"
Out(s) : Out(Length(s)) : Out(Copy(s, 2, 3)) : Out(UpperCase(s))
Out("say ""hi""") : Out(IntToStr(12) + "!") : Out(s[1])
)S",
     R"S(var s = "Piv" + "ora";
Out(s); Out(Length(s)); Out(Copy(s, 2, 3)); Out(UpperCase(s));
Out("say \"hi\""); Out(IntToStr(12) + "!"); Out(s[1]);)S"},

    {"Loops", "55;321;6;12;16;3",
     R"S(var i, s: Integer; t: String;
begin
  s := 0;
  for i := 1 to 10 do s := s + i;
  Out(s);
  t := '';
  for i := 3 downto 1 do t := t + IntToStr(i);
  Out(t);
  i := 0;
  while i < 5 do i := i + 2;
  Out(i);
  i := 0;
  repeat i := i + 3 until i > 10;
  Out(i);
  s := 0;
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then continue;
    if i > 7 then break;
    s := s + i;
  end;
  Out(s);
  s := 0;
  while true do
  begin
    s := s + 1;
    if s = 3 then break;
  end;
  Out(s);
end.)S",
     R"S({
  int i, s = 0;
  string t = "";
  for (i = 1; i <= 10; i++) s += i;
  Out(s);
  for (i = 3; i >= 1; i--) t += IntToStr(i);
  Out(t);
  i = 0;
  while (i < 5) i += 2;
  Out(i);
  i = 0;
  do i += 3; while (i <= 10);
  Out(i);
  s = 0;
  for (i = 1; i <= 10; i++) {
    if (i % 2 == 0) continue;
    if (i > 7) break;
    s += i;
  }
  Out(s);
  s = 0;
  while (true) {
    s++;
    if (s == 3) break;
  }
  Out(s);
})S",
     R"S(s = 0
For i = 1 To 10
  s = s + i
Next
Out(s)
t = ""
For i = 3 To 1 Step -1
  t = t & IntToStr(i)
Next
Out(t)
i = 0
While i < 5
  i = i + 2
Wend
Out(i)
i = 0
Do
  i = i + 3
Loop Until i > 10
Out(i)
s = 0
For i = 1 To 10
  If i Mod 2 = 0 Then Continue
  If i > 7 Then Break
  s = s + i
Next
Out(s)
s = 0
Do
  s = s + 1
Loop While s < 3
Out(s)
)S",
     R"S(var i, s = 0, t = "";
for (i = 1; i <= 10; i++) s += i;
Out(s);
for (i = 3; i >= 1; i--) t += IntToStr(i);
Out(t);
i = 0;
while (i < 5) i += 2;
Out(i);
i = 0;
do i += 3; while (i <= 10);
Out(i);
s = 0;
for (i = 1; i <= 10; i++) {
  if (i % 2 == 0) continue;
  if (i > 7) break;
  s += i;
}
Out(s);
s = 0;
while (true) {
  s++;
  if (s == 3) break;
}
Out(s);)S"},

    {"Conditions", "neg;zero;small;big;small;yes;or",
     R"S(procedure Classify(n: Integer);
begin
  if n < 0 then Out('neg')
  else if n = 0 then Out('zero')
  else if (n > 10) and (n < 100) then Out('big')
  else Out('small');
end;
begin
  Classify(-4); Classify(0); Classify(5); Classify(50); Classify(500);
  if not (1 > 2) then Out('yes');
  if (1 = 1) or (1 = 2) then Out('or');
  if 1 <> 1 then Out('never');
end.)S",
     R"S(void Classify(int n) {
  if (n < 0) Out("neg");
  else if (n == 0) Out("zero");
  else if ((n > 10) && (n < 100)) Out("big");
  else Out("small");
}
{
  Classify(-4); Classify(0); Classify(5); Classify(50); Classify(500);
  if (!(1 > 2)) Out("yes");
  if ((1 == 1) || (1 == 2)) Out("or");
  if (1 != 1) Out("never");
})S",
     R"S(Sub Classify(n)
  If n < 0 Then
    Out("neg")
  ElseIf n = 0 Then
    Out("zero")
  ElseIf (n > 10) And (n < 100) Then
    Out("big")
  Else
    Out("small")
  End If
End Sub
Classify(-4) : Classify(0) : Classify(5) : Classify(50) : Classify(500)
If Not (1 > 2) Then Out("yes")
If (1 = 1) Or (1 = 2) Then Out("or")
If 1 <> 1 Then Out("never")
)S",
     R"S(function Classify(n) {
  if (n < 0) Out("neg");
  else if (n == 0) Out("zero");
  else if ((n > 10) && (n < 100)) Out("big");
  else Out("small");
}
Classify(-4); Classify(0); Classify(5); Classify(50); Classify(500);
if (!(1 > 2)) Out("yes");
if ((1 == 1) || (1 == 2)) Out("or");
if (1 != 1) Out("never");)S"},

    {"CaseSwitch", "one;few;some;many;few",
     R"S(procedure Describe(n: Integer);
begin
  case n of
    1: Out('one');
    2, 3: Out('few');
    4..6: Out('some');
  else
    Out('many');
  end;
end;
begin
  Describe(1); Describe(3); Describe(5); Describe(9); Describe(2);
end.)S",
     R"S(void Describe(int n) {
  switch (n) {
    case 1: Out("one");
    case 2, 3: Out("few");
    case 4..6: Out("some");
    default: Out("many");
  }
}
{ Describe(1); Describe(3); Describe(5); Describe(9); Describe(2); })S",
     R"S(Sub Describe(n)
  Select Case n
  Case 1: Out("one")
  Case 2, 3:
    Out("few")
  Case 4..6: Out("some")
  Case Else: Out("many")
  End Select
End Sub
Describe(1) : Describe(3) : Describe(5) : Describe(9) : Describe(2)
)S",
     R"S(function Describe(n) {
  switch (n) {
    case 1: Out("one");
    case 2, 3: Out("few");
    case 4..6: Out("some");
    default: Out("many");
  }
}
Describe(1); Describe(3); Describe(5); Describe(9); Describe(2);)S"},

    {"Exceptions", "caught;boom;body;cleanup;finally runs;then inner;after",
     R"S(var n: Integer;
begin
  try
    n := StrToInt('x1');
    Out('not reached');
  except
    Out('caught');
  end;
  try
    RaiseException('boom');
  except
    Out(ExceptionMessage);
  end;
  try
    Out('body');
  finally
    Out('cleanup');
  end;
  try
    try
      RaiseException('inner');
    finally
      Out('finally runs');
    end;
    Out('not reached');
  except
    Out('then ' + ExceptionMessage);
  end;
  Out('after');
end.)S",
     R"S({
  int n;
  try { n = StrToInt("x1"); Out("not reached"); } except { Out("caught"); }
  try { RaiseException("boom"); } except { Out(ExceptionMessage); }
  try { Out("body"); } finally { Out("cleanup"); }
  try {
    try { RaiseException("inner"); } finally { Out("finally runs"); }
    Out("not reached");
  } except { Out("then " + ExceptionMessage); }
  Out("after");
})S",
     R"S(Try
  n = StrToInt("x1")
  Out("not reached")
Catch
  Out("caught")
End Try
Try
  RaiseException("boom")
Catch
  Out(ExceptionMessage)
End Try
Try
  Out("body")
Finally
  Out("cleanup")
End Try
Try
  Try
    RaiseException("inner")
  Finally
    Out("finally runs")
  End Try
  Out("not reached")
Catch
  Out("then " & ExceptionMessage)
End Try
Out("after")
)S",
     R"S(try { n = StrToInt("x1"); Out("not reached"); } except { Out("caught"); }
try { RaiseException("boom"); } except { Out(ExceptionMessage); }
try { Out("body"); } finally { Out("cleanup"); }
try {
  try { RaiseException("inner"); } finally { Out("finally runs"); }
  Out("not reached");
} except { Out("then " + ExceptionMessage); }
Out("after");)S"},

    {"Routines", "120;abbb;21;nonpositive;30",
     R"S(function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;
function Join(a, b: String; n: Integer): String;
var i: Integer;
begin
  Result := a;
  for i := 1 to n do Result := Result + b;
end;
procedure Swap(var x, y: Integer);
var t: Integer;
begin
  t := x; x := y; y := t;
end;
procedure Early(n: Integer);
begin
  if n > 0 then exit;
  Out('nonpositive');
end;
var p, q, i, s: Integer;
  a: array[5] of Integer;
begin
  Out(Fact(5));
  Out(Join('a', 'b', 3));
  p := 1; q := 2; Swap(p, q); Out(p * 10 + q);
  Early(1); Early(0);
  for i := 0 to 4 do a[i] := i * i;
  s := 0;
  for i := 0 to 4 do s := s + a[i];
  Out(s);
end.)S",
     R"S(int Fact(int n) {
  if (n <= 1) return 1;
  return n * Fact(n - 1);
}
string Join(string a, string b, int n) {
  int i;
  string r = a;
  for (i = 1; i <= n; i++) r += b;
  return r;
}
void Swap(int &x, int &y) {
  int t = x;
  x = y; y = t;
}
void Early(int n) {
  if (n > 0) return;
  Out("nonpositive");
}
int p, q, i, s, a[5];
{
  Out(Fact(5));
  Out(Join("a", "b", 3));
  p = 1; q = 2; Swap(p, q); Out(p * 10 + q);
  Early(1); Early(0);
  for (i = 0; i < 5; i++) a[i] = i * i;
  s = 0;
  for (i = 0; i < 5; i++) s += a[i];
  Out(s);
})S",
     R"S(Function Fact(n)
  If n <= 1 Then
    Return 1
  End If
  Return n * Fact(n - 1)
End Function
Function Join(a, b, n)
  Dim i, r = a
  For i = 1 To n
    r = r & b
  Next
  Return r
End Function
Sub Swap(ByRef x, ByRef y)
  Dim t = x
  x = y
  y = t
End Sub
Sub Early(n)
  If n > 0 Then Exit
  Out("nonpositive")
End Sub
Dim a[5]
p = 1
q = 2
Out(Fact(5))
Out(Join("a", "b", 3))
Swap(p, q)
Out(p * 10 + q)
Early(1) : Early(0)
For i = 0 To 4
  a[i] = i * i
Next
s = 0
For i = 0 To 4
  s = s + a[i]
Next
Out(s)
)S",
     R"S(function Fact(n) {
  if (n <= 1) return 1;
  return n * Fact(n - 1);
}
function Join(a, b, n) {
  var i, r = a;
  for (i = 1; i <= n; i++) r += b;
  return r;
}
function Swap(&x, &y) {
  var t = x;
  x = y; y = t;
}
function Early(n) {
  if (n > 0) return;
  Out("nonpositive");
}
var p = 1, q = 2, a[5], s = 0;
Out(Fact(5));
Out(Join("a", "b", 3));
Swap(p, q); Out(p * 10 + q);
Early(1); Early(0);
for (var i = 0; i < 5; i++) a[i] = i * i;
for (i = 0; i < 5; i++) s += a[i];
Out(s);)S"},

    {"HostObjects", "n=7;21;14",
     R"S(begin
  Thing.Count := Thing.Count + 5;
  Thing.Caption := 'n=' + IntToStr(Thing.Count);
  Out(Thing.Caption);
  Out(Thing.Scaled(3));
  with Thing do Count := Count * 2;
  Out(Thing.Count);
end.)S",
     R"S({
  Thing.Count = Thing.Count + 5;
  Thing.Caption = "n=" + IntToStr(Thing.Count);
  Out(Thing.Caption);
  Out(Thing.Scaled(3));
  Thing.Count *= 2;
  Out(Thing.Count);
})S",
     R"S(Thing.Count = Thing.Count + 5
Thing.Caption = "n=" & IntToStr(Thing.Count)
Out(Thing.Caption)
Out(Thing.Scaled(3))
With Thing
  Count = Count * 2
End With
Out(Thing.Count)
)S",
     R"S(Thing.Count = Thing.Count + 5;
Thing.Caption = "n=" + IntToStr(Thing.Count);
Out(Thing.Caption);
Out(Thing.Scaled(3));
with (Thing) Count = Count * 2;
Out(Thing.Count);)S"},
};

// The index into this array is the language number used throughout: SourceIn and the tags in
// ProgramTestName follow the same order and have to change together with it.
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// Picks the source by language number. Any number other than 0, 1 or 2 falls to JScript, so an
// index out of range would not be noticed here.
const char* SourceIn(const Program& P, int Lang) {
  switch (Lang) {
    case 0: return P.Pascal;
    case 1: return P.Cpp;
    case 2: return P.Basic;
    default: return P.JS;
  }
}

}  // namespace

// The parameter is a pair: the index into kPrograms, then the index into kLanguages.
class FourLanguages : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FourLanguages, SameResults) {
  const Program& p = kPrograms[std::get<0>(GetParam())];
  int lang = std::get<1>(GetParam());
  LangScript ls(kLanguages[lang]);
  // Ends the test when compilation fails, so that Execute is not reached with a script that was
  // refused; the streamed text shows the engine's own message and position.
  ASSERT_TRUE(ls.Compile(SourceIn(p, lang))) << ls.S->ErrorMsg << " at " << ls.S->ErrorPos;
  ls.S->Execute();
  // Some of these logs test rules that differ from the C family. In CaseSwitch, Describe(1) logs
  // just "one" although the case has no break, so cases do not fall through. In Routines, p and q
  // hold 2 and 1 after Swap, giving 21, which fails if the parameters are not passed by reference.
  EXPECT_EQ(ls.Log, p.Expected);
  // Looks at the C++ object itself, which shows that the assignments reached the host and not
  // merely a copy in the script. The caption still reads 7 because it was set before Count was
  // doubled. The conversion to std::string compares contents instead of pointers.
  if (std::string(p.Name) == "HostObjects") {
    EXPECT_EQ(ls.Thing->Count, 14);
    EXPECT_EQ(ls.Thing->Caption, "n=7");
  }
}

// Builds names such as "Strings_Basic" for the pair (1, 2). It uses tags of its own because
// GoogleTest accepts no plus signs in a test name, which rules out "C++Script".
std::string ProgramTestName(const ::testing::TestParamInfo<std::tuple<int, int>>& Info) {
  static const char* const tags[] = {"Pascal", "Cpp", "Basic", "JScript"};
  return std::string(kPrograms[std::get<0>(Info.param)].Name) + "_" + tags[std::get<1>(Info.param)];
}

// Combine forms the full cross product: 8 programs in 4 languages make 32 tests. A program added
// to the table is picked up through std::size, whereas the number of languages is written out and
// has to be raised by hand.
INSTANTIATE_TEST_SUITE_P(Table, FourLanguages,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kPrograms))),
                                            ::testing::Range(0, 4)),
                         ProgramTestName);

// ---------------------------------------------------------------- syntax errors at their positions

namespace {

// One text that must be refused, with the exact message and place.
struct SyntaxCase {
  const char* Language;
  const char* Text;
  const char* Message;
  // Line and column, both counted from 1, of the spot where the parser could not go on. In "begin
  // a := ; end." that is the semicolon in column 12. When the text simply ends, it is the column
  // behind the last character, as in "x = (1 + 2" with 1:11.
  const char* Pos;
};

// The message names what the grammar wanted at the point of failure, which need not list all that
// would be accepted: a BasicScript Do loop closed by a bare Loop asks for WHILE, although Until
// works there as well. Changing a grammar rule can move both the message and the position of its
// rows.
const SyntaxCase kSyntaxErrors[] = {
    {"PascalScript", "begin a := ; end.", "Expression expected", "1:12"},
    {"PascalScript", "begin\n  x := 1;\n  ) := 2;\n  y := 3;\nend.", "';' expected", "3:3"},
    // IF in capitals is no keyword of the case-sensitive C++Script: a call
    // of a routine IF, which wants its ";" before y.
    {"C++Script", "{ IF (x) y = 1; }", "';' expected", "1:10"},
    {"C++Script", "{ int i = 0; i + = 2; }", "';' expected", "1:16"},
    {"C++Script", "{ int a, b; if (a = b) a = 1; }", "')' expected", "1:19"},
    {"C++Script", "{ int i; for (;;) i++; }", "Expression expected", "1:16"},
    {"C++Script", "int x;\nx = 1;", "'{' expected", "2:1"},
    {"C++Script", "{\n  int a = 1;\n  a = ;\n  a = 2;\n}", "Expression expected", "3:7"},
    {"C++Script", "{\n  int a = 1;\n  ) = 2;\n  a = 2;\n}", "'}' expected", "3:3"},
    {"C++Script", "{ try { } }", "'FINALLY' or 'EXCEPT' expected", "1:11"},
    {"C++Script", "#define\n{ }", "Identifier expected", "2:1"},
    {"BasicScript", "For i = 1 To 3\n  x = i\nNext i", "End of line expected", "3:6"},
    {"BasicScript", "Do\n  x = 1\nLoop", "'WHILE' expected", "3:5"},
    {"BasicScript", "If a Then b = 1 Else b = 2", "End of line expected", "1:17"},
    {"BasicScript", "x = 1\n) = 2\ny = 3", "Statement expected", "2:1"},
    {"BasicScript", "x = 1\nEnd If\ny = 3", "Statement expected", "2:1"},
    {"BasicScript", "Sub S\n  x = 1\nEnd Function", "'SUB' expected", "3:5"},
    {"BasicScript", "Select x\nEnd Select", "'CASE' expected", "1:8"},
    {"BasicScript", "While x < 3\n  x = x + 1\nLoop", "'WEND' expected", "3:1"},
    {"BasicScript", "x = (1 + 2", "')' expected", "1:11"},
    {"JScript", "for (i = 0, j = 0; i < 3; i++) x = i;", "';' expected", "1:11"},
    {"JScript", "x = 1;\n) y;\nz = 2;", "Statement expected", "2:1"},
    {"JScript", "x = 1;\nx + 1;\nz = 2;", "Statement expected", "2:3"},
    {"JScript", "if (a { }", "')' expected", "1:7"},
    {"JScript", "do x++; while (x < 3)\ny = 1;", "';' expected", "2:1"},
    {"JScript", "switch (x) case 1: y = 1;", "'{' expected", "1:12"},
};

}  // namespace

TEST(Languages, SyntaxErrorsAtTheirPositions) {
  for (const SyntaxCase& c : kSyntaxErrors) {
    SCOPED_TRACE(std::string(c.Language) + ": " + c.Text);
    // A new script for each row, so no error text or position from the row before can satisfy the
    // comparisons.
    LangScript ls(c.Language);
    EXPECT_FALSE(ls.Compile(c.Text));
    EXPECT_EQ(ls.S->ErrorMsg, c.Message);
    EXPECT_EQ(ls.S->ErrorPos, c.Pos);
  }
}

// ---------------------------------------------------------------- reading rules of each language

namespace {

// Compiles and runs Text; returns the log, or the compile error.
std::string RunIn(const std::string& Language, const std::string& Text) {
  LangScript ls(Language);
  // The prefix lets a single string comparison cover both outcomes. A refused text comes back as,
  // for example, "error: ';' expected at 1:10".
  if (!ls.Compile(Text)) return "error: " + ls.S->ErrorMsg + " at " + ls.S->ErrorPos;
  ls.S->Execute();
  return ls.Log;
}

}  // namespace

// Worked values for the denser cases: N stands for 2 * 3 and gives 6; 1 << 4 is 16, and shifted
// right by 2 it is 4; 5 ^ 1 is 4 as an exclusive or, not a power. In the second for statement j
// falls from 10 three times and ends at 7.
TEST(Languages, CppScriptReading) {
  // Hexadecimal numbers, backslash escapes, comments of both kinds.
  EXPECT_EQ(RunIn("C++Script", "{ Out(0x1F); Out(\"\\x41\\x42\"); /* block\n comment */ Out(1); // line\n}"),
            "31;AB;1");
  // A lone "=" is no operator; "==" compares, and its result can be assigned.
  EXPECT_EQ(RunIn("C++Script", "{ int a = 1, b = 1; bool x; x = a == b; if (x) Out(\"eq\"); }"), "eq");
  // A trailing separator in an argument list is taken by the loop.
  EXPECT_EQ(RunIn("C++Script", "{ Out(1, ); }"), "1");
  // Constants, shifts, xor and the array forms [3][4] and [3, 4].
  EXPECT_EQ(RunIn("C++Script",
                  "#define N 2 * 3\nint a[3][4], b[3, 4];\n"
                  "{ a[2][3] = N; b[2, 3] = 1 << 4; Out(a[2, 3]); Out(b[2][3] >> 2); Out(5 ^ 1); }"),
            "6;4;4");
  // Both lists of a for statement may be empty, or hold several items.
  EXPECT_EQ(RunIn("C++Script",
                  "{ int i = 0, j; for (; i < 3;) i++; Out(i); for (i = 0, j = 10; i < 3; i++, j--) ; Out(j); }"),
            "3;7");
  // Keywords are lower case only; a routine's result type may be any alias.
  EXPECT_EQ(RunIn("C++Script", "float Half(long x) { return x / 2; }\n{ Out(Half(5)); }"), "2.5");
  // The position is that of the closing brace in column 10, the token found where the semicolon
  // should be. JScript lets a final semicolon go; C++Script does not.
  EXPECT_EQ(RunIn("C++Script", "{ Out(1) }"), "error: ';' expected at 1:10");
  // Assigning to a name does not declare it in C++Script, unlike in BasicScript and JScript. Here
  // the reported column is the one behind the name: y itself stands in column 3.
  EXPECT_EQ(RunIn("C++Script", "{ y = 1; }"), "error: Undeclared identifier: 'y' at 1:4");
  // Text after the main block is not read.
  EXPECT_EQ(RunIn("C++Script", "{ Out(1); }\nthis is not read"), "1");
}

TEST(Languages, BasicScriptReading) {
  // rem opens a comment wherever a token begins, with letter case; "_"
  // continues a line; ":" separates statements; /\ ... /\ is a block comment.
  EXPECT_EQ(RunIn("BasicScript", "remaining = 5\nx = 1 : y = 2\nz = 1 + _\n  2 /\\ note /\\\nOut(x + y + z)\n"), "6");
  // The last line needs no line end of its own.
  EXPECT_EQ(RunIn("BasicScript", "Out(1)"), "1");
  // Integer division, strcat on a text, comparisons with a lone "=".
  EXPECT_EQ(RunIn("BasicScript", "s = \"q=\"\nOut(s & 17 \\ 5 & \",\" & 17 Mod 5)\nIf 2 = 2 Then Out(\"same\")"),
            "q=3,2;same");
  // An empty then part with an else part; set before an assignment.
  EXPECT_EQ(RunIn("BasicScript", "If 1 > 2 Then\nElse\n  Out(\"else\")\nEnd If\nSet x = 4\nOut(x)"), "else;4");
  // Elseif chains nest as else branches.
  EXPECT_EQ(RunIn("BasicScript",
                  "For i = 1 To 4\n  If i = 1 Then\n    Out(\"a\")\n  ElseIf i = 2 Then\n    Out(\"b\")\n"
                  "  ElseIf i = 3 Then\n    Out(\"c\")\n  Else\n    Out(\"d\")\n  End If\nNext"),
            "a;b;c;d");
  // A routine's statement list ends with an exit; a routine may be used
  // before its definition.
  EXPECT_EQ(
      RunIn("BasicScript", "Out(Twice(4))\nFunction Twice(x As Integer) As Integer\n  Return x * 2\nEnd Function"),
      "8");
  // Undeclared names used inside a routine are variables of the script.
  EXPECT_EQ(RunIn("BasicScript", "Sub SetIt\n  shared = 7\nEnd Sub\nSetIt\nOut(shared)"), "7");
}

TEST(Languages, JScriptReading) {
  // An empty text is a valid program; a final ";" is optional.
  EXPECT_EQ(RunIn("JScript", ""), "");
  // The last call has no semicolon behind it. The initial value of a, the += and the array
  // declared in the same var list all have to work for the 3 to appear.
  EXPECT_EQ(RunIn("JScript", "var a = 1, b[3]; a += 2; b[0] = a; Out(b[0])"), "3");
  // Keywords and operators are recognised without regard to letter case.
  EXPECT_EQ(RunIn("JScript", "IF (1 < 2) Out(\"if\"); ELSE Out(\"else\");"), "if");
  // A single variable may be declared in the head of a for statement and stays usable in the body;
  // 0 + 1 + 2 gives 3. Two of them are refused, as RoutinesOnlyWhereTheBuilderDeclaresThem shows.
  EXPECT_EQ(RunIn("JScript", "var x = 0; for (var i = 0; i < 3; i++) x = x + i; Out(x);"), "3");
  // Backslash escapes: \n is a line feed, \t the letter t.
  EXPECT_EQ(RunIn("JScript", "Out(\"a\\nb\" == \"a\" + Chr(10) + \"b\"); Out(\"a\\tb\"); Out(0x10);"), "True;atb;16");
  // A routine called before its definition, from inside a nested block.
  EXPECT_EQ(RunIn("JScript", "{ Out(f(2)); }\nfunction f(a) { return a + 1; }"), "3");
  // The ampersand passes b by reference: the call returns 5 and is logged first, and r has become
  // 10 by the time the second Out reads it.
  EXPECT_EQ(RunIn("JScript", "function f(a, &b) { b = a * 2; return a; }\nvar r; Out(f(5, r)); Out(r);"), "5;10");
}

TEST(Languages, LanguageLineSelectsTheGrammar) {
  // The script says PascalScript; its first line names another language.
  EXPECT_EQ(RunIn("PascalScript", "#language BasicScript\nx = 2\nOut(x * 3)"), "6");
  // A var statement outside a declaration part is no PascalScript program, so a correct result
  // means the named grammar was really used and the #language line itself was not parsed as a
  // statement.
  EXPECT_EQ(RunIn("PascalScript", "#language JScript\nvar x = 2; Out(x * 3);"), "6");
  EXPECT_EQ(RunIn("JScript", "#language C++Script\n{ Out(6); }"), "6");
}

TEST(Languages, IncludedUnitsInEachLanguage) {
  struct IncludeCase {
    const char* Language;
    const char* Main;
    const char* Unit;
  };
  // The three logs are 10, twice 5. In C++Script the 5 comes from the constant K of the unit, so
  // constants cross over as well as routines. That unit also ends with an empty main block,
  // because the C++Script grammar demands one even where there is nothing to run.
  const IncludeCase cases[] = {
      {"C++Script", "#include \"lib\"\n{ Out(Twice(K)); }", "#define K 5\nint Twice(int a) { return a * 2; }\n{ }"},
      {"BasicScript", "Imports \"lib\"\nOut(Twice(5))", "Function Twice(a)\n  Return a * 2\nEnd Function\n"},
      {"JScript", "import \"lib\";\nOut(Twice(5));", "function Twice(a) { return a * 2; }"},
  };
  for (const IncludeCase& c : cases) {
    SCOPED_TRACE(c.Language);
    LangScript ls(c.Language);
    // Has to be set before Compile, which asks for the text of a unit while it reads the main
    // script. A name other than "lib" leaves Text as it was. The captured reference to c holds
    // because ls does not outlive this pass of the loop.
    ls.S->OnGetUnit = [&](TqsScript*, const std::string& Name, std::string& Text) {
      if (Name == "lib") Text = c.Unit;
    };
    ASSERT_TRUE(ls.Compile(c.Main)) << ls.S->ErrorMsg << " at " << ls.S->ErrorPos;
    ls.S->Execute();
    EXPECT_EQ(ls.Log, "10");
  }
  // A syntax error inside a unit names the unit.
  LangScript ls("JScript");
  // Answers any unit name with the same text, whose second line begins with a bracket that no
  // statement can start with.
  ls.S->OnGetUnit = [](TqsScript*, const std::string&, std::string& Text) { Text = "x = 1;\n) y;"; };
  EXPECT_FALSE(ls.Compile("import \"bad\";\nOut(1);"));
  EXPECT_EQ(ls.S->ErrorMsg, "Statement expected");
  EXPECT_EQ(ls.S->ErrorPos, "2:1");
  EXPECT_EQ(ls.S->ErrorUnit, "bad");
}

TEST(Languages, TextWithoutAStatementNeverCompiles) {
  // No text of these languages that fails to parse may report success.
  for (const char* lang : {"BasicScript", "JScript"}) {
    SCOPED_TRACE(lang);
    LangScript ls(lang);
    // The second line is valid by itself. The text must still be refused at its very first token,
    // so the parser may not skip ahead to something it can read.
    EXPECT_FALSE(ls.Compile(") = 1\nx = 2"));
    EXPECT_EQ(ls.S->ErrorMsg, "Statement expected");
    EXPECT_EQ(ls.S->ErrorPos, "1:1");
  }
}

TEST(Languages, RoutinesOnlyWhereTheBuilderDeclaresThem) {
  // Routines defined inside an if, loop or try of the block languages are
  // refused rather than built from an item that is not a routine; a for
  // statement whose var part declares several names is refused too.
  const std::pair<const char*, const char*> cases[] = {
      {"JScript", "if (1) { function f() { return 1; } }\nx = f();"},
      {"JScript", "while (0) { function g(a) { return a; } }\ng(1);"},
      {"BasicScript", "If 1 Then\n  Sub S\n  End Sub\nEnd If\nS"},
      {"BasicScript", "Try\n  Function F\n    Return 2\n  End Function\nFinally\nEnd Try\nx = F"},
      {"JScript", "for (var i = 0, j = 0; i < 3; i++) x = i;"},
  };
  // Asks just for some message and some position, so these may be reworded without touching the
  // test; what is fixed is that the compile fails and explains itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    LangScript ls(c.first);
    EXPECT_FALSE(ls.Compile(c.second));
    EXPECT_FALSE(ls.S->ErrorMsg.empty());
    EXPECT_FALSE(ls.S->ErrorPos.empty());
  }
}

TEST(Languages, SetsTemplatesAndNewInEveryLanguage) {
  // Set membership with ranges, a template-style expression (a call of
  // Get with the bracketed text), and object creation with new.
  const std::pair<const char*, const char*> cases[] = {
      {"PascalScript",
       "var t: TLangThing; x: Integer;\nbegin x := 4; if x in [1, 3..5] then Out('in'); if not (x in [1..3]) then "
       "Out('out'); Out(<Total Sum>); t := TLangThing.Create; t.Count := 8; Out(t.Count); end."},
      {"C++Script",
       "{ int x = 4; TLangThing t; if (x in [1, 3..5]) Out(\"in\"); if (!(x in [1..3])) Out(\"out\"); "
       "Out(<Total Sum>); t = new TLangThing; t.Count = 8; Out(t.Count); }"},
      {"BasicScript",
       "x = 4\nIf x In [1, 3..5] Then Out(\"in\")\nIf Not (x In [1..3]) Then Out(\"out\")\nOut(<Total Sum>)\n"
       "t = New TLangThing\nt.Count = 8\nOut(t.Count)"},
      {"JScript",
       "var x = 4; if (x in [1, 3..5]) Out(\"in\"); if (!(x in [1..3])) Out(\"out\"); Out(<Total Sum>);\n"
       "var t = new TLangThing; t.Count = 8; Out(t.Count);"},
  };
  // With x at 4, the set [1, 3..5] contains it through its range and logs "in", while [1..3] does
  // not and logs "out". The final 8 replaces the start value 2 of the new object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    LangScript ls(c.first);
    ASSERT_TRUE(ls.Compile(c.second)) << ls.S->ErrorMsg << " at " << ls.S->ErrorPos;
    ls.S->Execute();
    EXPECT_EQ(ls.Log, "in;out;[Total Sum];8");
    // Exactly one creation: declaring t, as the C++Script source does, must not construct an
    // object by itself. It is an assertion that ends the test because Made[0] is read next.
    ASSERT_EQ(ls.Made.size(), 1u);
    EXPECT_EQ(ls.Made[0]->Count, 8);
  }
  // The BasicScript program needs at least one line: an empty text does not
  // compile, and says so.
  LangScript empty("BasicScript");
  // JScript differs here: it accepts an empty text as a program that does nothing.
  EXPECT_FALSE(empty.Compile(""));
  EXPECT_EQ(empty.S->ErrorMsg, "Statement expected");
  EXPECT_EQ(empty.S->ErrorPos, "1:1");
}

TEST(Languages, EveryTruncatedProgramCompilesOrSaysWhy) {
  // Cutting each table program at every token boundary must give either a
  // compiled script or an error with its position: no crash, no silent
  // failure.
  // The three programs richest in nested blocks keep the run short.
  for (const Program& p : kPrograms) {
    std::string name = p.Name;
    if (name != "Loops" && name != "Exceptions" && name != "Routines") continue;
    for (int lang = 0; lang < 4; ++lang) {
      std::string text = SourceIn(p, lang);
      SCOPED_TRACE(std::string(p.Name) + " in " + kLanguages[lang]);
      LangScript ls(kLanguages[lang]);
      // The bound leaves out the full text, which FourLanguages already covers. One script serves
      // all cuts of a source.
      for (size_t n = 0; n < text.size(); ++n) {
        // A cut is made at the start, behind white space, or in front of punctuation. For "a :=
        // 1;" that gives the lengths 0, 2, 3, 5 and 6; length 3 falls between the colon and the
        // equals sign, so operators of several characters are split too. The casts are needed
        // because isspace and ispunct are undefined for negative char values.
        bool boundary = n == 0 || std::isspace(static_cast<unsigned char>(text[n - 1])) ||
                        std::ispunct(static_cast<unsigned char>(text[n]));
        if (!boundary) continue;
        // Clears the script left by the cut before, so the outcome is meant to depend on the
        // present prefix alone.
        ls.S->Clear();
        // The prefix is compiled but not executed, since a cut program may well mean something
        // other than the whole one.
        bool ok = ls.Compile(text.substr(0, n));
        if (!ok) {
          ASSERT_FALSE(ls.S->ErrorMsg.empty()) << "cut at " << n;
          ASSERT_FALSE(ls.S->ErrorPos.empty()) << "cut at " << n;
        }
      }
    }
  }
}

// Event handlers in JScript are functions whose parameter Result carries
// the value: the parameter is the function's result, and it keeps what the
// caller passed until the function assigns it.
TEST(Languages, JScriptParameterNamedResultIsTheResult) {
  LangScript ls("JScript");
  ASSERT_TRUE(
      ls.Compile("function H(Result, Final) {\n  if (Final) Result = Result * 10; else Result = Result + 1;\n}\n"
                 "function K(Result) {\n}\n"))
      << ls.S->ErrorMsg;
  // FindLocal is asked for a routine by name; the cast yields null when the name is absent or
  // belongs to something else, and the assertion below stops the test then. The functions are
  // called without running Execute first, as compiling is enough to make them callable.
  auto* h = dynamic_cast<TqsProcVariable*>(ls.S->FindLocal("H"));
  ASSERT_NE(h, nullptr);
  // One element for each parameter, in order: index 0 is Result, index 1 is Final.
  Variant args = VarArrayCreate(0, 1, varVariant);
  args.PutElement({0}, Variant(5));
  args.PutElement({1}, Variant(false));
  // Final is false, so the function adds 1 to the 5 passed in.
  EXPECT_EQ(ls.S->CallFunction2(h, args).AsInteger(), 6);
  // The parameter and the function's result are one and the same, so the new value can be read
  // from the parameter after the call.
  EXPECT_EQ(h->Params(0)->GetValue().AsInteger(), 6);
  // Null in place of an argument array leaves the parameters as the previous call left them:
  // Result is still 6 and Final still false, hence 7. This makes the order of these calls part of
  // the test.
  EXPECT_EQ(ls.S->CallFunction2(h, Null()).AsInteger(), 7);
  args.PutElement({1}, Variant(true));
  // Gives 5 * 10, not 7 * 10: the array is applied again, and its first element still holds 5, so
  // the earlier calls did not write their result back into it.
  EXPECT_EQ(ls.S->CallFunction2(h, args).AsInteger(), 50);
  auto* k = dynamic_cast<TqsProcVariable*>(ls.S->FindLocal("K"));
  ASSERT_NE(k, nullptr);
  // K assigns nothing and is given no arguments, so its result is the untouched start value of the
  // parameter, which is Null.
  EXPECT_TRUE(ls.S->CallFunction2(k, Null()).IsNull());
  // A second parameter of that name is still a redeclaration.
  EXPECT_FALSE(ls.Compile("function Z(Result, Result) {\n}\n"));
}
