// Cell matrix storage: rows, the sparse-to-dense switch, slots, detail records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "slice/pvxcellmatrix.h"

namespace {

// An axis of the given levels; each level's nodes are spread evenly over
// the nodes of the level above, in order (as an axis tree numbers them).
TpvxMatrixAxisShape Axis(const std::vector<int32_t>& ALevelNodes) {
  TpvxMatrixAxisShape a;
  a.LevelCount = static_cast<int16_t>(ALevelNodes.size());
  a.NodeCounts.push_back(1);
  a.Parents.emplace_back();
  a.AdditionalTotals.emplace_back();
  int32_t above = 1;
  for (int32_t n : ALevelNodes) {
    std::vector<int32_t> parents(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) parents[static_cast<size_t>(i)] = static_cast<int32_t>(int64_t{i} * above / n);
    a.NodeCounts.push_back(n);
    a.Parents.push_back(parents);
    a.AdditionalTotals.emplace_back();
    above = n;
  }
  return a;
}

// A measure with one function at every pair (CreateAllCells at the pairs
// listed).
std::unique_ptr<TpvxMeasureCells> Measure(const TpvxMatrixAxisShape& B, const TpvxMatrixAxisShape& S, TpvxAgrFunc F,
                                          std::set<std::pair<int, int>> AllCellsAt = {}) {
  auto m = std::make_unique<TpvxMeasureCells>();
  m->PairSettings.assign(static_cast<size_t>(B.LevelCount + 1),
                         std::vector<TpvxMatrixPairSetting>(static_cast<size_t>(S.LevelCount + 1)));
  for (int b = -1; b < B.LevelCount; ++b)
    for (int s = -1; s < S.LevelCount; ++s)
      m->PairSettings[static_cast<size_t>(b + 1)][static_cast<size_t>(s + 1)] = {F, AllCellsAt.count({b, s}) > 0};
  return m;
}

void Feed(TpvxCellMatrix& M, TpvxMeasureValue* ASlot, int32_t AMeasure, TpvxMeasureCells& ACells, TpvxAgrFunc F,
          const Variant& V) {
  ASSERT_NE(ASlot, nullptr);
  (void)M;
  (void)AMeasure;
  pvxProcessorOf(F).Func(ASlot, ACells.Store(), V, 2, -1);
}

Variant ValueAt(const TpvxCellMatrix& M, TpvxMeasureCells& ACells, int b, int s, int32_t bi, int32_t si,
                int32_t m = 0) {
  TpvxMeasureValue* slot = M.GetCells(b, s, bi, si, m);
  return slot ? ACells.Store().Get(*slot) : Null();
}

TEST(CellMatrix, FindByIndexPositions) {
  TpvxCellMatrix m;
  const auto base = Axis({}), second = Axis({20});
  m.Build(base, second, {});
  int32_t pos = -1;
  EXPECT_FALSE(m.FindByIndex(-1, 0, 0, 5, pos));
  EXPECT_EQ(pos, 0);
  for (int32_t s : {9, 3, 7}) m.AddCells(-1, 0, 0, s, pos);
  struct Case {
    int32_t Key;
    bool Found;
    int32_t Pos;
  };
  for (const Case& c : {Case{1, false, 0}, Case{7, true, 1}, Case{8, false, 2}, Case{10, false, 3}, Case{3, true, 0},
                        Case{9, true, 2}, Case{5, false, 1}}) {
    EXPECT_EQ(m.FindByIndex(-1, 0, 0, c.Key, pos), c.Found) << c.Key;
    EXPECT_EQ(pos, c.Pos) << c.Key;
  }
}

// A reader that walks a row with a hint finds each cell wherever the hint
// stands (before, after, outside the list, left by another row) and in any
// order of the walk, and the hint ends where the list's next cell is: the
// truth is the set of nodes put in.
TEST(CellMatrix, PositionFromAHintFindsTheCellWhereverTheHintStands) {
  constexpr int32_t kNodes = 9000;
  const auto base = Axis({}), second = Axis({kNodes});
  TpvxCellMatrix m;
  m.Build(base, second, {});
  std::mt19937 rng(7);
  std::set<int32_t> put;
  int32_t pos;
  while (put.size() < kNodes / 3) {
    const int32_t s = static_cast<int32_t>(rng() % kNodes);
    if (put.insert(s).second) m.AddCells(-1, 0, 0, s, pos);
  }
  ASSERT_FALSE(m.Row(-1, 0, 0).Simple);
  const std::vector<int32_t> list(put.begin(), put.end());
  const int32_t n = static_cast<int32_t>(list.size());
  auto check = [&](int32_t AKey, int32_t& AHint) {
    const int32_t lower = static_cast<int32_t>(std::lower_bound(list.begin(), list.end(), AKey) - list.begin());
    const bool there = lower < n && list[static_cast<size_t>(lower)] == AKey;
    const int32_t from = AHint;
    EXPECT_EQ(m.Position(-1, 0, 0, AKey, AHint), there ? lower : -1) << AKey << " from " << from;
    EXPECT_EQ(AHint, there ? lower + 1 : lower) << AKey << " from " << from;
  };
  // Single looks from hints anywhere, also outside the list.
  for (int i = 0; i < 20000; ++i) {
    int32_t hint = static_cast<int32_t>(rng() % (n + 40)) - 20;
    check(static_cast<int32_t>(rng() % (kNodes + 20)) - 10, hint);
  }
  // Walks that keep their hint: up, down, and in no order, over every node.
  std::vector<int32_t> keys(kNodes);
  for (int32_t i = 0; i < kNodes; ++i) keys[static_cast<size_t>(i)] = i;
  for (int walk = 0; walk < 3; ++walk) {
    if (walk == 1) std::reverse(keys.begin(), keys.end());
    if (walk == 2) std::shuffle(keys.begin(), keys.end(), rng);
    int32_t hint = 0;
    for (int32_t k : keys) check(k, hint);
  }
}

TEST(CellMatrix, RowTurnsDenseWhenHalfFull) {
  struct Case {
    int32_t Nodes;
    int32_t SparseCells;  // cells the list holds before the next call turns it dense
  };
  for (const Case& c : {Case{10, 5}, Case{2, 1}, Case{1, 0}}) {
    SCOPED_TRACE(c.Nodes);
    const auto base = Axis({}), second = Axis({c.Nodes});
    auto meas = Measure(base, second, af_Sum);
    TpvxCellMatrix m;
    m.Build(base, second, {meas.get()});
    int32_t pos;
    for (int32_t i = 0; i < c.SparseCells; ++i) {
      EXPECT_TRUE(m.AddCells(-1, 0, 0, c.Nodes - 1 - i, pos));
      EXPECT_FALSE(m.Row(-1, 0, 0).Simple);
    }
    // The next call turns the row dense, for a cell it has as well.
    const int32_t again = c.SparseCells > 0 ? c.Nodes - 1 : 0;
    EXPECT_EQ(m.AddCells(-1, 0, 0, again, pos), c.SparseCells == 0);
    EXPECT_TRUE(m.Row(-1, 0, 0).Simple);
    EXPECT_EQ(pos, again);
    EXPECT_EQ(m.Row(-1, 0, 0).Count, c.Nodes);
    EXPECT_EQ(m.Row(-1, 0, 0).Capacity, c.Nodes);
    EXPECT_EQ(m.Row(-1, 0, 0).IndexList, nullptr);
  }
}

TEST(CellMatrix, NoMeasuresReportsEveryCallAsNew) {
  const auto base = Axis({3}), second = Axis({40});
  TpvxCellMatrix m;
  m.Build(base, second, {});
  int32_t pos;
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(m.AddCells(0, 0, 1, i % 3, pos));
}

TEST(CellMatrix, SlotsStayAlignedAcrossInsertAndDenseSwitch) {
  const auto base = Axis({}), second = Axis({10});
  auto meas = Measure(base, second, af_Sum);
  auto other = Measure(base, second, af_Avg);
  TpvxCellMatrix m;
  m.Build(base, second, {meas.get(), other.get()});
  int32_t pos;
  // Middle inserts: 8, 2, 5, 1, 6.
  for (int32_t s : {8, 2, 5, 1, 6}) {
    ASSERT_TRUE(m.AddCells(-1, 0, 0, s, pos));
    Feed(m, m.SlotAt(-1, 0, 0, pos, 0), 0, *meas, af_Sum, Variant(s * 10));
    Feed(m, m.SlotAt(-1, 0, 0, pos, 1), 1, *other, af_Avg, Variant(s));
  }
  EXPECT_FALSE(m.Row(-1, 0, 0).Simple);
  const std::vector<int32_t> want = {1, 2, 5, 6, 8};
  EXPECT_EQ(std::vector<int32_t>(m.Row(-1, 0, 0).IndexList, m.Row(-1, 0, 0).IndexList + 5), want);
  for (int32_t s = 0; s < 10; ++s) {
    const bool has = std::count(want.begin(), want.end(), s) > 0;
    EXPECT_EQ(m.GetCells(-1, 0, 0, s, 0) != nullptr, has) << s;
    if (has) {
      EXPECT_EQ(ValueAt(m, *meas, -1, 0, 0, s).AsInteger(), s * 10);
    }
  }
  // Dense now: every slot at its node's index, nil elsewhere.
  EXPECT_TRUE(m.AddCells(-1, 0, 0, 3, pos));
  EXPECT_TRUE(m.Row(-1, 0, 0).Simple);
  for (int32_t s = 0; s < 10; ++s) {
    const bool has = s == 3 || std::count(want.begin(), want.end(), s) > 0;
    EXPECT_EQ(m.GetCells(-1, 0, 0, s, 0) != nullptr, has) << s;
    EXPECT_EQ(m.GetCells(-1, 0, 0, s, 1) != nullptr, has) << s;
    if (has && s != 3) {
      EXPECT_EQ(ValueAt(m, *meas, -1, 0, 0, s).AsInteger(), s * 10);
      EXPECT_EQ(ValueAt(m, *other, -1, 0, 0, s, 1).AsInteger(), s);
    }
  }
  EXPECT_FALSE(m.AddCells(-1, 0, 0, 3, pos));
}

// Random cells over many rows of differently sized levels: every cell reads
// back the value written into it, whatever switches its row went through.
TEST(CellMatrix, RandomCellsReadBackTheirOwnValues) {
  std::mt19937 rng(7);
  const auto base = Axis({4, 12}), second = Axis({3, 30, 400});
  auto meas = Measure(base, second, af_Sum);
  auto var = Measure(base, second, af_Variance);
  TpvxCellMatrix m;
  m.Build(base, second, {meas.get(), var.get()});
  std::set<std::tuple<int, int, int32_t, int32_t>> cells;
  for (int i = 0; i < 20000; ++i) {
    const int b = static_cast<int>(rng() % 3) - 1, s = static_cast<int>(rng() % 4) - 1;
    const int32_t bi = static_cast<int32_t>(rng() % static_cast<unsigned>(base.NodeCount(b)));
    const int32_t si = static_cast<int32_t>(rng() % static_cast<unsigned>(second.NodeCount(s)));
    int32_t pos;
    const bool isNew = m.AddCells(b, s, bi, si, pos);
    EXPECT_EQ(isNew, cells.insert({b, s, bi, si}).second);
    const TpvxLevelInCellList& row = m.Row(b, s, bi);
    ASSERT_LT(pos, row.Count);
    ASSERT_LE(row.Count, row.Capacity);
    ASSERT_LE(row.Capacity, second.NodeCount(s));
    if (isNew) {
      const int32_t key = ((b + 1) * 1000 + (s + 1)) * 100000 + bi * 1000 + si;
      Feed(m, m.SlotAt(b, s, bi, pos, 0), 0, *meas, af_Sum, Variant(key));
      pvxProcessorOf(af_Variance).Func(m.SlotAt(b, s, bi, pos, 1), var->Store(), Variant(key), 1, -1);
    }
  }
  auto check = [&] {
    for (const auto& [b, s, bi, si] : cells) {
      const int32_t key = ((b + 1) * 1000 + (s + 1)) * 100000 + bi * 1000 + si;
      ASSERT_EQ(ValueAt(m, *meas, b, s, bi, si).AsInteger(), key);
      ASSERT_NE(m.GetCells(b, s, bi, si, 1), nullptr);
    }
    // Cells never made read as nil.
    int nil = 0;
    for (int32_t si = 0; si < 400; ++si)
      if (!cells.count({1, 2, 3, si})) {
        EXPECT_EQ(m.GetCells(1, 2, 3, si, 0), nullptr);
        ++nil;
      }
    EXPECT_GT(nil, 0);
  };
  check();
  m.Final();
  m.TrimAll();
  for (int b = -1; b < 2; ++b)
    for (int s = -1; s < 3; ++s)
      for (int32_t bi = 0; bi < base.NodeCount(b); ++bi) EXPECT_EQ(m.Row(b, s, bi).Capacity, m.Row(b, s, bi).Count);
  check();
  // Out-of-range addresses read as nil instead of outside a row.
  EXPECT_EQ(m.GetCells(2, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(m.GetCells(0, 0, 0, 3, 0), nullptr);
  EXPECT_EQ(m.GetCells(0, 0, 0, -1, 0), nullptr);
  EXPECT_EQ(m.GetCells(0, 0, 4, 0, 0), nullptr);
  EXPECT_EQ(m.GetCells(0, 0, 0, 0, 2), nullptr);
}

TEST(CellMatrix, AllCellsMeasureKeepsOneSlotPerSecondNode) {
  const auto base = Axis({2}), second = Axis({10});
  auto sum = Measure(base, second, af_Sum);
  auto formula = Measure(base, second, af_Formula, {{0, 0}});
  TpvxCellMatrix m;
  m.Build(base, second, {sum.get(), formula.get()});
  int32_t pos;
  for (int32_t s : {7, 2, 4, 9, 0, 5}) m.AddCells(0, 0, 1, s, pos);
  EXPECT_TRUE(m.Row(0, 0, 1).Simple);
  m.CreateAllCellsSlots();
  for (int32_t bi = 0; bi < 2; ++bi)
    for (int32_t s = 0; s < 10; ++s) EXPECT_NE(m.GetCells(0, 0, bi, s, 1), nullptr);
  EXPECT_EQ(m.GetCells(0, 0, 1, 1, 0), nullptr);
  EXPECT_NE(m.GetCells(0, 0, 1, 7, 0), nullptr);
  // Where every measure keeps all cells, a dense row still tells a cell's
  // first arrival.
  auto only = Measure(base, second, af_Formula, {{0, 0}});
  TpvxCellMatrix m2;
  m2.Build(base, second, {only.get()});
  m2.SetSimple(0, 0);
  EXPECT_TRUE(m2.AddCells(0, 0, 0, 4, pos));
  EXPECT_FALSE(m2.AddCells(0, 0, 0, 4, pos));
}

TEST(CellMatrix, GrowthRunsBySixteenThenByAQuarter) {
  const auto base = Axis({}), second = Axis({1000});
  auto meas = Measure(base, second, af_Sum);
  TpvxCellMatrix m;
  m.Build(base, second, {meas.get()});
  std::vector<int32_t> caps;
  int32_t pos;
  for (int32_t s = 0; s < 200; ++s) {
    m.AddCells(-1, 0, 0, s, pos);
    if (caps.empty() || caps.back() != m.Row(-1, 0, 0).Capacity) caps.push_back(m.Row(-1, 0, 0).Capacity);
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{16, 32, 48, 64, 80, 100, 125, 156, 195, 243}));
}

TEST(CellMatrix, ClearTwiceAndRebuild) {
  const auto base = Axis({3}), second = Axis({5});
  auto meas = Measure(base, second, af_ListOfUnique);
  TpvxCellMatrix m;
  m.Build(base, second, {meas.get()});
  int32_t pos;
  m.AddCells(0, 0, 1, 2, pos);
  pvxProcessorOf(af_ListOfUnique).Func(m.SlotAt(0, 0, 1, pos, 0), meas->Store(), Variant("x"), 2, 0);
  EXPECT_EQ(meas->Store().HeldCount(), 1u);
  m.Clear();
  EXPECT_TRUE(m.IsCleared());
  EXPECT_EQ(meas->Store().HeldCount(), 0u);
  EXPECT_FALSE(meas->HasSlots());
  m.Clear();
  EXPECT_EQ(m.GetCells(0, 0, 1, 2, 0), nullptr);
  m.Build(base, second, {meas.get()});
  EXPECT_EQ(m.GetCells(0, 0, 1, 2, 0), nullptr);
}

TEST(CellMatrix, FinalLeavesPlainSlotsWithFinalValues) {
  const auto base = Axis({}), second = Axis({4});
  auto avg = Measure(base, second, af_Avg);
  auto cnt = Measure(base, second, af_CountOfUnique);
  TpvxCellMatrix m;
  m.Build(base, second, {avg.get(), cnt.get()});
  int32_t pos;
  m.AddCells(-1, 0, 0, 1, pos);
  for (int v : {1, 2, 2}) {
    pvxProcessorOf(af_Avg).Func(m.SlotAt(-1, 0, 0, pos, 0), avg->Store(), Variant(v), 2, v);
    pvxProcessorOf(af_CountOfUnique).Func(m.SlotAt(-1, 0, 0, pos, 1), cnt->Store(), Variant(v), 2, v);
  }
  m.Final();
  EXPECT_NEAR(ValueAt(m, *avg, -1, 0, 0, 1).AsDouble(), 5.0 / 3, 1e-12);
  EXPECT_EQ(ValueAt(m, *cnt, -1, 0, 0, 1, 1).AsInteger(), 2);
  EXPECT_EQ(m.GetCells(-1, 0, 0, 1, 0)->Count, 0);
  EXPECT_EQ(cnt->Store().UniqueCount(), 0u);
}

// Detail records against a brute-force walk over the records, with the
// deepest cells made and their totals created the way the computation does:
// placed at once, placed on the first question from the kept records, and
// kept with the arrays left out that the matrix can fill in (one deepest
// node on an axis, records numbered in reading order).
TEST(CellMatrix, DetailRecordsOfEveryCell) {
  std::mt19937 rng(11);
  for (int mode = 0; mode < 3; ++mode)
    for (auto shapes : {std::pair{Axis({3, 9}), Axis({2, 6, 30})}, std::pair{Axis({5}), Axis({})},
                        std::pair{Axis({}), Axis({2, 4})}, std::pair{Axis({2, 4, 8}), Axis({3})}}) {
      const TpvxMatrixAxisShape& base = shapes.first;
      const TpvxMatrixAxisShape& second = shapes.second;
      auto meas = Measure(base, second, af_Count);
      TpvxCellMatrix m;
      m.Build(base, second, {meas.get()});
      m.SetSimple(-1, 0);
      const int B = base.LevelCount - 1, S = second.LevelCount - 1;
      const int32_t n = 400;
      std::vector<int32_t> bn(n), sn(n), rec(n);
      for (int32_t r = 0; r < n; ++r) {
        // Few distinct cells, so rows stay sparse in places and go dense in others.
        bn[static_cast<size_t>(r)] = static_cast<int32_t>(rng() % static_cast<unsigned>(base.NodeCount(B)));
        sn[static_cast<size_t>(r)] =
            static_cast<int32_t>(rng() % static_cast<unsigned>(std::min(second.NodeCount(S), 1 + r / 20)));
        rec[static_cast<size_t>(r)] = mode == 2 ? r : 1000 + r;
        for (int bl = B; bl >= -1; --bl)
          for (int sl = S; sl >= -1; --sl) {
            int32_t pos;
            m.AddCells(bl, sl, base.AncestorAt(B, bn[static_cast<size_t>(r)], bl),
                       second.AncestorAt(S, sn[static_cast<size_t>(r)], sl), pos);
          }
      }
      if (mode == 0) {
        m.BuildDetailRecords(n, bn.data(), sn.data(), rec.data());
      } else {
        auto kept = [&](const std::vector<int32_t>& AList, bool AOmit) {
          return AOmit ? TpvxRecordNumbers() : TpvxRecordNumbers(AList.begin(), AList.end());
        };
        m.SetDetailRecordsSource(n, kept(bn, mode == 2 && base.NodeCount(B) == 1),
                                 kept(sn, mode == 2 && second.NodeCount(S) == 1),
                                 mode == 2 ? std::vector<int32_t>() : rec);
      }
      for (int bl = -1; bl <= B; ++bl)
        for (int sl = -1; sl <= S; ++sl)
          for (int32_t bi = 0; bi < base.NodeCount(bl); ++bi)
            for (int32_t si = 0; si < second.NodeCount(sl); ++si) {
              std::vector<int32_t> want;
              for (int32_t r = 0; r < n; ++r)
                if (base.AncestorAt(B, bn[static_cast<size_t>(r)], bl) == bi &&
                    second.AncestorAt(S, sn[static_cast<size_t>(r)], sl) == si)
                  want.push_back(rec[static_cast<size_t>(r)]);
              const int32_t count = m.GetDetailRecordsCount(bl, sl, bi, si);
              ASSERT_EQ(count, static_cast<int32_t>(want.size())) << bl << " " << sl << " " << bi << " " << si;
              std::vector<int32_t> got;
              for (int32_t k = 0; k < count; ++k) got.push_back(m.GetDetailRecords(bl, sl, bi, si, k));
              // Deepest cells keep reading order; totals hold the same records.
              if (bl == B && sl == S) {
                EXPECT_EQ(got, want);
              } else {
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want);
              }
              EXPECT_EQ(m.GetDetailRecords(bl, sl, bi, si, count), -1);
            }
    }
}

// Records kept for a later placing belong to the build they came with: a
// rebuild or a clear answers from its own records (or none), never from the
// records of the build before.
TEST(CellMatrix, KeptDetailRecordsGoWithTheirBuild) {
  const TpvxMatrixAxisShape base = Axis({2}), second = Axis({3});
  auto meas = Measure(base, second, af_Count);
  auto build = [&](TpvxCellMatrix& m, const std::vector<int32_t>& bn, const std::vector<int32_t>& sn) {
    m.Build(base, second, {meas.get()});
    m.SetSimple(-1, 0);
    for (size_t r = 0; r < bn.size(); ++r)
      for (int bl : {0, -1})
        for (int sl : {0, -1}) {
          int32_t pos;
          m.AddCells(bl, sl, bl < 0 ? 0 : bn[r], sl < 0 ? 0 : sn[r], pos);
        }
  };
  TpvxCellMatrix m;
  build(m, {0, 0, 1}, {0, 2, 2});
  m.SetDetailRecordsSource(3, {0, 0, 1}, {0, 2, 2}, {7, 8, 9});
  EXPECT_GT(m.MemoryUsed(), 0u);
  build(m, {1, 1}, {1, 1});
  EXPECT_EQ(m.GetDetailRecordsCount(0, 0, 0, 0), 0) << "the records of the build before are gone";
  EXPECT_EQ(m.GetDetailRecordsCount(-1, -1, 0, 0), 0);
  m.SetDetailRecordsSource(2, {1, 1}, {1, 1}, {});
  EXPECT_EQ(m.GetDetailRecordsCount(0, 0, 1, 1), 2);
  EXPECT_EQ(m.GetDetailRecords(0, 0, 1, 1, 1), 1);
  EXPECT_EQ(m.GetDetailRecordsCount(-1, -1, 0, 0), 2);
  // Asked again: the same answers from the records placed once.
  EXPECT_EQ(m.GetDetailRecords(-1, 0, 0, 1, 0), 0);
  EXPECT_EQ(m.GetDetailRecordsCount(0, 0, 1, 1), 2);
  build(m, {0}, {2});
  m.SetDetailRecordsSource(1, {0}, {2}, {5});
  m.Clear();
  EXPECT_EQ(m.GetDetailRecordsCount(-1, -1, 0, 0), 0);
  EXPECT_EQ(m.MemoryUsed(), 0u);
}

}  // namespace

namespace {

// A row made whole ends as the same cells added one by one would leave it.
TEST(CellMatrix, FillRowMatchesCellByCellInsertion) {
  for (int32_t cells : {0, 1, 3, 5, 6, 9}) {
    SCOPED_TRACE(cells);
    const auto base = Axis({}), second = Axis({10});
    auto a = Measure(base, second, af_Sum), b = Measure(base, second, af_Sum);
    TpvxCellMatrix one, whole;
    one.Build(base, second, {a.get()});
    whole.Build(base, second, {b.get()});
    std::vector<int32_t> nodes;
    for (int32_t i = 0; i < cells; ++i) nodes.push_back(i * 10 / std::max(cells, 1));
    int32_t pos;
    for (int32_t s : nodes) one.AddCells(-1, 0, 0, s, pos);
    // Record by record a row turns dense only on the call after it reached
    // half; one more look at an existing cell does that.
    if (!nodes.empty()) one.AddCells(-1, 0, 0, nodes.back(), pos);
    whole.FillRow(-1, 0, 0, nodes.data(), cells);
    EXPECT_EQ(whole.Row(-1, 0, 0).Simple, one.Row(-1, 0, 0).Simple);
    EXPECT_EQ(whole.Row(-1, 0, 0).Count, one.Row(-1, 0, 0).Count);
    for (int32_t s = 0; s < 10; ++s)
      EXPECT_EQ(whole.GetCells(-1, 0, 0, s, 0) != nullptr, one.GetCells(-1, 0, 0, s, 0) != nullptr) << s;
  }
}

}  // namespace
