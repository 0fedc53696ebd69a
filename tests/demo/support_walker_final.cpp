// The walker's final phase: once a walk's timed part ends, one step per
// menu entry no walk chose yet, which sets up what the entry needs (an
// example showing a date or time field, a group, a collapsed group), opens
// the menu where a user does (the field button, the header, the measure of
// the measures' drop-down...) and chooses the entry; the usual checks run
// after each such step.
#include <functional>

#include "editors/pvxfieldlist.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_walker_steps.h"
#include "views/pvxcubegrid.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

namespace walk {

namespace {

// The menu name of the drill-through window's toolbar in the entries' keys.
const std::string kDetailToolbar = "detail window toolbar";

// What an entry needs chosen first where it is not offered, tried in
// turn: a group, a group collapsed or expanded, a node collapsed, a Top-N.
std::vector<std::string> Prerequisites(const std::string& APath) {
  const std::string create = Res("sMoveToGroup") + " > " + Res("sCreateNew") + "...";
  if (APath == Res("sDeleteGroup") || APath == Res("sRenameGroup") || APath.rfind(Res("sMoveToGroup") + " > ", 0) == 0)
    return {create};
  if (APath == Res("sExpandGroup")) return {create, Res("sCollapseGroup")};
  if (APath == Res("sCollapseGroup") || APath == Res("sMoveFromGroup")) return {create, Res("sExpandGroup")};
  // A Top-N's form may be cancelled: twice.
  if (APath == Res("sClearTopN")) return {Res("sShowTopN"), Res("sShowTopN")};
  if (APath == Res("sExpand")) return {Res("sCollapse")};
  if (APath == Res("sCollapse")) return {Res("sExpand")};
  return {};
}

}  // namespace

}  // namespace walk

std::vector<std::string> WalkRequiredEntries() {
  using walk::Res;
  std::vector<std::string> r;
  const std::string head = "field menu / " + Res("sSplits") + " > ";
  r.push_back(head + Res("sDateAttribute"));
  r.push_back(head + Res("sTimeAttribute"));
  for (const char* d : {"sYear", "sMonth", "sDay", "sDayOfWeek", "sQuarter", "sWeekNumber", "sDayOfYear"})
    r.push_back(head + Res("sDateSplits") + " > " + Res(d));
  for (const char* t : {"sHour", "sMinute", "sSecond", "sMillisecond"})
    r.push_back(head + Res("sTimeSplits") + " > " + Res(t));
  for (const char* menu : {"row header menu / ", "column header menu / "})
    for (const char* e :
         {"sDeleteGroup", "sRenameGroup", "sExpandGroup", "sCollapseGroup", "sExpandAll", "sCollapseAll"})
      r.push_back(menu + Res(e));
  return r;
}

namespace walk {

void TWalkSteps::FinalOpenHeaders(TpvxSliceCustomAxisZone* AZone, const std::string& AName) {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  AZone->EnsureLayout();
  const TRect cb = AZone->GetClientBounds();
  for (int32_t k = 0; k < AZone->Cells().Count() && k < 80 && !FTargetHit; ++k) {
    const TpvxCellInfo* c = AZone->Cells().Items(k);
    const TPoint p{cb.Left + c->BoundingRect().Left + 3, cb.Top + c->BoundingRect().Top + 3};
    if (!AZone->BoundingRect().Contains(p) || !TRect(0, 0, g->Width(), g->Height()).Contains(p)) continue;
    // A field button over the cell takes the click.
    bool covered = false;
    for (TpvxSliceItemsZone* z : ItemZones()) covered |= z->BoundingRect().Contains(p);
    if (covered) continue;
    FMenuSource = AName;
    bool handled = false;
    g->ContextPopup(p, handled);
    pvxProcessEvents();
    AZone->EnsureLayout();
  }
}

void TWalkSteps::FinalOpenMeasures() {
  for (TpvxSliceItemsZone* z : ItemZones())
    for (int32_t i = 0; i < z->GetItemCount() && !FTargetHit; ++i) {
      if (dynamic_cast<TpvxMeasuresContainer*>(z->GetItem(i)) == nullptr) continue;
      z->DropDown(i);
      pvxProcessEvents();
      auto* mp = dynamic_cast<TpvxMeasurePopup*>(z->PopupWindow());
      if (mp == nullptr || mp->PopupMenu == nullptr) continue;
      W.Dialogs.insert("popup: measures");
      for (int32_t k = 0; k < mp->DataProvider()->GetVisibleNodeCount() && !FTargetHit; ++k) {
        mp->PreparePopupMenuFor(mp->DataProvider()->GetVisibleByIndex(k));
        FMenuSource = "measure popup menu";
        mp->Menu()->Popup(0, 0);
        pvxProcessEvents();
        if (z->PopupWindow() != mp) return;
      }
      if (z->PopupWindow() == mp && !mp->Closed()) mp->CloseUp(false);
      pvxProcessEvents();
      return;
    }
}

void TWalkSteps::FinalOpenToolbar(const std::string& AMenu, bool APress) {
  const std::pair<const char*, int> bars[] = {{"pivot toolbar", 0}, {"sources toolbar", 2}, {"chart toolbar", 1}};
  for (const auto& [name, page] : bars) {
    if (AMenu.rfind(std::string(name) + " / ", 0) != 0) continue;
    TpvxCustomToolbar* bar = W.Form->pvSliceGridToolbar1.get();
    if (page == 2) bar = W.Form->pvxCubeGridToolbar1.get();
    if (page == 1) bar = W.Form->pvxChartToolBar1.get();
    W.Form->Pages->SetActivePageIndex(page);
    bar->UpdateState();
    for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
      TToolButton* b = bar->Buttons(i);
      if (!b->Enabled() || AMenu != std::string(name) + " / " + b->Hint()) continue;
      FMenuSource = AMenu;
      FMenuExportSource = page == 0 ? exPivot : page == 2 ? exSources : exNone;
      if (APress) {
        W.Chosen.insert(AMenu);
        Say("press " + AMenu + " (final)");
        b->Click();
      } else if (b->Style() == tbsDropDown && b->DropdownMenu != nullptr) {
        b->DropDown();
      }
      pvxProcessEvents();
      FMenuExportSource = exNone;
      return;
    }
  }
}

void TWalkSteps::FinalOpen(const std::string& AMenu) {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  W.Form->Pages->SetActivePageIndex(0);
  pvxProcessEvents();
  if (AMenu.rfind(kDetailToolbar, 0) == 0) {
    // A double click on a data cell opens the drill-through window, whose
    // first press is then the entry steered to.
    W.DetailTarget = FTarget;
    StepDetails();
    pvxProcessEvents();
    W.DetailTarget.clear();
    FTargetHit = W.Chosen.count(FTarget) > 0;
  } else if (AMenu == "field menu") {
    for (TpvxSliceItemsZone* z : ItemZones())
      for (int32_t i = 0; i < z->GetItemCount() && !FTargetHit; ++i) {
        // A button's corner may lie under the zone beside it, where a user
        // clicks its middle.
        const TRect r = z->GetItemRect(i), cb = z->GetClientBounds();
        TPoint p = ItemPoint(z, i);
        if (!z->BoundingRect().Contains(p)) p = {cb.Left + (r.Left + r.Right) / 2, cb.Top + (r.Top + r.Bottom) / 2};
        if (!z->BoundingRect().Contains(p)) continue;
        FMenuSource = AMenu;
        bool handled = false;
        g->ContextPopup(p, handled);
        pvxProcessEvents();
      }
  } else if (AMenu == "row header menu") {
    FinalOpenHeaders(g->YAxisZone(), AMenu);
  } else if (AMenu == "column header menu") {
    FinalOpenHeaders(g->XAxisZone(), AMenu);
  } else if (AMenu == "measure popup menu") {
    FinalOpenMeasures();
  } else if (AMenu == "data menu") {
    TpvxSliceDataZone* d = g->DataZone();
    const TRect cb = d->GetClientBounds();
    for (int32_t c = 0; c < std::min(d->GetColCount(), 6) && !FTargetHit; ++c)
      for (int32_t r = 0; r < std::min(d->GetRowCount(), 10) && !FTargetHit; ++r) {
        const TRect at = d->DataPointToRect(DataPoint(c, r));
        if (at.Right <= at.Left) continue;
        FMenuSource = AMenu;
        bool handled = false;
        g->ContextPopup({cb.Left + at.Left + 3, cb.Top + at.Top + 3}, handled);
        pvxProcessEvents();
      }
  } else if (AMenu == "caption menu" || AMenu == "status bar menu") {
    const TRect r = g->StatusZone()->BoundingRect();
    for (int32_t x = 10; x < 600 && !FTargetHit; x += 40) {
      FMenuSource = AMenu;
      bool handled = false;
      g->ContextPopup(AMenu == "caption menu" ? TPoint{20, 5} : TPoint{r.Left + x, r.Top + 5}, handled);
      pvxProcessEvents();
      if (AMenu == "caption menu") break;
    }
  } else if (AMenu == "sources table menu") {
    W.Form->Pages->SetActivePageIndex(2);
    TpvxCubeDataZone* d = W.Form->CubeGrid->DataZone();
    if (d->GetColCount() == 0 || d->GetRowCount() == 0) return;
    d->SelectCell(0, 0, true);
    const TRect cb = d->GetClientBounds();
    FMenuSource = AMenu;
    bool handled = false;
    W.Form->CubeGrid->ContextPopup({cb.Left + 40, cb.Top + 30}, handled);
    pvxProcessEvents();
  } else {
    FinalOpenToolbar(AMenu, false);
  }
}

bool TWalkSteps::FinalMainMenu(const std::string& APath) {
  std::function<TMenuItem*(TMenuItem*, const std::string&)> find = [&](TMenuItem* AItem,
                                                                       const std::string& APrefix) -> TMenuItem* {
    for (int32_t i = 0; i < AItem->Count(); ++i) {
      TMenuItem* it = AItem->Items(i);
      if (!it->Visible || it->IsSeparator()) continue;
      const std::string p = APrefix.empty() ? it->Caption() : APrefix + " > " + it->Caption();
      if (it->Count() > 0) {
        if (TMenuItem* f = find(it, p)) return f;
      } else if (p == APath && it->Enabled) {
        return it;
      }
    }
    return nullptr;
  };
  TMenuItem* item = find(W.Form->MainMenu1->Items(), "");
  if (item == nullptr) return false;
  W.Chosen.insert(EntryKey("main menu", APath));
  Say("main menu \"" + APath + "\" (final)");
  item->Click();
  return true;
}

bool TWalkSteps::FinalTry(const std::string& AMenu, const std::string& APath, int32_t ADepth) {
  if (AMenu == "main menu") return FinalMainMenu(APath);
  FTarget = EntryKey(AMenu, APath);
  FTargetHit = false;
  FinalOpen(AMenu);
  FTarget.clear();
  if (FTargetHit || ADepth >= 3) return FTargetHit;
  // Not offered here: what it needs first, then once more.
  for (const std::string& first : Prerequisites(APath)) {
    if (!FinalTry(AMenu, first, ADepth + 1)) continue;
    FTarget = EntryKey(AMenu, APath);
    FTargetHit = false;
    FinalOpen(AMenu);
    FTarget.clear();
    if (FTargetHit) return true;
  }
  return false;
}

bool TWalkSteps::FinalAddField(const std::string& AMenu, const std::string& APath) {
  // Splits show in the menus of date and time fields, the entries of
  // levels in those of an axis of two fields: such a field added from the
  // field list to the columns (whose buttons have room) or the rows.
  const bool splits = APath.rfind(Res("sSplits") + " > ", 0) == 0;
  const bool time = APath.find(Res("sTimeSplits")) != std::string::npos;
  const bool both =
      APath.find(Res("sDateAttribute")) != std::string::npos || APath.find(Res("sTimeAttribute")) != std::string::npos;
  if (!splits && AMenu != "row header menu" && AMenu != "column header menu") return false;
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  if (!pvxSliceGridDialogs().ShowFieldList) return false;
  const TpvxSlice& s = W.Form->MDSlice;
  std::vector<std::string> captions;
  for (int32_t i = 0; i < s.GetSliceFieldCount() && captions.size() < 6; ++i) {
    const TpvxSliceField* f = s.GetSliceField(i);
    const TpvxSplitManager* sm = f->GetSplitManager();
    if (splits && (sm == nullptr || (both && !(sm->CanUseDateSplit() && sm->CanUseTimeSplit())) ||
                   (time && !sm->CanUseTimeSplit()) || (!time && !both && !sm->CanUseDateSplit())))
      continue;
    captions.push_back(f->Caption());
  }
  for (const std::string& caption : captions) {
    pvxSliceGridDialogs().ShowFieldList(g);
    W.Dialogs.insert("window: field list");
    TpvxFieldEditor* e = pvxFieldEditorOf(g);
    pvxProcessEvents();
    if (e == nullptr || e->Form() == nullptr) return false;
    TpvxFieldForm* f = e->Form();
    if (!f->SelectByText(caption)) continue;
    // The areas: filters, rows, columns, measures.
    f->AreaList->SetItemIndex(AMenu == "row header menu" ? 1 : 2);
    Say("add \"" + Shorten(caption) + "\" to area " + std::to_string(f->AreaList->ItemIndex()) + " (final)");
    f->AddBtnClick();
    e->Hide();
    pvxProcessEvents();
    if (FinalTry(AMenu, APath, 0)) return true;
  }
  return false;
}

bool TWalkSteps::StepFinal(const std::string& AKey) {
  const size_t slash = AKey.find(" / ");
  if (slash == std::string::npos) return false;
  std::string menu = AKey.substr(0, slash), path = AKey.substr(slash + 3);
  // A toolbar's key holds its button's hint: "pivot toolbar / Export to / path".
  // The drill-through window's buttons are pressed in that window, opened
  // as a user opens it (FinalOpen).
  if (menu.find("toolbar") != std::string::npos) {
    const size_t second = path.find(" / ");
    if (second != std::string::npos) {
      menu = AKey.substr(0, slash + 3 + second);
      path = path.substr(second + 3);
    } else if (menu != kDetailToolbar) {
      FinalOpenToolbar(AKey, true);
      return W.Chosen.count(AKey) > 0;
    }
  }
  CloseDropDowns();
  // Zoomed out, the headers' cells are too small for their buttons.
  if (W.Form->MDGrid->Scale() != 100) {
    Say("scale back to 100% (final)");
    W.Form->MDGrid->SetScale(100);
    pvxProcessEvents();
  }
  if (FinalTry(menu, path, 0)) return true;
  // Not in the example shown: the examples in turn.
  std::vector<TTreeNode*> nodes;
  for (int32_t i = 0; i < W.Form->Tree->TopCount(); ++i) CollectNodes(W.Form->Tree->TopNode(i), nodes);
  // An example opened as its node's click opens it, nothing done by hand.
  auto openExample = [&](TTreeNode* n) {
    CloseDropDowns();
    W.HidByHand = false;
    W.NodeStatesByHand = false;
    W.Form->SelectNode(n);
    pvxProcessEvents();
  };
  for (TTreeNode* n : nodes) {
    openExample(n);
    if (FinalTry(menu, path, 0)) {
      Say("(in example \"" + TTreeView::NodeText(n) + "\")");
      return true;
    }
  }
  // Offered in no example as it opens: a field added first.
  for (TTreeNode* n : nodes) {
    openExample(n);
    if (FinalAddField(menu, path)) {
      Say("(in example \"" + TTreeView::NodeText(n) + "\")");
      return true;
    }
  }
  return false;
}

}  // namespace walk
