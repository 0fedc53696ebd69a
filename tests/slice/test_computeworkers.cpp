// The record passes of a recalculation on several threads: every cell the
// same bits, and the same detail records, whatever the number of workers,
// over random layouts, filters and Top-N conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxcustomformat.h"
#include "foundation/pvxformats.h"
#include "slice/pvxaxis.h"
#include "slice/pvxcomputation.h"
#include "slice/pvxmatrixcomputation.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"

namespace {

class ComputeWorkersTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::mt19937 rng(5050);
    std::vector<std::vector<Variant>> rows;
    const int count = 200000;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
      // Sums of these numbers round differently in another order, so a
      // cell fed in another order shows.
      const double v = static_cast<double>(rng() % 10000000) / 7.0 - 300000;
      rows.push_back({Variant("a" + std::to_string(rng() % 5)), Variant("b" + std::to_string(rng() % 40)),
                      Variant("c" + std::to_string(rng() % 300)), Variant("d" + std::to_string(rng() % 3000)),
                      Variant(v), Variant("p" + std::to_string(rng() % 700))});
    }
    Shared = std::make_unique<TpvxCube>();
    OpenTestCube(*Shared,
                 {{"A", pvdt_String},
                  {"B", pvdt_String},
                  {"C", pvdt_String},
                  {"D", pvdt_String},
                  {"V", pvdt_Double},
                  {"P", pvdt_String}},
                 rows);
  }
  static void TearDownTestSuite() { Shared.reset(); }

  struct TLayout {
    std::vector<std::string> X, Y;
    // Values excluded from the record filter: field and value index.
    std::vector<std::pair<std::string, int32_t>> Excluded;
    int32_t TopN = 0;  // on the last row field by the first measure
    bool Others = false;
  };

  // Every cell value (type and bits) and every cell's count of detail
  // records, with the record passes on AWorkers threads.
  static std::vector<std::string> Snapshot(int AWorkers, const TLayout& ALayout, bool AFastPaths = true) {
    const int was = pvxComputeWorkers();
    pvxSetComputeWorkers(AWorkers);
    std::vector<std::string> out;
    {
      TpvxSlice slice;
      slice.SetFastPaths(AFastPaths);
      slice.SetCube(Shared.get());
      slice.BeginUpdate();
      if (!ALayout.Excluded.empty()) {
        slice.FilterManager()->StartChangeExt();
        for (const auto& [f, v] : ALayout.Excluded) SliceFieldOf(slice, f)->SetUVFilterOf(v, false);
        slice.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
      }
      for (const std::string& f : ALayout.X) slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, f));
      for (const std::string& f : ALayout.Y) slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, f));
      TpvxMeasuresContainer* mc = MeasuresOf(slice);
      TpvxSliceField* v = SliceFieldOf(slice, "V");
      mc->AddMeasure(v, "sum", "", af_Sum);
      mc->AddMeasure(v, "avg", "", af_Avg);
      mc->AddMeasure(nullptr, "records", "", af_Count);
      mc->AddMeasure(v, "variance", "", af_Variance);
      mc->AddMeasure(SliceFieldOf(slice, "P"), "distinct", "", af_CountOfUnique);
      mc->AddMeasure(v, "min", "", af_Min);
      if (ALayout.TopN > 0) {
        TpvxAxisContainer* y = slice.YAxisContainer();
        slice.TopNs()->SetTopN(y->Fields()->GetItem(y->FieldCount() - 1), mc->GetMeasure(0), ttMax, ALayout.TopN,
                               ALayout.Others);
      }
      slice.EndUpdate();
      TpvxAxisContainer* x = slice.XAxisContainer();
      TpvxAxisContainer* y = slice.YAxisContainer();
      const bool baseIsX = mc->BaseAxisIsX();
      for (int xl = -1; xl < x->AxisTree().LevelCount(); ++xl)
        for (int yl = -1; yl < y->AxisTree().LevelCount(); ++yl)
          for (int32_t xi = 0; xi < x->AxisTree().Level(xl).Count; ++xi)
            for (int32_t yi = 0; yi < y->AxisTree().Level(yl).Count; ++yi) {
              std::string cell = MeasureValueBits(slice, static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi);
              const int16_t bl = static_cast<int16_t>(baseIsX ? xl : yl), sl = static_cast<int16_t>(baseIsX ? yl : xl);
              const int32_t bi = baseIsX ? xi : yi, si = baseIsX ? yi : xi;
              cell += " | " + std::to_string(mc->GetDetailRecordsCount(bl, sl, bi, si));
              out.push_back(cell);
            }
      slice.SetCube(nullptr);
    }
    pvxSetComputeWorkers(was);
    return out;
  }

  static inline std::unique_ptr<TpvxCube> Shared;
};

TEST_F(ComputeWorkersTest, CellsAreTheSameBitsOnAnyNumberOfWorkers) {
  ASSERT_GT(pvxComputeThreadsFor(Shared->RecordCount()), 0) << "the cube is small enough for one thread";
  std::mt19937 rng(77);
  std::vector<TLayout> layouts;
  // The anchors' shapes first: totals on both axes, a wide row axis, a
  // ranking with others, a filter; then random ones. The grids stay
  // small enough to read every cell.
  layouts.push_back({{"A", "B"}, {"C"}, {}, 0, false});
  layouts.push_back({{"A"}, {"D"}, {}, 0, false});
  // Customers by category: a few columns over many rows, whose record
  // passes are long rows of many cells (fed in parts and cell ranges).
  layouts.push_back({{"B"}, {"D"}, {}, 0, false});
  layouts.push_back({{}, {"A", "C"}, {}, 4, true});
  layouts.push_back({{"B"}, {"A", "C"}, {{"A", 1}, {"B", 3}, {"B", 7}}, 0, false});
  for (int i = 0; i < 6; ++i) {
    TLayout l;
    // One wide field deepest on the rows, a narrow one above it or on the
    // columns (or both with the narrower wide field).
    const bool d = rng() % 2;
    const std::string small = rng() % 2 ? "A" : "B";
    if (rng() % 2) l.X.push_back(d ? "A" : small);
    if (!d && rng() % 2) l.Y.push_back(small == "A" ? "B" : "A");
    l.Y.push_back(d ? "D" : "C");
    if (rng() % 2)
      for (int k = 0; k < 2; ++k) l.Excluded.push_back({rng() % 2 ? "A" : "B", static_cast<int32_t>(rng() % 5)});
    if (rng() % 3 == 0) {
      l.TopN = 1 + static_cast<int32_t>(rng() % 6);
      l.Others = rng() % 2;
    }
    layouts.push_back(l);
  }
  for (size_t i = 0; i < layouts.size(); ++i) {
    SCOPED_TRACE("layout " + std::to_string(i));
    const std::vector<std::string> one = Snapshot(-1, layouts[i]);
    ASSERT_GT(one.size(), 4u);
    for (int workers : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const std::vector<std::string> many = Snapshot(workers, layouts[i]);
      ASSERT_EQ(one.size(), many.size());
      for (size_t c = 0; c < one.size(); ++c) ASSERT_EQ(one[c], many[c]) << "cell " << c;
    }
  }
}

// A row holding most records (the grand total's) is added up in parts on
// the workers and the parts then in order: its sums equal those of the
// plain record-by-record feeding up to rounding, its counts exactly.
TEST_F(ComputeWorkersTest, LongRowsAddUpByPartsAsTheirRecordsDo) {
  const std::vector<TLayout> layouts = {{{}, {"A", "C"}, {}, 0, false}, {{"B"}, {"D"}, {{"A", 2}}, 0, false}};
  for (size_t i = 0; i < layouts.size(); ++i) {
    SCOPED_TRACE("layout " + std::to_string(i));
    const std::vector<std::string> plain = Snapshot(1, layouts[i], false);
    for (int workers : {-1, 1, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      TpvxPartedPathCounts& counts = pvxPartedPathCounts();
      const int64_t rows = counts.Rows, feeds = counts.Feeds, marked = counts.Marked;
      const std::vector<std::string> parted = Snapshot(workers, layouts[i]);
      // The parted paths ran: the rows walked at once, the variance and
      // the unique count.
      EXPECT_GT(counts.Rows, rows);
      EXPECT_GT(counts.Feeds, feeds);
      EXPECT_GT(counts.Marked, marked);
      ASSERT_EQ(plain.size(), parted.size());
      for (size_t c = 0; c < plain.size(); ++c) {
        std::istringstream a(plain[c]), b(parted[c]);
        std::string x, y;
        while (a >> x) {
          ASSERT_TRUE(b >> y) << "cell " << c;
          if (x.rfind("0x", 0) == 0 || x.rfind("-0x", 0) == 0) {
            const double u = std::strtod(x.c_str(), nullptr), v = std::strtod(y.c_str(), nullptr);
            EXPECT_NEAR(u, v, 1e-9 * std::max(1.0, std::fabs(u)))
                << "cell " << c << ": " << plain[c] << " / " << parted[c];
          } else {
            EXPECT_EQ(x, y) << "cell " << c << ": " << plain[c] << " / " << parted[c];
          }
        }
      }
    }
  }
}

// The cell records of every visible row read a block of rows at a time
// (on the workers) are those read one by one: value bits, text, indexes,
// measure, flags; shown as values, percents of the column total and ranks,
// past the last row as off the data cells.
TEST_F(ComputeWorkersTest, CellsReadByBlocksOfRowsAreThoseReadOneByOne) {
  auto recordOf = [](const TpvxMeasureCell& C) {
    std::ostringstream o;
    o << C.Value.VType() << ":";
    if (C.Value.VType() == varDouble)
      o << std::hexfloat << C.Value.AsDouble();
    else if (!C.Value.IsEmptyOrNull())
      o << VarToStr(C.Value);
    o << "|" << C.StrValue << "|" << C.BaseIndex << "|" << C.SecondIndex << "|" << C.MeasureIndex << "|"
      << static_cast<int>(C.Alignment) << C.IsTotal << C.IsGrandTotal;
    return o.str();
  };
  for (int workers : {-1, 2, 8}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const int was = pvxComputeWorkers();
    pvxSetComputeWorkers(workers);
    TpvxSlice slice;
    slice.SetCube(Shared.get());
    slice.BeginUpdate();
    slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "B"));
    slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "A"));
    slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "C"));
    TpvxMeasuresContainer* mc = MeasuresOf(slice);
    TpvxSliceField* v = SliceFieldOf(slice, "V");
    mc->AddMeasure(v, "sum", "", af_Sum);
    mc->AddMeasure(v, "share", "", af_Sum);
    mc->AddMeasure(SliceFieldOf(slice, "P"), "distinct", "", af_CountOfUnique);
    mc->AddMeasure(v, "rank", "", af_Avg);
    mc->GetMeasure(1)->SetDisplayAs(da_ColPercentTotal);
    mc->GetMeasure(3)->SetDisplayAs(da_RowRank);
    mc->SetContainer(slice.XAxisContainer());
    slice.EndUpdate();
    const int32_t cols = slice.GetColCount(), rows = slice.GetRowCount();
    ASSERT_GT(static_cast<int64_t>(cols) * rows, int64_t(pvxComputeBlock) * 2) << "too few cells for the workers";
    std::vector<TpvxMeasureCell> block;
    TpvxMeasureCell one;
    size_t values = 0, read = 0;
    for (int32_t first : {0, rows / 3, rows - 5}) {
      const int32_t count = first == rows - 5 ? 8 : rows / 3;
      slice.GetMeasureCells(first, count, block);
      ASSERT_EQ(block.size(), static_cast<size_t>(count) * static_cast<size_t>(cols));
      for (int32_t r = 0; r < count; ++r)
        for (int32_t c = 0; c < cols; ++c) {
          slice.GetMeasureCell(c, first + r, one);
          ASSERT_EQ(recordOf(block[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]),
                    recordOf(one))
              << "row " << first + r << ", column " << c;
          values += !one.Value.IsEmptyOrNull();
          ++read;
        }
    }
    EXPECT_GT(values, read / 2);
    slice.SetCube(nullptr);
    pvxSetComputeWorkers(was);
  }
}

// A registered custom format is the user's code: cells shown through one
// are formatted on the thread that reads them, never on a worker.
TEST_F(ComputeWorkersTest, ACustomFormatRunsOnTheReadingThreadAlone) {
  const std::thread::id reader = std::this_thread::get_id();
  std::atomic<int> calls{0}, elsewhere{0};
  pvCustomFormats()->AddFormat(
      "workersTestFmt", "Test format",
      [&](const Variant& AValue, const std::string&) {
        ++calls;
        if (std::this_thread::get_id() != reader) ++elsewhere;
        return "<" + VarToStr(AValue) + ">";
      },
      ".");
  const int was = pvxComputeWorkers();
  pvxSetComputeWorkers(8);
  TpvxSlice slice;
  slice.SetCube(Shared.get());
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "B"));
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "D"));
  TpvxMeasuresContainer* mc = MeasuresOf(slice);
  mc->AddMeasure(SliceFieldOf(slice, "V"), "sum", "", af_Sum);
  mc->AddMeasure(nullptr, "records", "", af_Count);
  mc->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  // On the sum: a count shows as a number whatever its format.
  TpvxFormat* f = mc->GetMeasure(0)->GetDisplayFormat();
  f->TypeFormat()->SetKind(fkCustom);
  f->TypeFormat()->SetFormatStr("workersTestFmt");
  ASSERT_EQ(mc->GetMeasure(0)->GetDisplayFormat()->TypeFormat()->Kind(), fkCustom);
  std::vector<TpvxMeasureCell> block;
  slice.GetMeasureCells(0, slice.GetRowCount(), block);
  EXPECT_GT(calls.load(), 1000);
  EXPECT_EQ(elsewhere.load(), 0);
  size_t shown = 0;
  for (const TpvxMeasureCell& c : block)
    if (c.MeasureIndex == 0 && !c.Value.IsEmptyOrNull()) shown += c.StrValue == "<" + VarToStr(c.Value) + ">";
  EXPECT_EQ(shown, static_cast<size_t>(calls.load()));
  slice.SetCube(nullptr);
  pvxSetComputeWorkers(was);
  // The registry outlives the test: its code must not reach the test's
  // counters any more.
  pvCustomFormats()->AddFormat("workersTestFmt", "Test format", nullptr, ".");
}

// A failure inside a task reaches the caller once every worker has ended,
// the first one by task number; small passes stay on the calling thread.
TEST(ComputeWorkers, TasksRunOnceAndFailuresReachTheCaller) {
  for (int threads : {1, 3, 8}) {
    std::vector<int> ran(1000, 0);
    pvxRunTasks(1000, threads, [&](int32_t i, int w) {
      ASSERT_LT(w, threads);
      ++ran[static_cast<size_t>(i)];
    });
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), 1000);
    std::string failed;
    try {
      pvxRunTasks(50, threads, [&](int32_t i, int) {
        if (i == 7 || i == 30) throw std::runtime_error(std::to_string(i));
      });
    } catch (const std::runtime_error& e) {
      failed = e.what();
    }
    EXPECT_EQ(failed, "7");
  }
  const int was = pvxComputeWorkers();
  pvxSetComputeWorkers(4);
  EXPECT_EQ(pvxComputeThreadsFor(1000), 0);
  EXPECT_EQ(pvxComputeThreadsFor(int64_t(pvxComputeBlock) * 100), 4);
  pvxSetComputeWorkers(-1);
  EXPECT_EQ(pvxComputeThreadsFor(int64_t(pvxComputeBlock) * 100), 0);
  pvxSetComputeWorkers(was);
}

// The kept threads: a pass started inside a task runs there, passes of two
// unrelated threads at once both finish, a changed setting re-sizes the
// threads between passes; every task runs once on a worker below the count.
TEST(ComputeWorkers, KeptThreadsServeNestedConcurrentAndResizedPasses) {
  const int was = pvxComputeWorkers();
  auto pass = [](int32_t ACount, int AThreads, std::vector<int>& ARan, int32_t AInner) {
    std::vector<std::vector<int>> inner(static_cast<size_t>(ACount), std::vector<int>(static_cast<size_t>(AInner)));
    pvxRunTasks(ACount, AThreads, [&](int32_t i, int w) {
      if (w < 0 || w >= AThreads) throw std::logic_error("worker " + std::to_string(w));
      ++ARan[static_cast<size_t>(i)];
      // Nested: the workers are busy with this pass, so it runs here.
      pvxRunTasks(AInner, AThreads, [&](int32_t j, int AInnerWorker) {
        if (AInnerWorker != 0) throw std::logic_error("nested pass left its thread");
        ++inner[static_cast<size_t>(i)][static_cast<size_t>(j)];
      });
    });
    for (const std::vector<int>& v : inner)
      if (std::count(v.begin(), v.end(), 1) != AInner) throw std::logic_error("a nested task ran twice or never");
  };
  for (int setting : {2, 8, 3, 0}) {
    SCOPED_TRACE("setting " + std::to_string(setting));
    pvxSetComputeWorkers(setting);
    for (int round = 0; round < 20; ++round) {
      std::vector<int> a(300, 0), b(200, 0);
      std::string failedA, failedB;
      std::thread other([&] {
        try {
          pass(200, 5, b, 7);
        } catch (const std::exception& e) {
          failedB = e.what();
        }
      });
      try {
        pass(300, 8, a, 3);
      } catch (const std::exception& e) {
        failedA = e.what();
      }
      other.join();
      ASSERT_EQ(failedA, "");
      ASSERT_EQ(failedB, "");
      ASSERT_EQ(std::count(a.begin(), a.end(), 1), 300);
      ASSERT_EQ(std::count(b.begin(), b.end(), 1), 200);
    }
  }
  pvxSetComputeWorkers(was);
}

}  // namespace
