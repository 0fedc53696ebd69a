// The examples configuration: a text file of GROUP, CUBE, SCHEMA, LANG and
// NEWINDEMO lines that the demo's examples tree is built from, and the
// rule that keeps the files it names inside the cube folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TTreeNodeKind : uint8_t { tnkGroup, tnkCube, tnkSchema };

// One line that makes a node, in file order.
struct TDemoConfigNode {
  TTreeNodeKind Kind = tnkGroup;
  int32_t Id = -1;       // the example id; -1 for a group
  std::string FileName;  // a plain name inside the cube folder
  std::string Caption;
  std::string Description;
  int32_t LineNo = 0;  // from 1
};

struct TDemoConfig {
  std::vector<TDemoConfigNode> Nodes;
  std::vector<std::string> Notes;    // the NEWINDEMO texts
  std::vector<std::string> Skipped;  // "line N: why" for lines dropped as faulty
};

// Reads the configuration text. A keyword must start in column 1; a line
// whose id is not a whole number, or whose file is not a plain name, is
// dropped whole (and listed in Skipped) and reading goes on. With
// ASkipDatabaseExamples the CUBE lines of ids 2 and 12 are dropped.
TDemoConfig pvDemoParseConfig(const std::string& AText, bool ASkipDatabaseExamples = true);

// The most bytes the configuration file may hold; the demo's own is a few
// kilobytes.
constexpr int64_t kDemoConfigMaxSize = int64_t{1} << 20;

// The text of the configuration file at APath. Only a regular file is read
// (a FIFO or a device named there, or reached through a link, is refused
// without waiting on it), and only up to kDemoConfigMaxSize bytes. Raises
// EFOpenError with the reason otherwise.
std::string pvDemoReadConfigFile(const std::string& APath);

// True for a name that stays in the folder it is read from: not empty, no
// folder separators, not "." or "..", no control characters.
bool pvDemoIsPlainFileName(const std::string& AName);

// The path of a configured file in ACubeFolder. False (with AError set)
// when the name is not plain, when the file is a link that leads out of
// the folder, or when it is there but not a regular file (a FIFO would
// block the reader for good).
bool pvDemoResolveExampleFile(const std::string& ACubeFolder, const std::string& AName, std::string& APath,
                              std::string& AError);
