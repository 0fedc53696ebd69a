// What the script-visible objects read of a slice. The objects never touch
// the slice's data structures: they ask these questions, with the current
// cell's coordinates as the slice's value accessors take them (base and
// second axis of the cell matrix, levels from -1 for the grand total,
// additional-total indexes -1 for none), and every answer for a position
// that does not exist is Unassigned, an empty text, 0 or -1.
//
// A slice that implements this interface itself is used directly; for other
// owners the bridge asks the adapter maker registered with
// pvxSetScriptSliceMaker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/classes.h"
#include "rtl/variant.h"

class IpvxScriptSlice {
public:
  virtual ~IpvxScriptSlice() = default;

  // Layout.
  virtual bool BaseAxisIsX() = 0;
  // The levels of the column (AXAxis) or row axis tree, without the
  // measures level.
  virtual int16_t GetAxisLevelCount(bool AXAxis) = 0;
  // The name and caption of the field of an axis level; empty outside.
  virtual std::string GetAxisLevelFieldName(bool AXAxis, int16_t ALevel) = 0;
  virtual std::string GetAxisLevelFieldCaption(bool AXAxis, int16_t ALevel) = 0;
  // The level holds a grouped field whose groups' members stand on the next
  // level of the same axis.
  virtual bool AxisLevelHasSubGroup(bool AXAxis, int16_t ALevel) = 0;
  virtual int32_t GetPageFieldCount() = 0;
  virtual std::string GetPageFieldName(int32_t AIndex) = 0;
  virtual std::string GetPageFieldCaption(int32_t AIndex) = 0;
  virtual int32_t GetMeasureCount() = 0;
  virtual std::string GetMeasureName(int32_t AIndex) = 0;
  virtual std::string GetMeasureCaption(int32_t AIndex) = 0;

  // Values of the cell matrix.
  virtual Variant GetMeasureValueBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                    int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                    int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex) = 0;
  virtual std::string GetMeasureValueCaptionBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                               int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                               int16_t ABaseAdditionalTotalIndex,
                                               int16_t ASecondAdditionalTotalIndex) = 0;
  virtual Variant GetMeasureValueBSWOffset(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                           int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                           int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                           int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel, int32_t AOffsetBase,
                                           int32_t AOffsetSecond) = 0;
  virtual Variant GetMeasureValueBSWOffsetOnValue(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                  int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                                  int16_t ABaseAdditionalTotalIndex,
                                                  int16_t ASecondAdditionalTotalIndex, int16_t AOffsetBaseLevel,
                                                  int16_t AOffsetSecondLevel, const Variant& AOffsetValueBase,
                                                  const Variant& AOffsetValueSecond) = 0;
  virtual Variant GetMeasureTotalValueForDimsBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                                int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                                const std::string& ADimNames) = 0;
  // The member at level ADimLevelIndex on the path of the cell (ALevel,
  // AIndexInLevel) of the column (AXAxis) or row axis.
  virtual Variant GetAxisDimValueLI(bool AXAxis, int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) = 0;
  virtual std::string GetAxisDimCaptionLI(bool AXAxis, int16_t ALevel, int32_t AIndexInLevel,
                                          int16_t ADimLevelIndex) = 0;

  // Detail records of a cell: their number, and the N-th record (-1 when
  // the cell does not exist).
  virtual int32_t GetDetailRecordsCount(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                        int32_t AIndexInSecondLevel) = 0;
  virtual int32_t GetDetailRecord(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                  int32_t AIndexInSecondLevel, int32_t AN) = 0;

  // The slice's field list.
  virtual int32_t GetSliceFieldCount() = 0;
  virtual std::string GetSliceFieldName(int32_t AIndex) = 0;
  virtual std::string GetSliceFieldCaption(int32_t AIndex) = 0;
  // The field's value in a cube record.
  virtual Variant GetSliceFieldValueInRecord(int32_t AIndex, int32_t ARecord) = 0;
  // The value and text in the field list's current record (Unassigned and
  // empty when there is none).
  virtual Variant GetSliceFieldCurrentValue(int32_t AIndex) = 0;
  virtual std::string GetSliceFieldCurrentCaption(int32_t AIndex) = 0;
  // The number of the field's unique values that its filter excludes.
  virtual int32_t GetSliceFieldFilteredCount(int32_t AIndex) = 0;
};

// Makes the adapter through which the script objects read a slice that
// does not implement IpvxScriptSlice itself; nil when the owner is none.
using TpvxScriptSliceMaker = std::function<std::unique_ptr<IpvxScriptSlice>(TComponent* ASlice)>;
void pvxSetScriptSliceMaker(TpvxScriptSliceMaker AMaker);

// The access to ASlice: the slice itself, an adapter (kept in Owned), or
// nil.
IpvxScriptSlice* pvxScriptSliceOf(TComponent* ASlice, std::unique_ptr<IpvxScriptSlice>& Owned);
