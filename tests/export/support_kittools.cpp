/*
 * Gives the export tests a scratch folder, whole-file reading and writing, and outside programs
 * run through a shell with their output captured. The Python probe and the LibreOffice conversion
 * both go through the same command runner, and the CSV reader builds on the conversion and
 * collects the files it leaves. A digest and a repeatable byte generator supply check values and
 * test data.
 */
#include "support_kittools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "export/crypto/pvxcrypto.h"

namespace kittest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pvxkitXXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  FPath = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

int RunTool(const std::string& Command, std::string& Output, bool MergeErr) {
  Output.clear();
  // The redirection is appended to the text, so in a chain such as "cd x && tool" it applies to
  // the last command.
  std::string cmd = Command + (MergeErr ? " 2>&1" : " 2>/dev/null");
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) Output.append(buf, n);
  // The pipe is read to its end first. A command that did not exit normally gives -1, like a
  // failed popen.
  int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string PythonWith(const std::string& Module) {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    std::string out;
    if (RunTool(std::string(py) + " -c 'import " + Module + "'", out) == 0) return py;
  }
  return "";
}

int SofficeConvert(const std::string& File, const std::string& Filter, const std::string& WorkDir,
                   const std::string& OutDir, std::string& Log) {
  std::filesystem::create_directories(OutDir);
  return RunTool("cd '" + WorkDir + "' && HOME='" + WorkDir + "' timeout 180 soffice -env:UserInstallation=file://" +
                     WorkDir + "/profile --headless --convert-to '" + Filter + "' --outdir '" + OutDir + "' '" + File +
                     "'",
                 Log);
}

std::map<std::string, std::string> SofficeCsvSheets(const std::string& File, const std::string& WorkDir,
                                                    std::string& Log, bool AsShown) {
  namespace fs = std::filesystem;
  const std::string out = WorkDir + "/csv";
  std::map<std::string, std::string> res;
  const std::string filter = AsShown ? "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1"
                                     : "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";
  if (SofficeConvert(File, filter, WorkDir, out, Log) != 0) return res;
  // Sheets arrive as stem-sheet.csv: "book-Sales.csv" has 14 characters, and without "book-" and
  // ".csv" the key is "Sales".
  const std::string stem = fs::path(File).stem().string() + "-";
  for (auto& e : fs::directory_iterator(out)) {
    std::string n = e.path().filename().string();
    if (n.rfind(stem, 0) == 0 && e.path().extension() == ".csv")
      res[n.substr(stem.size(), n.size() - stem.size() - 4)] = ReadFile(e.path().string());
  }
  return res;
}

std::string Md5Hex(const std::string& Data) {
  uint8_t d[16];
  TCryptoHash::Hash("MD5", d, 16, Data);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

std::string PseudoRandom(size_t Size, uint32_t Seed) {
  std::string s(Size, '\0');
  // Adding 1 gives seed 0 a nonzero state; xorshift would never leave zero.
  uint32_t x = Seed * 2654435761u + 1;
  for (size_t k = 0; k < Size; ++k) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[k] = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace kittest
