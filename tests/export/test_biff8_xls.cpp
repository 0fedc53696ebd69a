// Complete .xls files checked by independent readers: LibreOffice converts
// the workbook to CSV sheet by sheet, and msoffcrypto-tool decrypts the
// password-protected form (a wrong password must fail).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sstream>
#include "tests/pv_readers.h"

#include "biff8_reader.h"
#include "export/biff8/biff_file.h"
#include "rtl/streams.h"
#include "support_kittools.h"

namespace fs = std::filesystem;

namespace {

using pvtest::HaveTool;

// A file that can't be opened yields an empty string rather than an error, so a missing log or
// dump shows up as a failed comparison in the caller.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Quote(const std::string& s) {
  // LibreOffice quotes a field holding the separator, the quote or a line break.
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    // A quote inside the field is doubled, so a"b becomes "a""b". The sample text Komma, Wert only
    // gains the outer quotes, because of its comma.
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Raw cell values, as the CSV filter writes them without "as shown".
std::string Num(double v) {
  char buf[32];
  // Fifteen significant digits hide binary rounding noise, and %g drops trailing zeros: -4.5 stays
  // -4.5 although the cell format 0.00 would show -4.50. The longest possible result, with sign
  // and three-digit exponent, fits in the buffer.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Compares line by line so a mismatch reports the line, not the whole file.
void ExpectSameCsv(const std::string& got, const std::string& want, const std::string& sheet) {
  std::istringstream g(got), w(want);
  std::string gl, wl;
  int line = 1;
  for (;; ++line) {
    // Both streams are read on each pass, so a text that ends early is noticed as a difference (hg
    // != hw) and not taken for a match. getline strips the line break, so a missing final newline
    // goes unreported.
    bool hg = static_cast<bool>(std::getline(g, gl)), hw = static_cast<bool>(std::getline(w, wl));
    if (!hg && !hw) return;
    if (hg != hw || gl != wl) {
      // Non-fatal, so the caller goes on to the next sheet. Only the first difference is reported,
      // cut to 300 bytes because one cell holds about 9000.
      ADD_FAILURE() << sheet << ", line " << line << ":\n got:  " << gl.substr(0, 300)
                    << "\n want: " << wl.substr(0, 300);
      return;
    }
  }
}

// The workbook under test and the CSV text each sheet must convert to.
struct Sample {
  std::unique_ptr<TBiffWorkbook> wb;
  std::vector<std::pair<std::string, std::string>> csv;  // sheet name, expected text
};

// Each cell is written twice, once into the workbook and once into a grid of expected strings. A
// change to an Add call needs the matching put, or the comparison fails.
Sample BuildSample() {
  Sample s;
  s.wb = std::make_unique<TBiffWorkbook>();
  TBiffWorkbook& wb = *s.wb;

  // Seven fonts beyond the defaults, each behind its own cell format.
  struct F {
    const char* name;
    int height;
    int weight;
    uint16_t options;
    int underline;
  };
  // The order matters: fontXF keeps it, and the cells below pick formats by index, such as 0 for
  // the title, 1 for the heads, 3 for the total row and 6 on the second sheet.
  const F fonts[] = {{"Arial", 280, 700, 0, 0},           {"Times New Roman", 240, 400, 2, 0},
                     {"Courier New", 180, 400, 0, 0},     {"Verdana", 200, 700, 0, 1},
                     {"Georgia", 220, 400, 8, 0},         {"DejaVu Sans", 160, 400, 0, 0},
                     {"Liberation Serif", 260, 700, 2, 0}};
  std::vector<int> fontXF;
  for (const F& f : fonts) {
    auto font = std::make_unique<TBiffFont>();
    font->SetName(f.name);
    font->Data.Height = f.height;
    font->Data.Weight = static_cast<uint16_t>(f.weight);
    font->Data.Options = f.options;
    font->Data.Underline = f.underline;
    // fontXF.size() is read before the push_back below, so the factors run from 1 to 7 and each
    // font gets its own colour. The largest, 0x203040 * 7 = 0xE151C0, still fits in 24 bits.
    font->Data.Color = static_cast<uint16_t>(wb.AddColor(0x203040 * (fontXF.size() + 1)));
    TBiffXFData xf;
    xf.Font = wb.AddFont(std::move(font));
    fontXF.push_back(wb.AddXF(xf));
  }
  TBiffXFData money;
  money.Format = wb.AddFormat(std::string("0.00"));
  money.HAlign = 3;
  const int moneyXF = wb.AddXF(money);
  TBiffXFData date;
  date.Format = wb.AddFormat(std::string("yyyy-mm-dd"));
  const int dateXF = wb.AddXF(date);

  const char* words[] = {"Äpfel", "Ωμέγα", "日本語", "Crème brûlée", "Łódź", "Komma, Wert"};
  TBiffSheet* a = wb.NewSheet("Übersicht");
  std::vector<std::vector<std::string>> grid;
  // Grows the grid on demand and leaves skipped cells as empty strings, which is what blank and
  // merged-away cells must give in the CSV. Rows may end up with different lengths; toCsv evens
  // them out.
  auto put = [&](int r, int c, const std::string& v) {
    if (grid.size() <= static_cast<size_t>(r)) grid.resize(static_cast<size_t>(r) + 1);
    if (grid[static_cast<size_t>(r)].size() <= static_cast<size_t>(c))
      grid[static_cast<size_t>(r)].resize(static_cast<size_t>(c) + 1);
    grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = v;
  };
  a->AddText(0, 0, fontXF[0], "Quartalsbericht – Übersicht");
  for (int c = 1; c < 5; ++c) a->AddBlank(0, c, fontXF[0]);
  // The bounds read left, top, right, bottom: columns 0 to 4 of row 0 here, columns 0 and 1 of row
  // 47 further down. Only the top left cell carries text.
  a->MergeCells({0, 0, 4, 0});
  put(0, 0, "Quartalsbericht – Übersicht");
  const char* heads[] = {"Name", "Betrag", "Datum", "Notiz", "Quadrat"};
  for (int c = 0; c < 5; ++c) {
    a->AddText(1, c, fontXF[1], heads[c]);
    put(1, c, heads[c]);
  }
  double total = 0;
  for (int i = 0; i < 45; ++i) {
    int r = 2 + i;
    std::string name = "Posten " + std::to_string(i + 1) + " " + words[i % 6];
    a->AddText(r, 0, fontXF[static_cast<size_t>(i % 7)], name);
    put(r, 0, name);
    // Runs from -5.75 to 49.25 in steps of 1.25. All values are multiples of 0.25 and so exact in
    // binary, which lets total reach exactly 978.75 without rounding.
    double amount = (i + 1) * 1.25 - 7;
    total += amount;
    a->AddNumber(r, 1, moneyXF, amount);
    put(r, 1, Num(amount));
    // Dates are number cells with a date format; the CSV carries the values.
    a->AddNumber(r, 2, dateXF, 45292 + 3 * i);
    put(r, 2, std::to_string(45292 + 3 * i));
    std::string note = "Bemerkung " + std::to_string(i) + ": ";
    // The modulus 5 leaves out the sixth word, the one with a comma, so notes stay unquoted while
    // every sixth item name needs quotes. The trailing space is part of the expected text.
    for (int k = 0; k < 12; ++k) note += words[(i + k) % 5] + std::string(" ");
    a->AddText(r, 3, 15, note);
    put(r, 3, note);
    a->AddNumber(r, 4, 15, i * i);
    put(r, 4, std::to_string(i * i));
  }
  // One text longer than a whole record, and a merged label row.
  std::string longText;
  for (int k = 0; longText.size() < 9000; ++k) longText += "Länge" + std::to_string(k) + " ";
  a->AddText(47, 3, 15, longText);
  put(47, 3, longText);
  a->AddText(47, 0, fontXF[3], "Summe");
  a->AddBlank(47, 1, fontXF[3]);
  a->MergeCells({0, 47, 1, 47});
  put(47, 0, "Summe");
  a->AddNumber(47, 4, moneyXF, total);
  put(47, 4, Num(total));

  TBiffSheet* b = wb.NewSheet("Zweite Tabelle");
  // Written out by hand to match the cells below. Empty strings stand for cells that are never
  // added, so the last line must read ,,ende.
  std::vector<std::vector<std::string>> grid2 = {{"漢字", "3", "😀 smile"}, {"naïve", "-2.5", ""}, {"", "", "ende"}};
  b->AddText(0, 0, 15, "漢字");
  b->AddNumber(0, 1, 15, 3);
  b->AddText(0, 2, fontXF[6], "😀 smile");
  b->AddText(1, 0, 15, "naïve");
  b->AddNumber(1, 1, 15, -2.5);
  b->AddText(2, 2, 15, "ende");

  auto toCsv = [](const std::vector<std::vector<std::string>>& g) {
    size_t width = 0;
    for (auto& row : g) width = std::max(width, row.size());
    std::string out;
    // The row is copied because resize pads it to the widest row. Every line then has the same
    // number of commas: the title row, with one filled cell of five, ends in four.
    for (auto row : g) {
      row.resize(width);
      for (size_t c = 0; c < width; ++c) {
        if (c > 0) out += ',';
        out += Quote(row[c]);
      }
      out += "\n";
    }
    return out;
  };
  // Title, heads, 45 items and the total row make 48 expected lines.
  grid.resize(48);
  s.csv.emplace_back("Übersicht", toCsv(grid));
  s.csv.emplace_back("Zweite Tabelle", toCsv(grid2));
  return s;
}

class TempDir {
public:
  TempDir() {
    char tmpl[] = "/tmp/pvxlsXXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// One LibreOffice run over one file, exporting every sheet to CSV.
std::map<std::string, std::string> ConvertToCsv(const fs::path& xls, const fs::path& work) {
  std::string log;
  auto res = kittest::SofficeCsvSheets(xls.string(), work.string(), log);
  // Kept in the work directory so that the assertions on the sheet count can print it.
  kittest::WriteFile((work / "soffice.log").string(), log);
  return res;
}

}  // namespace

// Saving, flushing again and saving with a password all use the same workbook object, so the test
// also relies on repeated exports giving the same content. The plain file is checked first; the
// decrypted copy must then yield the same CSV.
TEST(BiffXls, LibreOfficeReadsEverySheetAndMsoffcryptoDecrypts) {
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  TempDir tmp;
  Sample sample = BuildSample();
  TBiffSummaryInfo info;
  info.Title = "Bericht";
  info.Author = "Pivora";
  info.CreationTime = 45292.5;

  fs::path plain = tmp.path / "plain.xls";
  BiffSaveWorkbookToFile(*sample.wb, plain.string(), info);
  // The workbook holds a shared string table longer than one record.
  {
    TBiffStream st;
    sample.wb->Flush(&st);
    int continues = 0;
    for (int i = 0; i < st.GetRecCount(); ++i)
      if (st.GetRecord(i).GetRecID() == 0x003C) ++continues;
    EXPECT_GE(continues, 2);
    EXPECT_GT(sample.wb->GetFontsCount(), 9);
  }

  // The compound file holds the workbook stream byte for byte and the two
  // summary streams (read back with olefile when it is there).
  if (access("/usr/bin/python3", X_OK) == 0 &&
      std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0) {
    TBiffStream st;
    sample.wb->Flush(&st);
    TMemoryStream want;
    st.SaveToStream(&want);
    fs::path dump = tmp.path / "workbook.bin";
    std::string py =
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
        "print(sorted('/'.join(e) for e in o.listdir())); "
        "open(sys.argv[2],'wb').write(o.openstream('Workbook').read()); "
        "print(o.get_metadata().title, o.get_metadata().author)\" '" +
        plain.string() + "' '" + dump.string() + "' > '" + (tmp.path / "ole.txt").string() + "'";
    ASSERT_EQ(std::system(py.c_str()), 0);
    EXPECT_EQ(ReadFile(tmp.path / "ole.txt"),
              "['\\x05DocumentSummaryInformation', '\\x05SummaryInformation', 'Workbook']\nb'Bericht' b'Pivora'\n");
    // The stream flushed just now must equal the one saved earlier, so a second Flush may not
    // change a byte.
    EXPECT_EQ(ReadFile(dump), std::string(reinterpret_cast<const char*>(want.Memory()), want.Size()));
  }

  auto csv = ConvertToCsv(plain, tmp.path);
  ASSERT_EQ(csv.size(), 2u) << ReadFile(tmp.path / "soffice.log");
  for (auto& [name, text] : sample.csv) {
    // The fatal check comes before csv[name], which would otherwise insert an empty entry for a
    // missing sheet and hide the real cause.
    ASSERT_TRUE(csv.count(name)) << name;
    ExpectSameCsv(csv[name], text, name);
  }

  // Placed after the plain-file checks, so these have already run when the decryption tool is
  // absent.
  PV_SKIP_WITHOUT_READER(HaveTool("msoffcrypto-tool"), "msoffcrypto-tool");
  fs::path enc = tmp.path / "secret.xls";
  BiffSaveWorkbookToFile(*sample.wb, enc.string(), info, u"Geheim-Wört");
  EXPECT_FALSE(sample.wb->Encrypted());  // the key does not outlive the export
  fs::path dec = tmp.path / "opened.xls";
  std::string base = "msoffcrypto-tool -p ";
  int ok = std::system((base + "'Geheim-Wört' '" + enc.string() + "' '" + dec.string() + "' >/dev/null 2>&1").c_str());
  ASSERT_EQ(ok, 0);
  // Differs from the right password only in the case of two letters, so it also shows that case
  // counts.
  int wrong = std::system(
      (base + "'geheim-wört' '" + enc.string() + "' '" + (tmp.path / "wrong.xls").string() + "' >/dev/null 2>&1")
          .c_str());
  EXPECT_NE(wrong, 0);

  auto csv2 = ConvertToCsv(dec, tmp.path);
  ASSERT_EQ(csv2.size(), 2u) << ReadFile(tmp.path / "soffice.log");
  for (auto& [name, text] : sample.csv) ExpectSameCsv(csv2[name], text, name);
}
