// Top-N: under every parent member of an axis, the members of one axis
// field whose value for one measure is among the N largest (or smallest)
// distinct values. Every axis field owns one condition; the slice owns the
// manager, which ranks the members between the two builds of a
// recalculation. With others, the rest of each parent becomes one "Other"
// member; without (filtering), the rest's records leave the slice, and the
// manager maps between the filter manager's passing records and those the
// condition keeps. Conditions are not saved with the slice layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxbitvector.h"
#include "foundation/pvxtree.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "slice/pvxslicetypes.h"

class TpvxMeasureField;

class TpvxTopNProcessor : public TObject {
public:
  explicit TpvxTopNProcessor(TpvxAxisField* AAxisField);
  ~TpvxTopNProcessor() override;

  TpvxAxisField* AxisField() const { return FAxisField; }
  TpvxMeasureField* Measure() const { return FMeasure; }
  TpvxTopType TopType() const { return FTopType; }
  int32_t TopCount() const { return FTopCount; }
  bool CreateOthers() const { return FCreateOthers; }
  bool Active() const { return FActive; }

  // Each setter does nothing for an unchanged value, otherwise recalculates
  // the slice. A condition without others filters: setting it so clears
  // every condition of the slice first, and activating it makes it the
  // slice's only condition. Activating one with others replaces the other
  // conditions of its axis (and a filtering one anywhere).
  void SetMeasure(TpvxMeasureField* Value);
  void SetTopType(TpvxTopType Value);
  void SetTopCount(int32_t Value);
  void SetCreateOthers(bool Value);
  void SetActive(bool Value);

  // Sizes the bit set of the passing records for a new ranking.
  void Prepare();
  void SetCount(int32_t ACount);
  // Bits of the bit set: the filter manager's passing records.
  int32_t Count() const { return FCount; }
  // True when passing record ARecIndex falls outside the top.
  bool GetIsOther(int32_t ARecIndex) const {
    if (ARecIndex < 0 || ARecIndex >= FCount) return false;
    return FList.Test(static_cast<size_t>(ARecIndex));
  }
  void SetIsOther(int32_t ARecIndex, bool Value);
  // The bits GetIsOther reads (Count() of them, eight to a byte, lowest
  // first), for walks over every record.
  const uint8_t* OtherBits() const { return FList.Data(); }
  // When the last ranking marked every record by the leaf of the axis'
  // source tree it lies on: per leaf, 1 where its records are others
  // (the bits say the same per record). Empty otherwise, and once any
  // bit is set by hand.
  const std::vector<uint8_t>& OthersOfLeaves() const { return FOthersOfLeaves; }
  // "most 10 Amount / Product".
  std::string GetAsString() const;
  // False once this condition is freed (its axis field goes on a clear, a
  // new layout or cube): a drop-down that lists it reads this first.
  std::shared_ptr<const bool> AliveToken() const { return FAlive; }
  // The dense rank of member ANode of the field's level in the last
  // ranking; 0 outside the top or out of range.
  int32_t Rank(int32_t ANode) const {
    return ANode >= 0 && static_cast<size_t>(ANode) < FRankList.size() ? FRankList[static_cast<size_t>(ANode)] : 0;
  }
  int32_t RankCount() const { return static_cast<int32_t>(FRankList.size()); }

private:
  friend class TpvxTopNs;
  TpvxTopNs* Manager() const;
  TpvxSlice* Slice() const;
  // Sets the bit of passing record ARecIndex (nothing out of range); true
  // when it changed. The manager's count is the caller's.
  bool PutOther(int32_t ARecIndex, bool Value) {
    if (ARecIndex < 0 || ARecIndex >= FCount) return false;
    const size_t i = static_cast<size_t>(ARecIndex);
    if (FList.Test(i) == Value) return false;
    FList.Put(i, Value);
    FOthersOfLeaves.clear();
    return true;
  }
  // Runs ABody in a slice bracket closing with the Top-N flag.
  template <class F>
  void Changing(F&& ABody);

  TpvxAxisField* FAxisField;
  TpvxMeasureField* FMeasure = nullptr;
  int32_t FCount = 0;
  TpvxBitVector FList;
  std::vector<uint8_t> FOthersOfLeaves;
  TpvxTopType FTopType = ttMax;
  int32_t FTopCount = 0;
  bool FCreateOthers = true;
  bool FActive = false;
  std::vector<int32_t> FRankList;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TpvxTopNs : public TObject {
public:
  explicit TpvxTopNs(TpvxSlice* ASlice) : FSlice(ASlice) {}
  ~TpvxTopNs() override = default;
  TpvxSlice* Slice() const { return FSlice; }

  int32_t ActiveCount() const { return FActiveCount; }
  // 0 before the ranks of a recalculation are computed, 1 after.
  int32_t Step() const { return FStep; }
  void SetStep(int32_t Value) { FStep = Value; }
  // The condition drops the records outside its top.
  bool AsFilter() const { return FAsFilter; }
  TpvxTopNProcessor* FilterTopN() const { return FFilterTopN; }

  // One condition on the field, in one recalculation: a filtering one
  // (ACreateOthers False) replaces every condition of the slice, one with
  // others those of its axis.
  void SetTopN(TpvxAxisField* ADimension, TpvxMeasureField* AMeasure, TpvxTopType ATopType, int32_t ATopCount,
               bool ACreateOthers);
  void ClearTopN();
  void ClearTopNInAxis(TpvxAxisContainer* AAxis);
  // Drops the conditions that rank by AMeasure (it is being deleted).
  void MeasureDeleting(TpvxMeasureField* AMeasure);

  // The two steps around the ranking of a recalculation.
  void Prepare();
  // Counts the recalculations that prepared a ranking: a tree filled under
  // the current number was filled in this recalculation.
  uint32_t Generation() const { return FGeneration; }
  void Calculate();
  bool GetNeedResortXAxis() const { return GathersOthers(true); }
  bool GetNeedResortYAxis() const { return GathersOthers(false); }
  bool GetNeedSortXAxis() const { return !FAsFilter && FActiveCount > 0 && HasActiveIn(true); }
  bool GetNeedSortYAxis() const { return !FAsFilter && FActiveCount > 0 && HasActiveIn(false); }
  // Passing records the filtering condition keeps.
  int32_t GoodRecCount() const { return FGoodRecCount; }
  // Kept record k (filtering) -> the filter manager's passing record;
  // otherwise the argument itself.
  int32_t GetGoodIndex(int32_t AGoodTopNRec) const {
    if (!MapsInForce() || AGoodTopNRec < 0) return AGoodTopNRec;
    return static_cast<size_t>(AGoodTopNRec) < FGoodRecIndex.size() ? FGoodRecIndex[static_cast<size_t>(AGoodTopNRec)]
                                                                    : -1;
  }
  // The filter manager's passing record -> its place among the kept ones,
  // -1 when dropped (filtering); otherwise the argument itself.
  int32_t GetGoodTopNRec(int32_t AGoodIndex) const {
    if (!MapsInForce() || AGoodIndex < 0) return AGoodIndex;
    return static_cast<size_t>(AGoodIndex) < FGoodRecIndexReverse.size()
               ? FGoodRecIndexReverse[static_cast<size_t>(AGoodIndex)]
               : -1;
  }
  // One node per active condition (X fields first, then Y, in field
  // order), each node's data the condition; the caller owns the tree.
  std::unique_ptr<TpvxTree> BuildTree() const;

  // What a condition tells its manager: it became active (filtering: it is
  // the filtering one now), it became inactive or gathers others from now
  // on (it ends the filtering mode if it was the filtering one), one of the
  // records it ranks became other (AOther) or kept again.
  void ConditionActivated(TpvxTopNProcessor* AProc, bool AFiltering);
  void ConditionDeactivated(const TpvxTopNProcessor* AProc);
  void ConditionLeavesFilter(const TpvxTopNProcessor* AProc);
  void RecordMarked(bool AOther) { FGoodRecCount += AOther ? -1 : 1; }

private:
  bool MapsInForce() const { return FStep == 1 && FAsFilter && FActiveCount > 0; }
  bool HasActiveIn(bool AX) const;
  bool GathersOthers(bool AX) const;
  void EndFilter();
  void ReleaseMaps();
  // The regions whose fields hold conditions: both axes, and the filter
  // area, where one with others stays on.
  std::vector<TpvxFieldsContainer*> ConditionRegions() const;
  // Ranks the members of each active condition of the axis and clears the
  // bits of the records of the top members.
  void CalculateAxis(TpvxAxisContainer* AAxis);
  void CalculateProcessor(TpvxAxisContainer* AAxis, int16_t AFieldIndex, TpvxTopNProcessor* AProc);

  TpvxSlice* FSlice;
  bool FAsFilter = false;
  TpvxTopNProcessor* FFilterTopN = nullptr;
  int32_t FActiveCount = 0;
  int32_t FStep = 0;
  uint32_t FGeneration = 0;
  int32_t FGoodRecCount = 0;
  std::vector<int32_t> FGoodRecIndex;
  std::vector<int32_t> FGoodRecIndexReverse;
};
