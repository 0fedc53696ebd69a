// Aggregate processors: the value slots of the data cells and the stateless
// classes that fold values into them, one class per aggregate function.
//
// A slot is a compact tagged value kept inline in a row array of the cell
// matrix: the variant type code and the variant's 8-byte payload. Scalars
// (numbers, dates, Booleans) live in the slot itself; a text or an array
// lives once in the measure's value store and the slot holds its index there,
// so a cell costs 16 bytes and no heap block of its own. Every slot kind
// begins with the plain slot, so a finished cell is read the same way
// whatever function made it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

// 1 when AItem1 > AItem2, -1 when AItem1 < AItem2, else 0, by the variant
// comparison operators (a comparison error passes on).
int32_t VariantCompareNotNull(const Variant& AItem1, const Variant& AItem2);

// Slot state bits.
constexpr uint8_t pvxSlotExists = 1;

// The plain slot: the cell's value (or accumulator) as a tagged value, and
// a 32-bit field the enlarged kinds use (the count of an average or variance,
// the cell's serial number for the unique-value bookkeeping).
struct TpvxMeasureValue {
  uint64_t Data;   // the variant payload, or the store index of a text/array
  TVarType VType;  // the variant type of the value
  uint8_t State;   // pvxSlotExists once the slot was made
  uint8_t Reserved;
  int32_t Count;
};
static_assert(sizeof(TpvxMeasureValue) == 16, "a value slot must stay 16 bytes");

// The rules of sums and counts over plain numbers: one definition for the
// processors and for the computation's walks that add numbers up without
// a variant (slice/pvxcomputefeeding.cpp), so the two cannot differ.

// Adds AValue to AAcc unless two finite numbers overflow to infinity: the
// overflow is an error of the arithmetic, which leaves a sum as it was.
// True when added.
inline bool pvxAddFinite(double& AAcc, double AValue) {
  const double r = AAcc + AValue;
  if (std::isinf(r) && std::isfinite(AAcc) && std::isfinite(AValue)) return false;
  AAcc = r;
  return true;
}

// The largest count a slot holds as a plain integer; a count past it goes
// on through the variant arithmetic.
constexpr uint64_t pvxCountCap = 0x7FFFFFFF;

// The slot holds a plain count with room for AMore more.
inline bool pvxCountHasRoom(const TpvxMeasureValue& ASlot, uint64_t AMore = 1) {
  return ASlot.VType == varInteger && ASlot.Data + AMore <= pvxCountCap;
}

// The slot of the variance family: the plain slot (Value, Count) and the
// running sum of the first walk, later the mean.
struct TpvxMeasureValueWithCountAndVar {
  TpvxMeasureValue MeasureValue;
  TpvxMeasureValue VarTemp;
};

// The slot of a per-record formula: the plain slot and the state that the
// formula computation keeps for the cell.
struct TpvxMeasureValueWithPointer {
  TpvxMeasureValue MeasureValue;
  void* PValue;
  uint64_t Reserved;
};

using PpvxMeasureValue = TpvxMeasureValue*;
// What the slots of one measure share: the texts and arrays their values
// hold, and the unique-value bookkeeping of the count-of-unique and
// list-of-unique functions ("this cell has already taken value i").
class TpvxMeasureValueStore {
public:
  TpvxMeasureValueStore() = default;
  TpvxMeasureValueStore(const TpvxMeasureValueStore&) = delete;
  TpvxMeasureValueStore& operator=(const TpvxMeasureValueStore&) = delete;

  // The value of a tagged slot value.
  Variant Get(const TpvxMeasureValue& ASlot) const;
  // Stores AValue into the tagged value, reusing its store entry for texts.
  void Set(TpvxMeasureValue& ASlot, const Variant& AValue);
  // Drops what the tagged value holds in the store; the value becomes empty.
  void Release(TpvxMeasureValue& ASlot);
  // True when the value is Unassigned or Null.
  static bool IsEmpty(const TpvxMeasureValue& ASlot) { return ASlot.VType <= varNull; }
  // True for the kinds of value kept in the store: texts and arrays, the
  // variant kinds that own a heap block; every other kind lives in the
  // slot's payload.
  static bool HeldInStore(TVarType AType) {
    return AType == varString || AType == varOleStr || AType == varUString || (AType & varArray) != 0;
  }
  // Joins AHead and ATail to the text of a tagged value of type varString,
  // as the variant sum of the texts would, but in place: joining value after
  // value takes time linear in the length of the result.
  void AppendText(TpvxMeasureValue& ASlot, std::string_view AHead, std::string_view ATail = {});
  // Writes the texts being joined into their store entries and frees their
  // buffers (at the end of a computation).
  void SettleJoins();

  // A new serial number for a cell that takes part in the unique-value test.
  // The cells of a computation's rows are made on its workers: a serial
  // only has to differ from every other cell's, not follow an order.
  int32_t NewCellSerial() { return FNextSerial.fetch_add(1, std::memory_order_relaxed); }
  // True when the cell of that serial already took value AIndexValue;
  // otherwise records it and answers False.
  bool CheckUnique(int32_t ACellSerial, int32_t AIndexValue);
  // Frees the unique-value bookkeeping (after a computation).
  void ClearUnique();
  // Number of (cell, value) pairs recorded.
  size_t UniqueCount() const { return FUniqueUsed; }

  // Everything released: texts, bookkeeping, serials.
  void Clear();
  // Number of texts/arrays held (for tests and memory accounting).
  size_t HeldCount() const { return FPool.size() - FFree.size(); }

private:
  std::vector<Variant> FPool;
  std::vector<uint32_t> FFree;
  // The texts being joined, by store entry, grown in place; the entry's
  // own variant waits empty until SettleJoins.
  std::unordered_map<uint32_t, std::string> FJoins;
  std::vector<uint64_t> FUnique;  // open addressing, ~0 marks a free entry
  size_t FUniqueUsed = 0;
  std::atomic<int32_t> FNextSerial{0};
};

// The processor of one aggregate function. The processors are stateless:
// one constant instance per class, looked up by function in
// CPvMeasureProcessorMap. Slots are made in place inside the matrix' row
// arrays, so NewMeasureValue fills the slot it is given.
class TpvxMeasureProcessor {
public:
  virtual ~TpvxMeasureProcessor() = default;

  // The size of the processor's slot kind in bytes (a multiple of 16).
  virtual int32_t GetSize() const { return sizeof(TpvxMeasureValue); }
  // The final value of the slot.
  virtual Variant GetItem(const TpvxMeasureValue* AMeasureValue, const TpvxMeasureValueStore& AStore) const;
  // Stores Value into the slot's value.
  virtual void SetItem(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore, const Variant& Value) const;
  // Makes a slot of GetSize bytes at AMeasureValue: empty value, count 0.
  virtual void NewMeasureValue(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore) const;
  // Clears the slot's value (and extra state) and marks it as no slot.
  virtual void DestroyMeasure(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore) const;
  // Folds one value into the slot. AStep: 1 first walk of a pass with
  // variance functions, 2 the second or only walk, 0 area aggregates.
  // AIndexValue: the value's index in the source dictionary, or -1.
  virtual void Func(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore, const Variant& AValue,
                    int32_t AStep, int32_t AIndexValue) const;

  // The entry the computation uses: with ZeroNull an empty AValue counts as
  // the integer 0; then Func.
  void FuncValues(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore, const Variant& AValue, bool ZeroNull,
                  int32_t AStep, int32_t AIndexValue) const;
};

class TpvxSumMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxCountMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxMinMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxMaxMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxMulMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxFirstValueMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxLastValueMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxFormulaMeasureProcessor : public TpvxMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};

class TpvxAvgMeasureProcessor : public TpvxMeasureProcessor {
public:
  Variant GetItem(const TpvxMeasureValue*, const TpvxMeasureValueStore&) const override;
  void NewMeasureValue(TpvxMeasureValue*, TpvxMeasureValueStore&) const override;
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};

// af_Variance: the sum of squared deviations divided by n - 1.
class TpvxVarianceMeasureProcessor : public TpvxMeasureProcessor {
public:
  int32_t GetSize() const override { return sizeof(TpvxMeasureValueWithCountAndVar); }
  Variant GetItem(const TpvxMeasureValue*, const TpvxMeasureValueStore&) const override;
  void DestroyMeasure(TpvxMeasureValue*, TpvxMeasureValueStore&) const override;
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
  // Between the two walks: the running sum becomes the mean.
  static void PrepareVariance(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore);

protected:
  // The final value from the sum of squared deviations S over n values.
  virtual double Finish(double S, int32_t N) const;
};
// af_StdDev: the square root of the af_Variance value.
class TpvxStdDevMeasureProcessor : public TpvxVarianceMeasureProcessor {
protected:
  double Finish(double S, int32_t N) const override;
};
// af_VarianceS: the sum of squared deviations divided by n.
class TpvxVarianceSMeasureProcessor : public TpvxVarianceMeasureProcessor {
protected:
  double Finish(double S, int32_t N) const override;
};
// af_StdDevS: the square root of the af_VarianceS value.
class TpvxStdDevSMeasureProcessor : public TpvxVarianceMeasureProcessor {
protected:
  double Finish(double S, int32_t N) const override;
};

class TpvxBitMaskMeasureProcessor : public TpvxMeasureProcessor {
public:
  // The slot's Count field carries the cell's serial in the store.
  void NewMeasureValue(TpvxMeasureValue*, TpvxMeasureValueStore&) const override;
  // True when this cell already took dictionary value AIndexValue;
  // otherwise records it and answers False.
  static bool Check(const TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore, int32_t AIndexValue);
};
class TpvxCntUniMeasureProcessor : public TpvxBitMaskMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};
class TpvxListOfUniqueProcessor : public TpvxBitMaskMeasureProcessor {
public:
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};

class TpvxFormulaDetailMeasureProcessor : public TpvxMeasureProcessor {
public:
  int32_t GetSize() const override { return sizeof(TpvxMeasureValueWithPointer); }
  void NewMeasureValue(TpvxMeasureValue*, TpvxMeasureValueStore&) const override;
  void Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const override;
};

// The processor of every aggregate function, in enumeration order.
extern const TpvxMeasureProcessor* const CPvMeasureProcessorMap[17];

// The processor of a function; the base processor for an ordinal outside
// the enumeration.
inline const TpvxMeasureProcessor& pvxProcessorOf(TpvxAgrFunc AFunc) {
  return *CPvMeasureProcessorMap[static_cast<unsigned>(AFunc) < 17 ? AFunc : af_None];
}

// The function sets under the names the measure code uses.
constexpr TpvxSetAgrFunc VARIANCEFUNCS = VarianceFuncs;
constexpr TpvxSetAgrFunc FINALFUNCS = FinalFuncs;
constexpr TpvxSetAgrFunc RESTRUCFUNCS = RestrucFuncs;
constexpr TpvxSetAgrFunc SCRIPTFUNCS = ScriptFuncs;
constexpr TpvxSetAgrFunc CANCREATEALLCELLSFUNCS = CanCreateAllCellsFuncs;
