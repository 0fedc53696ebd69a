// Deterministic synthetic sample data: an orders cube (date, region,
// country, city, product category, product, customer, salesperson,
// quantity, price, amount, discount) filled from a seeded generator, and
// a deliberately damaged cube file for failure tests. Shared by the sample
// generator tool and the benchmarks; the same seed and record count always
// give the same cube (the files differ only in the timestamps of their
// documents).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
#include "rtl/dateutils.h"

namespace pvsample {

// xorshift64*: fixed arithmetic, so the output does not depend on the
// standard library's distributions.
class TRandom {
public:
  explicit TRandom(uint64_t ASeed) : FState(ASeed ? ASeed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    FState ^= FState >> 12;
    FState ^= FState << 25;
    FState ^= FState >> 27;
    return FState * 0x2545F4914F6CDD1Dull;
  }
  uint32_t Below(uint32_t N) { return static_cast<uint32_t>(Next() % N); }

private:
  uint64_t FState;
};

struct TGeo {
  const char* Region;
  const char* Country;
  const char* Cities[3];
};

// The sample geography: regions, countries and three cities each.
const std::vector<TGeo>& Geography();

struct TProduct {
  const char* Category;
  const char* Name;
  double Price;
};

const std::vector<TProduct>& Products();

struct TFieldDef {
  const char* Name;
  TpvxDataType Type;
};

constexpr TFieldDef kOrderFields[] = {
    {"Date", pvdt_Date},        {"Region", pvdt_String},  {"Country", pvdt_String},  {"City", pvdt_String},
    {"Category", pvdt_String},  {"Product", pvdt_String}, {"Customer", pvdt_String}, {"Salesperson", pvdt_String},
    {"Quantity", pvdt_Integer}, {"Price", pvdt_Double},   {"Amount", pvdt_Double},   {"Discount", pvdt_Double},
};
constexpr int kOrderFieldCount = sizeof(kOrderFields) / sizeof(kOrderFields[0]);

// One column of a cube filled by hand: a stored, case-sensitive field.
struct TColumnDef {
  std::string Name;
  TpvxDataType Type;
  std::string Label;    // empty: the name
  std::string NullStr;  // the caption of null values
};

// Adds the columns to an empty cube as stored fields and their records'
// width to its record store; the dictionaries come back open for loading.
std::vector<TpvxBaseUniqueValues*> AddLoadingFields(TpvxCube& ACube, const std::vector<TColumnDef>& AColumns);

// Sorts, numbers and closes the dictionaries as a load does, and trims
// the record store.
void FinishLoading(TpvxCube& ACube, const std::vector<TpvxBaseUniqueValues*>& ADicts);

// What an empty (unassigned) Variant in a row gives the record.
enum class TEmptyCell {
  Null,     // the field's null value
  NoValue,  // no value at all
};

// Fills an empty cube with the columns and the rows (cells past the last
// column are ignored). The cube is not opened.
void FillRows(TpvxCube& ACube, const std::vector<TColumnDef>& AColumns, const std::vector<std::vector<Variant>>& ARows,
              TEmptyCell AEmpty = TEmptyCell::Null);

// Fills an empty cube's fields, dictionaries and records with ARecords
// orders. The cube is not opened; it can be saved as it stands.
void FillOrders(TpvxCube& ACube, int32_t ARecords, uint64_t ASeed = 20240601);

// The command line of the sample generator: an optional output folder and
// --big. --help asks for the usage; any other option, or a second folder,
// is an error (never a folder named after a mistyped option).
struct TGenSamplesOptions {
  std::string Dir = "data/cubes";
  bool Big = false;
  bool Help = false;
  std::string Error;  // empty when the command line is sound
};

const char* GenSamplesUsage();
TGenSamplesOptions ParseGenSamplesOptions(int argc, const char* const* argv);

// The cube file bytes of the orders cube at ALevel.
void SaveOrders(TStream* AStream, int32_t ARecords, TCompressionLevel ALevel);

// A slice layout of the orders cube, as the demonstration opens it from a
// ".mds" file beside the cube.
struct TSampleLayout {
  std::string Name;  // the file name without the extension
  std::string Text;  // the layout document
};

// The sample layouts over the orders cube's fields: regions, measures and
// options in the slice layout document's current form.
std::vector<TSampleLayout> SampleLayouts();

// A small orders cube whose zlib data is sound but whose payload says the
// first field holds far more values than follow: a reader must refuse it.
void SaveDamagedOrders(TStream* AStream);

}  // namespace pvsample

namespace pvsample {

// An orders cube opened from its own cube stream, as a cube file would be,
// with the order date split into year and month when ASplitDates. False
// (and the cube inactive) when it could not be opened.
bool OpenOrders(TpvxCube& ACube, int32_t ARecords, bool ASplitDates = true);

// A cube for pivots of a given size: record i has "Row" = i, "Col" =
// i mod ACols and "Value" = i, so a pivot of Row by Col has ARows x ACols
// cells (ARows >= ACols). Opened from its own cube stream.
bool OpenMatrixCube(TpvxCube& ACube, int32_t ARows, int32_t ACols);

}  // namespace pvsample
