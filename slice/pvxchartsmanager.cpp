/*
 * Saves and restores a slice's charts by position: the n-th chart among the slice's listeners
 * writes and reads the n-th chart element. A load asks for missing charts through NeedChart and
 * counts again afterwards, as the handler may bind fewer or none.
 */
#include "slice/pvxchartsmanager.h"

#include <algorithm>

#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "slice/pvxslice.h"

int32_t TpvxChartsManager::GetCount() const {
  return FSlice ? FSlice->ListnersManager()->GetListnerByInterfaceCount<IpvxChart>() : 0;
}

IpvxChart* TpvxChartsManager::GetChart(int32_t AIndex) const {
  if (!FSlice || AIndex < 0) return nullptr;
  return dynamic_cast<IpvxChart*>(FSlice->ListnersManager()->GetListnerByInterface<IpvxChart>(AIndex));
}

void TpvxChartsManager::NeedChart(int32_t ACount) {
  if (OnNeedChart) OnNeedChart(this, ACount);
}

void TpvxChartsManager::SaveToXMLItem(TpvxXMLItem* AItem) {
  AItem->SetName("charts");
  AItem->SetIntProp("version", 2);
  AItem->SetProp("timestamp", DateTimeToStr(Now()));
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i)
    if (IpvxChart* chart = GetChart(i)) chart->SaveToXMLItem(AItem->Add());
}

bool TpvxChartsManager::LoadFromXMLItem(TpvxXMLItem* AItem) {
  if (!AItem || AItem->Name() != "charts") return false;
  const int32_t children = AItem->Count();
  if (AItem->GetIntProp("version") == 2) {
    // The handler gets the whole number, not the shortfall: with 3 children and 1 chart it is
    // asked for 3. Children still without a chart are skipped.
    if (children > GetCount()) NeedChart(children);
    const int32_t n = std::min(GetCount(), children);
    for (int32_t i = 0; i < n; ++i)
      if (IpvxChart* chart = GetChart(i)) chart->LoadFromXMLItem(AItem->GetItems(i));
    return true;
  }
  // Older elements name each chart's child "chart..." and may hold others.
  int32_t counter = 0;
  for (int32_t i = 0; i < children; ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (child->Name().compare(0, 5, "chart") != 0) continue;
    // Charts are asked for one at a time here; if the count has not grown after the request, the
    // remaining children are dropped.
    if (counter >= GetCount()) NeedChart(counter + 1);
    if (counter >= GetCount()) break;
    if (IpvxChart* chart = GetChart(counter)) chart->LoadFromXMLItem(child);
    ++counter;
  }
  return true;
}
