/*
 * Helpers for the export tests: they fill a cube from literal rows, run an export filter into
 * memory and read the result back through outside tools. A written file goes through soffice,
 * either to CSV, which is split into rows of fields, or to XLSX, whose sheet and style parts are
 * then searched with regular expressions. Scratch files live in a temporary directory that goes
 * away with its object. Failures mostly come back as empty results or an exit code, so the calling
 * test has to check for them.
 */
#include "support_exportcube.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "rtl/streams.h"
#include "support_kittools.h"
#include "tools/samplegen.h"

namespace fs = std::filesystem;

namespace exporttest {

void FillCube(TpvxCube& ACube, const std::vector<TColDef>& ACols, const std::vector<std::vector<Variant>>& ARows,
              const std::string& ACaption) {
  std::vector<pvsample::TColumnDef> columns;
  for (const TColDef& d : ACols) columns.push_back({d.Name, d.Type, d.Label, ""});
  pvsample::FillRows(ACube, columns, ARows, pvsample::TEmptyCell::NoValue);
  ACube.SetCaption(ACaption);
}

// The filter runs without its dialog and keeps ACube set afterwards. An export that reports false
// gives an empty string.
std::string ExportCubeBytes(TpvxCustomExportFilter& AFilter, TpvxCube* ACube) {
  TMemoryStream ms;
  AFilter.SetCube(ACube);
  AFilter.SetShowDialog(false);
  AFilter.SetStream(&ms);
  const bool done = AFilter.PerformExport();
  // The stream is local to this function, so the filter must let go of it before the return.
  AFilter.SetStream(nullptr);
  if (!done) return {};
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// Returns the command's exit code with both output streams in AOutput, or -1 when it couldn't be
// started or didn't exit normally.
int Run(const std::string& ACommand, std::string& AOutput) {
  AOutput.clear();
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) AOutput.append(buf, n);
  const int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A file that can't be opened reads as an empty string.
std::string ReadAll(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& APath, const std::string& AData) {
  std::ofstream out(APath, std::ios::binary);
  out << AData;
}

TTempDir::TTempDir() {
  // mkdtemp writes the generated name over the six X's, so this has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/pvexportXXXXXX";
  FPath = ::mkdtemp(tmpl);
}

TTempDir::~TTempDir() {
  if (std::getenv("PV_KEEP_EXPORT_FILES") != nullptr) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::vector<std::string> TTempDir::List() const {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(FPath)) out.push_back(e.path().filename().string());
  return out;
}

namespace {

// For example a,"b,""c",d gives the three fields a, then b,"c and then d. An empty line gives one
// empty field.
std::vector<std::string> SplitCsvLine(std::istream& In, std::string& ALine) {
  // Fields separated by commas, quoted when they hold a comma, a quote or a
  // line break.
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  size_t i = 0;
  for (;;) {
    if (i >= ALine.size()) {
      // The line ended inside quotes, so the line break belongs to the field: the next line is
      // joined on and scanning goes on at the same index. If the input ends first, what was
      // gathered becomes the last field.
      if (quoted) {
        std::string more;
        if (!std::getline(In, more)) break;
        ALine += "\n" + more;
        continue;
      }
      break;
    }
    const char c = ALine[i++];
    if (quoted) {
      if (c == '"') {
        if (i < ALine.size() && ALine[i] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  out.push_back(field);
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> CalcRows(const std::string& AFile, const std::string& AFilter,
                                               std::string* ALog) {
  TTempDir work;
  const std::string out = work.File("csv");
  fs::create_directories(out);
  // Home and soffice profile both lie in the scratch directory, so a run neither uses the user's
  // settings nor meets the profile lock of another instance. The time limit turns a hang into a
  // nonzero exit code.
  std::string cmd = "cd '" + work.Path() + "' && HOME='" + work.Path() +
                    "' timeout 180 soffice -env:UserInstallation=file://" + work.File("profile") + " --headless";
  if (!AFilter.empty()) cmd += " --infilter='" + AFilter + "'";
  // 44 and 34 are the character codes of the comma and the double quote, the separator and quote
  // that SplitCsvLine expects.
  cmd += " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir '" + out + "' '" + AFile + "'";
  std::string log;
  const int rc = Run(cmd, log);
  // Handed out before the exit code is looked at, so a caller can show why a conversion failed.
  if (ALog != nullptr) *ALog = log;
  std::vector<std::vector<std::string>> rows;
  if (rc != 0) return rows;
  for (auto& e : fs::directory_iterator(out)) {
    if (e.path().extension() != ".csv") continue;
    std::istringstream in(ReadAll(e.path().string()));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      rows.push_back(SplitCsvLine(in, line));
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& AText) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(AText);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(SplitCsvLine(in, line));
  }
  return rows;
}

namespace {

// The word boundary keeps a short name from matching the tail of a longer one: t doesn't match
// inside customFormat="1". A missing attribute gives an empty string.
std::string Attr(const std::string& ATag, const std::string& AName) {
  std::smatch m;
  if (std::regex_search(ATag, m, std::regex("\\b" + AName + "=\"([^\"]*)\""))) return m[1];
  return {};
}

// The n-th element named AName inside the element AParent.
std::string NthElement(const std::string& AXml, const std::string& AParent, const std::string& AName, int N) {
  // Only the parent's text is searched, because styles.xml has elements of the same name
  // elsewhere, such as the xf entries of cellStyleXfs. N counts from 0, and a number past the end
  // gives an empty string.
  const size_t start = AXml.find("<" + AParent);
  if (start == std::string::npos) return {};
  const size_t end = AXml.find("</" + AParent + ">", start);
  std::string part = AXml.substr(start, end - start);
  // Matches a self-closed element or one up to its closing tag. The word boundary keeps font from
  // matching the opening fonts tag, which is part of the searched text.
  std::regex re("<" + AName + "\\b[^>]*?(/>|>[\\s\\S]*?</" + AName + ">)");
  int i = 0;
  for (auto it = std::sregex_iterator(part.begin(), part.end(), re); it != std::sregex_iterator(); ++it, ++i)
    if (i == N) return it->str();
  return {};
}

}  // namespace

// The cell's s attribute is an index into cellXfs; a cell without one uses entry 0. The quote
// after the reference keeps A1 from finding A10.
std::string TXlsx::XfOf(const std::string& ARef) const {
  std::smatch m;
  if (!std::regex_search(Sheet, m, std::regex("<c r=\"" + ARef + "\"[^>]*>"))) return {};
  const std::string s = Attr(m.str(), "s");
  return NthElement(Styles, "cellXfs", "xf", s.empty() ? 0 : std::stoi(s));
}

std::string TXlsx::FormatOf(const std::string& ARef) const {
  const std::string id = Attr(XfOf(ARef), "numFmtId");
  std::smatch m;
  if (std::regex_search(Styles, m, std::regex("<numFmt numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\""))) return m[1];
  // Ids without a numFmt entry are built into the format and have no code in the file, so id 14
  // comes back as "builtin:14".
  return "builtin:" + id;
}

// "missing" means there is no such cell, while an empty string means a cell without a t attribute.
std::string TXlsx::TypeOf(const std::string& ARef) const {
  std::smatch m;
  if (!std::regex_search(Sheet, m, std::regex("<c r=\"" + ARef + "\"[^>]*>"))) return "missing";
  return Attr(m.str(), "t");
}

bool TXlsx::BoldAt(const std::string& ARef) const {
  const std::string id = Attr(XfOf(ARef), "fontId");
  const std::string font = NthElement(Styles, "fonts", "font", id.empty() ? 0 : std::stoi(id));
  return font.find("<b/>") != std::string::npos || font.find("<b val=\"true\"/>") != std::string::npos;
}

// Reads only the first worksheet and the styles. A failed conversion gives empty parts, for which
// TypeOf answers "missing".
TXlsx ToXlsx(const std::string& AFile, const std::string& AWork) {
  std::string log;
  const std::string outDir = AWork + "/xlsx";
  if (kittest::SofficeConvert(AFile, "xlsx", AWork, outDir, log) != 0) return {};
  const std::string x = outDir + "/" + fs::path(AFile).stem().string() + ".xlsx";
  TXlsx r;
  kittest::RunTool("unzip -p '" + x + "' xl/worksheets/sheet1.xml", r.Sheet, false);
  kittest::RunTool("unzip -p '" + x + "' xl/styles.xml", r.Styles, false);
  return r;
}


// One column for each of five value types; the rows given to Fill hold their values in this order.
const std::vector<TColDef> kTypedCols = {
    {"Name", pvdt_String, "Customer"}, {"Qty", pvdt_Integer, ""}, {"Price", pvdt_Double, ""}, {"Day", pvdt_Date, ""},
    {"Flag", pvdt_Boolean, ""},
};

void TypedRowsExport::Fill(const std::vector<std::vector<Variant>>& ARows, const std::string& ACaption) {
  FillCube(Cube, kTypedCols, ARows, ACaption);
  // Header cells are made bold so that they can be told from the data cells in the exported
  // styles.
  TpvxCustomThemeStyle* h = Styles.GetStyle(gsHeaderCells);
  TpvxFont f = h->Font();
  f.SetStyle(fsBold);
  h->SetFont(f);
}

}  // namespace exporttest
