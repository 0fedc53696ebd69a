// A slice layout comes from a file or a cube file: any bytes, in the XML
// form or the older byte form, must load or be refused with an error,
// never crash or hang. A failed load must leave the slice working, and a
// layout that loads must save and load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"
#include "slice/pvxslice.h"
#include "tools/samplegen.h"

namespace {

// The cube file of a small orders cube, made once; each input gets a cube
// of its own, since a layout may carry groups and filters.
const std::string& CubeBytes() {
  static const std::string bytes = [] {
    TpvxCube source;
    const std::vector<pvsample::TColumnDef> columns = {
        {"Date", pvdt_Date, "", ""},        {"Region", pvdt_String, "", ""},  {"Country", pvdt_String, "", ""},
        {"Category", pvdt_String, "", ""},  {"Product", pvdt_String, "", ""}, {"Salesperson", pvdt_String, "", ""},
        {"Quantity", pvdt_Integer, "", ""}, {"Price", pvdt_Double, "", ""},   {"Amount", pvdt_Double, "", ""},
        {"Discount", pvdt_Double, "", ""}};
    const std::vector<std::vector<Variant>> rows = {
        {Variant::FromDate(45000), Variant("North"), Variant("Norway"), Variant("Tea"), Variant("Green"),
         Variant("Ann"), Variant(3), Variant(2.5), Variant(7.5), Variant(0.0)},
        {Variant::FromDate(45031), Variant("South"), Variant("Chile"), Variant("Coffee"), Variant("Dark"),
         Variant("Bob"), Variant(1), Variant(4.0), Variant(4.0), Variant(0.1)},
        {Variant::FromDate(45100), Variant("North"), Variant("Sweden"), Variant("Coffee"), Variant("Mild"),
         Variant("Ann"), Variant(2), Variant(3.0), Variant(6.0), Variant()},
        {Variant(), Variant("East"), Variant("Japan"), Variant("Tea"), Variant("Black"), Variant("Cy"), Variant(5),
         Variant(1.5), Variant(7.5), Variant(0.2)}};
    pvsample::FillRows(source, columns, rows);
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    TMemoryStream m;
    pvxSaveCubeToStream(&m, TCompressionLevel::clNone, content);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }();
  return bytes;
}

bool LoadLayout(TpvxSlice& ASlice, TStream* AStream) {
  try {
    return ASlice.LoadFromStream(AStream);
  } catch (const std::exception&) {
    return false;
  }
}

// One cube with two slices for the whole run; each input starts from an
// empty slice, no groups and no filters, so no input depends on the one
// before.
struct TWorld {
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSlice Again;
  TWorld() {
    // Script errors of converted measures are reported through messages.
    pvxSetShowMessageProc([](const std::string&) {});
    TReadOnlyMemoryStream in(CubeBytes().data(), static_cast<int64_t>(CubeBytes().size()));
    if (!Cube.LoadFromStream(&in)) __builtin_trap();
    Slice.SetCube(&Cube);
    Again.SetCube(&Cube);
  }
  void Reset() {
    TpvxXMLItem none;
    none.SetName("groups");
    Cube.LoadGroupsFromXMLItem(&none, true);
    Slice.FilterManager()->ResetAllFilters();
    Again.FilterManager()->ResetAllFilters();
    Slice.Clear();
  }
};

TWorld* world = nullptr;

}  // namespace

// The cube is made before the first input, so its dictionaries (whose text
// blocks the leak check cannot follow) never count as an input's memory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new TWorld;
  // Freed before the exit's leak check, which runs after this handler.
  std::atexit([] { delete world; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  world->Reset();
  TpvxSlice& slice = world->Slice;
  TReadOnlyMemoryStream in(Data, static_cast<int64_t>(Size));
  const bool loaded = LoadLayout(slice, &in);
  // Loaded or not, the slice answers and its bracket is closed.
  if (slice.Loading()) __builtin_trap();
  for (int32_t r = 0; r < slice.GetRowCount() && r < 8; ++r)
    for (int32_t c = 0; c < slice.GetColCount() && c < 8; ++c) (void)slice.GetMeasureValueCaption(c, r);
  if (!loaded) return 0;
  TMemoryStream out;
  slice.SaveToStream(&out, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
  out.SetPosition(0);
  try {
    if (!world->Again.LoadFromStream(&out)) __builtin_trap();
  } catch (const std::exception&) {
    // What one slice wrote, another reads.
    __builtin_trap();
  }
  return 0;
}
