// Documents read from a file take memory within a multiple of their size:
// a slice layout or a groups document of millions of empty elements is
// refused with a message before it fills the memory (measured in a child
// process whose address space is bounded), while the system's own
// documents, the demonstration's layouts and a groups document of a
// million members, take a small part of that multiple and load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"
#include "slice/pvxslice.h"
#include "tests/pv_address_limit.h"
#include "tools/samplegen.h"

namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n";

std::filesystem::path TempFile(const std::string& AName) {
  return std::filesystem::temp_directory_path() / (AName + "_" + std::to_string(getpid()));
}

// A document whose root holds ACount empty elements "<a/>".
void WriteEmptyElements(const std::filesystem::path& APath, const std::string& ARoot, int64_t ACount) {
  std::ofstream out(APath, std::ios::binary);
  out << kHeader << "<" << ARoot << ">";
  const std::string chunk = [] {
    std::string c;
    for (int i = 0; i < 100000; ++i) c += "<a/>";
    return c;
  }();
  for (int64_t i = 0; i < ACount / 100000; ++i) out << chunk;
  const std::string end = ARoot.substr(0, ARoot.find(' '));
  out << "</" << end << ">\r\n";
}

// What the reader counts for a document against its size.
double HeldPerByte(const std::string& ADocument) {
  TStringStream s(ADocument);
  TpvxXMLReader reader(&s);
  TpvxXMLItem root;
  reader.ReadHeader();
  reader.ReadRootItem(&root, true);
  return static_cast<double>(reader.Held()) / static_cast<double>(ADocument.size());
}

TEST(DocumentLimits, DocumentsOfMillionsOfEmptyElementsAreRefused) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  constexpr int64_t kElements = 20000000;
  const struct {
    const char* Name;
    std::string Root;
    std::function<std::string(const std::string&)> Read;
  } cases[] = {
      {"slice layout", "slice version=\"2\"",
       [](const std::string& APath) {
         TpvxCube cube;
         TpvxSlice slice;
         slice.SetCube(&cube);
         return std::string(slice.LoadFromFile(APath) ? "read" : "not a layout");
       }},
      {"groups document", "groups version=\"2\"",
       [](const std::string& APath) {
         TpvxCube cube;
         return std::string(cube.LoadGroupsFromFile(APath) ? "read" : "not groups");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = TempFile("empty_elements");
    WriteEmptyElements(path, c.Root, kElements);
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    ASSERT_GE(size, 4 * kElements);
    // The reader's own buffers and the slice's or cube's objects come on
    // top of what the document may take.
    const int64_t bound = pvxXMLReadMultiple * size + (int64_t{96} << 20);
    const pvtest::TLimitedRun got = pvtest::RunUnderAddressLimit(bound, [&] { return c.Read(path.string()); });
    std::filesystem::remove(path);
    EXPECT_EQ(got.Text, "raised: The XML document would take more than " +
                            std::to_string(pvxXMLDefaultReadLimit(size) >> 20) + " MB of memory and was not read");
    EXPECT_LE(got.PeakGrowth, bound);
    std::printf("%s of %lld bytes: refused, peak %lld MB (%.1f times its size)\n", c.Name, static_cast<long long>(size),
                static_cast<long long>(got.PeakGrowth >> 20),
                static_cast<double>(got.PeakGrowth) / static_cast<double>(size));
  }
}

TEST(DocumentLimits, TheDemonstrationsLayoutsTakeLittleOfTheMultiple) {
  for (const pvsample::TSampleLayout& L : pvsample::SampleLayouts()) {
    SCOPED_TRACE(L.Name);
    const double ratio = HeldPerByte(L.Text);
    EXPECT_LT(ratio, pvxXMLReadMultiple / 4.0);
    std::printf("%s: %zu bytes, %.2f times its size\n", L.Name.c_str(), L.Text.size(), ratio);
  }
}

// A groups document as the cube writes it, with a million members in two
// groups over a field of a million values, loads whole within a small part
// of the multiple.
TEST(DocumentLimits, AGroupsDocumentOfAMillionMembersLoads) {
  constexpr int32_t kValues = 1000000;
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, kValues, 1));
  std::string doc = kHeader + "<groups version=\"2\">\r\n  <Field name=\"Row\" pvxVarType=\"pvvtOrdinal\">\r\n";
  doc += "    <groups>\r\n";
  for (int g = 0; g < 2; ++g) {
    doc += "      <group name=\"" + std::string(g == 0 ? "Even" : "Odd") + "\">\r\n";
    for (int32_t v = g; v < kValues; v += 2) doc += "        <member value=\"" + std::to_string(v) + "\"/>\r\n";
    doc += "      </group>\r\n";
  }
  doc += "    </groups>\r\n  </Field>\r\n</groups>\r\n";
  const double ratio = HeldPerByte(doc);
  EXPECT_LT(ratio, pvxXMLReadMultiple / 2.0);
  std::printf("groups document of %d members: %zu bytes, %.2f times its size\n", kValues, doc.size(), ratio);

  const std::filesystem::path path = TempFile("million_members");
  {
    std::ofstream out(path, std::ios::binary);
    out << doc;
  }
  const bool loaded = cube.LoadGroupsFromFile(path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded);
  auto* field = static_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Row"));
  ASSERT_NE(field, nullptr);
  TpvxCommonGroupManager* groups = field->UniqueValues()->GetGroupManager();
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->GroupCount(), 2);
  EXPECT_EQ(groups->GetCaption(0), "Even");
  EXPECT_EQ(groups->GetCountInGroup(0), kValues / 2);
  EXPECT_EQ(groups->GetCountInGroup(1), kValues / 2);
  // The members are the values written: 0 and 999998 even, 999999 odd.
  EXPECT_EQ(groups->GetCaptionInGroup(0, 0), "0");
  EXPECT_EQ(groups->GetCaptionInGroup(0, kValues / 2 - 1), "999998");
  EXPECT_EQ(groups->GetCaptionInGroup(1, kValues / 2 - 1), "999999");
}

}  // namespace
