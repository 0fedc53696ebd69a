// The script steps of the matrix computation, through an interpreter
// double whose procedures are C++ functions: measure filters, formulas,
// detail formulas, how each call is prepared and how failures are reported
// (collected, once, after the slice's alert).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxinterpreter.h"
#include "foundation/pvxservices.h"
#include "rtl/exceptions.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"

namespace {

using TProc = std::function<Variant(const Variant& AParams)>;

// An interpreter whose procedures are registered functions.
class TFakeInterpreter : public IpvInterpreter {
public:
  std::string GetErrorMsg() override { return ErrorMsg; }
  bool GetCompiled() override { return Compiles; }
  // The value is an object's address carried as an integer. Each declaration is kept as name, type
  // and decimal address joined by colons, the form CompilingDeclaresTheSliceObjects compares with.
  void AddVariable(const std::string& AName, const std::string& AType, const Variant& AValue) override {
    Variables.push_back(AName + ":" + AType + ":" + std::to_string(AValue.AsUInt64()));
  }
  // Func is the address of a registered TProc as GetFunctionPointer hands it out; null answers
  // Unassigned. What the procedure throws is not caught here, so it reaches the slice's own error
  // handling.
  Variant CallFunction(void* Func, const Variant& Params) override {
    if (!Func) return Unassigned();
    return (*static_cast<TProc*>(Func))(Params);
  }
  // Counts failing compilations as well. Clearing first leaves just the declarations of the last
  // run in Variables, however often the script was compiled.
  bool Compile() override {
    ++CompileCount;
    // As the real interpreter: the owner declares its objects.
    Variables.clear();
    if (Owner) Owner->InitInterpreter();
    return Compiles;
  }
  // The pointer leads into a map node, which stays put when other procedures are added. Assigning
  // to an existing name replaces the function at the same address, so a pointer fetched earlier
  // then calls the new one.
  void* GetFunctionPointer(const std::string& AName) override {
    auto it = Procs.find(AName);
    return it == Procs.end() ? nullptr : &it->second;
  }
  TObject* GetObject() override { return nullptr; }
  TStrings* GetScript() override { return &Script; }
  void SetScript(TStrings* AScript) override { Script.Assign(AScript); }
  std::string GetScriptLanguage() override { return "PascalScript"; }
  void SetScriptLanguage(const std::string&) override {}
  void Clear() override {}

  std::map<std::string, TProc> Procs;
  // Both the result of Compile and the answer of GetCompiled; ErrorMsg has to be set separately.
  bool Compiles = true;
  std::string ErrorMsg;
  int CompileCount = 0;
  TStringList Script;
  // Not owned. It is null when the factory's owner is not a TpvxComponent, and Compile then
  // declares nothing.
  TpvxComponent* Owner = nullptr;
  std::vector<std::string> Variables;
};

// Each test starts from the sum of Amount by Region and Product, with the records North Tea 10,
// North Coffee 5, South Coffee 20 and East Tea 7.5, together 42.5. Messages and alerts share one
// Log, so a test can check their order as well as their number.
class ScriptStepsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The factory is installed before the slice is built, so that an interpreter the slice asks
    // for at any time is this double.
    TpvxScriptingFactory f;
    f.CreateInterpreter = [this](TComponent* AOwner) {
      auto i = std::make_shared<TFakeInterpreter>();
      i->Owner = dynamic_cast<TpvxComponent*>(AOwner);
      // A plain pointer to what the returned shared_ptr owns: it is valid only while the
      // interpreter is kept alive elsewhere, and a further call of the factory would redirect it.
      Interp = i.get();
      return i;
    };
    pvxSetScriptingFactory(f);
    Slice = std::make_unique<TpvxSlice>();
    OldShow = pvxSetShowMessageProc([this](const std::string& AMessage) { Log.push_back("message: " + AMessage); });
    OpenSalesCube(Cube);
    Slice->SetCube(&Cube);
    Alerts = std::make_unique<TSliceAlerts>(Slice.get());
    Alerts->OnAlert = [this](const TSliceAlert&) { Log.push_back("alert"); };
    Slice->BeginUpdate();
    Slice->XAxisContainer()->AddDimension(SliceFieldOf(*Slice, "Region"));
    Slice->YAxisContainer()->AddDimension(SliceFieldOf(*Slice, "Product"));
    M().AddMeasure(SliceFieldOf(*Slice, "Amount"), "sum", "Sum", af_Sum);
    Slice->EndUpdate();
    // Building the layout may log alerts of its own; tests count from an empty Log.
    Log.clear();
  }
  void TearDown() override {
    // The alert recorder was built on the slice and goes before it. The slice goes while the
    // message procedure and the factory are still the test's.
    Alerts.reset();
    Slice.reset();
    pvxSetShowMessageProc(OldShow);
    pvxSetScriptingFactory(TpvxScriptingFactory());
  }
  TpvxMeasuresContainer& M() { return *Slice->MeasuresContainer(); }
  // A calculated measure of procedure AProc.
  TpvxMeasureField* AddCalc(const std::string& AName, TpvxAgrFunc AFunc, TProc AProc) {
    // Registered first, because adding the measure below recalculates and looks the procedure up
    // by this name.
    Interp->Procs[AName] = std::move(AProc);
    auto* m = new TpvxMeasureField(M().MeasureFields(), AFunc, AName, AName);
    Slice->InBracket({}, [&] {
      m->SetScriptFunction(AName);
      M().AddMeasure(m, true);
    });
    return m;
  }
  // Level -1 on both axes addresses the grand total.
  Variant Grand(int16_t AMeasure) { return Slice->GetMeasureValueXY(-1, -1, 0, 0, AMeasure); }
  double Amount() {
    // The amount of the current record of the field list.
    Variant v;
    // Row is the record the slice stands on while it calls a procedure, so the answer has a
    // meaning only inside a filter or a detail formula's call for a record.
    SliceFieldOf(*Slice, "Amount")->GetUVIndexAndVariantFromRec(Slice->SliceFields()->Row(), v);
    return v.AsDouble();
  }
  int Messages() const {
    int n = 0;
    // A backward search from position 0 can match only at the start, so this is a prefix test; the
    // bool adds 0 or 1.
    for (const std::string& l : Log) n += l.rfind("message: ", 0) == 0;
    return n;
  }

  TpvxCube Cube;
  std::unique_ptr<TpvxSlice> Slice;
  TFakeInterpreter* Interp = nullptr;
  std::unique_ptr<TSliceAlerts> Alerts;
  TpvxShowMessageProc OldShow;
  std::vector<std::string> Log;
};

TEST_F(ScriptStepsTest, AFilterSeesEachRecordAndDropsItFromTheCellAndItsTotals) {
  // 10 and 20 pass, 5 and 7.5 do not: the grand total is 30 instead of 42.5.
  Interp->Procs["big"] = [this](const Variant&) { return Variant(Amount() >= 10); };
  M().GetMeasure(0)->SetFilterScriptFunction("big");
  EXPECT_DOUBLE_EQ(Grand(0).AsDouble(), 30.0);
  // North: only Tea (10) passes; East has no passing record.
  EXPECT_DOUBLE_EQ(Slice->GetMeasureValueXY(0, -1, 1, 0, 0).AsDouble(), 10.0);
  EXPECT_EQ(Messages(), 0);
}

TEST_F(ScriptStepsTest, AFailingFilterIsReportedOnceAfterTheAlertAndCountsNothing) {
  int calls = 0;
  Interp->ErrorMsg = "boom";
  Interp->Procs["bad"] = [&](const Variant&) -> Variant {
    ++calls;
    throw Exception("raised");
  };
  // A second measure of the same field without a filter shows that the failure stays with measure
  // 0. It is added before the Log is cleared, so its alert is not counted.
  M().AddMeasure(SliceFieldOf(*Slice, "Amount"), "other", "Other", af_Sum);
  Log.clear();
  M().GetMeasure(0)->SetFilterScriptFunction("bad");
  EXPECT_EQ(calls, 1) << "no further calls after a failure";
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0], "alert");
  // The interpreter's ErrorMsg is told here, not the exception's own text "raised".
  EXPECT_EQ(Log[1], "message: Error during filter calculation: boom");
  EXPECT_TRUE(Grand(0).IsEmptyOrNull());
  EXPECT_DOUBLE_EQ(Grand(1).AsDouble(), 42.5);
}

TEST_F(ScriptStepsTest, FormulaCellsReadTheirCoordinatesAndFailOncePerRecalculation) {
  // The formula learns its place from these fields, which hold the levels and indexes of the cell
  // being computed. It can read measure 0 there because that value is ready by then.
  TCommonScriptItems* items = Slice->Measures();
  // Twice measure 0 at the cell being computed.
  AddCalc("twice", af_Formula, [&](const Variant&) {
    const Variant v =
        Slice->GetMeasureValueXY(items->FXLevel, items->FYLevel, items->FIndexInXLevel, items->FIndexInYLevel, 0);
    // A cell without a value stays empty instead of becoming 0.
    return v.IsEmptyOrNull() ? Variant() : Variant(v.AsDouble() * 2);
  });
  EXPECT_DOUBLE_EQ(Grand(1).AsDouble(), 85.0);
  EXPECT_DOUBLE_EQ(Slice->GetMeasureValueXY(0, 0, 0, 0, 1).AsDouble(),
                   Slice->GetMeasureValueXY(0, 0, 0, 0, 0).AsDouble() * 2);
  EXPECT_EQ(Messages(), 0);

  int calls = 0;
  // Replacing the function tells the slice nothing; the empty bracket with chs_CapMeasures below
  // is what starts the recalculation.
  Interp->Procs["twice"] = [&](const Variant&) -> Variant {
    ++calls;
    throw Exception("no");
  };
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_EQ(Messages(), 1) << "one per failing measure and recalculation, not one per level pair";
  EXPECT_EQ(calls, 1) << "no level pair calls a failed formula again";
  EXPECT_TRUE(Grand(1).IsEmptyOrNull());
  EXPECT_TRUE(Slice->GetMeasureValueXY(0, 0, 0, 0, 1).IsEmptyOrNull());
  // A failure is remembered for one recalculation only, so this one calls the formula again and
  // the count goes from 1 to 2.
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_EQ(Messages(), 2) << "the next recalculation tries again";
}

TEST_F(ScriptStepsTest, AFormulaWithSummedTotalsHasTheSumOfItsCellsAsGrandTotal) {
  TpvxMeasureField* m = AddCalc("one", af_Formula, [](const Variant&) { return Variant(1); });
  // Called for the total cell itself, the formula would answer 1; with af_Sum the total adds up
  // the ones of the cells below it.
  Slice->BeginUpdate();
  m->SetUseDifferentAggForTotals(true);
  m->SetAgrFuncForTotals(af_Sum);
  Slice->EndUpdate();
  // One per deepest cell that has records: four cells.
  EXPECT_EQ(Grand(1).AsInteger(), 4);
  EXPECT_EQ(Slice->GetMeasureValueXY(0, -1, 1, 0, 1).AsInteger(), 2) << "North has Tea and Coffee";
}

TEST_F(ScriptStepsTest, ADetailFormulaFoldsTheRecordsOfEachCellAndFinishesIt) {
  int finals = 0;
  // FValue is used as an integer and never points at memory. The count is right only because the
  // slot belongs to the cell being folded and starts from null there.
  TpvxCustomObject* custom = Slice->CustomObject();
  // Sums the amounts through Result, counts the records in the cell's own
  // pointer, and answers "sum/count" in the final call.
  AddCalc("fold", af_FormulaDetail, [&](const Variant& P) -> Variant {
    // Element 0 is the result folded so far, empty at a cell's first record; element 1 is true
    // only in the final call.
    const Variant result = P.GetElement({0});
    if (P.GetElement({1}).AsBoolean()) {
      ++finals;
      // No record is current in the final call, so Amount cannot be used there.
      EXPECT_EQ(Slice->SliceFields()->Row(), -1);
      // For North the result reaches 10 + 5 = 15 and the count 2, which gives 7.5. The count is
      // not 0, since cells without records get no final call.
      return Variant(result.AsDouble() / static_cast<double>(reinterpret_cast<intptr_t>(custom->FValue)));
    }
    custom->FValue = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(custom->FValue) + 1);
    return Variant((result.IsEmptyOrNull() ? 0.0 : result.AsDouble()) + Amount());
  });
  EXPECT_DOUBLE_EQ(Grand(1).AsDouble(), 42.5 / 4);
  EXPECT_DOUBLE_EQ(Slice->GetMeasureValueXY(0, -1, 1, 0, 1).AsDouble(), 7.5) << "North: (10 + 5) / 2";
  // Final calls: one per cell: 4 deepest, 3 regions, 2 products, 1 grand total.
  EXPECT_EQ(finals, 10);
}

TEST_F(ScriptStepsTest, ADetailFormulaFailureUsesTheCalculationMessage) {
  AddCalc("fold", af_FormulaDetail, [](const Variant&) -> Variant { throw Exception("bad detail"); });
  // Stops the test when nothing was logged, because Log.back() needs a filled vector.
  ASSERT_GE(Messages(), 1);
  // ErrorMsg is empty in this test, and the message carries the exception's text instead.
  EXPECT_EQ(Log.back(), "message: Error during script calculation: bad detail");
  EXPECT_TRUE(Grand(1).IsEmptyOrNull());
}

// Memory that runs out in a procedure (the process's, short of the
// scripts' own bound) is told in the program's words for it, naming the
// procedure as a bound's stop does, not by the platform's name of the
// error, nor by whatever the interpreter said last.
TEST_F(ScriptStepsTest, MemoryRunningOutInAProcedureIsToldAndNamesTheMeasure) {
  struct TCase {
    const char* Name;
    TpvxAgrFunc Func;  // af_None: a filter of the measure "Sum"
    std::string Message;
  };
  const std::string oom = "There was not enough memory for the action: it was stopped";
  const TCase cases[] = {
      {"grow", af_Formula, "Error during script calculation: " + oom + " in the measure \"grow\"."},
      {"fold", af_FormulaDetail, "Error during script calculation: " + oom + " in the measure \"fold\"."},
      {"keep", af_None, "Error during filter calculation: " + oom + " in the filter of the measure \"Sum\"."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Interp->ErrorMsg = "an earlier error";
    const TProc raise = [](const Variant&) -> Variant { throw std::bad_alloc(); };
    // Stays 0 for the filter case, which fails in "Sum" itself. A formula case fails in the
    // measure just added, the last one: two measures give index 1.
    int16_t failing = 0;
    if (c.Func == af_None) {
      Interp->Procs[c.Name] = raise;
      M().GetMeasure(0)->SetFilterScriptFunction(c.Name);
    } else {
      AddCalc(c.Name, c.Func, raise);
      failing = static_cast<int16_t>(M().GetCount() - 1);
    }
    ASSERT_EQ(Messages(), 1) << ::testing::PrintToString(Log);
    EXPECT_EQ(Log.back(), "message: " + c.Message);
    EXPECT_TRUE(Grand(failing).IsEmptyOrNull());
    Log.clear();
    // Takes the failing filter or measure away again, so that the next case starts from the plain
    // sum alone and its single message can be counted.
    Slice->BeginUpdate();
    if (c.Func == af_None)
      M().GetMeasure(0)->SetFilterScriptFunction("");
    else
      M().DeleteMeasure(failing);
    Slice->EndUpdate();
    EXPECT_DOUBLE_EQ(Grand(0).AsDouble(), 42.5) << "the plain measure is computed";
    Log.clear();
  }
}

TEST_F(ScriptStepsTest, AScriptThatDoesNotCompileIsReportedOncePerMeasure) {
  Interp->Compiles = false;
  Interp->ErrorMsg = "syntax error";
  AddCalc("a", af_Formula, [](const Variant&) { return Variant(1); });
  // Adding "a" has already reported its failure. Adding "b" recalculates both measures, which
  // makes the two messages expected below.
  Log.clear();
  AddCalc("b", af_Formula, [](const Variant&) { return Variant(2); });
  ASSERT_EQ(Messages(), 2) << ::testing::PrintToString(Log);
  EXPECT_EQ(Log.back(), "message: Error during script calculation: syntax error");
  EXPECT_TRUE(Grand(1).IsEmptyOrNull());
  EXPECT_TRUE(Grand(2).IsEmptyOrNull());
  EXPECT_DOUBLE_EQ(Grand(0).AsDouble(), 42.5);
}

TEST_F(ScriptStepsTest, CompilingDeclaresTheSliceObjects) {
  AddCalc("one", af_Formula, [](const Variant&) { return Variant(1); });
  auto address = [](const void* P) { return std::to_string(reinterpret_cast<uintptr_t>(P)); };
  // The order of the declarations counts too. Compile clears the list, so there is one set of four
  // here.
  EXPECT_EQ(Interp->Variables,
            (std::vector<std::string>{"Dimensions:TDimensions:" + address(Slice->Dimensions()),
                                      "Measures:TMeasures:" + address(Slice->Measures()),
                                      "SliceFields:TpvxSliceFields:" + address(Slice->SliceFields()),
                                      "CustomObject:TpvxCustomObject:" + address(Slice->CustomObject())}));
}

TEST_F(ScriptStepsTest, NoCompilationWithoutScriptMeasures) {
  // Taken after the layout was built. The bracket then recalculates a plain sum, which has neither
  // a filter nor a formula to call.
  const int before = Interp->CompileCount;
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_EQ(Interp->CompileCount, before);
}

}  // namespace
