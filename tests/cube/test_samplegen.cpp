// The sample generator's command line: --help and unknown options never
// become folder names.
#include <gtest/gtest.h>

#include <vector>

#include "tools/samplegen.h"

namespace {

// The parser expects a full argument list, so a program name is put in front as argument 0. The
// list is passed by value, which leaves the caller's copy unchanged.
pvsample::TGenSamplesOptions Parse(std::vector<const char*> Args) {
  Args.insert(Args.begin(), "gen_samples");
  return pvsample::ParseGenSamplesOptions(static_cast<int>(Args.size()), Args.data());
}

}  // namespace

TEST(GenSamplesOptions, FolderBigAndHelp) {
  auto o = Parse({});
  EXPECT_EQ(o.Dir, "data/cubes");
  EXPECT_FALSE(o.Big || o.Help);
  EXPECT_TRUE(o.Error.empty());

  o = Parse({"--big", "out"});
  EXPECT_EQ(o.Dir, "out");
  EXPECT_TRUE(o.Big);
  EXPECT_TRUE(o.Error.empty());

  // Asking for help is no error, and the option must not end up as the folder, which keeps its
  // default.
  for (const char* h : {"--help", "-h"}) {
    o = Parse({h});
    EXPECT_TRUE(o.Help) << h;
    EXPECT_TRUE(o.Error.empty()) << h;
    EXPECT_EQ(o.Dir, "data/cubes") << h;
  }
  EXPECT_NE(std::string(pvsample::GenSamplesUsage()).find("--big"), std::string::npos);

  // After "--" a name that starts with a dash is a folder.
  o = Parse({"--", "-odd"});
  EXPECT_EQ(o.Dir, "-odd");
  EXPECT_TRUE(o.Error.empty());
}

TEST(GenSamplesOptions, UnknownOptionsAndExtraFoldersAreRefused) {
  // A mistyped option is refused before or after a folder, and so are a second folder and an empty
  // name.
  const std::vector<std::vector<const char*>> bad = {{"--hlep"}, {"-x"}, {"out", "--bigg"}, {"a", "b"}, {""}};
  for (const auto& args : bad) {
    auto o = Parse(args);
    EXPECT_FALSE(o.Error.empty()) << args.back();
  }
  // The message must quote the option that was refused.
  EXPECT_NE(Parse({"--hlep"}).Error.find("--hlep"), std::string::npos);
}
