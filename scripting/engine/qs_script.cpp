/*
 * Holds the names, statements and run state of a script and drives it from source to result. Host
 * code registers types, classes, variables and methods into one name-sorted item list; compiling
 * turns the source into an XML intermediate program and builds statements from it, and executing
 * walks those statements. Lookups climb the parent chain, so a procedure's local program or a
 * temporary expression script sees the names around it. Break, continue, exit and terminate are
 * flags on the script, polled between statements. Each variable carries an owner tag, which
 * decides what a partial clear removes and what survives it.
 */
#include "scripting/engine/qs_script.h"

#include <algorithm>

#include "rtl/scopeguard.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_stack.h"
#include "scripting/engine/qs_util.h"
#include "scripting/engine/qs_xml.h"

// ---------------------------------------------------------------- messages

std::string SLangNotFound = "Language '%s' not found";
std::string SInvalidLanguage = "Invalid language definition";
std::string SIdRedeclared = "Identifier redeclared: ";
std::string SUnknownType = "Unknown type: ";
std::string SIncompatibleTypes = "Incompatible types";
std::string SIdUndeclared = "Undeclared identifier: ";
std::string SClassRequired = "Class type required";
std::string SIndexRequired = "Index required";
std::string SStringError = "Strings doesn't have properties or methods";
std::string SClassError = "Class %s does not have a default property";
std::string SArrayRequired = "Array type required";
std::string SVarRequired = "Variable required";
std::string SNotEnoughParams = "Not enough actual parameters";
std::string STooManyParams = "Too many actual parameters";
std::string SLeftCantAssigned = "Left side cannot be assigned to";
std::string SForError = "For loop variable must be numeric variable";
std::string SEventError = "Event handler must be a procedure";

// Replaces only the first %s: "Class %s does not have a default property" with "TFoo" gives "Class
// TFoo does not have a default property". A format without %s comes back unchanged and Arg is
// dropped.
std::string qsFormatMessage(const std::string& Fmt, const std::string& Arg) {
  std::string r = Fmt;
  size_t p = r.find("%s");
  if (p != std::string::npos) r.replace(p, 2, Arg);
  return r;
}

// Marks variables that came from the registered modules. Clear keeps entries with this tag and
// ClearRTTI removes them. It is only compared, so it must not be dereferenced.
const void* qsRegistrationTag() {
  // Any fixed non-nil value that no object can have: the address 1.
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(1));
}

// ---------------------------------------------------------------- compiler

namespace {
// A function-local static, so the default compiler is made on first use, whatever the order in
// which units initialise their globals.
TqsCompiler& CompilerSlot() {
  // The grammar-driven compiler; referring to it here also links in the
  // units that register PascalScript and the standard library.
  static TqsCompiler c = qsILCompiler();
  return c;
}
}  // namespace

// Replaces the compiler for every script in the process. Callers of qsGetCompiler hold a reference
// to this same slot, so they see the new compiler too.
void qsSetCompiler(TqsCompiler Compiler) { CompilerSlot() = std::move(Compiler); }
const TqsCompiler& qsGetCompiler() { return CompilerSlot(); }

// ---------------------------------------------------------------- statement

TqsStatement::TqsStatement(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
    : Prog(AProgram), SourcePos(ASourcePos), UnitName(AUnitName) {}

// Runs the block in order until it ends or a flag stops it. The flags are left set here, so that
// each enclosing block also stops after its current statement and the construct that owns the flag
// can react to it.
void TqsStatement::Execute() {
  // Every block of nested statements runs through here.
  qsCheckStack();
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Tested before each statement, so a script that was terminated earlier, for instance from a
    // line event, starts no further statement.
    if (Prog->Terminated) break;
    if (auto* s = static_cast<TqsStatement*>(FItems[i])) s->Execute();
    if (Prog->BreakCalled || Prog->ContinueCalled || Prog->ExitCalled) break;
  }
}

void TqsStatement::RunLine() { Prog->RunLine(UnitName, SourcePos); }

// Reports the line first and reads the flag afterwards, because the line handler may call
// Terminate. True means that the caller should stop.
bool TqsStatement::NextPass() {
  RunLine();
  return Prog->Terminated;
}

// ---------------------------------------------------------------- script

TqsScript::TqsScript(TComponent* AOwner)
    : TComponent(AOwner),
      FLines(std::make_unique<TStringList>()),
      FMacros(std::make_unique<TStringList>()),
      FIncludePath(std::make_unique<TStringList>()) {
  // Made once every member is: the statement list refers to its script.
  FStatement = std::make_unique<TqsStatement>(this, "", "");
  FIncludePath->Add("");
}

TqsScript::~TqsScript() {
  // Items first: procedures' local programs and adapters refer to this
  // script while they are freed; then the statements, which refer to them.
  while (!FItems.empty()) FreeEntry(FItems.size() - 1);
  // The statement tree goes while the other members still exist, since its statements hold a
  // pointer to this script.
  FStatement.reset();
  BeginDestroy();
}

// Clears the plain pointers to scripts that are being freed, so lookups and Evaluate do not follow
// a dead parent or running program.
void TqsScript::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove) {
    if (AComponent == FParent) FParent = nullptr;
    if (AComponent == ProgRunning) ProgRunning = nullptr;
  }
}

// The parent is not owned. The free notification asked for here is what lets Notification reset
// FParent if the parent dies first, so FParent should change only through this method.
void TqsScript::SetParent(TqsScript* Value) {
  if (Value == FParent) return;
  if (FParent != nullptr) RemoveFreeNotification(FParent);
  FParent = Value;
  if (FParent != nullptr) FreeNotification(FParent);
}

void TqsScript::SetLines(TStrings* Value) {
  // Without this test, assigning a script's own lines to itself would clear them before they were
  // copied.
  if (Value == FLines.get()) return;
  FLines->Clear();
  if (Value != nullptr) FLines->AddStrings(Value);
}

// Index of the first entry whose name is not less than AName, letter case ignored. With entries
// "a", "B", "b", "c", looking for "b" gives 1. Right only while FItems stays sorted by the same
// comparison, so insertions must go through Add.
size_t TqsScript::LowerBound(const std::string& AName) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), AName,
                             [](const Entry& e, const std::string& n) { return qsCompareText(e.Name, n) < 0; });
  return static_cast<size_t>(it - FItems.begin());
}

// The script owns Item from here on: FreeEntry deletes it. Equal names are accepted, and callers
// that want unique names test with Find first.
void TqsScript::Add(const std::string& AName, TObject* Item) {
  // In front of the entries of an equal name: the newest one wins lookups.
  size_t pos = LowerBound(AName);
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(pos), Entry{AName, Item});
  // The current owner tag is stamped on variables only; other objects, such as modules, are
  // recognised by their class when clearing.
  if (auto* v = dynamic_cast<TqsCustomVariable*>(Item)) v->AddedBy = AddedBy;
}

// Takes the item out without freeing it, so the caller becomes responsible for it. An unknown item
// is ignored.
void TqsScript::Remove(TObject* Item) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Obj == Item) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Gives nil for an entry that is no variable. An index out of range, negative ones included,
// throws from at().
TqsCustomVariable* TqsScript::Items(int Index) const {
  return dynamic_cast<TqsCustomVariable*>(FItems.at(static_cast<size_t>(Index)).Obj);
}

// Walks the run of equal names, because an entry that is not a variable may stand in front of one
// that is.
TqsCustomVariable* TqsScript::FindLocal(const std::string& AName) const {
  for (size_t i = LowerBound(AName); i < FItems.size() && qsSameText(FItems[i].Name, AName); ++i)
    if (auto* v = dynamic_cast<TqsCustomVariable*>(FItems[i].Obj)) return v;
  return nullptr;
}

// The nearest script wins: a local name hides the same name in a parent.
TqsCustomVariable* TqsScript::Find(const std::string& AName) const {
  for (const TqsScript* s = this; s != nullptr; s = s->FParent)
    if (TqsCustomVariable* v = s->FindLocal(AName)) return v;
  return nullptr;
}

// Looks at the first match only. If a nearer variable that is no class has this name, the result
// is nil even when a parent has such a class.
TqsClassVariable* TqsScript::FindClass(const std::string& AName) const {
  return dynamic_cast<TqsClassVariable*>(Find(AName));
}

Variant TqsScript::Variables(const std::string& AName) const {
  if (TqsCustomVariable* v = Find(AName)) return v->GetValue();
  return Null();
}

// Assigns to the nearest existing variable, which may belong to a parent. Only an unknown name
// creates a new Variant variable, and that one is local to this script.
void TqsScript::SetVariables(const std::string& AName, const Variant& Value) {
  if (TqsCustomVariable* v = Find(AName))
    v->SetValue(Value);
  else
    AddVariable(AName, "Variant", Value);
}

void TqsScript::FreeEntry(size_t Index) {
  TObject* obj = FItems[Index].Obj;
  // The entry leaves the list before the object is deleted, so a lookup made while its destructor
  // runs cannot return it.
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
  delete obj;
}

void TqsScript::ClearCode() {
  FStatement->Clear();
  FUnitLines.clear();
}

// Returns the script to its registered state: modules and the variables they added stay,
// everything else goes, with the code and the last error. RTTIAdded is unchanged, so AddRTTI does
// not repeat the registration.
void TqsScript::Clear() {
  // Runs from the end because FreeEntry(i) shifts only the entries after i, which have been
  // visited already.
  for (size_t i = FItems.size(); i-- > 0;) {
    TObject* obj = FItems[i].Obj;
    if (dynamic_cast<TqsRTTIModule*>(obj) != nullptr) continue;
    auto* v = dynamic_cast<TqsCustomVariable*>(obj);
    if (v != nullptr && v->AddedBy == qsRegistrationTag()) continue;
    FreeEntry(i);
  }
  ClearCode();
  ErrorPos.clear();
  ErrorMsg.clear();
  ErrorUnit.clear();
}

// The code is dropped together with the items, since statements may still refer to the variables
// just freed.
void TqsScript::ClearItems(const void* AOwner) {
  RemoveItems(AOwner);
  ClearCode();
}

// Frees the variables stamped with AOwner and leaves the statements alone. Code that uses those
// variables must not run afterwards; ClearItems removes both.
void TqsScript::RemoveItems(const void* AOwner) {
  for (size_t i = FItems.size(); i-- > 0;) {
    auto* v = dynamic_cast<TqsCustomVariable*>(FItems[i].Obj);
    if (v != nullptr && v->AddedBy == AOwner) FreeEntry(i);
  }
}

// ---------------------------------------------------------------- compile

// Compiling without a plugged-in compiler fails as a compile error.
static bool FailNoCompiler(TqsScript& S) {
  S.ErrorMsg = "No script compiler is available";
  S.ErrorPos = "1:1";
  return false;
}

// A compile step succeeded when it left no error; success clears the
// position of an earlier one.
static bool Succeeded(TqsScript& S) {
  if (!S.ErrorMsg.empty()) return false;
  S.ErrorPos.clear();
  return true;
}

// Parses the source into the intermediate program, then builds from it. Building is skipped when
// parsing fails or leaves a message. The build adds to what the script already holds, as nothing
// is cleared here except the old error message.
bool TqsScript::Compile() {
  ErrorMsg.clear();
  // The language must exist even when no compiler is plugged in.
  qsGetLanguage(SyntaxType);
  const TqsCompiler& c = qsGetCompiler();
  if (!c.Parse || !c.Build) return FailNoCompiler(*this);
  TqsXMLDocument il;
  if (c.Parse(this, FLines->Text(), &il) && ErrorMsg.empty()) c.Build(this, &il);
  return Succeeded(*this);
}

// Parses only and saves the intermediate program. Nothing is written to Stream when parsing
// reports an error.
bool TqsScript::GetILCode(TStream* Stream) {
  ErrorMsg.clear();
  qsGetLanguage(SyntaxType);
  const TqsCompiler& c = qsGetCompiler();
  if (!c.Parse) return FailNoCompiler(*this);
  TqsXMLDocument il;
  if (c.Parse(this, FLines->Text(), &il) && ErrorMsg.empty()) il.SaveToStream(Stream);
  return Succeeded(*this);
}

// Builds from a saved intermediate program instead of the source lines, so no parser is needed.
// Only errors raised while loading are turned into a compile error here; an exception from the
// build itself passes to the caller.
bool TqsScript::SetILCode(TStream* Stream) {
  ErrorMsg.clear();
  const TqsCompiler& c = qsGetCompiler();
  if (!c.Build) return FailNoCompiler(*this);
  TqsXMLDocument il;
  try {
    il.LoadFromStream(Stream);
  } catch (const Exception& e) {
    // A damaged program is a compile error, not a crash or a partial build.
    ErrorMsg = e.Message();
    ErrorPos = "1:1";
    return false;
  }
  c.Build(this, &il);
  return Succeeded(*this);
}

void TqsScript::Execute() {
  ExitCalled = false;
  // A break or continue outside any loop leaves its flag behind: it must
  // not stop the next run after its first statement.
  BreakCalled = false;
  ContinueCalled = false;
  Terminated = false;
  IsRunning = true;
  MainProg = true;
  // Runs on every way out, exceptions included, so a failed run leaves neither IsRunning nor a
  // stop flag set.
  TScopeExit stopped([&] {
    ExitCalled = false;
    BreakCalled = false;
    ContinueCalled = false;
    Terminated = false;
    IsRunning = false;
  });
  FStatement->Execute();
}

bool TqsScript::Run() {
  bool ok = Compile();
  if (ok) Execute();
  return ok;
}

// Only raises flags: running code stops when it next polls them. Local programs have flags of
// their own, so each one must be marked or a procedure in progress would go on.
void TqsScript::Terminate() {
  // Depth first through the procedures' local programs, without recursion
  // on the C++ stack beyond the nesting of declarations.
  std::vector<TqsScript*> work{this};
  while (!work.empty()) {
    TqsScript* s = work.back();
    work.pop_back();
    s->ExitCalled = true;
    s->Terminated = true;
    for (auto& e : s->FItems)
      if (auto* p = dynamic_cast<TqsProcVariable*>(e.Obj)) work.push_back(p->Prog);
  }
}

// Goes to the nearest script up the chain that has a handler, and to that one only. The handler
// receives the script whose line is running, which need not be the one it was set on.
void TqsScript::RunLine(const std::string& AUnitName, const std::string& Index) {
  for (TqsScript* s = this; s != nullptr; s = s->FParent)
    if (s->OnRunLine) {
      s->OnRunLine(this, AUnitName, Index);
      return;
    }
}

void TqsScript::AddCodeLine(const std::string& AUnitName, const std::string& APos) {
  std::string line = APos.substr(0, APos.find(':'));
  int64_t n;
  if (!qsTryStrToInt64(line, n)) return;
  FUnitLines[qsUpperCase(AUnitName)].insert(static_cast<int>(n));
}

bool TqsScript::IsExecutableLine(int LineN, const std::string& AUnitName) const {
  auto it = FUnitLines.find(qsUpperCase(AUnitName));
  return it != FUnitLines.end() && it->second.count(LineN) != 0;
}

// ---------------------------------------------------------------- calls

Variant TqsScript::CallFunction(const std::string& AName, const Variant& Params) {
  auto* p = dynamic_cast<TqsProcVariable*>(FindLocal(AName));
  if (p == nullptr) return Null();
  return CallFunction2(p, Params);
}

// As CallFunction, but afterwards the parameters' values are copied back into the array, which is
// how var parameters reach the caller. Value parameters are copied back as well, with whatever the
// procedure left in them.
Variant TqsScript::CallFunction1(const std::string& AName, Variant& Params) {
  auto* p = dynamic_cast<TqsProcVariable*>(FindLocal(AName));
  if (p == nullptr) return Null();
  Variant r = CallFunction2(p, Params);
  if (VarIsArray(Params)) {
    int high = VarArrayHighBound(Params, 1);
    for (int i = 0; i <= high && i < p->Count(); ++i) Params.PutElement({i}, p->Params(i)->GetValue());
  }
  return r;
}

// Assigns the arguments by position from element 0, then reads the value, which runs the
// procedure. Parameters beyond the end of the array are not set here. If Params is no array, it is
// ignored.
Variant TqsScript::CallFunction2(TqsProcVariable* Func, const Variant& Params) {
  if (Func == nullptr) return Null();
  if (VarIsArray(Params)) {
    int high = VarArrayHighBound(Params, 1);
    for (int i = 0; i <= high; ++i) {
      // Raises the list's index error past the last parameter.
      TqsParamItem* prm = Func->Params(i);
      prm->SetValue(Params.GetElement({i}));
    }
  }
  return Func->GetValue();
}

// Wraps the expression in a function, compiles that in a temporary child script and calls it.
// Compile errors come back as the result text with EvaluteRiseError set, which is the only way to
// tell them from a string result. An exception raised while the expression runs is not caught
// here.
Variant TqsScript::Evaluate(const std::string& Expression) {
  EvaluteRiseError = false;
  Variant result = Null();
  // Inside a running procedure its local program becomes the parent, so the expression sees local
  // variables and parameters as well.
  TqsScript* p = ProgRunning != nullptr ? ProgRunning : this;
  auto tmp = std::make_unique<TqsScript>(nullptr);
  if (!p->RTTIAdded) tmp->AddRTTI();
  tmp->SetParent(p);
  tmp->OnGetVarValue = p->OnGetVarValue;
  tmp->SyntaxType = SyntaxType;
  TqsRunLineEvent saved = OnRunLine;
  // The temporary script has no line handler, so its lines would climb the parent chain and could
  // reach this one. The handler is silenced for the evaluation and restored even after an
  // exception.
  OnRunLine = nullptr;
  TScopeExit restore([&] { OnRunLine = std::move(saved); });

  std::string text;
  if (qsSameText(SyntaxType, "PascalScript"))
    text = "function qsEvaluateFUNC: Variant; begin Result := " + Expression + " end; begin end.";
  else if (qsSameText(SyntaxType, "C++Script"))
    text = "Variant qsEvaluateFUNC() { return " + Expression + "; } {}";
  else if (qsSameText(SyntaxType, "BasicScript"))
    text = "function qsEvaluateFUNC\r\nreturn " + Expression + "\r\nend function";
  else if (qsSameText(SyntaxType, "JScript"))
    text = "function qsEvaluateFUNC() { return (" + Expression + "); }";
  tmp->Lines()->SetText(text);

  if (tmp->Compile()) {
    // A local lookup, so a function of the same name in a parent script cannot be called by
    // mistake.
    TqsCustomVariable* f = tmp->FindLocal("qsEvaluateFUNC");
    if (f != nullptr) {
      result = f->GetValue();
    } else {
      // A language without a wrapper form gives no function to run.
      result = Variant("Cannot evaluate in language " + SyntaxType);
      EvaluteRiseError = true;
    }
  } else {
    result = Variant(tmp->ErrorMsg);
    EvaluteRiseError = true;
  }
  return result;
}

// ---------------------------------------------------------------- registration

void TqsScript::AddType(const std::string& TypeName, TqsVarType ParentType) {
  // A name already known here or in a parent is left as it is, without an error. AddConst and
  // AddVariable do the same.
  if (Find(TypeName) != nullptr) return;
  Add(TypeName, new TqsTypeVariable(TypeName, ParentType, ""));
}

// Gives nil when the description is nil or the name is taken, so callers must test the result
// before adding members.
TqsClassVariable* TqsScript::AddClass(TqsClassInfo* AClass, const std::string& Ancestor) {
  if (AClass == nullptr || Find(AClass->Name()) != nullptr) return nullptr;
  auto* cv = new TqsClassVariable(AClass, Ancestor);
  cv->Prog = this;
  Add(cv->Name, cv);
  // The default property is copied at this moment. An ancestor must therefore be added, with its
  // default property, before its descendants.
  if (auto* anc = dynamic_cast<TqsClassVariable*>(Find(Ancestor))) cv->DefProperty = anc->DefProperty;
  return cv;
}

TqsClassVariable* TqsScript::AddClass(const std::string& AClassName, const std::string& Ancestor) {
  return AddClass(qsFindClassInfo(AClassName), Ancestor);
}

void TqsScript::AddConst(const std::string& AName, const std::string& Typ, const Variant& Value) {
  if (Find(AName) != nullptr) return;
  // Held by a unique_ptr until the list takes it over, so it is freed if setting the value throws.
  auto v = std::make_unique<TqsVariable>(AName, StrToVarType(Typ, this), Typ);
  v->SetValue(Value);
  v->IsReadOnly = true;
  Add(AName, v.release());
}

void TqsScript::AddVariable(const std::string& AName, const std::string& Typ, const Variant& Value) {
  if (Find(AName) != nullptr) return;
  auto v = std::make_unique<TqsVariable>(AName, StrToVarType(Typ, this), Typ);
  v->SetValue(Value);
  v->OnGetVarValue = OnGetVarValue;
  Add(AName, v.release());
}

// Adds the type itself and one read-only constant for each name. For "a, b, c" the values are 0,
// 1, 2, or as a set 1, 2, 4. There is no test for existing names: a new entry goes in front of an
// older one and hides it.
static void AddEnumValues(TqsScript* S, const std::string& Typ, const std::string& Names, bool AsSet) {
  auto* t = new TqsVariable(Typ, qvtEnum, Typ);
  S->Add(Typ, t);
  std::vector<std::string> names = qsSplitCommaText(Names);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string n = qsTrim(names[i]);
    auto* v = new TqsVariable(n, qvtEnum, Typ);
    // The cap keeps the shift inside the positive range of a signed 64-bit integer.
    int64_t value = AsSet ? (int64_t{1} << std::min<size_t>(i, 62)) : static_cast<int64_t>(i);
    // Values that fit stay 32-bit integers. In a set, element 30 is 1073741824 and still fits,
    // while element 31 is 2147483648 and becomes a 64-bit variant.
    if (value <= INT32_MAX)
      v->SetValue(Variant(static_cast<int>(value)));
    else
      v->SetValue(Variant::FromInt64(value));
    v->IsReadOnly = true;
    S->Add(n, v);
  }
}

void TqsScript::AddEnum(const std::string& Typ, const std::string& Names) { AddEnumValues(this, Typ, Names, false); }

void TqsScript::AddEnumSet(const std::string& Typ, const std::string& Names) { AddEnumValues(this, Typ, Names, true); }

// The script takes ownership of Helper through Add. An empty description falls back to the
// method's name.
TqsMethodHelper* TqsScript::AddMethodHelper(TqsMethodHelper* Helper, const std::string& Category,
                                            const std::string& Description) {
  Helper->Description = Description.empty() ? Helper->Name : Description;
  Helper->Category = Category;
  Add(Helper->Name, Helper);
  return Helper;
}

// The two overloads differ only in the callback type, and each fills a different handler of the
// helper: OnCallNew here, OnCall in the other.
TqsMethodHelper* TqsScript::AddMethod(const std::string& Syntax, TqsCallMethodNewEvent CallEvent,
                                      const std::string& Category, const std::string& Description) {
  auto* h = new TqsMethodHelper(Syntax, this);
  h->OnCallNew = std::move(CallEvent);
  return AddMethodHelper(h, Category, Description);
}

TqsMethodHelper* TqsScript::AddMethod(const std::string& Syntax, TqsCallMethodEvent CallEvent,
                                      const std::string& Category, const std::string& Description) {
  auto* h = new TqsMethodHelper(Syntax, this);
  h->OnCall = std::move(CallEvent);
  return AddMethodHelper(h, Category, Description);
}

static std::string ClassNameOf(TObject* Obj) {
  if (Obj == nullptr) return "TObject";
  if (TqsClassInfo* info = qsClassInfoOf(Obj)) {
    // Only the description of the object's own class names it exactly.
    if (info->Name() == Obj->ClassName()) return info->Name();
  }
  return Obj->ClassName();
}

// The variable holds a handle, not the address. When the name is already taken AddVariable does
// nothing, so the earlier object stays visible to the script.
void TqsScript::AddObject(const std::string& AName, TObject* Obj) {
  AddVariable(AName, ClassNameOf(Obj), qsObjectToVariant(Obj));
}

// Publishes a form with its child components: finds or creates a script class for it, adds the
// children as members of that class, then adds the form as a variable under its own name. A
// component with no known class that descends from none of the three base classes is ignored.
void TqsScript::AddComponent(TComponent* Form) {
  if (Form == nullptr) return;
  std::string clsName = ClassNameOf(Form);
  TqsClassVariable* cv = FindClass(clsName);
  if (cv == nullptr) {
    for (const char* anc : {"TForm", "TDataModule", "TFrame"}) {
      TqsClassInfo* ancInfo = qsFindClassInfo(anc);
      if (ancInfo == nullptr || !ancInfo->IsInstance(Form)) continue;
      // A form class known only at run time: described by its own type.
      std::type_index type(typeid(*Form));
      // Descriptions are shared by the whole process, so one made for another script or an earlier
      // instance is used again.
      TqsClassInfo* info = qsFindClassInfo(clsName);
      if (info == nullptr)
        info = qsRegisterClassInfo(
            clsName, anc, [type](const TObject* o) { return o != nullptr && std::type_index(typeid(*o)) == type; },
            type);
      AddClass(info, anc);
      break;
    }
    // Looked up again because AddClass adds nothing when the name is already taken, and the entry
    // holding it may not be a class.
    cv = FindClass(clsName);
    if (cv == nullptr) return;
  }
  for (int i = 0; i < Form->ComponentCount(); ++i) cv->AddComponent(Form->Components(i));
  AddObject(Form->Name(), Form);
}

void TqsScript::AddForm(TComponent* Form) { AddComponent(Form); }

// Runs each registered module once for this script. What a module adds while it is created gets
// the registration tag, and the module object itself goes into the list so that the script frees
// it.
void TqsScript::AddRTTI() {
  if (RTTIAdded) return;
  std::vector<const TqsRTTIModuleClass*>* modules = qsRTTIModules();
  AddedBy = qsRegistrationTag();
  {
    // The tag must be reset even if a module throws, or variables added later would count as
    // registered and survive Clear.
    TScopeExit added([&] { AddedBy = nullptr; });
    if (modules != nullptr) {
      // A copy: a module may register further classes while it runs.
      std::vector<const TqsRTTIModuleClass*> list = *modules;
      for (const TqsRTTIModuleClass* m : list)
        if (m != nullptr && m->Create) Add("", m->Create(this));
    }
  }
  RTTIAdded = true;
}

// The counterpart of Clear: removes the modules and their variables and keeps the rest. Resetting
// RTTIAdded lets AddRTTI register everything anew.
void TqsScript::ClearRTTI() {
  if (!RTTIAdded) return;
  for (size_t i = FItems.size(); i-- > 0;) {
    TObject* obj = FItems[i].Obj;
    auto* v = dynamic_cast<TqsCustomVariable*>(obj);
    if (dynamic_cast<TqsRTTIModule*>(obj) != nullptr || (v != nullptr && v->AddedBy == qsRegistrationTag()))
      FreeEntry(i);
  }
  RTTIAdded = false;
}
