/*
 * Gathers the values of a measure cell by cell, with one const processor object for each kind of
 * aggregate. A processor prepares a slot with NewMeasureValue, takes values through FuncValues or
 * Func, answers with GetItem and gives the slot up in DestroyMeasure. Numbers live in the slot
 * itself, while texts and other held values live in the store's pool, with the slot keeping their
 * index. The variance family needs two passes over the same values with PrepareVariance between
 * them. Changes to the pool, the joined texts and the table of unique values are barred during a
 * compute pass.
 */
#include "slice/pvxaggregates.h"

#include <cmath>
#include <cstring>
#include <string>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/allocbound.h"
#include "rtl/assert.h"
#include "rtl/exceptions.h"
#include "rtl/unicode.h"
#include "rtl/variant_internal.h"

namespace {

using VA = VariantAccess;

bool IsEmptyValue(const Variant& V) { return V.IsEmptyOrNull(); }

// Runs AStep, leaving the slot as it was when the variant arithmetic fails:
// the processors skip values that cannot be combined with the accumulator.
template <class F>
void IgnoringErrors(F&& AStep) {
  // The steps compute first and store last, so a failed sum or comparison leaves the slot as it
  // was. Only Exception and its descendants are swallowed.
  try {
    AStep();
  } catch (const Exception&) {
  }
}

// The first ALen / ACount bytes of a UTF-8 text, shortened to the last
// whole character so no character is cut in two.
std::string CutAtCharacter(const std::string& AText, int32_t ACount) {
  // ACount must not be zero; the average calls this only for counts above one. Five bytes holding
  // a and two two-byte letters, cut for a count of 2, give n = 2, which is inside the first of
  // those letters, so n steps back to 1 and only a remains.
  size_t n = AText.size() / static_cast<size_t>(ACount);
  while (n > 0 && n < AText.size() && (static_cast<unsigned char>(AText[n]) & 0xC0) == 0x80) --n;
  return AText.substr(0, n);
}

// Two texts of the plain kind: their variant sum is the two joined, a
// text of that kind again, which the store can build in place.
bool JoinsInPlace(const TpvxMeasureValue& ASlot, const Variant& AValue) {
  return ASlot.VType == varString && AValue.VType() == varString;
}

// Valid only for slots that were allocated with the larger layout; the variance processors alone
// use it.
TpvxMeasureValueWithCountAndVar* AsVar(TpvxMeasureValue* P) {
  return reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(P);
}

const TpvxMeasureProcessor kNone;
const TpvxSumMeasureProcessor kSum;
const TpvxCountMeasureProcessor kCount;
const TpvxMinMeasureProcessor kMin;
const TpvxMaxMeasureProcessor kMax;
const TpvxAvgMeasureProcessor kAvg;
const TpvxMulMeasureProcessor kMul;
const TpvxVarianceMeasureProcessor kVariance;
const TpvxStdDevMeasureProcessor kStdDev;
const TpvxVarianceSMeasureProcessor kVarianceS;
const TpvxStdDevSMeasureProcessor kStdDevS;
const TpvxFormulaMeasureProcessor kFormula;
const TpvxCntUniMeasureProcessor kCntUni;
const TpvxFirstValueMeasureProcessor kFirst;
const TpvxListOfUniqueProcessor kListUni;
const TpvxLastValueMeasureProcessor kLast;
const TpvxFormulaDetailMeasureProcessor kFormulaDetail;

// Equals a key whose index half is -1. The processors ask only for indexes from 0 up, so no real
// key can be taken for a free place.
constexpr uint64_t kFreeKey = ~uint64_t{0};

}  // namespace

// Looked up by position, from kNone at 0 and kSum at 1 to kFormulaDetail at 16, so the order is
// part of the meaning and a new entry belongs at the end.
const TpvxMeasureProcessor* const CPvMeasureProcessorMap[17] = {
    &kNone,      &kSum,     &kCount,   &kMin,    &kMax,   &kAvg,     &kMul,  &kVariance,     &kStdDev,
    &kVarianceS, &kStdDevS, &kFormula, &kCntUni, &kFirst, &kListUni, &kLast, &kFormulaDetail};

int32_t VariantCompareNotNull(const Variant& AItem1, const Variant& AItem2) {
  // Zero means neither greater nor less, in which case the minimum and maximum keep the value they
  // have. A failing comparison passes its exception on to the caller.
  if (AItem1 > AItem2) return 1;
  if (AItem1 < AItem2) return -1;
  return 0;
}

// ------------------------------------------------------------ value store

Variant TpvxMeasureValueStore::Get(const TpvxMeasureValue& ASlot) const {
  if (HeldInStore(ASlot.VType)) {
    // A joined text goes before the pool, whose entry was emptied when the joining began.
    if (!FJoins.empty())
      if (auto at = FJoins.find(static_cast<uint32_t>(ASlot.Data)); at != FJoins.end())
        return Variant(std::string_view(at->second));
    return FPool[ASlot.Data];
  }
  Variant v;
  // Other types are rebuilt from the type and the eight data bytes of the slot.
  VA::Type(v) = ASlot.VType;
  VA::Data(v).VUInt64 = ASlot.Data;
  return v;
}

void TpvxMeasureValueStore::Set(TpvxMeasureValue& ASlot, const Variant& AValue) {
  const TVarType t = AValue.VType();
  if (HeldInStore(t)) {
    // The pool and its free list are shared by every cell of the measure:
    // a pass's workers write numbers only, which stay in the slot.
    PV_ASSERT(!pvxInComputePass());
    // A slot that already owns a place in the pool keeps its index; others take a freed place
    // before the pool grows.
    if (!HeldInStore(ASlot.VType)) {
      uint32_t idx;
      if (!FFree.empty()) {
        idx = FFree.back();
        FFree.pop_back();
      } else {
        idx = static_cast<uint32_t>(FPool.size());
        FPool.emplace_back();
      }
      ASlot.Data = idx;
    } else if (!FJoins.empty()) {
      // The new value replaces the joined text. Were that text left here, Get would go on
      // returning it.
      FJoins.erase(static_cast<uint32_t>(ASlot.Data));
    }
    FPool[ASlot.Data] = AValue;
    ASlot.VType = t;
    return;
  }
  // Gives back a pool place the slot may own. It must come before the two assignments, as Release
  // resets both fields.
  Release(ASlot);
  ASlot.VType = t;
  ASlot.Data = VA::Data(AValue).VUInt64;
}

void TpvxMeasureValueStore::Release(TpvxMeasureValue& ASlot) {
  if (HeldInStore(ASlot.VType)) {
    PV_ASSERT(!pvxInComputePass());
    if (!FJoins.empty()) FJoins.erase(static_cast<uint32_t>(ASlot.Data));
    FPool[ASlot.Data].Clear();
    // The index may be handed to another slot from here on, so the slot must forget it, which the
    // lines below see to.
    FFree.push_back(static_cast<uint32_t>(ASlot.Data));
  }
  ASlot.VType = varEmpty;
  ASlot.Data = 0;
}

void TpvxMeasureValueStore::AppendText(TpvxMeasureValue& ASlot, std::string_view AHead, std::string_view ATail) {
  // Texts are joined by the caller only, as they are stored.
  PV_ASSERT(!pvxInComputePass());
  // The slot must already hold a plain text in the pool, since Data is used as its index
  // unchecked. Both kinds of caller test for varString first.
  const uint32_t idx = static_cast<uint32_t>(ASlot.Data);
  auto at = FJoins.find(idx);
  const size_t held = at != FJoins.end() ? at->second.size() : FPool[idx].StrView().size();
  // Refused before the text grows, as the variant sum refuses.
  TVarAllocLimit::Check(static_cast<int64_t>(held + AHead.size() + ATail.size()));
  if (at == FJoins.end()) {
    // The first append moves the text out of the pool into a string that can grow in place. The
    // pool keeps an empty text, so the content is not held twice and the slot's type stays right.
    at = FJoins.emplace(idx, std::string(FPool[idx].StrView())).first;
    FPool[idx] = Variant(std::string_view());
  }
  at->second.append(AHead).append(ATail);
}

void TpvxMeasureValueStore::SettleJoins() {
  // Puts the finished texts back into the pool under the same indexes, so the slots need no
  // change. A later AppendText simply starts a new join.
  for (auto& [idx, text] : FJoins) FPool[idx] = Variant(std::string_view(text));
  std::unordered_map<uint32_t, std::string>().swap(FJoins);
}

bool TpvxMeasureValueStore::CheckUnique(int32_t ACellSerial, int32_t AIndexValue) {
  // One table for every cell of the measure: grown by the caller only (a
  // pass's workers count unique values with stamps of their own).
  PV_ASSERT(!pvxInComputePass());
  // The cell's serial fills the upper half and the value's index the lower: serial 2 with index 5
  // gives 0x0000000200000005. The inner cast keeps a sign from spreading into the upper half.
  const uint64_t key =
      (static_cast<uint64_t>(static_cast<uint32_t>(ACellSerial)) << 32) | static_cast<uint32_t>(AIndexValue);
  // An empty table gets 1024 places. The 512th key still fits, since 512 * 2 is not above 1024;
  // the next call doubles the table to 2048.
  if ((FUniqueUsed + 1) * 2 > FUnique.size()) {
    // Grow at half load so probes stay short.
    std::vector<uint64_t> old;
    old.swap(FUnique);
    FUnique.assign(old.empty() ? 1024 : old.size() * 2, kFreeKey);
    // Works as a remainder because the size is a power of two, 1024 doubled any number of times.
    const size_t mask = FUnique.size() - 1;
    for (uint64_t k : old) {
      if (k == kFreeKey) continue;
      size_t i = TpvxUVHash::Mix(k) & mask;
      while (FUnique[i] != kFreeKey) i = (i + 1) & mask;
      FUnique[i] = k;
    }
  }
  const size_t mask = FUnique.size() - 1;
  size_t i = TpvxUVHash::Mix(key) & mask;
  // Ends at the key or at a free place, and there is one, as at least half of the table is free.
  // True means this cell has met the value before.
  while (FUnique[i] != kFreeKey) {
    if (FUnique[i] == key) return true;
    i = (i + 1) & mask;
  }
  FUnique[i] = key;
  ++FUniqueUsed;
  return false;
}

void TpvxMeasureValueStore::ClearUnique() {
  std::vector<uint64_t>().swap(FUnique);
  FUniqueUsed = 0;
}

void TpvxMeasureValueStore::Clear() {
  std::unordered_map<uint32_t, std::string>().swap(FJoins);
  std::vector<Variant>().swap(FPool);
  std::vector<uint32_t>().swap(FFree);
  ClearUnique();
  // Serials start again, so the unique keys have to go as well, or new cells would match the keys
  // of old ones. Slots that still hold a pool index are invalid after this.
  FNextSerial = 0;
}

// ------------------------------------------------------------- the base

Variant TpvxMeasureProcessor::GetItem(const TpvxMeasureValue* AMeasureValue,
                                      const TpvxMeasureValueStore& AStore) const {
  return AStore.Get(*AMeasureValue);
}

void TpvxMeasureProcessor::SetItem(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore,
                                   const Variant& Value) const {
  AStore.Set(*AMeasureValue, Value);
}

void TpvxMeasureProcessor::NewMeasureValue(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore&) const {
  // GetSize gives the size of the processor's own layout, so the fields beyond the basic slot are
  // zeroed too.
  std::memset(static_cast<void*>(AMeasureValue), 0, static_cast<size_t>(GetSize()));
  AMeasureValue->State = pvxSlotExists;
}

void TpvxMeasureProcessor::DestroyMeasure(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore) const {
  // Must come before the wipe, which would lose the index of the pool place.
  AStore.Release(*AMeasureValue);
  std::memset(static_cast<void*>(AMeasureValue), 0, static_cast<size_t>(GetSize()));
}

void TpvxMeasureProcessor::Func(TpvxMeasureValue*, TpvxMeasureValueStore&, const Variant&, int32_t, int32_t) const {}

void TpvxMeasureProcessor::FuncValues(TpvxMeasureValue* AMeasureValue, TpvxMeasureValueStore& AStore,
                                      const Variant& AValue, bool ZeroNull, int32_t AStep, int32_t AIndexValue) const {
  // Turning an empty value into 0 makes it count: the average of 4 and an empty value is 4 without
  // ZeroNull, and 4 / 2 = 2 with it.
  if (ZeroNull && IsEmptyValue(AValue))
    Func(AMeasureValue, AStore, Variant(0), AStep, AIndexValue);
  else
    Func(AMeasureValue, AStore, AValue, AStep, AIndexValue);
}

// ------------------------------------------------------ simple functions

void TpvxSumMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                   int32_t) const {
  // The first value is stored as it comes, with its own type, which later sums start from.
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, AValue);
    return;
  }
  if (IsEmptyValue(AValue)) return;
  if (S->VType == varDouble && AValue.VType() == varDouble) {
    // The common case without a round trip through a variant.
    double a;
    std::memcpy(&a, &S->Data, sizeof a);
    // The sum is made in a local copy and written back only when pvxAddFinite agrees; otherwise
    // the value is skipped and the old sum stands.
    if (pvxAddFinite(a, VA::Data(AValue).VDouble)) std::memcpy(&S->Data, &a, sizeof a);
    return;
  }
  if (JoinsInPlace(*S, AValue)) {
    IgnoringErrors([&] { AStore.AppendText(*S, AValue.StrView()); });
    return;
  }
  IgnoringErrors([&] { AStore.Set(*S, AStore.Get(*S) + AValue); });
}

void TpvxMulMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                   int32_t) const {
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, AValue);
    return;
  }
  // An empty value is left out and is no factor of 0: 3, empty and 4 give 12.
  if (IsEmptyValue(AValue)) return;
  IgnoringErrors([&] { AStore.Set(*S, AStore.Get(*S) * AValue); });
}

void TpvxCountMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                     int32_t) const {
  // Comes before the test for an empty value, so a cell that met only empty values shows 0 and not
  // nothing.
  if (TpvxMeasureValueStore::IsEmpty(*S)) AStore.Set(*S, Variant(0));
  if (IsEmptyValue(AValue)) return;
  // Counts directly in the slot's data while there is room; after that the variant sum below takes
  // over.
  if (pvxCountHasRoom(*S)) {
    ++S->Data;
    return;
  }
  IgnoringErrors([&] { AStore.Set(*S, AStore.Get(*S) + Variant(1)); });
}

void TpvxMinMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                   int32_t) const {
  // Tested before the slot is, so an empty value can never become the minimum.
  if (IsEmptyValue(AValue)) return;
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, AValue);
    return;
  }
  IgnoringErrors([&] {
    // Only a strictly smaller value replaces the held one; among equals the earliest stays.
    if (VariantCompareNotNull(AStore.Get(*S), AValue) > 0) AStore.Set(*S, AValue);
  });
}

void TpvxMaxMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                   int32_t) const {
  if (IsEmptyValue(AValue)) return;
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, AValue);
    return;
  }
  IgnoringErrors([&] {
    if (VariantCompareNotNull(AStore.Get(*S), AValue) < 0) AStore.Set(*S, AValue);
  });
}

void TpvxFirstValueMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                          int32_t, int32_t) const {
  // The result depends on the order in which the caller feeds the records: once a value is held,
  // later ones are ignored.
  if (TpvxMeasureValueStore::IsEmpty(*S) && !IsEmptyValue(AValue)) AStore.Set(*S, AValue);
}

void TpvxLastValueMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                         int32_t, int32_t) const {
  if (!IsEmptyValue(AValue)) AStore.Set(*S, AValue);
}

void TpvxFormulaMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                       int32_t, int32_t) const {
  // Replaces the held value without a test, so an empty result also overwrites an earlier one.
  AStore.Set(*S, AValue);
}

// ---------------------------------------------------------------- average

void TpvxAvgMeasureProcessor::NewMeasureValue(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore) const {
  TpvxMeasureProcessor::NewMeasureValue(S, AStore);
  // Marks a slot without values. The first value sets it to 1, and GetItem divides only from 2
  // upwards.
  S->Count = -1;
}

void TpvxAvgMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                   int32_t) const {
  if (IsEmptyValue(AValue)) return;
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, AValue);
    S->Count = 1;
    return;
  }
  if (S->VType == varDouble && AValue.VType() == varDouble) {
    double a;
    std::memcpy(&a, &S->Data, sizeof a);
    // A value that is not added must not be counted either, or the divisor would be too large.
    if (!pvxAddFinite(a, VA::Data(AValue).VDouble)) return;
    std::memcpy(&S->Data, &a, sizeof a);
    ++S->Count;
    return;
  }
  IgnoringErrors([&] {
    if (JoinsInPlace(*S, AValue))
      AStore.AppendText(*S, AValue.StrView());
    else
      AStore.Set(*S, AStore.Get(*S) + AValue);
    // Reached only when the sum or the join above succeeded, so skipped values stay out of the
    // count.
    ++S->Count;
  });
}

Variant TpvxAvgMeasureProcessor::GetItem(const TpvxMeasureValue* S, const TpvxMeasureValueStore& AStore) const {
  Variant v = AStore.Get(*S);
  if (S->Count <= 1) return v;
  // The average of texts is the joined text cut to its share: "ab" and "cd" join to "abcd", and 4
  // / 2 leaves "ab". The result keeps the string kind of the sum.
  if (VarIsStr(v)) {
    const std::string cut = CutAtCharacter(v.AsString(), S->Count);
    if (v.VType() == varOleStr) return Variant::FromOleStr(std::string_view(cut));
    if (v.VType() == varUString) return Variant::FromUString(std::string_view(cut));
    return Variant(cut);
  }
  try {
    return v / Variant(S->Count);
  } catch (const Exception&) {
    return Variant();
  }
}

// -------------------------------------------------------- variance family

void TpvxVarianceMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                        int32_t AStep, int32_t) const {
  if (IsEmptyValue(AValue)) return;
  TpvxMeasureValueWithCountAndVar* v = AsVar(S);
  // The first pass sums into VarTemp and counts, PrepareVariance turns the sum into the mean, and
  // any other step adds squared deviations to the slot. For 2, 4 and 9 the sum is 15, the mean 5,
  // and the slot ends at 9 + 1 + 16 = 26.
  if (AStep == 1) {
    if (TpvxMeasureValueStore::IsEmpty(v->VarTemp)) {
      AStore.Set(v->VarTemp, AValue);
      S->Count = 1;
      return;
    }
    IgnoringErrors([&] {
      if (JoinsInPlace(v->VarTemp, AValue))
        AStore.AppendText(v->VarTemp, AValue.StrView());
      else
        AStore.Set(v->VarTemp, AStore.Get(v->VarTemp) + AValue);
      ++S->Count;
    });
    return;
  }
  // A text that is no number raises the conversion error here, which ends
  // the recalculation: there is no deviation to skip it with.
  const double d = AValue.AsDouble() - AStore.Get(v->VarTemp).AsDouble();
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, Variant(d * d));
    return;
  }
  IgnoringErrors([&] { AStore.Set(*S, AStore.Get(*S) + Variant(d * d)); });
}

void TpvxVarianceMeasureProcessor::PrepareVariance(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore) {
  TpvxMeasureValueWithCountAndVar* v = AsVar(S);
  // Without a value there is no count to divide by. Call this once between the two passes, as a
  // second call would divide the mean again.
  if (TpvxMeasureValueStore::IsEmpty(v->VarTemp)) return;
  AStore.Set(v->VarTemp, AStore.Get(v->VarTemp) / Variant(S->Count));
}

Variant TpvxVarianceMeasureProcessor::GetItem(const TpvxMeasureValue* S, const TpvxMeasureValueStore& AStore) const {
  // A single value has no spread, and N - 1 would be zero for it.
  if (S->Count < 2) return Variant(0);
  return Variant(Finish(AStore.Get(*S).AsDouble(), S->Count));
}

// The classes without S in the name divide by N - 1, those with it by N. A sum of 26 over 3 values
// gives 13 here and about 8.67 there, with roots of about 3.61 and 2.94.
double TpvxVarianceMeasureProcessor::Finish(double S, int32_t N) const { return S / (N - 1); }
double TpvxStdDevMeasureProcessor::Finish(double S, int32_t N) const {
  return static_cast<double>(std::sqrt(static_cast<long double>(S) / (N - 1)));
}
double TpvxVarianceSMeasureProcessor::Finish(double S, int32_t N) const { return S / N; }
double TpvxStdDevSMeasureProcessor::Finish(double S, int32_t N) const {
  return static_cast<double>(std::sqrt(static_cast<long double>(S) / N));
}

void TpvxVarianceMeasureProcessor::DestroyMeasure(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore) const {
  // Released first because the base releases only the main value and then wipes the whole slot,
  // VarTemp's pool index included.
  AStore.Release(AsVar(S)->VarTemp);
  TpvxMeasureProcessor::DestroyMeasure(S, AStore);
}

// ---------------------------------------------------------- unique values

void TpvxBitMaskMeasureProcessor::NewMeasureValue(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore) const {
  TpvxMeasureProcessor::NewMeasureValue(S, AStore);
  // For this family Count holds the cell's serial and not a number of values; it keeps the cells
  // apart in the one table they share.
  S->Count = AStore.NewCellSerial();
}

bool TpvxBitMaskMeasureProcessor::Check(const TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, int32_t AIndexValue) {
  return AStore.CheckUnique(S->Count, AIndexValue);
}

void TpvxCntUniMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                      int32_t, int32_t AIndexValue) const {
  // Indexes 3, 3 and 7 count as 2. A negative index bypasses the table, so such a value is counted
  // each time it comes.
  if (AIndexValue >= 0 && Check(S, AStore, AIndexValue)) return;
  if (IsEmptyValue(AValue)) return;
  if (TpvxMeasureValueStore::IsEmpty(*S)) {
    AStore.Set(*S, Variant(1));
    return;
  }
  if (pvxCountHasRoom(*S)) {
    ++S->Data;
    return;
  }
  IgnoringErrors([&] { AStore.Set(*S, AStore.Get(*S) + Variant(1)); });
}

void TpvxListOfUniqueProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue, int32_t,
                                     int32_t AIndexValue) const {
  if (AIndexValue >= 0 && Check(S, AStore, AIndexValue)) return;
  if (IsEmptyValue(AValue)) return;
  IgnoringErrors([&] {
    // The first value is turned into text, so the next ones find varString and are appended in
    // place: a, b and a again give "a, b".
    if (TpvxMeasureValueStore::IsEmpty(*S))
      AStore.Set(*S, Variant(VarToStr(AValue)));
    else if (S->VType == varString)
      AStore.AppendText(*S, ", ", VarToStr(AValue));
    else
      AStore.Set(*S, AStore.Get(*S) + Variant(", " + VarToStr(AValue)));
  });
}

// ------------------------------------------------------ per-record formula

void TpvxFormulaDetailMeasureProcessor::NewMeasureValue(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore) const {
  // Must run first, since it zeroes the whole slot, the pointer field included.
  TpvxMeasureProcessor::NewMeasureValue(S, AStore);
  reinterpret_cast<TpvxMeasureValueWithPointer*>(S)->PValue = nullptr;
}

void TpvxFormulaDetailMeasureProcessor::Func(TpvxMeasureValue* S, TpvxMeasureValueStore& AStore, const Variant& AValue,
                                             int32_t, int32_t) const {
  // Each call overwrites the value of the one before, so the last record fed decides what the slot
  // holds.
  AStore.Set(*S, AValue);
}
