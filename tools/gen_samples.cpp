// Writes the sample cube files: orders.mdc (50,000 orders) and damaged.mdc,
// and the slice layouts over the orders cube (*.mds), into the given folder (data/cubes by default); with --big also
// orders_1m.mdc (1,000,000 orders), which is made on demand and not kept
// in the repository.
#include <cstdio>
#include <filesystem>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tools/samplegen.h"

using enum TCompressionLevel;

namespace {

void WriteFile(const std::string& APath, const std::function<void(TStream*)>& AWrite) {
  TMemoryStream m;
  AWrite(&m);
  TFileStream f(APath, fmCreate);
  m.SetPosition(0);
  f.CopyFrom(&m, 0);
  std::printf("%s: %lld bytes\n", APath.c_str(), static_cast<long long>(m.Size()));
}

}  // namespace

int main(int argc, char** argv) {
  const pvsample::TGenSamplesOptions opts = pvsample::ParseGenSamplesOptions(argc, argv);
  if (!opts.Error.empty()) {
    std::fprintf(stderr, "gen_samples: %s\n%s", opts.Error.c_str(), pvsample::GenSamplesUsage());
    return 2;
  }
  if (opts.Help) {
    std::fputs(pvsample::GenSamplesUsage(), stdout);
    return 0;
  }
  const std::string& dir = opts.Dir;
  const bool big = opts.Big;
  try {
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/orders.mdc", [](TStream* S) { pvsample::SaveOrders(S, 50000, clMax); });
    WriteFile(dir + "/damaged.mdc", [](TStream* S) { pvsample::SaveDamagedOrders(S); });
    for (const pvsample::TSampleLayout& L : pvsample::SampleLayouts())
      WriteFile(dir + "/" + L.Name + ".mds",
                [&](TStream* S) { S->WriteBuffer(L.Text.data(), static_cast<int64_t>(L.Text.size())); });
    // The big file is written at the fastest level: the strongest zlib level
    // spends most of a minute on a million records.
    if (big) WriteFile(dir + "/orders_1m.mdc", [](TStream* S) { pvsample::SaveOrders(S, 1000000, clFastest); });
  } catch (const std::exception& E) {
    std::fprintf(stderr, "gen_samples: %s\n", E.what());
    return 1;
  }
  return 0;
}
