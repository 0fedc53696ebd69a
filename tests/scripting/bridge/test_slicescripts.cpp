// Calculated measures, measure filters and detail formulas through the real
// slice: a slice over a generated orders cube computes its cell matrix with
// script procedures in each of the four languages, and every cell is
// checked against the same computation in C++. Also: what a recalculation
// compiles, and how failing procedures and scripts are reported.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxservices.h"
#include "rtl/streams.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/scripting/bridge/orders_cube.h"
#include "tools/samplegen.h"

namespace {

// The generated cube has this many records, and the filter, detail and script-object tests scan
// all of them for a cell, so the work grows as cells times records: 112 cells × 3000 records in
// each language.
constexpr int32_t kRecords = 3000;

// One language's way of writing the procedures of the tests.
struct TLangCode {
  const char* Language;
  // UseLanguage replaces the whole script with this text, and the handlers are then added by name.
  // The text must therefore compile on its own.
  const char* Program;  // the empty program the handlers go into
  // The three handlers below are bodies without a procedure header. The header comes from the
  // procedure name and the kind of event given when the body is added.
  const char* Share;    // a calculated measure over two measures and a total
  const char* Filter;   // a measure filter over the current record
  // Runs once for each record with Final false, then once more with Final true. Two records of 10
  // and 20 leave Result at 30 and CustomObject.Value at 2, and the final call adds 2000, giving
  // 2030. This works because the counter starts from zero in each cell.
  const char* Fold;     // a detail formula: sum of amounts + 1000 per record
};

// PascalScript must stay first: the tests that use one language take kLanguages[0] and write their
// handlers and scripts in Pascal. The bodies of one column must compute the same thing in all four
// entries, since one C++ expectation checks them all.
const TLangCode kLanguages[] = {
    {"PascalScript", "begin\nend.",
     "  Result := Measures['Amount'].Value / Measures['Quantity'].Value +\n"
     "    Measures['Amount'].Value * 100 / Measures['Amount'].TotalValueForDims['Region'];",
     "  Result := (SliceFields['Quantity'].CurrentValue > 10) and (SliceFields['Region'].CurrentValue <> 'Europe');",
     "  if Final then Result := Result + CustomObject.Value * 1000\n"
     "  else begin\n"
     "    Result := Result + SliceFields['Amount'].CurrentValue;\n"
     "    CustomObject.Value := CustomObject.Value + 1;\n"
     "  end;"},
    {"C++Script", "{\n}",
     "  Result = Measures[\"Amount\"].Value / Measures[\"Quantity\"].Value +\n"
     "    Measures[\"Amount\"].Value * 100 / Measures[\"Amount\"].TotalValueForDims[\"Region\"];",
     "  Result = (SliceFields[\"Quantity\"].CurrentValue > 10) && (SliceFields[\"Region\"].CurrentValue != \"Europe\");",
     "  if (Final) Result = Result + CustomObject.Value * 1000;\n"
     "  else {\n"
     "    Result = Result + SliceFields[\"Amount\"].CurrentValue;\n"
     "    CustomObject.Value = CustomObject.Value + 1;\n"
     "  }"},
    {"BasicScript", "x = 0",
     "  Result = Measures[\"Amount\"].Value / Measures[\"Quantity\"].Value + "
     "Measures[\"Amount\"].Value * 100 / Measures[\"Amount\"].TotalValueForDims[\"Region\"]",
     "  Result = (SliceFields[\"Quantity\"].CurrentValue > 10) And (SliceFields[\"Region\"].CurrentValue <> \"Europe\")",
     "  If Final Then\n"
     "    Result = Result + CustomObject.Value * 1000\n"
     "  Else\n"
     "    Result = Result + SliceFields[\"Amount\"].CurrentValue\n"
     "    CustomObject.Value = CustomObject.Value + 1\n"
     "  End If"},
    {"JScript", "var x = 0;",
     "  Result = Measures[\"Amount\"].Value / Measures[\"Quantity\"].Value +\n"
     "    Measures[\"Amount\"].Value * 100 / Measures[\"Amount\"].TotalValueForDims[\"Region\"];",
     "  Result = (SliceFields[\"Quantity\"].CurrentValue > 10) && (SliceFields[\"Region\"].CurrentValue != \"Europe\");",
     "  if (Final) Result = Result + CustomObject.Value * 1000;\n"
     "  else {\n"
     "    Result = Result + SliceFields[\"Amount\"].CurrentValue;\n"
     "    CustomObject.Value = CustomObject.Value + 1;\n"
     "  }"},
};

// One record of the cube as the C++ side reads it.
struct TOrder {
  std::string Region, Country, Category;
  double Amount;
  int Quantity;
};

// Builds a new cube and slice for each test, with a plain C++ copy of the records to compute
// expectations from. Messages the engine would show are collected in Messages, so a test can check
// how many came and what they said.
class SliceScripts : public ::testing::Test {
protected:
  void SetUp() override {
    pvxInitScripting();
    // The lambda holds this fixture's pointer, so the old procedure has to be put back in TearDown
    // before the fixture goes away.
    OldShow = pvxSetShowMessageProc([this](const std::string& AMessage) { Messages.push_back(AMessage); });
    Cube = OpenOrdersCube(kRecords);
    Slice = std::make_unique<TpvxSlice>();
    Slice->SetCube(Cube.get());
    Slice->BeginUpdate();
    // The order of the dimensions fixes the level numbers used throughout: Region is x level 0,
    // Country is x level 1 and Category is y level 0. InCell and the path lookups depend on it.
    Slice->XAxisContainer()->AddDimension(Field("Region"));
    Slice->XAxisContainer()->AddDimension(Field("Country"));
    Slice->YAxisContainer()->AddDimension(Field("Category"));
    // Amount becomes measure 0 and Quantity measure 1. Tests read them by these numbers and expect
    // the first measure they add to get index 2.
    M().AddMeasure(Field("Amount"), "Amount", "Sum of amount", af_Sum);
    M().AddMeasure(Field("Quantity"), "Quantity", "Sum of quantity", af_Sum);
    Slice->EndUpdate();
    for (int32_t r = 0; r < kRecords; ++r)
      Records.push_back(
          {Field("Region")->GetUVValueFromRec(r).AsString(), Field("Country")->GetUVValueFromRec(r).AsString(),
           Field("Category")->GetUVValueFromRec(r).AsString(), Field("Amount")->GetUVValueFromRec(r).AsDouble(),
           Field("Quantity")->GetUVValueFromRec(r).AsInteger()});
    // Drops whatever was said during the setup, so that message counts in a test start from zero.
    Messages.clear();
  }
  void TearDown() override {
    // The slice works on the cube through a plain pointer, so it goes first. The message procedure
    // is restored last, which keeps anything said during the destruction in Messages.
    Slice.reset();
    Cube.reset();
    pvxSetShowMessageProc(OldShow);
  }

  TpvxSliceField* Field(const std::string& AName) {
    TpvxSliceField* f = Slice->SliceFields()->GetItemByName(AName);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value. An unknown name is recorded as a failure and null is returned.
    EXPECT_NE(f, nullptr) << AName;
    return f;
  }
  TpvxMeasuresContainer& M() { return *Slice->MeasuresContainer(); }
  // The cast is unchecked and relies on the slice's interpreter being a TpvxQSInterpreter. It is
  // needed for GetErrorMsg and CompileCount.
  TpvxQSInterpreter* Interp() { return static_cast<TpvxQSInterpreter*>(Slice->Interpreter()); }
  void Recalculate() {
    // The bracket's body is empty: naming chs_CapMeasures as the change is enough to have the
    // measures computed again. The tests count on one recalculation for each call, with no change
    // to the script.
    Slice->InBracket({chs_CapMeasures}, [] {});
  }
  // The slice's script: the empty program of a language.
  void UseLanguage(const TLangCode& L) {
    Slice->SetScriptLanguage(L.Language);
    // Replaces the whole text, handlers included. That is why a loop over the languages can add a
    // procedure of the same name, such as ShareOnGetValue, on each pass.
    Slice->GetScript()->SetText(L.Program);
  }

  // Counts the levels of dimensions only. The total at level -1 is not included, so the x axis
  // with Region and Country gives 2.
  int16_t Levels(bool AXAxis) {
    return (AXAxis ? Slice->XAxisContainer() : Slice->YAxisContainer())->AxisTree().LevelCount();
  }
  // Level -1 is accepted too and has one node, the grand total.
  int32_t Nodes(bool AXAxis, int16_t ALevel) {
    return (AXAxis ? Slice->XAxisContainer() : Slice->YAxisContainer())->AxisTree().Level(ALevel).Count;
  }
  // Calls ACheck for every cell of every level pair: (x level, y level,
  // index in x level, index in y level).
  int ForEachCell(const std::function<void(int16_t, int16_t, int32_t, int32_t)>& ACheck) {
    int cells = 0;
    // Both axes start at -1 so that totals are checked as well as inner cells. With this fixture's
    // axes that is 16 x nodes times 7 y nodes, 112 cells.
    for (int16_t xl = -1; xl < Levels(true); ++xl)
      for (int16_t yl = -1; yl < Levels(false); ++yl)
        for (int32_t xi = 0; xi < Nodes(true, xl); ++xi)
          for (int32_t yi = 0; yi < Nodes(false, yl); ++yi) {
            ACheck(xl, yl, xi, yi);
            ++cells;
          }
    // Returned so that a test can prove the walk visited something; checks inside a callback that
    // never ran would pass unnoticed.
    return cells;
  }
  Variant Cell(int16_t AMeasure, int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
    // The indexes count within their own level, not over the whole axis, so xi means nothing
    // without xl. The measure goes last here, unlike in Cell's own parameters.
    return Slice->GetMeasureValueXY(xl, yl, xi, yi, AMeasure);
  }
  // The records of a cell, told by the members on the path of its nodes.
  bool InCell(const TOrder& AOrder, int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
    // Asks a node for the member at each level of its path. A country node (xl = 1) must match on
    // region and country, a region node on region alone, and at level -1 nothing is compared, so
    // the grand total takes every record.
    if (xl >= 0 && Slice->GetXAxisDimValueLI(xl, xi, 0).AsString() != AOrder.Region) return false;
    if (xl >= 1 && Slice->GetXAxisDimValueLI(xl, xi, 1).AsString() != AOrder.Country) return false;
    if (yl >= 0 && Slice->GetYAxisDimValueLI(yl, yi, 0).AsString() != AOrder.Category) return false;
    return true;
  }
  int Count(const std::string& AMessage) const {
    int n = 0;
    for (const std::string& m : Messages) n += m == AMessage;
    return n;
  }

  // Declared before Slice, so that the slice is destroyed first even without TearDown's explicit
  // resets.
  std::unique_ptr<TpvxCube> Cube;
  std::unique_ptr<TpvxSlice> Slice;
  // The position in this vector is the cube's record number, which lets a record index returned by
  // the slice be looked up here directly.
  std::vector<TOrder> Records;
  std::vector<std::string> Messages;
  TpvxShowMessageProc OldShow;
};

void ExpectNear(const Variant& AActual, double AExpected, const std::string& AWhere) {
  // A fatal assertion leaves only this helper, not the test that called it, so a walk goes on to
  // the next cell. It also keeps an empty value from being compared as a number.
  ASSERT_FALSE(AActual.IsEmptyOrNull()) << AWhere;
  // The tolerance is relative for large values and absolute below 1: an expected 5,000,000 allows
  // 0.005, an expected 0.2 allows 1e-9. Sums of doubles may differ in their last digits when added
  // in another order.
  EXPECT_NEAR(AActual.AsDouble(), AExpected, 1e-9 * std::max(1.0, std::fabs(AExpected))) << AWhere;
}

std::string Where(int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
  return std::to_string(xl) + "/" + std::to_string(yl) + " [" + std::to_string(xi) + "," + std::to_string(yi) + "]";
}

TEST_F(SliceScripts, CalculatedMeasureInFourLanguagesMatchesCpp) {
  // The climb to the region below and the cell count at the end assume exactly this layout.
  ASSERT_EQ(Levels(true), 2);
  ASSERT_EQ(Levels(false), 1);
  for (const TLangCode& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L);
    const int32_t share = M().AddCalcMeasure("Share", "Share", af_Formula, "ShareOnGetValue", L.Share);
    ASSERT_EQ(share, 2);
    ASSERT_EQ(Interp()->GetErrorMsg(), "") << Slice->GetScript()->Text();
    // The streamed part is evaluated only when the check fails, so front() isn't called on an
    // empty vector.
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    const int cells = ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      const Variant amount = Cell(0, xl, yl, xi, yi);
      // No record lies behind such a cell, and the calculated measure has to stay empty there too
      // instead of showing a zero or a division error.
      if (amount.IsEmptyOrNull()) {
        EXPECT_TRUE(Cell(share, xl, yl, xi, yi).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
        return;
      }
      // The total over the region alone: the cell's region (or the grand
      // total above it) over every category.
      const int16_t tl = std::min<int16_t>(xl, 0);
      int32_t ti = xi;
      // Climbs from the cell's node to its region by parent index. A country cell takes one step;
      // region and total cells take none and keep xi.
      for (int16_t l = xl; l > tl; --l)
        ti = Slice->XAxisContainer()->AxisTree().Level(l).Nodes[static_cast<size_t>(ti)].IndParent;
      // With an amount of 200, a quantity of 10 and a region total of 1000 this is 20 + 20 = 40.
      // The divisor is read at y level -1, so it covers all categories even when the cell belongs
      // to one.
      const double expected = amount.AsDouble() / Cell(1, xl, yl, xi, yi).AsDouble() +
                              amount.AsDouble() * 100 / Cell(0, tl, -1, ti, 0).AsDouble();
      ExpectNear(Cell(share, xl, yl, xi, yi), expected, Where(xl, yl, xi, yi));
    });
    // One total, 5 regions and 10 countries across, by one total and 6 categories down: 112 cells.
    // A change in the generated data shows up here first.
    EXPECT_EQ(cells, (1 + 5 + 10) * (1 + 6));
    // Frees index 2 again, which the next language's pass asserts.
    M().DeleteMeasure(static_cast<int16_t>(share));
  }
}

TEST_F(SliceScripts, MeasureFilterInFourLanguagesMatchesCpp) {
  // Must say the same as the Filter bodies. The bound is strict: a quantity of 10 is rejected and
  // 11 passes.
  auto passes = [](const TOrder& O) { return O.Quantity > 10 && O.Region != "Europe"; };
  for (const TLangCode& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L);
    // A filter has no measure of its own to bring its code along, so the handler is put into the
    // script first and then attached to the Amount measure by name.
    pvxAddEventWCode(Slice->GetScript(), L.Language, pvxGetValueEvent, "AmountOnFilter", L.Filter);
    M().GetMeasure(0)->SetFilterScriptFunction("AmountOnFilter");
    ASSERT_EQ(Interp()->GetErrorMsg(), "") << Slice->GetScript()->Text();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    int empty = 0;
    ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      double sum = 0;
      int passed = 0;
      for (const TOrder& o : Records)
        if (InCell(o, xl, yl, xi, yi) && passes(o)) {
          sum += o.Amount;
          ++passed;
        }
      if (passed == 0) {
        // A cell whose records were all rejected must be empty, not a sum of zero.
        EXPECT_TRUE(Cell(0, xl, yl, xi, yi).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
        ++empty;
      } else {
        ExpectNear(Cell(0, xl, yl, xi, yi), sum, Where(xl, yl, xi, yi));
      }
    });
    // Makes sure the empty branch was really taken. Without it, a run in which no cell lost all
    // its records would leave that rule untested.
    EXPECT_GT(empty, 0) << "Europe's cells count no record";
    // The other measure is not filtered.
    int32_t quantity = 0;
    for (const TOrder& o : Records) quantity += o.Quantity;
    EXPECT_EQ(Cell(1, -1, -1, 0, 0).AsInteger(), quantity);
    // Detaches the handler before the next pass replaces the script, since the measure refers to
    // it by name and would otherwise name a procedure that is gone.
    M().GetMeasure(0)->SetFilterScriptFunction("");
  }
}

TEST_F(SliceScripts, DetailFormulaInFourLanguagesMatchesCpp) {
  for (const TLangCode& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L);
    const int32_t fold = M().AddCalcMeasure("Fold", "Fold", af_FormulaDetail, "FoldOnGetValue", L.Fold);
    ASSERT_EQ(Interp()->GetErrorMsg(), "") << Slice->GetScript()->Text();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      double sum = 0;
      int records = 0;
      for (const TOrder& o : Records)
        if (InCell(o, xl, yl, xi, yi)) {
          sum += o.Amount;
          ++records;
        }
      // Cells without records are left out; this test makes no statement about what they show.
      if (records == 0) return;
      // Amounts of 5, 7 and 8 give 20 + 3000 = 3020. The thousands show that the final call came
      // once and that the counter began anew for this cell, while the sum shows that each record
      // was passed once.
      ExpectNear(Cell(static_cast<int16_t>(fold), xl, yl, xi, yi), sum + 1000.0 * records, Where(xl, yl, xi, yi));
    });
    M().DeleteMeasure(static_cast<int16_t>(fold));
  }
}

// A calculated measure switched to a detail formula keeps its handler of
// one parameter, which the detail formula's two (Result, Final) do not fit:
// one clear message naming the procedure, and empty cells.
TEST_F(SliceScripts, AFormulaHandlerCalledAsADetailFormulaIsReportedClearly) {
  for (const TLangCode& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L);
    const int32_t calc = M().AddCalcMeasure("Share", "Share", af_Formula, "ShareOnGetValue", L.Share);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    // Proves the handler works as a plain formula first, so the empty cells further down come from
    // the switch alone.
    ASSERT_FALSE(Cell(static_cast<int16_t>(calc), -1, -1, 0, 0).IsEmptyOrNull());
    // Changes the kind of the measure but not its procedure, and recalculates at once. The message
    // is there without a call of Recalculate.
    M().GetMeasure(static_cast<int16_t>(calc))->SetAgrFunc(af_FormulaDetail);
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_EQ(Messages[0],
              "Error during script calculation: The procedure ShareOnGetValue has 1 parameter but is called with 2");
    ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      EXPECT_TRUE(Cell(static_cast<int16_t>(calc), xl, yl, xi, yi).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
    });
    // The next language's pass asserts an empty list before it switches its own measure.
    Messages.clear();
    M().DeleteMeasure(static_cast<int16_t>(calc));
  }
}

TEST_F(SliceScripts, ScriptObjectsReadTheSliceOfTheCurrentCell) {
  UseLanguage(kLanguages[0]);
  // Puts the reported levels and captions into the text, so a wrong current cell is visible in it.
  // The grand total gives "|-1-1", and a country by category cell gives country, category and "10"
  // joined by bars.
  const int32_t country = M().AddCalcMeasure(
      "Where", "Where", af_Formula, "WhereOnGetValue",
      "  Result := Dimensions.Items[0].CurrentCaption + '|' + IntToStr(Dimensions.XLevel) +\n"
      "    IntToStr(Dimensions.YLevel);\n"
      "  if Dimensions.XLevel >= 1 then Result := Dimensions['Country'].CurrentValue + '|' + Result;");
  // Reads a neighbouring column from inside a formula, which must not disturb the current cell
  // seen by the other measures.
  const int32_t next = M().AddCalcMeasure("Next", "Next", af_Formula, "NextOnGetValue",
                                          "  Result := Measures['Amount'].ColOffsetValue[1];");
  // Packs two facts into one number: 5 records whose first has a quantity of 7 give 5007. No
  // filter is set on the slice, so a result of -1 would mean IsFiltered answered wrongly.
  const int32_t detail =
      M().AddCalcMeasure("Detail", "Detail", af_Formula, "DetailOnGetValue",
                         "  Result := Measures.RecordCount * 1000 + Measures.DetailValue[0, 'Quantity'];\n"
                         "  if SliceFields['Region'].IsFiltered then Result := -1;");
  ASSERT_EQ(Interp()->GetErrorMsg(), "") << Slice->GetScript()->Text();
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  // Dimensions lists the row axis' level, then the column axis' levels.
  ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
    // The record checks below need at least one record behind the cell.
    if (Cell(0, xl, yl, xi, yi).IsEmptyOrNull()) return;
    const std::string countryText = xl >= 1 ? Slice->GetXAxisDimValueLI(xl, xi, 1).AsString() + "|" : std::string();
    const std::string categoryText = yl >= 0 ? Slice->GetYAxisDimCaptionLI(yl, yi, 0) : std::string();
    EXPECT_EQ(Cell(static_cast<int16_t>(country), xl, yl, xi, yi).AsString(),
              countryText + categoryText + "|" + std::to_string(xl) + std::to_string(yl))
        << Where(xl, yl, xi, yi);
    // The next column under the same parent, at the cell's own level.
    const int32_t to = xl >= 0 ? Slice->XAxisContainer()->CellIndexWithOffset(xl, xl, xi, 1) : -1;
    const Variant expected = to < 0 ? Unassigned() : Cell(0, xl, yl, to, yi);
    const Variant actual = Cell(static_cast<int16_t>(next), xl, yl, xi, yi);
    if (expected.IsEmptyOrNull())
      EXPECT_TRUE(actual.IsEmptyOrNull()) << Where(xl, yl, xi, yi);
    else
      ExpectNear(actual, expected.AsDouble(), Where(xl, yl, xi, yi));
    // The records behind the cell: their number and the first one's value.
    int records = 0;
    int firstQuantity = -1;
    // GetDetailRecords takes its levels and indexes with the base axis first, so x and y are
    // swapped when the base axis is y.
    const bool baseIsX = M().BaseAxisIsX();
    const int32_t first =
        M().GetDetailRecords(baseIsX ? xl : yl, baseIsX ? yl : xl, baseIsX ? xi : yi, baseIsX ? yi : xi, 0);
    for (const TOrder& o : Records) records += InCell(o, xl, yl, xi, yi);
    // Looked up only for a valid index, because this line runs before the assertion on first.
    if (first >= 0) firstQuantity = Records[static_cast<size_t>(first)].Quantity;
    ASSERT_GE(first, 0) << Where(xl, yl, xi, yi);
    EXPECT_TRUE(InCell(Records[static_cast<size_t>(first)], xl, yl, xi, yi)) << Where(xl, yl, xi, yi);
    EXPECT_EQ(Cell(static_cast<int16_t>(detail), xl, yl, xi, yi).AsInteger(), records * 1000 + firstQuantity)
        << Where(xl, yl, xi, yi);
  });
}

TEST_F(SliceScripts, IndexesFromAScriptOutsideTheSliceReadNothing) {
  UseLanguage(kLanguages[0]);
  // Each read points outside the slice in its own way: 65536 would become the valid level 0 if cut
  // to 16 bits, the largest offsets would overflow when added to an index, and 'amount' differs
  // from the field's name in case only.
  const char* kReads[] = {
      "Measures['Amount'].ColRowOffsetValueWLevel[1, 0, 65536, 0]",
      "Measures['Amount'].ColRowOffsetValueWLevel[0, 1, 0, -7]",
      "Measures['Amount'].ColOffsetValue[2147483647]",
      "Measures['Amount'].RowOffsetValue[-2147483647]",
      "Measures.DetailValue[-1, 'Amount']",
      "Measures.DetailValue[100000000, 'Amount']",
      "Measures.DetailValue[0, 'amount']",
      "Measures['Amount'].ColOffsetValueWithDimValue['No such member']",
  };
  int n = 0;
  for (const char* read : kReads) {
    SCOPED_TRACE(read);
    // The measures pile up during the loop, so each needs a name and a procedure of its own: Read0
    // with Read0OnGetValue, then Read1 and so on.
    const std::string name = "Read" + std::to_string(n++);
    const int32_t m =
        M().AddCalcMeasure(name, name, af_Formula, name + "OnGetValue", std::string("  Result := ") + read + ";");
    ASSERT_GE(m, 0);
    // An index outside the slice is an empty value and not a script error, so nothing may be
    // reported.
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      EXPECT_TRUE(Cell(static_cast<int16_t>(m), xl, yl, xi, yi).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
    });
  }
}

TEST_F(SliceScripts, ARecalculationWithoutChangesCompilesNothing) {
  UseLanguage(kLanguages[0]);
  M().AddCalcMeasure("Twice", "Twice", af_Formula, "TwiceOnGetValue", "  Result := Measures['Amount'].Value * 2;");
  // Taken after the measure was added, so the compilations needed for that are not counted below.
  const int32_t compiles = Interp()->CompileCount();
  Recalculate();
  Recalculate();
  EXPECT_EQ(Interp()->CompileCount(), compiles);
  ExpectNear(Cell(2, -1, -1, 0, 0), Cell(0, -1, -1, 0, 0).AsDouble() * 2, "grand total");

  // An edit of the slice's script, or of the cube's common script, compiles
  // once more, and only once.
  Slice->GetScript()->Add("");
  Recalculate();
  Recalculate();
  // Adding an empty line is enough: a changed text leads to a new compilation even if the code
  // means the same. The second recalculation finds the text unchanged.
  EXPECT_EQ(Interp()->CompileCount(), compiles + 1);
  TStrings* common = Cube->GetCommonScript();
  const std::string commonText = common->Text();
  // This script belongs to the cube, not to the slice, yet the slice has to notice the edit and
  // compile again.
  common->SetText("procedure Helper;\nbegin\nend;\nbegin\nend.");
  Recalculate();
  Recalculate();
  EXPECT_EQ(Interp()->CompileCount(), compiles + 2);
  common->SetText(commonText);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(SliceScripts, AFailingMeasureShowsOneMessagePerRecalculationAndStaysUnassigned) {
  UseLanguage(kLanguages[0]);
  // Fails on every cell: there is no measure of that name.
  const int32_t bad = M().AddCalcMeasure("Bad", "Bad", af_Formula, "BadOnGetValue",
                                         "  Result := Measures['NoSuchMeasure'].ColOffsetValue[1];");
  // Adding the measure already recalculates. The procedure fails in each of the cells, but one
  // recalculation shows a single message.
  ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(Messages[0].rfind("Error during script calculation: ", 0), 0u) << Messages[0];
  ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
    EXPECT_TRUE(Cell(static_cast<int16_t>(bad), xl, yl, xi, yi).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
  });
  // The other measures are computed as ever.
  EXPECT_FALSE(Cell(0, -1, -1, 0, 0).IsEmptyOrNull());
  Recalculate();
  EXPECT_EQ(Messages.size(), 2u) << "one more for the next recalculation";
}

TEST_F(SliceScripts, AScriptThatDoesNotCompileIsReportedOnEveryRecalculation) {
  UseLanguage(kLanguages[0]);
  // The expression lacks its right operand, so the script fails to compile and the procedure never
  // runs.
  const int32_t calc = M().AddCalcMeasure("Calc", "Calc", af_Formula, "CalcOnGetValue", "  Result := 1 +;");
  ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
  EXPECT_EQ(Messages[0].rfind("Error during script calculation: ", 0), 0u) << Messages[0];
  EXPECT_GT(Messages[0].size(), std::string("Error during script calculation: ").size()) << "the compiler's message";
  const int32_t compiles = Interp()->CompileCount();
  Recalculate();
  ASSERT_EQ(Messages.size(), 2u);
  // The repeated report must carry the same text although nothing was compiled again, so the error
  // has to be kept along with the failed result.
  EXPECT_EQ(Messages[1], Messages[0]);
  EXPECT_EQ(Interp()->CompileCount(), compiles) << "a failed compilation is kept until the script changes";
  EXPECT_TRUE(Cell(static_cast<int16_t>(calc), -1, -1, 0, 0).IsEmptyOrNull());

  // Mended, it compiles and computes.
  Slice->GetScript()->SetText(
      "procedure CalcOnGetValue(var Result: Variant);\nbegin\n  Result := 1;\nend;\n\nbegin\nend.");
  Recalculate();
  // Still the two messages from before: the good script adds none, and the old error is not shown
  // again.
  EXPECT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Cell(static_cast<int16_t>(calc), -1, -1, 0, 0).AsInteger(), 1);
}

TEST_F(SliceScripts, AFailingCommonScriptIsReportedAndNotSilentlyEmpty) {
  UseLanguage(kLanguages[0]);
  const int32_t calc =
      M().AddCalcMeasure("Calc", "Calc", af_Formula, "CalcOnGetValue", "  Result := Measures['Amount'].Value;");
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  TStrings* common = Cube->GetCommonScript();
  // Kept to restore the cube's script later, which shows that the slice recovers without an edit
  // of its own script.
  const std::string commonText = common->Text();
  common->SetText("begin\n  x := ;\nend.");
  Recalculate();
  Recalculate();
  EXPECT_EQ(Messages.size(), 2u) << "once per recalculation, the later one too";
  EXPECT_TRUE(Cell(static_cast<int16_t>(calc), -1, -1, 0, 0).IsEmptyOrNull());
  common->SetText(commonText);
  Recalculate();
  EXPECT_EQ(Messages.size(), 2u);
  ExpectNear(Cell(static_cast<int16_t>(calc), -1, -1, 0, 0), Cell(0, -1, -1, 0, 0).AsDouble(), "grand total");
}


// A procedure that leaves its Result unset in a cell: the cell is what a
// fresh slice over the same layout shows, not a value a recalculation
// before left in the procedure's parameter (after a measure it reads was
// deleted, or made a formula without procedure, every cell kept the last
// value of the old computation). Reading the deleted measure is the
// engine's error, reported by each slice's recalculation.
TEST_F(SliceScripts, AnUnsetResultIsWhatAFreshSliceShows) {
  struct TCase {
    const char* What;
    std::function<void(TpvxMeasuresContainer&)> Change;
    // The messages expected from the change and from loading the fresh slice together, in order.
    std::vector<std::string> Said;
  };
  const std::string nil =
      "Error during script calculation: Object reference is nil. The measure \"Per order\" reads the measure "
      "\"Orders\", which is not in the slice.";
  // In both cases PerOrder never assigns its Result: either reading the deleted measure raises the
  // error, or the value of Orders is empty and the condition fails. The first case says the
  // message twice, once for each slice's recalculation.
  const TCase cases[] = {
      {"the measure read deleted", [](TpvxMeasuresContainer& C) { C.DeleteMeasure(2, true); }, {nil, nil}},
      {"the measure read made a formula without procedure",
       [](TpvxMeasuresContainer& C) { C.GetMeasure(2)->SetAgrFunc(af_Formula); },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Messages.clear();
    UseLanguage(kLanguages[0]);
    M().AddMeasure(Field("Amount"), "Orders", "Orders", af_Count);
    const int32_t per = M().AddCalcMeasure("PerOrder", "Per order", af_Formula, "PerOrderOnGetValue",
                                           "  if Measures['Orders'].Value > 0 then\n"
                                           "    Result := Measures['Amount'].Value / Measures['Orders'].Value;");
    ASSERT_EQ(per, 3);
    // There must be a computed value before the change, or there would be no old result that could
    // wrongly survive it.
    ASSERT_FALSE(Cell(3, -1, -1, 0, 0).IsEmptyOrNull());
    c.Change(M());
    // The measure is looked up anew because its index depends on the case: 2 once Orders is
    // deleted, still 3 when Orders only changes its kind.
    const auto calc = static_cast<int16_t>(M().GetCount() - 1);
    ASSERT_EQ(M().GetMeasure(calc)->Name(), "PerOrder");

    TMemoryStream layout;
    Slice->SaveToStream(&layout, {});
    // Writing leaves the position at the end of the stream, and loading has to start from the
    // beginning.
    layout.SetPosition(0);
    // Shares the fixture's cube but has never computed these measures, so it has no earlier
    // results to show. It is destroyed at the end of each pass, well before the cube.
    TpvxSlice fresh;
    fresh.SetCube(Cube.get());
    ASSERT_TRUE(fresh.LoadFromStream(&layout));
    const int cells = ForEachCell([&](int16_t xl, int16_t yl, int32_t xi, int32_t yi) {
      const Variant shown = Cell(calc, xl, yl, xi, yi);
      EXPECT_TRUE(shown.IsEmptyOrNull()) << Where(xl, yl, xi, yi) << ": " << shown.AsString();
      EXPECT_TRUE(fresh.GetMeasureValueXY(xl, yl, xi, yi, calc).IsEmptyOrNull()) << Where(xl, yl, xi, yi);
    });
    EXPECT_GT(cells, 10);
    // Compares the whole list, so an extra message fails the test just as a missing one does.
    EXPECT_EQ(Messages, c.Said);
    while (M().GetCount() > 2) M().DeleteMeasure(static_cast<int16_t>(M().GetCount() - 1), true);
  }
}

}  // namespace
