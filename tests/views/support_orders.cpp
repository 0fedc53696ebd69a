/*
 * Fills a cube with generated orders and lays a slice out over it. Both functions take the same
 * path: open the orders, bind the slice to the cube, fetch the slice's fields, then add dimensions
 * and measures between BeginUpdate and EndUpdate so the layout changes as one step. A failed open
 * is reported as a test failure but does not stop the setup.
 */
#include "support_orders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"

void SetUpOrdersByRegionAndYear(TpvxCube& ACube, TpvxSlice& ASlice, int32_t ARecords,
                                std::initializer_list<const char*> ASums) {
  EXPECT_TRUE(pvsample::OpenOrders(ACube, ARecords));
  ASlice.SetCube(&ACube);
  TpvxSliceFields* f = ASlice.SliceFields();
  ASlice.BeginUpdate();
  for (const char* n : {"Region", "Country"}) ASlice.YAxisContainer()->AddDimension(f->GetItemByName(n));
  // The year part follows the date field.
  for (int32_t i = 0; i < f->Count(); ++i)
    if (f->GetItem(i)->FieldName() == "Date") {
      // Found by position: with Date at index i, the year is taken from i + 1. Without a Date
      // field the columns get no dimension.
      ASlice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
      break;
    }
  auto* m = ASlice.MeasuresContainer();
  for (const char* field : ASums) {
    std::string name = field;
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    // "Amount" becomes the name "amount" and stays "Amount" as the caption.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m->AddMeasure(f->GetItemByName(field), name, field, af_Sum);
  }
  m->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

void SetUpOrdersByCityAndMonth(TpvxCube& ACube, TpvxSlice& ASlice, int32_t ARecords) {
  EXPECT_TRUE(pvsample::OpenOrders(ACube, ARecords));
  ASlice.SetCube(&ACube);
  TpvxSliceFields* f = ASlice.SliceFields();
  ASlice.BeginUpdate();
  for (const char* n : {"Region", "Country", "City"}) ASlice.YAxisContainer()->AddDimension(f->GetItemByName(n));
  // The year and month parts follow the date field.
  for (int32_t i = 0; i < f->Count(); ++i)
    if (f->GetItem(i)->FieldName() == "Date") {
      ASlice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
      // Added after the year, so the month is the inner level of the columns.
      ASlice.XAxisContainer()->AddDimension(f->GetItem(i + 2));
      break;
    }
  auto* m = ASlice.MeasuresContainer();
  m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
  m->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}
