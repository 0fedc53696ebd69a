// Helpers of the export kit tests: a temporary folder that removes itself,
// file I/O and running an outside tool with its output captured.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/pv_readers.h"

namespace kittest {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

std::string ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Data);
// Runs a shell command; returns its exit status and fills Output with stdout
// (and stderr when MergeErr).
int RunTool(const std::string& Command, std::string& Output, bool MergeErr = true);
// True when the program is found on PATH (or is an absolute existing path).
using pvtest::HaveTool;
// A python interpreter that can import the module, or "" when none can.
std::string PythonWith(const std::string& Module);
std::string Md5Hex(const std::string& Data);
// Converts File with LibreOffice headless (a private profile under WorkDir)
// to Filter, e.g. "xlsx" or "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
// into OutDir; returns the exit status, the tool's output in Log.
int SofficeConvert(const std::string& File, const std::string& Filter, const std::string& WorkDir,
                   const std::string& OutDir, std::string& Log);
// Every sheet of a workbook as CSV text (raw values, or with AsShown the
// cells as their formats show them, English US; UTF-8), by sheet name;
// empty when the conversion fails (Log tells why).
std::map<std::string, std::string> SofficeCsvSheets(const std::string& File, const std::string& WorkDir,
                                                    std::string& Log, bool AsShown = false);
// Deterministic pseudo-random bytes.
std::string PseudoRandom(size_t Size, uint32_t Seed);

}  // namespace kittest
