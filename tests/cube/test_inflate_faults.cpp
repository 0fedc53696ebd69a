// A compressed cube file inflates on several threads: memory refused on
// any of them makes the open fail with an error on the caller, never ends
// the process, and the load-worker setting decides whether they run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "cube/pvxcube.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxloaders.h"
#include "foundation/pvxstreams.h"

namespace {

const std::thread::id kMainThread = std::this_thread::get_id();
// While set, every allocation on a thread other than the main one fails.
std::atomic<bool> gRefuseOffMain{false};

// Out of line, so the compiler does not pair the built-in new with free.
[[gnu::noinline]] void Release(void* P) { std::free(P); }

}  // namespace

void* operator new(std::size_t ASize) {
  if (gRefuseOffMain.load(std::memory_order_relaxed) && std::this_thread::get_id() != kMainThread)
    throw std::bad_alloc();
  if (void* p = std::malloc(ASize != 0 ? ASize : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { Release(P); }
void operator delete(void* P, std::size_t) noexcept { Release(P); }

namespace {

struct TRefuseOffMain {
  TRefuseOffMain() { gRefuseOffMain = true; }
  ~TRefuseOffMain() { gRefuseOffMain = false; }
};

struct TLoadWorkers {
  explicit TLoadWorkers(int ACount) : FOld(pvxLoadWorkers()) { pvxSetLoadWorkers(ACount); }
  ~TLoadWorkers() { pvxSetLoadWorkers(FOld); }
  int FOld;
};

void Int32(TStream* P, int32_t AValue) { P->WriteBuffer(&AValue, 4); }

// A cube without fields whose one stored layout is 6 MB of bytes that do
// not compress: written in blocks, so a reader splits it over threads.
std::string CubeFileBytes() {
  TMemoryStream S;
  pvxWriteCubeFrame(&S, TCompressionLevel::clFastest, [](TStream* P) {
    pvxWriteCubeStreamHeader(P);
    WritePvString(P, "threads");
    WritePvString(P, "");
    const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<CubeFields/>";
    Int32(P, static_cast<int32_t>(xml.size()));
    P->WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
    Int32(P, 0);              // records
    P->WriteBuffer("\0", 1);  // no groups
    std::string layout(6 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : layout) c = static_cast<char>(random());
    Int32(P, 1);
    Int32(P, static_cast<int32_t>(layout.size()));
    P->WriteBuffer(layout.data(), static_cast<int64_t>(layout.size()));
  });
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

}  // namespace

TEST(InflateFaults, MemoryRefusedOnAThreadFailsTheOpenCleanly) {
  const std::string bytes = CubeFileBytes();
  const std::string name = "/tmp/pv_inflatefaults_" + std::to_string(getpid()) + ".mdc";
  std::ofstream(name, std::ios::binary) << bytes;
  // (load workers, memory refused off the main thread, opens)
  const struct {
    int Workers;
    bool Refuse;
    bool Opens;
  } cases[] = {{3, false, true}, {3, true, false}, {0, true, false}, {-1, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Workers) + (c.Refuse ? ", refused" : ""));
    TLoadWorkers workers(c.Workers);
    {
      TpvxCube C;
      bool opened = false;
      {
        TRefuseOffMain refuse;
        if (!c.Refuse) gRefuseOffMain = false;
        opened = C.LoadFromFile(name);
      }
      EXPECT_EQ(opened, c.Opens);
      EXPECT_EQ(C.Active(), c.Opens);
      if (!c.Opens) {
        EXPECT_NE(C.LastError().find("alloc"), std::string::npos) << C.LastError();
      }
    }
    {
      // From a stream the failure reaches the caller.
      TpvxCube C;
      TMemoryStream S;
      S.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      S.SetPosition(0);
      bool threw = false;
      {
        TRefuseOffMain refuse;
        if (!c.Refuse) gRefuseOffMain = false;
        try {
          C.LoadFromStream(&S);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      EXPECT_EQ(threw, !c.Opens);
      EXPECT_EQ(C.Active(), c.Opens);
    }
  }
  std::remove(name.c_str());
}
