// Change notification between components: a source owns a listener
// manager, wraps each change alert in an action and hands it to every
// listener's ExecuteAction in registration order, then fires OnChanged.
// Also the change bracket, the abstract slice contract and the script text
// list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pvxalerts.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/stringlist.h"

class TStream;
class TpvxAction;

using TpvxListnerProc = std::function<void(TComponent* AComponent)>;
using TpvxChanged = std::function<void(TObject* Sender, TpvxChangeAlert* AChangeAlert)>;

// What a listener manager needs of the source that owns it. Both source
// bases implement it: TpvxComponent here, the grid controls' base in the
// views (which cannot live here, it is a widget).
class IpvxListnerHost {
public:
  virtual ~IpvxListnerHost() = default;
  // The source as a component, for the free-notification links.
  virtual TComponent* ListnerHostComponent() = 0;
  // True when AComponent may listen; the bases answer False only for nil.
  virtual bool AllowAddListner(TComponent* AComponent) = 0;
  virtual void ListnerAdded(TComponent* AComponent) = 0;
  virtual void ListnerRemoved(TComponent* AComponent) = 0;
};

// The ordered registry of the components that listen to one source. It
// does not own the listeners.
//
// Delivery is safe against changes made while it runs: an action goes to
// the listeners registered when the delivery began, each only if it is
// still registered when its turn comes. So a listener that unregisters
// itself or another, or is freed (the source drops freed listeners through
// free notification), is not called afterwards, and one registered during
// a delivery does not receive that action.
class TpvxListnersManager : public TObject {
public:
  explicit TpvxListnersManager(TComponent* AOwner);
  ~TpvxListnersManager() override = default;

  // The base raises EAbstractError; the two variants implement them.
  virtual void AddListner(TComponent* AComponent);
  virtual void RemoveListner(TComponent* AComponent);

  TComponent* Owner() const { return FOwner; }

  void SendAction(TpvxAction* Action);
  int32_t GetCount() const { return static_cast<int32_t>(FListners.size()); }
  int32_t Count() const { return GetCount(); }
  // Raises EListError "List index (N) out of bounds" outside 0..count-1.
  TComponent* GetListner(int32_t AIndex) const;
  int32_t IndexOf(TComponent* AComponent) const;
  bool Contains(TComponent* AComponent) const { return IndexOf(AComponent) >= 0; }

  // The AIndex-th listener (from 0, in registration order) that is a T or
  // a descendant of T; nil when there are fewer.
  template <class T>
  T* GetListnerByClass(int32_t AIndex) const {
    for (const auto& e : FListners)
      if (auto* t = dynamic_cast<T*>(e.Component))
        if (AIndex-- == 0) return t;
    return nullptr;
  }
  template <class T>
  int32_t GetListnerByClassCount() const {
    int32_t n = 0;
    for (const auto& e : FListners)
      if (dynamic_cast<T*>(e.Component) != nullptr) ++n;
    return n;
  }
  // The same for the listeners whose class implements the interface I.
  template <class I>
  TComponent* GetListnerByInterface(int32_t AIndex) const {
    for (const auto& e : FListners)
      if (dynamic_cast<I*>(e.Component) != nullptr)
        if (AIndex-- == 0) return e.Component;
    return nullptr;
  }
  template <class I>
  int32_t GetListnerByInterfaceCount() const {
    return GetListnerByClassCount<I>();
  }

  // Calls AListnerProc for each listener, the last registered first, so
  // the procedure may unregister the listener it was given.
  void Listners_Proc(const TpvxListnerProc& AListnerProc);

protected:
  // The registration steps, shared by both variants: refuse duplicates and
  // what the host refuses, link by free notification, append, tell the host.
  void DoAddListner(IpvxListnerHost* AHost, TComponent* AComponent);
  void DoRemoveListner(IpvxListnerHost* AHost, TComponent* AComponent);

private:
  struct TEntry {
    TComponent* Component;
    uint64_t Serial;  // tells a re-registered or reused address apart
  };
  std::vector<TEntry> Snapshot() const { return FListners; }
  bool StillRegistered(const TEntry& E) const;

  TComponent* FOwner;
  std::vector<TEntry> FListners;
  uint64_t FNextSerial = 1;
};

class TpvxComponent;

// The variant for non-visual sources (TpvxComponent).
class TpvxListnersManagerComponent : public TpvxListnersManager {
public:
  explicit TpvxListnersManagerComponent(TpvxComponent* AOwner);
  void AddListner(TComponent* AComponent) override;
  void RemoveListner(TComponent* AComponent) override;

private:
  IpvxListnerHost* FHost;
};

// The variant for controls: any host that implements IpvxListnerHost.
class TpvxListnersManagerControl : public TpvxListnersManager {
public:
  explicit TpvxListnersManagerControl(IpvxListnerHost* AOwner);
  void AddListner(TComponent* AComponent) override;
  void RemoveListner(TComponent* AComponent) override;

private:
  IpvxListnerHost* FHost;
};

// Base of the non-visual sources: the cube, the filter manager and the
// slice.
//
// Change brackets: StartChange opens one; a descendant's StopChange(its
// changes) adds the changes to its pending set and calls LeaveChangeBracket,
// and when that answers True (the outermost bracket closed) it does its
// work, sends one alert through DoChange, clears the pending set and calls
// NotifyStopChange. While FChangeSemaphore is above 0 brackets are neither
// opened nor closed.
class TpvxComponent : public TComponent, public IpvxListnerHost {
public:
  explicit TpvxComponent(TComponent* AOwner = nullptr);
  ~TpvxComponent() override;

  TpvxListnersManager* ListnersManager() const { return FListnersManager; }

  // Delivers the alert: the action made here owns it at once, goes to every
  // listener, then OnChanged sees the alert, then both are freed.
  virtual void DoChange(TpvxChangeAlert* AChangeAlert);
  virtual void StartChange();

  // Hooks and answers of the listener manager.
  TComponent* ListnerHostComponent() override { return this; }
  bool AllowAddListner(TComponent* AComponent) override;
  void ListnerAdded(TComponent* AComponent) override;
  void ListnerRemoved(TComponent* AComponent) override;

  // The script contract between a script-owning component and the
  // interpreter bridge. The base holds only the own script's language.
  virtual TStrings* GetCommonScript();
  virtual std::string GetCommonScriptLanguage();
  virtual TStrings* GetScript();
  virtual std::string GetScriptLanguage();
  virtual void SetCommonScript(TStrings* Value);
  virtual void SetCommonScriptLanguage(const std::string& Value);
  virtual void SetScript(TStrings* Value);
  virtual void SetScriptLanguage(const std::string& Value);
  // A constructor cannot reach a descendant's override, so the base's call
  // at the end of its constructor runs only this empty version: a
  // descendant that overrides SetDefaults calls it at the end of its own
  // constructor.
  virtual void SetDefaults();
  virtual void InitInterpreter();
  virtual uint32_t GetCommonScriptChangedTick();

  int32_t ChangeCount() const { return FChangeCount; }
  int32_t ChangeSemaphore() const { return FChangeSemaphore; }

  TpvxChanged OnChanged;
  TNotifyEvent OnStartChange;
  TNotifyEvent OnStopChange;

protected:
  // Drops a listener that is being freed, so it never dangles.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // For a descendant's StopChange: closes one bracket and answers True when
  // that was the outermost one. Nothing happens (False) while the semaphore
  // is raised. An unbalanced close leaves the count at 0 and answers True,
  // so the changes are still announced and later brackets keep working.
  bool LeaveChangeBracket();
  // Fires OnStopChange when assigned.
  void NotifyStopChange();

  std::string FScriptLanguage = "PascalScript";
  int32_t FChangeCount = 0;
  int32_t FChangeSemaphore = 0;

private:
  TpvxListnersManager* FListnersManager = nullptr;
};

// Raises a component's change semaphore for its lifetime, so the internal
// work inside neither opens nor closes change brackets.
class TpvxChangeSemaphoreGuard {
public:
  explicit TpvxChangeSemaphoreGuard(int32_t& ASemaphore) : FSemaphore(ASemaphore) { ++FSemaphore; }
  ~TpvxChangeSemaphoreGuard() { --FSemaphore; }
  TpvxChangeSemaphoreGuard(const TpvxChangeSemaphoreGuard&) = delete;
  TpvxChangeSemaphoreGuard& operator=(const TpvxChangeSemaphoreGuard&) = delete;

private:
  int32_t& FSemaphore;
};

// The operations through which cube and filter code reach a slice without
// depending on it.
class TpvxAbstractSlice : public TpvxComponent {
public:
  using TpvxComponent::TpvxComponent;
  // Makes the given cell the selected cell.
  virtual void InternalSetSelected(int32_t ASelectedMeasure, int32_t ASelectedCol, int32_t ASelectedRow,
                                   int32_t ASelectedColAdditionalTotal, int32_t ASelectedRowAdditionalTotal) = 0;
  // Writes the layout with the cube-side items named in the set.
  virtual void SaveToStream(TStream* ASliceStream, TpvxItemsForStoreWithSlice AStoreItems) = 0;
  // Reads a layout written by SaveToStream; True on success.
  virtual bool LoadFromStream(TStream* ASliceStream) = 0;
  // True exactly when ACube is the cube the slice is attached to.
  virtual bool CubeIsEqual(TObject* ACube) = 0;
  // Detaches the slice from its filter manager.
  virtual void ClearFilterManager() = 0;
};

// A script text that remembers that, and when, it was last edited: a slice
// compares ChangedTick with the tick of its last compile.
class TpvxScriptStringList : public TStringList {
public:
  TpvxScriptStringList() = default;
  bool IsChanged() const { return FIsChanged; }
  void SetIsChanged(bool Value) { FIsChanged = Value; }
  // Milliseconds (32 bits) of the last edit; it grows with every edit.
  uint32_t ChangedTick() const { return FChangedTick; }

protected:
  void Changed() override;

private:
  bool FIsChanged = false;
  uint32_t FChangedTick = 0;
};
