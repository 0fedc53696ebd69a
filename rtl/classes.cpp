/*
 * Implements ownership and teardown for the component tree, with class naming, assignment and a
 * millisecond clock beside it. An owner's list and each child's owner pointer change together in
 * Insert and Remove, while the public insert and remove calls add the broadcast around them.
 * Free-notification links are stored on both sides, so destruction can undo each from either end.
 * Teardown marks the component, tells its linked components, frees its children and lastly leaves
 * its owner.
 */
#include "rtl/classes.h"

#include <cxxabi.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. "rtl::TFoo" is
  // cut after the last "::" and gives "TFoo".
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  auto pos = name.rfind("::");
  if (pos != std::string::npos) name = name.substr(pos + 2);
  return name;
}

void TPersistent::Assign(TPersistent* Source) {
  if (Source != nullptr) {
    Source->AssignTo(this);
    return;
  }
  // With a null Source, passing this as Dest makes the base AssignTo name the source "nil" in its
  // error.
  AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  std::string src = "nil";
  if (Dest != this) src = ClassName();
  throw EConvertError("Cannot assign a " + src + " to a " + (Dest ? Dest->ClassName() : std::string("nil")));
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  BeginDestroy();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::BeginDestroy() {
  if (FDestroyStarted) return;
  FDestroyStarted = true;
  FComponentState |= csDestroying;
  // Tell the linked components, newest first; each may unlink itself.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Both directions are unlinked before the call, so the loop shrinks whatever the handler does.
    auto& back = other->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  return FComponents[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  auto& v = FOwner->FComponents;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // Unnamed components hold an empty name, which an empty search would otherwise match.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->FName, AName)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  // Reinserting under the same owner also passes here, so the component moves to the end of the
  // list.
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner != this) return;
  // Sent while AComponent is still listed, so the broadcast reaches it as well as its siblings.
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Detaching first clears FOwner, so the child's destructor does not call back into
    // RemoveComponent.
    Remove(c);
    delete c;
  }
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& other = AComponent->FFreeNotifies;
  if (std::find(other.begin(), other.end(), this) == other.end()) other.push_back(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

bool TComponent::ExecuteAction(TBasicAction*) { return false; }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // Passes the event down the whole owned subtree; an override that omits the inherited call cuts
  // its children off.
  for (size_t i = 0; i < FComponents.size(); ++i) FComponents[i]->Notification(AComponent, Operation);
}

uint64_t GetTickCount64() {
  using namespace std::chrono;
  // Set on the first call, which therefore returns about 0.
  static const auto start = steady_clock::now();
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// Unsigned subtraction survives one wrap: 5 - 4294967290 gives 11 ms.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }
