// One axis of a slice (the column axis X or the row axis Y): its fields,
// its settings, and the steps through which the slice's recalculation
// rebuilds it (source tree, order indexes, axis tree, sorting, visible
// nodes), always in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/variant.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicetypes.h"
#include "slice/pvxtraversal.h"

class TpvxAxisSourceTree;
class TpvxAxisSortTree;
class TpvxVisibleAxisNodes;
class TpvxMeasuresContainer;

// What one header band of an axis shows.
struct TpvxAxisLevelInfo {
  bool IsVisible = false;
  bool IsMeasure = false;
  TpvxAxisField* RegionField = nullptr;
  TpvxAxisTreeLevelType LevelType = pvATLT_Simple;
  // The tree level; -2 for the measures band.
  int16_t Level = -2;
};

// The state arrays of a source level that hold a node's bytes: its own
// header cell, its total, its additional totals, its measure entries.
PVX_ENUM(TpvxNodePropKind, npk_Self, npk_TotalSelf, npk_AdditionalTotalSelf, npk_Measures)

class TpvxAxisContainer : public TpvxFieldsContainer {
public:
  TpvxAxisContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion);
  ~TpvxAxisContainer() override;

  bool IsX() const { return FRegion == rf_CapXAx; }

  // ---- levels of the last build
  int16_t GetMeasuresLevel() const override { return FMeasuresLevel; }
  int16_t GetLevelCount() const override { return FLevelCount; }
  int16_t RealLevelCount() const { return FRealLevelCount; }
  void SetRealLevelCount(int16_t Value) { FRealLevelCount = Value; }
  int32_t CellsCount() const { return FCellsCount; }
  bool NoFields() const { return FNoFields; }

  // The source tree and the axis tree of the last build.
  TpvxAxisSourceTree* SourceTree() const { return FSourceTree.get(); }
  const TpvxAxisTree& AxisTree() const { return FAxisTree; }
  // The steps that write what the trees' builds left to be written on
  // demand: the source tree's record lists and the axis tree's records'
  // nodes, each before it is read.
  void WritePendingRecords();
  void WritePendingCoordinates() { FAxisTree.WritePendingCoordinates(); }
  TpvxAxisSortTree* AxisSortTree() const { return FAxisSortTree.get(); }
  TpvxVisibleAxisNodes* VisibleAxisNodes() const { return FVisibleAxisNodes.get(); }
  // The measures region when the measures band stands on this axis.
  TpvxMeasuresContainer* BandMeasures() const;

  // ---- levels and bands
  // A visible level (header band): the measures band, or the tree level it
  // shows with its field.
  TpvxAxisLevelInfo GetLevelInfo(int16_t AVisLevelIndex) const;
  // The same for a tree level, without the mapping.
  TpvxAxisLevelInfo GetLevelInfoWOMeasures(int16_t ALevelIndex) const;
  // The tree level a visible level shows; -2 for the measures band.
  int16_t TreeLevelOfVisible(int16_t AVisLevelIndex) const;
  int16_t GetCountAdditionalTotalFunctionsInLevel(int16_t ALevel) const;
  TpvxAgrFunc GetAdditionalTotalFunctionInLevel(int16_t ALevel, int16_t AAdditionalTotalIndex) const;
  // The axis field a tree level shows; nil for the root.
  TpvxAxisField* FieldOfLevel(int16_t ALevel) const;

  // ---- visible nodes
  int32_t GetVisibleNodeCount() const;
  // The header bands the views draw: the measures band when it stands
  // here, and the tree levels from 0 down to the first one not shown.
  int16_t GetVisibleLevelCount() const;
  bool VisIndexToTreeCellPos(int32_t AVisIndex, int16_t& ALevel, int32_t& AIndexInLevel, int16_t& AMeasureIndex,
                             int16_t& AAdditionalTotalIndex) const;

  // ---- node states: the state byte of an entry of node ANodeIndex of
  // tree level ANodeLevelIndex; 0 for a slot the level does not have.
  uint8_t CellPropertiesByNodeSelf(int32_t ANodeIndex, int16_t ANodeLevelIndex, int16_t AMeasureIndex) const {
    return NodeProp(npk_Self, ANodeLevelIndex, ANodeIndex, AMeasureIndex);
  }
  uint8_t CellPropertiesByNodeTotalSelf(int32_t ANodeIndex, int16_t ANodeLevelIndex, int16_t AMeasureIndex) const {
    return NodeProp(npk_TotalSelf, ANodeLevelIndex, ANodeIndex, AMeasureIndex);
  }
  uint8_t CellPropertiesByNodeMeasures(int32_t ANodeIndex, int16_t ANodeLevelIndex, int16_t AMeasureIndex) const {
    return NodeProp(npk_Measures, ANodeLevelIndex, ANodeIndex, AMeasureIndex);
  }
  // Slot AMeasureIndex * k + AAdditionalTotalIndex, k the additional
  // totals of the level.
  uint8_t CellPropertiesByNodeAdditionalTotalSelf(int32_t ANodeIndex, int16_t ANodeLevelIndex, int16_t AMeasureIndex,
                                                  int16_t AAdditionalTotalIndex) const;
  uint8_t NodeProp(TpvxNodePropKind AKind, int16_t ALevel, int32_t ANodeIndex, int32_t ASlot) const {
    const uint8_t* b = NodePropPtr(AKind, ALevel, ANodeIndex, ASlot);
    return b ? *b : uint8_t(0);
  }
  // The byte itself, nil for a slot the level does not have.
  uint8_t* NodePropPtr(TpvxNodePropKind AKind, int16_t ALevel, int32_t ANodeIndex, int32_t ASlot) const;

  // ---- node states (pvxnodestates.cpp). Levels named ARealLevel or
  // AVisLevelIndex are visible levels (the measures band counted), ALevel
  // a tree level; node indexes are indexes in the axis tree's level.
  // Expands or collapses one entry: a node, a grand total, or the measure
  // entry AMeasureIndex of a base-level node (ARealLevel on the band).
  void SetExpanded(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value);
  void SetExpandedInternal(int16_t ALevel, int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value);
  // Every node of a level, or every measure entry of the measures band.
  void SetExpandedLevel(int16_t ARealLevel, bool Value);
  void SetExpandedLevelInternal(int16_t ALevelIndex, bool AMeasureLevel, bool Value);
  void SetLevelCollapsed(int16_t AVisLevelIndex, bool Value) { SetExpandedLevel(AVisLevelIndex, !Value); }
  // The stored flag of a level: the band's, the sub-group's or the field's.
  bool GetLevelCollapsed(int16_t AVisLevelIndex) const;
  // Whether every passing node of the level is collapsed in every slot.
  bool GetLevelCollapsedReal(int16_t AVisLevelIndex) const;
  // Re-derives the level's stored flag from its nodes.
  void CheckLevelCollapsedReal(int16_t AVisLevelIndex);
  void SetExpandedGroup(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value);
  void SetHidden(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex);
  void SetHiddenInternal(int16_t ALevel, int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex);
  void ShowAllHidden();
  int32_t GetHiddenCount() const;
  // Marks the entries whose every value is empty or zero (the visible fill
  // calls it while hide-zeros is on for this axis); ClearHideZeros drops
  // the marks.
  void MakeHideZeros();
  void ClearHideZeros();
  // The tree level (first) showing region field ARegionFieldIndex, as a
  // visible level; -1 when none. The Abs form answers the tree level.
  int16_t GetLevelOfRegionField(int32_t ARegionFieldIndex) const;
  int16_t GetLevelOfRegionFieldAbs(int32_t ARegionFieldIndex) const;

  // The state byte of a member's other half: the single sub-group child of
  // a plain value (or of a collapsed group), or the parent of an
  // empty-value node on a sub-group level; nil when it has none.
  uint8_t* MemberCompanion(int16_t ALevel, int32_t ANodeIndex, uint8_t AOwnByte, int16_t& AOtherLevel) const;

  // ---- sizes (pvxaxissizes.cpp): cell widths on X and heights on Y, 0
  // meaning the default (the measure's size, else the slice's).
  int16_t GetCellSize(int32_t AVisCellIndex) const;
  void SetCellSize(int32_t AVisCellIndex, int16_t Value);
  int16_t GetCellSizeByNode(int16_t ALevel, int32_t AIndexInProp, int16_t AMeasureIndex,
                            int16_t AAdditionalTotalIndex) const;
  void SetCellSizeByNode(int16_t ALevel, int32_t AIndexInProp, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex,
                         int16_t Value);
  // One size for every cell of the axis; 0 returns them to the default.
  void SetCellsSize(int16_t Value);
  // The size of a header band: heights on X, widths on Y.
  int16_t GetLevelSize(int16_t AVisLevelIndex) const;
  void SetLevelSize(int16_t AVisLevelIndex, int16_t Value);

  // ---- the axis' part of the slice layout
  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;

  // ---- header traversal
  // Hands every header cell from visible entry AStartCell on to ADrawProc,
  // in drawing order, until the callback answers True. Cheap enough for
  // every paint: it jumps to the start entry and stops at the caller's
  // window, and the record it hands over is reused.
  TpvxSliceDrawHeaderResult TraverseAxis(int16_t AStartLevel, int16_t AStopLevel, int32_t AStartCell,
                                         const TpvxSliceAxisDrawCellProc& ADrawProc);

  // Tab-separated header text of the visible positions AStartCell ..
  // AStopCell: one line per band of the column axis, one line per position
  // of the row axis; a header spanning lines is written in its first line
  // only unless ACloneHeaders (pvxplaintext.cpp).
  std::string GetAsPlainText(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders);
  // The same text's lines, each without its line feed.
  std::vector<std::string> GetPlainTextLines(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders);

  // ---- rebuild steps, called by the slice's recalculation
  void FillSourceTree();
  void ClearSourceTree();
  void FillSourceOrderIndexes(bool ALevelsSaved);
  void CreateAxisTree(bool ALevelsSaved);
  void ClearAxisTree(bool ASaveLevels);
  // Releases the record coordinates of the last build.
  void ReleaseCoordinates();
  void SortTree();
  void FillVisibleArray();
  // Takes the slice's selection on this axis as the reference by which the
  // other axis is sorted.
  void SetSelected(TpvxTypeSortAxis AOtherAxisSort);
  // Whether the reference still lies inside the computed data: the
  // measure for every sort by value, the node and its additional total
  // too for a sort by the selected node.
  bool CheckSelected(TpvxTypeSortAxis ATypeSort) const;
  // After a layout load: the other axis takes the reference this axis was
  // sorted by when the layout was saved; false for a layout that holds
  // none (one written before the reference was kept), which sorts by its
  // saved selection instead.
  bool TakeLoadedSortReference();
  void ForgetLoadedSortReference() { FLoadedSortReference.reset(); }
  TpvxAxisContainer* OtherAxis() const;

  // ---- the measures pseudo-field and the measures of this axis
  void MeasuresInserted();
  void MeasuresDeleted();
  void MeasuresMoved(int16_t AFromIndex);
  void MeasureInserted(int16_t AMeasureIndex);
  void MeasureDeleted(int16_t AMeasureIndex);
  void MeasureMoved(int16_t AFromIndex, int16_t AToIndex);
  void SelectedMeasureDeleted(int16_t AMeasureIndex);
  void SelectedMeasureMoved(int16_t AFromIndex, int16_t AToIndex);

  // ---- members of the tree (pvxaxisvalues.cpp)
  // The text of member AIndexInLevel of tree level ALevel: empty for an
  // empty-value node, the group caption of a group, "Other" for the others
  // member, else the value's caption.
  std::string GetDisplayValueLI(int16_t ALevel, int32_t AIndexInLevel) const;
  // The same text as a string value; Unassigned for an empty-value node.
  Variant GetValueLI(int16_t ALevel, int32_t AIndexInLevel) const;
  // The header text of cell ACell drawn at tree level ALevel: "Grand total"
  // for the root, "Total" for a cell of a level above ALevel, else the
  // member's text.
  std::string GetDisplayValue(int16_t ALevel, int32_t ACell) const;
  // The index in AStartLevel of the member whose ancestor at AOffsetLevel
  // is the sibling AOffset places away (or the first sibling whose value
  // equals AOffsetValue), with the same members below; -1 when none.
  int32_t CellIndexWithOffset(int16_t AStartLevel, int16_t AOffsetLevel, int32_t AIndexInLevel, int32_t AOffset) const;
  int32_t CellIndexWithOffsetOnValue(int16_t AStartLevel, int16_t AOffsetLevel, int32_t AIndexInLevel,
                                     const Variant& AOffsetValue) const;

  // ---- dimensions
  int32_t AddDimension(TpvxSliceField* ASliceField, const std::string& AName = std::string(),
                       const std::string& ACaption = std::string());
  void InsertDimension(TpvxSliceField* ASliceField, int32_t AIndex, const std::string& AName = std::string(),
                       const std::string& ACaption = std::string());
  void DeleteDimension(int32_t AIndex) { RemoveFieldByIndex(static_cast<int16_t>(AIndex)); }

  // ---- settings
  TpvxTypeSortAxis DefaultTypeSort() const { return FDefaultTypeSort; }
  // Sends the other axis' region flag with this axis' sort flag.
  void SetDefaultTypeSort(TpvxTypeSortAxis Value);
  // The recalculation's own reset of the sort: no flags.
  void StoreDefaultTypeSort(TpvxTypeSortAxis Value) { FDefaultTypeSort = Value; }
  bool SortsByValue() const { return FDefaultTypeSort == md_tsa_ByTotalValue || FDefaultTypeSort == md_tsa_BySelected; }
  TpvxTotalPosition GrandTotalPosition() const { return FGrandTotalPosition; }
  bool UseGrandTotalPositionFromMeasure() const { return FUseGrandTotalPositionFromMeasure; }
  TpvxAxisType AxisType() const { return FAxisType; }
  const TpvxSetAgrFunc& AdditionalGrandTotalFunctions() const { return FAdditionalGrandTotalFunctions; }
  int16_t CountAdditionalGrandTotalFunctions() const { return FCountAdditionalGrandTotalFunctions; }
  TpvxAgrFunc GetAdditionalGrandTotalFunction(int16_t AAdditionalTotalIndex) const;
  void SetGrandTotalPosition(TpvxTotalPosition Value);
  void SetUseGrandTotalPositionFromMeasure(bool Value);
  void SetAxisType(TpvxAxisType Value);
  void SetAdditionalGrandTotalFunctions(const TpvxSetAgrFunc& Value);
  // The node of this axis against which the other axis sorts by value.
  int16_t SelectedLevelIndex() const { return FSelectedLevelIndex; }
  int32_t SelectedIndexInLevel() const { return FSelectedIndexInLevel; }
  int16_t SelectedMeasureIndex() const { return FSelectedMeasureIndex; }
  int16_t SelectedAdditionalTotalIndex() const { return FSelectedAdditionalTotalIndex; }

protected:
  // Keeps the sort reference of a layout's axis element until the load's
  // recalculation takes it.
  void ReadSortReference(TpvxXMLItem* AItem);
  // After a band or measure move: the source tree recomputes its level
  // types and the axis copies them; a measure inserted or deleted takes
  // its node states along.
  void ResetLevelsType(int16_t AInsertedMeasure = -1, int16_t ADeletedMeasure = -1);
  void TakeLevelsOfTree();
  // GetPlainTextLines of a tree-like axis: its lines at the places the grid
  // draws them, in the header rows or columns of the copy (pvxplaintext.cpp).
  std::vector<std::string> TreePlainTextLines(int32_t AStartCell, int32_t AStopCell, bool ACloneHeaders);

  std::unique_ptr<TpvxAxisSourceTree> FSourceTree;
  TpvxAxisTree FAxisTree;
  std::unique_ptr<TpvxAxisSortTree> FAxisSortTree;
  std::unique_ptr<TpvxVisibleAxisNodes> FVisibleAxisNodes;

  int16_t FLevelCount = 0;
  int16_t FRealLevelCount = 0;
  int32_t FCellsCount = 0;
  bool FNoFields = true;
  int16_t FMeasuresLevel = -1;
  bool FUseGrandTotalPositionFromMeasure = false;
  TpvxTotalPosition FGrandTotalPosition = pvtp_Before;
  TpvxTypeSortAxis FDefaultTypeSort = md_tsa_ByAxisValue;
  TpvxAxisType FAxisType = at_Standard;
  int16_t FCountAdditionalGrandTotalFunctions = 0;
  TpvxSetAgrFunc FAdditionalGrandTotalFunctions;
  int16_t FSelectedLevelIndex = 0;
  int16_t FSelectedMeasureIndex = 0;
  int16_t FSelectedAdditionalTotalIndex = 0;
  int32_t FSelectedIndexInLevel = 0;
  // The reference a layout being loaded holds for this axis' sort: the
  // node of the other axis (with HasNode) and the measure.
  struct TSortReference {
    bool HasNode = false;
    int16_t Level = -1;
    int32_t IndexInLevel = 0;
    int16_t AdditionalTotal = -1;
    int16_t Measure = 0;
  };
  std::optional<TSortReference> FLoadedSortReference;
};
