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
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxcomponents.h"
#include "foundation/pvxinterpreter.h"
#include "scripting/bridge/pvxscriptobjects.h"
#include "scripting/engine/qs_script.h"

// Starts the script engine (languages, standard library, compiler),
// registers the slice-class module and the code templates, and installs
// this bridge's factories. Idempotent.
void pvxInitScripting();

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

class TpvxQSInterpreter : public IpvInterpreter {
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

  bool GetScriptChanged() const { return FScript->IsChanged(); }
  // Compiles, and on success appends the names of the own script's
  // parameterless Variant functions, in item order.
  void EnumFunctions(TStrings* List);
  TqsScript* CommonScript() const { return FCommonInterpreter.get(); }
  // Real compilations so far (for tests of the caching).
  int32_t CompileCount() const { return FCompileCount; }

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
};
