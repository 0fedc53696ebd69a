// One axis of a slice (the column axis X or the row axis Y): its fields,
// its settings, and the steps through which the slice's recalculation
// rebuilds it (source tree, order indexes, axis tree, sorting, visible
// nodes), always in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/variant.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicetypes.h"

class TpvxAxisSourceTree;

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
  bool SortsByValue() const {
    return FDefaultTypeSort == md_tsa_ByTotalValue || FDefaultTypeSort == md_tsa_BySelected;
  }
  TpvxTotalPosition GrandTotalPosition() const { return FGrandTotalPosition; }
  bool UseGrandTotalPositionFromMeasure() const { return FUseGrandTotalPositionFromMeasure; }
  TpvxAxisType AxisType() const { return FAxisType; }
  const TpvxSetAgrFunc& AdditionalGrandTotalFunctions() const { return FAdditionalGrandTotalFunctions; }
  int16_t CountAdditionalGrandTotalFunctions() const { return FCountAdditionalGrandTotalFunctions; }
  TpvxAgrFunc GetAdditionalGrandTotalFunction(int16_t AAdditionalTotalIndex) const;

protected:
  // After a band or measure move: the source tree recomputes its level
  // types and the axis copies them.
  void ResetLevelsType();
  void TakeLevelsOfTree();

  std::unique_ptr<TpvxAxisSourceTree> FSourceTree;
  TpvxAxisTree FAxisTree;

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
};
