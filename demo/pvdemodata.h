// The demo's data folder, made by the program itself: the examples
// configuration and, in its folder "cubes", the sample cube files (some
// with stored slice layouts), the slice layouts of the SCHEMA lines, the
// calendar layouts, the files that the append buttons add, and one damaged
// cube file. Everything is generated through the cube and slice API from
// seeded rows, so the same program always writes the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The name of the examples configuration file in the data folder.
std::string pvDemoConfigFileName();

// Writes the data folder ADataDir (created when missing) and returns the
// files written, relative to it. Needs no window system (it runs where no
// display is). Raises on a file that cannot be written.
std::vector<std::string> pvDemoGenerateData(const std::string& ADataDir);

// A run of seeded orders (TDemoOrderRows): order numbers from FirstOrder,
// dated in the years FirstYear to LastYear.
struct TDemoOrderBatch {
  int32_t FirstOrder, Count, FirstYear, LastYear;
  uint64_t Seed;
};
// The orders of the examples, one list per cube file: the batch the file
// holds, then the batches its example's append buttons add. The generator
// writes the files from this table; a check that makes the same orders
// again reads it.
const std::vector<std::vector<TDemoOrderBatch>>& pvDemoOrderBatches();
