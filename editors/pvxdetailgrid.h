// Drill-through: the records of the cube behind one data cell of a slice,
// one row per record, in the flat cube grid with its columns, scrolling,
// selection, copying and export. Only the data zone differs: it lists the
// cell's detail records instead of every record. ShowDetails opens the
// grid with the cube grid toolbar in a modal window.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pvforms.h"
#include "rtl/types.h"
#include "views/pvxcubegrid.h"
#include "views/pvxcubegridtoolbar.h"

class TpvxSlice;
class TpvxDetailGrid;
struct TpvxDetailGridState;

// The records of the grid's cell: row ARow shows the cube record the slice
// names as the cell's ARow-th detail record.
class TpvxDetailDataZone : public TpvxCubeDataZone {
public:
  using TpvxCubeDataZone::TpvxCubeDataZone;
  TpvxDetailGrid* GetGrid() const;
  // A slice and a position.
  bool ValidData() override;
  // The cell's detail record count; 0 when the position is no data cell.
  int32_t GetRowCount() override;
  int32_t GetRowIndex(int32_t ARow) override;

private:
  friend TpvxCubeDataZone* pvxMakeDetailDataZone(TZoneList& AZones);
  // The grid's state, which exists before the grid does: the zone reads it
  // while the cube grid part is still being built, when the grid is no
  // detail grid yet.
  const TpvxDetailGridState* FState = nullptr;
};

// What the grid knows before its cube grid part is built: the data zone
// reads it while the zones are laid out for the first time.
struct TpvxDetailGridState {
  TpvxDetailGridState();
  TpvxSlice* FSlice = nullptr;
  TPoint FPosition{-1, -1};
};

class TpvxDetailGrid : private TpvxDetailGridState, public TpvxCubeGrid {
public:
  explicit TpvxDetailGrid(TComponent* AOwner = nullptr);
  ~TpvxDetailGrid() override;

  TpvxSlice* Slice() const { return FSlice; }
  // Follows the slice and shows its cube; nil shows nothing.
  void SetSlice(TpvxSlice* Value);
  // The data cell in the slice's visible column (X) and row (Y) numbering;
  // (-1, -1) for none.
  TPoint Position() const { return FPosition; }
  void SetPosition(TPoint Value);
  TpvxDetailDataZone* DataZone() const { return static_cast<TpvxDetailDataZone*>(TpvxCubeGrid::DataZone()); }

  // A change of the slice may change the cell's records (or the slice's
  // cube): the grid rebuilds.
  bool ExecuteAction(TBasicAction* Action) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  friend class TpvxDetailDataZone;
  void FollowSliceCube();
};

// The window ("Cell details") of the cell P of ASlice: the cube grid
// toolbar above a detail grid drawn in APaintStyle. APrepare (when given)
// gets the window, its toolbar and grid instead of the modal run.
void ShowDetails(TpvxSlice* ASlice, TpvxPaintStyle APaintStyle, TPoint P,
                 const std::function<void(TForm&, TpvxCubeGridToolbar&, TpvxDetailGrid&)>& APrepare = nullptr);
