// When a bound stops a script, every other calculated measure and measure
// filter of the recalculation is left uncomputed from the stop on: the one
// message says which procedure was stopped and which were not computed,
// instead of leaving empty cells that look like "no data". The scripts of
// one recalculation share one account, also over the two builds of a
// Top-N slice, and a plain measure's cells stay right (against the
// records). In every script language.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/pvxcodeutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxtopn.h"
#include "tests/scripting/bridge/orders_cube.h"

namespace {

constexpr int32_t kRecords = 400;

struct TLang {
  const char* Language;
  const char* Program;
  const char* Loop;     // a formula or filter that never ends
  const char* Healthy;  // a formula: twice Amount
  const char* Pass;     // a filter that lets every record pass
};

const TLang kLanguages[] = {
    {"PascalScript", "begin\nend.", "  Result := 0;\n  repeat\n    Result := Result + 1;\n  until False;",
     "  Result := Measures['Amount'].Value * 2;", "  Result := True;"},
    {"C++Script", "{\n}", "  for (Result = 0; true; Result = Result + 1) {}",
     "  Result = Measures[\"Amount\"].Value * 2;", "  Result = true;"},
    {"BasicScript", "x = 0", "  Result = 0\n  For i = 1 To 2 Step 0\n    Result = Result + 1\n  Next",
     "  Result = Measures[\"Amount\"].Value * 2", "  Result = True"},
    {"JScript", "var x = 0;", "  Result = 0;\n  do { Result = Result + 1; } while (true);",
     "  Result = Measures[\"Amount\"].Value * 2;", "  Result = true;"},
};

const char* const kLeft =
    " Not computed in this recalculation: the measures \"Healthy 1\", \"Healthy 2\" and \"Healthy 3\" and the filter "
    "of the measure \"Filtered\".";

struct TOrder {
  std::string Region, Category;
  double Amount;
};

class StopMessage : public OrdersSliceTest {
protected:
  void SetUp() override {
    OldLimits = pvxScriptLimits();
    // Lines, not time: the same stop on any machine, however busy.
    TpvxScriptLimits limits;
    limits.Lines = 20000;
    limits.Milliseconds = 0;
    pvxSetScriptLimits(limits);
    OpenSlice(kRecords);
    LayOutAmountByRegionAndCategory();
    for (int32_t r = 0; r < kRecords; ++r)
      Records.push_back({Field("Region")->GetUVValueFromRec(r).AsString(),
                         Field("Category")->GetUVValueFromRec(r).AsString(),
                         Field("Amount")->GetUVValueFromRec(r).AsDouble()});
  }
  void TearDown() override {
    OrdersSliceTest::TearDown();
    pvxSetScriptLimits(OldLimits);
  }
  // Beside Amount: the measure "Filtered" with a filter that lets every
  // record pass, and three healthy formulas.
  void AddTheOthers(const TLang& L) {
    M().AddMeasure(Field("Amount"), "Filtered", "Filtered", af_Sum);
    pvxAddEventWCode(Slice->GetScript(), L.Language, pvxGetValueEvent, "FilteredOnFilter", L.Pass);
    M().GetMeasure(static_cast<int16_t>(M().GetCount() - 1))->SetFilterScriptFunction("FilteredOnFilter");
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "Healthy " + std::to_string(i);
      M().AddCalcMeasure(name, name, af_Formula, "Healthy" + std::to_string(i) + "OnGetValue", L.Healthy);
    }
  }
  // Every cell of Amount is the sum of its records; every cell of the
  // measures from AFirstLeft on is empty.
  void ExpectAmountRightAndTheRestEmpty(int16_t AFirstLeft) {
    TpvxAxisContainer* x = Slice->XAxisContainer();
    TpvxAxisContainer* y = Slice->YAxisContainer();
    int cells = 0;
    for (int16_t xl = -1; xl < 1; ++xl)
      for (int16_t yl = -1; yl < 1; ++yl)
        for (int32_t xi = 0; xi < x->AxisTree().Level(xl).Count; ++xi)
          for (int32_t yi = 0; yi < y->AxisTree().Level(yl).Count; ++yi) {
            double sum = 0;
            bool any = false;
            for (const TOrder& o : Records)
              if ((xl < 0 || Slice->GetXAxisDimValueLI(xl, xi, 0).AsString() == o.Region) &&
                  (yl < 0 || Slice->GetYAxisDimValueLI(yl, yi, 0).AsString() == o.Category)) {
                sum += o.Amount;
                any = true;
              }
            const Variant amount = Slice->GetMeasureValueXY(xl, yl, xi, yi, 0);
            if (any) {
              ++cells;
              ASSERT_FALSE(amount.IsEmptyOrNull());
              EXPECT_NEAR(amount.AsDouble(), sum, 1e-9 * std::max(1.0, std::fabs(sum)));
            }
            for (int16_t m = AFirstLeft; m < M().GetCount(); ++m)
              EXPECT_TRUE(Slice->GetMeasureValueXY(xl, yl, xi, yi, m).IsEmptyOrNull()) << M().GetMeasure(m)->Name();
          }
    EXPECT_GT(cells, 10);
  }

  TpvxScriptLimits OldLimits;
  std::vector<TOrder> Records;
};

// A looping measure in a Top-N slice: the stop in the build that ranks
// leaves the final build without a script run, the healthy measures and
// the filter included.
TEST_F(StopMessage, ALoopingMeasureNamesItselfAndWhatItLeftUncomputed) {
  for (const TLang& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    Slice->BeginUpdate();
    AddTheOthers(L);
    M().AddCalcMeasure("Loop", "Loop", af_Formula, "LoopOnGetValue", L.Loop);
    // Every category stays: the Top-N condition ranks, it drops nothing.
    Slice->TopNs()->SetTopN(Slice->YAxisContainer()->Fields()->GetItem(0), M().GetMeasure(0), ttMax, 1000, false);
    Messages.clear();
    Slice->EndUpdate();
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_EQ(Messages[0],
              "Error during script calculation: The script ran more than 20000 lines and was stopped in the measure "
              "\"Loop\"." +
                  std::string(kLeft));
    ExpectAmountRightAndTheRestEmpty(1);
    Slice->BeginUpdate();
    Slice->TopNs()->ClearTopN();
    KeepMeasures(1);
    Slice->EndUpdate();
    Messages.clear();
  }
}

// A looping filter leaves the filters after it and every formula.
TEST_F(StopMessage, ALoopingFilterNamesItselfAndWhatItLeftUncomputed) {
  for (const TLang& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    Slice->BeginUpdate();
    M().AddMeasure(Field("Amount"), "Looped", "Looped", af_Sum);
    pvxAddEventWCode(Slice->GetScript(), L.Language, pvxGetValueEvent, "LoopedOnFilter", L.Loop);
    M().GetMeasure(1)->SetFilterScriptFunction("LoopedOnFilter");
    AddTheOthers(L);
    Messages.clear();
    Slice->EndUpdate();
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_EQ(Messages[0],
              "Error during filter calculation: The script ran more than 20000 lines and was stopped in the filter of "
              "the measure \"Looped\"." +
                  std::string(kLeft));
    ExpectAmountRightAndTheRestEmpty(1);
    KeepMeasures(1);
    Messages.clear();
  }
}

}  // namespace
