// Documents read from a file take memory within a multiple of the bytes
// read from it, counted as they are read: a slice layout, a groups or a
// filters document of millions of empty elements is refused with a message
// before it fills the memory, whatever follows it in the file (blanks, a
// sparse tail), and gives back what it took; the layouts stored in a cube
// file are read under the same rule and the cube's limit. Measured in
// child processes whose address space is bounded. The system's own
// documents, the demonstration's layouts and a groups document of a
// million members, take a small part of that multiple and load.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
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

// The readers of the three documents a user opens from a file.
struct TDocumentKind {
  const char* Name;
  std::string Root;
  std::function<std::string(const std::string&)> Read;
};

std::vector<TDocumentKind> DocumentKinds() {
  return {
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
      {"filters document", "filters",
       [](const std::string& APath) {
         TpvxCube cube;
         TpvxSlice slice;
         slice.SetCube(&cube);
         return std::string(slice.FilterManager()->LoadFromFile(APath) ? "read" : "not filters");
       }},
  };
}

// What follows a document in its file: nothing, blanks, or a sparse run
// of zero bytes that takes no room on the disk.
struct TTail {
  const char* Name;
  int64_t Blanks;
  int64_t Sparse;
};
constexpr TTail kTails[] = {{"no tail", 0, 0}, {"40 MB of blanks", 40 << 20, 0}, {"a sparse 1 GB tail", 0, 1 << 30}};

void AppendTail(const std::filesystem::path& APath, const TTail& ATail) {
  if (ATail.Blanks > 0) {
    std::ofstream out(APath, std::ios::binary | std::ios::app);
    const std::string chunk(1 << 20, ' ');
    for (int64_t i = 0; i < ATail.Blanks; i += chunk.size()) out << chunk;
  }
  if (ATail.Sparse > 0) {
    std::error_code ec;
    std::filesystem::resize_file(APath, std::filesystem::file_size(APath) + ATail.Sparse, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
}

// The limit a refusal names ("... more than N MB of memory ..."), in MB.
int64_t NamedLimitMB(const std::string& AMessage) {
  const std::string head = "raised: The XML document would take more than ";
  if (AMessage.compare(0, head.size(), head) != 0) return -1;
  const std::string tail = " MB of memory and was not read";
  if (AMessage.size() < head.size() + tail.size() ||
      AMessage.compare(AMessage.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  return std::stoll(AMessage.substr(head.size(), AMessage.size() - head.size() - tail.size()));
}

// The limit counts the bytes read, not the bytes the file holds: blanks or
// a sparse tail after the document buy it nothing. The bound is taken from
// the document's own bytes.
TEST(DocumentLimits, DocumentsOfMillionsOfEmptyElementsAreRefusedWhateverFollows) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  constexpr int64_t kElements = 5000000;
  for (const TDocumentKind& kind : DocumentKinds()) {
    for (const TTail& tail : kTails) {
      SCOPED_TRACE(std::string(kind.Name) + ", " + tail.Name);
      const std::filesystem::path path = TempFile("empty_elements");
      WriteEmptyElements(path, kind.Root, kElements);
      const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
      ASSERT_GE(size, 4 * kElements);
      AppendTail(path, tail);
      // The reader's own buffers and the slice's or cube's objects come on
      // top of what the document may take.
      const int64_t bound = pvxXMLReadMultiple * size + (int64_t{96} << 20);
      const pvtest::TLimitedRun got = pvtest::RunUnderAddressLimit(bound, [&] { return kind.Read(path.string()); });
      std::filesystem::remove(path);
      const int64_t named = NamedLimitMB(got.Text);
      EXPECT_GE(named, pvxXMLReadFloor >> 20) << got.Text;
      EXPECT_LE(named, (pvxXMLReadMultiple * size) >> 20) << got.Text;
      EXPECT_LE(got.PeakGrowth, bound);
      std::printf("%s of %lld bytes, %s: refused, peak %lld MB\n", kind.Name, static_cast<long long>(size), tail.Name,
                  static_cast<long long>(got.PeakGrowth >> 20));
    }
  }
}

// A document that reads well for a while and then turns into empty
// elements is refused late, after the reader took several times the
// floor; the memory goes back to the system with the refusal.
TEST(DocumentLimits, ARefusedDocumentGivesItsMemoryBack) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  const std::filesystem::path path = TempFile("refused_late");
  int64_t size = 0;
  {
    std::ofstream out(path, std::ios::binary);
    out << kHeader << "<groups version=\"2\">";
    // 12 MB of elements with a text each: a few times their bytes.
    const std::string value(40, 'v');
    std::string chunk;
    for (int i = 0; i < 10000; ++i) chunk += "<b v=\"" + value + "\"/>";
    while (static_cast<int64_t>(out.tellp()) < (int64_t{12} << 20)) out << chunk;
    std::string empty;
    for (int i = 0; i < 100000; ++i) empty += "<a/>";
    for (int i = 0; i < 40; ++i) out << empty;
    out << "</groups>";
    size = static_cast<int64_t>(out.tellp());
  }
  const int64_t bound = pvxXMLReadMultiple * size + (int64_t{96} << 20);
  const pvtest::TLimitedRun got = pvtest::RunUnderAddressLimit(bound, [&] {
    const int64_t before = pvtest::ProcessBytes(true);
    std::string outcome;
    {
      TpvxCube cube;
      try {
        outcome = cube.LoadGroupsFromFile(path.string()) ? "read" : "not groups";
      } catch (const std::exception& E) {
        outcome = E.what();
      }
    }
    return std::to_string((pvtest::ProcessBytes(true) - before) >> 20) + " MB kept; " + outcome;
  });
  std::filesystem::remove(path);
  const size_t sep = got.Text.find(" MB kept; ");
  ASSERT_NE(sep, std::string::npos) << got.Text;
  const int64_t keptMB = std::stoll(got.Text.substr(0, sep));
  const int64_t named = NamedLimitMB("raised: " + got.Text.substr(sep + 10));
  EXPECT_GT(named, pvxXMLReadFloor >> 20) << got.Text;
  EXPECT_LE(named, (pvxXMLReadMultiple * size) >> 20) << got.Text;
  // It took more than the floor before it was refused, and kept little.
  EXPECT_GT(got.PeakGrowth, 2 * pvxXMLReadFloor);
  EXPECT_LE(got.PeakGrowth, bound);
  EXPECT_LE(keptMB, 24);
  std::printf("refused after a peak of %lld MB; %lld MB kept\n", static_cast<long long>(got.PeakGrowth >> 20),
              static_cast<long long>(keptMB));
}

// A small cube with one slice, as its cube file holds it: the payload
// (uncompressed) and the slice's layout, the payload's last section.
struct TCubeWithLayout {
  std::string Payload;
  std::string Layout;
};

TCubeWithLayout CubeWithLayout() {
  TpvxCube cube;
  EXPECT_TRUE(pvsample::OpenMatrixCube(cube, 100, 4));
  TpvxSlice slice;
  slice.SetCube(&cube);
  // Options a new slice does not have: the mark of a layout read.
  slice.SetHideColZeros(true);
  slice.SetHideRowZeros(true);
  TMemoryStream file, layout;
  cube.SaveToStream(&file, TCompressionLevel::clNone, nullptr);
  slice.SaveToStream(&layout, TpvxItemsForStoreWithSlice{});
  TCubeWithLayout r;
  r.Payload.assign(reinterpret_cast<const char*>(file.Memory()) + 4, static_cast<size_t>(file.Size() - 4));
  r.Layout.assign(reinterpret_cast<const char*>(layout.Memory()), static_cast<size_t>(layout.Size()));
  return r;
}

// A cube file's stored layout padded to tens of megabytes, which compress
// to a small file: read within the cube's limit and the bytes the
// layout's reader reads, or refused. A text between elements is dropped as
// it is read; the text of an element (one the slice does not use) is kept.
TEST(DocumentLimits, APaddedLayoutInACubeFileStaysUnderTheCubesLimits) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  const TCubeWithLayout cube = CubeWithLayout();
  // The layouts section, the payload's last: one block of the layout.
  TMemoryStream section;
  WriteInteger(&section, 1);
  WriteInteger(&section, static_cast<int32_t>(cube.Layout.size()));
  section.WriteBuffer(cube.Layout.data(), static_cast<int64_t>(cube.Layout.size()));
  const size_t sectionSize = static_cast<size_t>(section.Size());
  ASSERT_GT(cube.Payload.size(), sectionSize);
  ASSERT_EQ(cube.Payload.compare(cube.Payload.size() - sectionSize, sectionSize,
                                 reinterpret_cast<const char*>(section.Memory()), sectionSize),
            0);
  const std::string head = cube.Payload.substr(0, cube.Payload.size() - sectionSize);
  const size_t end = cube.Layout.rfind("</slice>");
  ASSERT_NE(end, std::string::npos);
  constexpr int64_t kPad = int64_t{64} << 20;
  const std::string open = "<pad>", close = "</pad>";
  const struct {
    const char* Name;
    char Unit;             // the padding: blanks, a text, or empty elements ('<')
    bool Inside;           // before the layout's end tag, or after the layout
    bool Value;            // the padding is the text of an element of its own
    int64_t PayloadLimit;  // 0: the default
    bool Read;             // read, or refused
    int64_t Held;          // what the layout's reader may take beside the payload and its copy
  } cases[] = {
      {"blanks after the layout", ' ', false, false, 0, true, 0},
      {"blanks before its end tag", ' ', true, false, 0, true, 0},
      {"a text before its end tag", 'x', true, false, 0, true, 0},
      {"an element's text before its end tag", 'x', true, true, 0, true, 3 * kPad},
      {"an element's text before its end tag, under a payload limit", 'x', true, true, kPad + pvxXMLSectionFloor, false,
       pvxXMLSectionFloor},
      {"empty elements before its end tag", '<', true, false, 0, false, pvxXMLReadFloor},
  };
  for (const auto& c : cases) {
    if (pvtest::FreshRunSkips(c.Name)) continue;
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = TempFile("padded_cube");
    {
      const std::string unit = c.Unit == '<' ? "<a/>" : std::string(1, c.Unit);
      std::string chunk;
      while (chunk.size() < (1 << 20)) chunk += unit;
      const size_t split = c.Inside ? end : cube.Layout.size();
      TMemoryStream framed;
      pvxWriteCubeFrame(&framed, TCompressionLevel::clDefault, [&](TStream* P) {
        P->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
        WriteInteger(P, 1);
        const size_t wrap = c.Value ? open.size() + close.size() : 0;
        WriteInteger(P, static_cast<int32_t>(cube.Layout.size() + wrap + kPad));
        P->WriteBuffer(cube.Layout.data(), static_cast<int64_t>(split));
        if (c.Value) P->WriteBuffer(open.data(), static_cast<int64_t>(open.size()));
        for (int64_t i = 0; i < kPad; i += static_cast<int64_t>(chunk.size()))
          P->WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
        if (c.Value) P->WriteBuffer(close.data(), static_cast<int64_t>(close.size()));
        P->WriteBuffer(cube.Layout.data() + split, static_cast<int64_t>(cube.Layout.size() - split));
      });
      ASSERT_LT(framed.Size(), kPad / 100);
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(framed.Memory()), static_cast<std::streamsize>(framed.Size()));
    }
    // The inflated payload and the layouts' copy of it, what the reader
    // may take, and the cube's and slice's own objects.
    const int64_t payload = static_cast<int64_t>(head.size() + cube.Layout.size()) + kPad;
    const int64_t bound = 2 * payload + c.Held + (int64_t{64} << 20);
    const pvtest::TLimitedRun got = pvtest::RunFresh(c.Name, bound + (int64_t{256} << 20), [&] {
      if (c.PayloadLimit > 0) pvxSetCubePayloadLimit(c.PayloadLimit);
      TpvxCube loaded;
      TpvxSlice slice;
      slice.SetCube(&loaded);
      if (!loaded.LoadFromFile(path.string())) return std::string("not opened");
      return std::string(slice.HideColZeros() && slice.HideRowZeros() ? "the layout as written" : "another layout");
    });
    std::filesystem::remove(path);
    if (c.Read)
      EXPECT_EQ(got.Text, "the layout as written");
    else
      EXPECT_NE(got.Text.find("larger than the memory limit"), std::string::npos) << got.Text;
    EXPECT_LE(got.PeakGrowth, bound);
    std::printf("%s (%lld MB payload): %s, peak %lld MB\n", c.Name, static_cast<long long>(payload >> 20),
                got.Text.c_str(), static_cast<long long>(got.PeakGrowth >> 20));
  }
}

// The processor time of this process so far, in seconds.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Writes APieces, each repeated as often as its count says, as one run.
void WriteRepeated(TStream* AOut, const std::vector<std::pair<std::string, int64_t>>& APieces) {
  for (const auto& [unit, count] : APieces) {
    std::string chunk;
    const int64_t perChunk = std::max<int64_t>(1, (int64_t{1} << 20) / static_cast<int64_t>(unit.size()));
    for (int64_t i = 0; i < std::min(perChunk, count); ++i) chunk += unit;
    for (int64_t left = count; left > 0; left -= perChunk)
      AOut->WriteBuffer(chunk.data(), static_cast<int64_t>(unit.size()) * std::min(perChunk, left));
  }
}

// Cube files of at most 1 MB that inflate to documents of hundreds of
// megabytes, padded with blanks, empty elements or a long text, are
// opened or refused within 1,000 MB and 20 s of processor time: blanks
// earn a document no memory, the stored layouts and every document of a
// cube file have a cap far above a real cube's, and padded layouts are
// refused before they are copied out of the payload. Each file is written
// by the fresh run that measures it.
TEST(DocumentLimits, ASmallCubeFileOfPaddedDocumentsStaysWithinItsBounds) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  constexpr int64_t kMB = int64_t{1} << 20;
  const TCubeWithLayout cube = CubeWithLayout();
  TMemoryStream section;
  WriteInteger(&section, 1);
  WriteInteger(&section, static_cast<int32_t>(cube.Layout.size()));
  section.WriteBuffer(cube.Layout.data(), static_cast<int64_t>(cube.Layout.size()));
  // The payload up to its layouts; its last byte says it has no groups.
  const std::string head = cube.Payload.substr(0, cube.Payload.size() - static_cast<size_t>(section.Size()));
  ASSERT_EQ(head.back(), '\0');
  const size_t rootEnd = cube.Layout.find('>', cube.Layout.find("<slice")) + 1;
  const struct {
    const char* Name;
    bool Groups;  // a groups section with the padding as its root's text, no layouts
    std::vector<std::pair<std::string, int64_t>> Padding;  // inside the layout's root
    const char* Outcome;
  } cases[] = {
      {"600 MB of blanks inside a layout's root, then 20 M empty elements",
       false,
       {{" ", 600 * kMB}, {"<a/>", 20000000}},
       "slice layouts of"},
      {"200 MB of blanks inside a layout's root, then 5 M empty elements",
       false,
       {{" ", 200 * kMB}, {"<a/>", 5000000}},
       "slice layout larger than the memory limit"},
      {"a groups section of a 600 MB text", true, {{"x", 600 * kMB}}, "groups section larger than the memory limit"},
  };
  for (const auto& c : cases) {
    if (pvtest::FreshRunSkips(c.Name)) continue;
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = TempFile("small_padded_cube");
    if (std::getenv(pvtest::FreshCaseVariable) != nullptr) {
      TMemoryStream framed;
      pvxWriteCubeFrame(&framed, TCompressionLevel::clDefault, [&](TStream* P) {
        int64_t padding = 0;
        for (const auto& [unit, count] : c.Padding) padding += static_cast<int64_t>(unit.size()) * count;
        if (c.Groups) {
          const std::string open = kHeader + "<groups version=\"2\">", close = "</groups>";
          P->WriteBuffer(head.data(), static_cast<int64_t>(head.size() - 1));
          WriteByte(P, 1);
          WriteInteger(P, static_cast<int32_t>(static_cast<int64_t>(open.size() + close.size()) + padding));
          P->WriteBuffer(open.data(), static_cast<int64_t>(open.size()));
          WriteRepeated(P, c.Padding);
          P->WriteBuffer(close.data(), static_cast<int64_t>(close.size()));
          WriteInteger(P, 0);
          return;
        }
        P->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
        WriteInteger(P, 1);
        WriteInteger(P, static_cast<int32_t>(static_cast<int64_t>(cube.Layout.size()) + padding));
        P->WriteBuffer(cube.Layout.data(), static_cast<int64_t>(rootEnd));
        WriteRepeated(P, c.Padding);
        P->WriteBuffer(cube.Layout.data() + rootEnd, static_cast<int64_t>(cube.Layout.size() - rootEnd));
      });
      ASSERT_LE(framed.Size(), kMB);
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(framed.Memory()), static_cast<std::streamsize>(framed.Size()));
    }
    const pvtest::TLimitedRun got = pvtest::RunFresh(c.Name, 1536 * kMB, [&] {
      const double start = ProcessSeconds();
      std::string outcome;
      {
        TpvxCube loaded;
        TpvxSlice slice;
        slice.SetCube(&loaded);
        try {
          outcome = loaded.LoadFromFile(path.string()) ? "opened" : "not opened: " + loaded.LastError();
        } catch (const std::exception& E) {
          outcome = std::string("raised: ") + E.what();
        }
      }
      return std::to_string(ProcessSeconds() - start) + " s; " + outcome;
    });
    std::filesystem::remove(path);
    const size_t sep = got.Text.find(" s; ");
    ASSERT_NE(sep, std::string::npos) << got.Text;
    const double seconds = std::stod(got.Text.substr(0, sep));
    EXPECT_NE(got.Text.find(c.Outcome), std::string::npos) << got.Text;
    EXPECT_LE(got.PeakGrowth, 1000 * kMB);
    EXPECT_LE(seconds, 20.0);
    std::printf("%s: %s, peak %lld MB\n", c.Name, got.Text.c_str(), static_cast<long long>(got.PeakGrowth >> 20));
  }
}

// A 60 MB layout (the layout of a small cube and 1.5 M elements the slice
// does not use) is read and applied, and the memory its document took goes
// back to the system: the process holds little more than before.
TEST(DocumentLimits, TheMemoryOfALargeLayoutGoesBackOnceItIsApplied) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  constexpr int64_t kMB = int64_t{1} << 20;
  const TCubeWithLayout cube = CubeWithLayout();
  const std::filesystem::path path = TempFile("large_layout");
  int64_t size = 0;
  {
    const size_t rootEnd = cube.Layout.find('>', cube.Layout.find("<slice")) + 1;
    std::ofstream out(path, std::ios::binary);
    out.write(cube.Layout.data(), static_cast<std::streamsize>(rootEnd));
    std::string chunk;
    for (int i = 0; i < 1000; ++i)
      chunk += "\r\n  <unused name=\"member " + std::to_string(i) + "\" value=\"" + std::to_string(i * 7919) + "\"/>";
    while (static_cast<int64_t>(out.tellp()) < 60 * kMB) out << chunk;
    out.write(cube.Layout.data() + rootEnd, static_cast<std::streamsize>(cube.Layout.size() - rootEnd));
    size = static_cast<int64_t>(out.tellp());
  }
  const pvtest::TLimitedRun got = pvtest::RunFresh("a 60 MB layout", 1536 * kMB, [&] {
    TpvxCube loaded;
    EXPECT_TRUE(pvsample::OpenMatrixCube(loaded, 100, 4));
    TpvxSlice slice;
    slice.SetCube(&loaded);
    const int64_t before = pvtest::ProcessBytes(true);
    const bool read = slice.LoadFromFile(path.string());
    const int64_t after = pvtest::ProcessBytes(true);
    return std::to_string((after - before) >> 20) + " MB kept; " +
           (read && slice.HideColZeros() && slice.HideRowZeros() ? "the layout as written" : "another layout");
  });
  std::filesystem::remove(path);
  const size_t sep = got.Text.find(" MB kept; ");
  ASSERT_NE(sep, std::string::npos) << got.Text;
  EXPECT_EQ(got.Text.substr(sep + 10), "the layout as written");
  const int64_t keptMB = std::stoll(got.Text.substr(0, sep));
  EXPECT_LE(keptMB, 100);
  // It took far more than that while it was read.
  EXPECT_GT(got.PeakGrowth, 2 * size);
  std::printf("a layout of %lld MB: peak %lld MB, %lld MB kept\n", static_cast<long long>(size >> 20),
              static_cast<long long>(got.PeakGrowth >> 20), static_cast<long long>(keptMB));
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
