/*
 * Tests how a source component tells its registered listeners about a change. Changes gathered
 * between StartChange and the outermost StopChange become one alert, which DoChange hands to the
 * listeners inside a TpvxAction; OnChanged follows, and the alert is freed before DoChange
 * returns. The small classes at the top make this visible: listeners write their names to a shared
 * Log and may run a callback in the middle of a delivery, while the source records registrations
 * and completed brackets. Later tests cover the alert constructors, the reduction of change sets
 * to one coarse type, and the script defaults and change tick.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/pvxalerts.h"
#include "foundation/pvxcomponents.h"
#include "rtl/exceptions.h"

namespace {

using Log = std::vector<std::string>;

// A listener that logs every action it gets and may react to it.
class TTestListener : public TComponent {
public:
  TTestListener(Log* ALog, std::string AId, TComponent* AOwner = nullptr)
      : TComponent(AOwner), FLog(ALog), FId(std::move(AId)) {}
  // Logs before the callback runs, so a listener whose callback throws still leaves its entry. An
  // action of another class is declined with false and leaves no entry.
  bool ExecuteAction(TBasicAction* Action) override {
    auto* act = dynamic_cast<TpvxAction*>(Action);
    if (act == nullptr) return false;
    FLog->push_back(FId);
    if (OnAction) OnAction(act);
    return true;
  }
  // Runs inside the delivery, so it can change the listener list, free other listeners or throw.
  // When empty, the listener only logs.
  std::function<void(TpvxAction*)> OnAction;

protected:
  // Borrowed, not owned: the tests declare the log before the listeners so that it outlives them.
  Log* FLog;
  std::string FId;
};

// Adds no behaviour; it exists as a separate type so that a lookup by class can tell it from its
// base.
class TOtherListener : public TTestListener {
public:
  using TTestListener::TTestListener;
};

class TChartListener : public TTestListener, public IpvxChart {
public:
  using TTestListener::TTestListener;
  void SaveToXMLItem(TpvxXMLItem*) override {}
  bool LoadFromXMLItem(TpvxXMLItem*) override { return true; }
};

// A listener that unregisters from its source when it learns the source is
// going, as real listeners do.
class TLinkedListener : public TTestListener {
public:
  TLinkedListener(Log* ALog, std::string AId, TpvxComponent* ASource)
      : TTestListener(ALog, std::move(AId)), Source(ASource) {
    Source->ListnersManager()->AddListner(this);
  }
  // Source is null here if the source went first, because Notification cleared it; without that
  // test the destructor would call into a freed object.
  ~TLinkedListener() override {
    if (Source != nullptr) Source->ListnersManager()->RemoveListner(this);
  }
  TpvxComponent* Source;
  int SourceGone = 0;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TTestListener::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Source) {
      // The manager is reached through Source, so the listener must unregister before the pointer
      // is cleared. The source is still usable while it sends opRemove.
      Source->ListnersManager()->RemoveListner(this);
      Source = nullptr;
      ++SourceGone;
    }
  }
};

// A source with a change set of its own and the bracket contract: inner
// brackets accumulate, the outermost close works, sends one alert, clears
// the pending set and fires OnStopChange.
class TTestSource : public TpvxComponent {
public:
  using TpvxComponent::TpvxComponent;
  // A raised semaphore makes the call return before anything is added, so the changes passed to it
  // are dropped, not postponed. Otherwise they join FPending before the bracket is left, so inner
  // closes contribute too. For example, three opens closed with {chc_AddedFields},
  // {chc_DeletedField} and {} send a single alert holding both fields' changes.
  void StopChange(const TpvxChangesInCube& AChanges) {
    if (FChangeSemaphore > 0) return;
    FPending += AChanges;
    if (!LeaveChangeBracket()) return;
    ++WorkDone;
    TpvxChangesInCube changes = FPending;
    // The coarse type is worked out from the whole union, not from the set given to the last
    // close, which may be empty.
    DoChange(new TpvxCubeChangeAlert(CubeChangeTypeOfChanges(changes), changes));
    // Cleared before the stop event, so a bracket opened from an OnStopChange handler starts with
    // an empty set.
    FPending.Clear();
    NotifyStopChange();
  }
  // Sends an alert straight away, outside any bracket: no start or stop event, and FPending is
  // left alone.
  void Notify(TpvxChangesInCube AChanges) {
    DoChange(new TpvxCubeChangeAlert(CubeChangeTypeOfChanges(AChanges), AChanges));
  }
  // Gives the tests a reference to the counter, which TpvxChangeSemaphoreGuard needs in order to
  // raise and restore it.
  int32_t& Semaphore() { return FChangeSemaphore; }

  int WorkDone = 0;
  bool Refuse = false;
  Log Hooks;
  bool AllowAddListner(TComponent* AComponent) override {
    return !Refuse && TpvxComponent::AllowAddListner(AComponent);
  }
  void ListnerAdded(TComponent*) override { Hooks.push_back("added"); }
  void ListnerRemoved(TComponent*) override { Hooks.push_back("removed"); }

private:
  TpvxChangesInCube FPending;
};

// An alert that counts its own destruction.
class TCountedAlert : public TpvxCubeChangeAlert {
public:
  // The field index 7 is an arbitrary marker that the ownership test reads back through OnChanged.
  // The counter is borrowed and must outlive the alert.
  TCountedAlert(int* ACounter) : TpvxCubeChangeAlert(ccht_All, {chc_AfterOpen}, 7), FCounter(ACounter) {}
  ~TCountedAlert() override { ++*FCounter; }

private:
  int* FCounter;
};

}  // namespace

TEST(ListnersManager, RegistrationOrderDuplicatesAndNil) {
  Log log;
  TTestSource src;
  TTestListener a(&log, "A"), b(&log, "B"), c(&log, "C");
  auto* m = src.ListnersManager();
  m->AddListner(&a);
  m->AddListner(&b);
  m->AddListner(&a);  // twice: one entry
  m->AddListner(nullptr);
  m->AddListner(&c);
  EXPECT_EQ(m->GetCount(), 3);
  // Five calls give three hook entries: the duplicate and the null are ignored without reaching
  // ListnerAdded.
  EXPECT_EQ(src.Hooks, (Log{"added", "added", "added"}));
  m->RemoveListner(&src);  // not registered: nothing
  EXPECT_EQ(src.Hooks.size(), 3u);

  src.Notify({chc_Caption});
  EXPECT_EQ(log, (Log{"A", "B", "C"}));

  Log visited;
  // Listners_Proc walks from the last entry to the first, the reverse of a delivery. Removing the
  // current entry therefore does not shift the ones still to be visited.
  m->Listners_Proc([&](TComponent* x) {
    visited.push_back(x == &a ? "A" : x == &b ? "B" : "C");
    m->RemoveListner(x);  // the procedure may drop what it was given
  });
  EXPECT_EQ(visited, (Log{"C", "B", "A"}));
  EXPECT_EQ(m->GetCount(), 0);
  EXPECT_EQ(src.Hooks.back(), "removed");

  try {
    m->GetListner(0);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index (0) out of bounds");
  }

  // A refused listener is left out silently: no exception, and the count stays 0.
  src.Refuse = true;
  m->AddListner(&a);
  EXPECT_EQ(m->GetCount(), 0);

  // The base manager has no registration of its own.
  TpvxListnersManager base(&src);
  EXPECT_THROW(base.AddListner(&a), EAbstractError);
  EXPECT_THROW(base.RemoveListner(&a), EAbstractError);
}

TEST(ListnersManager, FindsListenersByClassAndInterface) {
  Log log;
  TTestSource src;
  TOtherListener x(&log, "x");
  TTestListener y(&log, "y");
  TOtherListener z(&log, "z");
  TChartListener chart(&log, "chart");
  auto* m = src.ListnersManager();
  // The element type is spelled out because the addresses have different pointer types, from which
  // a common one cannot be deduced.
  for (TComponent* l : std::initializer_list<TComponent*>{&x, &y, &z, &chart}) m->AddListner(l);
  // The index counts matching listeners only: z is third in the whole list but has index 1 among
  // the TOtherListener entries, after x.
  EXPECT_EQ(m->GetListnerByClass<TOtherListener>(1), &z);
  EXPECT_EQ(m->GetListnerByClass<TOtherListener>(2), nullptr);
  EXPECT_EQ(m->GetListnerByClassCount<TOtherListener>(), 2);
  EXPECT_EQ(m->GetListnerByClassCount<TTestListener>(), 4);  // descendants count
  EXPECT_EQ(m->GetListnerByClass<TpvxAbstractSlice>(0), nullptr);
  EXPECT_EQ(m->GetListnerByClassCount<TpvxAbstractSlice>(), 0);
  EXPECT_EQ(m->GetListnerByInterface<IpvxChart>(0), &chart);
  EXPECT_EQ(m->GetListnerByInterface<IpvxChart>(1), nullptr);
  EXPECT_EQ(m->GetListnerByInterfaceCount<IpvxChart>(), 1);
  EXPECT_EQ(m->GetListner(1), &y);
}

TEST(ListnersManager, UnregisteringDuringDeliveryStopsLaterCalls) {
  Log log;
  TTestSource src;
  auto* m = src.ListnersManager();
  TTestListener a(&log, "A"), b(&log, "B"), c(&log, "C"), d(&log, "D");
  for (TComponent* l : std::initializer_list<TComponent*>{&a, &b, &c, &d}) m->AddListner(l);

  // A drops itself and C: the ones after A that are still there get it.
  a.OnAction = [&](TpvxAction*) {
    // Removing A moves B into the slot being served. B must still be called, and C, removed before
    // its turn, must not.
    m->RemoveListner(&a);
    m->RemoveListner(&c);
  };
  src.Notify({chc_Caption});
  EXPECT_EQ(log, (Log{"A", "B", "D"}));
  log.clear();
  src.Notify({chc_Caption});
  EXPECT_EQ(log, (Log{"B", "D"}));
}

TEST(ListnersManager, ListenerFreedDuringDeliveryIsNotCalled) {
  Log log;
  TTestSource src;
  auto* m = src.ListnersManager();
  TTestListener a(&log, "A");
  // On the heap so that it can be destroyed while the delivery is still running.
  auto* b = new TTestListener(&log, "B");
  TTestListener c(&log, "C");
  m->AddListner(&a);
  m->AddListner(b);
  m->AddListner(&c);
  // Freeing B during the delivery drops it through free notification.
  a.OnAction = [&](TpvxAction*) {
    delete b;
    b = nullptr;
  };
  src.Notify({chc_Caption});
  EXPECT_EQ(log, (Log{"A", "C"}));
  EXPECT_EQ(m->GetCount(), 2);
  // C has moved down from index 2 to 1, so the freed entry was taken out and not just blanked.
  EXPECT_EQ(m->IndexOf(&c), 1);
}

TEST(ListnersManager, ListenerRegisteredDuringDeliveryWaitsForTheNextAction) {
  Log log;
  TTestSource src;
  auto* m = src.ListnersManager();
  TTestListener a(&log, "A"), late(&log, "late");
  m->AddListner(&a);
  a.OnAction = [&](TpvxAction*) { m->AddListner(&late); };
  src.Notify({chc_Caption});
  // The new listener is already in the list behind A at this point, yet the running delivery does
  // not reach it.
  EXPECT_EQ(log, (Log{"A"}));
  log.clear();
  a.OnAction = nullptr;
  src.Notify({chc_Caption});
  EXPECT_EQ(log, (Log{"A", "late"}));
}

TEST(ListnersManager, FreedListenerNeverDangles) {
  Log log;
  TTestSource src;
  {
    TTestListener gone(&log, "gone");  // does not unregister by itself
    src.ListnersManager()->AddListner(&gone);
    EXPECT_EQ(src.ListnersManager()->GetCount(), 1);
  }
  EXPECT_EQ(src.ListnersManager()->GetCount(), 0);
  // Sends after the listener's death, which would call through a stale pointer if the entry had
  // remained.
  src.Notify({chc_Caption});
  EXPECT_TRUE(log.empty());
}

TEST(ListnersManager, SourceFreedFirstLetsListenersUnregister) {
  Log log;
  auto* src = new TTestSource(nullptr);
  TLinkedListener l1(&log, "1", src), l2(&log, "2", src);
  EXPECT_EQ(src->ListnersManager()->GetCount(), 2);
  // Each listener removes itself from the manager while the source is being destroyed, so the list
  // shrinks during the teardown. Both must still be told, exactly once each.
  delete src;
  EXPECT_EQ(l1.SourceGone, 1);
  EXPECT_EQ(l2.SourceGone, 1);
  EXPECT_EQ(l1.Source, nullptr);

  // A listener freed first unregisters through its own destructor.
  auto* src2 = new TTestSource(nullptr);
  auto* l3 = new TLinkedListener(&log, "3", src2);
  delete l3;
  EXPECT_EQ(src2->ListnersManager()->GetCount(), 0);
  delete src2;
}

TEST(ChangeBracket, NestedBracketsNotifyOnceWithTheUnion) {
  Log log;
  TTestSource src;
  TTestListener l(&log, "L");
  src.ListnersManager()->AddListner(&l);
  Log events;
  TpvxChangesInCube seen;
  src.OnStartChange = [&](TObject* s) {
    EXPECT_EQ(s, &src);
    events.push_back("start");
  };
  src.OnStopChange = [&](TObject*) { events.push_back("stop"); };
  l.OnAction = [&](TpvxAction* a) {
    events.push_back("action");
    auto* alert = dynamic_cast<TpvxCubeChangeAlert*>(a->ChangeAlert());
    // A failed ASSERT only returns from this lambda, which must return void for it to compile; the
    // test body carries on.
    ASSERT_NE(alert, nullptr);
    // Copied out because the alert is gone once the delivery has ended.
    seen = alert->ChangesInCube();
    EXPECT_EQ(alert->CubeChangeType(), ccht_FieldList);
  };
  src.OnChanged = [&](TObject*, TpvxChangeAlert*) { events.push_back("changed"); };

  src.StartChange();
  src.StartChange();
  src.StartChange();
  EXPECT_EQ(src.ChangeCount(), 3);
  src.StopChange({chc_AddedFields});
  src.StopChange({chc_DeletedField});
  EXPECT_EQ(src.WorkDone, 0);
  EXPECT_TRUE(log.empty());
  // The outermost close adds nothing itself, yet it sends what the two inner closes collected.
  src.StopChange({});
  EXPECT_EQ(src.WorkDone, 1);
  EXPECT_EQ(src.ChangeCount(), 0);
  EXPECT_EQ(seen, (TpvxChangesInCube{chc_AddedFields, chc_DeletedField}));
  EXPECT_EQ(events, (Log{"start", "action", "changed", "stop"}));

  // The pending set was cleared: the next bracket starts afresh.
  src.StartChange();
  src.StopChange({chc_ChangedSplits});
  EXPECT_EQ(seen, TpvxChangesInCube{chc_ChangedSplits});
}

TEST(ChangeBracket, SemaphoreSuspendsBracketsAndUnbalancedCloseStillNotifies) {
  Log log;
  TTestSource src;
  TTestListener l(&log, "L");
  src.ListnersManager()->AddListner(&l);
  int starts = 0;
  src.OnStartChange = [&](TObject*) { ++starts; };
  src.StartChange();
  {
    // While the guard lives, open and close are both ignored, so the count stays at 1 and the
    // outer bracket remains balanced.
    TpvxChangeSemaphoreGuard guard(src.Semaphore());
    src.StartChange();
    EXPECT_EQ(src.ChangeCount(), 1);
    src.StopChange({chc_Caption});
    EXPECT_EQ(src.ChangeCount(), 1);
  }
  EXPECT_EQ(src.Semaphore(), 0);
  src.StopChange({chc_GroupsChanged});
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(log.size(), 1u);

  // A close without an open announces at once and leaves the count usable.
  src.StopChange({chc_Caption});
  EXPECT_EQ(log.size(), 2u);
  // The count stays at 0 instead of dropping to -1, so the next StartChange is again an outermost
  // open and fires OnStartChange.
  EXPECT_EQ(src.ChangeCount(), 0);
  src.StartChange();
  EXPECT_EQ(starts, 2);
  src.StopChange({chc_Caption});
  EXPECT_EQ(log.size(), 3u);
}

TEST(Action, OwnsTheAlertWhichLivesThroughTheDelivery) {
  int freed = 0;
  Log log;
  TTestSource src;
  TTestListener l(&log, "L");
  src.ListnersManager()->AddListner(&l);
  l.OnAction = [&](TpvxAction* a) {
    EXPECT_EQ(a->Owner(), &src);  // the source is the action's owner
    // The action is the only component the source owns during the delivery; registering a listener
    // does not make the source its owner.
    EXPECT_EQ(src.ComponentCount(), 1);
    EXPECT_EQ(freed, 0);
  };
  int32_t fieldIndex = -1;
  src.OnChanged = [&](TObject* sender, TpvxChangeAlert* alert) {
    EXPECT_EQ(sender, &src);
    EXPECT_EQ(freed, 0);
    fieldIndex = static_cast<TpvxCubeChangeAlert*>(alert)->FieldIndex();
  };
  // DoChange takes over the alert, so the caller must not delete it.
  src.DoChange(new TCountedAlert(&freed));
  EXPECT_EQ(fieldIndex, 7);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(src.ComponentCount(), 0);

  // SetChangeAlert does not free the alert it replaces.
  int freedA = 0, freedB = 0;
  auto* first = new TCountedAlert(&freedA);
  {
    TpvxAction action(nullptr);
    EXPECT_EQ(action.ChangeAlert(), nullptr);
    action.SetChangeAlert(first);
    action.SetChangeAlert(new TCountedAlert(&freedB));
    EXPECT_EQ(freedA, 0);
  }
  // The action frees only the alert it holds when it is destroyed. The replaced one stays with the
  // caller, hence the delete below.
  EXPECT_EQ(freedB, 1);
  EXPECT_EQ(freedA, 0);
  delete first;
}

TEST(Action, ListenerErrorStopsTheDeliveryButFreesTheAlert) {
  int freed = 0;
  Log log;
  TTestSource src;
  TTestListener a(&log, "A"), b(&log, "B");
  src.ListnersManager()->AddListner(&a);
  src.ListnersManager()->AddListner(&b);
  a.OnAction = [](TpvxAction*) { throw EInvalidOperation("boom"); };
  bool changed = false;
  src.OnChanged = [&](TObject*, TpvxChangeAlert*) { changed = true; };
  // The exception reaches the caller, but the action and its alert are still released: freed is 1
  // and the source owns nothing afterwards. B and OnChanged are skipped.
  EXPECT_THROW(src.DoChange(new TCountedAlert(&freed)), EInvalidOperation);
  EXPECT_EQ(log, (Log{"A"}));
  EXPECT_FALSE(changed);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(src.ComponentCount(), 0);
}

TEST(Alerts, ConstructorsAndFields) {
  TpvxCubeChangeAlert c2(ccht_Field, {chc_GroupsChanged});
  EXPECT_EQ(c2.AlertType(), at_Cube);
  // Left out, the field index is 0, whereas the filter index below defaults to -1.
  EXPECT_EQ(c2.FieldIndex(), 0);
  TpvxCubeChangeAlert c3(ccht_FieldList, {chc_DeletedField}, 4);
  EXPECT_EQ(c3.FieldIndex(), 4);
  TObject master;
  TpvxCubeSplitsChangeAlert s(ccht_OneSplit, {chc_AddedOneSplit}, 2, &master, 3);
  EXPECT_EQ(s.AlertType(), at_Cube);
  EXPECT_EQ(s.FieldIndex(), 2);
  EXPECT_EQ(s.MasterField(), &master);
  EXPECT_EQ(s.SplitFieldIndex(), 3);
  TpvxFiltersChangeAlert f2(fcht_All, {chf_Changed});
  EXPECT_EQ(f2.AlertType(), at_Filters);
  EXPECT_EQ(f2.FilterIndex(), -1);
  TpvxFiltersChangeAlert f3(fcht_EnabledItems, {chf_ActivedFilterChanged}, 5);
  EXPECT_EQ(f3.FilterIndex(), 5);
  TpvxSliceChangeAlert sl(scht_Region, {chs_ColWidth}, {rf_CapXAx});
  EXPECT_EQ(sl.AlertType(), at_Slice);
  EXPECT_TRUE(sl.ChangesInSlice().Contains(chs_ColWidth));
  EXPECT_EQ(sl.Regions(), TpvxRegionsOfField{rf_CapXAx});
}

// A set that falls within one row of the type table gets that row's type; one that spans several
// rows, or matches none, falls back to the All type.
TEST(Alerts, CoarseChangeTypes) {
  struct CubeCase {
    TpvxChangesInCube in;
    TpvxCubeChangeType out;
  } cube[] = {
      {{chc_AddedFields}, ccht_FieldList},
      {{chc_AddedFields, chc_Caption}, ccht_All},
      {{chc_AfterOpen, chc_Caption}, ccht_All},
      {{chc_AddedOneSplit, chc_DeletedOneSplit}, ccht_OneSplit},  // two of one row count once
      {{chc_Caption}, ccht_NeedRedraw},
      {{chc_GroupsChanged}, ccht_Field},
      {{chc_AppendedData}, ccht_ChangesInData},
      {{chc_BeforeOpen}, ccht_All},  // matches nothing
      {{}, ccht_All},
  };
  for (auto& c : cube) EXPECT_EQ(CubeChangeTypeOfChanges(c.in), c.out) << c.in.ToBits();

  struct SliceCase {
    TpvxChangesInSlice in;
    TpvxSliceChangeType out;
  } slice[] = {
      {{chs_ColWidth}, scht_Region},
      {{chs_DefaultColWidth}, scht_Size},
      {{chs_DefaultRowHeight, chs_XAxis}, scht_All},
      {{chs_TopNChanged}, scht_All},
      {{chs_ExpandXGroup}, scht_All},
      {{chs_ChangeAxis, chs_Fact, chs_ExpandXNode, chs_YAxisType}, scht_Region},
      {{chs_Load}, scht_All},
      {{chs_FiltersChanged, chs_RowHeight}, scht_Region},
  };
  for (auto& c : slice) EXPECT_EQ(SliceChangeTypeOfChanges(c.in), c.out) << c.in.ToBits();
  // The region row holds 6..17 and 20..36, nothing else.
  for (int v = 0; v < EnumCount<TpvxChangeInSlice>(); ++v) {
    bool inRegion = (v >= chs_ChangeAxis && v <= chs_Fact) || (v >= chs_ExpandXNode && v <= chs_YAxisType);
    EXPECT_EQ(ChangesInSliceChangeType[scht_Region].Contains(static_cast<TpvxChangeInSlice>(v)), inRegion) << v;
  }

  struct FilterCase {
    TpvxChangesInFilters in;
    TpvxFiltersChangeType out;
  } filters[] = {
      {{chf_ActivedFilterChanged, chf_Captions}, fcht_EnabledItems},
      {{chf_Captions}, fcht_NeedRedraw},
      {{chf_UVFilterTypeChanged}, fcht_NeedRedraw},
      {{chf_ActivedFilterChanged, chf_NonActivedFilterChanged}, fcht_All},
      {{chf_NonActivedFilterChanged, chf_Captions}, fcht_DisabledItems},
      {{chf_ResetAllFilters}, fcht_EnabledItems},
      {{chf_SetCube, chf_Captions}, fcht_All},
      {{}, fcht_All},
  };
  for (auto& c : filters) EXPECT_EQ(FiltersChangeTypeOfChanges(c.in), c.out) << c.in.ToBits();
}

TEST(Component, ScriptContractDefaults) {
  TTestSource src;
  EXPECT_EQ(src.GetScriptLanguage(), "PascalScript");
  src.SetScriptLanguage("JScript");
  EXPECT_EQ(src.GetScriptLanguage(), "JScript");
  EXPECT_EQ(src.GetScript(), nullptr);
  EXPECT_EQ(src.GetCommonScript(), nullptr);
  EXPECT_EQ(src.GetCommonScriptLanguage(), "");
  src.SetCommonScriptLanguage("BasicScript");
  // The base component ignores the setter for the common script language, unlike the one for its
  // own script language above.
  EXPECT_EQ(src.GetCommonScriptLanguage(), "");
  EXPECT_EQ(src.GetCommonScriptChangedTick(), 0u);
  EXPECT_EQ(src.ChangeCount(), 0);
  EXPECT_EQ(src.ChangeSemaphore(), 0);
}

TEST(ScriptStringList, EditsMarkChangedAndMoveTheTick) {
  TpvxScriptStringList s;
  EXPECT_FALSE(s.IsChanged());
  int changes = 0;
  s.OnChange = [&](TObject*) { ++changes; };
  s.Add("begin");
  EXPECT_TRUE(s.IsChanged());
  EXPECT_EQ(changes, 1);
  uint32_t t1 = s.ChangedTick();
  // Edits in quick succession still move the tick forward.
  s.Add("end");
  uint32_t t2 = s.ChangedTick();
  // The signed difference keeps the comparison right when the 32-bit tick wraps: from 0xFFFFFFFF
  // to 0 the difference is 1, although the plain value got smaller.
  EXPECT_GT(static_cast<int32_t>(t2 - t1), 0);
  // Resetting the flag is not an edit, so the tick stays where it was and code that compares ticks
  // sees no change.
  s.SetIsChanged(false);
  EXPECT_FALSE(s.IsChanged());
  EXPECT_EQ(s.ChangedTick(), t2);
  s.SetText("x := 1;");
  EXPECT_TRUE(s.IsChanged());
  EXPECT_GT(static_cast<int32_t>(s.ChangedTick() - t2), 0);
}
