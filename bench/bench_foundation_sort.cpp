// Quicksorts, order-list re-sorting, the chunk allocator and the stream
// primitives on realistic sizes.
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "foundation/pvxheap.h"
#include "foundation/pvxlists.h"
#include "foundation/pvxsort.h"
#include "foundation/pvxstreams.h"

namespace {

// Sorting runs on keys from a generator with a fixed seed, so all the sort routines and every run
// get the same order. The pointer sorts and the order list share one integer comparison and reach
// the keys by address, so the key vector must outlive them and must not be resized. The allocator
// and string benchmarks use no keys; all of them report items per second.
std::vector<int> RandomKeys(size_t n) {
  std::vector<int> k(n);
  std::mt19937 rng(1);
  for (auto& x : k) x = static_cast<int>(rng());
  return k;
}

// The keys cover the whole int range, so returning x - y could overflow: 2000000000 less
// -2000000000 is 4000000000, above the limit of 2147483647.
int32_t CmpInt(void* a, void* b) {
  int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The routine under test is a template argument, so each registration below runs this same body
// with another sort.
template <void (*Fn)(void**, int32_t, int32_t, const TpvxSortPointerCompare&)>
void BM_PointerSort(benchmark::State& state) {
  auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
  std::vector<void*> base(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) base[i] = &keys[i];
  TpvxSortPointerCompare cmp = CmpInt;
  for (auto _ : state) {
    // The sort works in place. Without a new copy each round, the second one would be given sorted
    // input; the pause keeps the copying out of the time.
    state.PauseTiming();
    std::vector<void*> p = base;
    state.ResumeTiming();
    // Both bounds are inclusive, hence size - 1: 100000 pointers are sorted as 0 to 99999.
    Fn(p.data(), 0, static_cast<int32_t>(p.size()) - 1, cmp);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointerSort<SortRecurse>)->Arg(100000);
BENCHMARK(BM_PointerSort<SortNoRecurse>)->Arg(100000);
BENCHMARK(BM_PointerSort<SortNoRecurseRandomMiddle>)->Arg(100000);
BENCHMARK(BM_PointerSort<SortNoRecurseNotSwapEqual>)->Arg(100000);

void BM_OrderListReIndex(benchmark::State& state) {
  auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
  TpvxOrderList l;
  for (int& k : keys) l.Add(&k);
  // The comparison receives integers, not pointers, and looks the items up in the list itself,
  // captured by reference.
  l.SetCompare([&l](int32_t a, int32_t b) { return CmpInt(l.Get(a), l.Get(b)); });
  // Unlike in the pointer sorts, nothing restores the random order between rounds.
  for (auto _ : state) {
    l.ReIndex();
    l.Move(0, 1);  // clears Sorted so that the next round sorts again
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderListReIndex)->Arg(100000);

void BM_HeapBlocks(benchmark::State& state) {
  for (auto _ : state) {
    // The heap lives for one pass, so its construction and destruction are timed too and blocks do
    // not pile up across passes.
    TpvxHeap h(24);
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(h.AllocMem());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HeapBlocks);

void BM_StringRoundTrip(benchmark::State& state) {
  TMemoryStream m;
  for (auto _ : state) {
    // Rewinding makes each pass overwrite the same bytes instead of growing the stream. The second
    // rewind lets the reads start at the first string, and they must match the writes in number.
    m.SetPosition(0);
    for (int i = 0; i < 1000; ++i) WritePvString(&m, "a typical member caption");
    m.SetPosition(0);
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(ReadPvString(&m));
  }
  // One item is a write together with its read.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StringRoundTrip);

}  // namespace
