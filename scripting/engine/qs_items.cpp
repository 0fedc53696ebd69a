/*
 * Holds the items a script is made of: an owning list of objects, typed variables, parameters and
 * procedures written in script. A variable converts a value of a basic type when it is assigned,
 * so readers need no conversion of their own. A procedure is an item whose GetValue runs the body
 * of its own local program and then reads the Result item of that program. Calls nest on the C++
 * stack, so they are counted per thread, and each call puts back the state it changed when it ends
 * or throws.
 */
#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "scripting/engine/qs_script.h"
#include "scripting/engine/qs_stack.h"
#include "scripting/engine/qs_util.h"

// ---------------------------------------------------------------- item list

TqsItemList::~TqsItemList() { TqsItemList::Clear(); }

// Takes out the first entry equal to Item without deleting it, so the caller becomes responsible
// for the object. An Item that is not in the list is ignored.
void TqsItemList::Remove(TObject* Item) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The signed test comes before the cast, as -1 would turn into a huge size_t index.
TObject* TqsItemList::ItemAt(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

// The list is emptied before the first delete, so a destructor that looks at this list or calls
// Remove on it finds no freed entries and cannot disturb the loop.
void TqsItemList::Clear() {
  std::vector<TObject*> items;
  items.swap(FItems);
  for (TObject* o : items) delete o;
}

// ---------------------------------------------------------------- custom variable

TqsCustomVariable::TqsCustomVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName)
    : Name(AName), Typ(ATyp), TypeName(ATypeName), UppercaseName(qsUpperCase(AName)), FValue(Null()) {}

// Stores the value as given, without conversion. Writing to a read-only item is ignored and raises
// no error.
void TqsCustomVariable::SetValue(const Variant& Value) {
  if (!IsReadOnly) FValue = Value;
}

Variant TqsCustomVariable::GetValue() { return FValue; }

TqsParamItem* TqsCustomVariable::Params(int Index) const { return static_cast<TqsParamItem*>(ItemAt(Index)); }

std::string TqsCustomVariable::GetFullTypeName() const {
  switch (Typ) {
    case qvtInt: return "Integer";
    case qvtBool: return "Boolean";
    case qvtFloat: return "Extended";
    case qvtChar: return "Char";
    case qvtString: return "String";
    case qvtClass: return TypeName;
    case qvtArray: return "Array";
    case qvtVariant: return "Variant";
    case qvtEnum: return TypeName;
    case qvtConstructor: return "Variant";
    case qvtInt64: return "Int64";
  }
  return {};
}

// Counts the parameters a call must supply; entries that are not parameter items are passed over.
int TqsCustomVariable::GetNumberOfRequiredParams() const {
  int n = 0;
  for (TObject* o : FItems) {
    auto* p = dynamic_cast<TqsParamItem*>(o);
    if (p != nullptr && !p->IsOptional) ++n;
  }
  return n;
}

// ---------------------------------------------------------------- variables

Variant TqsVariable::GetValue() {
  if (OnGetVarValue) {
    // The handler gets the stored value and may answer with another. Null means "no answer", so a
    // handler cannot make the variable read as Null while FValue holds something else.
    Variant r = OnGetVarValue(Name, Typ, FValue);
    if (!VarIsNull(r)) return r;
  }
  return FValue;
}

void TqsVariable::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  // Types without a case here, such as qvtInt64, qvtClass and qvtArray, keep the variant just as
  // it was given.
  switch (Typ) {
    case qvtInt: FValue = Variant(static_cast<int>(Value.AsInteger())); break;
    case qvtBool: FValue = Variant(Value.AsBoolean()); break;
    case qvtFloat: FValue = Variant(Value.AsDouble()); break;
    // A text is shared, not copied.
    case qvtString: FValue = Value.VType() == varString ? Value : Variant(Value.AsString()); break;
    default: FValue = Value; break;
  }
}

TqsStringVariable::TqsStringVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName)
    : TqsVariable(AName, ATyp, ATypeName) {
  // Replaces the Null set by the base constructor, so a string variable reads as empty text before
  // its first assignment.
  FValue = Variant("");
}

Variant TqsStringVariable::GetValue() {
  if (OnGetVarValue) {
    Variant r = OnGetVarValue(Name, Typ, FValue);
    if (!VarIsNull(r)) return r;
  }
  return FValue;
}

void TqsStringVariable::SetValue(const Variant& Value) {
  FValue = Value.VType() == varString ? Value : Variant(Value.AsString());
}

void TqsStringVariable::SetChar(size_t AIndex, char AChar) {
  // SetValue shares a text with the variant it came from, so the characters are made unique before
  // one is changed; otherwise the other holders would change too. AIndex counts from 0, and an
  // index at or past the length is ignored.
  char* chars = FValue.UniqueChars8();
  if (chars != nullptr && AIndex < FValue.StrView().size()) chars[AIndex] = AChar;
}

TqsParamItem::TqsParamItem(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName, bool AIsOptional,
                           bool AIsVarParam)
    : TqsCustomVariable(AName, ATyp, ATypeName), DefValue(Null()), IsOptional(AIsOptional), IsVarParam(AIsVarParam) {}

// ---------------------------------------------------------------- procedures

namespace {
// Script recursion runs on the C++ stack; a runaway recursion in a script
// must end in a script error, not in a stack overflow. Besides the count of
// calls, each call checks the stack left: a call nested in deep
// expressions takes many frames. Scripts run on several threads at once.
thread_local int tCallDepth = 0;
// With 500 calls open on a thread, the next one raises the error. The count covers all scripts of
// that thread, not one program.
constexpr int kMaxCallDepth = 500;
}  // namespace

TqsProcVariable::TqsProcVariable(const std::string& AName, TqsVarType ATyp, const std::string& ATypeName,
                                 TqsScript* AParent, bool AIsFunc)
    : TqsCustomVariable(AName, ATyp, ATypeName),
      IsFunc(AIsFunc),
      Prog(new TqsScript(nullptr)),
      FLive(std::make_shared<TqsProcVariable*>(this)) {
  IsReadOnly = true;
  Prog->SetParent(AParent);
  if (AParent != nullptr) Prog->UseClassLateBinding = AParent->UseClassLateBinding;
  if (AIsFunc) {
    // The local program holds the Result item, so the body finds it by name like any variable,
    // while RefItem gives GetValue direct access to it.
    RefItem = new TqsVariable("Result", ATyp, ATypeName);
    Prog->Add("Result", RefItem);
  }
}

// FLive is shared, so whoever else holds it can see that this item is gone. Taking the parameters
// out of Prog before deleting it matters: they would otherwise be deleted twice, by Prog and by
// the item list's own destructor.
TqsProcVariable::~TqsProcVariable() {
  *FLive = nullptr;
  // The parameters belong to this item, not to the local program.
  for (TObject* p : FItems) Prog->Remove(p);
  delete Prog;
  Prog = nullptr;
}

Variant TqsProcVariable::GetValue() {
  if (tCallDepth >= kMaxCallDepth) qsRaiseStackOverflow();
  qsCheckStack();
  // In a recursive call this is already true, so the inner call leaves Executing set for the outer
  // one.
  bool wasExecuting = Executing;
  Executing = true;
  TqsScript* main = nullptr;
  TqsScript* savedRunning = nullptr;
  // Runs on normal return and on an exception alike. The depth test above throws before this guard
  // exists, so a refused call does not lower a count it never raised.
  TScopeExit restore([&] {
    if (main != nullptr) main->ProgRunning = savedRunning;
    Executing = wasExecuting;
    --tCallDepth;
  });
  ++tCallDepth;

  // A result that is a parameter keeps the value the caller passed.
  if (IsFunc && dynamic_cast<TqsParamItem*>(RefItem) == nullptr) RefItem->SetValue(Unassigned());
  for (TqsScript* s = Prog; s != nullptr; s = s->Parent())
    if (s->MainProg) {
      main = s;
      break;
    }
  if (main != nullptr) {
    savedRunning = main->ProgRunning;
    main->ProgRunning = Prog;
  }
  // The same Prog serves call after call, so flags from an earlier run are cleared before the body
  // starts; a leftover Exit could end it at once.
  Prog->ExitCalled = false;
  Prog->BreakCalled = false;
  Prog->ContinueCalled = false;
  Prog->Terminated = false;
  Prog->IsRunning = true;
  {
    TScopeExit stopped([&] {
      Prog->ExitCalled = false;
      Prog->BreakCalled = false;
      Prog->ContinueCalled = false;
      Prog->Terminated = false;
      Prog->IsRunning = false;
    });
    Prog->Statement()->Execute();
  }
  return IsFunc ? RefItem->GetValue() : Null();
}
