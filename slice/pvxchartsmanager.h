// The charts of a slice: the slice's listeners that can store their
// settings in the slice's layout. The manager keeps no list of its own; it
// finds the charts among the listeners on every call, in registration
// order, and writes or reads their "chart" elements inside "charts".
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxSlice;
class TpvxXMLItem;

// Raised when a load needs more charts than are bound; ACount is the
// number of charts the load needs in all.
using TpvxChartsManagerOnNeedChart = std::function<void(TObject* Sender, int32_t ACount)>;

class TpvxChartsManager : public TObject {
public:
  explicit TpvxChartsManager(TpvxSlice* ASlice) : FSlice(ASlice) {}

  TpvxSlice* Slice() const { return FSlice; }
  TpvxChartsManagerOnNeedChart OnNeedChart;

  int32_t GetCount() const;
  // nil for an index outside 0 .. GetCount() - 1.
  IpvxChart* GetChart(int32_t AIndex) const;
  void NeedChart(int32_t ACount);

  // Names the item "charts" and lets every chart write one child.
  void SaveToXMLItem(TpvxXMLItem* AItem);
  // Hands the children to the charts by position; False only for an
  // element of another name.
  bool LoadFromXMLItem(TpvxXMLItem* AItem);

private:
  TpvxSlice* FSlice;
};
