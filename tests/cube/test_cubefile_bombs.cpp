// Cube files built to take memory: payloads that inflate past the limit in
// different shapes, XML sections inside it that would take it again when
// read, and sources that lie about their size. Each is refused,
// and the process's peak memory while reading stays within the limit plus
// a small margin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxcubestream.h"
#include "foundation/pvxstreams.h"
#include "tests/pv_address_limit.h"
#include "tests/pv_stack.h"

using enum TCompressionLevel;

namespace {

// Under the address sanitizer freed blocks wait in quarantine: there the
// peak is left to the Release build.
bool PeakMeasurable() {
  if (pvtest::UnderAddressSanitizer) pvtest::JudgedInRelease("the peak memory, raised by the sanitizer's quarantine");
  return !pvtest::UnderAddressSanitizer;
}

constexpr int64_t kMB = int64_t{1} << 20;
constexpr int64_t kLimit = 256 * kMB;
constexpr int64_t kMargin = 64 * kMB;

struct TPayloadLimit {
  explicit TPayloadLimit(int64_t ABytes) { pvxSetCubePayloadLimit(ABytes); }
  ~TPayloadLimit() { pvxSetCubePayloadLimit(0); }
};


// Runs ABody and gives how far the resident memory rose above where it
// stood before (the kernel's high-water mark, reset first).
int64_t PeakRise(const std::function<void()>& ABody) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const int64_t before = pvtest::StatusBytes("VmRSS:");
  ABody();
  return pvtest::StatusBytes("VmHWM:") - before;
}

// Writes AMore zero bytes through a 1 MB buffer.
void Zeros(TStream* P, int64_t AMore) {
  static const std::vector<char> zeros(1 << 20, '\0');
  for (; AMore > 0; AMore -= static_cast<int64_t>(zeros.size()))
    P->WriteBuffer(zeros.data(), std::min<int64_t>(AMore, static_cast<int64_t>(zeros.size())));
}

void Int32(TStream* P, int32_t AValue) { P->WriteBuffer(&AValue, 4); }

// The sections before the records of a cube without fields.
void Head(TStream* P) {
  pvxWriteCubeStreamHeader(P);
  WritePvString(P, "bomb");
  WritePvString(P, "");
}

void EmptyFields(TStream* P) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<CubeFields/>";
  Int32(P, static_cast<int32_t>(xml.size()));
  P->WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
}

const int64_t kOver = kLimit + 64 * kMB;  // inflated size of each bomb
// A payload just inside the limit, all of it one XML section: read, the
// document would hold its text again (or its elements many times over).
const int64_t kInside = kLimit - 8 * kMB;

// A field-definitions section of ASize bytes: AOpen, then ARun repeated,
// then AClose.
void XMLSection(TStream* P, int64_t ASize, const std::string& AOpen, const std::string& ARun,
                const std::string& AClose) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n" + AOpen;
  const int64_t body = ASize - static_cast<int64_t>(head.size() + AClose.size());
  Int32(P, static_cast<int32_t>(ASize));
  P->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  std::string run;
  while (run.size() < (size_t{1} << 20)) run += ARun;
  for (int64_t left = body; left > 0; left -= static_cast<int64_t>(run.size()))
    P->WriteBuffer(run.data(), std::min<int64_t>(left, static_cast<int64_t>(run.size())));
  P->WriteBuffer(AClose.data(), static_cast<int64_t>(AClose.size()));
}

struct TShape {
  const char* Name;
  std::function<void(TStream*)> Payload;
};

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      // One slice layout far larger than the limit.
      {"one huge section",
       [](TStream* P) {
         Head(P);
         EmptyFields(P);
         Int32(P, 0);              // records
         P->WriteBuffer("\0", 1);  // no groups
         Int32(P, 1);
         Int32(P, static_cast<int32_t>(kOver));
         Zeros(P, kOver);
       }},
      // Eighty thousand layouts of 4 KB each.
      {"many sections",
       [](TStream* P) {
         Head(P);
         EmptyFields(P);
         Int32(P, 0);
         P->WriteBuffer("\0", 1);
         const int32_t n = static_cast<int32_t>(kOver / 4096);
         Int32(P, n);
         for (int32_t i = 0; i < n; ++i) {
           Int32(P, 4096 - 4);
           Zeros(P, 4096 - 4);
         }
       }},
      // The field definitions: one document of empty elements.
      {"bomb inside an XML section",
       [](TStream* P) {
         Head(P);
         const std::string open = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<CubeFields>";
         const std::string close = "</CubeFields>";
         Int32(P, static_cast<int32_t>(open.size() + static_cast<size_t>(kOver) + close.size()));
         P->WriteBuffer(open.data(), static_cast<int64_t>(open.size()));
         std::string run;
         for (int i = 0; i < (1 << 18); ++i) run += "<a/>";
         for (int64_t left = kOver; left > 0; left -= static_cast<int64_t>(run.size()))
           P->WriteBuffer(run.data(), std::min<int64_t>(left, static_cast<int64_t>(run.size())));
         P->WriteBuffer(close.data(), static_cast<int64_t>(close.size()));
       }},
      // Field definitions inside the limit whose reading would take it
      // several times: one element's text, one tag's attributes, empty
      // elements (each a tree item of many times its four bytes).
      {"long element text inside the limit",
       [](TStream* P) {
         Head(P);
         XMLSection(P, kInside, "<CubeFields>", "x", "</CubeFields>");
       }},
      {"long attribute text inside the limit",
       [](TStream* P) {
         Head(P);
         XMLSection(P, kInside, "<CubeFields a=\"", "x", "\"/>");
       }},
      {"empty elements inside the limit",
       [](TStream* P) {
         Head(P);
         XMLSection(P, kInside, "<CubeFields>", "<a/>", "</CubeFields>");
       }},
      // A section that declares almost 2 GB and holds a few bytes.
      {"declared size that lies",
       [](TStream* P) {
         Head(P);
         Int32(P, 0x7FFFFFF0);
         P->WriteBuffer("<?xml", 5);
       }},
  };
  return shapes;
}

// One zlib stream (inflated in one go), or blocks joined at flush points
// (inflated on all cores).
std::string Frame(const TShape& AShape, bool AParallel) {
  TMemoryStream S;
  if (AParallel) {
    pvxWriteCubeFrame(&S, clFastest, AShape.Payload);
  } else {
    S.WriteBuffer(cpvCubeFileSignature, 4);
    TCompressionStream z(clFastest, &S);
    AShape.Payload(&z);
    z.Flush();
  }
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// Reports a fixed size, then hands out a payload signature followed by
// zeros without end, as a device or a pipe would.
class TLyingStream : public TStream {
public:
  explicit TLyingStream(std::string AHead) : FHead(std::move(AHead)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    auto* out = static_cast<char*>(Buffer);
    for (int64_t i = 0; i < Count; ++i, ++FPosition)
      out[i] = FPosition < static_cast<int64_t>(FHead.size()) ? FHead[static_cast<size_t>(FPosition)] : '\0';
    return Count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) FPosition = Offset;
    if (Origin == soCurrent) FPosition += Offset;
    if (Origin == soEnd) FPosition = 64 + Offset;
    return FPosition;
  }

private:
  std::string FHead;
  int64_t FPosition = 0;
};

}  // namespace

// Each shape, in one zlib stream and in blocks, read from a file through
// the cube: refused as damage, with the reason kept, and the memory it
// took while refusing stays within the limit plus 64 MB.
TEST(CubeFileBombs, RefusedWithinTheLimitPlusAMargin) {
  TPayloadLimit limit(kLimit);
  const std::string name = "/tmp/pv_cubebomb_" + std::to_string(getpid()) + ".mdc";
  for (const TShape& shape : Shapes()) {
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(shape.Name) + (parallel ? ", in blocks" : ", one stream"));
      {
        const std::string bytes = Frame(shape, parallel);
        ASSERT_LT(bytes.size(), static_cast<size_t>(4 * kMB));
        std::ofstream(name, std::ios::binary) << bytes;
      }
      TpvxCube C;
      bool loaded = true;
      const int64_t rise = PeakRise([&] { loaded = C.LoadFromFile(name); });
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(C.Active());
      const bool lies = std::string(shape.Name) == "declared size that lies";
      EXPECT_NE(C.LastError().find(lies ? "beyond the end" : "limit"), std::string::npos) << C.LastError();
      if (PeakMeasurable()) {
        EXPECT_LE(rise, kLimit + kMargin) << rise / kMB << " MB";
      }
    }
  }
  std::remove(name.c_str());
}

// A source that reports 64 bytes and gives bytes without end: an
// uncompressed payload and a compressed one are both cut off at the limit.
TEST(CubeFileBombs, SourceThatGivesMoreThanItsSizeIsCutOffAtTheLimit) {
  TPayloadLimit limit(kLimit);
  for (const std::string& head : {std::string("MDCUB2 01.02"), std::string("\x78\x01", 2)}) {
    SCOPED_TRACE(head.size());
    TLyingStream S(head);
    const int64_t rise = PeakRise([&] { EXPECT_THROW(pvxOpenCubePayload(&S), EpvxCubeFileError); });
    if (PeakMeasurable()) {
      EXPECT_LE(rise, kLimit + kMargin) << rise / kMB << " MB";
    }
  }
  // Just under the limit still reads, in blocks, whole.
  TMemoryStream P;
  pvxWriteCubeStreamHeader(&P);
  Zeros(&P, kLimit / 8);
  const std::string bytes(reinterpret_cast<const char*>(P.Memory()), static_cast<size_t>(P.Size()));
  TPayloadLimit small(P.Size());
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    const std::string file = "/tmp/pv_cubeplain_" + std::to_string(getpid()) + ".mdc";
    {
      TFileStream F(file, fmCreate);
      if (compressed) {
        TCompressionStream z(clFastest, &F);
        z.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        z.Flush();
      } else {
        F.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
    }
    TFileStream F(file, fmOpenRead);
    std::unique_ptr<TStream> got = pvxOpenCubePayload(&F);
    ASSERT_EQ(got->Size(), P.Size());
    std::string back(static_cast<size_t>(got->Size()), 'x');
    got->SetPosition(0);
    got->ReadBuffer(back.data(), got->Size());
    EXPECT_TRUE(back == bytes);
    std::remove(file.c_str());
  }
}
