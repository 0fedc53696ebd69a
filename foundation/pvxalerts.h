// Change alerts: one notice of change from a cube, a filter manager or a
// slice (a coarse change type and the detailed changes behind it), and the
// action that carries one alert to the listeners and owns it.
#pragma once

#include <cstdint>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

PVX_ENUM(TpvxAlertType, at_Cube, at_Filters, at_Slice)

// ---------------------------------------------------------------- cube

PVX_ENUM(TpvxChangeInCube, chc_BeforeOpen, chc_AfterOpen, chc_BeforeClose, chc_AfterClose,
         chc_FieldsList,  // the field list changed as a whole
         chc_AddedFields,
         chc_DeletedField,  // FieldIndex
         chc_GroupsChanged,
         chc_ChangedSplits,     // FieldIndex
         chc_AddedOneSplit,     // splits alert
         chc_DeletingOneSplit,  // splits alert
         chc_DeletedOneSplit,   // splits alert
         chc_AppendedData, chc_Caption)
using TpvxChangesInCube = TSet<TpvxChangeInCube, uint16_t>;

PVX_ENUM(TpvxCubeChangeType,
         ccht_All,  // everything may have changed
         ccht_FieldList, ccht_Field,
         ccht_NeedRedraw,  // only a repaint is needed
         ccht_OneSplit, ccht_ChangesInData, ccht_Nothing)

// -------------------------------------------------------------- filters

PVX_ENUM(TpvxChangeInFilters,
         chf_SetCube,  // attached to another cube
         chf_Changed,  // the filters changed as a whole
         chf_ActivedFilterChanged, chf_NonActivedFilterChanged, chf_UVFilterTypeChanged, chf_Captions,
         chf_ResetAllFilters)
using TpvxChangesInFilters = TSet<TpvxChangeInFilters, uint8_t>;

PVX_ENUM(TpvxFiltersChangeType, fcht_All, fcht_EnabledItems, fcht_DisabledItems, fcht_NeedRedraw)

// ---------------------------------------------------------------- slice

PVX_ENUM(TpvxChangeInSlice, chs_None, chs_SetCube, chs_SetFilterManager, chs_CubeChanged,
         chs_FilterManagerChanged,  // its cube opened or closed
         chs_FiltersChanged,        // the passing records changed
         chs_ChangeAxis,            // column and row axes exchanged
         chs_CapXAxis, chs_CapYAxis, chs_CapPage, chs_CapMeasures, chs_MeasuresFieldPosition, chs_NeedFillVisibleX,
         chs_NeedFillVisibleY, chs_XAxis, chs_YAxis, chs_Page, chs_Fact, chs_ExpandXGroup, chs_ExpandYGroup,
         chs_ExpandXNode, chs_ExpandYNode, chs_ColWidth, chs_RowHeight, chs_XHeight, chs_YWidth, chs_CapXWidth,
         chs_CapYWidth, chs_CapPageWidth, chs_XSortDirection, chs_YSortDirection, chs_XTotalPosition,
         chs_YTotalPosition, chs_XTypeSort, chs_YTypeSort, chs_XAxisType, chs_YAxisType, chs_Load, chs_TopNChanged,
         chs_DefaultColWidth, chs_DefaultRowHeight)
// Six bytes; bits 41 to 47 stay clear.
using TpvxChangesInSlice = TSet<TpvxChangeInSlice, TpvxSetStorage48>;

PVX_ENUM(TpvxSliceChangeType, scht_All, scht_Size, scht_Region, scht_Scroll)

// ---------------------------------------------------------- coarse types

// The detailed changes of each coarse type, indexed by the coarse type.
extern const TpvxChangesInCube ChangesInCubeChangeType[7];
extern const TpvxChangesInFilters ChangesInFiltersChangeType[4];
extern const TpvxChangesInSlice ChangesInSliceChangeType[4];

// The coarse type of a set of detailed changes: "all" when the set meets
// the "all" row, when it meets two other rows, or when it meets none.
TpvxCubeChangeType CubeChangeTypeOfChanges(const TpvxChangesInCube& AChanges);
TpvxFiltersChangeType FiltersChangeTypeOfChanges(const TpvxChangesInFilters& AChanges);
TpvxSliceChangeType SliceChangeTypeOfChanges(const TpvxChangesInSlice& AChanges);

// ---------------------------------------------------------------- alerts

// An alert is not changed after construction.
class TpvxChangeAlert : public TObject {
public:
  explicit TpvxChangeAlert(TpvxAlertType AAlertType) : FAlertType(AAlertType) {}
  TpvxAlertType AlertType() const { return FAlertType; }

private:
  TpvxAlertType FAlertType;
};

class TpvxCubeChangeAlert : public TpvxChangeAlert {
public:
  // FieldIndex 0.
  TpvxCubeChangeAlert(TpvxCubeChangeType ACubeChangeType, const TpvxChangesInCube& AChangesInCube);
  TpvxCubeChangeAlert(TpvxCubeChangeType ACubeChangeType, const TpvxChangesInCube& AChangesInCube, int32_t AFieldIndex);
  TpvxCubeChangeType CubeChangeType() const { return FCubeChangeType; }
  const TpvxChangesInCube& ChangesInCube() const { return FChangesInCube; }
  int32_t FieldIndex() const { return FFieldIndex; }

private:
  TpvxCubeChangeType FCubeChangeType;
  TpvxChangesInCube FChangesInCube;
  int32_t FFieldIndex = 0;
};

class TpvxCubeSplitsChangeAlert : public TpvxCubeChangeAlert {
public:
  TpvxCubeSplitsChangeAlert(TpvxCubeChangeType ACubeChangeType, const TpvxChangesInCube& AChangesInCube,
                            int32_t AFieldIndex, TObject* AMasterField, int32_t ASplitFieldIndex);
  // The cube field whose split field is meant.
  TObject* MasterField() const { return FMasterField; }
  int32_t SplitFieldIndex() const { return FSplitFieldIndex; }

private:
  TObject* FMasterField;
  int32_t FSplitFieldIndex;
};

class TpvxFiltersChangeAlert : public TpvxChangeAlert {
public:
  // No particular filter (-1).
  TpvxFiltersChangeAlert(TpvxFiltersChangeType AFiltersChangeType, const TpvxChangesInFilters& AChangesInFilters);
  TpvxFiltersChangeAlert(TpvxFiltersChangeType AFiltersChangeType, const TpvxChangesInFilters& AChangesInFilters,
                         int32_t AFilterIndex);
  TpvxFiltersChangeType FiltersChangeType() const { return FFiltersChangeType; }
  const TpvxChangesInFilters& ChangesInFilters() const { return FChangesInFilters; }
  int32_t FilterIndex() const { return FFilterIndex; }

private:
  TpvxFiltersChangeType FFiltersChangeType;
  TpvxChangesInFilters FChangesInFilters;
  int32_t FFilterIndex = -1;
};

class TpvxSliceChangeAlert : public TpvxChangeAlert {
public:
  TpvxSliceChangeAlert(TpvxSliceChangeType ASliceChangeType, const TpvxChangesInSlice& AChangesInSlice,
                       const TpvxRegionsOfField& ARegions);
  TpvxSliceChangeType SliceChangeType() const { return FSliceChangeType; }
  const TpvxChangesInSlice& ChangesInSlice() const { return FChangesInSlice; }
  const TpvxRegionsOfField& Regions() const { return FRegions; }

private:
  TpvxSliceChangeType FSliceChangeType;
  TpvxChangesInSlice FChangesInSlice;
  TpvxRegionsOfField FRegions;
};

// ---------------------------------------------------------------- action

// Carries one alert to the listeners' ExecuteAction. Its owner is the
// source that sends it; it owns the alert and frees it with itself.
class TpvxAction : public TBasicAction {
public:
  explicit TpvxAction(TComponent* AOwner);
  // The action takes the alert over at once.
  TpvxAction(TComponent* AOwner, TpvxChangeAlert* AChangeAlert);
  static TpvxAction* CreatePvAction(TComponent* AOwner, TpvxChangeAlert* AChangeAlert);
  ~TpvxAction() override;

  TpvxChangeAlert* ChangeAlert() const { return FChangeAlert; }
  // Stores the reference; the previous alert is not freed.
  void SetChangeAlert(TpvxChangeAlert* Value) { FChangeAlert = Value; }

private:
  TpvxChangeAlert* FChangeAlert = nullptr;
};
