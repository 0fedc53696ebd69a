// Faults the random oracle of the slice found, each in a small fixture
// judged by its records: what the slice must show after the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"

namespace {

// Four records: Region by Product, an amount each.
void OpenFour(TpvxCube& ACube) {
  OpenTestCube(ACube, {{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}},
               {{Variant("North"), Variant("Tea"), Variant(10.0)},
                {Variant("South"), Variant("Coffee"), Variant(5.0)},
                {Variant("East"), Variant("Tea"), Variant(7.0)},
                {Variant("West"), Variant("Cocoa"), Variant(1.0)}});
}

std::vector<std::string> Members(TpvxAxisContainer* AAxis) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < AAxis->AxisTree().Level(0).Count; ++i) r.push_back(AAxis->GetDisplayValueLI(0, i));
  return r;
}

}  // namespace

// A filtering Top-N goes with its field: the records it left out come
// back on the other axis too, which the field's removal alone does not
// rebuild.
TEST(OracleFound, AFilteringTopNLeavesWithItsField) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "Region"));
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "Product"));
  slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.YAxisContainer());
  slice.EndUpdate();
  // The product with the largest sum: Tea (17), North and East.
  slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(0), slice.MeasuresContainer()->GetMeasure(0), ttMax,
                         1, false);
  ASSERT_EQ(Members(slice.XAxisContainer()), (std::vector<std::string>{"East", "North"}));
  slice.YAxisContainer()->DeleteDimension(0);
  // Every record passes again: the four regions of the records.
  EXPECT_EQ(slice.TopNs()->ActiveCount(), 0);
  EXPECT_EQ(Members(slice.XAxisContainer()), (std::vector<std::string>{"East", "North", "South", "West"}));
  EXPECT_EQ(slice.GetMeasureValue(0, 0).AsDouble(), 23.0);
}
