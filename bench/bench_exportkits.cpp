// Throughput of the export kits: digests and ciphers over 1 MiB, zip-style
// deflate, and flushing a compound file with a 4 MiB stream.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "export/crypto/pvxcrypto.h"
#include "export/ole/pvxcbff.h"
#include "export/zip/pvxgzip.h"

namespace {

// Input is made before each timed loop, so only the operation itself is measured: hashing,
// enciphering in place, deflating between memory streams, or building and flushing a compound
// document. Every benchmark draws its bytes from the one generator here, whose fixed seed gives
// the same data on each run. The rates are counted in input bytes, so a smaller or larger output
// does not change them.
std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    // The unsigned product wraps modulo 2^32 by design. The low bits of such a generator repeat
    // quickly, so the byte is taken from bit 16 upwards. The first x is 3554416254, its upper half
    // is 54236, the remainder by 40 is 36, and the byte is 97 + 36 = 133. Values span 97 to 136.
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>((x >> 16) % 40 + 'a');  // compressible text-like bytes
  }
  return v;
}

void BM_Hash(benchmark::State& state, const char* name) {
  auto d = Data(1 << 20);
  // Whirlpool's digest fills all 64 bytes; MD5 needs 16 and SHA1 20.
  uint8_t out[64];
  for (auto _ : state) {
    TCryptoHash::Hash(name, out, 64, d.data(), static_cast<int64_t>(d.size()));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK_CAPTURE(BM_Hash, MD5, "MD5");
BENCHMARK_CAPTURE(BM_Hash, SHA1, "SHA1");
BENCHMARK_CAPTURE(BM_Hash, Whirlpool, "Whirlpool");
BENCHMARK_CAPTURE(BM_Hash, Jenkins, "Jenkins");

void BM_RC4(benchmark::State& state) {
  auto d = Data(1 << 20);
  TCryptoRC4 rc4;
  // The key is set up once, outside the timing. Encrypt then overwrites its own input, which does
  // not skew later passes because RC4 does the same work for any byte value.
  rc4.Init("key", 3);
  for (auto _ : state) rc4.Encrypt(d.data(), static_cast<int64_t>(d.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_RC4);

void BM_AES128(benchmark::State& state) {
  auto d = Data(1 << 16);
  // Sixteen key bytes select AES-128. The buffer length must stay a multiple of 16, as the loop
  // takes whole blocks: 65536 bytes make 4096 of them.
  std::vector<uint8_t> key(16, 1);
  TCryptoAES aes(key);
  for (auto _ : state)
    for (size_t k = 0; k < d.size(); k += 16) aes.Encrypt(d.data() + k, d.data() + k);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_AES128);

void BM_Deflate(benchmark::State& state) {
  auto d = Data(1 << 20);
  for (auto _ : state) {
    // Both streams are made anew in each pass, so reading starts at the first byte and the output
    // starts empty.
    TReadOnlyMemoryStream src(d.data(), static_cast<int64_t>(d.size()));
    TMemoryStream out;
    pvxDeflateStream(&src, &out, gzDefault);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_Deflate);

void BM_CompoundFlush(benchmark::State& state) {
  auto d = Data(4 << 20);
  for (auto _ : state) {
    // A new document per pass means that filling it is timed along with the flush.
    TCbffDocument doc;
    doc.Root->Add("Workbook")->Stream->WriteBuffer(d.data(), static_cast<int64_t>(d.size()));
    // The escape ends at S, which is no hex digit. At 300 bytes this stream is under the format's
    // 4096-byte limit for small streams, and the rate below leaves it out.
    doc.Root->Add("\x05SummaryInformation")->Stream->WriteBuffer(d.data(), 300);
    TMemoryStream out;
    doc.Flush(&out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_CompoundFlush);

}  // namespace
