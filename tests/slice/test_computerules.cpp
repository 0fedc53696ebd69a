// The computation's rules where the code relies on them: a broken one
// stops the program at its check, in the builds that check (debug, and
// the sanitizer and fuzz builds).
#include <gtest/gtest.h>

#include <cstdint>

#include "cube/pvxcomputeworkers.h"
#include "slice/pvxaggregates.h"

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

}  // namespace
