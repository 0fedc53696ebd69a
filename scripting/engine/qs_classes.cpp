/*
 * Connects script-visible classes to host objects: a class variable owns a list of member helpers,
 * and a helper turns a script read or write into a published accessor or a host callback. Helpers
 * are shared by every use of the class, so the parent value and the parameters must be set on them
 * before GetValue or SetValue runs. Names are resolved through Find, which climbs the registered
 * ancestors. Script procedures reach host events through adapters that check that the procedure
 * still exists. The process-wide module list and global unit are made lazily and torn down by a
 * static object at exit.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/unicode.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_script.h"
#include "scripting/engine/qs_util.h"

namespace {

// Keeps ordinals in a plain int variant where they fit: 2147483647 takes the first path,
// 2147483648 stays 64-bit.
Variant OrdinalVariant(int64_t V) {
  if (V >= INT32_MIN && V <= INT32_MAX) return Variant(static_cast<int>(V));
  return Variant::FromInt64(V);
}

// Surrogates and code points past U+10FFFF come out as U+FFFD, never as
// ill-formed UTF-8.
std::string CodePointToUtf8(uint32_t C) {
  std::string s;
  AppendUTF8(s, static_cast<char32_t>(C));
  return s;
}

// S must not be empty, since byte 0 is read unchecked. The lead byte selects the length: C3 A9
// gives (0x03 << 6) | 0x29 = 0xE9. A sequence cut short by the end of the text, or a lead byte
// that fits no pattern, yields the raw first byte.
uint32_t FirstCodePoint(const std::string& S) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(S[i]); };
  unsigned char c = b(0);
  if (c < 0x80 || S.size() < 2) return c;
  if ((c & 0xE0) == 0xC0) return ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if ((c & 0xF0) == 0xE0 && S.size() >= 3) return ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  if ((c & 0xF8) == 0xF0 && S.size() >= 4)
    return ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  return c;
}

// The property kind picks the accessor. A missing accessor or an unlisted kind reads as Null
// rather than raising an error.
Variant ReadPublished(TObject* Inst, const TqsPublishedProp& P) {
  switch (P.Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkBool: return P.GetOrd ? OrdinalVariant(P.GetOrd(Inst)) : Null();
    case tkClass: return P.GetObj ? qsObjectToVariant(P.GetObj(Inst)) : Null();
    // Only the low byte survives, as a one-byte string: 0x141 reads as "A".
    case tkChar: return P.GetOrd ? Variant(std::string(1, static_cast<char>(P.GetOrd(Inst) & 0xFF))) : Null();
    // 21 bits cover every code point up to U+10FFFF. An ordinal of -1 is masked to 0x1FFFFF, which
    // lies past that limit and therefore comes out as U+FFFD.
    case tkWChar: return P.GetOrd ? Variant(CodePointToUtf8(static_cast<uint32_t>(P.GetOrd(Inst) & 0x1FFFFF))) : Null();
    case tkFloat: return P.GetFloat ? Variant(P.GetFloat(Inst)) : Null();
    case tkString:
    case tkLString:
    case tkAString:
    case tkWString: return P.GetStr ? Variant(P.GetStr(Inst)) : Null();
    case tkVariant: return P.GetVar ? P.GetVar(Inst) : Null();
    default: return Null();
  }
}

// Mirror of ReadPublished: without a matching setter the write is silently dropped. HelperTyp is
// needed beside P.Kind because a Boolean may be published as an enumeration, and only the helper's
// type tells the two apart.
void WritePublished(TObject* Inst, const TqsPublishedProp& P, const Variant& Value, TqsVarType HelperTyp) {
  switch (P.Kind) {
    case tkClass:
      // The value is converted against the class named by the property's type, not against the
      // class of Inst.
      if (P.SetObj) P.SetObj(Inst, qsVariantToObject(Value, qsFindClassInfo(P.TypeName)));
      break;
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkBool:
      if (P.SetOrd) {
        // A Boolean is reduced to exactly 0 or 1 by comparing it with True; other ordinals pass
        // through as 64-bit integers.
        int64_t ord = HelperTyp == qvtBool ? (VarCompare(Value, Variant(true), opCmpEq) ? 1 : 0) : Value.AsInt64();
        P.SetOrd(Inst, ord);
      }
      break;
    case tkChar:
    case tkWChar:
      if (P.SetOrd) {
        std::string s = Value.AsString();
        // An empty text has no first character: the property stays.
        if (!s.empty()) P.SetOrd(Inst, P.Kind == tkChar ? static_cast<unsigned char>(s[0]) : FirstCodePoint(s));
      }
      break;
    case tkFloat:
      if (P.SetFloat) P.SetFloat(Inst, Value.AsDouble());
      break;
    case tkString:
    case tkLString:
    case tkAString:
    case tkWString:
      if (P.SetStr) P.SetStr(Inst, Value.AsString());
      break;
    case tkVariant:
      if (P.SetVar) P.SetVar(Inst, Value);
      break;
    default: break;
  }
}

// Looks the property up in the class info of the instance itself, not in the ClassRef of the
// helper. Null means there is nothing to read or write, and the callers then do nothing.
const TqsPublishedProp* PublishedOf(TObject* Inst, const std::string& Name) {
  if (Inst == nullptr) return nullptr;
  TqsClassInfo* own = qsClassInfoOf(Inst);
  return own != nullptr ? own->FindProperty(Name) : nullptr;
}

// The object a class member works on. A nil object (the value 0, as a
// script's nil or an integer cast to an object) would reach host code that
// dereferences it: refused as a script error. Null keeps the variant
// conversion error.
TObject* MemberInstance(const Variant& ParentValue, TqsClassInfo* ClassRef) {
  TObject* inst = qsVariantToObject(ParentValue, ClassRef);
  // With no ClassRef a nil object is let through, so the callback of such a helper can receive a
  // null instance.
  if (inst == nullptr && ClassRef != nullptr) throw EqsScriptError("Object reference is nil");
  return inst;
}

}  // namespace

// ---------------------------------------------------------------- property helper

Variant TqsPropertyHelper::GetValue() {
  // Stays Null when no source answers. The sources are tried in a fixed order, published accessor,
  // OnGetValue, OnGetValueNew, and only the first one present runs.
  Variant result = Null();
  // A property of no object, published or not, is the run-time error of
  // a nil object: a lookup that found nothing (a measure deleted under a
  // script that reads it) must not read as an empty value.
  TObject* inst = MemberInstance(ParentValue, ClassRef);
  if (IsPublished) {
    if (const TqsPublishedProp* p = PublishedOf(inst, Name)) result = ReadPublished(inst, *p);
  } else if (OnGetValue) {
    result = OnGetValue(inst, ClassRef, UppercaseName);
  } else if (OnGetValueNew) {
    // Both callback styles get the name in upper case, so one callback can serve several
    // properties with plain comparisons. This style also gets the helper itself.
    result = OnGetValueNew(inst, ClassRef, UppercaseName, this);
  }
  // Published Booleans arrive as ordinals, so 1 becomes True and 0 becomes False here. Null is
  // left alone so that a missing value does not turn into a Boolean.
  if (Typ == qvtBool && !result.IsEmptyOrNull()) result = Variant(!VarCompare(result, Variant(0), opCmpEq));
  return result;
}

void TqsPropertyHelper::SetValue(const Variant& Value) {
  // Tested before the instance is resolved: writing a read-only property is ignored even when the
  // object is nil.
  if (IsReadOnly) return;
  TObject* inst = MemberInstance(ParentValue, ClassRef);
  if (IsPublished) {
    if (const TqsPublishedProp* p = PublishedOf(inst, Name)) WritePublished(inst, *p, Value, Typ);
  } else if (OnSetValue) {
    OnSetValue(inst, ClassRef, UppercaseName, Value);
  } else if (OnSetValueNew) {
    OnSetValueNew(inst, ClassRef, UppercaseName, Value, this);
  }
}

// ---------------------------------------------------------------- method helper

TqsMethodHelper::TqsMethodHelper(const std::string& ASyntax, TqsScript* AScript) : TqsCustomHelper("", qvtInt, "") {
  // Parsing yields a temporary variable that lives only for this constructor; its name, type and
  // parameters are carried over to the helper.
  std::unique_ptr<TqsCustomVariable> parsed(ParseMethodSyntax(ASyntax, AScript));
  Name = parsed->Name;
  UppercaseName = qsUpperCase(Name);
  Typ = parsed->Typ;
  TypeName = parsed->TypeName;
  IsMacro = parsed->IsMacro;
  // A method's result cannot be assigned to. AsIndexProperty replaces this flag afterwards for
  // index properties.
  IsReadOnly = true;
  Syntax = ASyntax;
  for (TObject* p : parsed->ReleaseItems()) Add(p);
  // One slot per parameter, so two parameters give bounds 0 to 1. Without parameters no array is
  // made, and the loops in GetValue do not run.
  if (Count() > 0) VarArray = VarArrayCreate(0, Count() - 1, varVariant);
}

// A Null parent is tested first and gives no instance, so here it does not reach the conversion in
// MemberInstance. Any other value that is not a class reference must convert to an object.
TObject* TqsMethodHelper::Instance() const {
  if (VarIsNull(ParentValue)) return nullptr;
  // A class reference: a class-level call such as a constructor.
  if (qsVariantToClass(ParentValue) != nullptr) return nullptr;
  return MemberInstance(ParentValue, ClassRef);
}

Variant TqsMethodHelper::GetValue() {
  // One callback serves both directions of an index property and tells them apart by the suffix:
  // reading Items passes "ITEMS.GET", writing it passes "ITEMS.SET".
  std::string name = IndexMethod ? UppercaseName + ".GET" : UppercaseName;
  if (OnCall) {
    // Arguments are evaluated in order before the instance is resolved, so an error in an argument
    // surfaces ahead of the nil check.
    for (int i = 0; i < Count(); ++i) VarArray.PutElement({i}, Params(i)->GetValue());
    TObject* inst = Instance();
    Variant r = OnCall(inst, ClassRef, name, VarArray);
    for (int i = 0; i < Count(); ++i) {
      // The callback changes the array element, not the parameter, so var parameters have to be
      // copied back before the slot is cleared.
      if (Params(i)->IsVarParam) Params(i)->SetValue(VarArray.GetElement({i}));
      // Cleared so that the helper, which outlives the call, does not hold on to the argument
      // values until the next one.
      VarArray.PutElement({i}, Null());
    }
    return r;
  }
  // This style gets no array: the callback reads and writes its arguments through GetVParam and
  // SetVParam, so nothing is copied back here.
  if (OnCallNew) return OnCallNew(Instance(), ClassRef, name, this);
  return Variant(0);
}

void TqsMethodHelper::SetValue(const Variant& Value) {
  // Only index properties can be assigned to; for a plain method the write is ignored.
  if (!IndexMethod) return;
  TObject* inst = MemberInstance(ParentValue, ClassRef);
  std::string name = UppercaseName + ".SET";
  if (OnCall) {
    // One slot more than there are parameters, with the assigned value last: for a single index,
    // element 0 is the index and element 1 the value. VarArray has no room for that extra element.
    Variant arr = VarArrayCreate(0, Count(), varVariant);
    for (int i = 0; i < Count(); ++i) arr.PutElement({i}, Params(i)->GetValue());
    arr.PutElement({Count()}, Value);
    OnCall(inst, ClassRef, name, arr);
  } else if (OnCallNew) {
    // The callback signature has no place for the assigned value, so it is parked here for
    // GetVParam to return.
    FSetValue = Value;
    // Runs on an exception as well, so the parked value never outlasts the write.
    TScopeExit reset([&] { FSetValue = Null(); });
    OnCallNew(inst, ClassRef, name, this);
  }
}

// The index one past the last parameter stands for the value being assigned: with one index
// parameter, 0 gives the index and 1 the value.
Variant TqsMethodHelper::GetVParam(int Index) {
  if (Index == Count()) return FSetValue;
  return Params(Index)->GetValue();
}

void TqsMethodHelper::SetVParam(int Index, const Variant& Value) { Params(Index)->SetValue(Value); }

// ---------------------------------------------------------------- component and event helpers

TqsComponentHelper::TqsComponentHelper(TComponent* AComponent)
    : TqsCustomHelper(AComponent->Name(), qvtClass, AComponent->ClassName()),
      Component(AComponent),
      FHandle(qsObjectToVariant(AComponent)) {}

// The handle taken at registration: stale, not dangling, once the
// component is freed.
Variant TqsComponentHelper::GetValue() { return FHandle; }

TqsEventHelper::TqsEventHelper(const std::string& AName, TqsEventClass AEvent)
    : TqsCustomHelper(AName, qvtString, ""), Event(std::move(AEvent)) {}

Variant TqsEventHelper::GetValue() { return Variant(""); }

// Value is the name of a script procedure, or 0 to detach. In the second case the adapter stays
// null, and passing null to SetEvent clears the event. Prog wins over OwnerProg, which AddEvent
// fills in.
void TqsEventHelper::SetValue(const Variant& Value) {
  TObject* inst = qsVariantToObject(ParentValue, ClassRef);
  TqsScript* prog = Prog != nullptr ? Prog : OwnerProg;
  std::string text = VarToStr(Value);
  TqsCustomEvent* adapter = nullptr;
  // A script's nil is the value 0, which arrives here as the text "0".
  if (text != "0") {
    auto* proc = prog != nullptr ? dynamic_cast<TqsProcVariable*>(prog->Find(text)) : nullptr;
    // An unknown name and a name that is not a procedure both end here, before the script or the
    // event has been changed.
    if (proc == nullptr) throw Exception(SEventError);
    adapter = Event ? Event(inst, proc) : new TqsCustomEvent(inst, proc);
    // Added under no name, and before the event is connected to it.
    prog->Add("", adapter);
  }
  const TqsPublishedProp* p = PublishedOf(inst, Name);
  if (p != nullptr && p->Kind == tkMethod && p->SetEvent) p->SetEvent(inst, adapter);
}

// ---------------------------------------------------------------- class variable

TqsClassVariable::TqsClassVariable(TqsClassInfo* AClass, const std::string& AAncestor)
    : TqsCustomVariable(AClass->Name(), qvtClass, AClass->Name()), Ancestor(AAncestor), ClassRef(AClass) {
  // Runs first, so published members stand at the front of FMembers. Find returns the first match,
  // hence a member added later to the same class under the same name is not reached by lookup.
  AddPublishedProperties(AClass);
  // The single argument of a cast written as the class name with a value. Left Null, it means the
  // class itself; see GetValue.
  Add(new TqsParamItem("", qvtVariant, "", true, false));
}

// The class variable owns its members. Pointers returned by the Add methods are borrowed and
// become invalid here.
TqsClassVariable::~TqsClassVariable() {
  for (TqsCustomHelper* m : FMembers) delete m;
}

void TqsClassVariable::AddPublishedProperties(TqsClassInfo* AClass) {
  for (const TqsPublishedProp* p : AClass->PropList()) {
    TqsVarType t = qvtInt;
    std::string tn;
    switch (p->Kind) {
      case tkInteger: t = qvtInt; break;
      case tkChar:
      case tkWChar: t = qvtChar; break;
      case tkEnumeration:
        // Enumerations with these type names, in any letter case, are handled as Booleans, which
        // makes GetValue return True instead of the ordinal 1.
        if (qsSameText(p->TypeName, "Boolean") || qsSameText(p->TypeName, "bool"))
          t = qvtBool;
        else
          t = qvtEnum;
        tn = p->TypeName;
        break;
      case tkBool: t = qvtBool; break;
      case tkFloat: t = qvtFloat; break;
      case tkSet:
        t = qvtEnum;
        tn = p->TypeName;
        break;
      case tkString:
      case tkLString:
      case tkAString:
      case tkWString: t = qvtString; break;
      case tkVariant: t = qvtVariant; break;
      case tkClass:
        t = qvtClass;
        tn = p->TypeName;
        break;
      // A kind not listed above still gets a helper, but ReadPublished answers Null for it.
      default: t = qvtInt; break;
    }
    auto* h = new TqsPropertyHelper(p->Name, t, tn);
    // Routes reads and writes to the published descriptor, which is looked up again by name on
    // each access; p itself is not kept.
    h->IsPublished = true;
    h->ClassRef = AClass;
    FMembers.push_back(h);
  }
}

Variant TqsClassVariable::GetValue() {
  TqsParamItem* p = Params(0);
  Variant arg = p->GetValue();
  Variant r = VarIsNull(arg) ? qsClassToVariant(ClassRef) : arg;
  // The parameter is shared by all uses of the class name. Without the reset, a bare class name
  // after a cast would return the object of that cast.
  p->SetValue(Null());
  return r;
}

TqsMethodHelper* TqsClassVariable::NewMethod(const std::string& Syntax) {
  auto* h = new TqsMethodHelper(Syntax, Prog);
  h->ClassRef = ClassRef;
  // Stored only after the helper is complete: if parsing the syntax throws, the member list is
  // unchanged.
  FMembers.push_back(h);
  return h;
}

TqsMethodHelper* TqsClassVariable::AddMethod(const std::string& Syntax, TqsCallMethodEvent CallEvent) {
  TqsMethodHelper* h = NewMethod(Syntax);
  h->OnCall = std::move(CallEvent);
  return h;
}

TqsMethodHelper* TqsClassVariable::AddMethod(const std::string& Syntax, TqsCallMethodNewEvent CallEvent) {
  TqsMethodHelper* h = NewMethod(Syntax);
  h->OnCallNew = std::move(CallEvent);
  return h;
}

// Swaps the first word so that a constructor passes through the ordinary method parser:
// "constructor Create(A: Integer)" becomes "function Create(A: Integer): Constructor". The blank
// stays in the remainder and separates the words.
static std::string ConstructorSyntax(const std::string& Syntax) {
  size_t blank = Syntax.find(' ');
  std::string rest = blank == std::string::npos ? std::string() : Syntax.substr(blank);
  return "function" + rest + ": Constructor";
}

TqsMethodHelper* TqsClassVariable::AddConstructor(const std::string& Syntax, TqsCallMethodEvent CallEvent) {
  return AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

TqsMethodHelper* TqsClassVariable::AddConstructor(const std::string& Syntax, TqsCallMethodNewEvent CallEvent) {
  return AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

// AParams holds types only, and parameter names are made up: Items with "Integer,String" and type
// Variant gives "function Items(p0: Integer; p1: String): Variant".
static std::string IndexPropertySyntax(const std::string& AName, const std::string& AParams, const std::string& ATyp) {
  std::vector<std::string> types = qsSplitCommaText(AParams);
  std::string params;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) params += "; ";
    params += "p" + std::to_string(i) + ": " + types[i];
  }
  return "function " + AName + "(" + params + "): " + ATyp;
}

// An index property is a method read with its indices as arguments.
static TqsMethodHelper* AsIndexProperty(TqsMethodHelper* h, bool AReadOnly) {
  // Overrides the read-only default that the method helper's constructor sets.
  h->IsReadOnly = AReadOnly;
  h->IndexMethod = true;
  return h;
}

TqsMethodHelper* TqsClassVariable::AddIndexProperty(const std::string& AName, const std::string& AParams,
                                                    const std::string& ATyp, TqsCallMethodEvent CallEvent,
                                                    bool AReadOnly) {
  return AsIndexProperty(AddMethod(IndexPropertySyntax(AName, AParams, ATyp), std::move(CallEvent)), AReadOnly);
}

TqsMethodHelper* TqsClassVariable::AddIndexProperty(const std::string& AName, const std::string& AParams,
                                                    const std::string& ATyp, TqsCallMethodNewEvent CallEvent,
                                                    bool AReadOnly) {
  return AsIndexProperty(AddMethod(IndexPropertySyntax(AName, AParams, ATyp), std::move(CallEvent)), AReadOnly);
}

TqsMethodHelper* TqsClassVariable::AddDefaultProperty(const std::string& AName, const std::string& AParams,
                                                      const std::string& ATyp, TqsCallMethodEvent CallEvent,
                                                      bool AReadOnly) {
  TqsMethodHelper* h = AddIndexProperty(AName, AParams, ATyp, std::move(CallEvent), AReadOnly);
  // A borrowed pointer, since FMembers owns the helper. A second default property replaces it,
  // while the earlier one can still be found by name.
  DefProperty = h;
  return h;
}

TqsMethodHelper* TqsClassVariable::AddDefaultProperty(const std::string& AName, const std::string& AParams,
                                                      const std::string& ATyp, TqsCallMethodNewEvent CallEvent,
                                                      bool AReadOnly) {
  TqsMethodHelper* h = AddIndexProperty(AName, AParams, ATyp, std::move(CallEvent), AReadOnly);
  DefProperty = h;
  return h;
}

TqsPropertyHelper* TqsClassVariable::AddProperty(const std::string& AName, const std::string& ATyp,
                                                 TqsGetValueEvent GetEvent, TqsSetValueEvent SetEvent) {
  auto* h = new TqsPropertyHelper(AName, StrToVarType(ATyp, Prog), ATyp);
  h->ClassRef = ClassRef;
  // Having no setter makes the property read-only. This must be tested before SetEvent is moved
  // from.
  h->IsReadOnly = !SetEvent;
  h->OnGetValue = std::move(GetEvent);
  h->OnSetValue = std::move(SetEvent);
  FMembers.push_back(h);
  return h;
}

TqsPropertyHelper* TqsClassVariable::AddPropertyEx(const std::string& AName, const std::string& ATyp,
                                                   TqsGetValueNewEvent GetEvent, TqsSetValueNewEvent SetEvent) {
  auto* h = new TqsPropertyHelper(AName, StrToVarType(ATyp, Prog), ATyp);
  h->ClassRef = ClassRef;
  h->IsReadOnly = !SetEvent;
  h->OnGetValueNew = std::move(GetEvent);
  h->OnSetValueNew = std::move(SetEvent);
  FMembers.push_back(h);
  return h;
}

TqsEventHelper* TqsClassVariable::AddEvent(const std::string& AName, TqsEventClass AEvent) {
  auto* h = new TqsEventHelper(AName, std::move(AEvent));
  h->ClassRef = ClassRef;
  h->OwnerProg = Prog;
  FMembers.push_back(h);
  return h;
}

TqsComponentHelper* TqsClassVariable::AddComponent(TComponent* C) {
  // The helper's constructor dereferences the component for its name and class, so null has to be
  // turned away here.
  if (C == nullptr) return nullptr;
  auto* h = new TqsComponentHelper(C);
  FMembers.push_back(h);
  return h;
}

TqsCustomHelper* TqsClassVariable::Find(const std::string& AName) const {
  // Up the registered ancestors; a chain that loops back ends the search.
  std::unordered_set<const TqsClassVariable*> seen;
  // insert reports false for a class already visited: with A naming B as ancestor and B naming A,
  // the loop ends on the second arrival at A.
  for (const TqsClassVariable* c = this; c != nullptr && seen.insert(c).second;) {
    // A class's own members are searched before its ancestor's, so a descendant's member hides an
    // inherited one of the same name.
    for (TqsCustomHelper* m : c->FMembers)
      if (qsSameText(m->Name, AName)) return m;
    if (c->Prog == nullptr || c->Ancestor.empty()) break;
    c = c->Prog->FindClass(c->Ancestor);
  }
  return nullptr;
}

// ---------------------------------------------------------------- element helpers

TqsArrayHelper::TqsArrayHelper(const std::string& AName, int DimCount, TqsVarType ATyp, const std::string& ATypeName)
    : TqsCustomHelper(AName, ATyp, ATypeName) {
  // -1 means the number of dimensions is not known: one required index and two optional ones cover
  // the one to three that IndexableDims accepts.
  if (DimCount == -1) {
    Add(new TqsParamItem("", qvtInt, "", false, false));
    Add(new TqsParamItem("", qvtInt, "", true, false));
    Add(new TqsParamItem("", qvtInt, "", true, false));
  } else {
    for (int i = 0; i < DimCount; ++i) Add(new TqsParamItem("", qvtInt, "", false, false));
  }
}

namespace {
// The dimension count of the parent's stored array when this helper can
// index it (1 to 3 dimensions, one index per dimension), else 0.
int IndexableDims(TqsCustomVariable* ParentRef, int ParamCount) {
  if (ParentRef == nullptr) return 0;
  Variant* a = ParentRef->GetPValue();
  int d = VarIsArray(*a) ? VarArrayDimCount(*a) : 0;
  // Also keeps the callers from asking for an index parameter that does not exist: a
  // two-dimensional array with one parameter gives 0, so reads return Null and writes are ignored.
  return (d >= 1 && d <= 3 && d <= ParamCount) ? d : 0;
}
}  // namespace

Variant TqsArrayHelper::GetValue() {
  int d = IndexableDims(ParentRef, Count());
  if (d == 0) return Null();
  // Three entries suffice because IndexableDims returns at most 3. Only the first d parameters are
  // read.
  int idx[3];
  for (int i = 0; i < d; ++i) idx[i] = Params(i)->GetValue().AsInteger();
  return ParentRef->GetPValue()->GetElement(idx, d);
}

void TqsArrayHelper::SetValue(const Variant& Value) {
  int d = IndexableDims(ParentRef, Count());
  if (d == 0) return;
  int idx[3];
  for (int i = 0; i < d; ++i) idx[i] = Params(i)->GetValue().AsInteger();
  ParentRef->GetPValue()->PutElement(idx, d, Value);
}

TqsStringHelper::TqsStringHelper() : TqsCustomHelper("__StringHelper", qvtChar, "") {
  Add(new TqsParamItem("", qvtInt, "", false, false));
}

Variant TqsStringHelper::GetValue() {
  std::string s = ParentValue.AsString();
  int p = Params(0)->GetValue().AsInteger();
  // Positions are 1-based and count bytes: "abc" accepts 1 to 3, and 3 reads s[2]. Testing p < 1
  // first keeps a negative value from turning into a huge size_t.
  if (p < 1 || static_cast<size_t>(p) > s.size()) throw ERangeError("Range check error");
  return Variant(std::string(1, s[static_cast<size_t>(p - 1)]));
}

void TqsStringHelper::SetValue(const Variant& Value) {
  std::string s = ParentValue.AsString();
  int p = Params(0)->GetValue().AsInteger();
  std::string v = Value.AsString();
  if (p < 1 || static_cast<size_t>(p) > s.size()) throw ERangeError("Range check error");
  if (v.empty()) return;  // no first character to store
  s[static_cast<size_t>(p - 1)] = v[0];
  // Only the local copy of the text has changed so far, so the whole string is written back
  // through the parent.
  if (ParentRef != nullptr) ParentRef->SetValue(Variant(s));
}

// ---------------------------------------------------------------- event adapter

TqsCustomEvent::TqsCustomEvent(TObject* AObject, TqsProcVariable* AHandler)
    : Handler(AHandler),
      Instance(AObject),
      FLive(std::make_shared<TqsCustomEvent*>(this)),
      FHandlerLive(AHandler != nullptr ? AHandler->LiveCell() : nullptr) {}

// Holders of the shared cell can tell from the null that the adapter is gone.
TqsCustomEvent::~TqsCustomEvent() { *FLive = nullptr; }

void TqsCustomEvent::CallHandler(const std::vector<Variant>& Params) {
  // The procedure may have been freed with a script cleared before this one.
  if (!FHandlerLive || *FHandlerLive == nullptr) return;
  // Handler may be touched only after the liveness check. A procedure that is already running is
  // skipped, because its parameters are stored in the procedure and a nested event would overwrite
  // them.
  if (Handler->Executing) return;
  // Surplus values are dropped and missing ones become Null: a handler with three parameters
  // called with two values gets Null in the third.
  for (int i = 0; i < Handler->Count(); ++i)
    Handler->Params(i)->SetValue(static_cast<size_t>(i) < Params.size() ? Params[static_cast<size_t>(i)] : Null());
  Handler->GetValue();
}

void TqsCustomEvent::CallHandler(const std::vector<TqsVarRec>& Params) {
  std::vector<Variant> v;
  v.reserve(Params.size());
  for (const TqsVarRec& r : Params) v.push_back(VarRecToVariant(r));
  CallHandler(v);
}

// ---------------------------------------------------------------- modules and global unit

namespace {

// Both are made on first use from any thread. The module list is published
// whole; the global unit is built under its lock, and a module that asks for
// the unit while it is being built (same thread) gets the unit in the making.
std::mutex gModulesLock;
std::atomic<std::vector<const TqsRTTIModuleClass*>*> gModules{nullptr};
// Keeps qsRTTIModules from making a new list after teardown.
bool gModulesDestroyed = false;
// Recursive because building the unit can call qsGlobalUnit again on the same thread.
std::recursive_mutex gUnitLock;
std::atomic<TqsScript*> gGlobalUnit{nullptr};
TqsScript* gUnitInTheMaking = nullptr;
bool gGlobalUnitDestroyed = false;

// Declared after the locks and pointers above, so at exit it is destroyed before them and the
// teardown can still use them.
struct TInterpreterUnit {
  ~TInterpreterUnit() { qsFinalizeInterpreter(); }
} gInterpreterUnit;

}  // namespace

std::vector<const TqsRTTIModuleClass*>* qsRTTIModules() {
  auto* list = gModules.load(std::memory_order_acquire);
  if (list != nullptr) return list;
  std::lock_guard<std::mutex> lock(gModulesLock);
  // Loaded again under the lock, as another thread may have made the list in the meantime. The
  // lock already orders this read, so relaxed is enough.
  list = gModules.load(std::memory_order_relaxed);
  if (list == nullptr && !gModulesDestroyed) {
    list = new std::vector<const TqsRTTIModuleClass*>;
    gModules.store(list, std::memory_order_release);
  }
  return list;
}

void qsRegisterRTTIModule(const TqsRTTIModuleClass* AClass, bool First) {
  // Must come before the lock: qsRTTIModules takes the same non-recursive mutex on first use, and
  // holding it already would deadlock.
  auto* list = qsRTTIModules();
  if (list == nullptr || AClass == nullptr) return;
  std::lock_guard<std::mutex> lock(gModulesLock);
  // A module registers once; a repeated call does not move it, even with First set.
  if (std::find(list->begin(), list->end(), AClass) != list->end()) return;
  if (First)
    list->insert(list->begin(), AClass);
  else
    list->push_back(AClass);
}

void qsUnregisterRTTIModule(const TqsRTTIModuleClass* AClass) {
  std::lock_guard<std::mutex> lock(gModulesLock);
  // Read directly, so that unregistering neither creates a list nor takes the lock twice. After
  // teardown there is nothing to remove.
  auto* list = gModules.load(std::memory_order_relaxed);
  if (list == nullptr) return;
  list->erase(std::remove(list->begin(), list->end(), AClass), list->end());
}

TqsScript* qsGlobalUnit() {
  TqsScript* unit = gGlobalUnit.load(std::memory_order_acquire);
  if (unit != nullptr) return unit;
  std::lock_guard<std::recursive_mutex> lock(gUnitLock);
  if (gUnitInTheMaking != nullptr) return gUnitInTheMaking;
  unit = gGlobalUnit.load(std::memory_order_relaxed);
  if (unit == nullptr && !gGlobalUnitDestroyed) {
    auto made = std::make_unique<TqsScript>(nullptr);
    // Set before AddRTTI, because modules may ask for the unit while it runs. Other threads wait
    // at the lock and do not see the unfinished unit.
    gUnitInTheMaking = made.get();
    // If AddRTTI throws, this clears the pointer before the script is freed, since it is declared
    // after made. gGlobalUnit stays null, so the next call tries again.
    struct TDone {
      ~TDone() { gUnitInTheMaking = nullptr; }
    } done;
    made->AddRTTI();
    unit = made.release();
    // Published only once fully built; the release store pairs with the acquire load that lets
    // later callers skip the lock.
    gGlobalUnit.store(unit, std::memory_order_release);
  }
  return unit;
}

void qsFinalizeInterpreter() {
  {
    std::lock_guard<std::recursive_mutex> lock(gUnitLock);
    // Set before the delete: code that asks for the unit while it is being destroyed gets null
    // instead of a new one.
    gGlobalUnitDestroyed = true;
    delete gGlobalUnit.exchange(nullptr, std::memory_order_acq_rel);
  }
  // The unit goes first, while the module list still exists, and its lock is released before this
  // one is taken. A second call finds null pointers and deletes nothing.
  std::lock_guard<std::mutex> lock(gModulesLock);
  gModulesDestroyed = true;
  delete gModules.exchange(nullptr, std::memory_order_acq_rel);
}
