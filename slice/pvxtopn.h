// The Top-N manager of a slice and the Top-N condition of one axis field,
// as far as the recalculation and the axis builds read them. Until Top-N
// conditions can be set they stay inactive: no condition, no ranking, no
// records gathered into "others", every passing record kept.
#pragma once

#include <cstdint>

#include "rtl/classes.h"
#include "slice/pvxslicetypes.h"

class TpvxTopNProcessor : public TObject {
public:
  explicit TpvxTopNProcessor(TpvxAxisField* AAxisField) : FAxisField(AAxisField) {}
  TpvxAxisField* AxisField() const { return FAxisField; }
  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  // True when the passing record AGoodIndex belongs to the others member.
  bool GetIsOther(int32_t /*AGoodIndex*/) const { return false; }

private:
  TpvxAxisField* FAxisField;
  bool FActive = false;
};

class TpvxTopNs : public TObject {
public:
  explicit TpvxTopNs(TpvxSlice* ASlice) : FSlice(ASlice) {}
  TpvxSlice* Slice() const { return FSlice; }

  int32_t ActiveCount() const { return FActiveCount; }
  // 0 before the ranks of a recalculation are computed, 1 after.
  int32_t Step() const { return FStep; }
  void SetStep(int32_t Value) { FStep = Value; }
  // The conditions drop records (they act as a record filter).
  bool AsFilter() const { return FAsFilter; }

  void Prepare() {}
  void Calculate() {}
  bool GetNeedResortXAxis() const { return false; }
  bool GetNeedResortYAxis() const { return false; }
  bool GetNeedSortXAxis() const { return false; }
  bool GetNeedSortYAxis() const { return false; }
  // Passing records after the filtering conditions.
  int32_t GoodRecCount() const { return 0; }
  // The position of passing record AGoodIndex among the records the
  // conditions keep; -1 for a dropped one. Without conditions, itself.
  int32_t GetGoodTopNRec(int32_t AGoodIndex) const { return AGoodIndex; }

private:
  TpvxSlice* FSlice;
  int32_t FActiveCount = 0;
  int32_t FStep = 0;
  bool FAsFilter = false;
};
