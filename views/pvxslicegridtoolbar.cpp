/*
 * Builds the slice grid's toolbar: a shared list of item classes, the bar that binds them to one
 * grid, and what each button or drop-down does. The items keep no state; each handler gets the bar
 * as its sender, asks GridOf for the bound grid and works on that grid's slice or cube, so a
 * missing grid or slice turns a click into a no-op. Dialogs are reached through the callbacks of
 * pvxSliceGridDialogs, which have to be set before the buttons that need them are enabled or do
 * anything. Drop-down menus find the grid again when opened or clicked, so they follow a change of
 * binding.
 */
#include "views/pvxslicegridtoolbar.h"

#include <filesystem>
#include <memory>

#include "cube/pvxcube.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "rtl/locale_compare.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxgridexport.h"
#include "views/pvxslicegrid.h"

namespace {


// Replaces the last extension or adds one if there is none: both "sales" and "sales.txt" become
// "sales.mdc" for ".mdc".
std::string ChangeExt(const std::string& AName, const char* AExt) {
  std::filesystem::path p(AName);
  p.replace_extension(AExt);
  return p.string();
}

// The extension of a file name, dot included, matched without case: a file
// saved as "SALES.MDC" opens as a cube file.
bool HasExt(const std::string& AName, const char* AExt) {
  return SameText(std::filesystem::path(AName).extension().string(), AExt);
}

// The cube filter must stay first: the save button takes FilterIndex 1 as "write a cube" and any
// other index as "write a layout".
std::string FileFilter() { return pvxResText("sCubeFilter") + "|" + pvxResText("sSchemaFilter"); }

// Dereferences the slice and its cube without a test, so callers must have checked both. AAppend
// adds the file to the loaded cube instead of loading it afresh.
void LoadFile(TpvxSliceGrid* AGrid, const std::string& AName, bool AAppend) {
  TpvxSlice* s = AGrid->Slice();
  if (AAppend)
    s->Cube()->AppendFromFile(AName);
  else
    s->Cube()->LoadFromFile(AName);
}

// The menu is passed as the item's owner, so callers don't delete the returned pointer. An empty
// AClick leaves OnClick unset, for separators (caption "-") and for callers that attach their own
// handler afterwards.
TMenuItem* AddEntry(TPopupMenu* AMenu, const std::string& ACaption, std::function<void()> AClick) {
  auto* item = new TMenuItem(AMenu);
  item->SetCaption(ACaption);
  if (AClick) item->OnClick = [AClick](TObject*) { AClick(); };
  AMenu->Items()->Add(item);
  return item;
}

// Builds the three-way sort menu of one axis: ARows picks the row headers' container (Y),
// otherwise the column headers' (X). Names and Types run in parallel, so entry i must mean the
// same sort in both.
TPopupMenu* SortMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar, bool ARows) {
  auto* m = new TPopupMenu(AOwner);
  static constexpr const char* Names[3] = {"sSortByValues", "sSortByTotals", nullptr};
  static constexpr TpvxTypeSortAxis Types[3] = {md_tsa_ByAxisValue, md_tsa_ByTotalValue, md_tsa_BySelected};
  // Looked up at each use rather than captured once, because the bar may be bound to another grid,
  // or the grid to another slice, after the menu was built. Nil when either is absent.
  auto axis = [AToolbar, ARows]() -> TpvxAxisContainer* {
    TpvxSliceGrid* g = TpvxSliceGridToolbarItem::GridOf(AToolbar);
    if (!g || !g->Slice()) return nullptr;
    return ARows ? g->Slice()->YAxisContainer() : g->Slice()->XAxisContainer();
  };
  for (int32_t i = 0; i < 3; ++i) {
    // The third name is null because its caption depends on the axis: i = 2 gives
    // "sSortByYSelection" for rows and "sSortByXSelection" for columns.
    std::string caption = pvxResText(Names[i] ? Names[i] : (ARows ? "sSortByYSelection" : "sSortByXSelection"));
    TMenuItem* item = AddEntry(m, caption, [AToolbar, axis, i] {
      // A sort by value takes the cell focused now (see the data menu's).
      if (TpvxSliceGrid* g = TpvxSliceGridToolbarItem::GridOf(AToolbar)) g->DataZone()->SelectionChanged(nullptr);
      if (TpvxAxisContainer* a = axis()) a->SetDefaultTypeSort(Types[i]);
    });
    item->RadioItem = true;
    item->GroupIndex = 1;
  }
  // The check mark is set at each opening, since the sort type can also change outside this menu.
  // Without an axis all three entries end up unchecked.
  m->OnPopup = [m, axis](TObject*) {
    TpvxAxisContainer* a = axis();
    for (int32_t i = 0; i < 3; ++i) m->Items()->Items(i)->SetChecked(a && a->DefaultTypeSort() == Types[i]);
  };
  return m;
}

// Shared by the three measure buttons, which differ only in the APage they hand to the dialog. The
// measure comes from the data zone's selection; -1 means there is none, and no dialog opens.
void EditMeasure(TpvxCustomToolbar* Sender, int32_t APage) {
  TpvxSliceGrid* g = TpvxSliceGridToolbarItem::GridOf(Sender);
  if (!g || !pvxSliceGridDialogs().EditMeasure) return;
  int32_t m = g->DataZone()->GetSelectedMeasure();
  if (m == -1) return;
  pvxSliceGridDialogs().EditMeasure(g, m, APage);
}

}  // namespace

// ------------------------------------------------------------ the list

TpvxToolbarItems* SliceGridToolbarItems() {
  // Built on the first call, so code that registers an item during static initialisation still
  // finds a complete list, whatever order the source files are initialised in.
  static TpvxToolbarItems* items = [] {
    auto* l = new TpvxToolbarItems();
    l->Register(pvxToolbarItemClass<TpvxSaveSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxOpenSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxClearSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxExportToSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxTransposeSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxHideRowZerosSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxHideColZerosSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxRowSortSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxColSortSliceToolbarItem>());
    l->Register(pvxToolbarItemClass<TpvxEditMeasuresSliceToolbarItems>());
    l->Register(pvxToolbarItemClass<TpvxDataHighlightSliceToolbarItems>());
    l->Register(pvxToolbarItemClass<TpvxDisplayFormatSliceToolbarItems>());
    l->Register(pvxToolbarItemClass<TpvxFieldListSliceToolbarItems>());
    l->Register(pvxToolbarItemClass<TpvxInformationSliceToolbarItems>());
    return l;
  }();
  return items;
}

// Going through SliceGridToolbarItems puts the standard items in the list before a caller's item
// is added or removed.
void pvxRegisterSliceGridToolbarItem(TpvxToolbarItemClass AItem) { SliceGridToolbarItems()->Register(AItem); }
void pvxUnregisterSliceGridToolbarItem(TpvxToolbarItemClass AItem) { SliceGridToolbarItems()->Unregister(AItem); }

// One set of callbacks for the whole program. A callback may be unset, so test it before calling,
// as the handlers below do.
TpvxSliceGridDialogs& pvxSliceGridDialogs() {
  static TpvxSliceGridDialogs dialogs;
  return dialogs;
}

// Refills the menu each time it opens, so filters registered later show up too. Each entry carries
// its filter index as its tag: the entry for filter 2 calls AExport(2).
void pvxFillExportMenu(TPopupMenu* AMenu, std::function<void(int32_t AFilterIndex)> AExport) {
  AMenu->OnPopup = [AMenu, AExport](TObject*) {
    // Without this the entries would pile up: with three filters, the second opening would show
    // six.
    AMenu->Items()->Clear();
    for (int32_t i = 0; i < pvxExportFilterCount(); ++i) {
      TMenuItem* item = AddEntry(AMenu, pvxExportFilterDescription(i) + "...", nullptr);
      item->SetTag(i);
      // Set after AddEntry returns because the handler needs the item itself to read the tag back.
      // It captures the item by value, as the loop variable is gone by the time of the click.
      item->OnClick = [AExport, item](TObject*) {
        pvxRunExportGuarded([&] { AExport(static_cast<int32_t>(item->Tag())); });
      };
    }
  };
}

// ------------------------------------------------------------ the bar

TpvxSliceGridToolbar::TpvxSliceGridToolbar(TComponent* AOwner) : TpvxControlToolbar(AOwner) { CreateChildren(); }

// The cast is unchecked: the bound control must be a TpvxSliceGrid or null, which SetSliceGrid
// guarantees by its parameter type.
TpvxSliceGrid* TpvxSliceGridToolbar::SliceGrid() const { return static_cast<TpvxSliceGrid*>(BoundControl()); }

void TpvxSliceGridToolbar::SetSliceGrid(TpvxSliceGrid* Value) { SetBoundControl(Value); }

TpvxToolbarItems* TpvxSliceGridToolbar::GetItems() { return SliceGridToolbarItems(); }

TImageList* TpvxSliceGridToolbar::GetImageList() { return pvxImageResources()->GetToolImages(); }


// ------------------------------------------------------------ the items

TpvxSliceGrid* TpvxSliceGridToolbarItem::GridOf(TpvxCustomToolbar* Sender) {
  // Nil both for a bar of another class and for a slice bar with no grid bound, so callers need a
  // single test.
  auto* t = dynamic_cast<TpvxSliceGridToolbar*>(Sender);
  return t ? t->SliceGrid() : nullptr;
}

// The default condition for the items: grid, slice and cube must all be present. The dialog items
// call it and add their own condition.
bool TpvxSliceGridToolbarItem::GetEnabled(TpvxCustomToolbar* Sender) const {
  TpvxSliceGrid* g = GridOf(Sender);
  return g && g->Slice() && g->Slice()->Cube();
}

std::string TpvxSaveSliceToolbarItem::GetHint() const { return pvxResText("sSave"); }
void TpvxSaveSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  TpvxSliceGrid* g = GridOf(Sender);
  if (!g || !g->Slice() || !g->Slice()->Cube()) return;
  TFileDialogOptions o;
  o.Filter = FileFilter();
  o.OverwritePrompt = true;
  if (!pvxDialogs()->SaveFile(o)) return;
  // The chosen filter decides the format, not the typed extension: "report.mds" saved under the
  // cube filter is written as "report.mdc". The layout branch names the parts to store along with
  // it: groups, filters and charts.
  if (o.FilterIndex == 1)
    g->Slice()->Cube()->SaveToFile(ChangeExt(o.FileName, ".mdc"), nullptr);
  else
    g->Slice()->SaveToFile(ChangeExt(o.FileName, ".mds"), {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
}

std::string TpvxOpenSliceToolbarItem::GetHint() const { return pvxResText("sLoad"); }
void TpvxOpenSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  TpvxSliceGrid* g = GridOf(Sender);
  if (!g || !g->Slice() || !g->Slice()->Cube()) return;
  TFileDialogOptions o;
  o.Filter = FileFilter();
  if (!pvxDialogs()->OpenFile(o)) return;
  // Here the file's extension decides, not the filter. A name with neither extension loads
  // nothing.
  if (HasExt(o.FileName, ".mdc"))
    LoadFile(g, o.FileName, false);
  else if (HasExt(o.FileName, ".mds"))
    g->Slice()->LoadFromFile(o.FileName);
}
TPopupMenu* TpvxOpenSliceToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  auto* m = new TPopupMenu(AOwner);
  m->Images = pvxImageResources()->GetToolImages();
  // kind 0 loads a cube, 1 appends one, 2 loads a layout.
  auto open = [AToolbar](int32_t AKind) {
    TpvxSliceGrid* g = GridOf(AToolbar);
    if (!g || !g->Slice() || !g->Slice()->Cube()) return;
    TFileDialogOptions o;
    o.DefaultExt = AKind == 2 ? "mds" : "mdc";
    o.Filter = pvxResText(AKind == 2 ? "sSchemaFilter" : "sCubeFilter");
    if (!pvxDialogs()->OpenFile(o)) return;
    // The inner lambda borrows g, o and AKind by reference, so it has to run before open returns.
    pvxRunGuarded([&] {
      if (AKind == 2)
        g->Slice()->LoadFromFile(o.FileName);
      else
        LoadFile(g, o.FileName, AKind == 1);
    });
  };
  AddEntry(m, pvxResText("sCubeLoad"), [open] { open(0); });
  AddEntry(m, pvxResText("sCubeLoadAdditional"), [open] { open(1); });
  AddEntry(m, "-", nullptr);
  AddEntry(m, pvxResText("sSchemaLoad"), [open] { open(2); });
  return m;
}

std::string TpvxClearSliceToolbarItem::GetHint() const { return pvxResText("sClearGrid"); }
// Needs only a slice, as it clears the slice and doesn't touch the cube here.
void TpvxClearSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && g->Slice()) g->Slice()->Clear();
}

std::string TpvxExportToSliceToolbarItem::GetHint() const { return pvxResText("sExportTo"); }
TPopupMenu* TpvxExportToSliceToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  auto* m = new TPopupMenu(AOwner);
  m->Images = pvxImageResources()->GetToolImages();
  // The menu is empty until it is first opened; pvxFillExportMenu then lists the filters, and the
  // chosen index is turned back into a filter at the click.
  pvxFillExportMenu(m, [AToolbar](int32_t AIndex) {
    if (TpvxSliceGrid* g = GridOf(AToolbar)) g->Export(pvxExportFilterAt(AIndex));
  });
  return m;
}

std::string TpvxTransposeSliceToolbarItem::GetHint() const { return pvxResText("sTranspose"); }
void TpvxTransposeSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && g->Slice()) g->Slice()->Transpose();
}

std::string TpvxHideRowZerosSliceToolbarItem::GetHint() const { return pvxResText("sHideRowZeros"); }
// Read from the slice rather than remembered by the item, so the button also shows changes made
// elsewhere, and several bars on one grid agree.
bool TpvxHideRowZerosSliceToolbarItem::GetChecked(TpvxCustomToolbar* Sender) const {
  TpvxSliceGrid* g = GridOf(Sender);
  return g && g->Slice() && g->Slice()->HideRowZeros();
}
void TpvxHideRowZerosSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && g->Slice()) g->Slice()->SetHideRowZeros(!g->Slice()->HideRowZeros());
}

std::string TpvxHideColZerosSliceToolbarItem::GetHint() const { return pvxResText("sHideColZeros"); }
bool TpvxHideColZerosSliceToolbarItem::GetChecked(TpvxCustomToolbar* Sender) const {
  TpvxSliceGrid* g = GridOf(Sender);
  return g && g->Slice() && g->Slice()->HideColZeros();
}
// Flips the slice's current value, so the click and GetChecked work from the same state.
void TpvxHideColZerosSliceToolbarItem::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && g->Slice()) g->Slice()->SetHideColZeros(!g->Slice()->HideColZeros());
}

std::string TpvxRowSortSliceToolbarItem::GetHint() const { return pvxResText("sRowSort"); }
TPopupMenu* TpvxRowSortSliceToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  return SortMenu(AOwner, AToolbar, true);
}
std::string TpvxColSortSliceToolbarItem::GetHint() const { return pvxResText("sColSort"); }
TPopupMenu* TpvxColSortSliceToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  return SortMenu(AOwner, AToolbar, false);
}

std::string TpvxEditMeasuresSliceToolbarItems::GetHint() const { return pvxResText("sEditMeasures"); }
void TpvxEditMeasuresSliceToolbarItems::DoClick(TpvxCustomToolbar* Sender) const { EditMeasure(Sender, 0); }
std::string TpvxDataHighlightSliceToolbarItems::GetHint() const { return pvxResText("sDataMarker"); }
// Same dialog as the measure button, opened with page 3; the display format button passes 4.
// Renumbering the dialog's pages means changing these calls.
void TpvxDataHighlightSliceToolbarItems::DoClick(TpvxCustomToolbar* Sender) const { EditMeasure(Sender, 3); }
std::string TpvxDisplayFormatSliceToolbarItems::GetHint() const { return pvxResText("sDisplayFormat"); }
void TpvxDisplayFormatSliceToolbarItems::DoClick(TpvxCustomToolbar* Sender) const { EditMeasure(Sender, 4); }
std::string TpvxFieldListSliceToolbarItems::GetHint() const { return pvxResText("sFieldList"); }
// Tests the callback again, so a call that doesn't go through GetEnabled can't invoke an empty
// one.
void TpvxFieldListSliceToolbarItems::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && pvxSliceGridDialogs().ShowFieldList)
    pvxSliceGridDialogs().ShowFieldList(g);
}
std::string TpvxInformationSliceToolbarItems::GetHint() const { return pvxResText("sInformation"); }
void TpvxInformationSliceToolbarItems::DoClick(TpvxCustomToolbar* Sender) const {
  if (TpvxSliceGrid* g = GridOf(Sender); g && pvxSliceGridDialogs().ShowInformation)
    pvxSliceGridDialogs().ShowInformation(g);
}

// The dialog buttons are enabled once their dialog is installed.
bool TpvxEditMeasuresSliceToolbarItems::GetEnabled(TpvxCustomToolbar* Sender) const {
  // The base class is named explicitly, since a plain GetEnabled would call this override again. A
  // selected measure is not part of the condition: without one the button stays enabled and
  // EditMeasure returns without a dialog.
  return TpvxSliceGridToolbarItem::GetEnabled(Sender) && pvxSliceGridDialogs().EditMeasure != nullptr;
}
bool TpvxDataHighlightSliceToolbarItems::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxSliceGridToolbarItem::GetEnabled(Sender) && pvxSliceGridDialogs().EditMeasure != nullptr;
}
bool TpvxDisplayFormatSliceToolbarItems::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxSliceGridToolbarItem::GetEnabled(Sender) && pvxSliceGridDialogs().EditMeasure != nullptr;
}
// Depends on its own callback, so the field list button can be enabled while the measure buttons
// are not.
bool TpvxFieldListSliceToolbarItems::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxSliceGridToolbarItem::GetEnabled(Sender) && pvxSliceGridDialogs().ShowFieldList != nullptr;
}
bool TpvxInformationSliceToolbarItems::GetEnabled(TpvxCustomToolbar* Sender) const {
  return TpvxSliceGridToolbarItem::GetEnabled(Sender) && pvxSliceGridDialogs().ShowInformation != nullptr;
}
