// Helpers of the export kit tests: a temporary folder that removes itself,
// file I/O and running an outside tool with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
bool HaveTool(const std::string& Program);
// A python interpreter that can import the module, or "" when none can.
std::string PythonWith(const std::string& Module);
std::string Md5Hex(const std::string& Data);
// Deterministic pseudo-random bytes.
std::string PseudoRandom(size_t Size, uint32_t Seed);

}  // namespace kittest
