#include "editors/pvxdetailgrid.h"

#include "cube/pvxcube.h"
#include "editors/pvxeditordialog.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "slice/pvxslice.h"

TpvxDetailGrid::TpvxDetailGrid(TComponent* AOwner) : TComponent(AOwner) {}

TpvxDetailGrid::~TpvxDetailGrid() { SetSlice(nullptr); }

void TpvxDetailGrid::SetSlice(TpvxSlice* Value) {
  if (pvxBindSlice(this, FSlice, Value)) FullUpdate();
}

void TpvxDetailGrid::SetPosition(TPoint Value) {
  if (Value.X == FPosition.X && Value.Y == FPosition.Y) return;
  FPosition = Value;
  FullUpdate();
}

bool TpvxDetailGrid::ValidData() const { return FSlice != nullptr && FPosition.X != -1 && FPosition.Y != -1; }

int32_t TpvxDetailGrid::GetRowCount() const {
  if (!ValidData()) return 0;
  // A negative count: the position is no data cell.
  return std::max(0, FSlice->GetDetailRecordsCount(FPosition.X, FPosition.Y));
}

int32_t TpvxDetailGrid::GetRowIndex(int32_t ARow) const {
  return ValidData() ? FSlice->GetDetailRecords(FPosition.X, FPosition.Y, ARow) : -1;
}

int32_t TpvxDetailGrid::GetColCount() { return FColumns.GetVisibleCount(); }

std::string TpvxDetailGrid::GetColumnCaption(int32_t ACol) {
  PpvxCubeDataColumn c = FColumns.GetVisItem(ACol);
  return c != nullptr && c->Field != nullptr ? StringToControl(c->Field->CubeFieldDisplayLabel()) : std::string();
}

std::string TpvxDetailGrid::GetCellText(int32_t ARow, int32_t ACol) {
  PpvxCubeDataColumn c = FColumns.GetVisItem(ACol);
  TpvxCube* cube = FSlice != nullptr ? FSlice->Cube() : nullptr;
  const int32_t record = GetRowIndex(ARow);
  if (c == nullptr || cube == nullptr || cube->SourceHolder() == nullptr || record < 0) return {};
  return StringToControl(cube->SourceHolder()->GetUniqueValueCaption(record, c->Field));
}

std::string TpvxDetailGrid::GetAsText() {
  std::string out;
  for (int32_t c = 0; c < GetColCount(); ++c) out += (c > 0 ? "\t" : "") + GetColumnCaption(c);
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    out += "\n";
    for (int32_t c = 0; c < GetColCount(); ++c) out += (c > 0 ? "\t" : "") + GetCellText(r, c);
  }
  return out;
}

void TpvxDetailGrid::FullUpdate() {
  FColumns.Update(FSlice != nullptr ? FSlice->Cube() : nullptr);
  if (List == nullptr) return;
  List->Clear();
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    std::string line;
    for (int32_t c = 0; c < GetColCount(); ++c) line += (c > 0 ? "  |  " : "") + GetCellText(r, c);
    List->AddItem(line);
  }
}

bool TpvxDetailGrid::ExecuteAction(TBasicAction* Action) {
  if (dynamic_cast<TpvxAction*>(Action) == nullptr) return false;
  FullUpdate();
  return true;
}

void TpvxDetailGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSlice) {
    FSlice = nullptr;
    FullUpdate();
  }
}

void ShowDetails(TpvxSlice* ASlice, TPoint P, const std::function<void(TForm&, TpvxDetailGrid&)>& APrepare) {
  TForm form(nullptr);
  form.SetCaption(pvxResources()->Get("sDetailGridCaption"));
  form.Position = poOwnerFormCenter;
  form.SetClientSize(500, 300);
  form.SetMinSize(30, 70);
  auto* header = new TLabel(&form);
  header->SetParent(&form);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  TpvxDetailGrid grid(&form);
  grid.List = list;
  grid.SetSlice(ASlice);
  grid.SetPosition(P);
  grid.FullUpdate();
  std::string caption;
  for (int32_t c = 0; c < grid.GetColCount(); ++c) caption += (c > 0 ? "  |  " : "") + grid.GetColumnCaption(c);
  header->SetCaption(caption);
  auto layout = [&form, header, list](TObject*) {
    header->SetBounds(4, 2, form.ClientWidth() - 8, 20);
    list->SetBounds(0, 22, form.ClientWidth(), std::max(0, form.ClientHeight() - 22));
  };
  form.OnResize = layout;
  layout(&form);
  if (APrepare)
    APrepare(form, grid);
  else
    form.ShowModal();
  grid.List = nullptr;
  grid.SetSlice(nullptr);
}
