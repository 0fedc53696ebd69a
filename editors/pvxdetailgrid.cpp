/*
 * Shows the records behind one slice cell by giving a cube grid a data zone that asks the slice
 * for its rows. The zone reads slice and position from a state object built before the cube grid
 * part and handed over through a thread-local pointer. A new slice or position, or an action of
 * the slice, rebuilds the grid, and the zone then counts and maps the rows anew.
 */
#include "editors/pvxdetailgrid.h"

#include <algorithm>

#include "cube/pvxcube.h"
#include "editors/pvxeditordialog.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "slice/pvxslice.h"

namespace {

// The state of the detail grid whose parts are being built on this thread.
thread_local const TpvxDetailGridState* gStateInBuild = nullptr;

}  // namespace

TpvxCubeDataZone* pvxMakeDetailDataZone(TZoneList& AZones) {
  auto* zone = AZones.AddZone<TpvxDetailDataZone>();
  zone->FState = gStateInBuild;
  return zone;
}

// Runs before the cube grid constructor because the state is the first base class, so the pointer
// is set when that constructor makes the zone. Reversing the bases would leave the zone without a
// state. As bases are destroyed in reverse, the state also outlives the cube grid part.
TpvxDetailGridState::TpvxDetailGridState() { gStateInBuild = this; }

// ------------------------------------------------------------- data zone

TpvxDetailGrid* TpvxDetailDataZone::GetGrid() const {
  return static_cast<TpvxDetailGrid*>(TpvxCubeDataZone::GetGrid());
}

bool TpvxDetailDataZone::ValidData() {
  return FState != nullptr && FState->FSlice != nullptr && FState->FPosition.X != -1 && FState->FPosition.Y != -1;
}

int32_t TpvxDetailDataZone::GetRowCount() {
  if (!ValidData()) return 0;
  const TPoint p = FState->FPosition;
  // A negative count: the position is no data cell.
  return std::max(0, FState->FSlice->GetDetailRecordsCount(p.X, p.Y));
}

int32_t TpvxDetailDataZone::GetRowIndex(int32_t ARow) {
  if (!ValidData()) return -1;
  const TPoint p = FState->FPosition;
  return FState->FSlice->GetDetailRecords(p.X, p.Y, ARow);
}

// ------------------------------------------------------------------ grid

TpvxDetailGrid::TpvxDetailGrid(TComponent* AOwner)
    : TpvxDetailGridState(), TpvxCubeGrid(AOwner, &pvxMakeDetailDataZone) {
  // The zones are built by now; clearing the pointer keeps a zone made later from picking up this
  // grid's state.
  gStateInBuild = nullptr;
}

TpvxDetailGrid::~TpvxDetailGrid() { SetSlice(nullptr); }

void TpvxDetailGrid::FollowSliceCube() {
  TpvxCube* cube = FSlice != nullptr ? FSlice->Cube() : nullptr;
  // Binding another cube rebuilds; the same cube must rebuild too, for the
  // records of another slice or cell.
  if (cube != Cube())
    SetCube(cube);
  else
    FullUpdate();
}

void TpvxDetailGrid::SetSlice(TpvxSlice* Value) {
  if (pvxBindSlice(this, FSlice, Value)) FollowSliceCube();
}

void TpvxDetailGrid::SetPosition(TPoint Value) {
  if (Value.X == FPosition.X && Value.Y == FPosition.Y) return;
  FPosition = Value;
  FullUpdate();
}

bool TpvxDetailGrid::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  if (a != nullptr && FSlice != nullptr && a->Owner() == FSlice) {
    FollowSliceCube();
    return true;
  }
  return TpvxCubeGrid::ExecuteAction(Action);
}

void TpvxDetailGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxCubeGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSlice) {
    // Cleared first, so that FollowSliceCube sees no slice, unbinds the cube and asks the
    // departing slice for nothing.
    FSlice = nullptr;
    FollowSliceCube();
  }
}

// ---------------------------------------------------------------- window

void ShowDetails(TpvxSlice* ASlice, TpvxPaintStyle APaintStyle, TPoint P,
                 const std::function<void(TForm&, TpvxCubeGridToolbar&, TpvxDetailGrid&)>& APrepare) {
  TForm form(nullptr);
  form.SetCaption(pvxResources()->Get("sDetailGridCaption"));
  form.Position = poOwnerFormCenter;
  form.SetClientSize(500, 300);
  auto* toolbar = new TpvxCubeGridToolbar(&form);
  toolbar->SetParentWidget(form.Widget());
  toolbar->SetShowHint(true);
  // As tall as its buttons.
  const int32_t barHeight = pvxImageResources()->GetToolImages()->Height() + 12;
  auto* grid = new TpvxDetailGrid(&form);
  grid->SetParentWidget(form.Widget());
  grid->SetSlice(ASlice);
  // Until this call the position is (-1, -1) and the zone reports no rows, so binding the slice
  // above does not fetch records for a wrong cell.
  grid->SetPosition(P);
  grid->SetPaintStyle(APaintStyle);
  toolbar->SetCubeGrid(grid);
  form.SetMinSize(30, 70);
  auto layout = [&form, toolbar, grid, barHeight](TObject*) {
    toolbar->SetBounds(0, 0, form.ClientWidth(), barHeight);
    // With images 16 high the bar takes 28, leaving the grid 272 of the initial 300; a window
    // lower than the bar gives it 0, not a negative height.
    grid->SetBounds(0, barHeight, form.ClientWidth(), std::max(0, form.ClientHeight() - barHeight));
  };
  form.OnResize = layout;
  layout(&form);
  grid->SetFocus();
  // The window is a local that owns the toolbar and grid, so APrepare must not keep the references
  // after it returns.
  if (APrepare)
    APrepare(form, *toolbar, *grid);
  else
    form.ShowModal();
  // The grid leaves the slice and the cube before the window goes.
  toolbar->SetCubeGrid(nullptr);
  grid->SetSlice(nullptr);
}
