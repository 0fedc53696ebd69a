#include "scripting/bridge/pvxqsinterpreter.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "foundation/pvxcodeutils.h"
#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "scripting/bridge/pvxsliceaccess.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_isysrtti.h"
#include "scripting/engine/qs_objects.h"
#include "scripting/engine/qs_util.h"

namespace {

// The script objects this bridge made for slices: the only addresses that
// AddVariable turns into script objects.
std::unordered_set<TObject*>& LiveObjects() {
  static auto* live = new std::unordered_set<TObject*>;
  return *live;
}

template <class T>
T* Track(T* AObject) {
  LiveObjects().insert(AObject);
  return AObject;
}

TpvxScriptLimits& Limits() {
  static TpvxScriptLimits limits;
  return limits;
}

TpvxShowMessageProc& MessageRoute() {
  static TpvxShowMessageProc route;
  return route;
}

int64_t Now() { return TTimeLimit::Now(); }

std::string Bytes(int64_t ABytes) {
  if (ABytes % (int64_t{1} << 20) == 0) return std::to_string(ABytes >> 20) + " MB";
  if (ABytes % (int64_t{1} << 10) == 0) return std::to_string(ABytes >> 10) + " KB";
  return std::to_string(ABytes) + " bytes";
}

std::string Duration(int64_t AMilliseconds) {
  if (AMilliseconds % 1000 == 0) return std::to_string(AMilliseconds / 1000) + " s";
  return std::to_string(AMilliseconds) + " ms";
}

// The error of a run past a bound, made once per bound and kept (a filter
// runs once per record). AKind tells the two bounds' caches apart.
template <int AKind>
const std::string& BoundMessage(int64_t ABound, std::string (*AMake)(int64_t)) {
  thread_local int64_t bound = -1;
  thread_local std::string message;
  if (bound != ABound) {
    bound = ABound;
    message = AMake(ABound);
  }
  return message;
}

const std::string& MemoryMessage(int64_t ABytes) {
  return BoundMessage<0>(
      ABytes, [](int64_t B) { return "The script needs more than " + Bytes(B) + " of memory and was stopped"; });
}

const std::string& TimeMessage(int64_t AMilliseconds) {
  return BoundMessage<1>(AMilliseconds,
                         [](int64_t Ms) { return "The script ran longer than " + Duration(Ms) + " and was stopped"; });
}

std::string LinesMessage(int64_t ALines) {
  return "The script ran more than " + std::to_string(ALines) + " lines and was stopped";
}

std::string TextMessage(int64_t ABytes) {
  return "The script has more than " + Bytes(ABytes) + " of text and was not compiled";
}

// The bytes of a script text as it is compiled: its lines and their breaks.
int64_t TextBytes(TStrings* AText) {
  int64_t bytes = 0;
  for (int i = 0; i < AText->Count(); ++i) bytes += static_cast<int64_t>(AText->Strings(i).size()) + 1;
  return bytes;
}

// What GetFunctionPointer hands out while the scripts do not compile:
// calling it reports the compile error as the procedure's failure.
char kFailedCompile;

const TqsRTTIModuleClass* ModuleClass() {
  static const TqsRTTIModuleClass cls{"TpvxFunctionsPivora2",
                                      [](TqsScript* s) -> TqsRTTIModule* { return new TpvxFunctionsPivora2(s); }};
  return &cls;
}

using TIndexGetter = std::function<Variant(TObject* Instance, TqsMethodHelper* Caller)>;

// A read-only index property (the class's default one when ADefault)
// answered by Get; the engine has checked that the instance is a live
// object of the class.
void IndexProp(TqsClassVariable* AClass, const char* AName, const char* AParams, const char* AType, TIndexGetter Get,
               bool ADefault = false) {
  TqsCallMethodNewEvent call = [Get = std::move(Get)](TObject* Instance, TqsClassInfo*, const std::string& Name,
                                                      TqsMethodHelper* Caller) -> Variant {
    if (Name.size() < 4 || Name.compare(Name.size() - 4, 4, ".GET") != 0) return Variant(0);
    return Get(Instance, Caller);
  };
  if (ADefault)
    AClass->AddDefaultProperty(AName, AParams, AType, std::move(call), true);
  else
    AClass->AddIndexProperty(AName, AParams, AType, std::move(call), true);
}

Variant ObjectResult(TObject* AObject) { return qsObjectToVariant(AObject); }

int32_t IntParam(TqsMethodHelper* Caller, int Index) { return Caller->GetVParam(Index).AsInteger(); }
std::string StrParam(TqsMethodHelper* Caller, int Index) { return Caller->GetVParam(Index).AsString(); }

// The registered class of that name in the script, added when missing.
TqsClassVariable* ScriptClass(TqsScript* AScript, const std::string& AName) {
  if (TqsClassVariable* cv = AScript->AddClass(qsFindClassInfo(AName), "TPersistent")) return cv;
  return nullptr;  // already declared in this scope or a parent: kept as it is
}

}  // namespace

// ---------------------------------------------------------------- bounded runs

// One bounded stretch of script work on this thread, a procedure's run or a
// compile: it spends the account's lines and time (the clock runs while it
// is open), bounds the memory that its values take beside what AMemory
// holds, and is the run that ShowMessage sees until it ends.
class TpvxScriptRun {
public:
  using TAccount = TpvxQSInterpreter::TAccount;
  TpvxScriptRun(TAccount& AAccount, TVarAccount* AMemory, bool& AMessageShown)
      : FAccount(AAccount), FMessageShown(AMessageShown), FOuter(tCurrent) {
    const TpvxScriptLimits& limits = Limits();
    if (limits.MemoryBytes > 0) FMemory.emplace(limits.MemoryBytes, MemoryMessage(limits.MemoryBytes), AMemory);
    const int64_t now = Now();
    FAccount.Start(now);
    // The time left of the account, also for the long steps of built-in
    // functions on large values.
    if (limits.Milliseconds > 0)
      FTime.emplace(now + limits.Milliseconds * 1000000 - FAccount.Spent(now), TimeMessage(limits.Milliseconds));
    tCurrent = this;
  }
  ~TpvxScriptRun() {
    FAccount.Halt(Now());
    tCurrent = FOuter;
  }
  TpvxScriptRun(const TpvxScriptRun&) = delete;
  TpvxScriptRun& operator=(const TpvxScriptRun&) = delete;

  static TpvxScriptRun* Current() { return tCurrent; }

  // Before each statement: charges the line, checks the bounds.
  void Line(TqsScript* ASender) {
    if (FAccount.Stop.empty()) {
      const TpvxScriptLimits& limits = Limits();
      ++FAccount.Lines;
      // The clock is read before every statement: a statement on large
      // values may take long, and the coarse clock costs a few nanoseconds.
      if (limits.Lines > 0 && FAccount.Lines > limits.Lines)
        FAccount.Stop = LinesMessage(limits.Lines);
      else if (FTime && Now() > FTime->Deadline())
        FAccount.Stop = TimeMessage(limits.Milliseconds);
    }
    // Every statement that starts after the stop ends its program again, up
    // to the procedure that the host called.
    if (!FAccount.Stop.empty()) ASender->Terminate();
  }

  // The bound that the run passed, when one refused its work.
  const std::string* Passed() const {
    if (FTime && FTime->Passed()) return &TimeMessage(Limits().Milliseconds);
    if (FMemory && FMemory->Refused()) return &MemoryMessage(Limits().MemoryBytes);
    return nullptr;
  }

  // The first message of the run's account is shown; the others are not.
  bool TakeMessage() {
    if (FMessageShown) return false;
    FMessageShown = true;
    return true;
  }
  // A message box was open for ANanoseconds: neither the account nor the
  // deadline count them.
  void Skip(int64_t ANanoseconds) {
    FAccount.Skip(ANanoseconds);
    if (FTime) FTime->SetDeadline(FTime->Deadline() + ANanoseconds);
  }

private:
  static thread_local TpvxScriptRun* tCurrent;
  TAccount& FAccount;
  bool& FMessageShown;
  TpvxScriptRun* FOuter;
  std::optional<TVarAllocLimit> FMemory;
  std::optional<TTimeLimit> FTime;
};

thread_local TpvxScriptRun* TpvxScriptRun::tCurrent = nullptr;

// ---------------------------------------------------------------- registration

void TpvxFunctionsPivora2::AddClasses(TqsScript* AScript) {
  pvxRegisterScriptObjectClasses();
  ScriptClass(AScript, "TDimension");
  AScript->AddEnum("TpvxRegionOfField", "rf_Page, rf_CapXAx, rf_CapYAx, rf_CapFacts, rf_None");

  if (TqsClassVariable* cv = ScriptClass(AScript, "TDimensions")) {
    auto dims = [](TObject* o) { return static_cast<TDimensions*>(o); };
    IndexProp(
        cv, "ItemByName", "String", "TDimension",
        [dims](TObject* o, TqsMethodHelper* m) { return ObjectResult(dims(o)->ItemByName(StrParam(m, 0))); }, true);
    IndexProp(cv, "ItemByCaption", "String", "TDimension",
              [dims](TObject* o, TqsMethodHelper* m) { return ObjectResult(dims(o)->ItemByCaption(StrParam(m, 0))); });
    IndexProp(cv, "Items", "Integer", "TDimension",
              [dims](TObject* o, TqsMethodHelper* m) { return ObjectResult(dims(o)->Items(IntParam(m, 0))); });
    IndexProp(cv, "XAxisItems", "Integer", "TDimension",
              [dims](TObject* o, TqsMethodHelper* m) { return ObjectResult(dims(o)->XAxisItems(IntParam(m, 0))); });
    IndexProp(cv, "YAxisItems", "Integer", "TDimension",
              [dims](TObject* o, TqsMethodHelper* m) { return ObjectResult(dims(o)->YAxisItems(IntParam(m, 0))); });
  }

  if (TqsClassVariable* cv = ScriptClass(AScript, "TMeasure")) {
    auto ms = [](TObject* o) { return static_cast<TMeasure*>(o); };
    IndexProp(cv, "ColOffsetValue", "Integer", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->ColOffsetValue(IntParam(m, 0)); });
    IndexProp(cv, "RowOffsetValue", "Integer", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->RowOffsetValue(IntParam(m, 0)); });
    IndexProp(cv, "ColOffsetValueWithDimValue", "Variant", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->ColOffsetValueWithDimValue(m->GetVParam(0)); });
    IndexProp(cv, "RowOffsetValueWithDimValue", "Variant", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->RowOffsetValueWithDimValue(m->GetVParam(0)); });
    IndexProp(cv, "TotalValueForDims", "String", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->TotalValueForDims(StrParam(m, 0)); });
    IndexProp(cv, "ColRowOffsetValue", "Integer, Integer", "Variant", [ms](TObject* o, TqsMethodHelper* m) {
      return ms(o)->ColRowOffsetValue(IntParam(m, 0), IntParam(m, 1));
    });
    IndexProp(cv, "ColRowOffsetValueWLevel", "Integer, Integer, Integer, Integer", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) {
                return ms(o)->ColRowOffsetValueWLevel(IntParam(m, 0), IntParam(m, 1), IntParam(m, 2), IntParam(m, 3));
              });
  }

  if (TqsClassVariable* cv = ScriptClass(AScript, "TMeasures")) {
    auto ms = [](TObject* o) { return static_cast<TMeasures*>(o); };
    IndexProp(
        cv, "ItemByName", "String", "TMeasure",
        [ms](TObject* o, TqsMethodHelper* m) { return ObjectResult(ms(o)->ItemByName(StrParam(m, 0))); }, true);
    IndexProp(cv, "ItemByCaption", "String", "TMeasure",
              [ms](TObject* o, TqsMethodHelper* m) { return ObjectResult(ms(o)->ItemByCaption(StrParam(m, 0))); });
    IndexProp(cv, "Items", "Integer", "TMeasure",
              [ms](TObject* o, TqsMethodHelper* m) { return ObjectResult(ms(o)->Items(IntParam(m, 0))); });
    IndexProp(cv, "DetailValue", "Integer, String", "Variant",
              [ms](TObject* o, TqsMethodHelper* m) { return ms(o)->DetailValue(IntParam(m, 0), StrParam(m, 1)); });
    cv->AddProperty("RecordCount", "Integer",
                    [ms](TObject* o, TqsClassInfo*, const std::string&) { return Variant(ms(o)->RecordCount()); });
    // Detail values are read on demand: preparing them has nothing to do.
    cv->AddMethod("procedure PrepareDetailInfo",
                  [](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper*) { return Variant(0); });
  }

  if (TqsClassVariable* cv = ScriptClass(AScript, "TpvxSliceField")) {
    auto f = [](TObject* o) { return static_cast<TpvxScriptSliceField*>(o); };
    cv->AddProperty("FilterCount", "Integer",
                    [f](TObject* o, TqsClassInfo*, const std::string&) { return Variant(f(o)->FilterCount()); });
    cv->AddProperty("IsFiltered", "Boolean",
                    [f](TObject* o, TqsClassInfo*, const std::string&) { return Variant(f(o)->FilterCount() != 0); });
  }

  if (TqsClassVariable* cv = ScriptClass(AScript, "TpvxSliceFields")) {
    auto fs = [](TObject* o) { return static_cast<TpvxScriptSliceFields*>(o); };
    IndexProp(
        cv, "ItemByName", "String", "TpvxSliceField",
        [fs](TObject* o, TqsMethodHelper* m) { return ObjectResult(fs(o)->ItemByName(StrParam(m, 0))); }, true);
    IndexProp(cv, "ItemByCaption", "String", "TpvxSliceField",
              [fs](TObject* o, TqsMethodHelper* m) { return ObjectResult(fs(o)->ItemByCaption(StrParam(m, 0))); });
    IndexProp(cv, "Items", "Integer", "TpvxSliceField",
              [fs](TObject* o, TqsMethodHelper* m) { return ObjectResult(fs(o)->Items(IntParam(m, 0))); });
  }

  if (TqsClassVariable* cv = ScriptClass(AScript, "TpvxCustomObject")) {
    // The pointer is the script's own value: stored and handed back, never
    // followed.
    cv->AddProperty(
        "Value", "Pointer",
        [](TObject* o, TqsClassInfo*, const std::string&) {
          return Variant::FromUInt64(reinterpret_cast<uintptr_t>(static_cast<TpvxCustomObject*>(o)->FValue));
        },
        [](TObject* o, TqsClassInfo*, const std::string&, const Variant& V) {
          static_cast<TpvxCustomObject*>(o)->FValue =
              V.IsEmptyOrNull() ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(V.AsUInt64()));
        });
  }
}

void pvxAddRTTI(TqsScript* AScript) {
  AScript->AddRTTI();
  AScript->AddedBy = qsRegistrationTag();
  TScopeExit added([&] { AScript->AddedBy = nullptr; });
  auto module = std::make_unique<TpvxFunctionsPivora2>(AScript);
  module->AddClasses(AScript);
  AScript->Add("", module.release());
}

const TpvxScriptLimits& pvxScriptLimits() { return Limits(); }

void pvxSetScriptLimits(const TpvxScriptLimits& ALimits) { Limits() = ALimits; }

TpvxShowMessageProc pvxSetScriptMessageProc(TpvxShowMessageProc AProc) {
  TpvxShowMessageProc old = std::move(MessageRoute());
  MessageRoute() = std::move(AProc);
  return old;
}

void pvxInitScripting() {
  static const bool done = [] {
    qsInitScriptEngine();
    qsShowMessageHandler = &TpvxQSInterpreter::ShowScriptMessage;
    qsRegisterRTTIModule(ModuleClass());
    pvxAddCodeRes();
    pvxRegisterScriptObjectClasses();
    TpvxScriptingFactory f;
    f.CreateInterpreter = [](TComponent* AOwner) -> IpvInterpreterRef {
      return std::make_shared<TpvxQSInterpreter>(AOwner);
    };
    f.CreateDimensions = [](TComponent* ASlice) -> TCommonScriptItems* { return Track(new TDimensions(ASlice)); };
    f.CreateMeasures = [](TComponent* ASlice) -> TCommonScriptItems* { return Track(new TMeasures(ASlice)); };
    f.CreateCustomObject = [](TComponent*) -> TpvxCustomObject* { return Track(new TpvxCustomObject()); };
    f.ObjectFreed = [](TObject* AObject) {
      LiveObjects().erase(AObject);
      qsReleaseObject(AObject);
    };
    pvxSetScriptingFactory(std::move(f));
    // Script objects of a real slice read it through the adapter.
    pvxSetScriptSliceMaker(pvxMakeSliceAccess);
    return true;
  }();
  (void)done;
}

// ---------------------------------------------------------------- interpreter

TpvxQSInterpreter::TpvxQSInterpreter(TComponent* AOwner) : FOwner(AOwner) {
  pvxInitScripting();
  FCommonInterpreter = std::make_unique<TqsScript>(nullptr);
  pvxAddRTTI(FCommonInterpreter.get());
  FScript = std::make_unique<TpvxScriptStringList>();
  FInterpreter = std::make_unique<TqsScript>(nullptr);
  FInterpreter->SyntaxType = "PascalScript";
  pvxAddRTTI(FInterpreter.get());
  FCommonScriptChangedTick = 0;
  pvxEmptyCode(FScript.get(), FInterpreter->SyntaxType);
  // Procedures of either script report their statements to the run in
  // progress.
  auto hook = [this](TqsScript* ASender, const std::string&, const std::string&) {
    if (FRun != nullptr) FRun->Line(ASender);
  };
  FInterpreter->OnRunLine = hook;
  FCommonInterpreter->OnRunLine = hook;
}

TpvxQSInterpreter::~TpvxQSInterpreter() {
  FInterpreter.reset();
  FCommonInterpreter.reset();
  FScript.reset();
  FMemory->Release();
}

std::string TpvxQSInterpreter::GetErrorMsg() {
  // A failing common script leaves the own script uncompiled and without a
  // message: its message is the reason then.
  if (FInterpreter->ErrorMsg.empty() && FState == TState::Failed) return FCommonErrorMsg;
  return FInterpreter->ErrorMsg;
}

void TpvxQSInterpreter::AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value) {
  if (qsSameText(Typ, "TpvxSliceFields")) {
    // The slice's own list stays out of scripts' reach: they get this view
    // of it, which lives as long as the interpreter.
    if (!FSliceFields) FSliceFields = std::make_unique<TpvxScriptSliceFields>(FOwner);
    FInterpreter->AddVariable(Name, Typ, qsObjectToVariant(FSliceFields.get()));
    return;
  }
  if (qsSameText(Typ, "TDimensions") || qsSameText(Typ, "TMeasures") || qsSameText(Typ, "TpvxCustomObject")) {
    // An address becomes an object only when this bridge made that object.
    TObject* obj =
        Value.IsEmptyOrNull() ? nullptr : reinterpret_cast<TObject*>(static_cast<uintptr_t>(Value.AsUInt64()));
    if (obj != nullptr && LiveObjects().count(obj) == 0) obj = nullptr;
    FInterpreter->AddVariable(Name, Typ, qsObjectToVariant(obj));
    return;
  }
  FInterpreter->AddVariable(Name, Typ, Value);
}

namespace {

// The error of a result past its bound.
std::string ResultMessage(int64_t ABytes) {
  return "The script's result is larger than " + Bytes(ABytes) + " and was refused";
}

}  // namespace

Variant TpvxQSInterpreter::CallFunction(void* Func, const Variant& Params) {
  if (Func == nullptr) return Unassigned();
  if (Func == &kFailedCompile) throw Exception(GetErrorMsg());
  if (std::find(FProcs.begin(), FProcs.end(), Func) == FProcs.end()) throw Exception("Invalid script procedure");
  auto* proc = static_cast<TqsProcVariable*>(Func);
  // A procedure of another event type (a measure switched to a detail
  // formula keeps its one-parameter handler): say so, not which list index
  // the engine would run past.
  if (VarIsArray(Params)) {
    const int passed = VarArrayHighBound(Params, 1) + 1;
    if (passed > proc->Count())
      throw Exception("The procedure " + proc->Name + " has " + std::to_string(proc->Count()) +
                      (proc->Count() == 1 ? " parameter" : " parameters") + " but is called with " +
                      std::to_string(passed));
  }
  TAccount single;
  TAccount* account = &single;
  if (FKey >= 0) {
    account = &FShared;
  } else {
    FMessageShown = false;
  }
  if (!account->Stop.empty()) throw Exception(account->Stop);
  {
    TpvxScriptRun run(*account, FMemory, FMessageShown);
    TpvxScriptRun* outer = FRun;
    FRun = &run;
    TScopeExit back([&] { FRun = outer; });
    try {
      FInterpreter->CallFunction2(proc, Params);
    } catch (const std::exception&) {
      // A bound that refused the work on the way out stops the account;
      // whatever a stopped script ran into on its way out, the stop is the
      // reason.
      if (account->Stop.empty()) {
        const std::string* passed = run.Passed();
        if (passed == nullptr) throw;
        account->Stop = *passed;
      }
    }
  }
  if (!account->Stop.empty()) throw Exception(account->Stop);
  if (proc->Count() == 0) return Unassigned();
  Variant result = proc->Params(0)->GetValue();
  const int64_t bound = Limits().ResultBytes;
  if (bound > 0 && TVarAllocLimit::BytesOf(result) > bound) throw Exception(ResultMessage(bound));
  return result;
}

void TpvxQSInterpreter::ShowScriptMessage(const std::string& AText) {
  TpvxScriptRun* run = TpvxScriptRun::Current();
  if (run != nullptr && !run->TakeMessage()) return;
  if (!MessageRoute()) return;
  const int64_t start = Now();
  TScopeExit skip([&] {
    if (run != nullptr) run->Skip(Now() - start);
  });
  MessageRoute()(AText);
}

void TpvxQSInterpreter::StartRuns() {
  // A procedure that leaves its Result unset hands back what its
  // parameter held: within a recalculation the previous cell's value, but
  // never a value of an earlier recalculation, which a fresh slice over
  // the same layout cannot know. The parameters start again as a
  // compilation leaves them.
  for (TqsProcVariable* proc : FProcs)
    for (int i = 0; i < proc->Count(); ++i) *proc->Params(i)->GetPValue() = Null();
  FShared = TAccount();
  FKey = -1;
  FMessageShown = false;
}

void TpvxQSInterpreter::BeginWork() { FShared.Start(Now()); }

void TpvxQSInterpreter::EndWork() { FShared.Halt(Now()); }

bool TpvxQSInterpreter::WorkStopped() {
  const int64_t bound = Limits().Milliseconds;
  if (FShared.Stop.empty() && bound > 0 && FShared.Spent(Now()) > bound * 1000000) FShared.Stop = TimeMessage(bound);
  return !FShared.Stop.empty();
}

bool TpvxQSInterpreter::ReserveCells(int64_t ABytes) {
  const int64_t bound = Limits().MemoryBytes;
  if (bound <= 0 || FMemory->Held() + ABytes <= bound) return FShared.Stop.empty();
  if (FShared.Stop.empty()) FShared.Stop = MemoryMessage(bound);
  return false;
}

bool TpvxQSInterpreter::Compile() {
  auto* owner = dynamic_cast<TpvxComponent*>(FOwner);
  if (owner == nullptr) return false;
  // Items that scripts got from the field list belong to one pass.
  if (FSliceFields) FSliceFields->ClearItems();
  TStrings* common = owner->GetCommonScript();
  const uint32_t tick = common != nullptr ? owner->GetCommonScriptChangedTick() : 0;
  // A change of either language is a change of that script too.
  const bool unchanged = FState != TState::NotCompiled && !FScript->IsChanged() && tick == FCommonScriptChangedTick &&
                         (common != nullptr) == FHadCommonScript && FInterpreter->SyntaxType == FCompiledLanguage &&
                         (common == nullptr || owner->GetCommonScriptLanguage() == FCompiledCommonLanguage);
  if (unchanged) return FState == TState::Succeeded;
  return RealCompile(owner, common, tick);
}

std::string TpvxQSInterpreter::TextPastBound(std::initializer_list<TStrings*> ATexts) {
  // Compiling costs time and memory by the size of the text.
  const int64_t bound = Limits().TextBytes;
  if (bound <= 0) return {};
  for (TStrings* text : ATexts)
    if (text != nullptr && TextBytes(text) > bound) return TextMessage(bound);
  return {};
}

std::string TpvxQSInterpreter::CompileWithinBounds(std::initializer_list<TqsScript*> AScripts, TVarAccount* AMemory,
                                                   const std::function<bool()>& ACompile, bool& AOk,
                                                   std::string& AError) {
  TAccount account;
  bool messageShown = false;
  std::string stop;
  {
    TpvxScriptRun run(account, AMemory, messageShown);
    // A statement reports to the first script up its parents that listens:
    // the scripts and the parents they have now report to this compile
    // (a constant of one may call a function of its parent), and listen as
    // before afterwards.
    std::vector<std::pair<TqsScript*, TqsRunLineEvent>> hooked;
    for (TqsScript* s : AScripts)
      for (; s != nullptr && s != qsGlobalUnit(); s = s->Parent())
        if (std::find_if(hooked.begin(), hooked.end(), [s](const auto& h) { return h.first == s; }) == hooked.end())
          hooked.emplace_back(s, s->OnRunLine);
    for (auto& [s, outer] : hooked)
      s->OnRunLine = [&run](TqsScript* ASender, const std::string&, const std::string&) { run.Line(ASender); };
    TScopeExit unhook([&] {
      for (auto& [s, outer] : hooked) s->OnRunLine = outer;
    });
    try {
      AOk = ACompile();
    } catch (const std::exception& e) {
      // An unknown language or a broken grammar: a failure like any other.
      AOk = false;
      AError = e.what();
    }
    if (const std::string* passed = run.Passed()) stop = *passed;
  }
  // Whatever a stopped compile reported on its way out, the bound is the
  // reason.
  if (stop.empty()) stop = account.Stop;
  if (!stop.empty()) AOk = false;
  return stop;
}

bool TpvxQSInterpreter::RealCompile(TpvxComponent* AOwner, TStrings* ACommon, uint32_t ATick) {
  ++FCompileCount;
  FProcs.clear();
  FCommonErrorMsg.clear();
  bool ok = false;
  // What was compiled, kept with the outcome until one of them changes.
  auto outcome = [&] {
    FHadCommonScript = ACommon != nullptr;
    FCompiledLanguage = FInterpreter->SyntaxType;
    FCompiledCommonLanguage = ACommon != nullptr ? AOwner->GetCommonScriptLanguage() : std::string();
    FScript->SetIsChanged(false);
    FState = ok ? TState::Succeeded : TState::Failed;
    if (ok) FCompiled = true;
    return ok;
  };
  const std::string tooLong = TextPastBound({FScript.get(), ACommon});
  if (!tooLong.empty()) {
    FInterpreter->Clear();
    FCommonErrorMsg = tooLong;
    FCommonScriptChangedTick = ATick;
    return outcome();
  }
  // What the scripts held goes before the compile: its bytes leave the
  // memory account before the compile's bounds open.
  FInterpreter->Clear();
  if (ACommon != nullptr) FCommonInterpreter->Clear();
  // The runs' memory account: what the compile makes stays with the scripts.
  std::string error;
  const std::string stop = CompileWithinBounds(
      {FInterpreter.get(), FCommonInterpreter.get()}, FMemory,
      [&] {
        FInterpreter->Lines()->Assign(FScript.get());
        if (ACommon != nullptr) {
          // The cube names no language for its common script; it writes it
          // in the default one.
          const std::string language = AOwner->GetCommonScriptLanguage();
          FCommonInterpreter->SyntaxType = language.empty() ? "PascalScript" : language;
          FCommonInterpreter->Lines()->Assign(ACommon);
          FCommonScriptChangedTick = ATick;
          FInterpreter->SetParent(FCommonInterpreter.get());
          if (!FCommonInterpreter->Compile()) {
            FCommonErrorMsg = FCommonInterpreter->ErrorMsg;
            return false;
          }
        } else {
          FInterpreter->SetParent(qsGlobalUnit());
          FCommonScriptChangedTick = 0;
        }
        AOwner->InitInterpreter();
        return FInterpreter->Compile();
      },
      ok, error);
  if (!error.empty() && FInterpreter->ErrorMsg.empty()) FCommonErrorMsg = error;
  if (!stop.empty()) {
    // What the stopped compile made goes now, not at the next compile.
    FInterpreter->Clear();
    if (ACommon != nullptr) FCommonInterpreter->Clear();
    FInterpreter->ErrorMsg = stop;
  }
  return outcome();
}

void* TpvxQSInterpreter::GetFunctionPointer(const std::string& AFunctionName) {
  if (FState == TState::Failed) return &kFailedCompile;
  auto* proc = dynamic_cast<TqsProcVariable*>(FInterpreter->FindLocal(AFunctionName));
  if (proc == nullptr) return nullptr;
  if (std::find(FProcs.begin(), FProcs.end(), proc) == FProcs.end()) FProcs.push_back(proc);
  return proc;
}

void TpvxQSInterpreter::SetScript(TStrings* AScript) {
  if (AScript != FScript.get()) FScript->Assign(AScript);
}

void TpvxQSInterpreter::Clear() {
  FScript->Clear();
  FCompiled = false;
  FState = TState::NotCompiled;
  FProcs.clear();
}

void TpvxQSInterpreter::EnumFunctions(TStrings* List) {
  if (!Compile()) return;
  for (int i = 0; i < FInterpreter->Count(); ++i) {
    auto* proc = dynamic_cast<TqsProcVariable*>(FInterpreter->Items(i));
    if (proc != nullptr && proc->Count() == 0 && proc->IsFunc && proc->Typ == qvtVariant)
      List->Add(FInterpreter->ItemName(i));
  }
}

bool pvxCompileBounded(TqsScript* AScript) {
  const std::string tooLong = TpvxQSInterpreter::TextPastBound({AScript->Lines()});
  if (!tooLong.empty()) {
    AScript->ErrorMsg = tooLong;
    return false;
  }
  bool ok = false;
  std::string error;
  const std::string stop = TpvxQSInterpreter::CompileWithinBounds(
      {AScript}, nullptr, [AScript] { return AScript->Compile(); }, ok, error);
  if (!error.empty() && AScript->ErrorMsg.empty()) AScript->ErrorMsg = error;
  if (stop.empty()) return ok;
  AScript->Clear();
  AScript->ErrorMsg = stop;
  return false;
}
