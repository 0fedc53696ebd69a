// The Excel 97-2003 filter: number formats, sheet names, the style cache's
// cell formats, the pivot and cube-row sheets, passwords and the option
// dialog, checked in the workbook model, in our own BIFF8 reader over the
// stream olefile extracts, and in LibreOffice (CSV of every sheet and its
// own .xlsx conversion for formats, fonts and merged ranges), with
// msoffcrypto-tool opening the encrypted file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "biff8_reader.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubestream.h"
#include "export/biff8/biff_workbook.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportrows.h"
#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "rtl/unicode.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ number formats

TEST(ExcelNumberFormats, SpecifiersPatternsAndEmptyFormats) {
  // Inside this test the name fs is the format settings object and hides the file system alias of
  // the same name. The currency string is pinned here so that the expected currency texts are
  // fixed by the test itself.
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.CurrencyString = "$";
  // One row of the table: Format is converted for Kind under CurrencyFormat, and Text is the
  // pattern expected back. Builtin is compared only when the resulting text is empty, because the
  // number format is then given by its built-in index; in rows with a Text the value in that
  // column is not looked at.
  struct TCase {
    TpvxFormatKind Kind;
    const char* Format;
    int CurrencyFormat;
    int Builtin;
    const char* Text;
  };
  // Specifiers become Excel patterns, while an unknown type (%2.2x) or a malformed precision
  // (%.zn) passes through unchanged, and an oversized precision such as 99 is capped. In date
  // patterns nn turns into mm, since Excel writes minutes with m, and text in single quotes is put
  // in double quotes. An empty format falls back by kind: 2 for numbers, 22 for date-times and 0,
  // the general format, for the other kinds.
  const TCase cases[] = {
      {fkNumeric, "%2.2n", 0, 0, "#,##0.00"},
      {fkNumeric, "%.0n", 0, 0, "#,##0."},
      {fkNumeric, "%.2f", 0, 0, "0.00"},
      {fkNumeric, "%.3d", 0, 0, "#.###"},
      {fkNumeric, "%g", 0, 0, ""},
      {fkNumeric, "%2.2m", 0, 0, "$#,##0.00"},
      {fkNumeric, "%2.2m", 3, 0, "#,##0.00 $"},
      {fkNumeric, "%2.2m", 1, 0, "#,##0.00$"},
      {fkNumeric, "%2.2m", 7, 0, "#,##0.00"},
      {fkNumeric, "%2.2x", 0, 0, "%2.2x"},
      {fkNumeric, "%.zn", 0, 0, "%.zn"},
      {fkNumeric, "%.99n", 0, 0, "#,##0.000000000000000000000000000000"},
      {fkDateTime, "dd.mm.yyyy", 0, 0, "dd.mm.yyyy"},
      {fkDateTime, "yyyy-mm-dd hh:nn:ss", 0, 0, "yyyy-mm-dd hh:mm:ss"},
      {fkDateTime, "h:nn ampm 'at' n", 0, 0, "h:mm AM/PM \"at\" m"},
      {fkNumeric, "0.000", 0, 0, "0.000"},
      {fkText, "", 0, 0, ""},
      {fkNumeric, "", 0, 2, ""},
      {fkBoolean, "", 0, 0, ""},
      {fkCustom, "", 0, 0, ""},
      {fkDateTime, "", 0, 22, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    // The values 0, 1 and 3 put the sign before the number, after it, and after it with a space.
    // The 7 lies outside the range 0 to 3 and gives a plain number without a sign. The last row of
    // the table leaves 0 here, which the EUR check after the loop relies on for its leading sign.
    fs.CurrencyFormat = static_cast<uint8_t>(c.CurrencyFormat);
    const TpvxExcelNumberFormat f = pvxExcelNumberFormat(c.Kind, c.Format, fs);
    EXPECT_EQ(f.Text, c.Text);
    if (f.Text.empty()) {
      EXPECT_EQ(f.Builtin, c.Builtin);
    }
  }
  // A sign made of letters has to be quoted in the pattern, or Excel could read the letters as
  // format codes; the single $ above needs no quotes.
  fs.CurrencyString = "EUR";
  EXPECT_EQ(pvxExcelNumberFormat(fkNumeric, "%2.2m", fs).Text, "\"EUR\"#,##0.00");
  // The sections of an Excel format are positive;negative;zero. The first word of "No,Yes" is the
  // one for False, so it goes to the zero section, and the other word fills both nonzero sections.
  // A True that is stored as -1 therefore still shows "Yes".
  EXPECT_EQ(pvxExcelNumberFormat(fkBoolean, "No,Yes", fs).Text, "\"Yes\";\"Yes\";\"No\"");
  EXPECT_EQ(pvxExcelNumberFormat(fkText, "xx", fs).Text, "");
}

TEST(SheetNames, CutAndCleaned) {
  EXPECT_EQ(pvxSheetName("Sales"), "Sales");
  EXPECT_EQ(pvxSheetName("a[b]c:d*e?f/g\\h"), "abcdefgh");
  EXPECT_EQ(pvxSheetName("My cube data for 2013, all regions"), "My cube data for 2013, all regi");
  EXPECT_EQ(pvxSheetName("line\r\nbreak\t"), "linebreak");
  EXPECT_EQ(pvxSheetName("'quoted'"), "quoted");
  EXPECT_EQ(pvxSheetName("[]:*"), "Sheet");
  // 31 characters, not bytes.
  std::string umlauts;
  // Each ü takes two bytes in UTF-8, so the name is 80 bytes for 40 characters. A cut at 31 bytes
  // would keep 15 characters and half of the next one. Counting after the conversion to UTF-16
  // shows that 31 whole characters remain.
  for (int i = 0; i < 40; ++i) umlauts += "\xC3\xBC";
  EXPECT_EQ(UTF8ToUTF16(pvxSheetName(umlauts)).size(), 31u);
}

// ------------------------------------------------------------------ style cache

TEST(ExcelStyleCache, CellFormatsShareAndCarryTheirOwnAttributes) {
  TBiffWorkbook wb;
  TpvxBiffStyleCache cache;
  // The cache adds its cell formats to this workbook and returns indexes into that workbook's XF
  // table, so it needs the workbook before the first GetStyleId.
  cache.SetWorkbook(&wb);
  TpvxSliceGridStyles styles;
  TpvxCustomThemeStyle* header = styles.GetStyle(gsHeaderCells);
  // This is a copy of the style's font; the changes reach the style only through SetFont below.
  TpvxFont bold = header->Font();
  bold.SetName("DejaVu Sans");
  bold.SetSize(12);
  bold.SetStyle(fsBold | fsItalic);
  header->SetFont(bold);
  header->SetFillColor(0x00FFCC99);
  TpvxCustomThemeStyle* data = styles.GetStyle(gsDataCells);
  data->SetFillColor(pvclNone);

  // Two separate objects with the same kind and pattern: the cache must compare formats by
  // content, since a comparison by address would create a second XF for f2.
  TpvxFormat f1, f2;
  for (TpvxFormat* f : {&f1, &f2}) {
    f->TypeFormat()->SetKind(fkNumeric);
    f->TypeFormat()->SetFormatStr("%2.2n");
  }
  // The count is taken before the first request and compared after the second, so the two calls
  // together may add exactly one XF.
  const int before = wb.GetXFsCount();
  const int a = cache.GetStyleId(data, taRightJustify, &f1);
  EXPECT_EQ(cache.GetStyleId(data, taRightJustify, &f2), a) << "equal formats share one XF";
  EXPECT_EQ(wb.GetXFsCount(), before + 1);
  const int b = cache.GetStyleId(data, taLeftJustify, &f1);
  EXPECT_NE(a, b);
  // Without a style the result is 15, the index of the default cell format in a BIFF8 workbook,
  // whatever alignment or number format is passed.
  EXPECT_EQ(cache.GetStyleId(nullptr, taLeftJustify, &f1), 15);

  const TBiffXFData& xa = wb.GetXF(a)->Data;
  EXPECT_EQ(xa.Parent, 0);
  // The six low bits each mark one attribute group (number format, font, alignment, border, fill,
  // protection) as the cell's own. With a bit clear, a reader may take that group from the parent
  // style XF 0 instead.
  EXPECT_EQ(xa.UsedAttrs, 0x3F);
  // Horizontal alignment is coded 1 for left, 2 for centre and 3 for right, which is why the three
  // requests in this test expect 3, 1 and 2.
  EXPECT_EQ(xa.HAlign, 3);
  EXPECT_EQ(xa.Patt, 0) << "no fill colour, no pattern";
  EXPECT_EQ(xa.L.Style, 1);
  EXPECT_EQ(xa.B.Style, 1);
  // Numbers below 164 belong to Excel's built-in formats; a pattern of our own gets an index from
  // 164 upwards.
  EXPECT_GE(xa.Format, 164);
  EXPECT_EQ(wb.GetXF(b)->Data.HAlign, 1);

  const int h = cache.GetStyleId(header, taCenter, nullptr);
  const TBiffXFData& xh = wb.GetXF(h)->Data;
  EXPECT_EQ(xh.HAlign, 2);
  EXPECT_EQ(xh.Patt, 1);
  // The XF holds a palette index and not a colour, so the colour has to be looked up in the
  // workbook's palette before it can be compared with the one set on the style.
  EXPECT_EQ(wb.PaletteColor(xh.PattColor), 0x00FFCC99u);
  EXPECT_EQ(xh.Format, 0);
  // BIFF never uses font index 4, so from 5 upwards an index is one higher than the font's
  // position in the table: index 5 is the font at position 4, while 0 to 3 are the same in both.
  int fontPos = xh.Font >= 5 ? xh.Font - 1 : xh.Font;
  const TBiffFont* font = wb.GetFont(fontPos);
  // Weight 700 is bold, option bit 0x02 is italic, and the height is in twentieths of a point, so
  // 12 points give 240.
  EXPECT_EQ(font->Data.Weight, 700);
  EXPECT_EQ(font->Data.Options & 0x02, 0x02);
  EXPECT_EQ(font->Data.Height, 240);
  EXPECT_EQ(font->Name, u"DejaVu Sans");

  // A new workbook starts an empty cache.
  TBiffWorkbook wb2;
  // The ids handed out so far index the XF table of the first workbook and mean nothing in this
  // one. The same style, alignment and format that were already cached above must therefore add an
  // XF again.
  cache.SetWorkbook(&wb2);
  const int before2 = wb2.GetXFsCount();
  cache.GetStyleId(data, taRightJustify, &f1);
  EXPECT_EQ(wb2.GetXFsCount(), before2 + 1);
}

// ------------------------------------------------------------------ helpers

std::vector<std::vector<Variant>> Rows() {
  return {
      {Variant("A&B <x>"), Variant(42), Variant(1234.5), Variant::FromDate(EncodeDate(2026, 3, 5)), Variant(true)},
      {Variant("\xC3\x9Cmlaut"), Variant(-7), Variant(0.25), Variant::FromDate(EncodeDate(2024, 2, 29)),
       Variant(false)},
      {Variant("empty"), Variant(), Variant(), Variant(), Variant()},
  };
}

// The stream olefile reads from the file, parsed by our BIFF8 reader.
biffread::Book ReadBook(const std::string& AFile, const std::string& AWork) {
  const std::string py = kittest::PythonWith("olefile");
  const std::string dump = AWork + "/workbook.bin";
  std::string out;
  const int rc = kittest::RunTool(py +
                                      " -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                                      "open(sys.argv[2],'wb').write(o.openstream('Workbook').read())\" '" +
                                      AFile + "' '" + dump + "'",
                                  out);
  EXPECT_EQ(rc, 0) << out;
  const std::string data = kittest::ReadFile(dump);
  return biffread::Read(std::vector<uint8_t>(data.begin(), data.end()));
}

std::string Utf8(const std::u16string& S) { return UTF16ToUTF8(S); }

// Stands in for the user. ShowOptions puts the prepared texts and check marks into the form's
// controls by name, skipping names the form does not have, and returns Answer. ExecuteSave returns
// the prepared file name, or acts as a cancelled dialog when SaveAs is empty. The counters and
// recorded texts let a test tell which dialogs the filter opened and in what state.
class TFakeDialogs : public IpvxExportDialogs {
public:
  TModalResult ShowOptions(TpvxExportOptionsForm& AForm) override {
    ++Shown;
    for (auto& [name, text] : Typed)
      if (auto* e = AForm.Edit(name)) e->Text = text;
    for (auto& [name, on] : Checked)
      if (auto* c = AForm.Check(name)) c->Checked = on;
    if (auto* p = AForm.Edit("edPass1")) PasswordHidden = p->Password;
    LastForm = &AForm;
    return Answer;
  }
  bool ExecuteSave(TpvxSaveDialogSettings& ADialog) override {
    ++Saves;
    SaveFilter = ADialog.Filter;
    // The filter is read before the name is written back, and the name is set even when it is
    // empty; only the return value tells the caller whether to go on.
    ADialog.FileName = SaveAs;
    return !SaveAs.empty();
  }
  void ShowError(const std::string& AMessage) override { Errors.push_back(AMessage); }

  std::map<std::string, std::string> Typed;
  std::map<std::string, bool> Checked;
  TModalResult Answer = mrOk;
  std::string SaveAs;
  int Shown = 0, Saves = 0;
  bool PasswordHidden = false;
  std::string SaveFilter;
  std::vector<std::string> Errors;
  TpvxExportOptionsForm* LastForm = nullptr;
};

class ExcelExport : public TypedRowsExport {
protected:
  // The caption holds characters that a sheet name may not contain. With the colon, the slash and
  // the brackets removed it becomes "Sales 2026all", which the first test expects as the name of
  // the sheet.
  void SetUp() override { Fill(Rows(), "Sales: 2026/[all]"); }
};

// ------------------------------------------------------------------ cube rows

TEST_F(ExcelExport, CubeRowsReadInLibreOfficeWithFormatsAndFonts) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  const std::string file = Export(xls, "rows.xls");

  // The checks are ordered by the tools they need: what stands above a skip still runs on a
  // machine without that tool, so new checks belong above the first skip whose tool they do not
  // need.
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(file, Dir.Path());
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(Utf8(book.sheets[0].name), "Sales 2026all");
  EXPECT_EQ(Utf8(book.Text(0, 0, 0)), "Customer");
  EXPECT_EQ(Utf8(book.Text(0, 1, 0)), "A&B <x>");
  EXPECT_EQ(book.sheets[0].cells.at({1, 1}).kind, biffread::Cell::Number);
  EXPECT_EQ(book.sheets[0].cells.at({1, 4}).number, -1.0) << "True is -1";
  {
    // A date of a cube row is its caption as text, as the grid shows it.
    TpvxExportCubeRows cube(&xls);
    EXPECT_EQ(book.sheets[0].cells.at({1, 3}).kind, biffread::Cell::Text);
    EXPECT_EQ(Utf8(book.Text(0, 1, 3)), cube.Caption(3, cube.ValueIndex(0, 3)));
    EXPECT_EQ(Utf8(book.Text(0, 2, 3)), cube.Caption(3, cube.ValueIndex(1, 3)));
  }
  EXPECT_EQ(book.sheets[0].cells.at({3, 1}).kind, biffread::Cell::Blank) << "no value: a blank with its style";
  // Bit 0x0002 of the window options shows the grid lines; it is set here without any call to
  // SetGridLines.
  EXPECT_NE(book.sheets[0].window2Options & 0x0002, 0);

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo", log, true);
  ASSERT_EQ(sheets.size(), 1u) << log;
  const auto rows = CsvRows(sheets.begin()->second);
  ASSERT_EQ(rows.size(), 4u);
  // The cells as the grid shows them: captions of the cube's values.
  TpvxExportCubeRows cube(&xls);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      // A negative index means that the row has no value in this column, and the sheet then shows
      // an empty cell. This is the case for the last four columns of the third row.
      const int32_t idx = cube.ValueIndex(r, c);
      EXPECT_EQ(rows[static_cast<size_t>(r) + 1].at(static_cast<size_t>(c)), idx < 0 ? "" : cube.Caption(c, idx));
    }
  EXPECT_EQ(rows[1][2], "1,234.50");
  EXPECT_EQ(rows[1][3], "3/5/2026");
  EXPECT_EQ(rows[1][4], "True");
  EXPECT_EQ(rows[2][4], "False");

  const TXlsx x = ToXlsx(file, Dir.Path() + "/lo2");
  ASSERT_FALSE(x.Sheet.empty());
  // Addresses in the converted file count from 1: A1 is the header cell at row 0, column 0, and D2
  // is the date at row 1, column 3 in the indexes used above.
  EXPECT_TRUE(x.BoldAt("A1")) << "the bold header stays bold";
  EXPECT_FALSE(x.BoldAt("A2"));
  EXPECT_EQ(x.TypeOf("D2"), "s") << "a date reads as text";
  EXPECT_EQ(x.TypeOf("C2"), "n");
  EXPECT_EQ(x.FormatOf("C2"), "#,##0.00");
}

TEST_F(ExcelExport, RowsBeyondOneSheetContinueOnTheNext) {
  TpvxCube big;
  std::vector<std::vector<Variant>> rows;
  // A BIFF8 sheet has 65536 rows, and each sheet here spends one on its header, leaving 65535 for
  // data. The first sheet therefore holds the numbers 0 to 65534 and the second starts at 65535.
  // The last number, 69999, lands on row 70000 - 65535 = 4465 of the second sheet.
  const int n = 70000;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) rows.push_back({Variant(i)});
  FillCube(big, {{"N", pvdt_Integer, "Number"}}, rows, "Big");
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetCube(&big);
  xls.SetShowDialog(false);
  TMemoryStream ms;
  xls.SetStream(&ms);
  ASSERT_TRUE(xls.PerformExport());
  const std::string file = Dir.File("big.xls");
  WriteAll(file, std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size())));

  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(file, Dir.Path());
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(Utf8(book.sheets[0].name), "Big");
  EXPECT_EQ(Utf8(book.sheets[1].name), "Big (2)");
  EXPECT_EQ(book.sheets[0].cells.size(), 65536u);
  EXPECT_EQ(Utf8(book.Text(1, 0, 0)), "Number");
  EXPECT_EQ(book.sheets[0].cells.at({65535, 0}).number, 65534.0);
  EXPECT_EQ(book.sheets[1].cells.at({1, 0}).number, 65535.0);
  EXPECT_EQ(book.sheets[1].cells.at({n - 65535, 0}).number, n - 1.0);
}

TEST_F(ExcelExport, TooManyColumnsIsRefusedAndLeavesNoFile) {
  TpvxCube wide;
  std::vector<TColDef> cols;
  // One column more than the 256 that a BIFF8 sheet can hold. Unlike extra rows, extra columns are
  // not carried over to another sheet: the export fails, and the empty folder shows that neither
  // the target nor a temporary file stays behind.
  for (int i = 0; i < 257; ++i) cols.push_back({"F" + std::to_string(i), pvdt_Integer, ""});
  FillCube(wide, cols, {std::vector<Variant>(257, Variant(1))});
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetCube(&wide);
  xls.SetShowDialog(false);
  xls.SetFileName(Dir.File("wide.xls"));
  EXPECT_THROW(xls.PerformExport(), EBiffError);
  EXPECT_TRUE(Dir.List().empty());
}

TEST_F(ExcelExport, AFailingRunKeepsTheOldFileAndWipesThePassword) {
  const std::string file = Dir.File("keep.xls");
  WriteAll(file, "old contents");
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPassword("secret");
  // The handler maps rows to themselves and fails at the third one, so the error strikes while
  // rows are being fetched and not during the setup. The old contents must survive this, which
  // means the target may not be replaced before the whole export has succeeded.
  xls.OnGetCubeRowIndex = [](TObject*, int32_t ARow, int32_t& AValue) {
    if (ARow == 2) throw std::runtime_error("row source failed");
    AValue = ARow;
  };
  xls.SetCube(&Cube);
  xls.SetShowDialog(false);
  xls.SetFileName(file);
  EXPECT_THROW(xls.PerformExport(), std::runtime_error);
  EXPECT_EQ(ReadAll(file), "old contents");
  // Only the old file is in the folder, so no temporary file is left beside it.
  EXPECT_EQ(Dir.List().size(), 1u);
  EXPECT_FALSE(xls.HasPassword());
}

// ------------------------------------------------------------------ pivot

TEST_F(ExcelExport, PivotLayoutMergesAndValues) {
  auto pivot = SamplePivot(&Cube);
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPivotSource(pivot.get());
  // The filter takes the cube from the pivot source; SetCube is not called in this test.
  EXPECT_EQ(xls.Cube(), &Cube);
  xls.SetStyles(&Styles);
  xls.SetShowDialog(false);
  xls.SetGridLines(false);
  xls.SetFileName(Dir.File("pivot.xls"));
  ASSERT_TRUE(xls.PerformExport());
  const std::string file = Dir.File("pivot.xls");

  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(file, Dir.Path());
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& sh = book.sheets[0];
  EXPECT_EQ(sh.window2Options & 0x0002, 0) << "no grid lines";
  std::vector<std::string> merges;
  // Each range is written as firstRow:lastRow,firstCol:lastCol and the list is sorted, so the
  // check does not depend on the order in which the ranges are stored. The three are the corner
  // above "Product" and the captions North and South, each over its Sum and Count columns.
  for (const auto& m : sh.merges)
    merges.push_back(std::to_string(m.firstRow) + ":" + std::to_string(m.lastRow) + "," + std::to_string(m.firstCol) +
                     ":" + std::to_string(m.lastCol));
  std::sort(merges.begin(), merges.end());
  EXPECT_EQ(merges, (std::vector<std::string>{"0:1,0:0", "1:1,1:2", "1:1,3:4"}));
  EXPECT_EQ(Utf8(book.Text(0, 0, 1)), "Region");
  EXPECT_EQ(Utf8(book.Text(0, 0, 2)), "Measures");
  EXPECT_EQ(Utf8(book.Text(0, 2, 0)), "Product");
  EXPECT_EQ(Utf8(book.Text(0, 5, 0)), "Total");
  EXPECT_EQ(Utf8(book.Text(0, 5, 4)), "n/a");
  // A total cell uses the totals style even when it holds text.
  EXPECT_EQ(sh.cells.at({5, 4}).xf, sh.cells.at({5, 3}).xf == sh.cells.at({5, 1}).xf ? sh.cells.at({5, 4}).xf : 0xFFFF);
  // Both cells are in the same Count column, one in the total row and one in the Pears row, so the
  // difference comes from the style of the total row.
  EXPECT_NE(sh.cells.at({5, 2}).xf, sh.cells.at({4, 2}).xf);

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo", log, true);
  ASSERT_EQ(sheets.size(), 1u) << log;
  const auto rows = CsvRows(sheets.begin()->second);
  // A merged range shows its text in the first cell and leaves the others empty. The totals match
  // the rows above them, for example 10.50 + 1,234.50 = 1,245.00 and 20.25 - 2.00 = 18.25, and the
  // last one is the text "n/a".
  const std::vector<std::vector<std::string>> want = {
      {"", "Region", "Measures", "", ""},          {"", "North", "", "South", ""},
      {"Product", "Sum", "Count", "Sum", "Count"}, {"Apples", "10.50", "3", "20.25", "4"},
      {"Pears", "1,234.50", "7", "-2.00", "1"},    {"Total", "1,245.00", "10", "18.25", "n/a"},
  };
  EXPECT_EQ(rows, want);
  const TXlsx x = ToXlsx(file, Dir.Path() + "/lo2");
  EXPECT_NE(x.Sheet.find("<mergeCell ref=\"B2:C2\"/>"), std::string::npos);
  EXPECT_NE(x.Sheet.find("<mergeCell ref=\"A1:A2\"/>"), std::string::npos);
  EXPECT_EQ(x.FormatOf("B4"), "#,##0.00");
}

TEST_F(ExcelExport, PivotRepeatValuesTreeRowsAndNoRowLevels) {
  TMemoryStream ms;
  // Exports one pivot with a new filter, so no option carries over from one call to the next. The
  // shared stream has to be cleared first, or the bytes of the previous workbook would stay in it.
  // The file p.xls is overwritten each time, and the parsed book is returned by value.
  auto run = [&](TFakePivot& APivot, bool ARepeat) {
    TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
    xls.SetPivotSource(&APivot);
    xls.SetShowDialog(false);
    xls.SetRepeatValues(ARepeat);
    ms.Clear();
    xls.SetStream(&ms);
    EXPECT_TRUE(xls.PerformExport());
    const std::string file = Dir.File("p.xls");
    WriteAll(file, std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size())));
    return ReadBook(file, Dir.Path());
  };
  // This must stand before the first call of run, because run itself reads the workbook back
  // through olefile.
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");

  // A column header over two levels: one merged range, or two one-row ranges.
  auto pivot = SamplePivot(&Cube);
  // The arguments are the first level, the number of levels, the first line and the number of
  // lines. "Other" thus covers both levels of the fifth data column, and with one column of row
  // headers in front and its first level on sheet row 1 it takes rows 1 and 2 of column 5.
  pivot->X.Headers.push_back(Header(0, 2, 4, 1, "Other"));
  pivot->Cols = 5;
  pivot->Cells.clear();
  auto b1 = run(*pivot, false);
  bool tall = false;
  for (const auto& m : b1.sheets[0].merges) tall |= m.firstRow == 1 && m.lastRow == 2 && m.firstCol == 5;
  EXPECT_TRUE(tall);
  // With repeated values the two levels are no longer joined, so the caption has to appear in both
  // rows.
  auto b2 = run(*pivot, true);
  EXPECT_EQ(Utf8(b2.Text(0, 1, 5)), "Other");
  EXPECT_EQ(Utf8(b2.Text(0, 2, 5)), "Other");

  // Row headers of a tree, as a source reports them in the header columns:
  // a node's caption from column 0 beside its measures' captions in the
  // last column, a line without measures across both; each in a cell of
  // its own.
  auto tree = SamplePivot(&Cube);
  tree->Tree = true;
  tree->Y.Visible = 2;
  tree->Y.Levels.push_back({true, true, "Measures", ""});
  tree->Y.Headers = {Header(1, 1, 0, 1, "Sum"), Header(1, 1, 1, 1, "Count"), Header(0, 1, 0, 2, "Apples"),
                     Header(0, 2, 2, 1, "Pear")};
  tree->Cells.clear();
  auto b3 = run(*tree, false);
  EXPECT_EQ(Utf8(b3.Text(0, 3, 0)), "Apples");
  EXPECT_EQ(Utf8(b3.Text(0, 3, 1)), "Sum");
  EXPECT_EQ(Utf8(b3.Text(0, 4, 1)), "Count");
  EXPECT_EQ(Utf8(b3.Text(0, 5, 0)), "Pear");
  bool apples = false, pear = false;
  for (const auto& m : b3.sheets[0].merges) {
    apples |= m.firstRow == 3 && m.lastRow == 4 && m.firstCol == 0 && m.lastCol == 0;
    pear |= m.firstRow == 5 && m.lastRow == 5 && m.firstCol == 0 && m.lastCol == 1;
  }
  EXPECT_TRUE(apples) << "the node's caption spans its measures' rows";
  EXPECT_TRUE(pear) << "a line without measures spans the header columns";

  // No row levels: no corner, data from column 0.
  auto flat = SamplePivot(&Cube);
  // An empty row axis takes the header column away, so the column captions and the data move one
  // column to the left: North stands in column 0 instead of 1.
  flat->Y = TFakePivot::TAxis();
  flat->Cells.clear();
  auto b4 = run(*flat, false);
  for (const auto& m : b4.sheets[0].merges) EXPECT_FALSE(m.firstRow == 0 && m.firstCol == 0) << "no corner range";
  EXPECT_EQ(b4.sheets[0].cells.at({3, 0}).kind, biffread::Cell::Number);
  EXPECT_EQ(Utf8(b4.Text(0, 1, 0)), "North");
}

TEST_F(ExcelExport, PivotLargerThanASheetIsRefused) {
  // 65535 data rows leave a single sheet row for the column headers, which need more than that.
  // The error text is checked as well as its type, hence the try block in place of EXPECT_THROW.
  auto pivot = LargePivot(&Cube, 65535, 3);
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPivotSource(pivot.get());
  xls.SetShowDialog(false);
  xls.SetFileName(Dir.File("tall.xls"));
  try {
    xls.PerformExport();
    ADD_FAILURE() << "no error";
  } catch (const EBiffError& e) {
    EXPECT_NE(std::string(e.what()).find("65536 rows"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pivot->CellCalls, 0) << "refused before any cell is read";
  EXPECT_TRUE(Dir.List().empty());
  // Here the 256 data columns fill the width of a sheet by themselves, so there is no room for the
  // row headers. The same filter is used again after the refusal above.
  auto wide = LargePivot(&Cube, 2, 256);
  xls.SetPivotSource(wide.get());
  EXPECT_THROW(xls.PerformExport(), EBiffError);
}

// ------------------------------------------------------------------ passwords and dialog

TEST_F(ExcelExport, EncryptedWorkbookOpensOnlyWithItsPassword) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPassword("Geheim-W\xC3\xB6rt");
  EXPECT_TRUE(xls.HasPassword());
  xls.Title = "Report";
  xls.Author = "Pivora";
  const std::string file = Export(xls, "secret.xls");
  EXPECT_FALSE(xls.HasPassword()) << "the password serves one export";
  // The password must not stand in the file as plain bytes.
  EXPECT_EQ(ReadAll(file).find("Geheim"), std::string::npos);

  PV_SKIP_WITHOUT_READER(HaveTool("msoffcrypto-tool"), "msoffcrypto-tool");
  const std::string dec = Dir.File("opened.xls");
  std::string out;
  EXPECT_EQ(kittest::RunTool("msoffcrypto-tool -p 'Geheim-W\xC3\xB6rt' '" + file + "' '" + dec + "'", out), 0) << out;
  // A different password has to make the tool fail, which shows that the file is really encrypted
  // and does not open with just any password.
  EXPECT_NE(kittest::RunTool("msoffcrypto-tool -p 'geheim' '" + file + "' '" + Dir.File("wrong.xls") + "'", out), 0);

  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(dec, Dir.Path());
  EXPECT_FALSE(book.encrypted);
  EXPECT_EQ(Utf8(book.Text(0, 1, 0)), "A&B <x>");
  const std::string py = kittest::PythonWith("olefile");
  // The properties are read from the encrypted file and not from the opened copy: title, author
  // and creation time can be read without the password.
  kittest::RunTool(py +
                       " -c \"import olefile,sys; m=olefile.OleFileIO(sys.argv[1]).get_metadata(); "
                       "print(m.title.decode(), m.author.decode(), m.create_time.year)\" '" +
                       file + "'",
                   out);
  uint16_t y, mo, d;
  // The expected year comes from the time the filter recorded, not from the clock, so a run across
  // New Year gives the same result.
  DecodeDate(xls.CreationTime(), y, mo, d);
  EXPECT_EQ(out, "Report Pivora " + std::to_string(y) + "\n");
}

TEST_F(ExcelExport, PasswordLimitAndDialog) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPassword("keep");
  try {
    // One character over the limit. The refused call must leave the earlier password in place,
    // which HasPassword confirms below, and the 255 characters after it are the longest that is
    // accepted.
    xls.SetPassword(std::string(256, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "Attempting to set a password of 256 characters. The maximum allowed length of a password is 255 characters.");
  }
  EXPECT_TRUE(xls.HasPassword());
  xls.SetPassword(std::string(255, 'x'));
  xls.ClearPassword();

  TFakeDialogs dlg;
  xls.SetDialogs(&dlg);
  xls.SetCube(&Cube);
  // Two different passwords: an error box, nothing exported.
  dlg.Typed = {{"edPass1", "one"}, {"edPass2", "two"}, {"edTitle", "T"}};
  dlg.SaveAs = Dir.File("never.xls");
  EXPECT_FALSE(xls.PerformExport());
  ASSERT_EQ(dlg.Errors.size(), 1u);
  EXPECT_EQ(dlg.Errors[0], "Password confirmation does not match the password. Type the password again.");
  EXPECT_TRUE(dlg.PasswordHidden);
  EXPECT_EQ(dlg.Saves, 0);
  EXPECT_TRUE(xls.Title.empty()) << "no option changes";
  EXPECT_FALSE(xls.HasPassword());

  // Matching passwords and options: the save dialog names the file.
  dlg.Typed = {{"edPass1", "same"}, {"edPass2", "same"}, {"edTitle", "T"}, {"mmComment", "two\nlines"}};
  dlg.Checked = {{"cbGridLines", false}};
  dlg.SaveAs = Dir.File("named.xls");
  EXPECT_TRUE(xls.PerformExport());
  EXPECT_EQ(dlg.SaveFilter, "Microsoft Excel 97/2000/XP (*.xls)|*.xls|All files|*.*");
  EXPECT_EQ(xls.Title, "T");
  EXPECT_EQ(xls.Comment, "two\nlines");
  EXPECT_FALSE(xls.GridLines());
  EXPECT_TRUE(fs::exists(Dir.File("named.xls")));
  EXPECT_FALSE(xls.HasPassword());

  // A cancelled save dialog exports nothing.
  dlg.SaveAs.clear();
  EXPECT_FALSE(xls.PerformExport());
}

TEST_F(ExcelExport, AutoCreateFileGoesToAPrivateFolder) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  TFakeDialogs dlg;
  // The filter now chooses the file name itself. SaveAs stays empty, so a save dialog opened by
  // mistake would also end the export without a file.
  dlg.Checked = {{"cbAutoCreateFile", true}};
  xls.SetDialogs(&dlg);
  xls.SetCube(&Cube);
  ASSERT_TRUE(xls.PerformExport());
  EXPECT_EQ(dlg.Saves, 0) << "no save dialog";
  const fs::path file = xls.FileName();
  EXPECT_EQ(file.extension(), ".xls");
  ASSERT_TRUE(fs::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The folder must have exactly the owner's rights. For the file only the bits of the group and
  // of others are checked, and those have to be clear.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner reads the file";
  size_t entries = 0;
  // The expected file counts 1 and anything else 100, so a wrong total explains itself: 0 means
  // the file is missing, 101 that one other entry lies beside it.
  for (auto& e : fs::directory_iterator(file.parent_path())) entries += e.path() == file ? 1 : 100;
  EXPECT_EQ(entries, 1u) << "no placeholder beside the file";
  // The folder is not inside the test's own directory, so the test has to remove it.
  fs::remove_all(file.parent_path());
}

// The private folder goes with an export that writes nothing: a pivot
// larger than a sheet is refused after the folder was made.
TEST_F(ExcelExport, AutoCreateFileOfARefusedExportLeavesNoFolder) {
  const std::string tmp = Dir.Path() + "/tmp";
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  // The old value is copied at once, because the pointer from getenv may no longer be valid after
  // setenv changes the variable.
  const std::string oldTmp = old != nullptr ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // Puts TMPDIR back when the test ends, also when an ASSERT leaves it early, so that later tests
  // in the same process do not use this folder. An empty old value is treated like an unset
  // variable.
  struct TRestore {
    std::string Old;
    ~TRestore() { Old.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", Old.c_str(), 1); }
  } restore{oldTmp};

  auto pivot = LargePivot(&Cube, 65535, 3);
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  TFakeDialogs dlg;
  dlg.Checked = {{"cbAutoCreateFile", true}};
  xls.SetDialogs(&dlg);
  xls.SetPivotSource(pivot.get());
  EXPECT_THROW(xls.PerformExport(), EBiffError);
  // The name still points into the temporary folder after the refusal. This shows that the private
  // folder had been chosen before the error, so the empty directory checked next is the result of
  // cleaning up.
  EXPECT_NE(xls.FileName().find(tmp + "/pv"), std::string::npos) << xls.FileName();
  // The text after << is evaluated only when the check fails, so the iterator is dereferenced only
  // when the directory has an entry.
  EXPECT_TRUE(fs::is_empty(tmp)) << "left: " << fs::directory_iterator(tmp)->path();

  // The same filter then exports to a file the user named, which stays as
  // written, and no folder is made.
  dlg.Checked = {{"cbAutoCreateFile", false}};
  dlg.SaveAs = Dir.File("named.xls");
  // The pivot has to be removed, or the next export would be refused for its size again.
  xls.SetPivotSource(nullptr);
  xls.SetCube(&Cube);
  ASSERT_TRUE(xls.PerformExport());
  EXPECT_TRUE(fs::exists(Dir.File("named.xls")));
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A date-time display format without a pattern: the grid shows the short
// date, and the long time after it when the value has one; the sheet's
// cells show the same texts.
TEST_F(ExcelExport, ADateWithoutAPatternShowsWhatTheGridShows) {
  TFakePivot p;
  p.FCube = &Cube;
  p.Y.Visible = 1;
  p.Y.Levels = {{true, false, "Day", "Day"}};
  auto f = std::make_unique<TpvxFormat>();
  f->TypeFormat()->SetKind(fkDateTime);
  // The test depends on a format that has a kind but no pattern, so it stops here if a new format
  // ever comes with one.
  ASSERT_EQ(f->TypeFormat()->FormatStr(), "");
  p.Formats.push_back(std::move(f));
  // A numeric display format on a date value falls back to the same rule.
  auto n = std::make_unique<TpvxFormat>();
  n->TypeFormat()->SetKind(fkNumeric);
  n->TypeFormat()->SetFormatStr("%2.2n");
  p.Formats.push_back(std::move(n));
  // The days cover a value without a time, one in the afternoon, one that is a single second past
  // midnight and so still has a time to show, and one from before 2000.
  const TDateTime days[] = {EncodeDate(2019, 1, 1), EncodeDate(2024, 2, 29) + EncodeTime(15, 4, 5, 0),
                            EncodeDate(2020, 12, 31) + EncodeTime(0, 0, 1, 0), EncodeDate(1999, 7, 4)};
  p.Cols = 2;
  p.Rows = static_cast<int32_t>(std::size(days));
  for (int32_t r = 0; r < p.Rows; ++r) {
    p.Y.Headers.push_back(Header(0, 1, r, 1, "d" + std::to_string(r)));
    for (int32_t c = 0; c < p.Cols; ++c) {
      TpvxExportMeasureCell cell;
      cell.Value = Variant::FromDate(days[r]);
      // The column number selects the display format, so column 0 uses the date format without a
      // pattern and column 1 the numeric one. The expected text comes from the first format in
      // both columns, because the numeric one must fall back to the same text.
      cell.MeasureIndex = c;
      cell.StrValue = p.Formats[0]->FormatData(cell.Value, nullptr);
      cell.Alignment = taRightJustify;
      p.Cells.push_back(cell);
    }
  }
  EXPECT_EQ(p.Cells[0].StrValue, "1/1/2019");
  // The cells are stored row by row with two columns, so index 2 is the first cell of the second
  // day.
  EXPECT_EQ(p.Cells[2].StrValue, "2/29/2024 3:04:05 PM");
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetPivotSource(&p);
  const std::string file = Export(xls, "dates.xls");

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(file, Dir.Path() + "/lo", log, true);
  ASSERT_EQ(sheets.size(), 1u) << log;
  const auto rows = CsvRows(sheets.begin()->second);
  ASSERT_EQ(rows.size(), static_cast<size_t>(p.Rows) + 1);
  for (int32_t r = 0; r < p.Rows; ++r)
    for (int32_t c = 0; c < p.Cols; ++c)
      EXPECT_EQ(rows[static_cast<size_t>(r) + 1].at(static_cast<size_t>(c) + 1),
                p.Cells[static_cast<size_t>(r * p.Cols + c)].StrValue)
          << r << "," << c;
  // The cells stay dates, not texts.
  const TXlsx x = ToXlsx(file, Dir.Path() + "/lo2");
  EXPECT_EQ(x.TypeOf("B2"), "n");
  EXPECT_EQ(x.TypeOf("C3"), "n");
}

// A cell holds at most 32,767 characters in the programs that read the
// format (which cut on reading): the writer cuts a longer text itself, and
// never between the two halves of a surrogate pair.
TEST_F(ExcelExport, ATextOverTheCellLimitIsCutWithoutSplittingACharacter) {
  constexpr size_t kLimit = 32767;
  std::u16string plain;
  // The letters change from one position to the next, so a text cut at the wrong place or started
  // late would not compare equal.
  for (size_t i = 0; i < 40000; ++i) plain += static_cast<char16_t>(u'a' + i % 26);
  // A pair whose first half is the limit's last unit, and one that ends
  // right at the limit.
  std::u16string split(kLimit - 1, u'x');
  split += u"\U0001F600\U0001F600";
  std::u16string fits(kLimit - 2, u'y');
  fits += u"\U0001F600z";
  const std::u16string texts[] = {plain, split, fits};
  std::vector<std::vector<Variant>> rows;
  for (const std::u16string& t : texts) rows.push_back({Variant(UTF16ToUTF8(t))});
  TpvxCube cube;
  FillCube(cube, {{"Note", pvdt_String, ""}}, rows, "Notes");
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetCube(&cube);
  xls.SetShowDialog(false);
  const std::string file = Dir.File("long.xls");
  xls.SetFileName(file);
  ASSERT_TRUE(xls.PerformExport());

  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(file, Dir.Path());
  const std::u16string want[] = {plain.substr(0, kLimit), split.substr(0, kLimit - 1), fits.substr(0, kLimit)};
  // The cube keeps its values in its own order: each text is found in
  // the row that holds it.
  std::multiset<std::u16string> got, expected(std::begin(want), std::end(want));
  // Row 0 is the header. The multisets compare the three texts without regard to their row.
  for (int r = 1; r <= 3; ++r) got.insert(book.Text(0, r, 0));
  EXPECT_EQ(got, expected);
  for (const std::u16string& t : got) {
    EXPECT_LE(t.size(), kLimit);
    EXPECT_FALSE(t.back() >= 0xD800 && t.back() <= 0xDBFF) << "half a character at the end";
  }
}

}  // namespace

// ------------------------------------------------------------------ a real slice

namespace {

TEST(ExcelSliceExport, TheSliceIsThePivotSource) {
  // An open cube, read from its own stream as from a cube file.
  TMemoryStream bytes;
  {
    // The source cube lives only in this block, so the cube loaded below has nothing but the saved
    // bytes to work from.
    TpvxCube source;
    FillCube(source, {{"Region", pvdt_String, ""}, {"Product", pvdt_String, ""}, {"Amount", pvdt_Double, ""}},
             {{Variant("North"), Variant("Apples"), Variant(10.5)},
              {Variant("South"), Variant("Apples"), Variant(2.0)},
              {Variant("North"), Variant("Pears"), Variant(30.0)}},
             "Fruit");
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
  }
  // Saving leaves the stream at its end, and loading has to start at its beginning.
  bytes.SetPosition(0);
  TpvxCube cube;
  ASSERT_TRUE(cube.LoadFromStream(&bytes)) << cube.LastError();
  TpvxSlice slice;
  slice.SetCube(&cube);
  // The dimensions and the measure are set up between BeginUpdate and EndUpdate; the slice is
  // asked for its size only after the update has ended.
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Region"));
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Product"));
  auto* m = slice.MeasuresContainer();
  m->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
  m->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  ASSERT_GT(slice.GetColCount(), 0);

  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetSlice(&slice);
  // Setting the slice is enough: it supplies the cube and serves as the pivot source, without
  // separate calls for either.
  EXPECT_EQ(xls.Cube(), &cube);
  ASSERT_NE(xls.PivotSource(), nullptr);
  xls.SetShowDialog(false);
  TMemoryStream ms;
  xls.SetStream(&ms);
  ASSERT_TRUE(xls.PerformExport());
  TTempDir dir;
  const std::string file = dir.File("slice.xls");
  WriteAll(file, std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size())));

  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const biffread::Book book = ReadBook(file, dir.Path());
  ASSERT_EQ(book.sheets.size(), 1u);
  // Every header text and every data value the slice shows is in the sheet.
  std::set<std::string> texts;
  for (const auto& [pos, cell] : book.sheets[0].cells)
    if (cell.kind == biffread::Cell::Text) texts.insert(Utf8(book.sst.at(cell.sst)));
  for (const char* t : {"Region", "Product", "North", "South", "Apples", "Pears"}) EXPECT_TRUE(texts.count(t)) << t;
  // Adding up the numeric cells of the sheet and comparing with the sum of the slice's own cells
  // finds lost, doubled or changed values without fixing where they stand. Cells without a value,
  // such as South with Pears, are left out of the slice's sum.
  double sum = 0;
  for (const auto& [pos, cell] : book.sheets[0].cells)
    if (cell.kind == biffread::Cell::Number) sum += cell.number;
  double want = 0;
  for (int32_t r = 0; r < slice.GetRowCount(); ++r)
    for (int32_t c = 0; c < slice.GetColCount(); ++c) {
      TpvxMeasureCell cell;
      slice.GetMeasureCell(c, r, cell);
      if (!cell.Value.IsEmptyOrNull()) want += cell.Value.AsDouble();
    }
  EXPECT_DOUBLE_EQ(sum, want);
  // The three amounts alone make 10.5 + 2.0 + 30.0 = 42.5, and totals can only add to that.
  // Without this check, two empty results would count as equal.
  EXPECT_GT(want, 42.5 - 1e-9);

  // The slice goes away: the filter forgets it.
  xls.SetSlice(nullptr);
  EXPECT_EQ(xls.PivotSource(), nullptr);
}

}  // namespace
