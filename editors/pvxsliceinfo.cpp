/*
 * Builds a fixed-size window with two boxes of caption and value labels, and fills the values from
 * a slice, its cube and their time statistics. The constructor creates the rows and their
 * captions; ShowInfo then calls Fill and runs the window modally. Rows are tied together by
 * position alone: the key tables, the Captions and Values vectors and the arrays in Fill must keep
 * the same order, geometry rows before time rows.
 */
#include "editors/pvxsliceinfo.h"

#include "cube/pvxcube.h"
#include "cube/pvxcubedatacolumns.h"
#include "foundation/pvxres.h"
#include "rtl/format.h"
#include "slice/pvxslice.h"

namespace {

// Entry i names the figure in geometry[i] of Fill, so a row moved here must be moved there too.
const char* const kGeometryKeys[] = {"sInfoFormSourceRowCount", "sInfoFormRowDimCount", "sInfoFormColDimCount",
                                     "sInfoFormFactsCount",     "sInfoFormFilterCount", "sInfoFormRowCount",
                                     "sInfoFormColCount"};
// The first eight entries follow the order of ct[] in Fill; the ninth is the slice's own build
// time.
const char* const kTimeKeys[] = {"sInfoFormFullTime",    "sInfoFormDBOpenTime",    "sInfoFormOpenTime",
                                 "sInfoFormDBMoveTime",  "sInfoFormDBGetDataTime", "sInfoFormConvertTime",
                                 "sInfoFormDBCloseTime", "sInfoFormSortTime",      "sInfoFormDataBuildTime"};
// Must equal the length of kGeometryKeys, as kTimeRows must that of kTimeKeys: the loops index the
// tables up to these counts.
constexpr int32_t kGeometryRows = 7;
constexpr int32_t kTimeRows = 9;
constexpr int32_t kInfoBorder = 11;
constexpr int32_t kRowStep = 16;
// Taller than 382 so the OK button stays clear of the last time row with
// the platform's larger default font.
constexpr int32_t kClientHeight = 400;
constexpr int32_t kBoxTop = 22;

// Title space, the rows and 6 pixels below them: 7 rows give 22 + 112 + 6 = 140, 9 rows give 172.
int32_t BoxHeight(int32_t ARows) { return kBoxTop + ARows * kRowStep + 6; }

// A region for which the slice returns no field list counts as 0 fields.
int32_t FieldCount(TpvxSlice* ASlice, TpvxRegionOfField ARegion) {
  TpvxCommonFieldsOfRegion* f = ASlice->GetFieldsOfRegion(ARegion);
  return f != nullptr ? f->GetCount() : 0;
}

}  // namespace

TpvxInfoForm::TpvxInfoForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsToolWindow);
  Position = poScreenCenter;
  const int32_t w = 298;
  SetClientSize(w, kClientHeight);
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  FontChanged();
  lVersion = new TLabel(this);
  lVersion->SetParent(this);
  lVersion->SetBounds(kInfoBorder, kInfoBorder, w - 2 * kInfoBorder, 18);
  // The first box starts at 33 and is 140 high, so the second starts at 179 and ends at 351. The
  // button's top is at 400 - 11 - 25 = 364, which leaves 13 pixels between them.
  int32_t top = kInfoBorder + 22;
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetBounds(kInfoBorder, top, w - 2 * kInfoBorder, BoxHeight(kGeometryRows));
  top += BoxHeight(kGeometryRows) + 6;
  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetParent(this);
  GroupBox2->SetBounds(kInfoBorder, top, w - 2 * kInfoBorder, BoxHeight(kTimeRows));
  // The geometry rows must be added first: time row i is later found at index kGeometryRows + i,
  // so the sort time (i = 7) sits at 14.
  for (int32_t i = 0; i < kGeometryRows; ++i) AddRow(GroupBox1, i);
  for (int32_t i = 0; i < kTimeRows; ++i) AddRow(GroupBox2, i);
  Button1 = new TButton(this);
  Button1->SetParent(this);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->SetCancel(true);
  Button1->ModalResult = mrOk;
  Button1->SetBounds(w - kInfoBorder - 75, kClientHeight - kInfoBorder - 25, 75, 25);
  // Comes last because it writes through the group boxes and the Captions entries made above.
  UpdateCaptions();
}

void TpvxInfoForm::AddRow(TGroupBox* ABox, int32_t ARow) {
  const int32_t bw = ABox->BoundsRect().Width();
  auto* caption = new TLabel(this);
  caption->SetParent(ABox);
  caption->SetBounds(8, kBoxTop + ARow * kRowStep, bw - 90, kRowStep);
  auto* value = new TLabel(this);
  value->SetParent(ABox);
  // Right-aligned against the box's edge: a right-justified label as wide as
  // the space left of it.
  value->SetBounds(bw - 88, kBoxTop + ARow * kRowStep, 80, kRowStep);
  value->SetAlignment(taRightJustify);
  value->SetCaption("0");
  Captions.push_back(caption);
  Values.push_back(value);
}

void TpvxInfoForm::UpdateCaptions() {
  SetCaption(pvxResources()->Get("sInfoFormCaption"));
  lVersion->SetCaption("Pivora ver. 2.0.0");
  GroupBox1->SetCaption(pvxResources()->Get("sInfoFormSliceGeometry"));
  GroupBox2->SetCaption(pvxResources()->Get("sInfoFormTimeChar"));
  for (int32_t i = 0; i < kGeometryRows; ++i)
    Captions[static_cast<size_t>(i)]->SetCaption(pvxResources()->Get(kGeometryKeys[i]));
  for (int32_t i = 0; i < kTimeRows; ++i)
    Captions[static_cast<size_t>(kGeometryRows + i)]->SetCaption(pvxResources()->Get(kTimeKeys[i]));
}

std::string TpvxInfoForm::SecondsText(uint32_t AMilliseconds) {
  // Dividing by a double keeps the fraction: 1234 ms becomes 1.234, where an integer division
  // would give 1.
  return Format("%.3f", {static_cast<double>(AMilliseconds) / 1000.0});
}

void TpvxInfoForm::Fill(TpvxSlice* ASlice) {
  TpvxCube* cube = ASlice != nullptr ? ASlice->Cube() : nullptr;
  // A missing slice, cube or source holder ends the chain early and the count shows as 0.
  const int32_t records = cube != nullptr && cube->SourceHolder() != nullptr ? cube->SourceHolder()->RecordsCount() : 0;
  int32_t geometry[kGeometryRows] = {records, 0, 0, 0, 0, 0, 0};
  if (ASlice != nullptr) {
    geometry[1] = FieldCount(ASlice, rf_CapYAx);
    geometry[2] = FieldCount(ASlice, rf_CapXAx);
    geometry[3] = FieldCount(ASlice, rf_CapFacts);
    geometry[4] = FieldCount(ASlice, rf_Page);
    geometry[5] = ASlice->GetRowCount();
    geometry[6] = ASlice->GetColCount();
  }
  for (int32_t i = 0; i < kGeometryRows; ++i) Values[static_cast<size_t>(i)]->SetCaption(std::to_string(geometry[i]));
  // Zeroed first, so the rows of a cube without time statistics show zero seconds.
  uint32_t times[kTimeRows] = {};
  if (cube != nullptr && cube->GetTimeStat() != nullptr) {
    const TpvxCubeTimeStat& t = *cube->GetTimeStat();
    const uint32_t ct[] = {t.FullTime,      t.DBOpenTime,  t.OpenTime,    t.DBMoveTime,
                           t.DBGetDataTime, t.ConvertTime, t.DBCloseTime, t.SortTime};
    for (int32_t i = 0; i < 8; ++i) times[i] = ct[i];
  }
  // This time comes from the slice, not the cube, so it is filled in even when the cube has no
  // statistics.
  if (ASlice != nullptr) times[8] = ASlice->TimeStat().DataBuildTime;
  for (int32_t i = 0; i < kTimeRows; ++i)
    Values[static_cast<size_t>(kGeometryRows + i)]->SetCaption(SecondsText(times[i]));
}

void TpvxInfoForm::ShowInfo(TpvxSlice* ASlice) {
  // The values must be written before ShowModal, which returns once the window is closed.
  Fill(ASlice);
  ShowModal();
}

void pvxShowSliceInfo(TComponent* AOwner, TpvxSlice* ASlice) {
  TpvxInfoForm form(AOwner);
  form.ShowInfo(ASlice);
}
