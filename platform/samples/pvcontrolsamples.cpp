/*
 * Builds a form on the stack, fills it in four passes that place controls at fixed pixel
 * positions, and renders the whole widget tree into the caller's bitmap. The form is never shown:
 * the custom paint handlers are only stored while the controls are built, and the picture is
 * painted at the end in one render call. The passes' coordinates fit the 900 by 380 size the form
 * gets first.
 */
#include "platform/samples/pvcontrolsamples.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include "platform/native/pvnative.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "rtl/dateutils.h"

namespace {

// The parent comes before the bounds, so that X and Y count from the form's top left corner.
void Place(TForm& AForm, TWinControl* C, int32_t X, int32_t Y, int32_t W, int32_t H) {
  C->SetParent(&AForm);
  C->SetBounds(X, Y, W, H);
}

// The first column: text, buttons and frames.
void AddTextControls(TForm& AForm) {
  auto* label = new TLabel(&AForm);
  label->SetCaption("Label: text of a dialog");
  Place(AForm, label, 10, 10, 180, 20);
  auto* edit = new TEdit(&AForm);
  edit->SetText("Edit text");
  Place(AForm, edit, 10, 35, 180, 24);
  auto* memo = new TMemo(&AForm);
  memo->SetText("Memo line one\nMemo line two");
  Place(AForm, memo, 10, 65, 180, 60);
  auto* ok = new TButton(&AForm);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  Place(AForm, ok, 10, 135, 85, 28);
  auto* cancel = new TButton(&AForm);
  cancel->SetCaption("Cancel");
  cancel->SetCancel(true);
  Place(AForm, cancel, 105, 135, 85, 28);
  auto* check = new TCheckBox(&AForm);
  check->SetCaption("Check box");
  check->SetChecked(true);
  Place(AForm, check, 10, 170, 180, 22);
  auto* group = new TGroupBox(&AForm);
  group->SetCaption("Group box");
  Place(AForm, group, 10, 200, 180, 70);
  auto* bevel = new TBevel(&AForm);
  Place(AForm, bevel, 10, 280, 180, 40);
}

// The second column: pages and value pickers.
void AddPickers(TForm& AForm) {
  auto* pages = new TPageControl(&AForm);
  TNativeWidget* p1 = pages->AddPage("First page");
  pages->AddPage("Second");
  auto* inside = new TLabel(&AForm);
  inside->SetCaption("On a page");
  // Parented to the page instead of through Place, which would put it on the form; 8, 8 therefore
  // counts from the page's corner.
  inside->SetParent(p1);
  inside->SetBounds(8, 8, 120, 20);
  Place(AForm, pages, 200, 10, 220, 110);
  auto* combo = new TComboBox(&AForm);
  combo->AddItem("Combo item");
  combo->AddItem("Another");
  combo->SetItemIndex(0);
  Place(AForm, combo, 200, 130, 220, 26);
  auto* spin = new TSpinEdit(&AForm);
  spin->SetValue(42);
  Place(AForm, spin, 200, 165, 100, 26);
  auto* colours = new TColorBox(&AForm);
  colours->SetSelected(clTeal);
  Place(AForm, colours, 310, 165, 110, 26);
  auto* date = new TDateEdit(&AForm);
  // A fixed date keeps the picture the same whatever day it is made.
  date->SetDate(EncodeDate(2026, 12, 14));
  Place(AForm, date, 200, 200, 120, 26);
  auto* empty = new TDateEdit(&AForm);
  Place(AForm, empty, 330, 200, 90, 26);
  auto* radios = new TRadioGroup(&AForm);
  radios->SetCaption("Radio group");
  radios->AddItem("One");
  radios->AddItem("Two");
  radios->AddItem("Three");
  radios->SetColumns(3);
  radios->SetItemIndex(1);
  Place(AForm, radios, 200, 235, 220, 60);
}

// The third and fourth columns: lists, the header, the tree and the splitter.
void AddLists(TForm& AForm) {
  auto* checks = new TCheckListBox(&AForm);
  checks->AddItem("Checked");
  checks->AddItem("Unchecked");
  checks->AddItem("Also checked");
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  Place(AForm, checks, 430, 10, 150, 80);
  auto* owner = new TListBox(&AForm, true);
  // The item texts a, b and c are not drawn: the handler works from the index and the state bits.
  // The row is filled before the brush takes the swatch colour, or the whole row would get it. In
  // a row 20 high the swatch starts 3 down and is 14 high, leaving 3 below.
  owner->OnDrawItem = [](TObject*, int32_t I, const TRect& R, uint32_t S, TCanvas* C) {
    C->FillRect(R);
    TRect sw = Bounds(R.Left + 2, R.Top + 3, 12, R.Height() - 6);
    C->Brush().Color = I == 0 ? clRed : I == 1 ? clGreen : clBlue;
    C->Rectangle(sw);
    TRect t = R;
    t.Left += 20;
    C->DrawText(t, (S & odSelected) ? "Drawn, selected" : "Owner drawn", DT_SINGLELINE | DT_VCENTER);
  };
  owner->AddItem("a");
  owner->AddItem("b");
  owner->AddItem("c");
  owner->SetItemIndex(1);
  Place(AForm, owner, 430, 100, 150, 80);
  auto* header = new THeaderControl(&AForm);
  header->AddSection("Header", 70);
  header->AddSection("Control", 80);
  Place(AForm, header, 430, 190, 150, 24);
  auto* tree = new TTreeView(&AForm);
  tree->Images = pvxImageResources()->GetFieldsImages();
  TTreeNode* root = tree->AddNode(nullptr, "Cube", nullptr, 0);
  tree->AddNode(root, "Field one", nullptr, 2);
  tree->AddNode(root, "Field two", nullptr, 2);
  // Expanded after the children are added, so that both fields are in view.
  tree->FullExpand();
  Place(AForm, tree, 590, 10, 150, 110);
  auto* split = new TSplitter(&AForm);
  Place(AForm, split, 590, 130, 150, 60);
  split->SetSizes(70, 75);
  auto* left = new TLabel(&AForm);
  left->SetCaption("Left");
  left->SetParent(split->Pane(0));
  auto* right = new TLabel(&AForm);
  right->SetCaption("Right");
  right->SetParent(split->Pane(1));
}

// The tool bar, a paint box, the scroll bars and a line of a code editor
// with its caret after the word "begin".
void AddBarsAndCanvas(TForm& AForm) {
  TNativeWidget* w = AForm.Widget();
  auto* bar = new TToolBar(&AForm);
  bar->SetImages(pvxImageResources()->GetToolImages());
  bar->AddButton(tbsButton, 0, "Save");
  bar->AddButton(tbsDropDown, 1, "Load");
  bar->AddButton(tbsDivider);
  bar->AddButton(tbsCheck, 5, "Hide row zeros")->SetDown(true);
  bar->AddButton(tbsButton, 12, "Field list");
  bar->SetParent(nullptr);
  bar->SetParentWidget(w);
  bar->SetBounds(430, 230, 200, 30);
  // Qt hides a widget whose parent changes, so visibility is set after the last parent call; a
  // child left hidden is skipped by the render.
  bar->SetVisible(true);

  auto* paint = new TPaintBox(&AForm);
  paint->SetParentWidget(w);
  paint->SetBounds(750, 10, 140, 110);
  paint->OnPaint = [](TControl* S, TCanvas* C) {
    C->Brush().Color = clWhite;
    C->FillRect(S->ClientRect());
    TRect r = S->ClientRect();
    // BF_ADJUST shrinks r to the area inside the edge, which keeps the text below off the border.
    C->DrawEdge(r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    C->DrawText(r, "Paint box drawn on the canvas", DT_WORDBREAK | DT_CENTER);
  };
  paint->SetVisible(true);

  auto* vert = new TScrollBar(&AForm, sbVertical);
  vert->SetParams(30, 0, 100);
  vert->SetLargeChange(20);
  Place(AForm, vert, 645, 230, pvxScrollBarSize(), 130);
  auto* horz = new TScrollBar(&AForm, sbHorizontal);
  horz->SetParams(2, 0, 10);
  horz->SetLargeChange(3);
  Place(AForm, horz, 670, 340, 220, pvxScrollBarSize());
  auto* editor = new TPaintBox(&AForm);
  editor->SetParentWidget(w);
  editor->SetBounds(670, 230, 220, 50);
  editor->Font().SetName("DejaVu Sans Mono");
  editor->OnPaint = [](TControl* S, TCanvas* C) {
    C->Brush().Color = clWindow;
    C->FillRect(S->ClientRect());
    C->Font().SetColor(clNavy);
    C->Font().SetStyle(fsBold);
    C->TextOut(6, 6, "begin");
    C->Font().SetStyle(0);
    C->Font().SetColor(clWindowText);
    C->TextOut(6, 26, "  Value := 1;");
  };
  editor->CreateCaret(2, 16);
  TFont bold = editor->Font();
  bold.SetStyle(fsBold);
  // The offset is measured with the bold font because the handler draws the word in bold from x 6.
  // Were the word 50 pixels wide, the caret would stand at 56; its 16 pixels of height run from 6
  // to 22, above the second line at 26.
  editor->SetCaretPos(6 + QFontMetrics(bold.ToNative()).horizontalAdvance("begin"), 6);
  editor->ShowCaret();
  editor->SetVisible(true);
}

}  // namespace

void pvxRenderControlSamples(TBitmap* ABitmap) {
  TForm form;
  QWidget* w = pvxQt(form.Widget());
  // The rightmost controls end at 890 (750 + 140 and 670 + 220), so a wider column needs a larger
  // size here.
  w->resize(900, 380);
  AddTextControls(form);
  AddPickers(form);
  AddLists(form);
  AddBarsAndCanvas(form);

  ABitmap->SetSize(w->width(), w->height());
  // Taken after SetSize, so that the drawing goes to an image of the final size; the fill gives
  // pixels no widget paints the window colour.
  QImage& img = ABitmap->MutableImage();
  img.fill(QApplication::palette().color(QPalette::Window));
  // Polishing normally comes with the first show, which this form never gets.
  w->ensurePolished();
  w->render(&img);
  // Called last, once the pixels written directly through img are final.
  ABitmap->Changed();
}
