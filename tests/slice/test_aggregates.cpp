// Aggregate processors against direct computations and their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "slice/pvxaggregates.h"

namespace {

// One slot of the largest kind, made and fed through a processor.
class Slot {
public:
  explicit Slot(TpvxAgrFunc F) : FProc(pvxProcessorOf(F)), FFunc(F) { FProc.NewMeasureValue(Ptr(), FStore); }
  ~Slot() { FProc.DestroyMeasure(Ptr(), FStore); }
  TpvxMeasureValue* Ptr() { return reinterpret_cast<TpvxMeasureValue*>(FBuf); }
  // Feeds the values the way a pass does: two walks for the variance
  // family, with the means formed in between.
  Variant Feed(const std::vector<Variant>& AValues, const std::vector<int32_t>& AIndexes = {}) {
    if (VARIANCEFUNCS.Contains(FFunc)) {
      for (const Variant& v : AValues) FProc.FuncValues(Ptr(), FStore, v, false, 1, -1);
      TpvxVarianceMeasureProcessor::PrepareVariance(Ptr(), FStore);
    }
    for (size_t i = 0; i < AValues.size(); ++i)
      FProc.FuncValues(Ptr(), FStore, AValues[i], false, 2, AIndexes.empty() ? -1 : AIndexes[i]);
    return FProc.GetItem(Ptr(), FStore);
  }
  TpvxMeasureValueStore& Store() { return FStore; }

private:
  const TpvxMeasureProcessor& FProc;
  TpvxAgrFunc FFunc;
  TpvxMeasureValueStore FStore;
  alignas(16) unsigned char FBuf[32];
};

Variant Fold(TpvxAgrFunc F, const std::vector<Variant>& V, const std::vector<int32_t>& I = {}) {
  Slot s(F);
  return s.Feed(V, I);
}

// The direct computation of each function over the non-empty values.
Variant Direct(TpvxAgrFunc F, const std::vector<Variant>& V, const std::vector<int32_t>& I) {
  std::vector<double> x;
  std::vector<size_t> at;
  for (size_t i = 0; i < V.size(); ++i)
    if (!V[i].IsEmptyOrNull()) {
      x.push_back(V[i].AsDouble());
      at.push_back(i);
    }
  const double n = static_cast<double>(x.size());
  double sum = 0, prod = 1;
  for (double d : x) sum += d, prod *= d;
  auto var = [&](bool sample) {
    if (x.size() < 2) return 0.0;
    const double mean = sum / n;
    double ss = 0;
    for (double d : x) ss += (d - mean) * (d - mean);
    return ss / (sample ? n - 1 : n);
  };
  switch (F) {
    case af_None: return Variant();
    case af_Sum: return x.empty() ? Variant() : Variant(sum);
    case af_Count: return Variant(static_cast<int>(x.size()));
    case af_Min: return x.empty() ? Variant() : Variant(*std::min_element(x.begin(), x.end()));
    case af_Max: return x.empty() ? Variant() : Variant(*std::max_element(x.begin(), x.end()));
    case af_Avg: return x.empty() ? Variant() : Variant(sum / n);
    case af_Mul: return x.empty() ? Variant() : Variant(prod);
    case af_Variance: return Variant(var(true));
    case af_StdDev: return Variant(std::sqrt(var(true)));
    case af_VarianceS: return Variant(var(false));
    case af_StdDevS: return Variant(std::sqrt(var(false)));
    case af_Formula:
    case af_FormulaDetail: return V.back();
    case af_CountOfUnique: {
      std::map<int32_t, bool> seen;
      for (size_t i : at) seen[I[i]] = true;
      return x.empty() ? Variant() : Variant(static_cast<int>(seen.size()));
    }
    case af_FirstValue: return x.empty() ? Variant() : V[at.front()];
    case af_LastValue: return x.empty() ? Variant() : V[at.back()];
    case af_ListOfUnique: {
      std::map<int32_t, bool> seen;
      std::string s;
      for (size_t i : at)
        if (!seen[I[i]]) {
          seen[I[i]] = true;
          s += (s.empty() ? "" : ", ") + VarToStr(V[i]);
        }
      return x.empty() ? Variant() : Variant(s);
    }
  }
  return Variant();
}

TEST(AggregateProcessors, AgreeWithDirectComputationOnRandomInputs) {
  std::mt19937 rng(20261214);
  for (int f = 0; f < 17; ++f) {
    const auto func = static_cast<TpvxAgrFunc>(f);
    for (int round = 0; round < 40; ++round) {
      const int n = 1 + static_cast<int>(rng() % 30);
      std::vector<Variant> values;
      std::vector<int32_t> indexes;
      for (int i = 0; i < n; ++i) {
        const int kind = static_cast<int>(rng() % 10);
        // Small value range so unique counting meets repeats; the index is
        // the value's place in a dictionary of those values.
        const int k = static_cast<int>(rng() % 7);
        if (kind == 0)
          values.push_back(Null());
        else if (kind < 4)
          values.push_back(Variant(k - 3));
        else
          values.push_back(Variant(0.25 * k - 0.5));
        indexes.push_back(kind == 0 ? 99 : (kind < 4 ? k : 10 + k));
      }
      if (func == af_Mul) values.resize(std::min<size_t>(values.size(), 8));
      indexes.resize(values.size());
      SCOPED_TRACE(EnumToName(func) + " round " + std::to_string(round));
      const Variant got = Fold(func, values, indexes), want = Direct(func, values, indexes);
      if (want.IsEmptyOrNull()) {
        EXPECT_TRUE(got.IsEmptyOrNull()) << VarToStr(got);
      } else if (VarIsStr(want)) {
        EXPECT_EQ(VarToStr(got), VarToStr(want));
      } else {
        ASSERT_FALSE(got.IsEmptyOrNull());
        EXPECT_NEAR(got.AsDouble(), want.AsDouble(), 1e-9 * std::max(1.0, std::fabs(want.AsDouble())));
      }
    }
  }
}

TEST(AggregateProcessors, EdgeCases) {
  const Variant N = Null();
  EXPECT_EQ(Fold(af_Sum, {1, N, 2}).AsInteger(), 3);
  EXPECT_TRUE(Fold(af_Sum, {N, N}).IsEmptyOrNull());
  EXPECT_EQ(Fold(af_Count, {1, N, 2}).AsInteger(), 2);
  EXPECT_EQ(Fold(af_Count, {N, N}).VType(), varInteger);
  EXPECT_EQ(Fold(af_Count, {N, N}).AsInteger(), 0);
  // Count over sub-totals counts the non-empty ones, a zero included.
  EXPECT_EQ(Fold(af_Count, {5, 0}).AsInteger(), 2);

  const Variant five = Fold(af_Avg, {5});
  EXPECT_EQ(five.VType(), varInteger);
  EXPECT_EQ(five.AsInteger(), 5);
  EXPECT_DOUBLE_EQ(Fold(af_Avg, {1, 2}).AsDouble(), 1.5);
  EXPECT_EQ(VarToStr(Fold(af_Avg, {"ab", "cd"})), "ab");
  EXPECT_TRUE(Fold(af_Avg, {}).IsEmpty());

  EXPECT_EQ(VarToStr(Fold(af_Max, {"b", "a"})), "b");
  EXPECT_EQ(Fold(af_Min, {3, 1, 1}).AsInteger(), 1);
  EXPECT_EQ(Fold(af_FirstValue, {N, 7, 8}).AsInteger(), 7);
  EXPECT_EQ(Fold(af_LastValue, {N, 7, 8}).AsInteger(), 8);
  EXPECT_EQ(Fold(af_Mul, {2, 3, N}).AsInteger(), 6);

  EXPECT_NEAR(Fold(af_Variance, {1, 2, 3, 4}).AsDouble(), 1.6666666666666667, 1e-12);
  EXPECT_NEAR(Fold(af_VarianceS, {1, 2, 3, 4}).AsDouble(), 1.25, 1e-12);
  EXPECT_NEAR(Fold(af_StdDev, {1, 2, 3, 4}).AsDouble(), 1.2909944487358056, 1e-12);
  EXPECT_NEAR(Fold(af_StdDevS, {1, 2, 3, 4}).AsDouble(), 1.118033988749895, 1e-12);
  EXPECT_DOUBLE_EQ(Fold(af_Variance, {1.5, 2.5}).AsDouble(), 0.5);
  EXPECT_DOUBLE_EQ(Fold(af_VarianceS, {1.5, 2.5}).AsDouble(), 0.25);
  for (TpvxAgrFunc f : {af_Variance, af_StdDev, af_VarianceS, af_StdDevS}) {
    EXPECT_EQ(Fold(f, {42}).VType(), varInteger);
    EXPECT_EQ(Fold(f, {42}).AsInteger(), 0);
    EXPECT_EQ(Fold(f, {}).AsInteger(), 0);
  }

  EXPECT_EQ(Fold(af_CountOfUnique, {"A", "B", "A"}, {0, 1, 0}).AsInteger(), 2);
  EXPECT_EQ(VarToStr(Fold(af_ListOfUnique, {"A", "B", "A"}, {0, 1, 0})), "A, B");
  EXPECT_EQ(Fold(af_CountOfUnique, {"A", "B", "A"}, {-1, -1, -1}).AsInteger(), 3);
  EXPECT_EQ(VarToStr(Fold(af_ListOfUnique, {"A", "B", "A"}, {-1, -1, -1})), "A, B, A");

  EXPECT_TRUE(Fold(af_None, {1, 2}).IsEmpty());
  EXPECT_TRUE(Fold(af_Formula, {1, N}).IsNull());
}

TEST(AggregateProcessors, TextAverageCutsAtCharacterBoundary) {
  struct Case {
    std::vector<Variant> Values;
    std::string Want;
  };
  // "é" is two bytes, "€" three: a byte cut would split them.
  const std::vector<Case> cases = {
      {{"é", "a"}, ""},    // "éa": 3 bytes / 2 = 1, inside the é
      {{"aé", "b"}, "a"},  // "aéb": 4 / 2 = 2, inside the é
      {{"€", "€"}, "€"},   // 6 / 2 = 3, on the boundary
      {{"x€", "y"}, "x"},  // 5 / 2 = 2, inside the €
      {{"abc", "def", "g"}, "ab"},
  };
  for (const Case& c : cases) {
    const std::string got = VarToStr(Fold(af_Avg, c.Values));
    EXPECT_EQ(got, c.Want);
  }
}

TEST(AggregateProcessors, SkipsValuesArithmeticCannotCombine) {
  // A text that is no number meets a number: the accumulator stays.
  EXPECT_EQ(Fold(af_Sum, {1, "x", 2}).AsInteger(), 3);
  EXPECT_EQ(Fold(af_Avg, {2, "x", 4}).AsInteger(), 3);
  EXPECT_EQ(Fold(af_Min, {3, "x", 1}).AsInteger(), 1);
  // The first value of an empty accumulator is stored unchanged.
  EXPECT_EQ(VarToStr(Fold(af_Sum, {"x", 1})), "x");
  // A deviation of a text cannot be formed: the error passes on.
  EXPECT_THROW(Fold(af_Variance, {"x", "y"}), Exception);
}

TEST(AggregateProcessors, TextsLiveInTheStoreNotInTheSlot) {
  Slot s(af_LastValue);
  for (int i = 0; i < 100; ++i) s.Feed({Variant("text " + std::to_string(i))});
  // The cell reuses its one store entry for every replacement.
  EXPECT_EQ(s.Store().HeldCount(), 1u);
  s.Feed({Variant(3.5)});
  EXPECT_EQ(s.Store().HeldCount(), 0u);
  EXPECT_EQ(sizeof(TpvxMeasureValue), 16u);
  EXPECT_EQ(pvxProcessorOf(af_Sum).GetSize(), 16);
  EXPECT_EQ(pvxProcessorOf(af_Variance).GetSize(), 32);
}

TEST(AggregateProcessors, UniqueBookkeepingIsPerCell) {
  TpvxMeasureValueStore store;
  const TpvxMeasureProcessor& p = pvxProcessorOf(af_CountOfUnique);
  alignas(16) TpvxMeasureValue a{}, b{};
  p.NewMeasureValue(&a, store);
  p.NewMeasureValue(&b, store);
  for (int i = 0; i < 5000; ++i) {
    p.Func(&a, store, Variant(i % 300), 2, i % 300);
    p.Func(&b, store, Variant(i % 7), 2, i % 7);
  }
  EXPECT_EQ(p.GetItem(&a, store).AsInteger(), 300);
  EXPECT_EQ(p.GetItem(&b, store).AsInteger(), 7);
  EXPECT_EQ(store.UniqueCount(), 307u);
  store.ClearUnique();
  EXPECT_EQ(store.UniqueCount(), 0u);
}

TEST(AggregateProcessors, ZeroNullFeedsZero) {
  Slot s(af_Count);
  const TpvxMeasureProcessor& p = pvxProcessorOf(af_Count);
  p.FuncValues(s.Ptr(), s.Store(), Null(), true, 2, -1);
  p.FuncValues(s.Ptr(), s.Store(), Null(), false, 2, -1);
  EXPECT_EQ(p.GetItem(s.Ptr(), s.Store()).AsInteger(), 1);
}

// Texts joined value after value (sum, average, list of unique values)
// give the plain concatenation, also when the value is read between two
// joins, replaced, or met by values of other kinds.
TEST(AggregateProcessors, JoinedTextsEqualThePlainConcatenation) {
  std::vector<Variant> values;
  std::string joined, listed;
  for (int i = 0; i < 2000; ++i) {
    // Multi-byte characters and empty texts among them.
    const std::string t = i % 7 == 0 ? std::string() : "t" + std::to_string(i) + (i % 3 ? "" : "\xC3\xA9");
    values.push_back(Variant(t));
    joined += t;
    listed += (i ? ", " : "") + t;
  }
  EXPECT_EQ(Fold(af_Sum, values).AsString(), joined);
  EXPECT_EQ(Fold(af_Sum, values).VType(), varString);
  {
    Slot avg(af_Avg);
    const Variant v = avg.Feed(values);
    EXPECT_EQ(avg.Ptr()->Count, 2000);
    EXPECT_EQ(v.AsString(), joined.substr(0, joined.size() / 2000));
  }
  std::vector<int32_t> distinct(values.size());
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<int32_t>(i);
  EXPECT_EQ(Fold(af_ListOfUnique, values, distinct).AsString(), listed);

  const TpvxMeasureProcessor& sum = pvxProcessorOf(af_Sum);
  Slot s(af_Sum);
  auto feed = [&](const Variant& v) { sum.FuncValues(s.Ptr(), s.Store(), v, false, 2, -1); };
  feed(Variant("ab"));
  feed(Variant("cd"));
  // Read while joining, then joined further.
  EXPECT_EQ(sum.GetItem(s.Ptr(), s.Store()).AsString(), "abcd");
  feed(Variant("ef"));
  // A number that the text cannot meet is skipped; a wide text joins by
  // the variant arithmetic and gives its kind.
  feed(Variant(5));
  EXPECT_EQ(sum.GetItem(s.Ptr(), s.Store()).AsString(), "abcdef");
  feed(Variant(std::u16string_view(u"gh")));
  EXPECT_EQ(sum.GetItem(s.Ptr(), s.Store()).AsString(), "abcdefgh");
  EXPECT_NE(sum.GetItem(s.Ptr(), s.Store()).VType(), varString);
  // A replaced value drops what was being joined.
  Slot r(af_Sum);
  sum.FuncValues(r.Ptr(), r.Store(), Variant("x"), false, 2, -1);
  sum.FuncValues(r.Ptr(), r.Store(), Variant("y"), false, 2, -1);
  sum.SetItem(r.Ptr(), r.Store(), Variant("z"));
  sum.FuncValues(r.Ptr(), r.Store(), Variant("w"), false, 2, -1);
  r.Store().SettleJoins();
  EXPECT_EQ(sum.GetItem(r.Ptr(), r.Store()).AsString(), "zw");
  EXPECT_EQ(r.Store().HeldCount(), 1u);
}

}  // namespace
