// A lookup by name that finds nothing gives nil, and a script that then
// reads the item fails with the engine's run-time error, which the slice
// reports once per recalculation: a calculated measure that reads a measure
// deleted under it says so instead of showing empty cells without a word,
// and names itself and the measure (or dimension) it looked for. In every
// script language, for formulas and measure filters.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "foundation/pvxcodeutils.h"
#include "slice/pvxaxis.h"
#include "tests/scripting/bridge/orders_cube.h"

namespace {

constexpr int32_t kRecords = 300;
const std::string kNil = "Object reference is nil";

struct TLang {
  const char* Language;
  const char* Program;
  // A formula reading the measure Orders.
  const char* ReadOrders;
  // A formula reading a dimension, a slice field or a measure by position
  // that the slice does not have.
  const char* ReadMissing[3];
  // A filter reading the slice field "Nope".
  const char* Filter;
};

const TLang kLanguages[] = {
    {"PascalScript",
     "begin\nend.",
     "  Result := Measures['Orders'].Value * 2;",
     {"  Result := Dimensions['Nope'].Value;", "  Result := SliceFields['Nope'].CurrentValue;",
      "  Result := Measures.Items[99].Value;"},
     "  Result := SliceFields['Nope'].CurrentValue > 0;"},
    {"C++Script",
     "{\n}",
     "  Result = Measures[\"Orders\"].Value * 2;",
     {"  Result = Dimensions[\"Nope\"].Value;", "  Result = SliceFields[\"Nope\"].CurrentValue;",
      "  Result = Measures.Items[99].Value;"},
     "  Result = SliceFields[\"Nope\"].CurrentValue > 0;"},
    {"BasicScript",
     "x = 0",
     "  Result = Measures[\"Orders\"].Value * 2",
     {"  Result = Dimensions[\"Nope\"].Value", "  Result = SliceFields[\"Nope\"].CurrentValue",
      "  Result = Measures.Items[99].Value"},
     "  Result = SliceFields[\"Nope\"].CurrentValue > 0"},
    {"JScript",
     "var x = 0;",
     "  Result = Measures[\"Orders\"].Value * 2;",
     {"  Result = Dimensions[\"Nope\"].Value;", "  Result = SliceFields[\"Nope\"].CurrentValue;",
      "  Result = Measures.Items[99].Value;"},
     "  Result = SliceFields[\"Nope\"].CurrentValue > 0;"},
};

class NilLookups : public OrdersSliceTest {
protected:
  void SetUp() override {
    OpenSlice(kRecords);
    LayOutAmountByRegionAndCategory();
  }
  Variant GrandTotal(int32_t AMeasure) {
    return Slice->GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(AMeasure));
  }
  // Every cell of the measure at the deepest levels and the totals.
  bool AllEmpty(int32_t AMeasure) {
    for (int16_t xl = -1; xl < 1; ++xl)
      for (int16_t yl = -1; yl < 1; ++yl)
        for (int32_t xi = 0; xi < Slice->XAxisContainer()->AxisTree().Level(xl).Count; ++xi)
          for (int32_t yi = 0; yi < Slice->YAxisContainer()->AxisTree().Level(yl).Count; ++yi)
            if (!Slice->GetMeasureValueXY(xl, yl, xi, yi, static_cast<int16_t>(AMeasure)).IsEmptyOrNull()) return false;
    return true;
  }
  // One message: the engine's error, then what the procedure looked for
  // (ALookedFor, with the procedure's name) when it was by name.
  void ExpectOneNilReport(const std::string& AKind, const std::string& ALookedFor = {}) {
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_EQ(Messages[0], AKind + " " + kNil + ALookedFor);
    Messages.clear();
  }
};

TEST_F(NilLookups, ADeletedMeasureThatAFormulaReadsIsReported) {
  for (const TLang& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    Slice->BeginUpdate();
    M().AddMeasure(Field("Quantity"), "Orders", "Sum of quantity", af_Sum);
    const int32_t twice = M().AddCalcMeasure("Twice", "Twice", af_Formula, "TwiceOnGetValue", L.ReadOrders);
    Slice->EndUpdate();
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    // While Orders is there the formula reads it.
    EXPECT_EQ(GrandTotal(twice).AsDouble(), 2 * GrandTotal(1).AsDouble());
    Slice->BeginUpdate();
    M().DeleteMeasure(1);
    Slice->EndUpdate();
    const std::string both = ". The measure \"Twice\" reads the measure \"Orders\", which is not in the slice.";
    ExpectOneNilReport("Error during script calculation:", both);
    EXPECT_TRUE(AllEmpty(twice - 1));
    // Every recalculation reports it again, once.
    Slice->InBracket({chs_CapMeasures}, [] {});
    ExpectOneNilReport("Error during script calculation:", both);
    EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
    KeepMeasures(1);
  }
}

TEST_F(NilLookups, EveryLookupThatFindsNothingIsReportedWhenUsed) {
  for (const TLang& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    // The dimension looked for by name is named; the slice's field list is
    // not among what the slice's objects record, and a position has no name.
    const std::string lookedFor[] = {
        ". The measure \"Missing\" reads the dimension \"Nope\", which is not in the slice.", "", ""};
    for (size_t k = 0; k < std::size(L.ReadMissing); ++k) {
      const char* body = L.ReadMissing[k];
      SCOPED_TRACE(body);
      Slice->BeginUpdate();
      // A procedure of its own for each body: a second one of the same
      // name would not be the one called.
      const int32_t m =
          M().AddCalcMeasure("Missing", "Missing", af_Formula, "Missing" + std::to_string(k) + "OnGetValue", body);
      Slice->EndUpdate();
      ExpectOneNilReport("Error during script calculation:", lookedFor[k]);
      EXPECT_TRUE(AllEmpty(m));
      KeepMeasures(1);
      Messages.clear();
    }
    // A filter that reads what is not there counts no record.
    pvxAddEventWCode(Slice->GetScript(), L.Language, pvxGetValueEvent, "AmountOnFilter", L.Filter);
    Slice->BeginUpdate();
    M().GetMeasure(0)->SetFilterScriptFunction("AmountOnFilter");
    Slice->EndUpdate();
    ExpectOneNilReport("Error during filter calculation:");
    EXPECT_TRUE(AllEmpty(0));
    Slice->BeginUpdate();
    M().GetMeasure(0)->SetFilterScriptFunction("");
    Slice->EndUpdate();
    EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
    Messages.clear();
  }
}

}  // namespace
