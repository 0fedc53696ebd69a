// The interpreter bridge: how a script-owning component (the slice)
// compiles its own script under its cube's common script and calls the
// procedures of calculated measures and measure filters, and the
// registration of the script-visible slice classes in every script of the
// component set.
//
// A program that wants scripting calls pvxInitScripting() once (tests and
// the demo do); from then on CreateInterpreter, CreateMeasures,
// CreateDimensions and CreateCustomObject (foundation/pvxinterpreter.h)
// give the objects of this bridge instead of the stub.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxcomponents.h"
#include "foundation/pvxinterpreter.h"
#include "foundation/pvxservices.h"
#include "rtl/allocbound.h"
#include "scripting/bridge/pvxscriptobjects.h"
#include "scripting/engine/qs_script.h"

// Starts the script engine (languages, standard library, compiler),
// registers the slice-class module and the code templates, and installs
// this bridge's factories. Idempotent.
void pvxInitScripting();

// The bounds of script runs, safety settings against scripts from outside
// (a layout or cube file). One recalculation of a slice has one account for
// all its scripts together (every calculated measure, measure filter and
// detail formula): at most Lines executed statements and Milliseconds of
// wall-clock time, and at most MemoryBytes held in strings and arrays,
// counting what the runs leave held (globals, kept locals, the results
// stored in cells) besides what the run in progress makes. The time in a
// message box does not count; the computation's work for the scripts' cells
// between their calls does (IpvxScriptRuns::BeginWork), and the cells of a
// measure that computes every cell are not made past the memory bound
// (IpvxScriptRuns::ReserveCells). Past a bound the run stops with a script
// error, and so does every later run of that recalculation. Compiling the
// scripts, which computes constants, initial values and array bounds and
// may call the scripts' functions for them, runs under the same three
// bounds on an account of its own; a compile they stop fails with the
// bound's message. A result larger than ResultBytes is refused; a script
// text larger than TextBytes is not compiled. 0: no bound.
struct TpvxScriptLimits {
  int64_t Lines = 200000000;
  int64_t Milliseconds = 5000;
  int64_t MemoryBytes = int64_t{1} << 30;
  int64_t ResultBytes = int64_t{1} << 20;
  int64_t TextBytes = int64_t{256} << 10;
};
const TpvxScriptLimits& pvxScriptLimits();
void pvxSetScriptLimits(const TpvxScriptLimits& ALimits);

// Compiles a script outside a slice (the formula editor's check) through
// the same bounded compile as a slice's scripts (TpvxQSInterpreter::
// CompileWithinBounds): a text past TextBytes is not compiled, and a compile
// stopped by the time, line or memory bound fails with that bound's message
// in the script's ErrorMsg.
bool pvxCompileBounded(TqsScript* AScript);

// Where a script's ShowMessage goes; the program routes it to its dialog
// service, and without a route the message goes nowhere. Only the first
// message of a recalculation is shown (a procedure runs once per cell); the
// others of that recalculation are dropped. Returns the previous route.
TpvxShowMessageProc pvxSetScriptMessageProc(TpvxShowMessageProc AProc);

// The registration module of the slice classes. Instantiated by AddRTTI it
// registers nothing; pvxAddRTTI makes one that registers the classes.
class TpvxFunctionsPivora2 : public TqsRTTIModule {
public:
  explicit TpvxFunctionsPivora2(TqsScript* AScript) : TqsRTTIModule(AScript) {}
  void AddClasses(TqsScript* AScript);
};

// Prepares a script of the component set: the registration modules, then
// the slice classes, all kept by TqsScript::Clear. Call once per script.
void pvxAddRTTI(TqsScript* AScript);

class TpvxScriptRun;

class TpvxQSInterpreter : public IpvInterpreter, public IpvxScriptRuns {
public:
  explicit TpvxQSInterpreter(TComponent* AOwner);
  ~TpvxQSInterpreter() override;

  std::string GetErrorMsg() override;
  bool GetCompiled() override { return FCompiled; }
  void AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value) override;
  Variant CallFunction(void* Func, const Variant& Params) override;
  bool Compile() override;
  void* GetFunctionPointer(const std::string& AFunctionName) override;
  TObject* GetObject() override { return FInterpreter.get(); }
  TStrings* GetScript() override { return FScript.get(); }
  void SetScript(TStrings* AScript) override;
  std::string GetScriptLanguage() override { return FInterpreter->SyntaxType; }
  void SetScriptLanguage(const std::string& Value) override { FInterpreter->SyntaxType = Value; }
  void Clear() override;
  void StartRuns() override;
  void ChargeRunsTo(int32_t AKey) override { FKey = AKey; }
  bool RunsStopped() const override { return !FShared.Stop.empty(); }
  const std::string& StopReason() const override { return FShared.Stop; }
  void BeginWork() override;
  void EndWork() override;
  bool WorkStopped() override;
  bool ReserveCells(int64_t ABytes) override;

  bool GetScriptChanged() const { return FScript->IsChanged(); }
  // Compiles, and on success appends the names of the own script's
  // parameterless Variant functions, in item order.
  void EnumFunctions(TStrings* List);
  TqsScript* CommonScript() const { return FCommonInterpreter.get(); }
  // Real compilations so far (for tests of the caching).
  int32_t CompileCount() const { return FCompileCount; }

  // What the runs of one recalculation (or one compile) spent; Stop holds
  // the reason once a bound was passed. Its clock runs while a run or the
  // work for the scripts' cells is open, however deeply they nest, and
  // stands still in a script's message box.
  struct TAccount {
    int64_t Lines = 0;
    // The time of the clock's earlier stretches; while it runs, since when.
    int64_t Nanoseconds = 0;
    int64_t Since = 0;
    int32_t Running = 0;
    std::string Stop;
    int64_t Spent(int64_t ANow) const { return Nanoseconds + (Running > 0 ? ANow - Since : 0); }
    void Start(int64_t ANow) {
      if (Running++ == 0) Since = ANow;
    }
    void Halt(int64_t ANow) {
      if (--Running == 0) Nanoseconds += ANow - Since;
    }
    // ANanoseconds of the stretch that runs now were not the scripts'.
    void Skip(int64_t ANanoseconds) {
      if (Running > 0) Since += ANanoseconds;
    }
  };
  // What the strings and arrays made by this interpreter's runs hold now,
  // wherever they went (FMemory).
  int64_t HeldByScripts() const { return FMemory->Held(); }

  // A script's ShowMessage on this thread: through the route, once per
  // recalculation of the interpreter whose run shows it (once per compile
  // when a compile shows it), and outside that run's time.
  static void ShowScriptMessage(const std::string& AText);

  // The one bounded compile, of a slice's scripts and of the formula
  // editor's check (pvxCompileBounded). The message of the text bound when
  // one of ATexts is past it, else empty: such a text is not compiled.
  static std::string TextPastBound(std::initializer_list<TStrings*> ATexts);
  // Runs ACompile under the bounds of a run, on an account of lines and
  // time of its own and with its memory counted on AMemory (the account of
  // what earlier runs hold; nullptr: one of its own): the statements of
  // AScripts that constants, initial values and array bounds run stop at
  // the first bound passed, and a message box they show is shown once and
  // does not count. AOk: what ACompile returned, false when it raised, with
  // the raised text in AError. Returns the message of the bound that
  // stopped the compile, else empty; the caller clears what a stopped
  // compile made.
  static std::string CompileWithinBounds(std::initializer_list<TqsScript*> AScripts, TVarAccount* AMemory,
                                         const std::function<bool()>& ACompile, bool& AOk, std::string& AError);

private:
  enum class TState : uint8_t { NotCompiled, Succeeded, Failed };
  bool RealCompile(TpvxComponent* AOwner, TStrings* ACommon, uint32_t ATick);

  TComponent* FOwner;
  std::unique_ptr<TqsScript> FCommonInterpreter;
  std::unique_ptr<TqsScript> FInterpreter;
  bool FCompiled = false;
  uint32_t FCommonScriptChangedTick = 0;
  std::unique_ptr<TpvxScriptStringList> FScript;
  // The outcome of the last real compilation and what it compiled: a
  // failure is kept, like a success, until one of the scripts changes.
  TState FState = TState::NotCompiled;
  bool FHadCommonScript = false;
  std::string FCompiledLanguage;
  std::string FCompiledCommonLanguage;
  std::string FCommonErrorMsg;
  int32_t FCompileCount = 0;
  // Procedures handed out since the last real compilation: the only
  // pointers CallFunction accepts.
  std::vector<TqsProcVariable*> FProcs;
  // The slice's field list as scripts see it.
  std::unique_ptr<TpvxScriptSliceFields> FSliceFields;
  // What the blocks made by the runs hold, in any recalculation: a block
  // gives its bytes back when it is freed, in a run or not.
  TVarAccount* FMemory = TVarAccount::Create();
  // The account of this recalculation, and the run in progress.
  TAccount FShared;
  int32_t FKey = -1;
  TpvxScriptRun* FRun = nullptr;
  bool FMessageShown = false;
};
