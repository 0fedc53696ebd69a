// Small drop-downs over trees that the slice and the cube build: the
// slice's fields (dragged out into the grid's regions, a "System counter"
// row first), the cube's fields with check boxes (the flat grid's visible
// columns), and the base of check-box lists whose states live in their own
// tree until the opener reads them after OK.
#pragma once

#include <memory>

#include "views/pvxpopupwindow.h"

class TpvxSlice;
class TpvxCube;

// The drag item of the "System counter" row: a drop target takes nil for
// the record counter.
inline constexpr void* CounterPtr = nullptr;

// The slice's fields, sub-fields under their master field, and the
// counter row in front.
class TpvxSliceFieldsDataProvider : public TpvxCustomTreeProvider {
public:
  explicit TpvxSliceFieldsDataProvider(TpvxSlice* ASlice);
  TpvxSlice* Slice() const { return FSlice; }
  std::string GetNodeText(TpvxPopupNode ANode) override;
  bool GetAllowDrag() override { return true; }
  TObject* GetDragItem(TpvxPopupNode ANode) override;

private:
  TpvxSlice* FSlice;
};

// The cube's fields and their sub-fields, every row expanded.
class TpvxCubeFieldsDataProvider : public TpvxCustomTreeProvider {
public:
  explicit TpvxCubeFieldsDataProvider(TpvxCube* ACube);
  TpvxCube* Cube() const { return FCube; }
  std::string GetNodeText(TpvxPopupNode ANode) override;

private:
  TpvxCube* FCube;
};

class TpvxSliceFieldsPopup : public TpvxCustomNodePopup {
public:
  explicit TpvxSliceFieldsPopup(TComponent* AOwner);
  void SetSlice(TpvxSlice* ASlice);
};

// A list of check boxes kept in the provider's own tree: select all, clear
// all and inverse change only the tree; OK and Cancel close, and the
// opener reads the states back unless cancelled.
class TpvxCheckTreePopup : public TpvxCustomNodePopup {
public:
  explicit TpvxCheckTreePopup(TComponent* AOwner);
  TpvxCustomTreeProvider* GetDataProvider() const { return static_cast<TpvxCustomTreeProvider*>(DataProvider()); }
  void SelectAllClick(TObject*);
  void ClearAllClick(TObject*);
  void InverseClick(TObject*);
  void OKClick(TObject*) { CloseUp(false); }
  void CancelClick(TObject*) { CloseUp(true); }

protected:
  // Replaces the provider and builds the footer.
  void Bind(std::unique_ptr<TpvxCustomTreeProvider> AProvider);
  void UpdateButtons();
};

class TpvxCubeFieldsPopup : public TpvxCheckTreePopup {
public:
  using TpvxCheckTreePopup::TpvxCheckTreePopup;
  void SetCube(TpvxCube* ACube);
  TpvxCubeFieldsDataProvider* GetDataProvider() const {
    return static_cast<TpvxCubeFieldsDataProvider*>(DataProvider());
  }
};
