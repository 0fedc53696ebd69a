// Scripts from outside that never end or grow without bound: a layout whose
// calculated measure, measure filter or detail formula loops forever opens,
// reports the stop once and computes the other measures; a script that
// allocates without bound stops with its error while the process stays
// under the bound; a script's message box is shown once per recalculation
// and its time does not count against the script.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxservices.h"
#include "rtl/allocbound.h"
#include "rtl/streams.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/pv_clock.h"
#include "tests/scripting/bridge/orders_cube.h"
#include "tools/samplegen.h"

namespace {

constexpr int32_t kRecords = 400;

struct TLoop {
  const char* Language;
  const char* Program;
  // A calculated measure that is 7 at the totals of the column axis and
  // never ends at its deepest level; the loop's body runs no statement.
  const char* Formula;
  // The same with a loop whose body runs a statement per pass.
  const char* Busy;
};

const TLoop kLoops[] = {
    {"PascalScript", "begin\nend.", "  if Dimensions.XLevel < 1 then Result := 7\n  else while True do ;",
     "  Result := 0;\n  repeat\n    Result := Result + 1;\n  until False;"},
    {"C++Script", "{\n}", "  if (Dimensions.XLevel < 1) Result = 7;\n  else while (true) {}",
     "  for (Result = 0; true; Result = Result + 1) {}"},
    {"BasicScript", "x = 0",
     "  If Dimensions.XLevel < 1 Then\n    Result = 7\n  Else\n    While True\n    Wend\n  End If",
     "  Result = 0\n  For i = 1 To 2 Step 0\n    Result = Result + 1\n  Next"},
    {"JScript", "var x = 0;", "  if (Dimensions.XLevel < 1) Result = 7;\n  else while (true) {}",
     "  Result = 0;\n  do { Result = Result + 1; } while (true);"},
};

class ScriptLimits : public ::testing::Test {
protected:
  void SetUp() override {
    pvxInitScripting();
    OldLimits = pvxScriptLimits();
    // The time bounds count the processor time of this thread: the work a
    // test holds under one (the memory bound's tests, the recalculations
    // after a stop) takes longer on the wall clock of a busy machine.
    ProcessorClock.emplace();
    // Small bounds for the test: a stopped script costs little time.
    TpvxScriptLimits limits;
    limits.Lines = 20000;
    limits.Milliseconds = 60000;
    limits.MemoryBytes = int64_t{64} << 20;
    pvxSetScriptLimits(limits);
    OldShow = pvxSetShowMessageProc([this](const std::string& AMessage) { Messages.push_back(AMessage); });
    OpenSlice(kRecords);
  }
  // A cube of ARecords orders and a slice over it: regions and countries
  // across, categories down, the sums of amount and quantity.
  void OpenSlice(int32_t ARecords) {
    Slice.reset();
    Cube = OpenOrdersCube(ARecords);
    Slice = NewSlice();
    Slice->BeginUpdate();
    Slice->XAxisContainer()->AddDimension(Field("Region"));
    Slice->XAxisContainer()->AddDimension(Field("Country"));
    Slice->YAxisContainer()->AddDimension(Field("Category"));
    M().AddMeasure(Field("Amount"), "Amount", "Sum of amount", af_Sum);
    M().AddMeasure(Field("Quantity"), "Quantity", "Sum of quantity", af_Sum);
    Slice->EndUpdate();
    Messages.clear();
  }
  void TearDown() override {
    Slice.reset();
    Cube.reset();
    pvxSetShowMessageProc(OldShow);
    pvxSetScriptLimits(OldLimits);
  }

  std::unique_ptr<TpvxSlice> NewSlice() {
    auto s = std::make_unique<TpvxSlice>();
    s->SetCube(Cube.get());
    return s;
  }
  TpvxSliceField* Field(const std::string& AName) {
    TpvxSliceField* f = Slice->SliceFields()->GetItemByName(AName);
    EXPECT_NE(f, nullptr) << AName;
    return f;
  }
  TpvxMeasuresContainer& M() { return *Slice->MeasuresContainer(); }
  void UseLanguage(const char* ALanguage, const char* AProgram) {
    Slice->SetScriptLanguage(ALanguage);
    Slice->GetScript()->SetText(AProgram);
  }
  // Scripts bounded by time alone.
  void BoundTimeOnly(int64_t AMilliseconds, const char* ALanguage = "PascalScript",
                     const char* AProgram = "begin\nend.") {
    TpvxScriptLimits limits = pvxScriptLimits();
    limits.Lines = 0;
    limits.Milliseconds = AMilliseconds;
    pvxSetScriptLimits(limits);
    UseLanguage(ALanguage, AProgram);
  }
  // Scripts bounded by memory alone: large values are made first. Returns
  // the bounds set.
  TpvxScriptLimits MemoryBoundOnly(int64_t ABytes) {
    TpvxScriptLimits limits = pvxScriptLimits();
    limits.Lines = 0;
    limits.Milliseconds = 0;
    limits.MemoryBytes = ABytes;
    pvxSetScriptLimits(limits);
    return limits;
  }
  // The layout as a file holds it, opened in a fresh slice over the cube.
  void Reopen() {
    TMemoryStream layout;
    Slice->SaveToStream(&layout, TpvxItemsForStoreWithSlice());
    layout.SetPosition(0);
    Slice = NewSlice();
    Messages.clear();
    ASSERT_TRUE(Slice->LoadFromStream(&layout));
  }
  Variant GrandTotal(int16_t AMeasure) { return Slice->GetMeasureValueXY(-1, -1, 0, 0, AMeasure); }
  // Ends the open bracket with a script measure that reads Amount: no
  // message, and its grand total is Amount's; then removes it.
  void ExpectAPlainMeasureRight(const char* APlain) {
    const int32_t plain = M().AddCalcMeasure("Plain", "Plain", af_Formula, "PlainOnGetValue", APlain);
    Slice->EndUpdate();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(static_cast<int16_t>(plain)).AsDouble(), GrandTotal(0).AsDouble());
    Slice->BeginUpdate();
    M().DeleteMeasure(static_cast<int16_t>(plain));
    Slice->EndUpdate();
  }
  // The script in the language, with the calculated measure "Big" that
  // calls its BigOnGetValue, and no message yet.
  void LoadBig(const char* ALanguage, const std::string& AText) {
    UseLanguage(ALanguage, "");
    Slice->GetScript()->SetText(AText);
    Slice->BeginUpdate();
    if (M().GetCount() < 3) M().AddCalcMeasure("Big", "Big", af_Formula, "BigOnGetValue", "");
    Slice->EndUpdate();
    Messages.clear();
  }
  void ExpectOneStop(const std::string& AKind, const std::string& AReason) {
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_EQ(Messages[0].rfind(AKind + " The script ", 0), 0u) << Messages[0];
    EXPECT_NE(Messages[0].find(AReason), std::string::npos) << Messages[0];
  }

  std::optional<pvtest::TProcessorClock> ProcessorClock;
  TpvxScriptLimits OldLimits;
  TpvxShowMessageProc OldShow;
  std::unique_ptr<TpvxCube> Cube;
  std::unique_ptr<TpvxSlice> Slice;
  std::vector<std::string> Messages;
};

TEST_F(ScriptLimits, ALayoutWhoseMeasureNeverEndsOpensInEveryLanguage) {
  for (const TLoop& L : kLoops) {
    for (const char* body : {L.Formula, L.Busy}) {
      SCOPED_TRACE(std::string(L.Language) + "\n" + body);
      UseLanguage(L.Language, L.Program);
      Slice->BeginUpdate();
      const int32_t loop = M().AddCalcMeasure("Loop", "Loop", af_Formula, "LoopOnGetValue", body);
      Slice->EndUpdate();
      Reopen();
      ExpectOneStop("Error during script calculation:", "ran more than 20000 lines and was stopped");
      // The other measures are computed; the cells of the looping one
      // computed before the stop keep their values, the rest stay empty.
      EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
      EXPECT_FALSE(GrandTotal(1).IsEmptyOrNull());
      int kept = 0, empty = 0;
      for (int16_t xl = -1; xl < 2; ++xl)
        for (int16_t yl = -1; yl < 1; ++yl)
          for (int32_t xi = 0; xi < Slice->XAxisContainer()->AxisTree().Level(xl).Count; ++xi)
            for (int32_t yi = 0; yi < Slice->YAxisContainer()->AxisTree().Level(yl).Count; ++yi) {
              const Variant v = Slice->GetMeasureValueXY(xl, yl, xi, yi, static_cast<int16_t>(loop));
              if (v.IsEmptyOrNull()) {
                ++empty;
              } else {
                EXPECT_EQ(v.AsInteger(), 7) << xl << " " << yl << " " << xi << " " << yi;
                ++kept;
              }
            }
      EXPECT_GT(empty, 0);
      if (body == L.Formula) {
        EXPECT_GT(kept, 0) << "the totals come before the deepest level";
      }
      // The next recalculation tries again, and stops again once.
      Messages.clear();
      Slice->InBracket({chs_CapMeasures}, [] {});
      EXPECT_EQ(Messages.size(), 1u);
      Slice->BeginUpdate();
      M().DeleteMeasure(static_cast<int16_t>(loop));
      Slice->EndUpdate();
      Messages.clear();
    }
  }
}

TEST_F(ScriptLimits, AMeasureFilterThatNeverEndsCountsNoRecord) {
  UseLanguage("PascalScript", "begin\nend.");
  pvxAddEventWCode(Slice->GetScript(), "PascalScript", pvxGetValueEvent, "AmountOnFilter",
                   "  Result := True;\n  while Result do ;");
  Slice->BeginUpdate();
  M().GetMeasure(0)->SetFilterScriptFunction("AmountOnFilter");
  Slice->EndUpdate();
  Reopen();
  ExpectOneStop("Error during filter calculation:", "ran more than 20000 lines and was stopped");
  EXPECT_TRUE(GrandTotal(0).IsEmptyOrNull());
  EXPECT_FALSE(GrandTotal(1).IsEmptyOrNull());
}

TEST_F(ScriptLimits, ADetailFormulaThatNeverEndsStops) {
  UseLanguage("JScript", "var x = 0;");
  Slice->BeginUpdate();
  M().AddCalcMeasure("Fold", "Fold", af_FormulaDetail, "FoldOnGetValue",
                     "  if (Final) Result = 1;\n  else while (true) {}");
  Slice->EndUpdate();
  Reopen();
  ExpectOneStop("Error during script calculation:", "ran more than 20000 lines and was stopped");
  EXPECT_TRUE(GrandTotal(2).IsEmptyOrNull());
  EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
}

// Loops in two languages for the bound that all the scripts of a
// recalculation share.
struct TShared {
  const char* Language;
  const char* Program;
  const char* Loop;
  const char* FilterLoop;
  const char* DetailLoop;
  const char* Plain;
};

const TShared kShared[] = {
    {"PascalScript", "begin\nend.", "  while True do ;", "  Result := True;\n  while Result do ;",
     "  if Final then Result := 1\n  else while True do ;", "  Result := Measures['Amount'].Value;"},
    {"JScript", "var x = 0;", "  while (true) {}", "  Result = true;\n  while (Result) {}",
     "  if (Final) Result = 1;\n  else while (true) {}", "  Result = Measures[\"Amount\"].Value;"},
};

constexpr int64_t kBoundMs = 200;
// What a recalculation may take past the time bound: the work of the
// measures without scripts and the last statement (slower in the checking
// build).
std::chrono::milliseconds Fraction() {
  return pvtest::LooserUnderSanitizer(std::chrono::milliseconds(300), std::chrono::milliseconds(600));
}
// The program's clock of the bounds is the coarse one: it steps by a few
// milliseconds.
constexpr auto kCoarseStep = std::chrono::milliseconds(10);

using pvtest::ThreadNanoseconds;

TEST_F(ScriptLimits, ManyLoopingMeasuresStopTogetherWithinOneTimeBound) {
  for (const TShared& L : kShared) {
    SCOPED_TRACE(L.Language);
    BoundTimeOnly(kBoundMs, L.Language, L.Program);
    Slice->BeginUpdate();
    for (int i = 0; i < 12; ++i) {
      const std::string name = "Loop" + std::to_string(i);
      M().AddCalcMeasure(name, name, af_Formula, name + "OnGetValue", L.Loop);
    }
    Messages.clear();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const auto start = std::chrono::steady_clock::now();
      const int64_t cpu = ThreadNanoseconds();
      if (round == 0)
        Slice->EndUpdate();
      else
        Slice->InBracket({chs_CapMeasures}, [] {});
      const auto spent = std::chrono::steady_clock::now() - start;
      const auto worked = std::chrono::nanoseconds(ThreadNanoseconds() - cpu);
      ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
      // The bound counts what this thread worked: the wall clock passed
      // it too, and the work stopped soon after it.
      EXPECT_GE(spent, std::chrono::milliseconds(kBoundMs) - kCoarseStep);
      EXPECT_LT(worked, std::chrono::milliseconds(kBoundMs) + Fraction());
      EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
      Messages.clear();
    }
    // Without the loops the next recalculation computes the scripts again.
    Slice->BeginUpdate();
    while (M().GetCount() > 2) M().DeleteMeasure(static_cast<int16_t>(M().GetCount() - 1));
    ExpectAPlainMeasureRight(L.Plain);
  }
}

// A formula stopped by the time bound leaves its cells empty. Where its
// totals count its cells (Count), a total that received only empty values
// shows 0, as any Count does, whether or not the measure calculates all
// cells; the measures without a script are computed.
TEST_F(ScriptLimits, CountTotalsOfAFormulaStoppedByTheTimeBoundReadZero) {
  const TShared& L = kShared[0];
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "calculate all cells" : "the cells with records");
    BoundTimeOnly(kBoundMs, L.Language, L.Program);
    Slice->BeginUpdate();
    const auto m = static_cast<int16_t>(M().AddCalcMeasure("Loop", "Loop", af_Formula, "LoopOnGetValue", L.Loop));
    TpvxMeasureField* f = M().GetMeasure(m);
    f->SetCalcAllCells(all);
    f->SetUseDifferentAggForTotals(true);
    f->SetAgrFuncForTotals(af_Count);
    Messages.clear();
    Slice->EndUpdate();
    ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
    const TpvxAxisTree& x = Slice->XAxisContainer()->AxisTree();
    const TpvxAxisTree& y = Slice->YAxisContainer()->AxisTree();
    const int16_t deepX = static_cast<int16_t>(x.LevelCount() - 1), deepY = static_cast<int16_t>(y.LevelCount() - 1);
    for (int16_t xl = -1; xl <= deepX; ++xl)
      for (int16_t yl = -1; yl <= deepY; ++yl)
        for (int32_t i = 0; i < x.Level(xl).Count; ++i)
          for (int32_t j = 0; j < y.Level(yl).Count; ++j) {
            const Variant v = Slice->GetMeasureValueXY(xl, yl, i, j, m);
            // Whether the position has records: the sum of their amounts.
            const bool records = !Slice->GetMeasureValueXY(xl, yl, i, j, 0).IsEmptyOrNull();
            if (xl == deepX && yl == deepY) {
              ASSERT_TRUE(v.IsEmptyOrNull()) << "a cell of the stopped formula at " << i << "," << j;
            } else if (records) {
              ASSERT_FALSE(v.IsEmptyOrNull()) << "a total at levels " << xl << "," << yl << " of " << i << "," << j;
              ASSERT_EQ(v.AsInteger(), 0) << "a total at levels " << xl << "," << yl << " of " << i << "," << j;
            }
          }
    const Variant grand = GrandTotal(m);
    ASSERT_FALSE(grand.IsEmptyOrNull()) << "the grand total counts the empty cells";
    EXPECT_EQ(grand.AsInteger(), 0);
    EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
    Slice->BeginUpdate();
    M().DeleteMeasure(m);
    Slice->EndUpdate();
    Messages.clear();
  }
}

TEST_F(ScriptLimits, ALoopingFilterAndDetailFormulaBesideALoopingMeasureShareTheBound) {
  for (const TShared& L : kShared) {
    SCOPED_TRACE(L.Language);
    BoundTimeOnly(kBoundMs, L.Language, L.Program);
    pvxAddEventWCode(Slice->GetScript(), L.Language, pvxGetValueEvent, "AmountOnFilter", L.FilterLoop);
    Slice->BeginUpdate();
    M().GetMeasure(0)->SetFilterScriptFunction("AmountOnFilter");
    M().AddCalcMeasure("Fold", "Fold", af_FormulaDetail, "FoldOnGetValue", L.DetailLoop);
    M().AddCalcMeasure("Loop", "Loop", af_Formula, "LoopOnGetValue", L.Loop);
    Messages.clear();
    const auto start = std::chrono::steady_clock::now();
    const int64_t cpu = ThreadNanoseconds();
    Slice->EndUpdate();
    const auto spent = std::chrono::steady_clock::now() - start;
    const auto worked = std::chrono::nanoseconds(ThreadNanoseconds() - cpu);
    ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
    EXPECT_NE(Messages[0].find("The script ran longer than 200 ms and was stopped"), std::string::npos) << Messages[0];
    EXPECT_GE(spent, std::chrono::milliseconds(kBoundMs) - kCoarseStep);
    EXPECT_LT(worked, std::chrono::milliseconds(kBoundMs) + Fraction());
    EXPECT_TRUE(GrandTotal(0).IsEmptyOrNull());
    EXPECT_FALSE(GrandTotal(1).IsEmptyOrNull());
    // The next recalculation without the loops is right.
    Messages.clear();
    Slice->BeginUpdate();
    M().GetMeasure(0)->SetFilterScriptFunction("");
    M().DeleteMeasure(3);
    M().DeleteMeasure(2);
    ExpectAPlainMeasureRight(L.Plain);
    EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
  }
}

TEST_F(ScriptLimits, AResultLargerThanItsBoundIsRefused) {
  for (const TShared& L : kShared) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    const bool pascal = std::string(L.Language) == "PascalScript";
    // 2 MB of text against a bound of 1 MB; 512 KB passes.
    const std::string big = pascal ? "  Result := 'x';\n  for i := 1 to 21 do Result := Result + Result;"
                                   : "  Result = \"x\";\n  for (var i = 1; i <= 21; i++) Result = Result + Result;";
    const std::string fits = pascal ? "  Result := 'x';\n  for i := 1 to 19 do Result := Result + Result;"
                                    : "  Result = \"x\";\n  for (var i = 1; i <= 19; i++) Result = Result + Result;";
    Slice->BeginUpdate();
    M().AddCalcMeasure("Big", "Big", af_Formula, "BigOnGetValue", pascal ? "" : big);
    M().AddCalcMeasure("Fits", "Fits", af_Formula, "FitsOnGetValue", pascal ? "" : fits);
    if (pascal) {
      Slice->GetScript()->SetText("procedure BigOnGetValue(var Result: Variant);\nvar i: Integer;\nbegin\n" + big +
                                  "\nend;\n\nprocedure FitsOnGetValue(var Result: Variant);\nvar i: Integer;\nbegin\n" +
                                  fits + "\nend;\n\nbegin\nend.");
    }
    Messages.clear();
    Slice->EndUpdate();
    EXPECT_EQ(Messages,
              std::vector<std::string>{
                  "Error during script calculation: The script's result is larger than 1 MB and was refused"});
    EXPECT_TRUE(GrandTotal(2).IsEmptyOrNull());
    EXPECT_EQ(GrandTotal(3).AsString().size(), size_t{1} << 19);
    Slice->BeginUpdate();
    M().DeleteMeasure(3);
    M().DeleteMeasure(2);
    Slice->EndUpdate();
  }
}

TEST_F(ScriptLimits, AScriptTextPastTheBoundIsNotCompiled) {
  TpvxScriptLimits limits = pvxScriptLimits();
  limits.TextBytes = 64 << 10;
  pvxSetScriptLimits(limits);
  for (const TShared& L : kShared) {
    SCOPED_TRACE(L.Language);
    UseLanguage(L.Language, L.Program);
    Slice->BeginUpdate();
    const int32_t plain = M().AddCalcMeasure("Plain", "Plain", af_Formula, "PlainOnGetValue", L.Plain);
    Slice->EndUpdate();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    // Many statements: past the bound the text is refused before it is
    // parsed.
    std::string text = Slice->GetScript()->Text();
    std::string more;
    while (more.size() <= (64u << 10)) more += "// a comment line of the script\n";
    Slice->GetScript()->SetText(more + text);
    Slice->InBracket({chs_CapMeasures}, [] {});
    ExpectOneStop("Error during script calculation:", "has more than 64 KB of text and was not compiled");
    EXPECT_TRUE(GrandTotal(static_cast<int16_t>(plain)).IsEmptyOrNull());
    // The text within the bound compiles again.
    Messages.clear();
    Slice->GetScript()->SetText(text);
    Slice->InBracket({chs_CapMeasures}, [] {});
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(static_cast<int16_t>(plain)).AsDouble(), GrandTotal(0).AsDouble());
    Slice->BeginUpdate();
    M().DeleteMeasure(static_cast<int16_t>(plain));
    Slice->EndUpdate();
  }
}

// Runs the slice's recalculation in a child process whose address space is
// bounded to what it uses now plus ABound: the script's stop must come
// before the process runs out of memory. Answers the child's messages.
std::string RecalculateUnder(TpvxSlice& ASlice, std::vector<std::string>& AMessages, int64_t ABound) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + static_cast<rlim_t>(ABound);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    std::string out;
    try {
      ASlice.InBracket({chs_CapMeasures}, [] {});
      for (const std::string& m : AMessages) out += m + "\n";
    } catch (const std::exception& e) {
      out = std::string("raised: ") + e.what();
    }
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return got;
}

TEST_F(ScriptLimits, AScriptThatAllocatesWithoutBoundStopsUnderTheBound) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  struct TCase {
    const char* Name;
    const char* Body;
  };
  const TCase cases[] = {
      {"doubling", "  s := 'x';\n  while True do s := s + s;"},
      {"one huge string", "  SetLength(s, 2147483647);\n  Result := Length(s);"},
      {"huge array", "  a := VarArrayCreate([0, 2147483646], 12);"},
      {"growing array",
       "  a := VarArrayCreate([0, 0], 12);\n  s := 'y';\n  for i := 1 to 17 do s := s + s;\n  i := 0;\n"
       "  while True do begin\n"
       "    if i >= Length(a) then SetLength(a, Length(a) * 2);\n"
       "    a[i] := s + IntToStr(i);\n    i := i + 1;\n  end;"},
      {"strings held in locals", "  s := 'x';\n  while True do begin\n    t := s;\n    s := s + t + 'z';\n  end;"},
  };
  // The whole process may grow by this much while the script holds at most
  // 64 MB: the bound plus the copies a single operation makes.
  const int64_t kProcessBound = int64_t{192} << 20;
  UseLanguage("PascalScript", "begin\nend.");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Slice->GetScript()->SetText(
        "procedure GrowOnGetValue(var Result: Variant);\nvar s, t: String; a: Variant; i: Integer;\nbegin\n" +
        std::string(c.Body) + "\nend;\n\nbegin\nend.");
    Slice->BeginUpdate();
    if (M().GetCount() < 3) M().AddCalcMeasure("Grow", "Grow", af_Formula, "GrowOnGetValue", "");
    Messages.clear();
    Slice->EndUpdate();
    // Whatever ran in this process is the parent's; the bound is checked in
    // a child.
    Messages.clear();
    const std::string got = RecalculateUnder(*Slice, Messages, kProcessBound);
    EXPECT_EQ(
        got,
        "Error during script calculation: The script needs more than 64 MB of memory and was stopped in the measure \"Grow\".\n");
  }
}

// What a script keeps after its runs counts against the memory bound of the
// recalculation: each cell adds 8 MB to a global array, to a local array
// kept from call to call, or as its result stored in the cell.
TEST_F(ScriptLimits, WhatScriptsKeepAcrossCellsStopsAtTheMemoryBound) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  struct TCase {
    const char* Name;
    const char* Language;
    const char* Script;
  };
  const TCase cases[] = {
      {"global array", "PascalScript",
       "var g: Variant;\n\nprocedure GrowOnGetValue(var Result: Variant);\nvar s: String; i: Integer;\nbegin\n"
       "  s := 'x';\n  for i := 1 to 23 do s := s + s;\n"
       "  if VarType(g) < 8192 then g := VarArrayCreate([0, 0], 12) else SetLength(g, Length(g) + 1);\n"
       "  g[Length(g) - 1] := s;\n  Result := Length(g);\nend;\n\nbegin\nend."},
      {"kept local", "PascalScript",
       "procedure GrowOnGetValue(var Result: Variant);\nvar s: String; a: Variant; i: Integer;\nbegin\n"
       "  s := 'x';\n  for i := 1 to 23 do s := s + s;\n"
       "  if VarType(a) < 8192 then a := VarArrayCreate([0, 0], 12) else SetLength(a, Length(a) + 1);\n"
       "  a[Length(a) - 1] := s;\n  Result := Length(a);\nend;\n\nbegin\nend."},
      {"large result", "PascalScript",
       "procedure GrowOnGetValue(var Result: Variant);\nvar i: Integer;\nbegin\n"
       "  Result := 'x';\n  for i := 1 to 23 do Result := Result + Result;\nend;\n\nbegin\nend."},
      {"global array", "JScript",
       "var g[400], n;\n\nfunction GrowOnGetValue(Result) {\n  var s = \"x\";\n  if (VarType(n) < 2) n = 0;\n"
       "  for (var i = 1; i <= 23; i++) s = s + s;\n  g[n] = s;\n  n++;\n  Result = n;\n}\n"},
      {"kept local", "JScript",
       "var n;\n\nfunction GrowOnGetValue(Result) {\n  var s = \"x\", a[400];\n  if (VarType(n) < 2) n = 0;\n"
       "  for (var i = 1; i <= 23; i++) s = s + s;\n  a[n] = s;\n  n++;\n  Result = n;\n}\n"},
      {"large result", "JScript",
       "function GrowOnGetValue(Result) {\n  Result = \"x\";\n"
       "  for (var i = 1; i <= 23; i++) Result = Result + Result;\n}\n"},
  };
  TpvxScriptLimits limits = pvxScriptLimits();
  limits.ResultBytes = 0;
  pvxSetScriptLimits(limits);
  // The bound of 64 MB, and what the process may grow by besides: the
  // copies a single operation makes.
  const int64_t kProcessBound = int64_t{192} << 20;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Name);
    UseLanguage(c.Language, "");
    Slice->GetScript()->SetText(c.Script);
    Slice->BeginUpdate();
    if (M().GetCount() < 3) M().AddCalcMeasure("Grow", "Grow", af_Formula, "GrowOnGetValue", "");
    Messages.clear();
    Slice->EndUpdate();
    Messages.clear();
    const std::string got = RecalculateUnder(*Slice, Messages, kProcessBound);
    EXPECT_EQ(
        got,
        "Error during script calculation: The script needs more than 64 MB of memory and was stopped in the measure \"Grow\".\n");
    // The next recalculation after a change of the script is right.
    Messages.clear();
    Slice->GetScript()->SetText(std::string(c.Language) == "JScript"
                                    ? "function GrowOnGetValue(Result) {\n  Result = 5;\n}\n"
                                    : "procedure GrowOnGetValue(var Result: Variant);\nbegin\n  Result := 5;\nend;\n\n"
                                      "begin\nend.");
    Slice->InBracket({chs_CapMeasures}, [] {});
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(2).AsInteger(), 5);
  }
}

// A calculated measure "Big" whose procedure makes a text of 2^ADoublings
// copies of ASeed in s (and an array a = [1]) and then runs AStep.
std::string BigScript(const std::string& ALanguage, const std::string& ASeed, int ADoublings,
                      const std::string& AStep) {
  const std::string n = std::to_string(ADoublings);
  if (ALanguage == "JScript")
    return "function BigOnGetValue(Result) {\n  var s = \"" + ASeed + "\", t, a[1];\n  a[0] = 1;\n" +
           "  for (var i = 1; i <= " + n + "; i++) s = s + s;\n" + AStep + "\n}\n";
  return "procedure BigOnGetValue(var Result: Variant);\nvar s, t: String; a: Variant; i: Integer;\nbegin\n"
         "  a := VarArrayCreate([0, 0], 12);\n  a[0] := 1;\n  s := '" +
         ASeed + "';\n  for i := 1 to " + n + " do s := s + s;\n" + AStep + "\nend;\n\nbegin\nend.";
}

struct TBig {
  const char* Name;
  const char* Seed;
  int Doublings;
  const char* Pascal;
  const char* JScript;
};

// Built-in functions over large values check what they will make against
// the memory bound before they make it: the process stays within the bound
// and the copies of one operation.
TEST_F(ScriptLimits, BuiltInsRefuseLargeValuesBeforeThePeakPassesTheBound) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  // 32 MB texts against the bound of 64 MB.
  const TBig cases[] = {
      {"Uppercase", "x", 25, "  Result := Length(Uppercase(s));", "  Result = Length(Uppercase(s));"},
      {"Lowercase", "X", 25, "  Result := Length(Lowercase(s));", "  Result = Length(Lowercase(s));"},
      {"Format of a long text", "x", 25, "  Result := Length(Format(s, [1]));", "  Result = Length(Format(s, a));"},
      // 128 widths of 1 MB each.
      {"Format with large widths", "%0:1000000d", 7, "  Result := Length(Format(s, [1]));",
       "  Result = Length(Format(s, a));"},
      {"FormatFloat", "0", 25, "  Result := Length(FormatFloat(s, 1));", "  Result = Length(FormatFloat(s, 1));"},
  };
  // The bound, and the copies that making s takes: less than one copy
  // more of s than the unchecked functions would make.
  const int64_t kProcessBound = int64_t{112} << 20;
  for (const char* language : {"PascalScript", "JScript"}) {
    const bool pascal = std::string(language) == "PascalScript";
    for (const TBig& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.Name);
      LoadBig(language, BigScript(language, c.Seed, c.Doublings, pascal ? c.Pascal : c.JScript));
      const std::string got = RecalculateUnder(*Slice, Messages, kProcessBound);
      EXPECT_EQ(
          got,
          "Error during script calculation: The script needs more than 64 MB of memory and was stopped in the measure \"Big\".\n");
    }
    // The same functions on small values, in the next recalculation.
    Messages.clear();
    Slice->GetScript()->SetText(
        BigScript(language, "x", 3,
                  pascal ? "  Result := Uppercase(s) + Format('%3d', [1]) + FormatFloat('0.0', 1);"
                         : "  Result = Uppercase(s) + Format(\"%3d\", a) + FormatFloat(\"0.0\", 1);"));
    Slice->InBracket({chs_CapMeasures}, [] {});
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(2).AsString(), "XXXXXXXX  11.0");
  }
}

// One built-in call on a large value that would run long stops within the
// time bound, as does a loop of them.
TEST_F(ScriptLimits, LongBuiltInsStopWithinTheTimeBound) {
  TpvxScriptLimits limits = pvxScriptLimits();
  limits.Lines = 0;
  limits.Milliseconds = kBoundMs;
  limits.MemoryBytes = int64_t{256} << 20;
  pvxSetScriptLimits(limits);
  const TBig cases[] = {
      // A 64 MB picture: near the bound with what it makes.
      {"FormatFloat", "0", 26, "  Result := Length(FormatFloat(s, 1));", "  Result = Length(FormatFloat(s, 1));"},
      // 16 MB: each pass copies the text three times outside any function.
      {"Uppercase in a loop", "x", 24, "  while True do t := Uppercase(s);", "  while (true) t = Uppercase(s);"},
      // A substring that matches everywhere but at its end.
      {"Pos", "a", 24, "  t := s + 'b';\n  Result := Pos(Copy(t, Length(t) - 99999, 100000), s);",
       "  t = s + \"b\";\n  Result = Pos(Copy(t, Length(t) - 99999, 100000), s);"},
  };
  for (const char* language : {"PascalScript", "JScript"}) {
    const bool pascal = std::string(language) == "PascalScript";
    for (const TBig& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.Name);
      LoadBig(language, BigScript(language, c.Seed, c.Doublings, pascal ? c.Pascal : c.JScript));
      // The work this thread did: on a busy machine its wall time also
      // holds the waits for a processor.
      const int64_t start = ThreadNanoseconds();
      Slice->InBracket({chs_CapMeasures}, [] {});
      const auto spent = std::chrono::nanoseconds(ThreadNanoseconds() - start);
      ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
      // Making and copying the large texts also costs this thread page
      // faults, which a machine busy with other programs makes slower.
      EXPECT_LT(spent, std::chrono::milliseconds(kBoundMs) + 3 * Fraction());
    }
    // Without the time bound, which every cell's run of a loaded machine
    // might pass.
    TpvxScriptLimits unbounded = limits;
    unbounded.Milliseconds = 0;
    pvxSetScriptLimits(unbounded);
    Messages.clear();
    Slice->GetScript()->SetText(
        BigScript(language, "x", 3, pascal ? "  Result := Length(Uppercase(s));" : "  Result = Length(Uppercase(s));"));
    Slice->InBracket({chs_CapMeasures}, [] {});
    pvxSetScriptLimits(limits);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(2).AsInteger(), 8);
  }
}

TEST_F(ScriptLimits, AScriptMessageBoxIsShownOncePerRecalculationAndOutsideTheBudget) {
  // The program's own clock, on which the box's time passes.
  ProcessorClock.reset();
  std::vector<std::string> shown;
  TpvxShowMessageProc old = pvxSetScriptMessageProc([&](const std::string& AText) {
    shown.push_back(AText);
    // The user reads the box: longer than the script may run.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  });
  BoundTimeOnly(200);
  Slice->BeginUpdate();
  const int32_t said = M().AddCalcMeasure("Said", "Said", af_Formula, "SaidOnGetValue",
                                          "  ShowMessage('cell ' + IntToStr(Dimensions.XLevel));\n  Result := 1;");
  Slice->EndUpdate();
  EXPECT_EQ(shown, std::vector<std::string>{"cell -1"});
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(GrandTotal(static_cast<int16_t>(said)).AsInteger(), 1);
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_EQ(shown.size(), 2u) << "one more for the next recalculation";
  pvxSetScriptMessageProc(old);
}

// Compiling computes constants, initial values and array bounds, and these
// may call the script's own functions: it runs under the bounds of a run.
// Each case's declarations go before the handler of the measure "Big".
struct TCompiled {
  const char* Language;
  const char* Program;
  const char* Handler;
};

const TCompiled kCompiled[] = {
    {"PascalScript", "begin\nend.", "  Result := 1;"},
    {"C++Script", "{\n}", "  Result = 1;"},
    {"BasicScript", "x = 0", "  Result = 1"},
    {"JScript", "var x = 0;", "  Result = 1;"},
};

// A text constant doubled 40 times (PascalScript and C++Script have
// constants), or a function called for an array's bound that doubles a
// text for ever.
std::string DoublingDeclarations(const std::string& ALanguage) {
  if (ALanguage == "BasicScript")
    return "Function Grow\n  s = \"x\"\n  While True\n    s = s & s\n  Wend\n  Return 1\nEnd Function\nDim g[Grow()]\n";
  if (ALanguage == "JScript")
    return "function Grow() {\n  var s = \"x\";\n  while (true) s = s + s;\n  return 1;\n}\nvar g[Grow()];\n";
  const bool pascal = ALanguage == "PascalScript";
  std::string t = pascal ? "const a0 = 'xxxxxxxxxxxxxxxx';\n" : "#define A0 \"xxxxxxxxxxxxxxxx\"\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i), p = std::to_string(i - 1);
    t += pascal ? "const a" + n + " = a" + p + " + a" + p + ";\n" : "#define A" + n + " A" + p + " + A" + p + "\n";
  }
  return t;
}

// Two arrays of 100,000,001 elements, 1.6 GB each.
std::string ArrayDeclarations(const std::string& ALanguage) {
  if (ALanguage == "PascalScript") return "var a, b: array[0..100000000] of Variant;\n";
  if (ALanguage == "C++Script") return "Variant a[100000001], b[100000001];\n";
  if (ALanguage == "BasicScript") return "Dim a[100000001], b[100000001]\n";
  return "var a[100000001], b[100000001];\n";
}

// A function that never ends, called for a constant or an array's bound.
std::string SpinDeclarations(const std::string& ALanguage) {
  if (ALanguage == "PascalScript")
    return "function Spin: Integer;\nbegin\n  while True do ;\nend;\n\nconst c = Spin;\n";
  if (ALanguage == "C++Script") return "int Spin() {\n  while (true) {}\n}\n#define C Spin()\n";
  if (ALanguage == "BasicScript") return "Function Spin\n  While True\n  Wend\nEnd Function\nDim g[Spin()]\n";
  return "function Spin() {\n  while (true) {}\n}\nvar g[Spin()];\n";
}

// No script code, built-ins on a 1 MB text: one search that would take
// seconds, or 1,000 constants of milliseconds each.
std::string BuiltInDeclarations(bool AOneLongSearch) {
  std::string t = "const s0 = 'xxxxxxxxxxxxxxxx';\n";
  for (int i = 1; i <= 16; ++i)
    t += "const s" + std::to_string(i) + " = s" + std::to_string(i - 1) + " + s" + std::to_string(i - 1) + ";\n";
  if (AOneLongSearch) return t + "const c = Pos(s15 + 'y', s16);\n";
  for (int i = 1; i <= 1000; ++i) t += "const c" + std::to_string(i) + " = Length(Uppercase(s16));\n";
  return t;
}

// The measure "Big" with the handler of the language; the script's text
// with it, which each case puts its declarations before.
class ScriptCompileLimits : public ScriptLimits {
protected:
  std::string AddBig(const TCompiled& L) {
    UseLanguage(L.Language, L.Program);
    Slice->BeginUpdate();
    M().AddCalcMeasure("Big", "Big", af_Formula, "BigOnGetValue", L.Handler);
    Slice->EndUpdate();
    return Slice->GetScript()->Text();
  }
  // Without the declarations the script compiles and computes; then the
  // measure goes.
  void ExpectTheHandlerAloneComputes(const std::string& AHandler) {
    Messages.clear();
    Slice->GetScript()->SetText(AHandler);
    Slice->InBracket({chs_CapMeasures}, [] {});
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(GrandTotal(2).AsInteger(), 1);
    Slice->BeginUpdate();
    M().DeleteMeasure(2);
    Slice->EndUpdate();
  }
};

TEST_F(ScriptCompileLimits, CompilingStopsAtTheMemoryBound) {
  for (const TCompiled& L : kCompiled) {
    const std::string handler = AddBig(L);
    for (const std::string& declarations : {DoublingDeclarations(L.Language), ArrayDeclarations(L.Language)}) {
      SCOPED_TRACE(std::string(L.Language) + "\n" + declarations.substr(0, 200));
      // Compiled first in the recalculation that follows, in a child whose
      // process may grow by the bound and 64 MB more.
      Slice->GetScript()->SetText(declarations + handler);
      Messages.clear();
#if defined(PV_UNDER_ASAN)
      // The address sanitizer's shadow memory does not fit an address-space
      // limit: the bound alone is checked.
      pvtest::JudgedInRelease("the bound alone, without the address-space limit");
      Slice->InBracket({chs_CapMeasures}, [] {});
      std::string got;
      for (const std::string& m : Messages) got += m + "\n";
#else
      const std::string got = RecalculateUnder(*Slice, Messages, int64_t{128} << 20);
#endif
      EXPECT_EQ(got, "Error during script calculation: The script needs more than 64 MB of memory and was stopped\n");
    }
    ExpectTheHandlerAloneComputes(handler);
  }
}

TEST_F(ScriptCompileLimits, CompilingStopsWithinTheTimeBound) {
  for (const TCompiled& L : kCompiled) {
    BoundTimeOnly(kBoundMs, L.Language, L.Program);
    const std::string handler = AddBig(L);
    std::vector<std::string> cases{SpinDeclarations(L.Language)};
    if (std::string(L.Language) == "PascalScript") {
      cases.push_back(BuiltInDeclarations(true));
      cases.push_back(BuiltInDeclarations(false));
    }
    for (const std::string& declarations : cases) {
      SCOPED_TRACE(std::string(L.Language) + "\n" + declarations.substr(0, 200));
      Slice->GetScript()->SetText(declarations + handler);
      Messages.clear();
      // The work of this thread: on a busy machine its wall time also holds
      // the waits for a processor.
      const int64_t start = ThreadNanoseconds();
      Slice->InBracket({chs_CapMeasures}, [] {});
      const auto spent = std::chrono::nanoseconds(ThreadNanoseconds() - start);
      ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
      // The constants' large texts also cost this thread page faults, which
      // a machine busy with other programs makes slower.
      EXPECT_LT(spent, std::chrono::milliseconds(kBoundMs) + 3 * Fraction());
      EXPECT_TRUE(GrandTotal(2).IsEmptyOrNull());
      EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
    }
    ExpectTheHandlerAloneComputes(handler);
  }
}

// The few statements of the tests below in each of the four languages.
struct TDialect {
  const char* Language;
  // The program the handlers go into: the globals g, s, t, n, a, b, k and
  // i, with s and t texts where the language has typed variables.
  const char* Program;

  bool Pascal() const { return std::string(Language) == "PascalScript"; }
  bool Basic() const { return std::string(Language) == "BasicScript"; }
  std::string Quote(const std::string& AText) const { return Pascal() ? "'" + AText + "'" : "\"" + AText + "\""; }
  std::string Set(const std::string& AName, const std::string& AValue) const {
    return AName + (Pascal() ? " := " : " = ") + AValue + (Basic() ? "" : ";");
  }
  std::string And() const { return Pascal() ? " and " : Basic() ? " And " : " && "; }
  std::string Forever(const std::string& AStatement) const {
    if (Pascal()) return "while True do begin\n" + AStatement + "\nend;";
    if (Basic()) return "While True\n" + AStatement + "\nWend";
    return "while (true) {\n" + AStatement + "\n}";
  }
  std::string Times(int64_t ACount, const std::string& AStatement) const {
    const std::string n = std::to_string(ACount);
    if (Pascal()) return "for i := 1 to " + n + " do begin\n" + AStatement + "\nend;";
    if (Basic()) return "For i = 1 To " + n + "\n" + AStatement + "\nNext";
    return "for (i = 1; i <= " + n + "; i++) {\n" + AStatement + "\n}";
  }
  std::string If(const std::string& ACondition, const std::string& AThen, const std::string& AElse = "") const {
    if (Pascal()) return "if " + ACondition + " then begin\n" + AThen + "\nend else begin\n" + AElse + "\nend;";
    if (Basic()) return "If " + ACondition + " Then\n" + AThen + "\nElse\n" + AElse + "\nEnd If";
    return "if (" + ACondition + ") {\n" + AThen + "\n} else {\n" + AElse + "\n}";
  }
  // The grand total's cell: the one cell that does the work below.
  std::string AtGrandTotal(const std::string& AStatement) const {
    return If("(Dimensions.XLevel < 0)" + And() + "(Dimensions.YLevel < 0)", AStatement);
  }
  // AStatements the first time the procedure runs (g is still Null), AThen
  // every later time.
  std::string FirstTime(const std::string& AStatements, const std::string& AThen) const {
    return If("VarType(g) < 2", AStatements + "\n" + Set("g", "1"), AThen);
  }
  // s made of 2^ADoublings copies of ASeed.
  std::string Doubled(const std::string& AName, const std::string& ASeed, int ADoublings) const {
    return Set(AName, Quote(ASeed)) + "\n" + Times(ADoublings, Set(AName, AName + " + " + AName));
  }
};

const TDialect kDialects[] = {
    {"PascalScript", "var s, t: String;\n  g, n, a, b, k: Variant;\n  i: Integer;\n\nbegin\nend."},
    {"C++Script", "string s, t;\nVariant g, n, a, b, k;\nint i;\n\n{\n}"},
    {"BasicScript", "Dim s, t, g, n, a, b, k, i\n\nx = 0"},
    {"JScript", "var s, t, g, n, a, b, k, i;\n\nvar x = 0;"},
};

TpvxQSInterpreter* Bridge(TpvxSlice& ASlice) { return dynamic_cast<TpvxQSInterpreter*>(ASlice.Interpreter()); }

// A chain of one-element arrays, each holding the one before, a million
// deep: made by a script, measured as its result, grown until the time
// bound stops it, measured again by the next recalculations and freed when
// the script changes, in every language. Each step would take a stack
// frame per level if it recursed.
TEST_F(ScriptLimits, AMillionNestedArraysAreMeasuredAndFreedInEveryLanguage) {
  const int64_t perLevel = TVarAllocLimit::BytesOf(VarArrayOf({Variant()}));
  for (const TDialect& D : kDialects) {
    SCOPED_TRACE(D.Language);
    TpvxScriptLimits limits = MemoryBoundOnly(int64_t{1} << 30);
    UseLanguage(D.Language, D.Program);
    const std::string grow = D.Set("g", "[g]");
    Slice->BeginUpdate();
    const int32_t chain = M().AddCalcMeasure(
        "Chain", "Chain", af_Formula, "ChainOnGetValue",
        D.AtGrandTotal(D.If("VarType(g) < 8192",
                            D.Set("g", "0") + "\n" + D.Times(1000000, grow) + "\n" + D.Set("Result", "g"),
                            D.Forever(grow))));
    Slice->EndUpdate();
    EXPECT_EQ(Messages,
              std::vector<std::string>{
                  "Error during script calculation: The script's result is larger than 1 MB and was refused"});
    EXPECT_GE(Bridge(*Slice)->HeldByScripts(), 1000000 * perLevel);
    // Grown past a million until the time bound stops it; the next
    // recalculation starts with it held and stops again.
    limits.Milliseconds = kBoundMs;
    pvxSetScriptLimits(limits);
    for (int round = 0; round < 2; ++round) {
      Messages.clear();
      Slice->InBracket({chs_CapMeasures}, [] {});
      ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
    }
    EXPECT_GT(Bridge(*Slice)->HeldByScripts(), 1000000 * perLevel);
    if (&D == &kDialects[0]) {
      // Closed with the slice, as a program closes at its end.
      OpenSlice(kRecords);
      continue;
    }
    // A changed script is compiled again: the chain is freed, and its
    // bytes leave the account.
    limits.Milliseconds = 0;
    pvxSetScriptLimits(limits);
    Messages.clear();
    Slice->BeginUpdate();
    M().DeleteMeasure(static_cast<int16_t>(chain));
    Slice->EndUpdate();
    Slice->GetScript()->SetText(D.Program);
    ExpectAPlainMeasureRight(D.Pascal()  ? "  Result := Measures['Amount'].Value;"
                             : D.Basic() ? "  Result = Measures[\"Amount\"].Value"
                                         : "  Result = Measures[\"Amount\"].Value;");
    EXPECT_LT(Bridge(*Slice)->HeldByScripts(), 1 << 20);
  }
}

// One statement on large values, run over and over: each pass ends soon
// after the time bound, whatever it does. The values are made by a first
// recalculation without a time bound.
struct TLongStatement {
  const char* Name;
  std::string (*Setup)(const TDialect& D);
  std::string (*Statement)(const TDialect& D);
};

const TLongStatement kLongStatements[] = {
    {"2,000 reads of a 4 MB text", [](const TDialect& D) { return D.Doubled("s", "x", 22); },
     [](const TDialect& D) {
       std::string sum = "Length(s)";
       for (int i = 1; i < 2000; ++i) sum += " + Length(s)";
       return D.Set("n", sum);
     }},
    {"Format over 4 M elements", [](const TDialect& D) { return D.Set("a", "VarArrayCreate([0, 3999999], 12)"); },
     [](const TDialect& D) { return D.Set("t", "Format(" + D.Quote("%d") + ", a)"); }},
    {"CompareText of 2 x 64 MB of ASCII",
     [](const TDialect& D) { return D.Doubled("s", "x", 26) + "\n" + D.Doubled("t", "X", 26); },
     [](const TDialect& D) { return D.Set("n", "CompareText(s, t)"); }},
    {"CompareText of 2 x 64 MB of Greek",
     [](const TDialect& D) { return D.Doubled("s", "\xCE\xB1", 25) + "\n" + D.Doubled("t", "\xCE\x91", 25); },
     [](const TDialect& D) { return D.Set("n", "CompareText(s, t)"); }},
};

TEST_F(ScriptLimits, OneStatementOnLargeValuesEndsSoonAfterTheTimeBoundInEveryLanguage) {
  for (const TDialect& D : kDialects) {
    for (const TLongStatement& c : kLongStatements) {
      SCOPED_TRACE(std::string(D.Language) + " " + c.Name);
      TpvxScriptLimits limits = MemoryBoundOnly(int64_t{2} << 30);
      UseLanguage(D.Language, D.Program);
      Slice->BeginUpdate();
      const int32_t big = M().AddCalcMeasure("Big", "Big", af_Formula, "BigOnGetValue",
                                             D.AtGrandTotal(D.FirstTime(c.Setup(D), D.Forever(c.Statement(D)))));
      Slice->EndUpdate();
      EXPECT_TRUE(Messages.empty()) << Messages.front();
      limits.Milliseconds = kBoundMs;
      pvxSetScriptLimits(limits);
      // The work of this thread: on a busy machine its wall time also holds
      // the waits for a processor.
      const int64_t start = ThreadNanoseconds();
      Slice->InBracket({chs_CapMeasures}, [] {});
      const auto spent = std::chrono::nanoseconds(ThreadNanoseconds() - start);
      ExpectOneStop("Error during script calculation:", "ran longer than 200 ms and was stopped");
      EXPECT_LT(spent, std::chrono::milliseconds(kBoundMs) + 3 * Fraction());
      Messages.clear();
      Slice->BeginUpdate();
      M().DeleteMeasure(static_cast<int16_t>(big));
      Slice->EndUpdate();
    }
  }
}

// Built-in functions over values near the memory bound of 64 MB, in a loop
// until it stops them: what one statement makes past the bound is counted
// before it is made, and the process stays within the bound and the copies
// a statement makes.
TEST_F(ScriptLimits, LargeValuesStopAtTheMemoryBoundInEveryLanguage) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  const TLongStatement cases[] = {
      {"Format over 2 M elements", [](const TDialect& D) { return D.Set("a", "VarArrayCreate([0, 1999999], 12)"); },
       [](const TDialect& D) { return D.Set("t", "Format(" + D.Quote("%d") + ", a)"); }},
      {"CompareText of 2 x 16 MB of Greek",
       [](const TDialect& D) { return D.Doubled("s", "\xCE\xB1", 23) + "\n" + D.Doubled("t", "\xCE\x91", 23); },
       [](const TDialect& D) { return D.Set("n", "CompareText(s, t)"); }},
      {"concatenation", [](const TDialect& D) { return D.Doubled("s", "x", 20) + "\n" + D.Set("t", "s"); },
       [](const TDialect& D) { return D.Set("t", "t + s"); }},
      {"Insert", [](const TDialect& D) { return D.Doubled("s", "x", 20) + "\n" + D.Set("t", "s"); },
       [](const TDialect& D) { return "Insert(s, t, 2)" + std::string(D.Basic() ? "" : ";"); }},
      {"SetLength", [](const TDialect& D) { return D.Doubled("s", "x", 20) + "\n" + D.Set("t", "s"); },
       [](const TDialect& D) { return "SetLength(t, Length(t) + 1048576)" + std::string(D.Basic() ? "" : ";"); }},
  };
  // The bound, and the copies that one statement makes besides.
  const int64_t kProcessBound = int64_t{112} << 20;
  for (const TDialect& D : kDialects) {
    for (const TLongStatement& c : cases) {
      SCOPED_TRACE(std::string(D.Language) + " " + c.Name);
      UseLanguage(D.Language, D.Program);
      Slice->BeginUpdate();
      const int32_t big = M().AddCalcMeasure("Big", "Big", af_Formula, "BigOnGetValue",
                                             D.AtGrandTotal(c.Setup(D) + "\n" + D.Forever(c.Statement(D))));
      Messages.clear();
      Slice->EndUpdate();
      Messages.clear();
      const std::string got = RecalculateUnder(*Slice, Messages, kProcessBound);
      EXPECT_EQ(got,
                "Error during script calculation: The script needs more than 64 MB of memory and was stopped in the "
                "measure \"Big\".\n");
      Slice->BeginUpdate();
      M().DeleteMeasure(static_cast<int16_t>(big));
      Slice->EndUpdate();
    }
  }
}

// A detail formula that makes a new text for every record holds one text a
// cell while it makes many times the bound in all: what a cell lets go of
// leaves the account, and the formula completes. One that keeps every text
// still stops at the bound.
TEST_F(ScriptLimits, ADetailFormulaOfANewTextPerRecordCompletesInEveryLanguage) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  const int64_t kProcessBound = int64_t{112} << 20;
  for (const TDialect& D : kDialects) {
    SCOPED_TRACE(D.Language);
    UseLanguage(D.Language, D.Program);
    // 256 KB a record, 400 records: 100 MB made against the bound of 64 MB.
    const std::string text = D.If("VarType(b) < 2", D.Doubled("b", "x", 18)) + "\n" +
                             D.Set("Result", "Copy(b, 1, Length(b) - 1) + " + D.Quote("y"));
    const std::string fresh = D.If("Final", D.Set("Result", "Length(Result)"), text);
    const std::string kept = D.If("Final", D.Set("Result", "Length(Result)"), text + "\n" + D.Set("k", "[k, Result]"));
    Slice->BeginUpdate();
    const int32_t detail = M().AddCalcMeasure("Fresh", "Fresh", af_FormulaDetail, "FreshOnGetValue", fresh);
    Slice->EndUpdate();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_EQ(RecalculateUnder(*Slice, Messages, kProcessBound), "");
    EXPECT_EQ(GrandTotal(static_cast<int16_t>(detail)).AsInteger(), 1 << 18);
    Slice->BeginUpdate();
    M().DeleteMeasure(static_cast<int16_t>(detail));
    M().AddCalcMeasure("Kept", "Kept", af_FormulaDetail, "KeptOnGetValue", kept);
    Slice->EndUpdate();
    Messages.clear();
    EXPECT_EQ(RecalculateUnder(*Slice, Messages, kProcessBound),
              "Error during script calculation: The script needs more than 64 MB of memory and was stopped in the "
              "measure \"Kept\".\n");
    Slice->BeginUpdate();
    M().DeleteMeasure(static_cast<int16_t>(detail));
    Slice->EndUpdate();
    Messages.clear();
  }
}

// The same under the program's own bound of 1 GB: 2,000 records of 600 KB,
// 1.2 GB made, about 70 MB held by the cells at a time.
TEST_F(ScriptLimits, ADetailFormulaOfANewTextPerRecordCompletesUnderTheDefaultBound) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
  // The memory bound of the program; no time bound, which a loaded machine
  // might pass.
  TpvxScriptLimits limits;
  limits.Milliseconds = 0;
  pvxSetScriptLimits(limits);
  OpenSlice(2000);
  UseLanguage("PascalScript", "var b: String;\n  i: Integer;\n\nbegin\nend.");
  Slice->BeginUpdate();
  M().AddCalcMeasure("Fresh", "Fresh", af_FormulaDetail, "FreshOnGetValue",
                     "  if Final then Result := Length(Result)\n"
                     "  else begin\n"
                     "    if Length(b) = 0 then begin\n"
                     "      b := 'abcdefghijklmnopqrstuvwxy';\n"
                     "      for i := 1 to 15 do b := b + b;\n"
                     "      b := Copy(b, 1, 614400);\n"
                     "    end;\n"
                     "    Result := Copy(b, 1, 614399) + 'z';\n"
                     "  end;");
  Messages.clear();
  Slice->EndUpdate();
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(GrandTotal(2).AsInteger(), 614400);
  // Held by the cells at a time: a text each, far below the process's growth
  // allowed here.
  EXPECT_EQ(RecalculateUnder(*Slice, Messages, int64_t{512} << 20), "");
}

// A measure that computes every cell ("calculate all cells") of dates by
// customers, some 4.4 million cells and 70 MB of them, with a procedure
// that does little: the cells made for it and the computation's work
// between its calls are the scripts' cost. Dropping the customers onto the
// rows ends within the time bound with its message, or computes every cell;
// where the cells alone would pass the memory bound none is made and the
// drop stops at once with that bound's message. The measures without a
// script are computed either way.
TEST_F(ScriptLimits, ADropOntoAMeasureOfEveryCellEndsWithinTheScriptsBounds) {
  OpenSlice(20000);
  struct TCase {
    const char* Handler;
    int64_t MemoryBytes;
    const char* Stop;  // the stop's reason; empty: a stop by the time bound or every cell computed
  };
  const TCase cases[] = {
      {"", int64_t{1} << 30, ""},
      {"  Result := 1;", int64_t{1} << 30, ""},
      {"  Result := 1;", int64_t{16} << 20, "The script needs more than 16 MB of memory and was stopped"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Handler) + " under " + std::to_string(c.MemoryBytes >> 20) + " MB");
    TpvxScriptLimits limits = pvxScriptLimits();
    limits.Lines = 0;
    limits.Milliseconds = kBoundMs;
    limits.MemoryBytes = c.MemoryBytes;
    pvxSetScriptLimits(limits);
    Slice = NewSlice();
    UseLanguage("PascalScript", "begin\nend.");
    Slice->BeginUpdate();
    Slice->XAxisContainer()->AddDimension(Field("Date"));
    M().AddMeasure(Field("Amount"), "Amount", "Sum of amount", af_Sum);
    const int32_t all = M().AddCalcMeasure("All", "All", af_Formula, "AllOnGetValue", c.Handler);
    M().GetMeasure(static_cast<int16_t>(all))->SetCalcAllCells(true);
    Slice->EndUpdate();
    Messages.clear();
    Slice->BeginUpdate();
    Slice->YAxisContainer()->AddDimension(Field("Customer"));
    const int64_t cpu = ThreadNanoseconds();
    Slice->EndUpdate();
    const auto worked = std::chrono::nanoseconds(ThreadNanoseconds() - cpu);
    const TpvxAxisTree& x = Slice->XAxisContainer()->AxisTree();
    const TpvxAxisTree& y = Slice->YAxisContainer()->AxisTree();
    ASSERT_EQ(y.Level(0).Count, 2000);
    ASSERT_GT(static_cast<int64_t>(x.Level(0).Count) * y.Level(0).Count, int64_t{4} << 20);
    EXPECT_LT(worked, std::chrono::milliseconds(kBoundMs) + Fraction());
    EXPECT_FALSE(GrandTotal(0).IsEmptyOrNull());
    if (*c.Stop != '\0') {
      ExpectOneStop("Error during script calculation:", c.Stop);
      EXPECT_TRUE(Slice->GetMeasureValueXY(0, 0, 0, 0, static_cast<int16_t>(all)).IsEmptyOrNull());
    } else if (!Messages.empty()) {
      ExpectOneStop("Error during script calculation:", "The script ran longer than 200 ms and was stopped");
    } else if (*c.Handler != '\0') {
      // Every cell computed: the corners of the grid and its totals.
      for (int32_t i : {0, x.Level(0).Count - 1})
        for (int32_t j : {0, y.Level(0).Count - 1}) {
          EXPECT_EQ(Slice->GetMeasureValueXY(0, 0, i, j, static_cast<int16_t>(all)).AsInteger(), 1) << i << "," << j;
          EXPECT_EQ(Slice->GetMeasureValueXY(-1, 0, 0, j, static_cast<int16_t>(all)).AsInteger(), 1) << j;
          EXPECT_EQ(Slice->GetMeasureValueXY(0, -1, i, 0, static_cast<int16_t>(all)).AsInteger(), 1) << i;
        }
      EXPECT_EQ(GrandTotal(static_cast<int16_t>(all)).AsInteger(), 1);
    }
  }
}

}  // namespace
