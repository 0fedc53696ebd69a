// Host classes and host objects as scripts see them.
//
// Class descriptions. C++ has no run-time list of published properties, so a
// host describes each class it shows to scripts once, in a TqsClassInfo:
// its name, its registered ancestor, an instance test, and its published
// properties with their kinds, getters and setters. Scripts reach these
// properties by name (TqsPropertyHelper); methods, indexed and default
// properties and events are added per script through the callbacks of
// TqsClassVariable (qs_script.h).
//
//   qsRegisterClass<TMyThing>("TMyThing", "TPersistent")
//       .Integer("Count", [](TMyThing* o) { return o->Count(); },
//                         [](TMyThing* o, int64_t v) { o->SetCount(v); })
//       .String("Caption", [](TMyThing* o) { return o->Caption(); }, nullptr);
//
// Object handles. Scripts keep host objects in variants as 64-bit integers.
// A raw address could be forged by a script (an integer typecast to an
// object) or outlive its object, so the integer is a handle into a
// process-wide table of live objects: slot and generation. Resolving a
// forged, stale or foreign handle raises EqsScriptError instead of touching
// memory. Components leave the table by themselves (free notification); a
// host object that is not a component must call qsReleaseObject from its
// destructor (or before freeing it) once it has been handed to a script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

// A run-time error of a script: bad object reference, wrong class.
PV_DECLARE_EXCEPTION(EqsScriptError, Exception)
// Script recursion past the depth limit. Script try statements let it pass
// and run no handler code for it, so it always ends the run.
PV_DECLARE_EXCEPTION(EqsStackOverflow, EqsScriptError)

class TqsCustomEvent;

// Kinds of published properties, with the platform's type-information names.
enum TqsPropKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,  // short string
  tkSet,
  tkClass,
  tkMethod,  // an event
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkInt64,
  tkBool,
  tkAString,
  tkUString,
  tkRecord,
  tkInterface,
};

// One published property. Which accessors are set depends on the kind:
// ordinal kinds (integer, character, enumeration, set, Boolean, 64-bit)
// use GetOrd/SetOrd; floats GetFloat/SetFloat; strings GetStr/SetStr;
// variants GetVar/SetVar; classes GetObj/SetObj; events SetEvent. A nil
// setter makes the property read-only.
struct TqsPublishedProp {
  std::string Name;
  TqsPropKind Kind = tkUnknown;
  // Enumeration or set type name ("Boolean" for Boolean enumerations),
  // the class name of a class property.
  std::string TypeName;
  std::function<int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<double(TObject*)> GetFloat;
  std::function<void(TObject*, double)> SetFloat;
  std::function<std::string(TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<Variant(TObject*)> GetVar;
  std::function<void(TObject*, const Variant&)> SetVar;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  // Attaches the adapter's handler to the event (nil detaches it).
  std::function<void(TObject*, TqsCustomEvent*)> SetEvent;
};

// The description of one host class: what a class reference is to scripts.
class TqsClassInfo : public TObject {
public:
  TqsClassInfo(std::string AName, const TqsClassInfo* AParent, std::function<bool(const TObject*)> AIsInstance);

  const std::string& Name() const { return FName; }
  const TqsClassInfo* Parent() const { return FParent; }
  // Whether Obj is an instance of this class or of a descendant.
  bool IsInstance(const TObject* Obj) const;
  // This class or one of its registered ancestors is Other.
  bool InheritsFrom(const TqsClassInfo* Other) const;

  void AddProperty(TqsPublishedProp Prop);
  // Own published properties, in registration order.
  const std::vector<TqsPublishedProp>& OwnProperties() const { return FProps; }
  // Every published property of the class and its ancestors, sorted by name
  // (letter case ignored); a descendant's property hides an ancestor's.
  std::vector<const TqsPublishedProp*> PropList() const;
  // Lookup by name (letter case ignored), the class first, then ancestors.
  const TqsPublishedProp* FindProperty(const std::string& AName) const;

private:
  std::string FName;
  const TqsClassInfo* FParent;
  std::function<bool(const TObject*)> FIsInstance;
  std::vector<TqsPublishedProp> FProps;
};

// The process-wide registry of class descriptions, filled at start-up.
// Registering a name again returns the existing description.
TqsClassInfo* qsRegisterClassInfo(const std::string& Name, const std::string& ParentName,
                                  std::function<bool(const TObject*)> IsInstance, std::type_index Type);
TqsClassInfo* qsFindClassInfo(const std::string& Name);
// The description of Obj's own class: the registered class whose C++ type
// is Obj's dynamic type, else the nearest registered one that Obj is an
// instance of (the most derived such description). Nil when none.
TqsClassInfo* qsClassInfoOf(const TObject* Obj);

// Typed registration of published properties for a class T.
template <class T>
class TqsClassDef {
public:
  explicit TqsClassDef(TqsClassInfo* AInfo) : FInfo(AInfo) {}
  TqsClassInfo* Info() const { return FInfo; }
  operator TqsClassInfo*() const { return FInfo; }

  TqsClassDef& Integer(const std::string& Name, std::function<int64_t(T*)> Get,
                       std::function<void(T*, int64_t)> Set = nullptr) {
    return Ord(Name, tkInteger, "", std::move(Get), std::move(Set));
  }
  TqsClassDef& Int64(const std::string& Name, std::function<int64_t(T*)> Get,
                     std::function<void(T*, int64_t)> Set = nullptr) {
    return Ord(Name, tkInt64, "", std::move(Get), std::move(Set));
  }
  TqsClassDef& Char(const std::string& Name, std::function<int64_t(T*)> Get,
                    std::function<void(T*, int64_t)> Set = nullptr) {
    return Ord(Name, tkChar, "", std::move(Get), std::move(Set));
  }
  // A wide character: its value is a Unicode code point.
  TqsClassDef& WideChar(const std::string& Name, std::function<int64_t(T*)> Get,
                        std::function<void(T*, int64_t)> Set = nullptr) {
    return Ord(Name, tkWChar, "", std::move(Get), std::move(Set));
  }
  TqsClassDef& Boolean(const std::string& Name, std::function<bool(T*)> Get,
                       std::function<void(T*, bool)> Set = nullptr) {
    std::function<int64_t(T*)> g;
    std::function<void(T*, int64_t)> s;
    if (Get) g = [Get](T* o) -> int64_t { return Get(o) ? 1 : 0; };
    if (Set) s = [Set](T* o, int64_t v) { Set(o, v != 0); };
    return Ord(Name, tkBool, "", std::move(g), std::move(s));
  }
  // An enumeration (or, with tkSet, a set as its bit mask) of type TypeName.
  TqsClassDef& Enumeration(const std::string& Name, const std::string& TypeName, std::function<int64_t(T*)> Get,
                           std::function<void(T*, int64_t)> Set = nullptr, TqsPropKind Kind = tkEnumeration) {
    return Ord(Name, Kind, TypeName, std::move(Get), std::move(Set));
  }
  TqsClassDef& Float(const std::string& Name, std::function<double(T*)> Get,
                     std::function<void(T*, double)> Set = nullptr) {
    TqsPublishedProp p = Base(Name, tkFloat, "");
    if (Get) p.GetFloat = [Get](TObject* o) { return Get(static_cast<T*>(o)); };
    if (Set) p.SetFloat = [Set](TObject* o, double v) { Set(static_cast<T*>(o), v); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }
  TqsClassDef& String(const std::string& Name, std::function<std::string(T*)> Get,
                      std::function<void(T*, const std::string&)> Set = nullptr, TqsPropKind Kind = tkLString) {
    TqsPublishedProp p = Base(Name, Kind, "");
    if (Get) p.GetStr = [Get](TObject* o) { return Get(static_cast<T*>(o)); };
    if (Set) p.SetStr = [Set](TObject* o, const std::string& v) { Set(static_cast<T*>(o), v); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }
  TqsClassDef& VariantProp(const std::string& Name, std::function<Variant(T*)> Get,
                           std::function<void(T*, const Variant&)> Set = nullptr) {
    TqsPublishedProp p = Base(Name, tkVariant, "");
    if (Get) p.GetVar = [Get](TObject* o) { return Get(static_cast<T*>(o)); };
    if (Set) p.SetVar = [Set](TObject* o, const Variant& v) { Set(static_cast<T*>(o), v); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }
  // A property holding an object of class ClassName (a registered class).
  TqsClassDef& Object(const std::string& Name, const std::string& ClassName, std::function<TObject*(T*)> Get,
                      std::function<void(T*, TObject*)> Set = nullptr) {
    TqsPublishedProp p = Base(Name, tkClass, ClassName);
    if (Get) p.GetObj = [Get](TObject* o) { return Get(static_cast<T*>(o)); };
    if (Set) p.SetObj = [Set](TObject* o, TObject* v) { Set(static_cast<T*>(o), v); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }
  // An event: Set receives the adapter to call (nil to detach).
  TqsClassDef& Event(const std::string& Name, std::function<void(T*, TqsCustomEvent*)> Set) {
    TqsPublishedProp p = Base(Name, tkMethod, "");
    if (Set) p.SetEvent = [Set](TObject* o, TqsCustomEvent* e) { Set(static_cast<T*>(o), e); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }

private:
  static TqsPublishedProp Base(const std::string& Name, TqsPropKind Kind, const std::string& TypeName) {
    TqsPublishedProp p;
    p.Name = Name;
    p.Kind = Kind;
    p.TypeName = TypeName;
    return p;
  }
  TqsClassDef& Ord(const std::string& Name, TqsPropKind Kind, const std::string& TypeName,
                   std::function<int64_t(T*)> Get, std::function<void(T*, int64_t)> Set) {
    TqsPublishedProp p = Base(Name, Kind, TypeName);
    if (Get) p.GetOrd = [Get](TObject* o) { return Get(static_cast<T*>(o)); };
    if (Set) p.SetOrd = [Set](TObject* o, int64_t v) { Set(static_cast<T*>(o), v); };
    FInfo->AddProperty(std::move(p));
    return *this;
  }
  TqsClassInfo* FInfo;
};

// Registers (or finds) the description of class T under Name, with the
// registered class ParentName as its ancestor ("" for none).
template <class T>
TqsClassDef<T> qsRegisterClass(const std::string& Name, const std::string& ParentName = "") {
  return TqsClassDef<T>(qsRegisterClassInfo(
      Name, ParentName,
      [](const TObject* o) { return typeid(*o) == typeid(T) || dynamic_cast<const T*>(o) != nullptr; },
      std::type_index(typeid(T))));
}

// ---------------------------------------------------------------- handles

// The handle of Obj as a script value (a 64-bit integer; nil gives 0).
// The object enters the live table on first use.
Variant qsObjectToVariant(TObject* Obj);
int64_t qsObjectHandle(TObject* Obj);
// The live object behind a script value. 0 gives nil; Null raises the
// variant conversion error; a value that is no handle of a live object
// raises EqsScriptError("Invalid object reference").
TObject* qsVariantToObject(const Variant& V);
// The same, and the object must be an instance of AClass (when given):
// otherwise EqsScriptError("Object of class X is not a Y").
TObject* qsVariantToObject(const Variant& V, const TqsClassInfo* AClass);
// Takes Obj out of the table: its handles become stale. Components do this
// by themselves when they are freed.
void qsReleaseObject(TObject* Obj);
// Number of live entries (for tests and diagnostics).
int qsLiveObjectCount();
// A class reference as a script value: the handle of its description.
Variant qsClassToVariant(TqsClassInfo* AClass);
// The class a script value refers to, nil when it is no class reference.
TqsClassInfo* qsVariantToClass(const Variant& V);
