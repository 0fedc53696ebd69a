// The OpenDocument filters: cell texts, the style cache's automatic styles,
// the package parts, and spreadsheets and text documents of cube rows and
// pivot tables, checked with unzip -t, xmllint on every part and
// LibreOffice (CSV of the sheet as shown, its .xlsx conversion for formats,
// fonts and merged ranges, and the text document converted to text).
#include <gtest/gtest.h>

#include <filesystem>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportrows.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ texts

TEST(ODFTexts, CellTextSpacesMarkupTabsAndControls) {
  // A run of spaces after text keeps its first space as a character and counts the rest in one
  // text:s: "a   b" has three, so one stays and c="2" follows. A run at the start has no literal
  // space, so two leading spaces give c="2" and no space before it. A single space at the end
  // becomes an element too, because a reader would drop it there. Line breaks vanish without
  // leaving a space, and the invalid byte FF turns into U+FFFD, written EF BF BD in UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"a   b", "a <text:s text:c=\"2\"/>b"},
      {"  x", "<text:s text:c=\"2\"/>x"},
      {" x", "<text:s/>x"},
      {"x ", "x<text:s/>"},
      {"x   ", "x <text:s text:c=\"2\"/>"},
      {"one two three", "one two three"},
      {"A&B <c> \"q\"", "A&amp;B &lt;c&gt; &quot;q&quot;"},
      {"line\r\n", "line"},
      {"a\nb\rc", "abc"},
      {"t\tab", "t<text:tab/>ab"},
      {"", ""},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pvxODFCellText(in), want) << in;
  // The character 01 is dropped rather than escaped, since XML 1.0 does not allow it even as a
  // character reference.
  EXPECT_EQ(pvxODFAttr("a\"b<c>&\x01"), "a&quot;b&lt;c&gt;&amp;");
}

TEST(ODFTexts, NumbersDatesAndTableNames) {
  EXPECT_EQ(pvxODFNumber(1234.5), "1234.5");
  // The exponent is written with a capital E, without a leading zero and, as 1E20 below shows,
  // without a plus sign.
  EXPECT_EQ(pvxODFNumber(1.5e-7), "1.5E-7");
  // This compares the value read back, not the text, because 0.1 has no exact double and the
  // digits must lead to the same one.
  EXPECT_EQ(std::stod(pvxODFNumber(0.1)), 0.1);
  EXPECT_EQ(pvxODFNumber(-2), "-2");
  // The value a reader takes back is the double itself: 3 x 27181.44 is
  // 81544.31999999999, and 2^53 has 16 digits.
  EXPECT_EQ(pvxODFNumber(3 * 27181.44), "81544.31999999999");
  EXPECT_EQ(pvxODFNumber(9007199254740992.0), "9007199254740992");
  EXPECT_EQ(pvxODFNumber(1e20), "1E20");
  // Date and time add up to one value, whole days plus a fraction of a day, and the text must come
  // back to the exact second.
  EXPECT_EQ(pvxODFDateTime(EncodeDate(2013, 5, 17) + EncodeTime(14, 3, 9, 0)), "2013-05-17T14:03:09");
  // Spaces become underscores and the name is cut at 31 characters: the 34 of the input lose the
  // last three, "ons". The comma stays.
  EXPECT_EQ(pvxODFTableName("My cube data for 2013, all regions"), "My_cube_data_for_2013,_all_regi");
  EXPECT_EQ(pvxODFTableName("Sales\r\n"), "Sales");
  // Slash and colon are removed, not replaced, so "a/b:c" closes up to "abc".
  EXPECT_EQ(pvxODFTableName("a/b:c"), "abc");
}

// ------------------------------------------------------------------ style cache

TEST(ODFStyleCache, SharedNumberedAndTyped) {
  TpvxSliceGridStyles styles;
  TpvxCustomThemeStyle* data = styles.GetStyle(gsDataCells);
  data->SetFillColor(pvclNone);
  TpvxCustomThemeStyle* header = styles.GetStyle(gsHeaderCells);
  // The colour holds blue in the high byte and red in the low one: 0x00336699 is red 99, green 66,
  // blue 33, which the XML must show as #996633.
  header->SetFillColor(0x00336699);
  TpvxFont bold = header->Font();
  bold.SetStyle(fsBold | fsUnderline);
  header->SetFont(bold);
  TpvxFormat f1, f2, general;
  // Two separate objects get the same kind and pattern, so that a shared style id can only come
  // from comparing their contents, not their addresses.
  for (TpvxFormat* f : {&f1, &f2}) {
    f->TypeFormat()->SetKind(fkNumeric);
    f->TypeFormat()->SetFormatStr("%2.2n");
  }
  general.TypeFormat()->SetKind(fkNumeric);
  general.TypeFormat()->SetFormatStr("%g");

  TpvxODFStyleCache cache;
  cache.Reset("spreadsheet");
  // Ids start at 1 and grow with each new combination of style, alignment and format. f2 finds the
  // entry made for f1, while the same data style aligned left needs a second one.
  EXPECT_EQ(cache.GetStyleId(data, taRightJustify, &f1), 1);
  EXPECT_EQ(cache.GetStyleId(data, taRightJustify, &f2), 1);
  EXPECT_EQ(cache.GetStyleId(data, taLeftJustify, &f1), 2);
  EXPECT_EQ(cache.GetStyleId(header, taCenter, nullptr), 3);
  EXPECT_EQ(cache.GetStyleId(data, taRightJustify, &general), 4);
  // Neither a style nor a format is required: null for both is a combination of its own and gets
  // the next id.
  EXPECT_EQ(cache.GetStyleId(nullptr, taRightJustify, nullptr), 5);
  const std::string& x = cache.Xml();
  // Finding the text at offset 0 proves the order as well as the wording: N1 stands before ce1,
  // which refers to it. "%2.2n" turns into two decimal places with grouped thousands.
  EXPECT_EQ(x.find("<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"2\" "
                   "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"
                   "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
                   "style:data-style-name=\"N1\">"),
            0u);
  EXPECT_NE(x.find("fo:background-color=\"transparent\""), std::string::npos);
  EXPECT_NE(x.find("fo:text-align=\"end\""), std::string::npos);
  EXPECT_NE(x.find("fo:font-weight=\"bold\""), std::string::npos);
  EXPECT_NE(x.find("style:text-underline-style=\"solid\""), std::string::npos);
  EXPECT_NE(x.find("fo:background-color=\"#996633\""), std::string::npos);
  EXPECT_EQ(x.find("name=\"N4\""), std::string::npos) << "%g: numbers shown the general way";
  EXPECT_EQ(x.find("<style:paragraph-properties"), x.find("<style:paragraph-properties fo:margin-left"));

  // Reset drops the earlier styles, so the numbering starts at 1 again, and the family given here
  // decides how each entry is written.
  cache.Reset("text");
  EXPECT_EQ(cache.GetStyleId(data, taRightJustify, &f1), 1);
  // For a text document one id yields two styles, ce1 for the cell and p1 for the paragraph in it.
  // The slice from ce to p1 is the cell style alone, where font settings must not appear because
  // they belong to the paragraph.
  const std::string& t = cache.Xml();
  const size_t ce = t.find("<style:style style:name=\"ce1\"");
  const size_t p1 = t.find("<style:style style:name=\"p1\" style:family=\"paragraph\"");
  ASSERT_NE(ce, std::string::npos);
  ASSERT_NE(p1, std::string::npos);
  EXPECT_LT(ce, p1);
  EXPECT_EQ(t.substr(ce, p1 - ce).find("style:text-properties"), std::string::npos)
      << "cell: table-cell properties only";
}

TEST(ODFStyleCache, DateStylesFromDisplayPatterns) {
  TpvxFormat f;
  f.TypeFormat()->SetKind(fkDateTime);
  // The quoted 'h' is literal text, not an hour field. It joins the space before it, so the
  // expected XML ends in one text element holding " h". The nn stands for minutes.
  f.TypeFormat()->SetFormatStr("dd.mm.yyyy hh:nn 'h'");
  TpvxODFStyleCache cache;
  cache.Reset("spreadsheet");
  // The fourth argument says that the value is a date; with it the pattern is turned into a
  // date-style instead of a number-style.
  cache.GetStyleId(nullptr, taLeftJustify, &f, true);
  EXPECT_EQ(
      cache.Xml().find("<number:date-style style:name=\"N1\"><number:day number:style=\"long\"/>"
                       "<number:text>.</number:text><number:month number:style=\"long\"/><number:text>.</number:text>"
                       "<number:year number:style=\"long\"/><number:text> </number:text>"
                       "<number:hours number:style=\"long\"/><number:text>:</number:text>"
                       "<number:minutes number:style=\"long\"/><number:text> h</number:text></number:date-style>"),
      0u)
      << cache.Xml();
}

// A date format without a pattern shows as the grid does: the short date,
// and the long time after it for a value with a time of day; each shape
// is a style of its own.
TEST(ODFStyleCache, ADateWithoutAPatternShowsItsTimeOfDay) {
  TpvxFormat f;
  f.TypeFormat()->SetKind(fkDateTime);
  // The whole test rests on this precondition: with a pattern set, the time of day would no longer
  // decide the shape.
  ASSERT_EQ(f.TypeFormat()->FormatStr(), "");
  TpvxODFStyleCache cache;
  cache.Reset("spreadsheet");
  // The last two arguments say whether the value is a date and whether it has a time of day. Date
  // only gives 1, date with time gives 2, and asking for date only again returns 1, so the shape
  // is part of what the cache compares.
  EXPECT_EQ(cache.GetStyleId(nullptr, taRightJustify, &f, true, false), 1);
  EXPECT_EQ(cache.GetStyleId(nullptr, taRightJustify, &f, true, true), 2);
  EXPECT_EQ(cache.GetStyleId(nullptr, taRightJustify, &f, true, false), 1);
  EXPECT_EQ(cache.GetStyleId(nullptr, taRightJustify, &f, false, true), 3) << "no date: the time is no matter";
  const std::string& x = cache.Xml();
  const size_t n1 = x.find("<number:date-style style:name=\"N1\">");
  const size_t n2 = x.find("<number:date-style style:name=\"N2\">");
  ASSERT_NE(n1, std::string::npos) << x;
  ASSERT_NE(n2, std::string::npos) << x;
  // Each style is cut out from its opening tag to its own closing tag; a search in the whole text
  // would find the hours of N2 when looking at N1.
  const std::string date = x.substr(n1, x.find("</number:date-style>", n1) - n1);
  const std::string dateTime = x.substr(n2, x.find("</number:date-style>", n2) - n2);
  EXPECT_EQ(date.find("<number:hours"), std::string::npos) << date;
  for (const char* part : {"<number:year", "<number:hours", "<number:minutes", "<number:seconds", "<number:am-pm"})
    EXPECT_NE(dateTime.find(part), std::string::npos) << part << " in " << dateTime;
  // A pattern of the field's own wins over the time of day.
  TpvxFormat own;
  own.TypeFormat()->SetKind(fkDateTime);
  own.TypeFormat()->SetFormatStr("yyyy");
  cache.GetStyleId(nullptr, taRightJustify, &own, true, true);
  // x was taken before this style was requested, yet N4 can be found through it, because it refers
  // to the cache's own growing text. A copy made at that point would lack it.
  const size_t n4 = x.find("<number:date-style style:name=\"N4\">");
  ASSERT_NE(n4, std::string::npos) << x;
  EXPECT_EQ(x.substr(n4, x.find("</number:date-style>", n4) - n4).find("<number:hours"), std::string::npos);
}

// ------------------------------------------------------------------ package parts

TEST(ODFParts, LanguageCreationDateManifestAndMimetype) {
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  // Without SetLanguage the language is English and no country is written.
  std::string s = ods.StylesXml();
  EXPECT_NE(s.find("fo:language=\"en\""), std::string::npos);
  EXPECT_EQ(s.find("fo:country"), std::string::npos) << "no made-up region";
  // The tag is split at the hyphen into language and country, and the same pair is repeated for
  // Asian text.
  ods.SetLanguage("de-CH");
  s = ods.StylesXml();
  EXPECT_NE(s.find("fo:language=\"de\" fo:country=\"CH\""), std::string::npos);
  EXPECT_NE(s.find("style:language-asian=\"de\" style:country-asian=\"CH\""), std::string::npos);
  // A single letter is no usable language code, so the attribute is left out altogether instead of
  // being written with a bad value.
  ods.SetLanguage("x");
  EXPECT_EQ(ods.StylesXml().find("fo:language"), std::string::npos);

  EXPECT_EQ(TpvxODFExport::MimeType("text"), "application/vnd.oasis.opendocument.text");
  const std::string m = TpvxODFExport::ManifestXml("text");
  // The entry for "/" describes the package as a whole and must name the same media type as the
  // mimetype part.
  EXPECT_NE(m.find("<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" "
                   "manifest:full-path=\"/\"/>"),
            std::string::npos);

  TpvxCube cube;
  FillCube(cube, {{"A", pvdt_String, ""}}, {{Variant("x")}});
  ods.SetCube(&cube);
  ods.SetShowDialog(false);
  ods.SetCreator("Me & you");
  TMemoryStream ms;
  ods.SetStream(&ms);
  ASSERT_TRUE(ods.PerformExport());
  // The metadata is read after the run, because it has to carry the creation time of that export.
  const std::string meta = ods.MetaXml();
  EXPECT_NE(meta.find("<meta:creation-date>" + pvxODFDateTime(ods.CreationTime()) + "</meta:creation-date>"),
            std::string::npos);
  // A date value of zero is 30 December 1899, so this year in the text would mean that the
  // creation time was never set.
  EXPECT_EQ(meta.find("1899"), std::string::npos);
  EXPECT_NE(meta.find("<meta:initial-creator>Me &amp; you</meta:initial-creator>"), std::string::npos);
  // The archive starts with the stored mimetype.
  const std::string z(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  ASSERT_GT(z.size(), 80u);
  EXPECT_EQ(z.substr(0, 4), "PK\x03\x04");
  // In a zip local header the compression method is at offset 8, and 0 means stored. The name
  // begins at offset 30; "mimetype" has eight letters, so with no extra field the content begins
  // at 38 and runs for the 46 characters of the media type.
  EXPECT_EQ(z[8], 0);
  EXPECT_EQ(z.substr(30, 8), "mimetype");
  EXPECT_EQ(z.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
}

// ------------------------------------------------------------------ documents

std::vector<std::vector<Variant>> Rows() {
  // The columns are text, whole number, fraction, date and truth value. The rows bring in markup
  // with a double space, a tab, a number too small for two decimals and a leap day, and the last
  // one has a value in its first column only.
  return {
      {Variant("A&B  <x>"), Variant(42), Variant(1234.5), Variant::FromDate(EncodeDate(2026, 3, 5)), Variant(true)},
      {Variant("\xC3\x9Cmlaut\ttab"), Variant(-7), Variant(1.5e-7), Variant::FromDate(EncodeDate(2024, 2, 29)),
       Variant(false)},
      {Variant("empty"), Variant(), Variant(), Variant(), Variant()},
  };
}

// Runs unzip -t and xmllint over every XML part; empty when all pass.
std::string CheckPackage(const std::string& AFile, const std::string& AWork) {
  std::string out;
  if (kittest::RunTool("unzip -t '" + AFile + "'", out) != 0) return "unzip -t: " + out;
  const std::string dir = AWork + "/parts";
  // The folder has to exist before unpacking. The -o below overwrites parts of an earlier check
  // without asking, which would otherwise wait for input.
  fs::create_directories(dir);
  if (kittest::RunTool("unzip -o -q '" + AFile + "' -d '" + dir + "'", out) != 0) return "unzip: " + out;
  for (const char* part : {"content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml"})
    if (kittest::RunTool("xmllint --noout '" + dir + "/" + part + "'", out) != 0)
      return std::string("xmllint ") + part + ": " + out;
  // This lists the entry names one per line in archive order, so the output must begin with
  // "mimetype" and a line break.
  kittest::RunTool("unzip -Z1 '" + AFile + "'", out, false);
  if (out.rfind("mimetype\n", 0) != 0) return "mimetype is not the first entry: " + out;
  return {};
}

// Each test starts with the same three-row cube filled afresh. Its title "Sales 2026" is what the
// exports turn into the table name Sales_2026.
class ODFExport : public TypedRowsExport {
protected:
  void SetUp() override { Fill(Rows(), "Sales 2026"); }
};

TEST_F(ODFExport, CubeRowsSpreadsheetReadsInLibreOffice) {
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  // The export runs before the tools are asked for, so the filter itself is exercised even where
  // no reader is installed.
  const std::string file = Export(ods, "rows.ods");
  PV_SKIP_WITHOUT_READER(HaveTool("unzip") && HaveTool("xmllint"), "unzip and xmllint");
  EXPECT_EQ(CheckPackage(file, Dir.Path()), "");
  std::string content;
  kittest::RunTool("unzip -p '" + file + "' content.xml", content, false);
  EXPECT_NE(content.find("table:name=\"Sales_2026\""), std::string::npos);
  // The stored value keeps full precision although the cell shows only two decimals.
  EXPECT_NE(content.find("office:value-type=\"float\" office:value=\"1.5E-7\""), std::string::npos);
  EXPECT_NE(content.find("<text:p>A&amp;B <text:s/>&lt;x&gt;</text:p>"), std::string::npos);
  // A date of a cube row is its caption as text, not a date value.
  EXPECT_EQ(content.find("office:date-value"), std::string::npos);
  {
    TpvxExportCubeRows cube(&ods);
    const std::string caption = cube.Caption(3, cube.ValueIndex(0, 3));
    EXPECT_NE(content.find("office:value-type=\"string\"><text:p>" + caption + "</text:p>"), std::string::npos)
        << caption;
  }

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo", log, true);
  ASSERT_EQ(sheets.size(), 1u) << log;
  EXPECT_EQ(sheets.begin()->first, "Sales_2026");
  const auto rows = CsvRows(sheets.begin()->second);
  // One header row and three data rows; this is why the loop below compares cube row r with sheet
  // row r + 1.
  ASSERT_EQ(rows.size(), 4u);
  // What the grid shows: the cube's captions.
  TpvxExportCubeRows cube(&ods);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) {
      // 1.5e-7 in two decimals; a tab, which Calc drops from a cell's text.
      if (r == 1 && (c == 2 || c == 0)) continue;
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      const int32_t idx = cube.ValueIndex(r, c);
      // A negative index stands for a cell without a value, which has no caption to look up and
      // must come out as an empty field.
      std::string want = idx < 0 ? "" : cube.Caption(c, idx);
      EXPECT_EQ(rows[static_cast<size_t>(r) + 1].at(static_cast<size_t>(c)), want);
    }
  EXPECT_EQ(rows[0][0], "Customer");
  EXPECT_EQ(rows[1][2], "1,234.50");
  EXPECT_EQ(rows[1][3], "3/5/2026");
  EXPECT_EQ(rows[1][4], "True");

  // CSV carries only the shown text, so fonts, cell types and number formats are checked through a
  // conversion to .xlsx.
  const TXlsx x = ToXlsx(file, Dir.Path() + "/lo2");
  ASSERT_FALSE(x.Sheet.empty());
  EXPECT_TRUE(x.BoldAt("A1"));
  EXPECT_FALSE(x.BoldAt("A2"));
  EXPECT_EQ(x.TypeOf("D2"), "s") << "a date reads as text";
  EXPECT_EQ(x.FormatOf("C2"), "#,##0.00");
}

TEST_F(ODFExport, PivotSpreadsheetLayoutAndMerges) {
  auto pivot = SamplePivot(&Cube);
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  // The filter gets a plain pointer while the test keeps ownership, so the pivot is declared first
  // and outlives the filter.
  ods.SetPivotSource(pivot.get());
  const std::string file = Export(ods, "pivot.ods");
  PV_SKIP_WITHOUT_READER(HaveTool("unzip") && HaveTool("xmllint"), "unzip and xmllint");
  EXPECT_EQ(CheckPackage(file, Dir.Path()), "");

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo", log, true);
  ASSERT_EQ(sheets.size(), 1u) << log;
  // Three header rows come before the data. A merged cell shows its text in its first position and
  // leaves the others empty, as after "North". The totals add up, 10.50 + 1,234.50 = 1,245.00 and
  // 20.25 - 2.00 = 18.25, while the last cell is the text "n/a" instead of a number.
  const std::vector<std::vector<std::string>> want = {
      {"", "Region", "Measures", "", ""},          {"", "North", "", "South", ""},
      {"Product", "Sum", "Count", "Sum", "Count"}, {"Apples", "10.50", "3", "20.25", "4"},
      {"Pears", "1,234.50", "7", "-2.00", "1"},    {"Total", "1,245.00", "10", "18.25", "n/a"},
  };
  EXPECT_EQ(CsvRows(sheets.begin()->second), want);
  const TXlsx x = ToXlsx(file, Dir.Path() + "/lo2");
  EXPECT_NE(x.Sheet.find("<mergeCell ref=\"A1:A2\"/>"), std::string::npos) << x.Sheet;
  EXPECT_NE(x.Sheet.find("<mergeCell ref=\"B2:C2\"/>"), std::string::npos);
  EXPECT_NE(x.Sheet.find("<mergeCell ref=\"D2:E2\"/>"), std::string::npos);
}

TEST_F(ODFExport, PivotRepeatValuesTreeAndNoColumnFields) {
  // Each call builds a new filter, so no setting carries over, and puts the file's name into its
  // work folders to keep the outputs of the three runs apart.
  auto csvOf = [&](TFakePivot& APivot, bool ARepeat, const std::string& AName) {
    TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
    ods.SetPivotSource(&APivot);
    ods.SetRepeatValues(ARepeat);
    const std::string file = Export(ods, AName);
    EXPECT_EQ(CheckPackage(file, Dir.Path() + "/check-" + AName), "");
    std::string log;
    auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo" + AName, log, true);
    EXPECT_EQ(sheets.size(), 1u) << log;
    // EXPECT lets the function go on after a failure, and reading the first sheet of an empty
    // result would be invalid, so an empty table is returned and the caller's size check stops the
    // test.
    return sheets.empty() ? std::vector<std::vector<std::string>>() : CsvRows(sheets.begin()->second);
  };
  PV_SKIP_WITHOUT_READER(HaveTool("unzip") && HaveTool("xmllint") && HaveTool("soffice"),
                         "unzip, xmllint, LibreOffice");

  // Two row levels: a product over its kinds; with repeat, the product in
  // each of its rows.
  auto p = SamplePivot(&Cube);
  p->Y.Visible = 2;
  p->Y.Levels.push_back({true, false, "Kind", "Kind"});
  // The last two numbers before the caption are first row and row count: "Apples" starts at 0 and
  // covers 2 rows, beside "Red" at 0 and "Green" at 1, and "Total" takes row 2.
  p->Y.Headers = {Header(1, 1, 0, 1, "Red"), Header(1, 1, 1, 1, "Green"), Header(0, 1, 0, 2, "Apples"),
                  Header(0, 2, 2, 1, "Total")};
  auto rows = csvOf(*p, false, "a.ods");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2], (std::vector<std::string>{"Product", "Kind", "Sum", "Count", "Sum", "Count"}));
  EXPECT_EQ(rows[3][0], "Apples");
  EXPECT_EQ(rows[3][1], "Red");
  // Without repetition "Apples" is written once for its two rows, so the second row has an empty
  // first field.
  EXPECT_EQ(rows[4][0], "");
  EXPECT_EQ(rows[4][1], "Green");
  EXPECT_EQ(rows[5][0], "Total");
  EXPECT_EQ(rows[5][2], "1,245.00");
  rows = csvOf(*p, true, "b.ods");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4][0], "Apples");
  EXPECT_EQ(rows[4][1], "Green");

  // No column fields: the corner spans the header rows, no captions.
  auto q = SamplePivot(&Cube);
  // The column axis is replaced by one without levels, leaving a single data column. Two header
  // rows remain above three data rows, which makes the five expected below, and with the cells
  // cleared the value shows as 0.00.
  q->X = TFakePivot::TAxis();
  q->X.Visible = 1;
  q->X.Levels = {};
  q->Cols = 1;
  q->Cells.clear();
  rows = csvOf(*q, false, "c.ods");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2][0], "Apples");
  EXPECT_EQ(rows[2][1], "0.00");
}

TEST_F(ODFExport, TextDocumentConvertsInLibreOffice) {
  TpvxODTExport odt(TpvxCustomExportFilter::TNoRegister{});
  EXPECT_EQ(odt.DefaultExt(), ".odt");
  EXPECT_EQ(odt.GetDescription(), "Open Document Text");
  auto pivot = SamplePivot(&Cube);
  odt.SetPivotSource(pivot.get());
  const std::string file = Export(odt, "report.odt");
  PV_SKIP_WITHOUT_READER(HaveTool("unzip") && HaveTool("xmllint"), "unzip and xmllint");
  EXPECT_EQ(CheckPackage(file, Dir.Path()), "");
  std::string content;
  kittest::RunTool("unzip -p '" + file + "' content.xml", content, false);
  EXPECT_NE(content.find("<office:text text:use-soft-page-breaks=\"true\">"), std::string::npos);
  // A spreadsheet cell writes a bare text:p, as its cell style holds the font; here the font is in
  // the paragraph style, so a paragraph without a style name would lose it.
  EXPECT_EQ(content.find("<text:p>"), std::string::npos) << "every paragraph has its style";
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  fs::create_directories(Dir.Path() + "/lo");
  ASSERT_EQ(kittest::SofficeConvert(file, "txt:Text (encoded):UTF8", Dir.Path() + "/lo", Dir.Path() + "/txt", log), 0)
      << log;
  const std::string text = kittest::ReadFile(Dir.Path() + "/txt/report.txt");
  // Only the words are looked for, because the plain text conversion does not keep the table's
  // layout.
  for (const char* word : {"Region", "North", "South", "Product", "Apples", "Pears", "Total", "n/a"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
}

TEST_F(ODFExport, EmptyCubeAndFailedRun) {
  TpvxCube empty;
  FillCube(empty, {{"A", pvdt_String, ""}, {"B", pvdt_Integer, ""}}, {});
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  ods.SetCube(&empty);
  ods.SetShowDialog(false);
  TMemoryStream ms;
  ods.SetStream(&ms);
  ASSERT_TRUE(ods.PerformExport());
  const std::string content = ods.ContentXml();
  const size_t table = content.find("<table:table ");
  ASSERT_NE(table, std::string::npos);
  // Two columns of equal style are written as one element with a repeat count, and the header row
  // follows directly.
  EXPECT_NE(content.find("<table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"2\"/>"
                         "<table:table-row table:style-name=\"ro1\">"),
            std::string::npos);
  // The search starts at the end of the first row, so any hit would be a second one.
  EXPECT_EQ(content.find("<table:table-row", content.find("</table:table-row>")), std::string::npos)
      << "one row: the header";

  // A failing run keeps the old file and leaves nothing else.
  const std::string file = Dir.File("keep.ods");
  WriteAll(file, "old");
  TpvxODSExport bad(TpvxCustomExportFilter::TNoRegister{});
  bad.SetCube(&Cube);
  bad.SetShowDialog(false);
  bad.SetFileName(file);
  bad.SetOpenAfterExport(true);
  // Row 0 gets a valid answer and row 1 throws, so the failure comes from within the rows and not
  // from the first request.
  bad.OnGetCubeRowIndex = [](TObject*, int32_t ARow, int32_t& AValue) {
    if (ARow == 1) throw std::runtime_error("source failed");
    AValue = ARow;
  };
  EXPECT_THROW(bad.PerformExport(), std::runtime_error);
  EXPECT_EQ(ReadAll(file), "old");
  // The folder holds only keep.ods, so no temporary file of the failed run is left beside it.
  EXPECT_EQ(Dir.List().size(), 1u);
}

// ------------------------------------------------------------------ tables too large for a package

// The message of the EpvxODFError that AExport raises; empty when it
// raises none.
template <class F>
std::string Refusal(F&& AExport) {
  // Only EpvxODFError is turned into text. Any other exception passes through and fails the test
  // instead of looking like a refusal.
  try {
    AExport();
  } catch (const EpvxODFError& e) {
    return e.what();
  }
  return {};
}

TEST_F(ODFExport, TableThatCannotFitIsRefusedBeforeItIsMade) {
  // 3,000,000 rows of 40 cells need 4.9 GiB even with every cell
  // empty: refused at once, before a header or a cell is read.
  auto pivot = std::make_unique<TFakePivot>();
  pivot->FCube = &Cube;
  pivot->X.Visible = 1;
  pivot->X.Levels = {{true, false, "Column", "Column"}};
  pivot->Y.Visible = 1;
  pivot->Y.Levels = {{true, false, "Row", "Row"}};
  pivot->Rows = 3000000;
  pivot->Cols = 40;
  int32_t flatRowsRead = 0;
  const struct {
    const char* Name;
    bool Text, Pivot;
    const char* Message;
  } cases[] = {
      {"big.ods", false, true,
       "The pivot table needs 3000002 rows and 41 columns, at least 4.9 GiB of content; an OpenDocument file holds at "
       "most 4 GiB of table content."},
      {"big.odt", true, true, "The pivot table needs 3000002 rows and 41 columns"},
      {"flat.ods", false, false, "The export needs 100000001 rows and 5 columns, at least 25 GiB of content"},
  };
  for (const auto& c : cases) {
    TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
    TpvxODTExport odt(TpvxCustomExportFilter::TNoRegister{});
    // Both filters are built in each pass and one is used through the common base, so that the
    // same steps serve spreadsheet and text document.
    TpvxODFExport& f = c.Text ? static_cast<TpvxODFExport&>(odt) : ods;
    if (c.Pivot) {
      f.SetPivotSource(pivot.get());
    } else {
      f.SetCube(&Cube);
      // The handler claims 100,000,000 rows for a cube of three, and the one below maps each to a
      // real row with ARow % 3. With the header this gives the 100000001 rows of the message.
      f.OnGetCubeRowCount = [](TObject*, int32_t& AValue) { AValue = 100000000; };
      f.OnGetCubeRowIndex = [&flatRowsRead](TObject*, int32_t ARow, int32_t& AValue) {
        ++flatRowsRead;
        AValue = ARow % 3;
      };
    }
    f.SetShowDialog(false);
    f.SetFileName(Dir.File(c.Name));
    const std::string message = Refusal([&] { f.PerformExport(); });
    // Searching backwards from position 0 tests for a prefix, so a case may give just the
    // beginning of its message.
    EXPECT_EQ(message.rfind(c.Message, 0), 0u) << message;
    EXPECT_TRUE(Dir.List().empty()) << c.Name;
    // The size check also guards content requested directly, not just a run that writes a file.
    EXPECT_EQ(Refusal([&] { f.ContentXml(); }).empty(), false) << c.Name;
  }
  EXPECT_EQ(pivot->CellCalls, 0);
  EXPECT_EQ(flatRowsRead, 0);
}

TEST_F(ODFExport, TableThatOutgrowsThePackageIsRefusedAsItGrows) {
  // The smallest content of 2,000 x 20 cells (1.8 MB) fits a limit of
  // 2.5 MB, the numbers written do not: the export stops at the row where
  // the content passes the limit, leaving no file.
  auto pivot = LargePivot(&Cube, 2000, 20);
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  ods.SetPivotSource(pivot.get());
  ods.SetShowDialog(false);
  // The lowered limit lets the check made during writing take effect after a few megabytes instead
  // of 4 GiB.
  ods.SetMaxTableContent(2500000);
  ods.SetFileName(Dir.File("grown.ods"));
  const std::string message = Refusal([&] { ods.PerformExport(); });
  // The compared text ends just before the row number, which depends on how long the written
  // numbers are.
  EXPECT_EQ(message.rfind("The pivot table needs 2002 rows and 21 columns; its content passed the 2500000 bytes an "
                          "OpenDocument file holds at row ",
                          0),
            0u)
      << message;
  // Cells were read, so the check made beforehand let the table pass; fewer than 40,000 reads show
  // that the later one stopped it.
  EXPECT_GT(pivot->CellCalls, 0);
  EXPECT_LT(pivot->CellCalls, 2000 * 20) << "stopped before the last row";
  EXPECT_TRUE(Dir.List().empty());

  // Under the default limit the same table is written whole.
  TpvxODSExport whole(TpvxCustomExportFilter::TNoRegister{});
  whole.SetPivotSource(pivot.get());
  whole.SetShowDialog(false);
  whole.SetFileName(Dir.File("whole.ods"));
  EXPECT_TRUE(whole.PerformExport());
  // One file is expected because the refused export left none in the same folder.
  EXPECT_EQ(Dir.List().size(), 1u);
}

}  // namespace
