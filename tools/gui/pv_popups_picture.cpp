// Renders the drop-downs into PNG files, offscreen, so a person can look
// at them: a tree of check boxes with a footer, buttons and a size grip in
// each paint style, a long list with a scroll bar, and, over a generated
// orders cube and prepared by a pivot grid, the filter (grouped, and a
// single-value field), measures, fields, cube-fields and Top-N drop-downs,
// the image drop-down and its combo.
//   pv_popups_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxgroups.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvximagespopup.h"
#include "views/pvxslicegrid.h"
#include "views/pvxtopnpopup.h"

namespace {

// Fills drop-downs with sample data, brings each to a telling state and paints it into its own
// PNG. The first ones stand alone on text trees; the later ones are set up over one cube, slice
// and grid shared by the blocks of main. These run in order, so a change to the slice lasts into
// the blocks after it unless it is undone, as the single-value filter is. Each grid popup is
// closed before the next is opened, and queued calls run at the very end.
template <class T>
bool Render(T& AControl, const std::string& APath) {
  TBitmap b;
  AControl.PaintTo(&b);
  return pvxSavePicture(b, APath);
}

std::unique_ptr<TpvxCustomNodePopup> TreePopup(TpvxPaintStyle AStyle) {
  auto popup = std::make_unique<TpvxCustomNodePopup>(nullptr);
  auto p = std::make_unique<TpvxTextTreeProvider>();
  p->Kind = nkCheck;
  PpvxTreeNode europe = p->Add(nullptr, "Europe");
  PpvxTreeNode fr = p->Add(europe, "France");
  p->Add(fr, "Paris");
  p->Add(fr, "Lyon");
  PpvxTreeNode de = p->Add(europe, "Germany");
  p->Add(de, "Berlin");
  p->Add(nullptr, "Asia");
  PpvxTreeNode am = p->Add(nullptr, "America");
  p->Add(am, "Canada");
  p->Add(am, "Mexico");
  // Kept because p is empty after the move. The popup holds the provider from then on, so this
  // pointer is good only as long as the popup keeps it.
  TpvxTextTreeProvider* prov = p.get();
  popup->SetDataProvider(std::move(p));
  // Germany is left closed, so Berlin does not show, while the other branches with children are
  // open.
  prov->SetNodeExpanded(TpvxPopupNode::Tree(europe), true);
  prov->SetNodeExpanded(TpvxPopupNode::Tree(fr), true);
  prov->SetNodeExpanded(TpvxPopupNode::Tree(am), true);
  // The state for all nodes comes first; set after the two exceptions below, it would overwrite
  // them.
  prov->SetAllNodeState(cbChecked);
  prov->SetNodeState(TpvxPopupNode::Tree(de), cbGrayed);
  prov->SetNodeState(TpvxPopupNode::Tree(am), cbUnchecked);
  popup->SetPaintStyle(AStyle);
  popup->SetOptions({pwoShowFooter, pwoAllowResize});
  for (int i = 0; i < 3; ++i) popup->AddFooterButton()->ImageIndex = i;
  // Index 2 is the last of the three buttons, so they have to be added before this.
  popup->FooterControls()[2]->AnchorToLeft = false;
  popup->SetClientSize(220, 230);
  return popup;
}

// What a zone does before it shows a drop-down.
void Open(TpvxSliceGrid& AGrid, TpvxPopupWindow& APopup) {
  AGrid.PreparePopup(&APopup);
  APopup.SetOptions({pwoShowFooter, pwoAllowResize});
  APopup.PopupAt(TPoint(0, 0));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  bool ok = true;
  const char* names[4] = {"default", "standard", "flat", "xp"};
  for (int st = 0; st < 4; ++st) {
    // The loop number is cast to the paint style, so the names above must stand in the order of
    // the enumeration or the files are named after the wrong style.
    auto tree = TreePopup(static_cast<TpvxPaintStyle>(st));
    // Sends the keys l and y one after the other; Lyon is the only caption in the tree that begins
    // with them.
    std::string key = "l";
    tree->KeyPress(key);
    key = "y";
    tree->KeyPress(key);
    ok = Render(*tree, folder + "/popup_tree_" + names[st] + ".png") && ok;
  }
  {
    // A long list: scroll bar, radio buttons, scrolled to the middle.
    TpvxCustomNodePopup list(nullptr);
    auto p = std::make_unique<TpvxTextTreeProvider>();
    p->Kind = nkRadio;
    for (int i = 0; i < 100000; ++i) p->Add(nullptr, "Value " + std::to_string(i));
    TpvxTextTreeProvider* prov = p.get();
    list.SetDataProvider(std::move(p));
    list.SetOptions({pwoShowFooter, pwoAllowResize});
    list.AddFooterButton()->ImageIndex = 4;
    list.PopupAt(TPoint(0, 0));
    // The list is flat, so a row's index is also the number in its caption. Focusing row 50003 is
    // the only step here that moves the view to the middle, and the checked row 50001 lies two
    // rows above it.
    list.SetFocusedNode(prov->GetVisibleByIndex(50003));
    prov->SetNodeState(prov->GetVisibleByIndex(50001), cbChecked);
    ok = Render(list, folder + "/popup_list.png") && ok;
  }

  TpvxCube cube;
  if (!pvsample::OpenOrders(cube, 5000)) {
    std::fprintf(stderr, "cannot open the orders sample\n");
    return 1;
  }
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.SetAutoUVFilter(false);
  TpvxSliceFields* f = slice.SliceFields();
  TpvxSliceGrid grid(nullptr);
  grid.SetSlice(&slice);
  grid.SetPaintStyle(psXP);
  slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
  // Added after Region, Country is item 1 of the row fields, which the Top-N block relies on.
  slice.YAxisContainer()->AddDimension(f->GetItemByName("Country"));
  slice.XAxisContainer()->AddDimension(f->GetItemByName("Category"));
  auto* m = slice.MeasuresContainer();
  // Later blocks pick the measures by position: 0 is Amount, 1 Orders, 2 Average discount and 3
  // Quantity.
  m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
  m->AddMeasure(f->GetItemByName("Amount"), "orders", "Orders", af_Count);
  m->AddMeasure(f->GetItemByName("Discount"), "discount", "Average discount", af_Avg);
  m->AddMeasure(f->GetItemByName("Quantity"), "quantity", "Quantity", af_Sum);
  m->GetMeasure(1)->SetVisible(false);

  {
    // Country grouped: one group with some of its values filtered out,
    // the values outside every group after it.
    TpvxSliceField* country = f->GetItemByName("Country");
    // The groups are made on the cube's field, reached through the slice field, and not on the
    // slice field itself.
    auto* cf = static_cast<TpvxCommonUVField*>(dynamic_cast<TpvxCommonSliceCubeField*>(country)->CubeField());
    cf->SetCanGroup(true);
    TpvxCommonGroupManager* gm = cf->GetGroupManager();
    gm->CreateGroup("Western Europe");
    // Puts the values with indexes 0 to 2 into the group, whichever countries those are in the
    // generated data.
    for (int i = 0; i < 3; ++i) gm->AddUVInGroup(i, 0);
    auto* popup = new TpvxFilterPopup(&grid);
    popup->SetField(country);
    Open(grid, *popup);
    auto* p = popup->DataProvider();
    // Visible indexes count the rows as they are expanded at the moment, so the node is opened
    // before rows 2, 5 and 4 are addressed.
    p->SetNodeExpanded(p->GetFirstNode(), true);
    popup->ClickNodeCheck(p->GetVisibleByIndex(2), false);
    popup->ClickNodeCheck(p->GetVisibleByIndex(5), false);
    popup->SetFocusedNode(p->GetVisibleByIndex(4));
    ok = Render(*popup, folder + "/popup_filter.png") && ok;
    // Left by cancel and not by OK, as the boxes were cleared only for the picture and the slice
    // is used further on.
    popup->CancelClick(nullptr);
  }
  {
    TpvxSliceField* region = f->GetItemByName("Region");
    // Set before the popup is given the field, so that it is built for a single value.
    region->SetUVFilterType(uvft_Single);
    auto* popup = new TpvxFilterPopup(&grid);
    popup->SetField(region);
    Open(grid, *popup);
    popup->ClickNodeCheck(popup->DataProvider()->GetVisibleByIndex(1), false);
    ok = Render(*popup, folder + "/popup_filter_single.png") && ok;
    popup->CancelClick(nullptr);
    // Region stays on the rows of the shared slice, so its filter goes back to a set of values.
    region->SetUVFilterType(uvft_Set);
  }
  {
    auto* popup = new TpvxMeasurePopup(&grid);
    popup->SetContainer(m);
    Open(grid, *popup);
    popup->SetFocusedNode(popup->DataProvider()->GetVisibleByIndex(2));
    ok = Render(*popup, folder + "/popup_measures.png") && ok;
    // Its context menu over the third measure.
    popup->PreparePopupMenuFor(popup->DataProvider()->GetVisibleByIndex(2));
    ok = Render(*popup->Menu(), folder + "/popup_measures_menu.png") && ok;
    popup->OKClick(nullptr);
  }
  {
    auto* popup = new TpvxSliceFieldsPopup(&grid);
    popup->SetSlice(&slice);
    Open(grid, *popup);
    ok = Render(*popup, folder + "/popup_fields.png") && ok;
    popup->CloseUp(true);
  }
  {
    // The flat grid keeps the popup's own paint style and styles.
    auto* popup = new TpvxCubeFieldsPopup(&grid);
    popup->SetCube(&cube);
    // Gives every node a check box, whatever kind the provider would have chosen.
    popup->GetDataProvider()->OnGetNodeKind = [](TObject*, TpvxPopupNode, TpvxNodeKind& K) { K = nkCheck; };
    popup->GetDataProvider()->SetAllNodeState(cbChecked);
    popup->GetDataProvider()->SetNodeState(popup->GetDataProvider()->GetVisibleByIndex(4), cbUnchecked);
    // Open is not used here because it would have the grid prepare the popup; its other two steps
    // are repeated instead.
    popup->SetOptions({pwoShowFooter, pwoAllowResize});
    popup->PopupAt(TPoint(0, 0));
    ok = Render(*popup, folder + "/popup_cubefields.png") && ok;
    popup->CloseUp(true);
  }
  {
    // Set before the popup is filled, so that it has entries to list: the five countries with the
    // largest Amount and the two categories with the smallest Quantity.
    slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(1), m->GetMeasure(0), ttMax, 5, true);
    slice.TopNs()->SetTopN(slice.XAxisContainer()->Fields()->GetItem(0), m->GetMeasure(3), ttMin, 2, true);
    auto* popup = new TpvxTopNPopup(&grid);
    popup->SetSlice(&slice);
    Open(grid, *popup);
    popup->GetDataProvider()->SetAllNodeState(cbChecked);
    ok = Render(*popup, folder + "/popup_topn.png") && ok;
    popup->CloseUp(true);
  }
  {
    TImageList* icons = pvxImageResources()->GetContinuousHighlightsImages();
    TpvxImageCombo combo(nullptr);
    combo.SetImages(icons);
    combo.SetNoImageText("No icon");
    combo.SetImageIndex(12);
    ok = Render(combo, folder + "/image_combo.png") && ok;
    // An index of -1 means no image, and the combo shows its text instead.
    combo.SetImageIndex(-1);
    ok = Render(combo, folder + "/image_combo_none.png") && ok;
    // The click opens the drop-down, so Popup() is asked for only after it.
    combo.MouseDown(mbLeft, ssLeft, 3, 3);
    TpvxImagesPopup* popup = combo.Popup();
    popup->SetImageIndex(12);
    // Differs from the chosen image 12, so that the chosen and the active cell can be told apart
    // in the picture.
    popup->SetActiveIndex(20);
    ok = Render(*popup, folder + "/popup_images.png") && ok;
    popup->CloseUp(true);
  }
  // Runs the waiting calls while the grid, slice and cube still exist; they are destroyed when
  // main returns.
  pvxProcessQueuedCalls();
  return ok ? 0 : 1;
}
