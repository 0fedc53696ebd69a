// The enumerations of the slice engine: sort directions and total
// positions of axis levels, the axis settings, the kinds of axis tree nodes
// and levels, and the rebuild steps the change bracket runs.
#pragma once

#include <cstdint>

#include "foundation/pvxalerts.h"
#include "foundation/pvxtypes.h"

class TpvxSlice;
class TpvxSliceField;
class TpvxSliceFields;
class TpvxSliceContainer;
class TpvxFieldsContainer;
class TpvxAxisContainer;
class TpvxPageContainer;
class TpvxMeasuresContainer;
class TpvxCommonFieldsOfRegion;
class TpvxAxisFields;
class TpvxCommonFieldOfRegion;
class TpvxAxisField;
class TpvxTopNs;
class TpvxTopNProcessor;

// How the members of an axis level follow each other.
PVX_ENUM(TpvxSortDirection, pvsd_Asc, pvsd_Desc)

// Where the totals of an axis level stand.
PVX_ENUM(TpvxTotalPosition, pvtp_Before, pvtp_After, pvtp_Hide)

// How an axis orders its members: by member, by the value of the other
// axis' grand total, or by the value of the selected row or column.
PVX_ENUM(TpvxTypeSortAxis, md_tsa_ByAxisValue, md_tsa_ByTotalValue, md_tsa_BySelected)

// The header layout of an axis: one band per level, or an indented tree.
PVX_ENUM(TpvxAxisType, at_Standard, at_Tree)

// What a node of an axis tree stands for.
PVX_ENUM(TpvxAxisTreeNodeType, pvATNT_SimpleValue, pvATNT_GroupValue, pvATNT_EmptyValue, pvATNT_OtherValue)

// The kind of an axis tree level.
PVX_ENUM(TpvxAxisTreeLevelType, pvATLT_Simple, pvATLT_HasGroup, pvATLT_SubGroup)

// Where an axis level stands relative to the measures and to the last
// level; it decides how many state slots each node of the level has.
PVX_ENUM(TpvxAxisTreeLevelPosType, pvATLPT_WOMeasures_NotLastLevel, pvATLPT_WOMeasures_LastLevel,
         pvATLPT_WMeasures_NotBaseLevel_High_NotLastLevel, pvATLPT_WMeasures_NotBaseLevel_Low_NotLastLevel,
         pvATLPT_WMeasures_NotBaseLevel_LastLevel, pvATLPT_WMeasures_BaseLevel_NotLastLevel,
         pvATLPT_WMeasures_BaseLevel_LastLevel)

// The rebuild steps of a recalculation, in the order the change bracket
// may run them; reported to OnRecalcStep so that the chosen path can be
// followed from outside.
PVX_ENUM(TpvxRecalcStep,
         rcs_CreateSlice,     // path 1 with an active cube
         rcs_DestroySlice,    // the computed state (and, on path 1, the fields) dropped
         rcs_FillSourceTree,  // an axis source tree refilled
         rcs_FillSourceOrderIndexes, rcs_CreateAxisTree, rcs_TopNPrepare,
         rcs_CreateMatrix,  // the cells of every measure computed
         rcs_TopNCalculate,
         rcs_SetSelected,  // an axis takes the selection as sort reference
         rcs_SortTree, rcs_RecreateTotalPositions, rcs_FillVisibleArray,
         rcs_Alert)  // the slice alert sent

// The recalculation path a bracket took.
PVX_ENUM(TpvxRecalcPath, rcp_None, rcp_Full, rcp_Data, rcp_Light, rcp_Structure)
