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
// The slice frees its fields on a clear, a new layout or a new cube; once
// one listed is gone the list is empty and nothing is dragged.
class TpvxSliceFieldsDataProvider : public TpvxGuardedTreeProvider {
public:
  explicit TpvxSliceFieldsDataProvider(TpvxSlice* ASlice);
  TpvxSlice* Slice() const { return FSlice; }
  std::string GetNodeText(TpvxPopupNode ANode) override;
  bool GetAllowDrag() override { return !Gone(); }
  TObject* GetDragItem(TpvxPopupNode ANode) override;

private:
  TpvxSlice* FSlice;
};

// The cube's fields and their sub-fields, every row expanded. The cube
// frees its fields when it closes or its field list changes; its grid then
// calls Forget, and from then on the list is empty.
class TpvxCubeFieldsDataProvider : public TpvxGuardedTreeProvider {
public:
  explicit TpvxCubeFieldsDataProvider(TpvxCube* ACube);
  TpvxCube* Cube() const { return FCube; }
  void Forget() { FGone = true; }
  bool Gone() const override { return FGone; }
  std::string GetNodeText(TpvxPopupNode ANode) override;

private:
  TpvxCube* FCube;
  bool FGone = false;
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
