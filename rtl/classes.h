// The object and component model the component set is written against:
// owners own and free their components, free notification breaks links
// between components that do not own each other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/scopeguard.h"

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  // The class name as the run-time type sees it ("TpvxCube"), without namespaces.
  std::string ClassName() const;
};

template <class T>
void FreeAndNil(T*& p) {
  T* tmp = p;
  p = nullptr;
  delete tmp;
}

// Stores Value in Field; true when it differed, so the caller reports the
// change only then.
template <class T>
bool AssignIfChanged(T& Field, const T& Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}

// Runs Body between Target->BeginUpdate() and Target->EndUpdate(); the
// update is ended also when Body raises.
template <class T, class TBody>
void WithUpdate(T* Target, TBody&& Body) {
  Target->BeginUpdate();
  TScopeExit endUpdate([&] { Target->EndUpdate(); });
  Body();
}

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
  // Copies Source into this object; the base raises EConvertError
  // ("Cannot assign a X to a Y") when neither side knows how.
  virtual void Assign(TPersistent* Source);

protected:
  virtual void AssignTo(TPersistent* Dest);
};

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateItem : uint8_t {
  csLoading = 1 << 0,
  csReading = 1 << 1,
  csWriting = 1 << 2,
  csDestroying = 1 << 3,
  csDesigning = 1 << 4,
  csUpdating = 1 << 5,
};
using TComponentState = uint8_t;

class TBasicAction;

class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& Value) { FName = Value; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  int ComponentIndex() const;
  TComponent* FindComponent(const std::string& AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, the last inserted first.
  void DestroyComponents();

  TComponentState ComponentState() const { return FComponentState; }
  bool IsDestroying() const { return (FComponentState & csDestroying) != 0; }
  bool IsLoading() const { return (FComponentState & csLoading) != 0; }
  void SetComponentState(TComponentState Value) { FComponentState = Value; }

  // Mutual free notification: each of the two components is told (through
  // Notification with opRemove) when the other is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Hands the component an action (a listeners manager delivers the
  // change alerts of a cube or a slice this way): True when the component
  // handled it. The base handles none.
  virtual bool ExecuteAction(TBasicAction* Action);

protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Marks the component as destroying, tells every component linked by
  // free notification and frees the owned components. Idempotent; the base
  // destructor calls it, and a descendant whose listeners must still reach
  // its own members calls it first thing in its destructor.
  void BeginDestroy();

private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
  bool FDestroyStarted = false;
};

class TBasicAction : public TComponent {
public:
  explicit TBasicAction(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  virtual bool Execute() { return false; }
};

// Milliseconds since an arbitrary start, in 32 bits (wraps after 49 days).
uint32_t GetTickCount();
uint64_t GetTickCount64();
