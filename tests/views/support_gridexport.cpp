#include "support_gridexport.h"

#include "platform/pvrecordingcanvas.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_views.h"
#include "tools/samplegen.h"
#include "views/pvxslicegrid.h"

// Rows region and country, columns year; the sum of the amounts.
struct TOrdersGridForExport::TImpl {
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
  TImpl() {
    EXPECT_TRUE(pvsample::OpenOrders(Cube, 500));
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.BeginUpdate();
    for (const char* n : {"Region", "Country"}) Slice.YAxisContainer()->AddDimension(f->GetItemByName(n));
    for (int32_t i = 0; i < f->Count(); ++i)
      if (f->GetItem(i)->FieldName() == "Date") {
        Slice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
        break;
      }
    auto* m = static_cast<TpvxMeasuresContainer*>(Slice.MeasuresContainer());
    m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    Grid.SetBounds(0, 0, 900, 600);
    Grid.SetSlice(&Slice);
  }
  ~TImpl() { Grid.SetSlice(nullptr); }
};

TOrdersGridForExport::TOrdersGridForExport() {
  EnsureViewsApp();
  F = std::make_unique<TImpl>();
}
TOrdersGridForExport::~TOrdersGridForExport() = default;
TpvxCube* TOrdersGridForExport::Cube() const { return &F->Cube; }
TpvxSlice* TOrdersGridForExport::Slice() const { return &F->Slice; }
bool TOrdersGridForExport::Export(TpvxCustomExportFilter* AFilter) { return F->Grid.Export(AFilter); }
void TOrdersGridForExport::SetStyleFill(int32_t AStyleIndex, TColor AColor) {
  F->Grid.Style(AStyleIndex).SetFillColor(AColor);
}
int32_t TOrdersGridForExport::ColCount() const { return F->Grid.DataZone()->GetColCount(); }
int32_t TOrdersGridForExport::RowCount() const { return F->Grid.DataZone()->GetRowCount(); }
std::string TOrdersGridForExport::FirstRowLeaf() {
  TRecordingCanvas c(F->Grid.Width(), F->Grid.Height());
  F->Grid.PaintWindow(&c);
  TpvxCellInfo* leaf = F->Grid.YAxisZone()->Cells().GetItemByLastIndex(0);
  return leaf ? leaf->Data.Text : std::string();
}
std::string TOrdersGridForExport::CellText(int32_t ACol, int32_t ARow) const {
  TpvxMeasureCell m;
  F->Slice.GetMeasureCell(ACol, ARow, m);
  return m.StrValue;
}
double TOrdersGridForExport::CellValue(int32_t ACol, int32_t ARow) const {
  TpvxMeasureCell m;
  F->Slice.GetMeasureCell(ACol, ARow, m);
  return m.Value.IsEmpty() || m.Value.IsNull() ? 0.0 : m.Value.AsDouble();
}
