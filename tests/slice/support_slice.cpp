/*
 * Builds small cubes from rows in memory, lays out a slice over them and records what a slice
 * reports as it changes. Rows go into a temporary cube, are saved to a memory stream and loaded
 * into the caller's cube. One recorder joins the slice's listener list and the other takes over
 * its single OnRecalcStep callback; both detach when destroyed.
 */
#include "support_slice.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cube/pvxcubefields.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "tools/samplegen.h"

void OpenTestCube(TpvxCube& ACube, const std::vector<TTestColumn>& AColumns,
                  const std::vector<std::vector<Variant>>& ARows) {
  TMemoryStream bytes;
  {
    // The content holds plain pointers into source, so saving has to finish inside this block;
    // afterwards ACube depends only on the bytes.
    TpvxCube source;
    std::vector<pvsample::TColumnDef> columns;
    for (const TTestColumn& c : AColumns) columns.push_back({c.Name, c.Type, "", ""});
    pvsample::FillRows(source, columns, ARows);
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
  }
  bytes.SetPosition(0);
  // A failed ASSERT returns from this helper only, so the calling test runs on with a cube that
  // did not load.
  ASSERT_TRUE(ACube.LoadFromStream(&bytes)) << ACube.LastError();
}

void SplitDates(TpvxCube& ACube, int32_t AFieldIndex, TpvxDateTypes AParts) {
  // The cast is unchecked: AFieldIndex must name a field that really is a TpvxCommonUVField.
  auto* f = static_cast<TpvxCommonUVField*>(ACube.Fields()->GetItem(AFieldIndex));
  f->UniqueValues()->SplitManager()->SetUseDateSplit(true);
  ACube.SetDatePaths(AFieldIndex, AParts);
}

void OpenSalesCube(TpvxCube& ACube) {
  // North has two records (10 + 5 = 15), while South/Tea and East/Coffee have none, so a Region by
  // Product layout also meets empty cells.
  OpenTestCube(ACube, {{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}},
               {{Variant("North"), Variant("Tea"), Variant(10.0)},
                {Variant("South"), Variant("Coffee"), Variant(20.0)},
                {Variant("North"), Variant("Coffee"), Variant(5.0)},
                {Variant("East"), Variant("Tea"), Variant(7.5)}});
}

void LayOutSales(TpvxSlice& ASlice, bool ACount) {
  auto* m = ASlice.MeasuresContainer();
  // Checked before BeginUpdate, because a failed ASSERT returns at once and would leave the update
  // open.
  ASSERT_NE(m, nullptr);
  ASlice.BeginUpdate();
  ASlice.XAxisContainer()->AddDimension(SliceFieldOf(ASlice, "Region"));
  ASlice.YAxisContainer()->AddDimension(SliceFieldOf(ASlice, "Product"));
  m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "Sum", af_Sum);
  if (ACount) m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "count", "Count", af_Count);
  m->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

TSliceAlerts::TSliceAlerts(TpvxSlice* ASlice) : TComponent(nullptr), FSlice(ASlice) {
  ASlice->ListnersManager()->AddListner(this);
}

TSliceAlerts::~TSliceAlerts() {
  // FSlice is null here if Notification saw the slice go first.
  if (FSlice) FSlice->ListnersManager()->RemoveListner(this);
}

bool TSliceAlerts::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  if (!a) return false;
  if (auto* s = dynamic_cast<TpvxSliceChangeAlert*>(a->ChangeAlert())) {
    // OnAlert gets a reference into Alerts, which a Clear or a further recorded alert can
    // invalidate.
    Alerts.push_back({s->SliceChangeType(), s->ChangesInSlice(), s->Regions()});
    if (OnAlert) OnAlert(Alerts.back());
  }
  return true;
}

TStepLog::TStepLog(TpvxSlice* ASlice) : FSlice(ASlice) {
  // The callback captures this and replaces any earlier one, so the log must stay at its address
  // and the slice must outlive it.
  ASlice->OnRecalcStep = [this](TpvxSlice* S, TpvxRecalcStep AStep, TpvxAxisContainer* AAxis) {
    std::string s = EnumToName(AStep).substr(4);
    if (AAxis) s += AAxis == S->XAxisContainer() ? " X" : " Y";
    Steps.push_back(s);
  };
}

TStepLog::~TStepLog() { FSlice->OnRecalcStep = nullptr; }

std::string TStepLog::Text() const {
  std::string r;
  for (const auto& s : Steps) r += (r.empty() ? "" : ", ") + s;
  return r;
}

TpvxSliceField* SliceFieldOf(TpvxSlice& ASlice, const std::string& AName) {
  TpvxSliceField* f = ASlice.SliceFields()->GetItemByName(AName);
  // EXPECT does not stop the test, so a null field still reaches the caller.
  EXPECT_NE(f, nullptr) << AName;
  return f;
}

std::string RegionNames(TpvxFieldsContainer* ARegion) {
  std::string s;
  for (int32_t i = 0; i < ARegion->FieldCount(); ++i) {
    if (i) s += ",";
    s += ARegion->Fields()->GetItem(i)->SliceField()->FieldName();
  }
  return s;
}

std::string MeasureValueBits(TpvxSlice& ASlice, int16_t AXLevel, int16_t AYLevel, int32_t AXIndex, int32_t AYIndex) {
  std::string cell;
  for (int16_t m = 0; m < MeasuresOf(ASlice)->GetCount(); ++m) {
    const Variant v = ASlice.GetMeasureValueXY(AXLevel, AYLevel, AXIndex, AYIndex, m);
    char bits[64];
    // Hexadecimal floating point keeps doubles that differ in the last bit apart, where decimal
    // rounding could hide it.
    if (v.VType() == varDouble)
      std::snprintf(bits, sizeof bits, " %a", v.AsDouble());
    else
      std::snprintf(bits, sizeof bits, " t%d:%s", static_cast<int>(v.VType()),
                    v.IsEmptyOrNull() ? "-" : v.AsString().c_str());
    cell += bits;
  }
  return cell;
}

TpvxMeasuresContainer* MeasuresOf(TpvxSlice& ASlice) { return ASlice.MeasuresContainer(); }
