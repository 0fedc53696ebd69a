// The random oracle of the slice over seeded cubes and changes (see
// support_oracle.h), each seed in a child process of this program.
//
// PV_ORACLE_SEEDS=1,2,3 (or PV_ORACLE_SEED=n), PV_ORACLE_STEPS,
// PV_ORACLE_SECONDS run other seeds than the fixed ones; PV_ORACLE_ONLY
// and PV_ORACLE_ROWS replay a shortened failure; PV_ORACLE_SHORTEN bounds
// the seconds a failure's shortening may take; PV_ORACLE_TRACE=1 prints
// each change.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support_oracle.h"

namespace {

double ShortenSeconds() {
  const char* v = std::getenv("PV_ORACLE_SHORTEN");
  return v != nullptr && *v != '\0' ? std::atof(v) : 60;
}

}  // namespace

// The body of a child run; nothing in a run of the program itself.
TEST(SliceOracle, Child) { oracle::RunChildFromEnvironment(oracle::TOptions()); }

TEST(SliceOracle, SeededRunsAgreeWithEveryOutsideTruth) {
  oracle::TOptions o;
  o.Steps = 30;
  o = oracle::OptionsFromEnvironment(o);
  oracle::RunSeeds("SliceOracle.Child", oracle::SeedsFromEnvironment({1, 2, 3}), o, ShortenSeconds());
}
