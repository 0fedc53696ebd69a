/*
 * Checks the store of texts looked up by name, and the list of UTF-16 strings beside it. The
 * built-in tables are parsed as XML and compared with the source table, which is read from
 * PV_SOURCE_DIR, so the source tree must be present when the tests run. Lookups of built-in texts
 * go through the shared object from pvxResources, while tests that add or clear texts use a
 * TpvxResources of their own and leave the shared one as it was. TWideStrings is checked for its
 * line rules, its stream forms and its conversion to and from TStringList.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "foundation/pvxres.h"
#include "foundation/pvxunicodeutils.h"
#include "foundation/pvxxml.h"
#include "resources/texts/builtin_texts.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"

namespace {

struct Row {
  std::string Table, Name, Text;
};

// Cuts each line at its first two tabs into table, name and text, so further tabs stay in the
// text. Empty lines and lines starting with # are skipped. A file that cannot be opened gives no
// rows, which the caller's size check turns into a failure.
std::vector<Row> SourceTable() {
  std::ifstream in(std::string(PV_SOURCE_DIR) + "/resources/texts/texts.tsv", std::ios::binary);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return rows;
}

}  // namespace

TEST(BuiltinTexts, TablesAreValidTextFormWithOldHeader) {
  for (int i = 0; i < pvxBuiltinTextTableCount; ++i) {
    const std::string_view xml = pvxBuiltinTextTable(i);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><Resources CodePage=\"1252\">"));
    EXPECT_TRUE(xml.ends_with("</Resources> "));
    TpvxXMLDocument doc;
    // The braces matter: with round brackets this line would declare a function named s instead of
    // a stream.
    TStringStream s{std::string(xml)};
    doc.LoadFromStream(&s, false);
    // The header has no standalone attribute, and such a document is reported as the older
    // version.
    EXPECT_TRUE(doc.OldVersion());
    EXPECT_EQ(doc.Root()->Name(), "Resources");
  }
}

TEST(BuiltinTexts, EveryNameOfTheSourceTableIsPresentAfterStartUp) {
  const std::vector<Row> rows = SourceTable();
  // Without this floor an unreadable or nearly empty table would let the loop below pass with
  // little or nothing checked.
  ASSERT_GT(rows.size(), 700u);
  TpvxResources* res = pvxResources();
  std::set<std::string> runtime;
  for (const Row& r : rows) {
    EXPECT_TRUE(res->Exists(r.Name)) << r.Name;
    if (r.Table == "strings") runtime.insert(r.Name);
  }
  // 529 rows of which three names come twice; both spellings of SMeasures
  // are one name without case.
  EXPECT_EQ(runtime.size(), 526u);
  // Every run-time and export name of the lists, a few from each end.
  for (const char* n : {"SOkBtn", "sShowAvailable", "dtSliceFields", "RTFexport", "sHTMLFormat", "8000", "8010", "9203",
                        "9406", "2100", "4504", "ctAggregate", "dsClearScript"})
    EXPECT_TRUE(res->Exists(n)) << n;
}

// Among the rows are texts that loading could easily alter: a trailing blank in "Count of ", angle
// brackets in "<no caption>", and #$D#$A, which stays as those characters and does not become a
// line break.
TEST(BuiltinTexts, TellingRows) {
  TpvxResources* res = pvxResources();
  struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"SOkBtn", "OK"},
      {"sNull", "Null"},
      {"SWeekNumberPrefix", "Week_number"},
      {"sMulCaption", "Multiplication "},
      {"sFirstValuePrefix", "First value of"},
      {"sCountPrefix", "Count of "},
      {"STotalBy", "Total by "},
      {"sQuarter_3", "Quarter 3"},
      {"sDefCubeCaption", "<no caption>"},
      {"sIncorrectPrecision", "Incorrect precision [%d]. Precision should be integer value >= 0! "},
      {"sCellValueBetween", "Cell value between %f and %f"},
      {"sFieldFormAreaText", "Filters'#$D#$A'Rows'#$D#$A'Columns'#$D#$A'Measures"},
      {"dmConf", "democonfen.txt"},
      {"sXMLFilter", "XML file (*.xml)|*.xml"},
      {"sAggregate", "Aggregate"},
      {"dmSelectExample", "Select Example"},
      {"8706", "Open after export"},
      {"9182", "Export to Excel 97/2000/XP"},
      {"4503", "Format string:"},
      {"ctDate", "Date and Time"},
      {"sTopMax", "most"},
      {"sCreateOtherGroup", "Create <other> group..."},
  };
  for (auto& c : cases) EXPECT_EQ(res->Get(c.name), c.text) << c.name;
  // pvxGet takes a number and looks up the text named by its decimal digits. When there is none
  // the digits come back, as with 4711 below.
  EXPECT_EQ(pvxGet(9151), "Excel 97/2000/XP file");
}

TEST(Resources, LookupIgnoresCaseAndMissingNamesStandForThemselves) {
  TpvxResources res;
  res.Add("SMeasures", "Measures");
  EXPECT_EQ(res.Get("smeasures"), "Measures");
  EXPECT_EQ(res.Get("SMEASURES"), "Measures");
  // A name that differs only in case replaces the text already there, so the count stays at 1.
  res.Add("sMeasures", "Dimensions");
  EXPECT_EQ(res.Count(), 1);
  EXPECT_EQ(res.Get("SMeasures"), "Dimensions");
  EXPECT_EQ(res.Get("sNoSuchName"), "sNoSuchName");
  EXPECT_EQ(pvxGet(4711), "4711");
  // A leading "!" is dropped from what Get returns, both for a stored text and for a missing name
  // that stands for itself.
  res.Add("sBang", "!Select style");
  EXPECT_EQ(res.Get("sBang"), "Select style");
  EXPECT_EQ(res.GetAnsi("sBang"), "Select style");
  EXPECT_EQ(res.Get("!undefined"), "undefined");
  res.Add("sUni", "Größe €");
  EXPECT_EQ(res.Get("SUNI"), "Größe €");
}

TEST(Resources, AddStringsTakesNameEqualsTextLines) {
  TpvxResources res;
  // Of the four lines two are taken: "b" has no equals sign and "=2" has no name. "c=x=y" is cut
  // at its first equals sign, which leaves "x=y" as the text.
  res.AddStrings("a=1\r\nb\r\n=2\nc=x=y");
  EXPECT_EQ(res.Count(), 2);
  EXPECT_EQ(res.Get("a"), "1");
  EXPECT_EQ(res.Get("c"), "x=y");
  EXPECT_FALSE(res.Exists("b"));
}

TEST(Resources, LoadingTables) {
  TpvxResources res;
  // Not a text table: nothing added, nothing raised.
  res.AddXml("<?xml version=\"1.0\" encoding=\"utf-8\"?><Other><StrRes Name=\"a\" Text=\"b\"/></Other>");
  EXPECT_EQ(res.Count(), 0);
  res.AddXml(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Resources CodePage=\"1252\">"
      "<StrRes Name=\"x\" Text=\"one\"/><Skip Name=\"y\" Text=\"no\"/>"
      "<StrRes Name=\"gt\" Text=\"a &#38;#62; b\"/><StrRes Name=\"X\" Text=\"two\"/></Resources> ");
  // Three StrRes rows give two entries, because "x" and "X" are one name and the later text wins.
  // The Skip element is passed over.
  EXPECT_EQ(res.Count(), 2);
  EXPECT_EQ(res.Get("x"), "two");
  // References are resolved twice on the way: "&#38;#62;" first becomes "&#62;" and then ">".
  EXPECT_EQ(res.Get("gt"), "a > b");
  EXPECT_FALSE(res.Exists("y"));
  // A Resources table without CodePage raises, and its rows are not added.
  EXPECT_THROW(res.AddXml("<?xml version=\"1.0\"?><Resources><StrRes Name=\"z\" Text=\"1\"/></Resources>"),
               EConvertError);
  EXPECT_FALSE(res.Exists("z"));
  EXPECT_THROW(res.AddXml("<?xml version=\"1.0\"?><Resources CodePage=\"1252\"><StrRes"), TpvxInvalidXMLException);
  // A missing file is no error: the call returns without raising.
  res.LoadFromFile("/nonexistent/file.xml");
  res.Clear();
  EXPECT_EQ(res.Count(), 0);
}

TEST(Resources, LanguagesAreTheXmlFilesBesideTheExecutable) {
  // The file is written into the executable's own folder, so the test needs write access there.
  const std::filesystem::path file = std::filesystem::path(GetAppPath()) / "zULU.xml";
  {
    std::ofstream out(file);
    out << "<x/>";
  }
  TpvxResources res;
  // The file is gone before Languages is asked, so its name must have been picked up while res was
  // constructed.
  std::filesystem::remove(file);
  bool found = false;
  // The name is the file name without its extension, with the first letter raised and the rest
  // lowered: "zULU" gives "Zulu".
  for (int i = 0; i < res.Languages()->Count(); ++i) found |= res.Languages()->Get(i) == "Zulu";
  EXPECT_TRUE(found);
  EXPECT_EQ(res.HelpFile(), "PVUser.chm");
}

TEST(WideStrings, TextLinesAndReplacingInsert) {
  TWideStrings w;
  w.SetTextStr(u"a\r\nb\r\n");
  EXPECT_EQ(w.Count(), 2);
  // CR LF is one break but LF CR is two, so there is an empty line between "a" and "b". A break at
  // the very end, as above, opens no further line.
  w.SetTextStr(u"a\n\rb");
  ASSERT_EQ(w.Count(), 3);
  EXPECT_EQ(w.Get(1), u"");
  w.SetTextStr(u"a\u2028b");
  EXPECT_EQ(w.Count(), 2);
  w.SetTextStr(u"a\r\rb");
  EXPECT_EQ(w.Count(), 3);
  // Each line is written with CR LF after it, the last one too, whatever breaks the text came in
  // with.
  EXPECT_EQ(w.GetTextStr(), u"a\r\n\r\nb\r\n");
  // Reading outside the list gives an empty string or a null object instead of raising; Put and
  // Delete are stricter.
  EXPECT_EQ(w.Get(99), u"");
  EXPECT_EQ(w.GetObject(-1), nullptr);
  w.Put(0, u"x");
  EXPECT_EQ(w.Count(), 3);
  EXPECT_EQ(w.Get(0), u"x");
  // Put replaces an existing line and appends when the index equals Count. With 4 lines after this
  // call, index 6 leaves a gap and raises.
  w.Put(3, u"end");
  EXPECT_EQ(w.Count(), 4);
  try {
    w.Put(6, u"bad");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Wide String Out of Bounds");
  }
  EXPECT_THROW(w.Delete(4), EListError);
  EXPECT_EQ(w.IndexOf(u"end"), 3);
  EXPECT_EQ(w.IndexOf(u"END"), -1);
}

TEST(WideStrings, StreamForms) {
  TWideStrings w;
  // The literal is split because "\xFEA" would be read as one hex escape. The length 4 is given
  // because the text holds a zero byte, at which a plain C string would end.
  TStringStream bom(
      std::string("\xFF\xFE"
                  "A\0",
                  4));
  w.LoadFromStream(&bom);
  ASSERT_EQ(w.Count(), 1);
  EXPECT_EQ(w.Get(0), u"A");
  TStringStream plain(std::string("A\0", 2) + "xy");
  w.LoadFromStream(&plain);
  ASSERT_EQ(w.Count(), 1);
  EXPECT_EQ(w.Get(0).size(), 1u);  // read as 8-bit text up to the first character 0
  TStringStream shortStream("ab");
  w.LoadFromStream(&shortStream);
  EXPECT_EQ(w.Get(0), u"ab");
  w.SetTextStr(u"Größe\r\n€");
  TStringStream out;
  w.SaveToStream(&out);
  // Writing leaves the position at the end, so the stream must be rewound before it is read back.
  out.SetPosition(0);
  TWideStrings back;
  back.LoadFromWStream(&out);
  EXPECT_EQ(back.GetTextStr(), w.GetTextStr());
}

TEST(WideStrings, AssignToAndFromStringLists) {
  TWideStrings w;
  w.SetTextStr(u"one\r\nzwei ü");
  TStringList list;
  // Assign converts between the lists' encodings, UTF-16 here and UTF-8 there, so "ü" must survive
  // both directions.
  list.Assign(&w);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(1), "zwei ü");
  TWideStrings copy;
  list.Add("three");
  copy.Assign(&list);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Get(1), u"zwei ü");
}
