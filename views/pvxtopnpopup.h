// The drop-down of the pivot grid's status bar: the slice's active Top-N
// conditions, each with a check box by which the user switches it on or
// off. The states live in the popup's own tree; the opener writes them
// before it shows the popup and reads them back after OK.
#pragma once

#include <memory>

#include "views/pvxfieldspopup.h"

// One row per active condition, a flat list, always check boxes. The
// slice frees its conditions with their fields (a clear, a new layout or
// cube): once one listed is gone the list is empty.
class TpvxTopNDataProvider : public TpvxGuardedTreeProvider {
public:
  explicit TpvxTopNDataProvider(TpvxSlice* ASlice);
  TpvxSlice* Slice() const { return FSlice; }
  std::string GetNodeText(TpvxPopupNode ANode) override;
  bool IsTreeLike() override { return false; }
  TpvxNodeKind GetNodeKind(TpvxPopupNode) override { return nkCheck; }

private:
  TpvxSlice* FSlice;
};

class TpvxTopNPopup : public TpvxCheckTreePopup {
public:
  using TpvxCheckTreePopup::TpvxCheckTreePopup;
  void SetSlice(TpvxSlice* ASlice);
  TpvxTopNDataProvider* GetDataProvider() const { return static_cast<TpvxTopNDataProvider*>(DataProvider()); }
};
