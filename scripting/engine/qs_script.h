// The interpreter core of the script library: the script component
// (TqsScript) with its item table and parent scopes, the item kinds that a
// script can name (variables, constants, types, parameters, procedures),
// host class binding (class variables and their member helpers with the
// host callbacks), the element helpers, event adapters, registration
// modules and the process-wide global unit.
//
// Calling order for a host:
//   auto* s = new TqsScript(owner);
//   s->SetParent(qsGlobalUnit());           // the standard library
//   s->AddRTTI();                            // registration modules
//   s->AddObject("Measures", measures);      // host objects, classes, ...
//   s->Lines()->SetText(source);
//   if (s->Compile()) { s->Execute(); s->CallFunction("Calc", args); }
//
// Names compare without regard to ASCII letter case. An item table accepts
// duplicates: the most recently added item of a name wins, and lookups go
// on through the parent scopes. Script values are variants; host objects
// travel in them as checked 64-bit handles (qs_objects.h).
//
// Compile errors are recorded (ErrorMsg, ErrorPos "line:column",
// ErrorUnit), never raised. Run-time errors are exceptions that pass to the
// caller with the script's flags reset; the item table and compiled
// statements survive and the script can run again.
//
// Where the rest of the interpreter plugs in:
// - the grammar-driven parser and the program builder: qsSetCompiler, used
//   by Compile, GetILCode, SetILCode and Evaluate;
// - statements: descendants of TqsStatement overriding Execute (call
//   RunLine first, read the program's Terminated/BreakCalled/... flags),
//   added to Statement() or to a procedure's Prog->Statement();
// - expressions and designators: descendants of TqsCustomExpression /
//   TqsCustomVariable; before reading or writing a member helper a
//   designator sets its ParentRef, ParentValue and Prog;
// - the standard library: a TqsRTTIModule descendant registered at start-up
//   with qsRegisterRTTIModule(&itsClass, /*First=*/true);
// - host objects that are not components must call qsReleaseObject(this)
//   in their destructor once they may have been handed to a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"
#include "rtl/types.h"
#include "rtl/variant.h"
#include "scripting/engine/qs_objects.h"

class TqsScript;
class TqsCustomVariable;
class TqsParamItem;
class TqsProcVariable;
class TqsStatement;
class TqsClassVariable;
class TqsCustomHelper;
class TqsPropertyHelper;
class TqsMethodHelper;
class TqsCustomEvent;
class TqsRTTIModule;
class TqsXMLDocument;

// ---------------------------------------------------------------- messages

// The compiler's message texts, set once at start-up. A trailing blank means
// that the raising code appends the offending name; "%s" takes a name.
extern std::string SLangNotFound;       // "Language '%s' not found"
extern std::string SInvalidLanguage;    // "Invalid language definition"
extern std::string SIdRedeclared;       // "Identifier redeclared: "
extern std::string SUnknownType;        // "Unknown type: "
extern std::string SIncompatibleTypes;  // "Incompatible types"
extern std::string SIdUndeclared;       // "Undeclared identifier: "
extern std::string SClassRequired;      // "Class type required"
extern std::string SIndexRequired;      // "Index required"
extern std::string SStringError;        // "Strings doesn't have properties or methods"
extern std::string SClassError;         // "Class %s does not have a default property"
extern std::string SArrayRequired;      // "Array type required"
extern std::string SVarRequired;        // "Variable required"
extern std::string SNotEnoughParams;    // "Not enough actual parameters"
extern std::string STooManyParams;      // "Too many actual parameters"
extern std::string SLeftCantAssigned;   // "Left side cannot be assigned to"
extern std::string SForError;           // "For loop variable must be numeric variable"
extern std::string SEventError;         // "Event handler must be a procedure"

// Substitutes the first "%s" of Fmt by Arg.
std::string qsFormatMessage(const std::string& Fmt, const std::string& Arg);

// ---------------------------------------------------------------- types

// The value type of every script item.
enum TqsVarType : uint8_t {
  qvtInt,          // "Integer"
  qvtBool,         // "Boolean"
  qvtFloat,        // "Extended"
  qvtChar,         // "Char"
  qvtString,       // "String"
  qvtClass,        // the class name
  qvtArray,        // "Array"
  qvtVariant,      // "Variant"
  qvtEnum,         // the enumeration or set type name
  qvtConstructor,  // "Variant"
  qvtInt64,        // "Int64"
};

// A value type with its type name (at most 32 characters).
struct TqsTypeRec {
  TqsVarType Typ = qvtInt;
  std::string TypeName;
};

// One entry of a variable argument list, with the platform's kind codes.
enum TqsVarRecKind : int8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,
  vtPointer = 5,
  vtPChar = 6,
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,
  vtInt64 = 16,
  vtUnicodeString = 17,
  vtQWord = 18,
};

struct TqsVarRec {
  int8_t VType = vtInteger;
  int32_t VInteger = 0;
  bool VBoolean = false;
  char VChar = 0;
  double VExtended = 0;
  Currency VCurrency;
  int64_t VInt64 = 0;
  std::string VString;  // short and ANSI strings
  TObject* VObject = nullptr;
  Variant VVariant;

  static TqsVarRec Int(int32_t V) {
    TqsVarRec r;
    r.VType = vtInteger;
    r.VInteger = V;
    return r;
  }
  static TqsVarRec Bool(bool V) {
    TqsVarRec r;
    r.VType = vtBoolean;
    r.VBoolean = V;
    return r;
  }
  static TqsVarRec Ch(char V) {
    TqsVarRec r;
    r.VType = vtChar;
    r.VChar = V;
    return r;
  }
  static TqsVarRec Ext(double V) {
    TqsVarRec r;
    r.VType = vtExtended;
    r.VExtended = V;
    return r;
  }
  static TqsVarRec Str(std::string V) {
    TqsVarRec r;
    r.VType = vtAnsiString;
    r.VString = std::move(V);
    return r;
  }
  static TqsVarRec Obj(TObject* V) {
    TqsVarRec r;
    r.VType = vtObject;
    r.VObject = V;
    return r;
  }
  static TqsVarRec Var(Variant V) {
    TqsVarRec r;
    r.VType = vtVariant;
    r.VVariant = std::move(V);
    return r;
  }
};

// ---------------------------------------------------------------- events

using TqsGetUnitEvent = std::function<void(TqsScript* Sender, const std::string& UnitName, std::string& UnitText)>;
using TqsRunLineEvent =
    std::function<void(TqsScript* Sender, const std::string& UnitName, const std::string& SourcePos)>;
using TqsGetVariableValueEvent =
    std::function<Variant(const std::string& VarName, TqsVarType VarTyp, const Variant& OldValue)>;

// Host callbacks. Instance is the checked host object (nil for global
// functions and class-level calls such as constructors), ClassType the
// registered class of the member, names are the member's upper-case name;
// indexed properties arrive as methods named "<NAME>.GET" / "<NAME>.SET".
using TqsCallMethodEvent =
    std::function<Variant(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName, Variant& Params)>;
using TqsCallMethodNewEvent = std::function<Variant(TObject* Instance, TqsClassInfo* ClassType,
                                                    const std::string& MethodName, TqsMethodHelper* Caller)>;
using TqsGetValueEvent =
    std::function<Variant(TObject* Instance, TqsClassInfo* ClassType, const std::string& PropName)>;
using TqsGetValueNewEvent = std::function<Variant(TObject* Instance, TqsClassInfo* ClassType,
                                                  const std::string& PropName, TqsPropertyHelper* Caller)>;
using TqsSetValueEvent =
    std::function<void(TObject* Instance, TqsClassInfo* ClassType, const std::string& PropName, const Variant& Value)>;
using TqsSetValueNewEvent = std::function<void(TObject* Instance, TqsClassInfo* ClassType, const std::string& PropName,
                                               const Variant& Value, TqsPropertyHelper* Caller)>;
// Creates the event adapter for a host object and a script procedure; the
// stand-in for a class reference of a TqsCustomEvent descendant. Empty:
// a plain TqsCustomEvent.
using TqsEventClass = std::function<TqsCustomEvent*(TObject* Instance, TqsProcVariable* Handler)>;

// The owner tag of items added while registration modules run: Clear keeps
// them, ClearRTTI removes them.
const void* qsRegistrationTag();

// ---------------------------------------------------------------- items

// A list of owned child objects: parameters of a variable, nested
// statements of a statement. Entries may be nil.
class TqsItemList : public TObject {
public:
  TqsItemList() = default;
  ~TqsItemList() override;
  void Add(TObject* Item) { FItems.push_back(Item); }
  // Takes the entry out without freeing it.
  void Remove(TObject* Item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TObject* ItemAt(int Index) const;
  // Frees the children one by one from the front.
  virtual void Clear();
  // Hands the children over to the caller and empties the list.
  std::vector<TObject*> ReleaseItems() {
    std::vector<TObject*> r;
    r.swap(FItems);
    return r;
  }

protected:
  std::vector<TObject*> FItems;
};

// The base of everything a script can name.
class TqsCustomVariable : public TqsItemList {
public:
  TqsCustomVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName);

  virtual void SetValue(const Variant& Value);
  virtual Variant GetValue();
  Variant Value() { return GetValue(); }

  TqsParamItem* Params(int Index) const;
  // The stored value itself, for in-place element access.
  Variant* GetPValue() { return &FValue; }
  const Variant& StoredValue() const { return FValue; }
  std::string GetFullTypeName() const;
  int GetNumberOfRequiredParams() const;

  const void* AddedBy = nullptr;
  bool IsMacro = false;
  bool IsReadOnly = false;
  std::string Name;
  bool NeedResult = true;
  TqsCustomVariable* RefItem = nullptr;
  std::string SourcePos;
  std::string SourceUnit;
  TqsVarType Typ;
  std::string TypeName;
  std::string UppercaseName;
  TqsGetVariableValueEvent OnGetVarValue;

protected:
  Variant FValue;
};

// Variables and constants: convert on write, may ask the host on read.
class TqsVariable : public TqsCustomVariable {
public:
  using TqsCustomVariable::TqsCustomVariable;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// A string variable whose characters can be changed in place; assignments
// ignore IsReadOnly. Its text is a varString value shared with what reads
// it and what it was assigned from: a read costs no copy, and a character
// written copies the text first when it is shared.
class TqsStringVariable : public TqsVariable {
public:
  TqsStringVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  std::string_view Str() const { return FValue.StrView(); }
  // Replaces the character at AIndex (from 0, within the text).
  void SetChar(size_t AIndex, char AChar);
};

// A named type: an alias of a value type.
class TqsTypeVariable : public TqsCustomVariable {
public:
  using TqsCustomVariable::TqsCustomVariable;
};

// A parameter of a procedure, function or host method.
class TqsParamItem : public TqsCustomVariable {
public:
  TqsParamItem(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName, bool AIsOptional,
               bool AIsVarParam);
  Variant DefValue;
  bool IsOptional;
  bool IsVarParam;
};

// A script procedure or function with its own local program, which holds
// its locals, its Result variable and its parameters under their names.
class TqsProcVariable : public TqsCustomVariable {
public:
  TqsProcVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName, TqsScript* AParent,
                  bool AIsFunc);
  ~TqsProcVariable() override;
  // Calls the procedure with the values its parameters hold now: the
  // function's Result, Null for a procedure.
  Variant GetValue() override;
  // A cell that reads nil once the procedure is freed, for holders that
  // may outlive it (event adapters).
  std::shared_ptr<TqsProcVariable*> LiveCell() const { return FLive; }

  bool Executing = false;
  bool IsFunc;
  TqsScript* Prog;

private:
  std::shared_ptr<TqsProcVariable*> FLive;
};

// The base of expressions.
class TqsCustomExpression : public TqsCustomVariable {
public:
  using TqsCustomVariable::TqsCustomVariable;
};

// ---------------------------------------------------------------- statements

// A statement that is also a list of nested statements. The plain class is
// a statement list: it runs its children in order, stopping before the next
// one when the program is terminated and after one that set break,
// continue or exit.
class TqsStatement : public TqsItemList {
public:
  TqsStatement(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  virtual void Execute();
  TqsStatement* Items(int Index) const { return static_cast<TqsStatement*>(ItemAt(Index)); }
  // The program's run-line hook with this statement's position.
  void RunLine();
  // A loop before its next pass: reports its position again, so a host
  // that stops scripts from the hook also reaches a loop whose passes run
  // no statement; true when the program is to stop.
  bool NextPass();

  TqsScript* Prog;
  std::string SourcePos;
  std::string UnitName;
};

// ---------------------------------------------------------------- compiler

// The grammar-driven parser and the program builder plug in here.
struct TqsCompiler {
  // Parses Text in Script->SyntaxType into the intermediate program IL.
  // Returns false after storing the first error in the script (ErrorMsg,
  // ErrorPos, ErrorUnit). Raises for an unknown language or a broken
  // grammar.
  std::function<bool(TqsScript* Script, const std::string& Text, TqsXMLDocument* IL)> Parse;
  // Builds executable objects from IL into Script, storing the first error.
  // IL is spent: it may be left empty.
  std::function<void(TqsScript* Script, TqsXMLDocument* IL)> Build;
};
void qsSetCompiler(TqsCompiler Compiler);
const TqsCompiler& qsGetCompiler();

// ---------------------------------------------------------------- script

class TqsScript : public TComponent {
public:
  explicit TqsScript(TComponent* AOwner = nullptr);
  ~TqsScript() override;

  // Scope and item table.
  void Add(const std::string& AName, TObject* Item);
  void Remove(TObject* Item);
  int Count() const { return static_cast<int>(FItems.size()); }
  // The entry's object as a variable (nil for modules and event adapters).
  TqsCustomVariable* Items(int Index) const;
  TObject* ItemObject(int Index) const { return FItems.at(static_cast<size_t>(Index)).Obj; }
  const std::string& ItemName(int Index) const { return FItems.at(static_cast<size_t>(Index)).Name; }
  TqsCustomVariable* FindLocal(const std::string& AName) const;
  TqsCustomVariable* Find(const std::string& AName) const;
  TqsClassVariable* FindClass(const std::string& AName) const;
  // The value of Find(Name), Null when none.
  Variant Variables(const std::string& AName) const;
  // Assigns Find(Name); adds a Variant variable to this script when none.
  void SetVariables(const std::string& AName, const Variant& Value);
  void Clear();
  void ClearItems(const void* AOwner);
  void RemoveItems(const void* AOwner);

  // Compilation and execution.
  bool Compile();
  void Execute();
  bool Run();
  void Terminate();
  bool GetILCode(TStream* Stream);
  bool SetILCode(TStream* Stream);
  void RunLine(const std::string& AUnitName, const std::string& Index);
  void AddCodeLine(const std::string& AUnitName, const std::string& APos);
  bool IsExecutableLine(int LineN, const std::string& AUnitName = "") const;

  // Calls into the script.
  Variant CallFunction(const std::string& AName, const Variant& Params);
  Variant CallFunction1(const std::string& AName, Variant& Params);
  Variant CallFunction2(TqsProcVariable* Func, const Variant& Params);
  Variant Evaluate(const std::string& Expression);

  // Registration. Type arguments are type names resolved in this scope.
  virtual void AddType(const std::string& TypeName, TqsVarType ParentType);
  virtual TqsClassVariable* AddClass(TqsClassInfo* AClass, const std::string& Ancestor);
  // The registered class description of that name; nil when unknown.
  TqsClassVariable* AddClass(const std::string& AClassName, const std::string& Ancestor);
  virtual void AddConst(const std::string& AName, const std::string& Typ, const Variant& Value);
  virtual void AddEnum(const std::string& Typ, const std::string& Names);
  virtual void AddEnumSet(const std::string& Typ, const std::string& Names);
  virtual void AddComponent(TComponent* Form);
  virtual void AddForm(TComponent* Form);
  virtual TqsMethodHelper* AddMethod(const std::string& Syntax, TqsCallMethodNewEvent CallEvent,
                                     const std::string& Category = "", const std::string& Description = "");
  virtual TqsMethodHelper* AddMethod(const std::string& Syntax, TqsCallMethodEvent CallEvent,
                                     const std::string& Category = "", const std::string& Description = "");
  virtual void AddObject(const std::string& AName, TObject* Obj);
  virtual void AddVariable(const std::string& AName, const std::string& Typ, const Variant& Value);
  void AddRTTI();
  void ClearRTTI();

  TStringList* Lines() const { return FLines.get(); }
  void SetLines(TStrings* Value);
  TStringList* Macros() const { return FMacros.get(); }
  TStringList* IncludePath() const { return FIncludePath.get(); }
  TqsStatement* Statement() const { return FStatement.get(); }
  TqsScript* Parent() const { return FParent; }
  // The enclosing scope; cleared by itself when that script is freed.
  void SetParent(TqsScript* Value);

  const void* AddedBy = nullptr;
  bool BreakCalled = false;
  bool ContinueCalled = false;
  bool ExitCalled = false;
  std::string ErrorMsg;
  std::string ErrorPos;
  std::string ErrorUnit;
  bool ExtendedCharset = false;
  bool IsRunning = false;
  bool MainProg = false;
  TqsGetUnitEvent OnGetILUnit;
  TqsGetUnitEvent OnGetUnit;
  TqsRunLineEvent OnRunLine;
  TqsGetVariableValueEvent OnGetVarValue;
  TqsScript* ProgRunning = nullptr;
  bool RTTIAdded = false;
  std::string SyntaxType = "PascalScript";
  bool Terminated = false;
  bool UseClassLateBinding = false;
  bool EvaluteRiseError = false;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  struct Entry {
    std::string Name;
    TObject* Obj;
  };
  size_t LowerBound(const std::string& AName) const;
  void FreeEntry(size_t Index);
  void ClearCode();
  TqsMethodHelper* AddMethodHelper(TqsMethodHelper* Helper, const std::string& Category,
                                   const std::string& Description);

  std::vector<Entry> FItems;
  std::unique_ptr<TStringList> FLines;
  std::unique_ptr<TStringList> FMacros;
  std::unique_ptr<TStringList> FIncludePath;
  std::unique_ptr<TqsStatement> FStatement;
  TqsScript* FParent = nullptr;
  // Per unit (upper-case name) the lines at which statements start.
  std::map<std::string, std::set<int>> FUnitLines;
};

// ---------------------------------------------------------------- classes

// A member of a host class (or a global host function): turns script
// reads, writes and calls into host calls. The designator sets ParentRef,
// ParentValue and Prog right before each use.
class TqsCustomHelper : public TqsCustomVariable {
public:
  using TqsCustomVariable::TqsCustomVariable;
  TqsCustomVariable* ParentRef = nullptr;
  Variant ParentValue = Null();
  TqsScript* Prog = nullptr;
};

class TqsPropertyHelper : public TqsCustomHelper {
public:
  using TqsCustomHelper::TqsCustomHelper;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

  TqsClassInfo* ClassRef = nullptr;
  bool IsPublished = false;
  TqsGetValueEvent OnGetValue;
  TqsSetValueEvent OnSetValue;
  TqsGetValueNewEvent OnGetValueNew;
  TqsSetValueNewEvent OnSetValueNew;
};

class TqsMethodHelper : public TqsCustomHelper {
public:
  // Parses the declaration Syntax in the scope of AScript.
  TqsMethodHelper(const std::string& ASyntax, TqsScript* AScript);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  // Argument Index; at Index = Count() the value assigned by a ".SET" call.
  Variant GetVParam(int Index);
  // Writes parameter Index (how a callback returns var parameters).
  void SetVParam(int Index, const Variant& Value);

  std::string Category;
  TqsClassInfo* ClassRef = nullptr;
  std::string Description;
  bool IndexMethod = false;
  TqsCallMethodEvent OnCall;
  TqsCallMethodNewEvent OnCallNew;
  Variant FSetValue = Null();
  std::string Syntax;
  Variant VarArray;

private:
  TObject* Instance() const;
};

// A member standing for a component owned by a form.
class TqsComponentHelper : public TqsCustomHelper {
public:
  explicit TqsComponentHelper(TComponent* AComponent);
  Variant GetValue() override;
  TComponent* Component;

private:
  Variant FHandle;
};

// An event property that scripts assign a procedure name to ("0" detaches).
class TqsEventHelper : public TqsCustomHelper {
public:
  TqsEventHelper(const std::string& AName, TqsEventClass AEvent);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  TqsClassInfo* ClassRef = nullptr;
  TqsEventClass Event;
  TqsScript* OwnerProg = nullptr;  // used when no designator set Prog
};

// A host class as scripts see it: its members and default property. Used
// like a function of one optional argument it is a typecast; without an
// argument its value is the class reference that constructors receive.
class TqsClassVariable : public TqsCustomVariable {
public:
  TqsClassVariable(TqsClassInfo* AClass, const std::string& AAncestor);
  ~TqsClassVariable() override;
  Variant GetValue() override;

  TqsMethodHelper* AddMethod(const std::string& Syntax, TqsCallMethodEvent CallEvent);
  TqsMethodHelper* AddMethod(const std::string& Syntax, TqsCallMethodNewEvent CallEvent);
  TqsMethodHelper* AddConstructor(const std::string& Syntax, TqsCallMethodEvent CallEvent);
  TqsMethodHelper* AddConstructor(const std::string& Syntax, TqsCallMethodNewEvent CallEvent);
  TqsPropertyHelper* AddProperty(const std::string& AName, const std::string& ATyp, TqsGetValueEvent GetEvent,
                                 TqsSetValueEvent SetEvent = nullptr);
  TqsPropertyHelper* AddPropertyEx(const std::string& AName, const std::string& ATyp, TqsGetValueNewEvent GetEvent,
                                   TqsSetValueNewEvent SetEvent = nullptr);
  TqsMethodHelper* AddIndexProperty(const std::string& AName, const std::string& AParams, const std::string& ATyp,
                                    TqsCallMethodEvent CallEvent, bool AReadOnly = false);
  TqsMethodHelper* AddIndexProperty(const std::string& AName, const std::string& AParams, const std::string& ATyp,
                                    TqsCallMethodNewEvent CallEvent, bool AReadOnly = false);
  TqsMethodHelper* AddDefaultProperty(const std::string& AName, const std::string& AParams, const std::string& ATyp,
                                      TqsCallMethodEvent CallEvent, bool AReadOnly = false);
  TqsMethodHelper* AddDefaultProperty(const std::string& AName, const std::string& AParams, const std::string& ATyp,
                                      TqsCallMethodNewEvent CallEvent, bool AReadOnly = false);
  TqsEventHelper* AddEvent(const std::string& AName, TqsEventClass AEvent = nullptr);
  TqsComponentHelper* AddComponent(TComponent* C);
  // Member lookup (letter case ignored), then the registered ancestors.
  TqsCustomHelper* Find(const std::string& AName) const;
  TqsCustomHelper* Members(int Index) const { return FMembers.at(static_cast<size_t>(Index)); }
  int MembersCount() const { return static_cast<int>(FMembers.size()); }

  std::string Ancestor;
  TqsClassInfo* ClassRef;
  TqsCustomHelper* DefProperty = nullptr;
  TqsScript* Prog = nullptr;

private:
  void AddPublishedProperties(TqsClassInfo* AClass);
  TqsMethodHelper* NewMethod(const std::string& Syntax);
  TqsMethodHelper* MakeIndexProperty(const std::string& AName, const std::string& AParams, const std::string& ATyp);
  std::vector<TqsCustomHelper*> FMembers;
};

// ---------------------------------------------------------------- helpers

// Element access to a variant array held in the parent item's stored value.
// DimCount -1: the general helper (three indexes, the last two optional).
class TqsArrayHelper : public TqsCustomHelper {
public:
  TqsArrayHelper(const std::string& AName, int DimCount, TqsVarType ATyp, const std::string& ATypeName);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// Character access to a string held in the parent item's value.
class TqsStringHelper : public TqsCustomHelper {
public:
  TqsStringHelper();
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// Lets a script procedure serve as a host object's event handler. The
// script owns the adapter. A handler made by MakeHandler checks, at every
// call, that the adapter and its procedure still exist, so an event whose
// script is gone does nothing.
class TqsCustomEvent : public TObject {
public:
  TqsCustomEvent(TObject* AObject, TqsProcVariable* AHandler);
  ~TqsCustomEvent() override;
  // Runs the handler with Params as its parameter values (missing ones
  // become Null); a re-entrant call while it runs is dropped.
  void CallHandler(const std::vector<TqsVarRec>& Params);
  void CallHandler(const std::vector<Variant>& Params);

  // A host event handler calling this adapter: each argument becomes a
  // variant (objects as handles).
  template <class... A>
  std::function<void(A...)> MakeHandler() {
    std::shared_ptr<TqsCustomEvent*> cell = FLive;
    return [cell](A... args) {
      if (TqsCustomEvent* e = *cell) e->CallHandler(std::vector<Variant>{ToVariant(args)...});
    };
  }

  TqsProcVariable* Handler;
  TObject* Instance;

private:
  static Variant ToVariant(TObject* O) { return qsObjectToVariant(O); }
  template <class T>
  static Variant ToVariant(const T& V) {
    return Variant(V);
  }
  std::shared_ptr<TqsCustomEvent*> FLive;
  std::shared_ptr<TqsProcVariable*> FHandlerLive;
};

// A bundle of registrations: a descendant registers its items into Script
// in its constructor.
class TqsRTTIModule : public TObject {
public:
  explicit TqsRTTIModule(TqsScript* AScript) : Script(AScript) {}
  TqsScript* Script;
};

// A registration module class: its name and its constructor.
struct TqsRTTIModuleClass {
  std::string Name;
  std::function<TqsRTTIModule*(TqsScript*)> Create;
};

// The registration module list, created on first use; nil after the
// interpreter unit is finalized.
std::vector<const TqsRTTIModuleClass*>* qsRTTIModules();
// Appends a module class (the standard library puts itself First).
void qsRegisterRTTIModule(const TqsRTTIModuleClass* AClass, bool First = false);
void qsUnregisterRTTIModule(const TqsRTTIModuleClass* AClass);
// The root script holding every module's registrations, created on first
// use; nil after the interpreter unit is finalized.
TqsScript* qsGlobalUnit();
// The unit's finalization: frees the global unit and the module list.
void qsFinalizeInterpreter();
