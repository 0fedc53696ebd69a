// The C++Script, BasicScript and JScript languages: their grammar documents
// and registration.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rtl/streams.h"
#include "scripting/engine/qs_ibasic.h"
#include "scripting/engine/qs_icpp.h"
#include "scripting/engine/qs_ijs.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_xml.h"

namespace {

struct LangDoc {
  const char* Name;
  const std::string& (*Grammar)();
};

const LangDoc kDocs[] = {
    {"C++Script", qsCPPGrammar},
    {"BasicScript", qsBasicGrammar},
    {"JScript", qsJScriptGrammar},
};

std::unique_ptr<TqsXMLDocument> LoadDoc(const std::string& Text) {
  auto doc = std::make_unique<TqsXMLDocument>();
  TMemoryStream ms;
  ms.Write(Text.data(), static_cast<int64_t>(Text.size()));
  ms.SetPosition(0);
  doc->LoadFromStream(&ms);
  return doc;
}

const std::set<std::string> kItemKinds = {"char",   "keyword",  "ident",  "number",         "string", "tbstring",
                                          "eol",    "sequence", "switch", "optionalswitch", "loop",   "optionalloop",
                                          "optional"};

// Every item below a rule definition is a built-in item kind or names a
// rule, and every err names an entry of the errors section.
void CheckItems(TqsXMLItem* Item, const std::set<std::string>& Rules, const std::set<std::string>& Errors,
                const std::string& Where) {
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    EXPECT_TRUE(kItemKinds.count(c->Name) || Rules.count(c->Name)) << Where << ": unknown item " << c->Name;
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
    ASSERT_GE(root->Count(), 4);
    EXPECT_EQ(root->Items(0)->Name, "parser");
    EXPECT_EQ(root->Items(1)->Name, "types");
    std::set<std::string> rules, errors;
    for (int i = 2; i < root->Count(); ++i) rules.insert(root->Items(i)->Name);
    EXPECT_TRUE(rules.count("program"));
    EXPECT_TRUE(rules.count("empty"));
    TqsXMLItem* errs = root->Items(0)->FindItem("errors");
    for (int i = 0; i < errs->Count(); ++i) errors.insert(errs->Items(i)->Name);
    for (int i = 2; i < root->Count(); ++i) CheckItems(root->Items(i), rules, errors, root->Items(i)->Name);
  }
}

TEST(Languages, ScannerSettingsKeywordsAndTypes) {
  auto cpp = LoadDoc(qsCPPGrammar());
  TqsXMLItem* p = cpp->Root()->FindItem("parser");
  EXPECT_EQ(p->FindItem("stringquotes")->GetProp("text"), "\"");
  EXPECT_EQ(p->FindItem("casesensitive")->GetProp("text"), "1");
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
  EXPECT_EQ(js->Root()->FindItem("types")->Count(), 0);
}

TEST(Languages, RegisteredUnderTheirNames) {
  EXPECT_EQ(qsGetLanguage("C++Script"), qsCPPGrammar());
  EXPECT_EQ(qsGetLanguage("basicscript"), qsBasicGrammar());
  EXPECT_EQ(qsGetLanguage("JScript"), qsJScriptGrammar());
  // Registering again restores a replaced document.
  qsRegisterLanguage("JScript", "<x/>");
  qsRegisterJScript();
  EXPECT_EQ(qsGetLanguage("JScript"), qsJScriptGrammar());
  TqsCPP cpp(nullptr);
  TqsBasic basic(nullptr);
  TqsJScript js(nullptr);
}
