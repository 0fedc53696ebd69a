// The script-visible slice objects as scripts see them: items by name,
// caption and index with their caches, the current cell's values, offsets
// and totals, detail records, the field list and the custom object; and a
// calculated measure and a measure filter written in each of the four
// languages against the same computation in C++.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/pvxcodeutils.h"
#include "rtl/exceptions.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "scripting/engine/qs_objects.h"
#include "tests/scripting/bridge/slice_double.h"

namespace {

// Fixture that gives each test its own slice, so filters, flags and compiled scripts set by one
// test never reach the next. Eval compiles an expression into a handler named E and runs it for
// one cell. At then reruns the same compiled E for other cells, so a test can compile once and
// probe several positions. Expected values come from reading the slice directly through Sales or
// Cell.
class ScriptObjects : public ::testing::Test {
protected:
  void SetUp() override {
    pvxInitScripting();
    Slice = std::make_unique<TSliceDouble>();
  }

  // Evaluates a Pascal expression in a handler run for the given cell.
  Variant Eval(const std::string& Expr, int16_t b = 0, int16_t s = 0, int32_t i = 0, int32_t j = 0) {
    // Order matters: the script is reduced to an empty Pascal program, the handler is added to it,
    // and only then does PreparePass compile the text. The expression is pasted after "Result :=
    // ", so it has to be a single Pascal expression; statements need a script set by hand.
    TStrings* script = Slice->Interpreter->GetScript();
    pvxEmptyCode(script, "PascalScript");
    pvxAddEventWCode(script, "PascalScript", pvxGetValueEvent, "E", "  Result := " + Expr + ";");
    Slice->PreparePass();
    // A compile error is reported with the expression that caused it, but it does not stop the
    // test; At still runs afterwards.
    EXPECT_EQ(Slice->Interpreter->GetErrorMsg(), "") << Expr;
    return At(b, s, i, j);
  }
  // Runs the compiled handler E for a cell within the current pass.
  Variant At(int16_t b, int16_t s, int32_t i, int32_t j) {
    // Measures and Dimensions are each told the current cell, so both calls must carry the same
    // coordinates or a script mixing the two objects would see different cells. b and i are the
    // column level and index, s and j the row level and index; level -1 stands for the total.
    Slice->Measures->SetCurrentCell(true, 1, Slice->YLevelCount(), b, s, i, j);
    Slice->Dimensions->SetCurrentCell(true, 1, Slice->YLevelCount(), b, s, i, j);
    // E is looked up on every call, so the handler that runs is the one from the latest
    // compilation.
    return Slice->Interpreter->CallFunction(Slice->Interpreter->GetFunctionPointer("E"), Null());
  }
  // The stored value of measure 0, read without any script, as the reference for script results.
  double Sales(int16_t b, int16_t s, int32_t i, int32_t j) { return Slice->Cell(0, b, s, i, j).AsDouble(); }

  std::unique_ptr<TSliceDouble> Slice;
};

}  // namespace

TEST_F(ScriptObjects, MeasuresByNameCaptionAndIndex) {
  // The calculated measure is added after the built-in one, which gives a count of 2 and puts it
  // at index 1.
  Slice->AddCalculated("Twice");
  EXPECT_EQ(Eval("Measures.Count").AsInteger(), 2);
  // Lookup by field name ignores case, and so does lookup by caption on the next line; the
  // original spelling is returned.
  EXPECT_EQ(Eval("Measures['sales'].FieldName").AsString(), "Sales");
  EXPECT_EQ(Eval("Measures.ItemByCaption['SUM OF SALES'].Caption").AsString(), "Sum of sales");
  EXPECT_EQ(Eval("Measures.Items[1].FieldName").AsString(), "Twice");
  // Misses are nil; negative and past-the-end indexes too.
  EXPECT_TRUE(Eval("Measures.Items[Measures.Count] = nil").AsBoolean());
  EXPECT_TRUE(Eval("Measures.Items[-1] = nil").AsBoolean());
  EXPECT_TRUE(Eval("Measures['Nothing'] = nil").AsBoolean());
  EXPECT_TRUE(Eval("Measures.ItemByCaption['Nothing'] = nil").AsBoolean());
}

TEST_F(ScriptObjects, ItemsAreCachedForOnePass) {
  // The objects are fetched directly here, because pointer identity is what shows that name, other
  // casing and index all lead to one cached item.
  auto* measures = static_cast<TMeasures*>(Slice->Measures.get());
  TMeasure* a = measures->ItemByName("sales");
  EXPECT_EQ(measures->ItemByName("Sales"), a);
  EXPECT_EQ(measures->Items(0), a);
  EXPECT_EQ(measures->IndexOf("SALES"), 0);
  // A script keeps the handle; the next pass frees the item, and the old
  // handle then reads as an invalid object, not as freed memory.
  const Variant handle = qsObjectToVariant(a);
  // Stands in for the start of a new pass: it drops the cached items that scripts may still hold
  // handles to.
  measures->ClearItems();
  EXPECT_THROW(qsVariantToObject(handle), EqsScriptError);
  // The new item is checked by field name and not compared with the old pointer, since the
  // allocator may hand out the same address again.
  TMeasure* b = measures->ItemByName("Sales");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetFieldName(), "Sales");
}

TEST_F(ScriptObjects, CurrentValueCaptionAndOffsets) {
  // Column 1, row 2 of the base levels. The line after it repeats the check through At, which
  // shows that the compiled handler can be rerun without another Eval.
  EXPECT_EQ(Eval("Measures['Sales'].CurrentValue", 0, 0, 1, 2).AsDouble(), Sales(0, 0, 1, 2));
  EXPECT_EQ(At(0, 0, 1, 2).AsDouble(), Sales(0, 0, 1, 2));
  EXPECT_EQ(Eval("Measures['Sales'].Value", -1, -1, 0, 0).AsDouble(), Sales(-1, -1, 0, 0));
  // The caption is the cell's value as text with a dollar sign in front, so it differs from the
  // plain value.
  EXPECT_EQ(Eval("Measures['Sales'].CurrentCaption", 0, 0, 0, 0).AsString(),
            "$" + Slice->Cell(0, 0, 0, 0, 0).AsString());
  // Columns are years (base axis X), rows regions.
  Eval("Measures['Sales'].ColOffsetValue[1]");
  // Offset 1 moves from column 0 to column 1 and keeps row 1. The Eval before it only compiles E;
  // its own result for cell (0, 0) is dropped.
  EXPECT_EQ(At(0, 0, 0, 1).AsDouble(), Sales(0, 0, 1, 1));
  EXPECT_TRUE(At(0, 0, 2, 1).IsEmpty());  // the last year has no next one
  // Offset 0 must be the current cell itself; the four-language scripts further down rely on this.
  Eval("Measures['Sales'].ColOffsetValue[0] = Measures['Sales'].CurrentValue");
  EXPECT_TRUE(At(0, 0, 1, 1).AsBoolean());
  // A negative offset goes back: row 1 reads row 0, while row 0 has no previous row and yields
  // Unassigned.
  Eval("Measures['Sales'].RowOffsetValue[-1]");
  EXPECT_EQ(At(0, 0, 1, 1).AsDouble(), Sales(0, 0, 1, 0));
  EXPECT_TRUE(At(0, 0, 1, 0).IsEmpty());
  Eval("Measures['Sales'].ColRowOffsetValue[1, 1]");
  // Both axes shift at once, so (0, 0) reads (1, 1).
  EXPECT_EQ(At(0, 0, 0, 0).AsDouble(), Sales(0, 0, 1, 1));
  Eval("Measures['Sales'].ColRowOffsetValueWLevel[1, 0, 0, 0]");
  // The first index is the column shift: cell (0, 2) reads (1, 2), with the row left as it was.
  EXPECT_EQ(At(0, 0, 0, 2).AsDouble(), Sales(0, 0, 1, 2));
  Eval("Measures['Sales'].ColOffsetValueWithDimValue[2022]");
  // The target column is found by its member and not by distance: 2022 is column 2, whichever
  // column the current cell is in. Row 1 is kept.
  EXPECT_EQ(At(0, 0, 0, 1).AsDouble(), Sales(0, 0, 2, 1));
  // A year that is no member of the axis gives Unassigned and raises no error.
  Eval("Measures['Sales'].ColOffsetValueWithDimValue[1999]");
  EXPECT_TRUE(At(0, 0, 0, 1).IsEmpty());
  Eval("Measures['Sales'].RowOffsetValueWithDimValue['West']");
  // West is row 2, so the cell in column 1 reads (1, 2).
  EXPECT_EQ(At(0, 0, 1, 0).AsDouble(), Sales(0, 0, 1, 2));
}

TEST_F(ScriptObjects, TotalsByDimensionNames) {
  Eval("Measures['Sales'].TotalValueForDims['Year']");
  // Dimensions named in the list stay at the current member and the others collapse to their
  // total. With only Year named, column 1 is kept and the row goes to level -1, index 0.
  EXPECT_EQ(At(0, 0, 1, 2).AsDouble(), Sales(0, -1, 1, 0));
  Eval("Measures['Sales'].TotalValueForDims[' Region , Year ']");
  // Naming both dimensions leaves nothing to collapse, so the result is the cell itself. Spaces
  // around the names and the order of the names make no difference.
  EXPECT_EQ(At(0, 0, 1, 2).AsDouble(), Sales(0, 0, 1, 2));
  Eval("Measures['Sales'].TotalValueForDims['']");
  EXPECT_EQ(At(0, 0, 1, 2).AsDouble(), Sales(-1, -1, 0, 0));
  // On an additional-total cell: Unassigned.
  Slice->Measures->SetCurrentCell(true, 1, 1, 0, 0, 1, 2, 0, -1);
  // At never passes the last two arguments of SetCurrentCell, so the cell is set by hand above and
  // the measure is asked directly, without a script.
  auto* m = static_cast<TMeasures*>(Slice->Measures.get())->ItemByName("Sales");
  EXPECT_TRUE(m->TotalValueForDims("").IsEmpty());
}

TEST_F(ScriptObjects, DimensionsOfPagesAndAxes) {
  // Adds a second row level under Region. It has to be set before the first Eval, because the
  // dimensions and the level count passed by At depend on it.
  Slice->WithCities = true;
  // One page field, two row levels and one column level. The index order follows the same
  // sequence: Product at 0, the rows from 1, Year at 3.
  EXPECT_EQ(Eval("Dimensions.Count").AsInteger(), 1 + 2 + 1);
  EXPECT_EQ(Eval("Dimensions.Items[0].FieldName").AsString(), "Product");
  EXPECT_EQ(Eval("Dimensions.Items[1].FieldName").AsString(), "Region");
  EXPECT_EQ(Eval("Dimensions.Items[3].FieldName").AsString(), "Year");
  EXPECT_TRUE(Eval("Dimensions.Items[4] = nil").AsBoolean());
  EXPECT_TRUE(Eval("Dimensions.Items[-1] = nil").AsBoolean());
  EXPECT_EQ(Eval("Dimensions.ItemByCaption['order YEAR'].FieldName").AsString(), "Year");
  // Two small numbers are packed into one result: 1 column level * 10 + 2 row levels = 12.
  EXPECT_EQ(Eval("Dimensions.XAxisLevelsCount * 10 + Dimensions.YAxisLevelsCount").AsInteger(), 12);
  // A page field has no current member.
  EXPECT_TRUE(Eval("Dimensions['Product'].CurrentValue").IsNull());
  EXPECT_EQ(Eval("Dimensions['Product'].CurrentCaption").AsString(), "");
  // Axis members on the current cell's path, sub-group level included.
  EXPECT_EQ(Eval("Dimensions['Year'].CurrentValue", 0, 1, 1, 3).AsInteger(), 2021);
  // Row 3 on the city level lies under North, so Region reports the parent member on the path,
  // while YAxisItems[1] reports the city itself.
  EXPECT_EQ(Eval("Dimensions['Region'].CurrentCaption", 0, 1, 1, 3).AsString(), "<North>");
  EXPECT_EQ(Eval("Dimensions.YAxisItems[1].CurrentValue", 0, 1, 1, 3).AsString(), "North-1");
  // SubGroup leads from Region to the level nested below it, the same one as YAxisItems[1]. Year
  // has no nested level, so its SubGroup is nil.
  EXPECT_EQ(Eval("Dimensions['Region'].SubGroup.CurrentValue", 0, 1, 1, 3).AsString(), "North-1");
  EXPECT_TRUE(Eval("Dimensions['Year'].SubGroup = nil").AsBoolean());
  EXPECT_TRUE(Eval("Dimensions.YAxisItems[2] = nil").AsBoolean());
  EXPECT_TRUE(Eval("Dimensions.XAxisItems[-1] = nil").AsBoolean());
  // On the grand total every axis dimension is Unassigned and both total
  // flags are set.
  EXPECT_TRUE(
      Eval(
          "(VarType(Dimensions['Year'].CurrentValue) = varEmpty) and (VarType(Dimensions['Region'].CurrentValue) = varEmpty)"
          " and Dimensions.IsTotalByCol and Dimensions.IsTotalByRow",
          -1, -1, 0, 0)
          .AsBoolean());
  // With cities present, level 1 is the innermost row level and so no total. Level 0 is a region
  // summed over its cities, which counts as a total although it is not the grand total.
  EXPECT_FALSE(Eval("Dimensions.IsTotalByRow", 0, 1, 0, 0).AsBoolean());
  EXPECT_TRUE(Eval("Dimensions.IsTotalByRow", 0, 0, 0, 0).AsBoolean());
  // Column level 0 * 10 + row level 1 = 1.
  EXPECT_EQ(Eval("Dimensions.XLevel * 10 + Dimensions.YLevel", 0, 1, 0, 0).AsInteger(), 1);
  // Column level -1 * 10, plus row level 0, row 0 and column 0, gives -10. Both objects
  // contribute, so the sum also checks that they agree on the cell.
  EXPECT_EQ(Eval("Measures.XLevel * 10 + Measures.YLevel + Measures.Row + Dimensions.Col", -1, 0, 0, 0).AsInteger(),
            -10);
}

TEST_F(ScriptObjects, DetailRecordsOfTheCurrentCell) {
  const int32_t n = Slice->GetDetailRecordsCount(0, 0, 1, 2);
  // Record 1 of the cell is read below, so the cell needs at least two records for the test to
  // mean anything.
  ASSERT_GT(n, 1);
  EXPECT_EQ(Eval("Measures.RecordCount", 0, 0, 1, 2).AsInteger(), n);
  // Translates the position within the cell into an index into Records; scripts use the first, the
  // C++ side the second.
  const int32_t rec = Slice->GetDetailRecord(0, 0, 1, 2, 1);
  EXPECT_EQ(Eval("Measures.DetailValue[1, 'Sales']", 0, 0, 1, 2).AsDouble(), Slice->Records[rec].Sales);
  // Past the last record, a negative record or an unknown (or wrongly
  // cased) field name: Unassigned.
  EXPECT_TRUE(Eval("Measures.DetailValue[Measures.RecordCount, 'Sales']", 0, 0, 1, 2).IsEmpty());
  EXPECT_TRUE(Eval("Measures.DetailValue[-1, 'Sales']", 0, 0, 1, 2).IsEmpty());
  EXPECT_TRUE(Eval("Measures.DetailValue[0, 'sales']", 0, 0, 1, 2).IsEmpty());
  // PrepareDetailInfo is called as a statement, which Eval cannot wrap, so the whole program is
  // given. The 7 shows that the handler ran on past that call.
  Slice->Interpreter->GetScript()->SetText(
      "procedure E(var Result: Variant);\nbegin\n  Measures.PrepareDetailInfo;\n  Result := 7;\nend;\nbegin\nend.");
  Slice->PreparePass();
  EXPECT_EQ(At(0, 0, 0, 0).AsInteger(), 7);
}

TEST_F(ScriptObjects, SliceFieldsAndTheirCurrentRecord) {
  // Has to be visible to the script as both IsFiltered and a FilterCount of 2 on Region, while
  // Year stays unfiltered.
  Slice->RegionFiltered = 2;
  EXPECT_EQ(Eval("SliceFields.Count").AsInteger(), 4);
  EXPECT_EQ(Eval("SliceFields['Region'].Caption").AsString(), "Sales region");
  // Field names are case-sensitive here, unlike the names in Measures; captions, checked on the
  // next line, are not.
  EXPECT_TRUE(Eval("SliceFields['region'] = nil").AsBoolean());
  EXPECT_EQ(Eval("SliceFields.ItemByCaption['AMOUNT'].FieldName").AsString(), "Sales");
  EXPECT_EQ(Eval("SliceFields.Items[2].FieldName").AsString(), "Product");
  EXPECT_TRUE(Eval("SliceFields.Items[4] = nil").AsBoolean());
  EXPECT_TRUE(Eval("SliceFields['Region'].IsFiltered and not SliceFields['Year'].IsFiltered").AsBoolean());
  EXPECT_EQ(Eval("SliceFields['Region'].FilterCount").AsInteger(), 2);
  // No current record: Unassigned; then the record a filter call sets.
  EXPECT_TRUE(Eval("SliceFields['Sales'].CurrentValue").IsEmpty());
  // Makes record 5 the current one. SliceFields reads its values from this record and not from the
  // current cell, so the coordinates given to At are irrelevant.
  Slice->Row = 5;
  Eval("SliceFields['Sales'].CurrentValue");
  EXPECT_EQ(At(0, 0, 0, 0).AsDouble(), Slice->Records[5].Sales);
  Eval("SliceFields['Region'].CurrentCaption");
  // The caption is the record's plain region text, without the angle brackets that the dimension's
  // caption has.
  EXPECT_EQ(At(0, 0, 0, 0).AsString(), Slice->Records[5].Region);
}

TEST_F(ScriptObjects, CustomObjectKeepsItsValueWithinAPass) {
  // The handler behaves differently on its first and second call: it stores 12345 and returns 0
  // when nothing is kept yet, and returns the kept value otherwise.
  Slice->Interpreter->GetScript()->SetText(
      "procedure E(var Result: Variant);\n"
      "begin\n"
      "  if CustomObject.ValueIsNil then begin CustomObject.Value := 12345; Result := 0; end\n"
      "  else Result := CustomObject.Value;\n"
      "end;\n"
      "begin\nend.");
  Slice->PreparePass();
  // The 0 shows that the first branch ran; the second call then has to find 12345.
  EXPECT_EQ(At(0, 0, 0, 0).AsInteger(), 0);
  EXPECT_FALSE(Slice->CustomObject->ValueIsNil());
  EXPECT_EQ(At(0, 0, 0, 0).AsInt64(), 12345);
  // A new pass resets the custom object even though the script text is unchanged, so the handler
  // starts again with 0.
  Slice->PreparePass();
  EXPECT_TRUE(Slice->CustomObject->ValueIsNil());
  EXPECT_EQ(At(0, 0, 0, 0).AsInteger(), 0);
}

TEST_F(ScriptObjects, ClassesSurviveClearingTheScript) {
  auto* own = static_cast<TqsScript*>(Slice->Interpreter->GetObject());
  // Clears the script's own declarations directly on the engine object. The bridge's classes and
  // constants must still be found afterwards, or later scripts could not compile.
  own->Clear();
  for (const char* c :
       {"TDimension", "TDimensions", "TMeasure", "TMeasures", "TpvxSliceField", "TpvxSliceFields", "TpvxCustomObject"})
    EXPECT_NE(own->FindClass(c), nullptr) << c;
  EXPECT_NE(own->FindLocal("rf_CapFacts"), nullptr);
  // Goes beyond the lookup: a script compiled after the clearing can still use the constant.
  EXPECT_EQ(Eval("rf_CapFacts").AsInteger(), 3);
}

TEST_F(ScriptObjects, ScriptsCannotForgeOrFreeHostObjects) {
  // An integer is no object: the engine refuses it.
  Slice->Interpreter->GetScript()->SetText(
      "procedure E(var Result: Variant);\nbegin\n  Result := TMeasures(12345).Count;\nend;\nbegin\nend.");
  Slice->PreparePass();
  // The refusal may come at either stage: a compile error is enough, and only if the cast compiles
  // must running it throw.
  if (Slice->Interpreter->GetErrorMsg().empty()) {
    EXPECT_THROW(At(0, 0, 0, 0), Exception);
  }
  // No destructor or Free is offered.
  Slice->Interpreter->GetScript()->SetText(
      "procedure E(var Result: Variant);\nbegin\n  Measures.Free;\nend;\nbegin\nend.");
  // The lambda runs only if compilation succeeds, because of the &&. The expectation holds when
  // either the compilation or the call fails, and breaks only when Measures.Free goes through.
  EXPECT_FALSE(Slice->Interpreter->Compile() && [&] {
    try {
      At(0, 0, 0, 0);
      return true;
    } catch (const Exception&) {
      return false;
    }
  }());
  // The host's collection must still answer after the attempt, with its single measure.
  EXPECT_EQ(Slice->Measures->Count(), 1);
  // Addresses the bridge did not make are not turned into objects.
  TMeasures stranger(Slice.get());
  // The object has the right type but was created by the test itself, so its address is unknown to
  // the bridge.
  Slice->Interpreter->AddVariable("Stranger", "TMeasures", TSliceDouble::Address(&stranger));
  auto* own = static_cast<TqsScript*>(Slice->Interpreter->GetObject());
  // Separates a variable that was never registered from one registered with the value 0, which is
  // what the next line expects.
  ASSERT_NE(own->FindLocal("Stranger"), nullptr);
  EXPECT_EQ(own->FindLocal("Stranger")->Value().AsInt64(), 0);
}

// ---------------------------------------------------------------- four languages

namespace {

// One row of the table below: the same measure and filter written for one script language.
struct LangCode {
  const char* Language;
  const char* Program;  // the script before the handlers are added
  const char* Measure;  // body of the calculated measure
  const char* Filter;   // body of the measure filter
};

// The bodies must stay equivalent, since one C++ computation checks them all. On a column total
// the measure returns sales unchanged; elsewhere it returns sales * 2 plus the cell at offset 0,
// which is the cell itself, hence sales * 3. For sales of 50 that is 50 and 150.
const LangCode kLangCode[] = {
    {"PascalScript", "begin\nend.",
     "  if Dimensions.IsTotalByCol then Result := Measures['Sales'].CurrentValue\n"
     "  else Result := Measures['Sales'].CurrentValue * 2 + Measures['Sales'].ColOffsetValue[0];",
     "  Result := (SliceFields['Sales'].CurrentValue > 100) and (SliceFields['Region'].CurrentValue <> 'North');"},
    {"C++Script", "{\n}",
     "  if (Dimensions.IsTotalByCol) Result = Measures[\"Sales\"].CurrentValue;\n"
     "  else Result = Measures[\"Sales\"].CurrentValue * 2 + Measures[\"Sales\"].ColOffsetValue[0];",
     "  Result = (SliceFields[\"Sales\"].CurrentValue > 100) && (SliceFields[\"Region\"].CurrentValue != \"North\");"},
    {"BasicScript", "x = 0",
     "  If Dimensions.IsTotalByCol Then\n"
     "    Result = Measures[\"Sales\"].CurrentValue\n"
     "  Else\n"
     "    Result = Measures[\"Sales\"].CurrentValue * 2 + Measures[\"Sales\"].ColOffsetValue[0]\n"
     "  End If",
     "  Result = (SliceFields[\"Sales\"].CurrentValue > 100) And (SliceFields[\"Region\"].CurrentValue <> \"North\")"},
    {"JScript", "var x = 0;",
     "  if (Dimensions.IsTotalByCol) Result = Measures[\"Sales\"].CurrentValue;\n"
     "  else Result = Measures[\"Sales\"].CurrentValue * 2 + Measures[\"Sales\"].ColOffsetValue[0];",
     "  Result = (SliceFields[\"Sales\"].CurrentValue > 100) && (SliceFields[\"Region\"].CurrentValue != \"North\");"},
};

}  // namespace

TEST_F(ScriptObjects, MeasureAndFilterInFourLanguagesMatchCpp) {
  const int32_t m = Slice->AddCalculated("Calc");
  // The same results computed in C++.
  std::vector<int32_t> expectedPassed;
  // Walks the records in order, so the expected list is ascending; the comparison with
  // ComputeFilter is sensitive to that order.
  for (size_t r = 0; r < Slice->Records.size(); ++r)
    if (Slice->Records[r].Sales > 100 && Slice->Records[r].Region != "North")
      expectedPassed.push_back(static_cast<int32_t>(r));
  // With an empty list, a filter that rejects everything would pass unnoticed.
  ASSERT_FALSE(expectedPassed.empty());

  for (const LangCode& L : kLangCode) {
    SCOPED_TRACE(L.Language);
    TStrings* script = Slice->Interpreter->GetScript();
    // The program skeleton and the language are replaced together before handlers are added, since
    // the handler text is inserted into a program of that language.
    script->SetText(L.Program);
    Slice->Interpreter->SetScriptLanguage(L.Language);
    pvxAddEventWCode(script, L.Language, pvxGetValueEvent, "CalcOnGetValue", L.Measure);
    // The filter uses the same event signature as the measure and also answers through Result,
    // here with a Boolean.
    pvxAddEventWCode(script, L.Language, pvxGetValueEvent, "CalcOnFilter", L.Filter);
    // Results and messages left by the previous language are dropped, so they cannot hide a
    // failure in this one.
    Slice->Stored.clear();
    Slice->Messages.clear();
    Slice->PreparePass();
    // A failed compilation ends the whole test, remaining languages included, and prints the
    // script as it was assembled.
    ASSERT_EQ(Slice->Interpreter->GetErrorMsg(), "") << script->Text();
    Slice->ComputeMeasure(m, "CalcOnGetValue");
    EXPECT_TRUE(Slice->Messages.empty()) << (Slice->Messages.empty() ? "" : Slice->Messages[0]);
    int cells = 0;
    // Level -1 is the total and 0 the members, on both axes, so totals are checked along with
    // ordinary cells.
    for (int16_t b = -1; b <= 0; ++b)
      for (int16_t s = -1; s <= 0; ++s)
        for (int32_t i = 0; i < Slice->LevelSize(true, b); ++i)
          for (int32_t j = 0; j < Slice->LevelSize(false, s); ++j) {
            const double sales = Sales(b, s, i, j);
            // Only the column level decides, as in the scripts' IsTotalByCol; a row total in a
            // year column is still tripled.
            const double expected = b < 0 ? sales : sales * 3;
            EXPECT_DOUBLE_EQ(Slice->Cell(m, b, s, i, j).AsDouble(), expected) << b << s << i << j;
            ++cells;
          }
    // One total and three members per axis make 16 cells. Without this count, loops over empty
    // levels would pass without checking a value.
    EXPECT_EQ(cells, (1 + 3) * (1 + 3));
    EXPECT_EQ(Slice->ComputeFilter("CalcOnFilter"), expectedPassed);
    EXPECT_TRUE(Slice->Messages.empty());
    // Nothing changed: the next pass compiles nothing.
    const int32_t compiles = static_cast<TpvxQSInterpreter*>(Slice->Interpreter.get())->CompileCount();
    Slice->PreparePass();
    EXPECT_EQ(static_cast<TpvxQSInterpreter*>(Slice->Interpreter.get())->CompileCount(), compiles);
  }
}

// A detail formula as the computation runs it: per cell, one call per
// record with Final False and the cell's running value and pointer handed
// in, then one call with Final True; in each language.
TEST_F(ScriptObjects, DetailFormulaInFourLanguagesMatchesCpp) {
  struct Detail {
    const char* Language;
    const char* Program;
    const char* Body;
  };
  // Each record call adds the record's sales to Result and counts itself in CustomObject.Value;
  // the final call adds the count * 1000. Three records of 10, 20 and 30 give 60 + 3000 = 3060, so
  // a lost call, a lost running value or a lost count each shows in the result.
  const Detail kDetail[] = {
      {"PascalScript", "begin\nend.",
       "  if Final then Result := Result + CustomObject.Value * 1000\n"
       "  else begin\n"
       "    Result := Result + SliceFields['Sales'].CurrentValue;\n"
       "    CustomObject.Value := CustomObject.Value + 1;\n"
       "  end;"},
      {"C++Script", "{\n}",
       "  if (Final) Result = Result + CustomObject.Value * 1000;\n"
       "  else {\n"
       "    Result = Result + SliceFields[\"Sales\"].CurrentValue;\n"
       "    CustomObject.Value = CustomObject.Value + 1;\n"
       "  }"},
      {"BasicScript", "x = 0",
       "  If Final Then\n"
       "    Result = Result + CustomObject.Value * 1000\n"
       "  Else\n"
       "    Result = Result + SliceFields[\"Sales\"].CurrentValue\n"
       "    CustomObject.Value = CustomObject.Value + 1\n"
       "  End If"},
      {"JScript", "var x = 0;",
       "  if (Final) Result = Result + CustomObject.Value * 1000;\n"
       "  else {\n"
       "    Result = Result + SliceFields[\"Sales\"].CurrentValue;\n"
       "    CustomObject.Value = CustomObject.Value + 1;\n"
       "  }"},
  };
  for (const Detail& D : kDetail) {
    SCOPED_TRACE(D.Language);
    TStrings* script = Slice->Interpreter->GetScript();
    script->SetText(D.Program);
    Slice->Interpreter->SetScriptLanguage(D.Language);
    pvxAddEventWCode(script, D.Language, pvxGetValue2Event, "Fold", D.Body);
    Slice->PreparePass();
    ASSERT_EQ(Slice->Interpreter->GetErrorMsg(), "") << script->Text();
    // Looked up after PreparePass, because the handler belongs to the program compiled there.
    void* fold = Slice->Interpreter->GetFunctionPointer("Fold");
    ASSERT_NE(fold, nullptr);
    for (int32_t i = 0; i < Slice->LevelSize(true, 0); ++i)
      for (int32_t j = 0; j < Slice->LevelSize(false, 0); ++j) {
        // The running value and the pointer both start afresh for each cell; the zero lets the
        // first addition in the script work on a number.
        Variant value(0);
        void* cellPointer = nullptr;
        // One step of the fold. It captures value and cellPointer by reference, so each call
        // continues from the state the previous one left.
        auto call = [&](bool AFinal) {
          // The custom object is shared by all cells, so the cell's own pointer is put in before
          // the call and taken out after it. Without that, the count of one cell would run on into
          // the next.
          Slice->CustomObject->FValue = cellPointer;
          Variant args = VarArrayCreate(0, 1, varVariant);
          // Argument order follows the handler's parameters: the running Result first, then Final.
          args.PutElement({0}, value);
          args.PutElement({1}, Variant(AFinal));
          // What the handler leaves in Result becomes the input of the next call.
          value = Slice->Interpreter->CallFunction(fold, args);
          if (!AFinal) cellPointer = Slice->CustomObject->FValue;
        };
        double sum = 0;
        int32_t records = 0;
        for (int32_t n = 0; n < Slice->GetDetailRecordsCount(0, 0, i, j); ++n) {
          // Selects the record that SliceFields['Sales'].CurrentValue reads during the call, so it
          // must be set before call(false).
          Slice->Row = Slice->GetDetailRecord(0, 0, i, j, n);
          sum += Slice->Records[static_cast<size_t>(Slice->Row)].Sales;
          ++records;
          call(false);
        }
        // The final call belongs to no record, so none is current while it runs.
        Slice->Row = -1;
        call(true);
        // The reference sum is built in the same record order as in the script. A cell without
        // records expects 0, as only the final call is made.
        EXPECT_DOUBLE_EQ(value.AsDouble(), sum + 1000.0 * records) << i << "/" << j;
      }
  }
}
