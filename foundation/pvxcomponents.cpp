/*
 * Keeps the listeners of a change source and calls them even though the list may change during the
 * calls. Each registration carries a serial number; a delivery walks a snapshot and skips entries
 * that have since left the list. The two concrete managers run the same add and remove steps
 * against an IpvxListnerHost, which may refuse a listener and is told of each change.
 * TpvxComponent is such a host and adds nested change brackets and script defaults, while
 * TpvxScriptStringList stamps its edits with a rising tick.
 */
#include "foundation/pvxcomponents.h"

#include "foundation/pvxchangesource.h"

#include <algorithm>
#include <memory>

#include "rtl/exceptions.h"

// ------------------------------------------------------ TpvxListnersManager

TpvxListnersManager::TpvxListnersManager(TComponent* AOwner) : FOwner(AOwner) {}

// The base class has no host to hand to DoAddListner, so adding and removing work only through a
// derived manager.
void TpvxListnersManager::AddListner(TComponent*) { throw EAbstractError("Abstract error"); }

void TpvxListnersManager::RemoveListner(TComponent*) { throw EAbstractError("Abstract error"); }

int32_t TpvxListnersManager::IndexOf(TComponent* AComponent) const {
  for (size_t i = 0; i < FListners.size(); ++i)
    if (FListners[i].Component == AComponent) return static_cast<int32_t>(i);
  return -1;
}

TComponent* TpvxListnersManager::GetListner(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount()) throw EListError("List index (" + std::to_string(AIndex) + ") out of bounds");
  return FListners[static_cast<size_t>(AIndex)].Component;
}

// Compares serials because an address alone is not enough: a listener removed and added again
// during a delivery, or a new component at a freed one's address, gets a new serial and is not
// called for the old entry.
bool TpvxListnersManager::StillRegistered(const TEntry& E) const {
  for (const auto& e : FListners)
    if (e.Serial == E.Serial) return e.Component == E.Component;
  return false;
}

void TpvxListnersManager::DoAddListner(IpvxListnerHost* AHost, TComponent* AComponent) {
  // A null or already registered component is ignored without asking the host, so a component is
  // in the list at most once.
  if (AComponent == nullptr || IndexOf(AComponent) >= 0) return;
  if (!AHost->AllowAddListner(AComponent)) return;
  AHost->ListnerHostComponent()->FreeNotification(AComponent);
  FListners.push_back(TEntry{AComponent, FNextSerial++});
  AHost->ListnerAdded(AComponent);
}

void TpvxListnersManager::DoRemoveListner(IpvxListnerHost* AHost, TComponent* AComponent) {
  int32_t i = IndexOf(AComponent);
  if (i < 0) return;
  // The entry leaves the list before the host is told, so a nested removal of the same component
  // finds nothing and returns.
  FListners.erase(FListners.begin() + i);
  AHost->ListnerHostComponent()->RemoveFreeNotification(AComponent);
  AHost->ListnerRemoved(AComponent);
}

void TpvxListnersManager::SendAction(TpvxAction* Action) {
  // The listeners of the moment the delivery starts, each called only while
  // it is still registered: the list may change under any call.
  const std::vector<TEntry> targets = Snapshot();
  for (const auto& e : targets)
    if (StillRegistered(e)) e.Component->ExecuteAction(Action);
}

// Runs from the last listener to the first, the reverse of SendAction, with the same check before
// each call.
void TpvxListnersManager::Listners_Proc(const TpvxListnerProc& AListnerProc) {
  if (!AListnerProc) return;
  const std::vector<TEntry> targets = Snapshot();
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (StillRegistered(*it)) AListnerProc(it->Component);
}

TpvxListnersManagerComponent::TpvxListnersManagerComponent(TpvxComponent* AOwner)
    : TpvxListnersManager(AOwner), FHost(AOwner) {}

void TpvxListnersManagerComponent::AddListner(TComponent* AComponent) { DoAddListner(FHost, AComponent); }

void TpvxListnersManagerComponent::RemoveListner(TComponent* AComponent) { DoRemoveListner(FHost, AComponent); }

TpvxListnersManagerControl::TpvxListnersManagerControl(IpvxListnerHost* AOwner)
    : TpvxListnersManager(AOwner != nullptr ? AOwner->ListnerHostComponent() : nullptr), FHost(AOwner) {}

void TpvxListnersManagerControl::AddListner(TComponent* AComponent) { DoAddListner(FHost, AComponent); }

void TpvxListnersManagerControl::RemoveListner(TComponent* AComponent) { DoRemoveListner(FHost, AComponent); }

// ------------------------------------------------------------ TpvxComponent

TpvxComponent::TpvxComponent(TComponent* AOwner) : TComponent(AOwner) {
  FListnersManager = new TpvxListnersManagerComponent(this);
  // During construction this reaches the SetDefaults of this class, not an override, so a derived
  // class must apply its own defaults itself.
  SetDefaults();
}

TpvxComponent::~TpvxComponent() {
  // Tell the linked components first, while the manager still exists:
  // listeners that learn their source is going unregister from it.
  BeginDestroy();
  delete FListnersManager;
  FListnersManager = nullptr;
}

void TpvxComponent::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  pvxForgetFreedListner(FListnersManager, AComponent, Operation);
}

void TpvxComponent::DoChange(TpvxChangeAlert* AChangeAlert) {
  pvxDeliverChange(this, FListnersManager, OnChanged, AChangeAlert);
}

// Nested brackets announce one start: two calls bring the count to 1 and 2 but fire OnStartChange
// once. LeaveChangeBracket then answers False and, at the second close, True.
void TpvxComponent::StartChange() {
  if (pvxOpenChangeBracket(FChangeCount, FChangeSemaphore) && OnStartChange) OnStartChange(this);
}

bool TpvxComponent::LeaveChangeBracket() { return pvxCloseChangeBracket(FChangeCount, FChangeSemaphore); }

// Kept apart from LeaveChangeBracket, which only reports that the outermost bracket closed; firing
// OnStopChange is left to its caller.
void TpvxComponent::NotifyStopChange() {
  if (OnStopChange) OnStopChange(this);
}

bool TpvxComponent::AllowAddListner(TComponent* AComponent) { return AComponent != nullptr; }
void TpvxComponent::ListnerAdded(TComponent*) {}
void TpvxComponent::ListnerRemoved(TComponent*) {}
// Defaults for a component without scripts: the getters answer null, empty or 0 and the setters
// drop their value. Only the script language is really stored.
TStrings* TpvxComponent::GetCommonScript() { return nullptr; }
std::string TpvxComponent::GetCommonScriptLanguage() { return std::string(); }
TStrings* TpvxComponent::GetScript() { return nullptr; }
std::string TpvxComponent::GetScriptLanguage() { return FScriptLanguage; }
void TpvxComponent::SetCommonScript(TStrings*) {}
void TpvxComponent::SetCommonScriptLanguage(const std::string&) {}
void TpvxComponent::SetScript(TStrings*) {}
void TpvxComponent::SetScriptLanguage(const std::string& Value) { FScriptLanguage = Value; }
void TpvxComponent::SetDefaults() {}
void TpvxComponent::InitInterpreter() {}
uint32_t TpvxComponent::GetCommonScriptChangedTick() { return 0; }

// ------------------------------------------------------ TpvxScriptStringList

void TpvxScriptStringList::Changed() {
  TStringList::Changed();
  FIsChanged = true;
  // Two edits within one millisecond must still tell apart, so the tick
  // moves on by at least one (modulo 2^32).
  uint32_t now = GetTickCount();
  // The signed difference also orders ticks across the 32-bit wrap. With the last tick at 5000,
  // two edits at time 5000 give 5001 and 5002; after 0xFFFFFFFF, a clock reading of 3 is 4 ahead
  // and is taken as it is.
  if (static_cast<int32_t>(now - FChangedTick) <= 0) now = FChangedTick + 1;
  FChangedTick = now;
}
