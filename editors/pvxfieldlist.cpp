/*
 * Shows a slice's fields as a tree in a tool window, from which they can be dragged, added to a
 * region or renamed. TpvxFieldEditor owns the window and hands its slice to Rebuild, which
 * recreates the nodes together with the TpvxNodeData records they point to. The window's actions
 * read the record of the selected node and change the slice through Editor. While the window is
 * visible, an action owned by a slice brings ExecuteAction back to Update; Show rebuilds first
 * because a hidden window is not kept current. The records hold plain field pointers, so the tree
 * must be rebuilt when the slice goes away.
 */
#include "editors/pvxfieldlist.h"

#include "cube/pvxcube.h"
#include "editors/pvxeditordialog.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "foundation/pvxtree.h"
#include "platform/pvcanvas.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

constexpr int32_t kCubeImage = 0;
constexpr int32_t kFieldImage = 2;

// Replaces every AFrom in S by ATo, without regard to case.
std::string ReplaceAllNoCase(std::string S, const std::string& AFrom, const std::string& ATo) {
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string from = lower(AFrom);
  size_t pos = 0;
  // The search runs on a lowered copy, which has the same length byte for byte, so a position
  // found there is valid in S too. Moving pos past the inserted text keeps ATo from being searched
  // again: replacing "a" by "aa" still ends.
  while ((pos = lower(S).find(from, pos)) != std::string::npos) {
    S.replace(pos, AFrom.size(), ATo);
    pos += ATo.size();
  }
  return S;
}

}  // namespace

// ------------------------------------------------------------- drag item

void TpvxFieldDragItem::InitDrag(TpvxSliceField* AItem) {
  // A second call during a running drag must not swap the field under it, so FItem keeps its value
  // until the drag has ended.
  if (InDrag()) return;
  FItem = AItem;
  TpvxCustomDragItem::InitDrag(nullptr, nullptr);
}

TObject* TpvxFieldDragItem::GetItem() { return FItem; }

// ------------------------------------------------------------------ form

TpvxFieldForm::TpvxFieldForm(TpvxFieldEditor* AEditor) : TForm(nullptr), Editor(AEditor) {
  SetBorderStyle(bsSizeToolWin);
  Position = poScreenCenter;
  SetClientSize(207, 381);
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  FontChanged();
  Panel2 = new TLabel(this);
  Panel2->SetParent(this);
  Panel2->SetAlignment(taCenter);
  FieldTree = new TTreeView(this);
  FieldTree->SetParent(this);
  FieldTree->Images = pvxImageResources()->GetFieldsImages();
  FieldTree->OnChange = [this](TObject* S) { DoChange(S); };
  FieldTree->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
    FieldTreeMouseDown(S, B, Sh, X, Y);
  };
  TreeMenu = new TPopupMenu(this);
  TreeMenu->OnPopup = [this](TObject* S) { TreeMenuPopup(S); };
  ItemRename = new TMenuItem(nullptr);
  ItemRename->OnClick = [this](TObject* S) { ItemRenameClick(S); };
  TreeMenu->Items()->Add(ItemRename);
  FieldTree->PopupMenu = TreeMenu;
  AddBtn = new TButton(this);
  AddBtn->SetParent(this);
  AddBtn->SetDefault(true);
  AddBtn->OnClick = [this](TObject* S) { AddBtnClick(S); };
  AreaList = new TComboBox(this, csOwnerDrawFixed);
  AreaList->SetParent(this);
  AreaList->SetItemHeight(19);
  AreaList->OnDrawItem = [this](TObject* Ctl, int32_t I, const TRect& R, uint32_t St, TCanvas* C) {
    AreaListDrawItem(Ctl, I, R, St, C);
  };
  // Sets texts on the label, the menu item, the button and the area list, so it has to come after
  // all of them are created.
  UpdateCaptions();
  OnResize = [this](TObject*) { Relayout(); };
  // Closing with the border button only hides the window.
  OnClose = [](TObject*, TCloseAction& A) { A = caHide; };
  Relayout();
}

TpvxFieldForm::~TpvxFieldForm() = default;

void TpvxFieldForm::UpdateCaptions() {
  SetCaption(pvxResources()->Get("sFieldFormCaption"));
  Panel2->SetCaption(pvxResources()->Get("sFieldFormDragLabel"));
  ItemRename->SetCaption(pvxResources()->Get("sFieldFormRename"));
  AddBtn->SetCaption(pvxResources()->Get("sFieldformAddBtn"));
  const std::string areas = ReplaceAllNoCase(pvxResources()->Get("sFieldFormAreaText"), "'#$D#$A'", "\n");
  AreaList->Clear();
  size_t start = 0;
  // The test is <= so that the text after the last break is added as well. For "A\nB" (size 3)
  // start goes 0, 2, 4 and gives the items A and B; an empty text gives one empty item. The order
  // of the items matters, since AddBtnClick switches on their index.
  while (start <= areas.size()) {
    size_t end = areas.find('\n', start);
    if (end == std::string::npos) end = areas.size();
    AreaList->AddItem(areas.substr(start, end - start));
    start = end + 1;
  }
}

// Stacks a 17 pixel label, the tree and a 29 pixel bottom strip. At the initial 207 by 381 the
// tree gets 381 - 17 - 29 = 335 pixels, and the combo box runs from 80 to 205, leaving a margin of
// 2. The max calls keep sizes from going negative in a very small window.
void TpvxFieldForm::Relayout() {
  const int32_t w = ClientWidth(), h = ClientHeight();
  Panel2->SetBounds(0, 0, w, 17);
  FieldTree->SetBounds(0, 17, w, std::max(0, h - 17 - 29));
  AddBtn->SetBounds(2, h - 27, 75, 25);
  AreaList->SetBounds(80, h - 27, std::max(0, w - 82), 25);
}

void TpvxFieldForm::AreaListDrawItem(TObject*, int32_t Index, const TRect& R, uint32_t State, TCanvas* C) {
  C->FillRect(R);
  C->Font().SetColor((State & odSelected) != 0 ? clHighlightText : clWindowText);
  // An index outside the list draws as an empty row instead of reading a missing item.
  const std::string text = Index >= 0 && Index < AreaList->Count() ? AreaList->Item(Index) : std::string();
  const int32_t th = C->TextHeight(text);
  C->TextRect(R, R.Left + 2, (R.Top + R.Bottom - th) / 2, text);
}

// Recreates the whole tree and records every node with its level in FNodes. The cube node at level
// 0 is there even without a slice, under the default caption. The selection does not carry over,
// so DoChange runs at the end to bring the Add button in line.
void TpvxFieldForm::Rebuild(TpvxSlice* ASlice) {
  // The nodes go before FNodeData, because each of them points to a record that FNodeData owns.
  FieldTree->Clear();
  FNodes.clear();
  FNodeData.clear();
  auto data = [this](TpvxNodeType AType, TpvxSliceField* AField) {
    // Each record is allocated on its own, so the pointer given to a node stays valid when the
    // vector grows.
    FNodeData.push_back(std::make_unique<TpvxNodeData>(TpvxNodeData{AType, AField}));
    return FNodeData.back().get();
  };
  std::string caption;
  if (ASlice != nullptr && ASlice->Cube() != nullptr) caption = StringToControl(ASlice->Cube()->Caption());
  if (caption.empty()) caption = pvxResources()->Get("sDefCubeCaption");
  TTreeNode* root = FieldTree->AddNode(nullptr, caption, data(ntCube, nullptr), kCubeImage);
  FNodes.emplace_back(root, 0);
  if (ASlice != nullptr) {
    // This tree lives only to the end of the block. The nodes made from it keep the field
    // pointers, not pointers to its nodes.
    std::unique_ptr<TpvxTree> tree = ASlice->SliceFields()->BuildTree();
    // Depth first: children under the new node, siblings under the same
    // parent.
    auto walk = [&](auto&& self, PpvxTreeNode ANode, TTreeNode* AParent, int32_t ALevel) -> void {
      for (PpvxTreeNode n = ANode; n != nullptr; n = n->NextSibling) {
        auto* field = static_cast<TpvxSliceField*>(n->Data);
        TTreeNode* item =
            FieldTree->AddNode(AParent, StringToControl(field->Caption()), data(ntField, field), kFieldImage);
        FNodes.emplace_back(item, ALevel);
        // The lambda gets itself as an argument because it cannot name itself. Adding the children
        // before the next sibling is what puts FNodes in tree order.
        self(self, n->FirstChild, item, ALevel + 1);
      }
    };
    walk(walk, tree->GetFirst(), root, 1);
  }
  // A region chosen earlier survives a rebuild; the first one is taken only when none is chosen
  // yet.
  if (AreaList->ItemIndex() < 0) AreaList->SetItemIndex(0);
  FieldTree->FullExpand();
  DoChange();
}

TpvxNodeData* TpvxFieldForm::SelectedData() const {
  return static_cast<TpvxNodeData*>(TTreeView::NodeData(FieldTree->Selected()));
}

// Compares with the text as shown in the tree, exactly and with regard to case. The cube node is
// searched too.
bool TpvxFieldForm::SelectByText(const std::string& AText) {
  for (const auto& [node, level] : FNodes)
    if (TTreeView::NodeText(node) == AText) {
      FieldTree->SetSelected(node);
      return true;
    }
  return false;
}

// The cube node has level 0 and no indent; a field directly under it gets two spaces and that
// field's child four.
std::vector<std::string> TpvxFieldForm::NodeTexts() const {
  std::vector<std::string> out;
  for (const auto& [node, level] : FNodes)
    out.push_back(std::string(static_cast<size_t>(2 * level), ' ') + TTreeView::NodeText(node));
  return out;
}

void TpvxFieldForm::DoChange(TObject*) {
  TpvxNodeData* d = SelectedData();
  AddBtn->SetEnabled(d != nullptr && d->NodeType != ntCube && d->Field != nullptr);
}

// Puts the selected field into the region chosen in AreaList: 0 is the filter fields, 1 the Y
// axis, 2 the X axis and 3 the measures, where it starts as a sum. The captions made in
// UpdateCaptions must keep this order. The cube node has no field and stops at the first check.
void TpvxFieldForm::AddBtnClick(TObject*) {
  TpvxNodeData* d = SelectedData();
  TpvxSlice* slice = Editor != nullptr ? Editor->Slice() : nullptr;
  if (d == nullptr || d->Field == nullptr || slice == nullptr) return;
  TpvxSliceField* f = d->Field;
  const std::string n = f->FieldName(), c = f->Caption();
  switch (AreaList->ItemIndex()) {
    case 0: slice->PageContainer()->AddFilterField(f, n, c); break;
    case 1: slice->YAxisContainer()->AddDimension(f, n, c); break;
    case 2: slice->XAxisContainer()->AddDimension(f, n, c); break;
    case 3: slice->MeasuresContainer()->AddMeasure(f, n, c, af_Sum); break;
    default: break;
  }
}

void TpvxFieldForm::ItemRenameClick(TObject*) {
  TpvxNodeData* d = SelectedData();
  TpvxSlice* slice = Editor != nullptr ? Editor->Slice() : nullptr;
  if (d == nullptr) return;
  if (d->NodeType == ntCube) {
    if (slice == nullptr || slice->Cube() == nullptr) return;
    // The dialog starts with the current caption in s and writes the answer back into it; the
    // caption is set only when the query is confirmed.
    std::string s = slice->Cube()->Caption();
    if (pvxDialogs()->InputQuery(pvxResources()->Get("sCubeChangeCaption"), pvxResources()->Get("sCubeChangePropmpt"),
                                 s))
      slice->Cube()->SetCaption(s);
    return;
  }
  if (d->Field == nullptr || slice == nullptr) return;
  std::string s = d->Field->Caption();
  if (!pvxDialogs()->InputQuery(pvxResources()->Get("sFieldLabelChangeCaption"),
                                pvxResources()->Get("sFieldLabelChangePropmpt"), s))
    return;
  // The caption change is enclosed in an update of the slice, and every BeginUpdate needs its
  // EndUpdate.
  slice->BeginUpdate();
  d->Field->SetCaption(s);
  slice->EndUpdate();
}

void TpvxFieldForm::TreeMenuPopup(TObject*) { ItemRename->Enabled = FieldTree->Selected() != nullptr; }

void TpvxFieldForm::FieldTreeMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button == mbRight) {
    // Selecting on the press makes Rename act on the node under the mouse. A press beside the
    // nodes leaves the selection as it was.
    if (TTreeNode* node = FieldTree->NodeAt(X, Y)) FieldTree->SetSelected(node);
    return;
  }
  if (Button == mbLeft) FieldTreeStartDrag();
}

bool TpvxFieldForm::FieldTreeStartDrag(bool AImmediately) {
  TpvxNodeData* d = SelectedData();
  if (d == nullptr || d->NodeType == ntCube || d->Field == nullptr) return false;
  // One drag item is made on the first drag and used again for later ones. The form owns it, since
  // BeginDrag gets only a plain pointer.
  if (!FDragObject) FDragObject = std::make_unique<TpvxFieldDragItem>();
  FDragObject->InitDrag(d->Field);
  FieldTree->BeginDrag(FDragObject.get(), AImmediately);
  return true;
}

// ---------------------------------------------------------------- editor

TpvxFieldEditor::TpvxFieldEditor(TComponent* AOwner) : TComponent(AOwner) {
  FForm = std::make_unique<TpvxFieldForm>(this);
  FForm->Hide();
  Update();
}

TpvxFieldEditor::~TpvxFieldEditor() {
  // Unbinding the slice can still rebuild the tree, so the form is released only afterwards.
  SetSlice(nullptr);
  FForm.reset();
}

void TpvxFieldEditor::SetSlice(TpvxSlice* Value) {
  if (pvxBindSlice(this, FSlice, Value)) Update();
}

void TpvxFieldEditor::Show() {
  if (!FForm->Visible()) {
    Update();
    FForm->Show();
  }
}

void TpvxFieldEditor::Hide() { FForm->Hide(); }

void TpvxFieldEditor::Update() {
  if (FForm) FForm->Rebuild(FSlice);
}

bool TpvxFieldEditor::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  // The result tells whether the action was a TpvxAction, not whether the tree was rebuilt.
  if (a == nullptr) return false;
  // Any change of the slice: the tree follows while it is shown.
  if (dynamic_cast<TpvxSlice*>(a->Owner()) != nullptr && FForm->Visible()) Update();
  return true;
}

void TpvxFieldEditor::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSlice) {
    // Cleared before Update, so that the rebuild shows the bare cube node and no record keeps a
    // field of the removed slice. This happens for a hidden window as well.
    FSlice = nullptr;
    Update();
  }
}

TpvxFieldEditor* pvxFieldEditorOf(TComponent* AOwner) {
  static const char* const kName = "pvxFieldEditor";
  if (AOwner == nullptr) return nullptr;
  // The editor is found again by its component name, so SetName below is what keeps a second call
  // from making another one.
  if (auto* found = dynamic_cast<TpvxFieldEditor*>(AOwner->FindComponent(kName))) return found;
  auto* editor = new TpvxFieldEditor(AOwner);
  editor->SetName(kName);
  return editor;
}
