// The walker's menus: right-clicks on every part of the grids, the toolbars'
// buttons and drop-downs, the main menu, and the chooser that picks a menu's
// entry (support_walker_steps.h).
#include <algorithm>
#include <cctype>
#include <functional>

#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_walker_steps.h"
#include "views/pvxcubegrid.h"
#include "views/pvxgridexport.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

namespace walk {

void TWalkSteps::StepContext() {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  W.Form->Pages->SetActivePageIndex(0);
  TPoint p{-1, -1};
  const int where = Below(7);
  std::string text;
  if (where == 0 || where == 1) {
    TpvxSliceCustomAxisZone* z = where == 0 ? static_cast<TpvxSliceCustomAxisZone*>(g->YAxisZone())
                                            : static_cast<TpvxSliceCustomAxisZone*>(g->XAxisZone());
    if (!HeaderPoint(z, p, text)) return Say("no header cell");
    FMenuSource = std::string(where == 0 ? "row" : "column") + " header menu";
    Say("right-click " + FMenuSource.substr(0, FMenuSource.size() - 5) + " \"" + Shorten(text) + "\"");
  } else if (where == 2) {
    int32_t c, r;
    if (!DataPoint_(p, c, r)) return Say("no data cell");
    FMenuSource = "data menu";
    Say("right-click data cell (" + std::to_string(c) + "," + std::to_string(r) + ")");
  } else if (where == 3) {
    std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
    for (TpvxSliceItemsZone* z : ItemZones())
      for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
    if (items.empty()) return Say("no field button");
    auto [z, i] = Pick(items);
    const std::string steered = SteerFieldButton(items, z, i);
    p = ItemPoint(z, i);
    FMenuSource = "field menu";
    const auto zones = ItemZones();
    // The zone's place in the list, not its address: a replay logs the same.
    const auto at = std::find(zones.begin(), zones.end(), z) - zones.begin();
    Say("right-click field button " + std::to_string(i) + " of zone " + std::to_string(at) +
        (steered.empty() ? "" : " of field \"" + steered + "\" (steered)"));
  } else if (where == 4) {
    p = {20, 5};
    FMenuSource = "caption menu";
    Say("right-click caption");
  } else if (where == 5) {
    const TRect r = g->StatusZone()->BoundingRect();
    p = {r.Left + 30 + Below(200), r.Top + 5};
    FMenuSource = "status bar menu";
    Say("right-click status bar");
  } else {
    W.Form->Pages->SetActivePageIndex(2);
    TpvxCubeDataZone* d = W.Form->CubeGrid->DataZone();
    if (d->GetColCount() == 0 || d->GetRowCount() == 0) return Say("empty sources table");
    d->SelectCell(Below(d->GetColCount()), Below(std::min(d->GetRowCount(), 30)), true);
    const TRect cb = d->GetClientBounds();
    FMenuSource = "sources table menu";
    Say("right-click sources table");
    bool handled = false;
    W.Form->CubeGrid->ContextPopup({cb.Left + 40, cb.Top + 30}, handled);
    return;
  }
  bool handled = false;
  g->ContextPopup(p, handled);
}

bool TWalkSteps::UnderEntry(const TMenuItem* AItem, const std::vector<std::string>& ATexts) {
  for (; AItem != nullptr; AItem = AItem->Parent())
    if (std::find(ATexts.begin(), ATexts.end(), AItem->Caption()) != ATexts.end()) return true;
  return false;
}

bool TWalkSteps::IsExportEntry(const TMenuItem* AItem) {
  for (int32_t i = 0; i < pvxExportFilterCount(); ++i)
    if (AItem->Caption() == pvxExportFilterDescription(i) + "...") return true;
  return false;
}

std::string TWalkSteps::EntryKey(const std::string& AMenu, const std::string& APath) {
  // The names the walk gives its groups ("Walked 13") stand for one entry.
  std::string key = AMenu + " / " + APath;
  for (size_t at = key.find("Walked "); at != std::string::npos; at = key.find("Walked ", at + 1)) {
    size_t end = at + 7;
    while (end < key.size() && std::isdigit(static_cast<unsigned char>(key[end]))) ++end;
    if (end > at + 7) key.replace(at + 7, end - at - 7, "#");
  }
  return key;
}

namespace {

// The field of a field button that can be split by dates or times: its
// name, or "" for another button.
std::string SplittableField(TpvxSliceItemsZone* AZone, int32_t AIndex) {
  const TpvxAxisField* f = pvxFieldItemAs<TpvxAxisField>(pvxFieldItemOf(AZone->GetItem(AIndex)));
  const TpvxSliceField* sf = f != nullptr ? f->SliceField() : nullptr;
  const TpvxSplitManager* sm = sf != nullptr ? sf->GetSplitManager() : nullptr;
  if (sm == nullptr || !(sm->CanUseDateSplit() || sm->CanUseTimeSplit())) return {};
  return sf->GetFieldName();
}

}  // namespace

std::string TWalkSteps::SteerFieldButton(const std::vector<std::pair<TpvxSliceItemsZone*, int32_t>>& AItems,
                                         TpvxSliceItemsZone*& AZone, int32_t& AIndex) {
  if (!W.Options.Only.empty()) {
    // A replay: the field the walk it replays steered to.
    if (W.Forced.empty()) return {};
    for (const auto& [z, i] : AItems)
      if (SplittableField(z, i) == W.Forced.front()) {
        AZone = z;
        AIndex = i;
        std::string name = W.Forced.front();
        W.Forced.erase(W.Forced.begin());
        return name;
      }
    return {};
  }
  // The splits are entries of the menus of date and time fields only,
  // which a walk opens rarely: while one of them was never chosen, now and
  // then such a field's menu.
  if (!W.Options.Steer || !SplitsLeft() || std::uniform_real_distribution<double>(0, 1)(W.RngSteer) >= 0.5) return {};
  std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> splittable;
  for (const auto& [z, i] : AItems)
    if (!SplittableField(z, i).empty()) splittable.emplace_back(z, i);
  if (splittable.empty()) return {};
  const auto& [z, i] = splittable[static_cast<size_t>(W.RngSteer() % splittable.size())];
  if (z == AZone && i == AIndex) return {};
  AZone = z;
  AIndex = i;
  return SplittableField(z, i);
}

bool TWalkSteps::SteerToMenu(const std::string& AName) {
  if (!W.Options.Only.empty()) {
    if (W.Forced.empty() || W.Forced.front() != AName) return false;
    W.Forced.erase(W.Forced.begin());
    return true;
  }
  if (!W.Options.Steer || std::uniform_real_distribution<double>(0, 1)(W.RngSteer) >= 0.5) return false;
  const std::string head = AName + " / ";
  for (auto e = W.Offered.lower_bound(head); e != W.Offered.end() && e->rfind(head, 0) == 0; ++e)
    if (!W.Chosen.count(*e) && !W.Options.ChosenBefore.count(*e) && !W.Blocked.count(*e)) return true;
  return false;
}

bool TWalkSteps::SplitsLeft() const {
  // The entries of the Splits submenu as its menu builds them.
  static const char* const kDate[] = {"sYear", "sMonth", "sDay", "sDayOfWeek", "sQuarter", "sWeekNumber", "sDayOfYear"};
  static const char* const kTime[] = {"sHour", "sMinute", "sSecond", "sMillisecond"};
  const std::string head = "field menu / " + Res("sSplits") + " > ";
  std::vector<std::string> entries = {head + Res("sDateAttribute"), head + Res("sTimeAttribute")};
  for (const char* d : kDate) entries.push_back(head + Res("sDateSplits") + " > " + Res(d));
  for (const char* t : kTime) entries.push_back(head + Res("sTimeSplits") + " > " + Res(t));
  for (const std::string& e : entries)
    if (!W.Chosen.count(e) && !W.Options.ChosenBefore.count(e)) return true;
  return false;
}

size_t TWalkSteps::Steer(const std::string& AMenu, const std::vector<std::pair<std::string, TMenuItem*>>& ALeaves,
                         ptrdiff_t APicked, bool& ASteered) {
  const size_t picked = static_cast<size_t>(APicked);
  ASteered = false;
  if (!W.Options.Only.empty()) {
    // A replay: the entry the walk it replays steered to, once offered.
    for (size_t i = 0; i < ALeaves.size() && !W.Forced.empty(); ++i)
      if (ALeaves[i].first == W.Forced.front()) {
        W.Forced.erase(W.Forced.begin());
        ASteered = true;
        return i;
      }
    return picked;
  }
  // Its own stream: a walk's other choices stay those of its seed.
  if (!W.Options.Steer || std::uniform_real_distribution<double>(0, 1)(W.RngSteer) >= 0.7) return picked;
  // Among the entries not chosen yet, those offered least often so far:
  // an entry a rare menu offers goes first.
  std::vector<size_t> fresh;
  int64_t least = 0;
  for (size_t i = 0; i < ALeaves.size(); ++i) {
    const std::string key = EntryKey(AMenu, ALeaves[i].first);
    if (W.Chosen.count(key) || W.Options.ChosenBefore.count(key) || W.Blocked.count(key)) continue;
    const int64_t offers = W.OfferCounts[key];
    if (fresh.empty() || offers < least) {
      fresh.clear();
      least = offers;
    }
    if (offers == least) fresh.push_back(i);
  }
  if (fresh.empty()) return picked;
  const size_t i = fresh[static_cast<size_t>(W.RngSteer() % fresh.size())];
  ASteered = i != picked;
  return i;
}

std::string TWalkSteps::MenuNameOf(TPopupMenu* M) {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  const std::pair<TpvxGridZone*, const char*> zones[] = {{g->YAxisZone(), "row header menu"},
                                                         {g->XAxisZone(), "column header menu"},
                                                         {g->DataZone(), "data menu"},
                                                         {g->YDimsZone(), "field menu"},
                                                         {g->XDimsZone(), "field menu"},
                                                         {g->PageDimsZone(), "field menu"},
                                                         {g->CaptionZone(), "caption menu"},
                                                         {g->StatusZone(), "status bar menu"},
                                                         {W.Form->CubeGrid->DataZone(), "sources table menu"}};
  for (const auto& [zone, name] : zones)
    if (zone->GetPopupMenu() == M) return name;
  return {};
}

TMenuItem* TWalkSteps::ChooseFromMenu(TPopupMenu* M) {
  // A click past the edge of its zone (a field button scrolled partly out
  // of its zone, or a place of the status band) lies under the zone beside
  // it: the menu that opens is that zone's, and its choice counts as that
  // menu's.
  const std::string opened = MenuNameOf(M);
  if (!opened.empty() && opened != FMenuSource) {
    Say(std::string(FMenuSource == "field menu" ? "the button" : "the click") + " lies off its zone: the " + opened +
        " opened");
    FMenuSource = opened;
  }
  std::vector<std::pair<std::string, TMenuItem*>> leaves;
  std::function<void(TMenuItem*, const std::string&)> walk = [&](TMenuItem* AItem, const std::string& APath) {
    for (int32_t i = 0; i < AItem->Count(); ++i) {
      TMenuItem* it = AItem->Items(i);
      if (!it->Visible || it->IsSeparator()) continue;
      const std::string p = APath.empty() ? it->Caption() : APath + " > " + it->Caption();
      if (it->Count() > 0) {
        if (it->Enabled) walk(it, p);
      } else {
        W.Offered.insert(EntryKey(FMenuSource, p));
        ++W.OfferCounts[EntryKey(FMenuSource, p)];
        if (it->Enabled) leaves.emplace_back(p, it);
      }
    }
  };
  walk(M->Items(), "");
  size_t chosen = 0;
  bool steered = false;
  if (!FTarget.empty()) {
    // The final phase: its entry, or the menu closed without a word.
    while (chosen < leaves.size() && EntryKey(FMenuSource, leaves[chosen].first) != FTarget) ++chosen;
    if (chosen == leaves.size()) return nullptr;
    FTargetHit = true;
  } else if (leaves.empty() || (FPrefer.empty() && Chance(0.05))) {
    Say("menu closed");
    return nullptr;
  } else {
    // A step after the editors picks among their entries when the menu
    // has any.
    std::vector<std::pair<std::string, TMenuItem*>> preferred;
    for (const auto& leaf : leaves)
      if (UnderEntry(leaf.second, FPrefer)) preferred.push_back(leaf);
    if (!preferred.empty()) leaves = preferred;
    chosen = Steer(FMenuSource, leaves, &Pick(leaves) - leaves.data(), steered);
  }
  const auto& [path, item] = leaves[chosen];
  W.Chosen.insert(EntryKey(FMenuSource, path));
  Say("choose \"" + path + "\"" + (steered ? " (steered)" : !FTarget.empty() ? " (final)" : ""));
  if (IsExportEntry(item)) FExports.NoteExport(FMenuExportSource);
  if (FMenuSource == "data menu" && item->Caption() == Res("sCopy")) W.MarkClipboard();
  // A sort direction chosen from a field button's menu: the order after
  // the step is judged by this click.
  if (FMenuSource == "field menu" && UnderEntry(item, {Res("sSort")}) &&
      (item->Caption() == Res("sAscending") || item->Caption() == Res("sDescending"))) {
    TpvxSliceGrid* g = W.Form->MDGrid.get();
    for (TpvxSliceItemsZone* z : {g->YDimsZone(), g->XDimsZone()})
      if (z->GetPopupMenu() == M) {
        W.SortClicked = pvxFieldItemAs<TpvxAxisField>(pvxFieldItemOf(z->GetItem(z->PopupIndex())));
        W.SortClickedDesc = item->Caption() == Res("sDescending");
      }
  }
  if (item->Caption() == Res("sSortByYSelection")) W.FocusedSort = 1;
  if (item->Caption() == Res("sSortByXSelection")) W.FocusedSort = 2;
  // One node expanded or collapsed from its header: a state a layout
  // does not hold.
  if (FMenuSource == "row header menu" || FMenuSource == "column header menu") {
    W.NodeStatesByHand |=
        UnderEntry(item, {Res("sExpand"), Res("sCollapse"), Res("sExpandGroup"), Res("sCollapseGroup")});
    // "Expand all" or "Collapse all" on the grand total sets its one
    // node's state, which no field holds, so a layout does not either.
    TpvxSliceGrid* g = W.Form->MDGrid.get();
    const TpvxCellInfo* cell =
        (FMenuSource == "row header menu" ? static_cast<TpvxSliceCustomAxisZone*>(g->YAxisZone())
                                          : static_cast<TpvxSliceCustomAxisZone*>(g->XAxisZone()))
            ->PopupInfo();
    W.NodeStatesByHand |= cell != nullptr && cell->Data.CellProperties.Contains(pca_GrandTotal) &&
                          UnderEntry(item, {Res("sExpandAll"), Res("sCollapseAll")});
  }
  return item;
}

void TWalkSteps::StepEdit() {
  TLaterStream later(W);
  for (const char* name : {"sProperties", "sAddNewMeasure", "sDeleteMeasure", "sCreateNewGroup", "sCreateOtherGroup",
                           "sShowTopN", "sRename", "sMoveToGroup", "sCustomFilter"})
    FPrefer.push_back(Res(name));
  StepContext();
  FPrefer.clear();
}

void TWalkSteps::StepToolbar(bool AExport) {
  const int which = AExport ? Below(2) : Below(3);
  TpvxCustomToolbar* bar = nullptr;
  if (which == 0) {
    bar = W.Form->pvSliceGridToolbar1.get();
    W.Form->Pages->SetActivePageIndex(0);
    FMenuSource = "pivot toolbar";
    FMenuExportSource = exPivot;
  } else if (which == 1) {
    bar = W.Form->pvxCubeGridToolbar1.get();
    W.Form->Pages->SetActivePageIndex(2);
    FMenuSource = "sources toolbar";
    FMenuExportSource = exSources;
  } else {
    bar = W.Form->pvxChartToolBar1.get();
    W.Form->Pages->SetActivePageIndex(1);
    FMenuSource = "chart toolbar";
    FMenuExportSource = exNone;
  }
  bar->UpdateState();
  std::vector<TToolButton*> buttons;
  for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
    TToolButton* b = bar->Buttons(i);
    if (b->Style() == tbsDivider || b->Style() == tbsSeparator || !b->Enabled()) continue;
    if (AExport && !(b->Style() == tbsDropDown && b->Hint() == Res("sExportTo"))) continue;
    buttons.push_back(b);
  }
  if (buttons.empty()) return Say(FMenuSource + ": no enabled button");
  TToolButton* b = Pick(buttons);
  FMenuSource += " / " + b->Hint();
  if (b->Style() == tbsDropDown && b->DropdownMenu != nullptr && (AExport || Chance(0.75))) {
    Say(FMenuSource + ": drop down");
    b->DropDown();
  } else {
    W.Chosen.insert(FMenuSource);
    W.Offered.insert(FMenuSource);
    Say("press " + FMenuSource);
    b->Click();
  }
  FMenuExportSource = exNone;
}

void TWalkSteps::StepMainMenu() {
  std::vector<std::pair<std::string, TMenuItem*>> leaves;
  std::function<void(TMenuItem*, const std::string&)> walk = [&](TMenuItem* AItem, const std::string& APath) {
    for (int32_t i = 0; i < AItem->Count(); ++i) {
      TMenuItem* it = AItem->Items(i);
      if (!it->Visible || it->IsSeparator()) continue;
      const std::string p = APath.empty() ? it->Caption() : APath + " > " + it->Caption();
      if (it->Count() > 0)
        walk(it, p);
      else {
        W.Offered.insert(EntryKey("main menu", p));
        ++W.OfferCounts[EntryKey("main menu", p)];
        if (it->Enabled) leaves.emplace_back(p, it);
      }
    }
  };
  walk(W.Form->MainMenu1->Items(), "");
  if (leaves.empty()) return Say("main menu empty");
  bool steered = false;
  const auto& [path, item] = leaves[Steer("main menu", leaves, &Pick(leaves) - leaves.data(), steered)];
  W.Chosen.insert(EntryKey("main menu", path));
  Say("main menu \"" + path + "\"" + (steered ? " (steered)" : ""));
  item->Click();
}
}  // namespace walk
