/*
 * Builds the toolbar that drives one bound chart. The bar takes its buttons from one shared list
 * of item classes, and an item holds no chart of its own: it gets the toolbar as Sender and asks
 * ChartOf for the chart on each call. Clicks go straight to the chart's setters. Changes come back
 * as a TpvxChartAction through ExecuteAction, which puts the current series kind on the style
 * button. The data settings and data manager buttons also need a dialog installed in
 * pvxChartDialogs.
 */
#include "views/pvxcharttoolbar.h"

#include "cube/pvxcube.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "slice/pvxslice.h"
#include "views/pvxchartview.h"

namespace {


// The style menu's entries, in the order of the series kinds.
struct TStyleEntry {
  // A resource key, turned into the shown text by pvxResText when the menu is built.
  const char* Caption;
  // Index into the list from GetChartImages, shared by the menu entry and the style button.
  int32_t Image;
};
// The position in this table is cast to TpvxSeriesType, so the order must match kChartSeries in
// pvxchartview.cpp: entry 4 is the pie in both. The images jump from 11 to 13 because 12 is the
// copy button's.
constexpr TStyleEntry kStyles[] = {{"sChartStyleBar", 7},   {"sChartStyleLine", 8}, {"sChartStylePoint", 9},
                                   {"sChartStyleArea", 10}, {"sChartStylePie", 11}, {"sChartStyleHorizBar", 13}};

}  // namespace

// A kind outside the table falls back to the bar image: 4 gives 11, while -1 and 6 both give 7.
int32_t pvxChartStyleImage(int32_t ASeriesType) {
  return ASeriesType >= 0 && ASeriesType < static_cast<int32_t>(std::size(kStyles)) ? kStyles[ASeriesType].Image
                                                                                    : kStyles[0].Image;
}

TpvxChartDialogs& pvxChartDialogs() {
  static TpvxChartDialogs dialogs;
  return dialogs;
}

// ------------------------------------------------------------ the list

TpvxToolbarItems* ChartToolbarItems() {
  // The lambda runs on the first call only, so items registered later through
  // pvxRegisterChartToolbarItem come after these nine. The static is a plain pointer, so no
  // destructor runs for the list at program exit.
  static TpvxToolbarItems* items = [] {
    auto* l = new TpvxToolbarItems();
    l->Register(pvxToolbarItemClass<TpvxSaveTemplateToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxOpenTemplateToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxChartStyleToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxFrozenToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxDataPropertyToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxMarksToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxLegendToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxDataManagerToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxCopyToolbarItem>());
    return l;
  }();
  return items;
}

void pvxRegisterChartToolbarItem(TpvxToolbarItemClass AItem) { ChartToolbarItems()->Register(AItem); }
void pvxUnregisterChartToolbarItem(TpvxToolbarItemClass AItem) { ChartToolbarItems()->Unregister(AItem); }

// ------------------------------------------------------------ the bar

TpvxChartToolBar::TpvxChartToolBar(TComponent* AOwner) : TpvxControlToolbar(AOwner) { CreateChildren(); }

// Leaves the chart's listeners while this class is still whole.
TpvxChartToolBar::~TpvxChartToolBar() { SetChart(nullptr); }

TpvxCustomChart* TpvxChartToolBar::Chart() const { return static_cast<TpvxCustomChart*>(BoundControl()); }

// Null unbinds the bar. The style button is refreshed at once, since a newly bound chart may
// already have another kind than the one shown.
void TpvxChartToolBar::SetChart(TpvxCustomChart* Value) {
  Bind(Value, Value ? Value->ListnersManager() : nullptr);
  ShowSeriesKind();
}

void TpvxChartToolBar::ShowSeriesKind() {
  // The destructor comes through here by way of SetChart(nullptr), when there is no button left to
  // bring up to date.
  if (!Chart() || IsDestroying()) return;
  if (TToolButton* b = ButtonOf(pvxToolbarItemClass<TpvxChartStyleToolbarItem>()))
    b->SetImageIndex(pvxChartStyleImage(Chart()->pvSeriesType()));
}

TpvxToolbarItems* TpvxChartToolBar::GetItems() { return ChartToolbarItems(); }

TImageList* TpvxChartToolBar::GetImageList() { return pvxImageResources()->GetChartImages(); }

bool TpvxChartToolBar::ExecuteAction(TBasicAction* Action) {
  const bool answered = TpvxControlToolbar::ExecuteAction(Action);
  // The base class handles the action first. The owner test then leaves out actions that come from
  // anything but the bound chart, and the result stays the base class's answer.
  auto* a = dynamic_cast<TpvxChartAction*>(Action);
  if (a && Chart() && a->Owner() == static_cast<TComponent*>(Chart())) ShowSeriesKind();
  return answered;
}

// ------------------------------------------------------------ the items

TpvxCustomChart* TpvxChartToolbarItem::ChartOf(TpvxCustomToolbar* Sender) {
  // Null for a toolbar of another class as well as for an unbound one, so callers test only the
  // result.
  auto* t = dynamic_cast<TpvxChartToolBar*>(Sender);
  return t ? t->Chart() : nullptr;
}

bool TpvxChartToolbarItem::GetEnabled(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  return c && c->Slice() && c->Slice()->Cube();
}

std::string TpvxSaveTemplateToolbarItem::GetHint() const { return pvxResText("sChartSaveTemplate"); }
void TpvxSaveTemplateToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->SaveTemplate("");
}

std::string TpvxOpenTemplateToolbarItem::GetHint() const { return pvxResText("sChartOpenTemplate"); }
void TpvxOpenTemplateToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->LoadTemplate("");
}

std::string TpvxChartStyleToolbarItem::GetHint() const { return pvxResText("sChartStyle"); }
TPopupMenu* TpvxChartStyleToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  auto* m = new TPopupMenu(AOwner);
  m->Images = pvxImageResources()->GetChartImages();
  // Null when the owner is not a tool button; the menu still works then, and only the button image
  // is left alone.
  auto* button = dynamic_cast<TToolButton*>(AOwner);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kStyles)); ++i) {
    auto* item = new TMenuItem(m);
    item->SetCaption(pvxResText(kStyles[i].Caption));
    item->ImageIndex = kStyles[i].Image;
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->SetTag(i);
    // The chart is looked up at click time, so the menu follows a toolbar that was bound to
    // another chart meanwhile. The index is captured by value: entry 1 selects pvxChartSeries(1),
    // the line class, and shows image 8.
    item->OnClick = [AToolbar, button, i](TObject*) {
      pvxRunGuarded([&] {
        if (TpvxCustomChart* c = ChartOf(AToolbar)) c->SetSeriesType(pvxChartSeries(static_cast<TpvxSeriesType>(i)));
      });
      if (button) button->SetImageIndex(kStyles[i].Image);
    };
    m->Items()->Add(item);
  }
  // The radio marks are worked out at each opening, because the kind can also change without this
  // menu. Without a chart no entry is checked.
  m->OnPopup = [m, AToolbar](TObject*) {
    TpvxCustomChart* c = ChartOf(AToolbar);
    for (int32_t i = 0; i < m->Items()->Count(); ++i)
      m->Items()->Items(i)->SetChecked(c && c->SeriesType() == pvxChartSeries(static_cast<TpvxSeriesType>(i)));
  };
  return m;
}
void TpvxChartStyleToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TToolButton* b = Sender->ButtonOf(pvxToolbarItemClass<TpvxChartStyleToolbarItem>())) b->DropDown();
}

std::string TpvxFrozenToolbarItem::GetHint() const { return pvxResText("sChartFrozen"); }
bool TpvxFrozenToolbarItem::GetChecked(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  return c && c->Frozen();
}
// Turning freezing off makes the chart rebuild from its slice, see TpvxCustomChart::SetFrozen.
void TpvxFrozenToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->SetFrozen(!c->Frozen());
}

bool TpvxDataPropertyToolbarItem::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxChartToolbarItem::GetEnabled(Sender) && pvxChartDialogs().EditChartData != nullptr;
}
std::string TpvxDataPropertyToolbarItem::GetHint() const { return pvxResText("sChartDataProperty"); }
void TpvxDataPropertyToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  // Tested again here, since DoClick does not itself consult GetEnabled.
  if (c && pvxChartDialogs().EditChartData) pvxChartDialogs().EditChartData(c);
}

std::string TpvxMarksToolbarItem::GetHint() const { return pvxResText("sChartMarks"); }
bool TpvxMarksToolbarItem::GetChecked(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  return c && c->MarksShowStyle() == ssAlways;
}
// Only ssNone switches marks on; any other style goes to ssNone. The button shows as checked for
// ssAlways alone.
void TpvxMarksToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->SetMarksShowStyle(c->MarksShowStyle() == ssNone ? ssAlways : ssNone);
}

std::string TpvxLegendToolbarItem::GetHint() const { return pvxResText("sChartLegend"); }
bool TpvxLegendToolbarItem::GetChecked(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  return c && c->LegendVisible();
}
void TpvxLegendToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->SetLegendVisible(!c->LegendVisible());
}

bool TpvxDataManagerToolbarItem::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxChartToolbarItem::GetEnabled(Sender) && pvxChartDialogs().ManageData != nullptr;
}
std::string TpvxDataManagerToolbarItem::GetHint() const { return pvxResText("sChartDataManager"); }
void TpvxDataManagerToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  TpvxCustomChart* c = ChartOf(Sender);
  // The dialog gets the slice and not the chart, so a chart without a slice must be stopped here.
  if (c && c->Slice() && pvxChartDialogs().ManageData) pvxChartDialogs().ManageData(c->Slice());
}

std::string TpvxCopyToolbarItem::GetHint() const { return pvxResText("sCopy"); }
void TpvxCopyToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxCustomChart* c = ChartOf(Sender)) c->CopyToClipboard();
}
