#include "support_exportcube.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

bool HaveTool(const char* AName) {
  std::string cmd = std::string("command -v ") + AName + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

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
  char tmpl[] = "/tmp/pvexportXXXXXX";
  FPath = ::mkdtemp(tmpl);
}

TTempDir::~TTempDir() {
  if (std::getenv("PV_KEEP_EXPORT_FILES") != nullptr) return;
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::vector<std::string> TTempDir::List() const {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(FPath)) out.push_back(e.path().filename().string());
  return out;
}

namespace {

std::vector<std::string> SplitCsvLine(std::istream& In, std::string& ALine) {
  // Fields separated by commas, quoted when they hold a comma, a quote or a
  // line break.
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  size_t i = 0;
  for (;;) {
    if (i >= ALine.size()) {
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
  std::string cmd = "cd '" + work.Path() + "' && HOME='" + work.Path() +
                    "' timeout 180 soffice -env:UserInstallation=file://" + work.File("profile") + " --headless";
  if (!AFilter.empty()) cmd += " --infilter='" + AFilter + "'";
  cmd += " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir '" + out + "' '" + AFile + "'";
  std::string log;
  const int rc = Run(cmd, log);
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

}  // namespace exporttest
