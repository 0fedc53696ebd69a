// The visible nodes of an axis: the header rows (Y) or columns (X) that
// the views show, in display order. Each entry names a cell of the axis
// tree, the measure it shows (on the axis that holds the measures band)
// and whether it is the cell's ordinary entry or one of its
// additional-total entries. A reverse map gives, for a cell, measure and
// additional total, the entry's position at once.
#pragma once

#include <cstdint>
#include <vector>

#include "slice/pvxslicetypes.h"

class TpvxMeasuresContainer;

class TpvxVisibleAxisNodes {
public:
  explicit TpvxVisibleAxisNodes(TpvxAxisContainer* AAxisContainer) : FAxisContainer(AAxisContainer) {}

  TpvxAxisContainer* AxisContainer() const { return FAxisContainer; }
  // Drops the entries and the reverse map.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FIndexes.size()); }

  // Appends an entry and answers its position; the first form with a
  // measure, the second for an axis without the band.
  int32_t AddWM(int32_t AIndex, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex);
  int32_t AddWOM(int32_t AIndex, int16_t AAdditionalTotalIndex);
  // Removes the entry at AVisIndex; later entries move down one place.
  void Delete(int32_t AVisIndex);

  // The cell index of an entry; -1 outside the list.
  int32_t GetIndex(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? FIndexes[static_cast<size_t>(AIndex)] : -1;
  }
  // The measure of an entry: the stored one on the axis that holds the
  // band while the slice has more than one measure, otherwise 0; -1
  // outside the list.
  int16_t GetMeasureIndex(int32_t AIndex) const;
  // -1 outside the list or for an ordinary entry, else the index of the
  // additional-total function.
  int16_t GetAdditionalTotalIndex(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? FAdditionalTotalsIndexes[static_cast<size_t>(AIndex)] : -1;
  }
  // The tree level of an entry's cell; -2 outside the list.
  int16_t GetLevelOf(int32_t AIndex) const;

  // Builds the reverse map from the entries (the fill calls it last).
  void FillVisIndexes();
  // The position of the entry of cell AAbsIndex for a measure (-1 counts
  // as 0) and an additional total (-1 the ordinary entry); -1 when the
  // entry is not shown or no map exists.
  int32_t GetVisibleIndex(int32_t AAbsIndex, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex) const;

private:
  friend class TpvxVisibleFill;
  // Slots of a cell in the reverse map: per measure on the multi-measure
  // layout, times the entries of a non-last-level cell.
  int32_t SlotCount(int32_t ACell, int16_t& AAdditional, bool& ALastLevel) const;
  // The place in FVisSlots of an entry; -1 when the map has none.
  int32_t SlotOf(int32_t ACell, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex) const;

  TpvxAxisContainer* FAxisContainer;
  std::vector<int32_t> FIndexes;
  std::vector<int16_t> FMeasureIndexes;
  std::vector<int16_t> FAdditionalTotalsIndexes;
  // The filling stored measure indexes; they are read only on the axis
  // that holds the band with more than one measure.
  bool FWithMeasures = false;
  bool FMultiMeasure = false;
  int32_t FMeasureCount = 0;
  // Reverse map: the slots of cell c lie at FVisOffsets[c] ..
  // FVisOffsets[c + 1] - 1 of FVisSlots.
  std::vector<int32_t> FVisOffsets;
  std::vector<int32_t> FVisSlots;
};

// Where each measure's totals go on the axis that holds the measures band:
// row m, column 0 the grand total, column L + 1 the totals of tree level L;
// ACols columns (at least 1). On a tree axis every total goes first.
void pvxMeasureTotalPositions(const TpvxAxisContainer* AAxis, const TpvxMeasuresContainer* AMeasures,
                              std::vector<TpvxTotalPosition>& ATP, int32_t& ACols);

// Rebuilds the visible nodes of an axis from its sort tree, the total
// positions and the node states; the axis' FillVisibleArray calls it.
void pvxFillVisibleNodes(TpvxAxisContainer* AAxis);
