// The drop-down of a dimension field's values: the values (under their
// groups when the field has any), each with a check box, or a radio button
// when the field's filter admits one value only. Checking writes straight
// into the field's value filter; with the slice's automatic filtering off
// the whole drop-down is one filter bracket that Cancel rolls back.
#pragma once

#include <memory>

#include "slice/pvxslicefields.h"
#include "views/pvxpopupwindow.h"

// OK and Cancel, and the default action of a double click on a row.
class TpvxCustomFilterPopup : public TpvxCustomNodePopup {
public:
  using TpvxCustomNodePopup::TpvxCustomNodePopup;
  void OKClick(TObject*) { CloseUp(false); }
  void CancelClick(TObject*) { CloseUp(true); }
  void ClientDblClick(int32_t X, int32_t Y) override;
};

// The values of one slice field, read and written through the field.
class TpvxSliceFieldDataProvider : public TpvxCustomTreeProvider {
public:
  explicit TpvxSliceFieldDataProvider(TpvxSliceField* AField);
  TpvxSliceField* Field() const { return FField; }
  bool IsTreeLike() override { return FField->GetHasGroups(); }
  TpvxNodeKind GetNodeKind(void* ANode) override;
  std::string GetNodeText(void* ANode) override;
  TCheckBoxState GetNodeState(void* ANode) override;
  void SetNodeState(void* ANode, TCheckBoxState AState) override;
  void SetSingleCheck(void* ANode) override;
  void BeforePopup() override;
  void AfterCloseUp(bool Cancel) override;
  // The field's value index of a value node; -1 for a group node.
  int32_t RealIndex(void* ANode) const;
  // Takes over the open filter bracket of a provider it replaces.
  void TakeBracket(TpvxSliceFieldDataProvider& AFrom) {
    FInBracket = AFrom.FInBracket;
    AFrom.FInBracket = false;
  }

private:
  TpvxSliceField* FField;
  bool FInBracket = false;
};

class TpvxFilterPopup : public TpvxCustomFilterPopup {
public:
  explicit TpvxFilterPopup(TComponent* AOwner);
  TpvxSliceField* Field() const;
  void SetField(TpvxSliceField* AField);
  void SelectAllClick(TObject*);
  void ClearAllClick(TObject*);
  void InverseClick(TObject*);
  void ShowAvailableClick(TObject*);
  TpvxPopupButton* ShowAvailableButton() const { return FShowAvailable; }

protected:
  void DoCloseUp(bool Cancel) override;

private:
  void UpdateButtons();
  TpvxPopupButton* FShowAvailable = nullptr;
};
