// pivora_cube: a CSV or TSV file, or a table of an SQLite database, into a
// cube file the demo's "load cube" opens, with a layout file beside it
// that keeps the fields' display formats (a cube file stores none).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "demo/pvdemoimport.h"
#include "slice/pvxslice.h"

namespace {

// --help sends this to stdout; Usage sends it to stderr after the error. The names it lists are
// matched elsewhere, separators in SeparatorOf and column types by ImportKindByName, so a change
// there needs one here.
const char* const kUsage =
    "usage: pivora_cube [options] DATA OUT.mdc\n"
    "\n"
    "Reads DATA, a CSV or TSV file (RFC 4180; UTF-8 text) or an SQLite database\n"
    "(with --table), and writes the cube file OUT.mdc and, beside it, the layout\n"
    "OUT.mds with the fields' display formats (load it with the layout button\n"
    "after the cube; the cube file alone opens with the default formats).\n"
    "\n"
    "The separator (comma, semicolon, tab or bar), a header row and each\n"
    "column's type (text, whole numbers, numbers, ISO dates and date-times, the\n"
    "short date pattern) are detected over the whole file.\n"
    "\n"
    "options:\n"
    "  --sep SEP            the separator: comma, semicolon, tab, bar, or the character\n"
    "  --header             the first row names the columns\n"
    "  --no-header          the first row is data\n"
    "  --type COLUMN=TYPE   read a column as TYPE: text, integer (32 bits), largeint,\n"
    "                       double, date, datetime or localdate (may repeat)\n"
    "  --table NAME         the table or view of an SQLite database\n"
    "  --help               this text\n";

int Fail(const std::string& AText) {
  std::fprintf(stderr, "pivora_cube: %s\n", AText.c_str());
  return 1;
}

// Exit status 2 marks a wrong command line, as against 1 from Fail for work that could not be
// done.
int Usage(const std::string& AText) {
  std::fprintf(stderr, "pivora_cube: %s\n%s", AText.c_str(), kUsage);
  return 2;
}

// Progress on a terminal: "Checking data.csv: 42 %".
TCSVProgress TerminalProgress(const std::string& AWhat) {
  // With stderr redirected no callback is made, so a log stays free of carriage returns and
  // percentages.
  if (!::isatty(2)) return nullptr;
  return [AWhat](int64_t ADone, int64_t ATotal) {
    // The product is taken in 64 bits before dividing: 5000 of 12000 gives 41. A total of 0 shows
    // as 0 instead of being divided by.
    const int pct = ATotal > 0 ? static_cast<int>(ADone * 100 / ATotal) : 0;
    std::fprintf(stderr, "\r%s: %d %%   ", AWhat.c_str(), pct);
    std::fflush(stderr);
    return true;
  };
}

void EndProgressLine() {
  if (::isatty(2)) std::fputs("\r\033[K", stderr);
}

// Takes a name, the character itself or, for a tab, a backslash and a t as typed in a shell. ASep
// stays as it was when the result is false.
bool SeparatorOf(const std::string& A, char& ASep) {
  if (A == "comma" || A == ",")
    ASep = ',';
  else if (A == "semicolon" || A == ";")
    ASep = ';';
  else if (A == "tab" || A == "\\t" || A == "\t")
    ASep = '\t';
  else if (A == "bar" || A == "|")
    ASep = '|';
  else
    return false;
  return true;
}

struct TOptions {
  TCSVOptions Csv;
  std::string Table, Data, Out;
  std::vector<std::pair<std::string, std::string>> Types;
};

// The arguments; an empty text when they are right, else what is wrong.
std::string ReadArguments(int argc, char** argv, TOptions& O, bool& AHelp) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument, whatever it looks like, and moves i past it; false when there is
    // none.
    auto value = [&](std::string& AValue) {
      if (i + 1 >= argc) return false;
      AValue = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      AHelp = true;
    } else if (a == "--header") {
      O.Csv.Header = 1;
    } else if (a == "--no-header") {
      O.Csv.Header = 0;
    } else if (a == "--sep") {
      if (!value(v) || !SeparatorOf(v, O.Csv.Separator)) return "--sep takes comma, semicolon, tab or bar";
    } else if (a == "--table") {
      if (!value(O.Table) || O.Table.empty()) return "--table takes the name of a table or view";
    } else if (a == "--type") {
      // Split at the last equals sign, so a column name may hold one: "a=b=date" is column "a=b"
      // read as date.
      const size_t eq = value(v) ? v.rfind('=') : std::string::npos;
      if (eq == std::string::npos || eq == 0) return "--type takes COLUMN=TYPE";
      O.Types.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      files.push_back(a);
    }
  }
  if (AHelp) return {};
  if (files.size() != 2) return "give the data file and the cube file to write";
  O.Data = files[0];
  O.Out = files[1];
  return {};
}

// Scans the data, applies the --type choices, loads a cube, then writes the cube file and the
// layout. Returns the exit status; exceptions go on to main.
int Run(const TOptions& O) {
  std::unique_ptr<TDemoImport> import;
  const bool database = IsSQLiteFile(O.Data);
  if (database && O.Table.empty()) {
    std::string names;
    for (const std::string& t : SQLiteImportTables(O.Data)) names += "\n  " + t;
    return Fail("\"" + O.Data + "\" is an SQLite database: name a table or view with --table" +
                (names.empty() ? std::string(" (it has none)") : ":" + names));
  }
  if (!database && !O.Table.empty()) return Fail("--table is for an SQLite database; \"" + O.Data + "\" is not one");
  const std::string name = std::filesystem::path(O.Data).filename().string();
  if (database)
    import = TDemoImport::ScanSQLite(O.Data, O.Table, TerminalProgress("Checking " + name));
  else
    import = TDemoImport::ScanCSV(O.Data, O.Csv, TerminalProgress("Checking " + name));
  EndProgressLine();
  for (const auto& [column, type] : O.Types) {
    int32_t index = -1;
    // The loop does not stop at a match, so among columns of the same name the last one gets the
    // type.
    for (int32_t i = 0; i < import->ColumnCount(); ++i)
      if (import->ColumnName(i) == column) index = i;
    if (index < 0) return Fail("--type: there is no column \"" + column + "\"");
    TImportKind kind;
    if (!ImportKindByName(type, kind)) return Fail("--type: unknown type \"" + type + "\"");
    std::string why;
    if (!import->SetKind(index, kind, why)) return Fail(why);
  }
  // Declared from the dataset to the cube, so destruction runs the other way and the cube goes
  // before the source and dataset it was loaded from.
  TpvxDBDataSet dataset;
  dataset.SetDataSet(import->MakeDataSet(TerminalProgress("Loading " + name)));
  TpvxDataSource source;
  source.SetDataSet(&dataset);
  TpvxCube cube;
  cube.SetDataSource(&source);
  cube.SetCubeSource(pvcs_DataSource);
  cube.Open();
  EndProgressLine();
  // A failed open is told from the cube's state, and LastError supplies the reason if there is
  // one.
  if (!cube.Active())
    return Fail("the cube could not be made" + (cube.LastError().empty() ? "" : ": " + cube.LastError()));
  import->ApplyFormats(cube);
  cube.SetCaption(import->Caption());
  cube.SaveToFile(O.Out, nullptr);
  TpvxSlice slice;
  slice.SetCube(&cube);
  std::string why;
  // "out/sales.mdc" gives "out/sales.mds"; a name with no extension gets .mds added.
  const std::string layout = std::filesystem::path(O.Out).replace_extension(".mds").string();
  const bool written = pvDemoWriteImportLayout(slice, layout, why);
  // The slice lets go of the cube on success and failure alike, before either return. The cube
  // file has already been saved if the layout fails.
  slice.SetCube(nullptr);
  if (!written) return Fail("the layout \"" + layout + "\" could not be written: " + why);
  std::printf("%s: %lld rows, %d columns\n", O.Out.c_str(), static_cast<long long>(cube.RecordCount()),
              import->ColumnCount());
  for (int32_t i = 0; i < import->ColumnCount(); ++i)
    std::printf("  %s: %s\n", import->ColumnName(i).c_str(), import->KindText(i).c_str());
  std::printf("%s: the layout with the display formats\n", layout.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  bool help = false;
  const std::string wrong = ReadArguments(argc, argv, o, help);
  // Help is looked at before errors: "--help --bad" prints the usage and returns 0, while "--bad
  // --help" stops at the first argument and returns 2.
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!wrong.empty()) return Usage(wrong);
  try {
    return Run(o);
  } catch (const std::exception& e) {
    // An exception may come in the middle of a scan, with a percentage still on the line.
    EndProgressLine();
    return Fail(e.what());
  }
}
