// The computation's rules where the code relies on them: a broken one
// stops the program at its check, in the builds that check (debug, and
// the sanitizer and fuzz builds).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "slice/pvxaggregates.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_slice.h"

namespace {

#if !defined(NDEBUG) || defined(PV_ASSERTS)
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

TEST(ComputeRulesDeathTest, ATextWrittenByAPassStopsAtItsCheck) {
  if (!kChecked) GTEST_SKIP() << "the invariant checks are compiled out in this build";
  // The pool's threads outlive a pass: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TpvxMeasureValueStore store;
  TpvxMeasureValue slot{};
  // Numbers stay in the slot: a pass writes them.
  pvxRunTasks(1, 1, [&](int32_t, int) { store.Set(slot, Variant(2.5)); });
  EXPECT_EQ(store.Get(slot).AsDouble(), 2.5);
  EXPECT_FALSE(pvxInComputePass());
  // A text grows the store's shared pool.
  EXPECT_DEATH(pvxRunTasks(1, 1, [&](int32_t, int) { store.Set(slot, Variant("text")); }),
               "pvxaggregates\\.cpp:[0-9]+: invariant broken: !pvxInComputePass\\(\\)");
  store.Set(slot, Variant("text"));
  EXPECT_EQ(store.Get(slot).AsString(), "text");
  store.Release(slot);
}

// The value as MeasureValueBits shows one: its type and exact bits.
std::string Bits(const Variant& AValue) {
  char bits[64];
  if (AValue.VType() == varDouble)
    std::snprintf(bits, sizeof bits, " %a", AValue.AsDouble());
  else
    std::snprintf(bits, sizeof bits, " t%d:%s", static_cast<int>(AValue.VType()),
                  AValue.IsEmptyOrNull() ? "-" : AValue.AsString().c_str());
  return bits;
}

// The sums, counts and averages of plain numbers have a walk of their
// own in the computation; it must give what the processors give, value
// by value, at the edges of the arithmetic too.
TEST(ComputeRules, EdgeValuesGiveTheProcessorsCellsInTheSumsWalk) {
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* Name;
    TpvxDataType Type;
    std::vector<Variant> Values;
  };
  const TCase cases[] = {
      {"plain numbers", pvdt_Double, {1.5, 2.25, -3.0, 0.125, 7.0, 1e-3}},
      {"plus infinity", pvdt_Double, {1.0, inf, 2.0, 3.0, inf, -1.0}},
      {"minus infinity", pvdt_Double, {-inf, 1.0, 2.0, -inf, 3.0, 4.0}},
      {"both infinities", pvdt_Double, {inf, 1.0, -inf, 2.0, 3.0, 4.0}},
      {"a sum overflowing to infinity", pvdt_Double, {1e308, 1e308, 1e308, 1e308, 1.0, -1e308}},
      {"empty cells", pvdt_Double, {Null(), 1.0, Null(), 2.5, Null(), 4.0}},
      {"a cell of empty values only", pvdt_Double, {Null(), 1.0, Null(), 2.0, Null(), 3.0}},
      {"texts", pvdt_String, {"ab", "c", "de", "f", "gh", "i"}},
  };
  const TpvxAgrFunc funcs[] = {af_Sum, af_Count, af_Avg};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Record i lies in group "a" (even i) or "b" (odd i).
    std::vector<std::vector<Variant>> rows;
    for (size_t i = 0; i < c.Values.size(); ++i) rows.push_back({Variant(i % 2 ? "b" : "a"), c.Values[i]});
    TpvxCube cube;
    OpenTestCube(cube, {{"G", pvdt_String}, {"V", c.Type}}, rows);
    // Each cell's values in record order through the processors.
    auto expected = [&](int AParity) {
      std::string cell;
      for (TpvxAgrFunc f : funcs) {
        const TpvxMeasureProcessor& proc = pvxProcessorOf(f);
        TpvxMeasureValueStore store;
        alignas(16) uint8_t slot[64] = {};
        auto* s = reinterpret_cast<TpvxMeasureValue*>(slot);
        proc.NewMeasureValue(s, store);
        for (size_t i = 0; i < c.Values.size(); ++i)
          if (AParity < 0 || static_cast<int>(i % 2) == AParity) proc.FuncValues(s, store, c.Values[i], false, 2, -1);
        cell += Bits(proc.GetItem(s, store));
        proc.DestroyMeasure(s, store);
      }
      return cell;
    };
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "fast paths" : "plain paths");
      TpvxSlice slice;
      slice.SetFastPaths(fast);
      slice.SetCube(&cube);
      slice.BeginUpdate();
      slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "G"));
      for (TpvxAgrFunc f : funcs) MeasuresOf(slice)->AddMeasure(SliceFieldOf(slice, "V"), "", "", f);
      slice.EndUpdate();
      EXPECT_EQ(MeasureValueBits(slice, 0, -1, 0, 0), expected(0));
      EXPECT_EQ(MeasureValueBits(slice, 0, -1, 1, 0), expected(1));
      EXPECT_EQ(MeasureValueBits(slice, -1, -1, 0, 0), expected(-1));
      slice.SetCube(nullptr);
    }
  }
}

// A count at its cap leaves the slot's integer for the variant
// arithmetic: it goes on counting instead of wrapping.
TEST(ComputeRules, ACountAtItsCapGoesOnCounting) {
  for (const TpvxAgrFunc f : {af_Count, af_CountOfUnique}) {
    const TpvxMeasureProcessor& proc = pvxProcessorOf(f);
    TpvxMeasureValueStore store;
    alignas(16) uint8_t slot[64] = {};
    auto* s = reinterpret_cast<TpvxMeasureValue*>(slot);
    proc.NewMeasureValue(s, store);
    store.Set(*s, Variant(0x7FFFFFFF));
    proc.FuncValues(s, store, Variant(1.0), false, 2, -1);
    EXPECT_EQ(proc.GetItem(s, store).AsDouble(), 2147483648.0) << static_cast<int>(f);
    proc.DestroyMeasure(s, store);
  }
}

}  // namespace
