// Drill-through: the records of the cube behind one data cell of a slice,
// one row per record, with the columns of the flat cube view. The grid
// follows its slice as a listener; ShowDetails opens it in a modal window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cube/pvxcubedatacolumns.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"
#include "rtl/types.h"

class TpvxSlice;

class TpvxDetailGrid : public TComponent {
public:
  explicit TpvxDetailGrid(TComponent* AOwner = nullptr);
  ~TpvxDetailGrid() override;

  TpvxSlice* Slice() const { return FSlice; }
  void SetSlice(TpvxSlice* Value);
  // The data cell in the slice's visible column (X) and row (Y) numbering;
  // (-1, -1) for none.
  TPoint Position() const { return FPosition; }
  void SetPosition(TPoint Value);

  // A slice and a position.
  bool ValidData() const;
  // The number of detail records; 0 when the position is no data cell.
  int32_t GetRowCount() const;
  // The cube record shown in row ARow.
  int32_t GetRowIndex(int32_t ARow) const;
  // The visible columns of the cube and the text of one cell.
  int32_t GetColCount();
  std::string GetColumnCaption(int32_t ACol);
  std::string GetCellText(int32_t ARow, int32_t ACol);
  // Every row as a line of cells separated by tabs, the column captions
  // first (what the window lists and copies).
  std::string GetAsText();

  // Rebuilds the columns and the window's list.
  void FullUpdate();
  // The list the rows are shown in; nil until the window places one.
  TListBox* List = nullptr;

  bool ExecuteAction(TBasicAction* Action) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  TpvxSlice* FSlice = nullptr;
  TPoint FPosition{-1, -1};
  TpvxCubeDataColumns FColumns;
};

// Builds the window ("Cell details") for the cell P of ASlice: APrepare
// (when given) gets the window instead of the modal run.
void ShowDetails(TpvxSlice* ASlice, TPoint P, const std::function<void(TForm&, TpvxDetailGrid&)>& APrepare = nullptr);
