// What a script-owning component sees of scripting without depending on
// the script engine: the interpreter stub, the bases of the script-visible
// objects whose current cell the slice's computation writes, and the
// factories through which the component gets the real ones. The scripting
// bridge installs its factories (pvxSetScriptingFactory) when it is part of
// the program; without it a slice gets the stub and plain objects, and its
// calculated measures stay empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/stringlist.h"
#include "rtl/variant.h"

// The interpreter is reference-counted: its holder keeps it alive.
using IpvInterpreterRef = std::shared_ptr<IpvInterpreter>;

// An interpreter with no engine behind it: it keeps a script text and a
// language, compiles nothing and calls nothing.
class TpvxInterpreterStub : public IpvInterpreter {
public:
  TpvxInterpreterStub() = default;
  std::string GetErrorMsg() override { return {}; }
  bool GetCompiled() override { return FCompiled; }
  void AddVariable(const std::string&, const std::string&, const Variant&) override {}
  Variant CallFunction(void*, const Variant&) override { return Unassigned(); }
  bool Compile() override { return false; }
  void* GetFunctionPointer(const std::string&) override { return nullptr; }
  TObject* GetObject() override { return nullptr; }
  TStrings* GetScript() override { return &FScript; }
  void SetScript(TStrings* AScript) override;
  std::string GetScriptLanguage() override { return FScriptLanguage; }
  void SetScriptLanguage(const std::string& Value) override { FScriptLanguage = Value; }
  void Clear() override { FScript.Clear(); }
  void EnumFunctions(TStrings*) {}

private:
  TStringList FScript;
  std::string FScriptLanguage;
  bool FCompiled = true;
};

// Bounds of script runs, against scripts that never end or grow without
// bound; an interpreter with bounds offers this beside IpvInterpreter.
// StartRuns opens a recalculation (its account of lines and time empty,
// its memory what the values made by earlier runs still hold, no script
// message shown yet, the parameters of the procedures handed out Null as
// after a compilation); ChargeRunsTo(a
// measure) makes the following CallFunction calls spend from the
// recalculation's one account, -1 from a fresh account per call. A run past
// a bound stops, CallFunction raises with the reason, and so does every
// later call of the recalculation: RunsStopped tells so, StopReason why.
//
// What a computation does for the scripts' cells between the calls (the
// cells it makes for a measure that computes every cell, the current cell
// it sets before each call, the results it stores and passes on) is the
// scripts' cost too: between BeginWork and EndWork (which nest) the
// recalculation's clock runs whether a procedure runs or not. WorkStopped,
// asked now and then in that work, stops the account once its time is
// spent and tells whether it is stopped. ReserveCells asks whether cells of
// ABytes may be made for the scripts' results beside what their values
// hold; past the memory bound it stops the account and refuses.
class IpvxScriptRuns {
public:
  virtual ~IpvxScriptRuns() = default;
  virtual void StartRuns() = 0;
  virtual void ChargeRunsTo(int32_t AKey) = 0;
  virtual bool RunsStopped() const = 0;
  virtual const std::string& StopReason() const = 0;
  virtual void BeginWork() = 0;
  virtual void EndWork() = 0;
  virtual bool WorkStopped() = 0;
  virtual bool ReserveCells(int64_t ABytes) = 0;
};

// The base of the script-visible collections "Measures" and "Dimensions":
// a cache of item objects made on demand, and the current cell, which the
// slice writes before every call of a script procedure for a cell.
class TCommonScriptItems : public TPersistent {
public:
  TCommonScriptItems();
  ~TCommonScriptItems() override;

  virtual int32_t GetCount() { return 0; }
  int32_t Count() { return GetCount(); }
  // The index of the first cached name equal to AString ignoring case; -1.
  virtual int32_t IndexOf(const std::string& AString);
  // Frees every cached item, the last first, and empties the cache.
  virtual void ClearItems();
  // The last name a lookup by name or caption found nothing for since
  // ForgetMissing (empty: none): a procedure that fails after one (a
  // measure deleted under a script that reads it) says what it looked for.
  const std::string& Missing() const { return FMissing; }
  void ForgetMissing() { FMissing.clear(); }

  // Writes the current cell given in base and second terms, with the X and
  // Y terms mapped through ABaseAxisIsX; a level above the deepest level of
  // its axis (the grand total -1 included) marks a total on that axis.
  void SetCurrentCell(bool ABaseAxisIsX, int16_t AXLevelCount, int16_t AYLevelCount, int16_t ABaseLevel,
                      int16_t ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                      int16_t ABaseAdditionalTotalIndex = -1, int16_t ASecondAdditionalTotalIndex = -1);

  // The current cell (all 0 before the first calculation).
  bool FTotalOnX = false;
  bool FTotalOnY = false;
  int16_t FBaseLevel = 0;
  int16_t FSecondLevel = 0;
  int16_t FXLevel = 0;
  int16_t FYLevel = 0;
  int32_t FIndexInBaseLevel = 0;
  int32_t FIndexInSecondLevel = 0;
  int32_t FIndexInXLevel = 0;
  int32_t FIndexInYLevel = 0;
  int16_t FBaseAdditionalTotalIndex = 0;
  int16_t FSecondAdditionalTotalIndex = 0;
  int32_t FRow = 0;
  int32_t FCol = 0;

protected:
  // The cached items under their names; the list owns the objects.
  TStringList FItems{true};
  std::string FMissing;
};

// One untyped pointer that scripts may store and read between calls; the
// computation of a detail formula parks a cell's pointer in it.
class TpvxCustomObject : public TPersistent {
public:
  TpvxCustomObject() = default;
  ~TpvxCustomObject() override;
  bool ValueIsNil() const { return FValue == nullptr; }
  void* FValue = nullptr;
};

// The factories of the scripting bridge. An empty member keeps the default:
// the stub interpreter, a plain collection, a plain custom object.
struct TpvxScriptingFactory {
  std::function<IpvInterpreterRef(TComponent* AOwner)> CreateInterpreter;
  std::function<TCommonScriptItems*(TComponent* ASlice)> CreateDimensions;
  std::function<TCommonScriptItems*(TComponent* ASlice)> CreateMeasures;
  std::function<TpvxCustomObject*(TComponent* ASlice)> CreateCustomObject;
  // Called when a script-visible host object is freed, so that scripts
  // holding it get an error instead of a dangling object.
  std::function<void(TObject* AObject)> ObjectFreed;
};
void pvxSetScriptingFactory(TpvxScriptingFactory AFactory);

// The interpreter of a script-owning component (its owner; not owned).
IpvInterpreterRef CreateInterpreter(TComponent* AOwner);
// The script-visible objects of a slice (nil for the formula editor's
// unbound ones); the caller owns them.
TCommonScriptItems* CreateDimensions(TComponent* ASlice);
TCommonScriptItems* CreateMeasures(TComponent* ASlice);
TpvxCustomObject* CreateCustomObject(TComponent* ASlice);
// Tells the scripting bridge that a host object it may have handed to a
// script is being freed; destructors call it.
void pvxScriptObjectFreed(TObject* AObject);
