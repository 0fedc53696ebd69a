// The examples configuration: the line grammar, faulty lines dropped whole,
// and file names held inside the cube folder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "demo/pvdemoconfig.h"

namespace {

// Kind indexes the letters, so its values must run group, cube, schema from 0. The brackets make
// empty texts and stray blanks visible in a comparison.
std::string Describe(const TDemoConfigNode& N) {
  const char* kinds[] = {"G", "C", "S"};
  return std::string(kinds[N.Kind]) + " " + std::to_string(N.Id) + " [" + N.FileName + "] [" + N.Caption + "] [" +
         N.Description + "]";
}

// Keeps the order of the nodes and leaves out the notes and the skipped lines, which other tests
// look at.
std::vector<std::string> Nodes(const std::string& AText) {
  std::vector<std::string> r;
  for (const TDemoConfigNode& n : pvDemoParseConfig(AText).Nodes) r.push_back(Describe(n));
  return r;
}

}  // namespace

// A group carries the id -1 and no file name. Only the first three semicolons of a cube or schema
// line separate, so "More;and more" stays one description, and blanks around the file name and
// caption are trimmed. An empty list means the text yields no node.
TEST(DemoConfig, LinesMakeNodesByTheirKeywords) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Nodes;
  } cases[] = {
      {"GROUP  First group \n", {"G -1 [] [First group] []"}},
      {"CUBE 1;a.mdc;Cube A;About A\n", {"C 1 [a.mdc] [Cube A] [About A]"}},
      {"SCHEMA 3; l.mds ; Layout ;More;and more\n", {"S 3 [l.mds] [Layout] [More;and more]"}},
      // A keyword must start in column 1.
      {"  CUBE 1;a.mdc;Cube A;About A\n", {}},
      // Too few separators.
      {"CUBE 1;a.mdc;Cube A\n", {}},
      // The database examples are left out.
      {"CUBE 12;db;Database;x\nCUBE 2;db;Database;x\n", {}},
      {"LANG en=English\nLANG nothing\n", {}},
      {"\r\n   \n\tGROUP x\n", {}},
      // Windows line ends are not part of the texts.
      {"GROUP Win\r\nCUBE 9;w.mdc;W;D\r\n", {"G -1 [] [Win] []", "C 9 [w.mdc] [W] [D]"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Nodes(c.Text), c.Nodes) << c.Text;
}

// The keyword has nine characters and the tenth is passed over whatever it is, so
// "NEWINDEMOxsecond" gives "second". The bare keyword still adds an empty note.
TEST(DemoConfig, NotesStartAtTheEleventhCharacter) {
  const TDemoConfig cfg = pvDemoParseConfig("NEWINDEMO first\nNEWINDEMOxsecond\nNEWINDEMO\nLANG a=b\n");
  EXPECT_EQ(cfg.Notes, (std::vector<std::string>{"first", "second", ""}));
  EXPECT_TRUE(cfg.Nodes.empty());
}

// Two lines fail by their id and four by their file name. The good lines around them must still
// come through, in order.
TEST(DemoConfig, AFaultyLineIsDroppedWholeAndReadingGoesOn) {
  const TDemoConfig cfg = pvDemoParseConfig(
      "GROUP G\n"
      "CUBE x1;a.mdc;Bad id;d\n"
      "SCHEMA 1.5;l.mds;Bad id too;d\n"
      "CUBE 1;../../etc/passwd;Out;d\n"
      "CUBE 1;/etc/passwd;Absolute;d\n"
      "SCHEMA 1;sub/l.mds;Below;d\n"
      "SCHEMA 1;..;Up;d\n"
      "CUBE 4;good.mdc;Good;d\n"
      "SCHEMA 5;good.mds;Layout;d\n");
  std::vector<std::string> nodes;
  for (const TDemoConfigNode& n : cfg.Nodes) nodes.push_back(Describe(n));
  EXPECT_EQ(nodes,
            (std::vector<std::string>{"G -1 [] [G] []", "C 4 [good.mdc] [Good] [d]", "S 5 [good.mds] [Layout] [d]"}));
  // An ASSERT, since the lines below index into the list.
  ASSERT_EQ(cfg.Skipped.size(), 6u);
  EXPECT_NE(cfg.Skipped[0].find("line 2"), std::string::npos);
  EXPECT_NE(cfg.Skipped[2].find("not a plain name"), std::string::npos);
}

// Only the exact names "." and ".." are refused, not names that begin with dots. A space is
// allowed, while a tab and either kind of slash are not.
TEST(DemoConfig, PlainNames) {
  for (const char* ok : {"orders.mdc", "2_0_Year_2004.mdc", "a b.mds", "..hidden"})
    EXPECT_TRUE(pvDemoIsPlainFileName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "x\ty"})
    EXPECT_FALSE(pvDemoIsPlainFileName(bad)) << bad;
}

// "out.mdc" is a plain name, so the name check alone would let it pass; the refusal has to come
// from where the link leads.
TEST(DemoConfig, ALinkOutOfTheCubeFolderIsRefused) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("pv_democonfig_" + std::to_string(::getpid()));
  fs::create_directories(root / "cubes");
  std::ofstream(root / "outside.mdc") << "x";
  std::ofstream(root / "cubes" / "inside.mdc") << "x";
  std::error_code ec;
  // With an error code the call does not throw where links cannot be made; the link checks below
  // are then skipped.
  fs::create_symlink(root / "outside.mdc", root / "cubes" / "out.mdc", ec);
  fs::create_symlink(root / "cubes" / "inside.mdc", root / "cubes" / "alias.mdc", ec);
  std::string path, error;
  EXPECT_TRUE(pvDemoResolveExampleFile((root / "cubes").string(), "inside.mdc", path, error));
  EXPECT_EQ(path, (root / "cubes" / "inside.mdc").string());
  if (fs::is_symlink(root / "cubes" / "out.mdc")) {
    EXPECT_FALSE(pvDemoResolveExampleFile((root / "cubes").string(), "out.mdc", path, error));
    EXPECT_NE(error.find("leads out"), std::string::npos);
    // A link as such is no reason to refuse: this one ends inside the folder.
    EXPECT_TRUE(pvDemoResolveExampleFile((root / "cubes").string(), "alias.mdc", path, error)) << error;
  }
  // The file exists, so the refusal cannot come from a missing file.
  EXPECT_FALSE(pvDemoResolveExampleFile((root / "cubes").string(), "../outside.mdc", path, error));
  fs::remove_all(root);
}
