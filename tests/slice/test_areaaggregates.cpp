// The aggregates of a selected rectangle, which read only the cells the
// matrix holds, against the plain walk over every position of the
// rectangle, for every function over layouts that exercise both base
// axes, measure bands, additional totals, hidden and collapsed members and
// texts, and a calculated measure that keeps a slot for every cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxinterpreter.h"
#include "foundation/pvxservices.h"
#include "slice/pvxaggregates.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "support_slice.h"

namespace {

// Records over two levels per axis; the pairs are few against the
// members, so most rows of the matrix are sparse, except member "xa0",
// which meets every row member (dense rows).
void OpenAreaCube(TpvxCube& ACube) {
  // The fixed seed makes a build produce the same records on every run, so a failing rectangle can
  // be reproduced.
  std::mt19937 rng(7016);
  std::vector<std::vector<Variant>> rows;
  auto add = [&](int xa, int xb, int ya, int yb) {
    // About one value in nine is null; the others run from -50 to 149.99 in hundredths, so a draw
    // of 12345 gives 123.45 - 50 = 73.45. Most hundredths have no exact binary form, which makes a
    // sum's last bits depend on the order of adding.
    const Variant v = rng() % 9 == 0 ? Null() : Variant(static_cast<double>(rng() % 20000) / 100 - 50);
    rows.push_back({Variant("xa" + std::to_string(xa)), Variant("xb" + std::to_string(xb)),
                    Variant("ya" + std::to_string(ya)), Variant("yb" + std::to_string(yb)), v,
                    Variant("t" + std::to_string(rng() % 7))});
  };
  // xa starts at 1 here, which leaves xa0 to the loop below. 150 column pairs against 200 row
  // pairs make 30000 combinations, and 700 records can fill only a small part of them.
  for (int i = 0; i < 700; ++i)
    add(1 + static_cast<int>(rng() % 5), static_cast<int>(rng() % 30), static_cast<int>(rng() % 4),
        static_cast<int>(rng() % 50));
  // One record for every yb, all under the single pair xa0/xb0, with ya following as yb % 4: yb 6
  // lands under ya2.
  for (int yb = 0; yb < 50; ++yb) add(0, 0, yb % 4, yb);
  OpenTestCube(ACube,
               {{"XA", pvdt_String},
                {"XB", pvdt_String},
                {"YA", pvdt_String},
                {"YB", pvdt_String},
                {"V", pvdt_Double},
                {"T", pvdt_String}},
               rows);
}

// The aggregate as a walk over every position, column by column.
Variant PlainFold(const TpvxSlice& ASlice, TpvxSelAgrFunc AFunc, int32_t ALeft, int32_t ATop, int32_t ARight,
                  int32_t ABottom) {
  const TpvxMeasureProcessor& proc = pvxProcessorOf(AFunc);
  TpvxMeasureValueStore store;
  // The accumulator lives in this raw buffer, so the state of every function tested must fit in 32
  // bytes with 16-byte alignment. NewMeasureValue has to set it up before the first Func call.
  alignas(16) uint8_t buffer[32] = {};
  auto* acc = reinterpret_cast<TpvxMeasureValue*>(buffer);
  proc.NewMeasureValue(acc, store);
  // Columns are the outer loop, and the area functions must add in this same order to match a
  // floating-point sum bit for bit. With ALeft past ARight nothing is added, and the result is
  // what the function gives for no input.
  for (int32_t c = ALeft; c <= ARight; ++c)
    for (int32_t r = ATop; r <= ABottom; ++r) proc.Func(acc, store, ASlice.GetMeasureValue(c, r), 0, 0);
  // The result is taken before DestroyMeasure, which ends the life of the accumulator.
  Variant result = proc.GetItem(acc, store);
  proc.DestroyMeasure(acc, store);
  return result;
}

// The same value: the same type and, for numbers, the same bits (the
// order of a floating-point sum shows in its last bits).
bool Same(const Variant& A, const Variant& B) {
  // The type is compared first, so an integer 3 and a double 3 differ, as do Unassigned and Null.
  // Past this line an empty or null A means that B is the same.
  if (A.VType() != B.VType()) return false;
  if (A.IsEmptyOrNull()) return true;
  if (VarIsNumeric(A)) {
    const double a = A.AsDouble(), b = B.AsDouble();
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with
    // the same bits count as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  return A.AsString() == B.AsString();
}

// The type number is printed too, because Same can fail on the type alone while both values read
// alike.
std::string Show(const Variant& V) {
  return V.IsEmptyOrNull() ? (V.IsEmpty() ? "Unassigned" : "Null")
                           : V.AsString() + " (" + std::to_string(V.VType()) + ")";
}

// Lay runs inside the update bracket that the test opens and closes. BaseIsX and KeepsAllCells are
// what the test expects of the finished matrix, so a layout that stops reaching its intended case
// fails by itself.
struct TLayoutCase {
  const char* Name;
  std::function<void(TpvxSlice&)> Lay;
  bool BaseIsX;
  bool KeepsAllCells = false;
};

// An interpreter whose one procedure, "some", answers a number for every
// fifth cell it is asked about and nothing for the others.
class TSomeCellsInterpreter : public IpvInterpreter {
public:
  std::string GetErrorMsg() override { return std::string(); }
  bool GetCompiled() override { return true; }
  void AddVariable(const std::string&, const std::string&, const Variant&) override {}
  // The answer depends on the number of earlier calls, not on the cell: call 5 gives 1.25, call
  // 100 gives 0.75, calls 1 to 4 give nothing. The test can therefore only agree with itself if a
  // cell's answer is stored and not asked for again.
  Variant CallFunction(void*, const Variant&) override {
    ++FCalls;
    return FCalls % 5 == 0 ? Variant(static_cast<double>(FCalls % 97) / 4) : Unassigned();
  }
  bool Compile() override { return true; }
  // The pointer serves only as a non-null sign that the name was found; CallFunction ignores it.
  // The name must match the script function set in the last layout.
  void* GetFunctionPointer(const std::string& AName) override { return AName == "some" ? this : nullptr; }
  TObject* GetObject() override { return nullptr; }
  TStrings* GetScript() override { return &FScript; }
  void SetScript(TStrings* AScript) override { FScript.Assign(AScript); }
  std::string GetScriptLanguage() override { return "PascalScript"; }
  void SetScriptLanguage(const std::string&) override {}
  void Clear() override {}

private:
  int32_t FCalls = 0;
  TStringList FScript;
};

// Both level loops start at -1, the grand total, so pairs of totals are searched as well as pairs
// of members. One pair that keeps all its cells is enough.
bool AnyPairKeepsAllCells(TpvxSlice& S) {
  const TpvxCellMatrix& m = S.MeasuresContainer()->Matrix();
  for (int32_t i = 0; i < m.MeasureCount(); ++i)
    for (int b = -1; b < m.BaseLevelCount(); ++b)
      for (int s = -1; s < m.SecondLevelCount(); ++s)
        if (m.KeepsAllCells(i, b, s)) return true;
  return false;
}

TpvxAxisContainer& X(TpvxSlice& S) { return *S.XAxisContainer(); }
TpvxAxisContainer& Y(TpvxSlice& S) { return *S.YAxisContainer(); }
TpvxMeasuresContainer& M(TpvxSlice& S) { return *S.MeasuresContainer(); }

void TwoLevels(TpvxSlice& S, const char* AX0, const char* AX1, const char* AY0, const char* AY1) {
  X(S).AddDimension(SliceFieldOf(S, AX0));
  X(S).AddDimension(SliceFieldOf(S, AX1));
  Y(S).AddDimension(SliceFieldOf(S, AY0));
  Y(S).AddDimension(SliceFieldOf(S, AY1));
}

// The list is built once, and the lambdas capture nothing, so each works on whatever slice it is
// given. In all of these layouts the expected base is the axis that carries XA and XB, whichever
// axis holds the measures.
const std::vector<TLayoutCase>& Layouts() {
  static const std::vector<TLayoutCase> cases = {
      {"one sum, columns are the base",
       [](TpvxSlice& S) {
         TwoLevels(S, "XA", "XB", "YA", "YB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).SetContainer(S.XAxisContainer());
       },
       true},
      {"one sum, rows are the base",
       [](TpvxSlice& S) {
         TwoLevels(S, "YA", "YB", "XA", "XB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).SetContainer(S.XAxisContainer());
       },
       false},
      {"three measures on the rows, a text among them",
       [](TpvxSlice& S) {
         TwoLevels(S, "XA", "XB", "YA", "YB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         // The text stands between two numeric measures, so a walk down a column meets numbers and
         // texts in turn, and every function has to cope with both.
         M(S).AddMeasure(SliceFieldOf(S, "T"), "text", "", af_Max);
         M(S).AddMeasure(SliceFieldOf(S, "V"), "cnt", "", af_Count);
         M(S).SetContainer(S.YAxisContainer());
       },
       true},
      {"three measures on the columns, rows are the base",
       [](TpvxSlice& S) {
         TwoLevels(S, "YA", "YB", "XA", "XB");
         M(S).AddMeasure(SliceFieldOf(S, "T"), "text", "", af_Min);
         M(S).AddMeasure(SliceFieldOf(S, "V"), "avg", "", af_Avg);
         M(S).AddMeasure(SliceFieldOf(S, "V"), "max", "", af_Max);
         M(S).SetContainer(S.XAxisContainer());
       },
       false},
      {"measures on the base axis, rows are the base",
       [](TpvxSlice& S) {
         TwoLevels(S, "YA", "YB", "XA", "XB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).AddMeasure(SliceFieldOf(S, "T"), "text", "", af_Max);
         M(S).SetContainer(S.YAxisContainer());
       },
       false},
      {"additional totals on both axes",
       [](TpvxSlice& S) {
         TwoLevels(S, "XA", "XB", "YA", "YB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).AddMeasure(SliceFieldOf(S, "V"), "cnt", "", af_Count);
         M(S).SetContainer(S.XAxisContainer());
         // Item 0 is the outer field, XA on the columns and YA on the rows. The added functions
         // differ from the measures' own sum and count, so the area also takes in totals made in
         // another way.
         X(S).Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_Max, af_StdDev});
         Y(S).SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_StdDev});
         Y(S).Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_Min});
       },
       true},
      {"additional totals, rows are the base",
       [](TpvxSlice& S) {
         TwoLevels(S, "YA", "YB", "XA", "XB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).SetContainer(S.YAxisContainer());
         // The mirror of the layout before: the extra grand totals are now on the columns and the
         // extra member totals on the rows, with the rows as the base.
         X(S).SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_StdDev, af_Min});
         Y(S).Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_Max});
       },
       false},
      {"hidden and collapsed members",
       [](TpvxSlice& S) {
         TwoLevels(S, "XA", "XB", "YA", "YB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         M(S).SetContainer(S.PageContainer());
         // Closing the caller's update builds the axes, whose nodes the calls below address by
         // index. BeginUpdate then opens it again, so that the caller's EndUpdate still has a
         // partner.
         S.EndUpdate();
         S.BeginUpdate();
         X(S).SetExpanded(0, 2, 0, false);
         X(S).SetHidden(0, 3, 0);
         Y(S).SetExpanded(0, 1, 0, false);
         Y(S).SetHidden(1, 5, 0);
         M(S).SetContainer(S.XAxisContainer());
       },
       true},
      {"a calculated measure with a slot for every cell",
       [](TpvxSlice& S) {
         TwoLevels(S, "XA", "XB", "YA", "YB");
         M(S).AddMeasure(SliceFieldOf(S, "V"), "sum", "", af_Sum);
         auto* calc = new TpvxMeasureField(M(S).MeasureFields(), af_Formula, "some", "some");
         calc->SetScriptFunction("some");
         // This setting is what makes the layout expect KeepsAllCells; the calculated measure of
         // the interpreter above leaves four of five answers empty.
         calc->SetCalcAllCells(true);
         M(S).AddMeasure(calc, true);
         M(S).SetContainer(S.YAxisContainer());
       },
       true, true},
  };
  return cases;
}

// Each rectangle is worked out in three ways: all functions in one call, one function per call,
// and the plain walk, which is the reference for the other two.
TEST(AreaAggregatesTest, EveryFunctionEqualsThePlainWalkOverEveryPosition) {
  TpvxScriptingFactory scripting;
  scripting.CreateInterpreter = [](TComponent*) { return std::make_shared<TSomeCellsInterpreter>(); };
  pvxSetScriptingFactory(scripting);
  // The factory is global, and a failed ASSERT returns from the test early, so a destructor puts
  // the default back. Being declared before the cube and the slices, it runs after they are gone.
  struct TRestore {
    ~TRestore() { pvxSetScriptingFactory(TpvxScriptingFactory()); }
  } restore;
  TpvxCube cube;
  OpenAreaCube(cube);
  for (const TLayoutCase& layout : Layouts()) {
    SCOPED_TRACE(layout.Name);
    TpvxSlice slice;
    slice.SetCube(&cube);
    slice.BeginUpdate();
    layout.Lay(slice);
    slice.EndUpdate();
    ASSERT_FALSE(M(slice).IsCleared());
    EXPECT_EQ(M(slice).BaseAxisIsX(), layout.BaseIsX);
    EXPECT_EQ(AnyPairKeepsAllCells(slice), layout.KeepsAllCells);
    const int32_t cols = slice.GetColCount(), rows = slice.GetRowCount();
    // With at least five columns and rows the fixed rectangles below keep their meaning; cell 1,1
    // and column 3, for instance, exist.
    ASSERT_GT(cols, 4);
    ASSERT_GT(rows, 4);
    struct TRect {
      int32_t Left, Top, Right, Bottom;
    };
    // In order: the whole grid, one reaching past all four edges, an inner part, a single cell,
    // one wholly outside, one with its left past its right, and the last row. With 100 columns the
    // inner part spans columns 33 to 50.
    std::vector<TRect> rects = {{0, 0, cols - 1, rows - 1},
                                {-3, -2, cols + 4, rows + 5},
                                {cols / 3, rows / 4, cols / 2, rows - 2},
                                {1, 1, 1, 1},
                                {cols, rows, cols + 2, rows + 2},
                                {3, 0, 2, rows - 1},
                                {0, rows - 1, cols - 1, rows - 1}};
    std::mt19937 rng(static_cast<uint32_t>(cols * 31 + rows));
    for (int i = 0; i < 6; ++i) {
      const auto l = static_cast<int32_t>(rng() % static_cast<uint32_t>(cols)),
                 t = static_cast<int32_t>(rng() % static_cast<uint32_t>(rows));
      // The far corner is an offset from the near one, so these are never empty but may leave the
      // grid: of 10 columns, a left of 8 plus 7 ends at 15, past the last column 9.
      rects.push_back({l, t, l + static_cast<int32_t>(rng() % static_cast<uint32_t>(cols)),
                       t + static_cast<int32_t>(rng() % static_cast<uint32_t>(rows))});
    }
    std::vector<TpvxSelAgrFunc> funcs;
    // The functions are taken from the range of the enum, so one added between the two limits is
    // tested without a change here.
    for (int f = pvxSelAgrFuncLow; f <= pvxSelAgrFuncHigh; ++f) funcs.push_back(static_cast<TpvxSelAgrFunc>(f));
    for (const TRect& r : rects) {
      const std::vector<Variant> together = slice.CalcFuncsForSelectedArea(funcs, r.Left, r.Top, r.Right, r.Bottom);
      // The results are matched to the functions by index below, so a different size must stop the
      // test first.
      ASSERT_EQ(together.size(), funcs.size());
      for (size_t i = 0; i < funcs.size(); ++i) {
        const Variant plain = PlainFold(slice, funcs[i], r.Left, r.Top, r.Right, r.Bottom);
        const Variant one = slice.CalcFuncForSelectedArea(funcs[i], r.Left, r.Top, r.Right, r.Bottom);
        const std::string where = "function " + std::to_string(funcs[i]) + " over " + std::to_string(r.Left) + "," +
                                  std::to_string(r.Top) + " .. " + std::to_string(r.Right) + "," +
                                  std::to_string(r.Bottom);
        EXPECT_TRUE(Same(one, plain)) << where << ": " << Show(one) << " against " << Show(plain);
        EXPECT_TRUE(Same(together[i], plain)) << where << " in one pass: " << Show(together[i]);
      }
    }
  }
}

}  // namespace
