/*
 * Reduces a set of detailed changes to one coarse change type, and builds the alerts and the
 * action that carry such notices. Each table lists, in the row numbered like a coarse type, the
 * detailed changes that belong to it, and a set is classed by the rows it meets. Row 0 means "all"
 * and is also the answer when the rows leave doubt, so a listener does too much rather than too
 * little. The alert constructors store the type and set as given, without checking one against the
 * other.
 */
#include "foundation/pvxalerts.h"

#include <memory>

// Rows must keep the order of TpvxCubeChangeType. chc_BeforeOpen and chc_BeforeClose are in no
// row, so alone they give ccht_All. The empty last row meets no set, so ccht_Nothing is never a
// result of the lookup.
const TpvxChangesInCube ChangesInCubeChangeType[7] = {
    {chc_AfterOpen, chc_AfterClose, chc_FieldsList},                 // ccht_All
    {chc_AddedFields, chc_DeletedField, chc_ChangedSplits},          // ccht_FieldList
    {chc_GroupsChanged},                                             // ccht_Field
    {chc_Caption},                                                   // ccht_NeedRedraw
    {chc_AddedOneSplit, chc_DeletingOneSplit, chc_DeletedOneSplit},  // ccht_OneSplit
    {chc_AppendedData},                                              // ccht_ChangesInData
    {},                                                              // ccht_Nothing
};

const TpvxChangesInFilters ChangesInFiltersChangeType[4] = {
    {chf_SetCube, chf_Changed},                       // fcht_All
    {chf_ActivedFilterChanged, chf_ResetAllFilters},  // fcht_EnabledItems
    {chf_NonActivedFilterChanged},                    // fcht_DisabledItems
    {chf_UVFilterTypeChanged, chf_Captions},          // fcht_NeedRedraw
};

// The ranges follow the order of TpvxChangeInSlice, so a value inserted inside one joins
// scht_Region. chs_ExpandXGroup and chs_ExpandYGroup lie between the two ranges and, being in no
// row, give scht_All.
const TpvxChangesInSlice ChangesInSliceChangeType[4] = {
    {chs_SetCube, chs_SetFilterManager, chs_CubeChanged, chs_FilterManagerChanged, chs_Load},  // scht_All
    {chs_DefaultColWidth, chs_DefaultRowHeight},                                               // scht_Size
    TpvxChangesInSlice::Range(chs_ChangeAxis, chs_Fact) +
        TpvxChangesInSlice::Range(chs_ExpandXNode, chs_YAxisType),  // scht_Region
    {},                                                             // scht_Scroll
};

namespace {

// Rows 1..Last: the one row the set meets, 0 ("all") when it meets two
// rows or none.
template <class TSetT, size_t N>
int SingleMatchingRow(const TSetT& AChanges, const TSetT (&Table)[N], int Last) {
  if (AChanges.Intersects(Table[0])) return 0;
  // With the cube table, chc_Caption alone meets row 3 and gives ccht_NeedRedraw; together with
  // chc_AppendedData it also meets row 5, and the answer is 0.
  int found = -1;
  for (int i = 1; i <= Last; ++i) {
    if (!AChanges.Intersects(Table[i])) continue;
    if (found >= 0) return 0;
    found = i;
  }
  return found < 0 ? 0 : found;
}

}  // namespace

TpvxCubeChangeType CubeChangeTypeOfChanges(const TpvxChangesInCube& AChanges) {
  return static_cast<TpvxCubeChangeType>(SingleMatchingRow(AChanges, ChangesInCubeChangeType, ccht_Nothing));
}

TpvxSliceChangeType SliceChangeTypeOfChanges(const TpvxChangesInSlice& AChanges) {
  return static_cast<TpvxSliceChangeType>(SingleMatchingRow(AChanges, ChangesInSliceChangeType, scht_Scroll));
}

TpvxFiltersChangeType FiltersChangeTypeOfChanges(const TpvxChangesInFilters& AChanges) {
  const auto& t = ChangesInFiltersChangeType;
  if (AChanges.Intersects(t[fcht_All])) return fcht_All;
  int found = -1;
  // The repaint row stays out of this loop, so it does not count as a second match:
  // chf_ActivedFilterChanged with chf_Captions gives fcht_EnabledItems, where SingleMatchingRow
  // would answer "all".
  for (int i = fcht_EnabledItems; i <= fcht_DisabledItems; ++i) {
    if (!AChanges.Intersects(t[i])) continue;
    if (found >= 0) return fcht_All;
    found = i;
  }
  // A repaint alone only when no enabled or disabled item changed too.
  if (found < 0 && AChanges.Intersects(t[fcht_NeedRedraw])) return fcht_NeedRedraw;
  return found < 0 ? fcht_All : static_cast<TpvxFiltersChangeType>(found);
}

TpvxCubeChangeAlert::TpvxCubeChangeAlert(TpvxCubeChangeType ACubeChangeType, const TpvxChangesInCube& AChangesInCube)
    : TpvxChangeAlert(at_Cube), FCubeChangeType(ACubeChangeType), FChangesInCube(AChangesInCube) {}

TpvxCubeChangeAlert::TpvxCubeChangeAlert(TpvxCubeChangeType ACubeChangeType, const TpvxChangesInCube& AChangesInCube,
                                         int32_t AFieldIndex)
    : TpvxChangeAlert(at_Cube),
      FCubeChangeType(ACubeChangeType),
      FChangesInCube(AChangesInCube),
      FFieldIndex(AFieldIndex) {}

// The master field is kept as a plain pointer that the alert does not free, so the field must
// outlive any use of it through the alert.
TpvxCubeSplitsChangeAlert::TpvxCubeSplitsChangeAlert(TpvxCubeChangeType ACubeChangeType,
                                                     const TpvxChangesInCube& AChangesInCube, int32_t AFieldIndex,
                                                     TObject* AMasterField, int32_t ASplitFieldIndex)
    : TpvxCubeChangeAlert(ACubeChangeType, AChangesInCube, AFieldIndex),
      FMasterField(AMasterField),
      FSplitFieldIndex(ASplitFieldIndex) {}

TpvxFiltersChangeAlert::TpvxFiltersChangeAlert(TpvxFiltersChangeType AFiltersChangeType,
                                               const TpvxChangesInFilters& AChangesInFilters)
    : TpvxChangeAlert(at_Filters), FFiltersChangeType(AFiltersChangeType), FChangesInFilters(AChangesInFilters) {}

TpvxFiltersChangeAlert::TpvxFiltersChangeAlert(TpvxFiltersChangeType AFiltersChangeType,
                                               const TpvxChangesInFilters& AChangesInFilters, int32_t AFilterIndex)
    : TpvxChangeAlert(at_Filters),
      FFiltersChangeType(AFiltersChangeType),
      FChangesInFilters(AChangesInFilters),
      FFilterIndex(AFilterIndex) {}

TpvxSliceChangeAlert::TpvxSliceChangeAlert(TpvxSliceChangeType ASliceChangeType,
                                           const TpvxChangesInSlice& AChangesInSlice,
                                           const TpvxRegionsOfField& ARegions)
    : TpvxChangeAlert(at_Slice),
      FSliceChangeType(ASliceChangeType),
      FChangesInSlice(AChangesInSlice),
      FRegions(ARegions) {}

TpvxAction::TpvxAction(TComponent* AOwner) : TBasicAction(AOwner) {}

TpvxAction::TpvxAction(TComponent* AOwner, TpvxChangeAlert* AChangeAlert) : TBasicAction(AOwner) {
  FChangeAlert = AChangeAlert;
}

TpvxAction* TpvxAction::CreatePvAction(TComponent* AOwner, TpvxChangeAlert* AChangeAlert) {
  // The alert is the action's from this call on, even when making the
  // action fails.
  std::unique_ptr<TpvxChangeAlert> owned(AChangeAlert);
  // If this throws, the action's destructor does not run and owned frees the alert. After success
  // release leaves the action as the one owner, which avoids a double delete.
  auto* action = new TpvxAction(AOwner, AChangeAlert);
  owned.release();
  return action;
}

// Frees the alert held at this moment, or nothing when there is none. One replaced earlier through
// SetChangeAlert is left to whoever replaced it.
TpvxAction::~TpvxAction() {
  delete FChangeAlert;
  FChangeAlert = nullptr;
}
