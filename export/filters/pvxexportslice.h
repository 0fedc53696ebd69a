// The pivot grid's slice as a filter's pivot source: its two axes, their
// header traversal and the data cells at the grid's visible positions.
#pragma once

#include "export/filters/pvxexportpivot.h"

class TpvxSlice;
class TpvxAxisContainer;

class TpvxExportSliceSource : public IpvxExportPivotSource {
public:
  explicit TpvxExportSliceSource(TpvxSlice* ASlice) : FSlice(ASlice) {}
  TpvxSlice* Slice() const { return FSlice; }

  TpvxCube* Cube() const override;
  int32_t VisibleLevelCount(TpvxExportAxis AAxis) const override;
  int32_t RealLevelCount(TpvxExportAxis AAxis) const override;
  TpvxExportLevelInfo LevelInfo(TpvxExportAxis AAxis, int32_t ALevel) const override;
  bool RowAxisIsTree() const override;
  void TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel, int32_t AStartCell,
                    const THeaderProc& AProc) override;
  void TraverseTuples(TpvxExportAxis AAxis, const TTupleProc& AProc) override;
  int32_t ColCount() const override;
  int32_t RowCount() const override;
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override;
  TpvxFormat* MeasureFormat(int32_t AMeasureIndex) override;

private:
  TpvxAxisContainer* Axis(TpvxExportAxis AAxis) const;
  TpvxSlice* FSlice;
};
