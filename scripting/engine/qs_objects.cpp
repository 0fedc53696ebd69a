/*
 * Describes classes at run time and gives scripts handles in place of object pointers. The
 * descriptions sit in one registry, linked to their parents, and are found by name or by the C++
 * type of an object. A handle joins a slot number with a generation, and resolving it fails once
 * the slot was released, even if another object has taken it since. Watched components leave the
 * table when they are freed, while other objects depend on a call to qsReleaseObject. Class
 * descriptions are objects as well and travel through the same table.
 */
#include "scripting/engine/qs_objects.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "scripting/engine/qs_util.h"

// ---------------------------------------------------------------- classes

TqsClassInfo::TqsClassInfo(std::string AName, const TqsClassInfo* AParent,
                           std::function<bool(const TObject*)> AIsInstance)
    : FName(std::move(AName)), FParent(AParent), FIsInstance(std::move(AIsInstance)) {}

bool TqsClassInfo::IsInstance(const TObject* Obj) const {
  if (Obj == nullptr) return false;
  if (FIsInstance) return FIsInstance(Obj);
  return false;
}

// A class inherits from itself here. Descriptions are compared by address, which works because
// qsRegisterClassInfo keeps one description per name.
bool TqsClassInfo::InheritsFrom(const TqsClassInfo* Other) const {
  for (const TqsClassInfo* c = this; c != nullptr; c = c->FParent)
    if (c == Other) return true;
  return false;
}

void TqsClassInfo::AddProperty(TqsPublishedProp Prop) {
  for (auto& p : FProps)
    if (qsSameText(p.Name, Prop.Name)) {
      // The entry is overwritten in place, so a pointer that FindProperty or PropList returned for
      // it earlier now shows the new property.
      p = std::move(Prop);
      return;
    }
  FProps.push_back(std::move(Prop));
}

std::vector<const TqsPublishedProp*> TqsClassInfo::PropList() const {
  std::vector<const TqsPublishedProp*> r;
  // Walks from the class up to its ancestors, so a property declared again in a descendant is met
  // first and hides the inherited one. Methods are not collected and therefore hide nothing.
  for (const TqsClassInfo* c = this; c != nullptr; c = c->FParent)
    for (const auto& p : c->FProps) {
      bool hidden = false;
      for (const auto* q : r)
        if (qsSameText(q->Name, p.Name)) hidden = true;
      if (!hidden && p.Kind != tkMethod) r.push_back(&p);
    }
  std::stable_sort(r.begin(), r.end(), [](const TqsPublishedProp* a, const TqsPublishedProp* b) {
    return qsCompareText(a->Name, b->Name) < 0;
  });
  return r;
}

// The nearest class wins, as in PropList, but entries of kind tkMethod are found here as well.
const TqsPublishedProp* TqsClassInfo::FindProperty(const std::string& AName) const {
  for (const TqsClassInfo* c = this; c != nullptr; c = c->FParent)
    for (const auto& p : c->FProps)
      if (qsSameText(p.Name, AName)) return &p;
  return nullptr;
}

namespace {

struct TClassRegistry {
  // Owns the descriptions. Each is allocated on its own, so the plain pointers in ByType and in
  // child classes stay good when the vector grows.
  std::vector<std::unique_ptr<TqsClassInfo>> Infos;
  std::unordered_map<std::type_index, TqsClassInfo*> ByType;
};

TClassRegistry& Classes() {
  // Never destroyed: class descriptions must outlive every script and
  // component that is freed during the process's shutdown.
  static TClassRegistry* r = new TClassRegistry;
  return *r;
}

}  // namespace

TqsClassInfo* qsFindClassInfo(const std::string& Name) {
  for (auto& i : Classes().Infos)
    if (qsSameText(i->Name(), Name)) return i.get();
  return nullptr;
}

TqsClassInfo* qsRegisterClassInfo(const std::string& Name, const std::string& ParentName,
                                  std::function<bool(const TObject*)> IsInstance, std::type_index Type) {
  // The first registration of a name stands: a later one gets the existing description, and its
  // parent, test and type are dropped.
  if (TqsClassInfo* existing = qsFindClassInfo(Name)) return existing;
  // A parent has to be registered before its children. An unknown ParentName gives a class without
  // ancestors, and it is not linked up later.
  const TqsClassInfo* parent = ParentName.empty() ? nullptr : qsFindClassInfo(ParentName);
  auto info = std::make_unique<TqsClassInfo>(Name, parent, std::move(IsInstance));
  TqsClassInfo* raw = info.get();
  Classes().Infos.push_back(std::move(info));
  // When two names are registered for one C++ type, emplace keeps the first, and qsClassInfoOf
  // answers with that one.
  Classes().ByType.emplace(Type, raw);
  return raw;
}

TqsClassInfo* qsClassInfoOf(const TObject* Obj) {
  if (Obj == nullptr) return nullptr;
  auto& reg = Classes();
  auto it = reg.ByType.find(std::type_index(typeid(*Obj)));
  if (it != reg.ByType.end()) return it->second;
  // For a type that was not registered itself, the most derived matching class is chosen. With B
  // derived from A and both matching, B wins in either order: it replaces A, and A never replaces
  // B.
  TqsClassInfo* best = nullptr;
  for (auto& i : reg.Infos)
    if (i->IsInstance(Obj) && (best == nullptr || i->InheritsFrom(best))) best = i.get();
  return best;
}

// ---------------------------------------------------------------- handles

namespace {

class THandleTable;

// Watches the components in the table and drops them when they are freed.
class TComponentWatcher : public TComponent {
public:
  explicit TComponentWatcher(THandleTable* ATable) : TComponent(nullptr), FTable(ATable) {}
  ~TComponentWatcher() override { BeginDestroy(); }
  void Watch(TComponent* C) { FreeNotification(C); }
  void Unwatch(TComponent* C) { RemoveFreeNotification(C); }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  THandleTable* FTable;
};

class THandleTable {
public:
  THandleTable() : FWatcher(this) {}

  int64_t Acquire(TObject* Obj) {
    if (Obj == nullptr) return 0;
    // An object keeps one handle for as long as it is in the table, so handles can be compared to
    // compare objects.
    auto it = FByObject.find(Obj);
    if (it != FByObject.end()) return Encode(it->second);
    uint32_t slot;
    if (!FFree.empty()) {
      // A reused slot already got its new generation in Release, so the handle made here differs
      // from those of the former occupant.
      slot = FFree.back();
      FFree.pop_back();
    } else {
      slot = static_cast<uint32_t>(FSlots.size());
      FSlots.push_back({nullptr, 1});
    }
    FSlots[slot].Obj = Obj;
    FByObject.emplace(Obj, slot);
    if (auto* c = dynamic_cast<TComponent*>(Obj)) {
      if (!c->IsDestroying()) FWatcher.Watch(c);
    }
    return Encode(slot);
  }

  TObject* Resolve(int64_t Handle) const {
    // 0 is the handle of a null object and resolves to null; any other value that does not match a
    // live slot throws.
    if (Handle == 0) return nullptr;
    uint64_t h = static_cast<uint64_t>(Handle);
    uint64_t idx = (h & 0xFFFFFFFFu);
    uint32_t gen = static_cast<uint32_t>(h >> 32);
    if (idx == 0 || idx > FSlots.size()) return Invalid();
    const TSlot& s = FSlots[idx - 1];
    if (s.Obj == nullptr || s.Gen != gen) return Invalid();
    return s.Obj;
  }

  // The same test as Resolve without the exception. The handle 0 also counts as a failure, and Obj
  // is left unchanged then.
  bool TryResolve(int64_t Handle, TObject*& Obj) const {
    uint64_t h = static_cast<uint64_t>(Handle);
    uint64_t idx = (h & 0xFFFFFFFFu);
    uint32_t gen = static_cast<uint32_t>(h >> 32);
    if (idx == 0 || idx > FSlots.size()) return false;
    const TSlot& s = FSlots[idx - 1];
    if (s.Obj == nullptr || s.Gen != gen) return false;
    Obj = s.Obj;
    return true;
  }

  void Release(TObject* Obj, bool FromNotification) {
    auto it = FByObject.find(Obj);
    if (it == FByObject.end()) return;
    uint32_t slot = it->second;
    FByObject.erase(it);
    FSlots[slot].Obj = nullptr;
    // A new generation makes every handle of the old occupant stale.
    if (++FSlots[slot].Gen > 0x7FFFFFFFu) FSlots[slot].Gen = 1;
    FFree.push_back(slot);
    // A component that is just being freed sent the notification itself, so only a release by hand
    // has to end the watching.
    if (!FromNotification) {
      if (auto* c = dynamic_cast<TComponent*>(Obj)) FWatcher.Unwatch(c);
    }
  }

  int LiveCount() const { return static_cast<int>(FByObject.size()); }

private:
  struct TSlot {
    TObject* Obj;
    // Runs from 1 to 0x7FFFFFFF, so the sign bit of a handle stays clear. As 0 is not used, a
    // small plain number such as 5, whose upper half is 0, is never taken for a handle.
    uint32_t Gen;
  };
  // The generation fills the upper 32 bits and the slot number plus one the lower. Slot 0 in
  // generation 1 gives 4294967297, and after one release and reuse 8589934593.
  int64_t Encode(uint32_t ASlot) const {
    return static_cast<int64_t>((static_cast<uint64_t>(FSlots[ASlot].Gen) << 32) | (static_cast<uint64_t>(ASlot) + 1));
  }
  [[noreturn]] static TObject* Invalid() { throw EqsScriptError("Invalid object reference"); }

  std::vector<TSlot> FSlots;
  std::vector<uint32_t> FFree;
  std::unordered_map<TObject*, uint32_t> FByObject;
  TComponentWatcher FWatcher;
};

void TComponentWatcher::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && !IsDestroying()) FTable->Release(AComponent, true);
}

THandleTable& Handles() {
  // Never destroyed: components freed during shutdown still notify it.
  static THandleTable* t = new THandleTable;
  return *t;
}

}  // namespace

int64_t qsObjectHandle(TObject* Obj) { return Handles().Acquire(Obj); }

Variant qsObjectToVariant(TObject* Obj) { return Variant::FromInt64(Handles().Acquire(Obj)); }

TObject* qsVariantToObject(const Variant& V) { return Handles().Resolve(V.AsInt64()); }

TObject* qsVariantToObject(const Variant& V, const TqsClassInfo* AClass) {
  TObject* o = qsVariantToObject(V);
  // A null object passes for every class, so callers that need an object have to test for null
  // themselves.
  if (o != nullptr && AClass != nullptr && !AClass->IsInstance(o)) {
    TqsClassInfo* own = qsClassInfoOf(o);
    throw EqsScriptError("Object of class " + (own ? own->Name() : o->ClassName()) + " is not a " + AClass->Name());
  }
  return o;
}

// Objects that are not components have to be released before they are freed. The table finds them
// by address, so a new object at the same address would otherwise get the old handle.
void qsReleaseObject(TObject* Obj) {
  if (Obj != nullptr) Handles().Release(Obj, false);
}

int qsLiveObjectCount() { return Handles().LiveCount(); }

Variant qsClassToVariant(TqsClassInfo* AClass) { return qsObjectToVariant(AClass); }

TqsClassInfo* qsVariantToClass(const Variant& V) {
  // Texts, Null and arrays are turned away before the conversion to a number. A plain number is no
  // error either, so TryResolve is used and the answer is null.
  if (!VarIsOrdinal(V) && !VarIsFloat(V)) return nullptr;
  TObject* o = nullptr;
  if (!Handles().TryResolve(V.AsInt64(), o)) return nullptr;
  // Class infos have no descendants: the exact type answers without the
  // cost of a failing cast, which every member call of an object pays.
  return typeid(*o) == typeid(TqsClassInfo) ? static_cast<TqsClassInfo*>(o) : nullptr;
}
