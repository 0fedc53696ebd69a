/*
 * Runs two drop-downs that edit a live object through a provider: one sets the value filter of a
 * slice field, the other shows, hides, orders and deletes measures. A click goes through the
 * provider to the field or measure, and NodeStateChanged then announces the rows it touched.
 * Without automatic filtering, BeforePopup opens a filter bracket on the field and AfterCloseUp
 * ends it or rolls it back. A change can recalculate and free the drop-down while the call still
 * runs, so code that holds an AliveToken must test it before touching a member again.
 */
#include "views/pvxfilterpopup.h"

#include "cube/pvxfilters.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "views/pvxmeasuremenus.h"

namespace {
// The bits in 0xFF00 of Tag give the kind of row and the rest is masked off: a Tag of 0x0203 gives
// 0x0200. The node must not be null.
int32_t CodeOf(TpvxPopupNode P) { return P.TreeNode()->Tag & 0xFF00; }
// Data holds a number here, not an address: the index of a value, or an order that the field
// translates, cast through intptr_t because it was stored as a pointer.
int32_t DataOf(PpvxTreeNode N) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(N->Data)); }
int32_t DataOf(TpvxPopupNode P) { return DataOf(P.TreeNode()); }
}  // namespace

void TpvxCustomFilterPopup::ClientDblClick(int32_t X, int32_t Y) {
  TpvxCustomNodePopup::ClientDblClick(X, Y);
  if (ActiveNode() != nullptr && ActiveClientPart() == fppItem && DataProvider() != nullptr)
    DataProvider()->PerformDefaultNodeAction(ActiveNode());
}

// ------------------------------------------------ TpvxSliceFieldDataProvider

TpvxSliceFieldDataProvider::TpvxSliceFieldDataProvider(TpvxSliceField* AField) : FField(AField) {
  // FieldGone() relies on this token, and the methods below ask it before they use FField.
  Watch(AField->AliveToken());
  // PopupShowAvailable is read once, when the list is built, so a switch of that flag needs a new
  // provider, as in ShowAvailableClick.
  FTree = AField->BuildUVTree(AField->PopupShowAvailable());
  if (!FTree) FTree = std::make_unique<TpvxTree>();
}

TpvxNodeKind TpvxSliceFieldDataProvider::GetNodeKind(TpvxPopupNode ANode) {
  // A field that is gone is not asked and yields nkCheck. The handler comes last and can replace
  // either choice.
  TpvxNodeKind k = !FieldGone() && FField->GetUVFilterType() == uvft_Single ? nkRadio : nkCheck;
  if (OnGetNodeKind) OnGetNodeKind(this, ANode, k);
  return k;
}

// Turns a row into the index the field's filter calls expect. A UVTUV row stores that index as it
// is; the other two store an order to translate: a child with Data 0 under a group with Data 2
// asks for GetGroupUVIndexByOrder(2, 0). Groups, other rows and a gone field give -1. Callers
// check for a null node first.
int32_t TpvxSliceFieldDataProvider::RealIndex(TpvxPopupNode ANode) const {
  if (FieldGone()) return -1;
  switch (CodeOf(ANode)) {
    case UVTUV: return DataOf(ANode);
    case UVTGROUPUV: return FField->GetGroupUVIndexByOrder(DataOf(ANode.TreeNode()->Parent), DataOf(ANode));
    case UVTNONGROUPUV: return FField->GetNonGroupUVIndexByOrder(DataOf(ANode));
    default: return -1;
  }
}

std::string TpvxSliceFieldDataProvider::GetNodeText(TpvxPopupNode ANode) {
  if (ANode == nullptr || FieldGone()) return {};
  switch (CodeOf(ANode)) {
    case UVTUV: return FField->GetUVCaption(DataOf(ANode));
    case UVTGROUP: return FField->GetGroupCaption(DataOf(ANode));
    case UVTGROUPUV: return FField->GetUVCaptionInGroup(DataOf(ANode.TreeNode()->Parent), DataOf(ANode));
    case UVTNONGROUPUV: return FField->GetUVCaptionInNonGroups(DataOf(ANode));
    default: return {};
  }
}

TCheckBoxState TpvxSliceFieldDataProvider::GetNodeState(TpvxPopupNode ANode) {
  if (ANode == nullptr || FieldGone()) return cbUnchecked;
  int32_t code = CodeOf(ANode);
  if (code == UVTGROUP) return FField->GetUVFilterStateOfGroup(DataOf(ANode));
  if (code != UVTUV && code != UVTGROUPUV && code != UVTNONGROUPUV) return cbChecked;
  int32_t r = RealIndex(ANode);
  // A set filter keeps a flag for each value, otherwise one index is compared: with a single index
  // of 4, the row whose real index is 4 is checked and the row with 3 is not.
  bool on = FField->GetUVFilterType() == uvft_Set ? FField->GetUVFilterOf(r) : FField->GetUVSingleIndex() == r;
  return on ? cbChecked : cbUnchecked;
}

void TpvxSliceFieldDataProvider::SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) {
  if (ANode == nullptr || FieldGone()) return;
  int32_t code = CodeOf(ANode);
  // Each change of the field may recalculate; a message shown then can
  // close the drop-down, which frees this provider.
  const std::shared_ptr<const bool> alive = AliveToken();
  switch (code) {
    case UVTUV: {
      int32_t r = RealIndex(ANode);
      // With a single value AState is ignored: the clicked row becomes the choice, and a click on
      // the current one changes nothing. Going from 2 to 5 announces the row of 2, sets 5 on the
      // field, then announces the row of 5.
      if (FField->GetUVFilterType() == uvft_Single) {
        int32_t old = FField->GetUVSingleIndex();
        if (r == old) return;
        if (PpvxTreeNode o = FTree->FindByData(reinterpret_cast<void*>(static_cast<intptr_t>(old))))
          NodeStateChanged(TpvxPopupNode::Tree(o));
        FField->SetUVSingleIndex(r);
      } else {
        FField->SetUVFilterOf(r, AState == cbChecked);
      }
      // The rows belong to FTree, which dies with the provider, so ANode is no longer usable
      // either.
      if (!*alive) return;
      NodeStateChanged(ANode);
      break;
    }
    case UVTGROUP:
      FField->SetUVFilterStateOfGroup(DataOf(ANode), AState);
      if (!*alive) return;
      NodeStateChanged(ANode);
      for (PpvxTreeNode c = ANode.TreeNode()->FirstChild; c != nullptr; c = c->NextSibling)
        NodeStateChanged(TpvxPopupNode::Tree(c));
      break;
    case UVTGROUPUV:
      FField->SetUVFilterOf(RealIndex(ANode), AState == cbChecked);
      if (!*alive) return;
      NodeStateChanged(ANode);
      // A group's state comes from its values, so the parent row has to be announced as well.
      NodeStateChanged(TpvxPopupNode::Tree(ANode.TreeNode()->Parent));
      break;
    case UVTNONGROUPUV:
      FField->SetUVFilterOf(RealIndex(ANode), AState == cbChecked);
      if (!*alive) return;
      NodeStateChanged(ANode);
      break;
    default: break;
  }
}

// A group row holds an order, which is translated to the group index first. Nothing of the
// provider is touched after the field's call, so no AliveToken is needed.
void TpvxSliceFieldDataProvider::SetSingleCheck(TpvxPopupNode ANode) {
  if (ANode == nullptr || FieldGone()) return;
  int32_t code = CodeOf(ANode);
  if (code == UVTGROUP)
    FField->SetUVGroupSingleIndex(FField->GetGroupIndexByOrder(DataOf(ANode)));
  else if (code == UVTUV || code == UVTGROUPUV || code == UVTNONGROUPUV)
    FField->SetUVSingleIndex(RealIndex(ANode));
}

void TpvxSliceFieldDataProvider::BeforePopup() {
  if (FieldGone()) return;
  // FInBracket keeps a list that took over an open bracket from opening a second one, which a
  // single close would leave open.
  if (FField->Slice() != nullptr && !FField->Slice()->AutoUVFilter() && !FInBracket) {
    FField->BeginUpdateFieldFilter();
    FInBracket = true;
    // The filter is remembered apart from the field, so that the bracket can still be found
    // through another slice field after this one is freed. For other kinds of field it stays null.
    auto* cubeField = dynamic_cast<TpvxCommonSliceCubeField*>(FField);
    FBracketFilter = cubeField != nullptr ? cubeField->CubeFieldFilter() : nullptr;
  }
}

// For a field freed while its bracket is open: looks among the slice's present fields for one with
// the same cube filter and rolls back through it, stopping at the first. FBracketFilter is only
// compared, not read through. It has to be called before AfterCloseUp, which clears FInBracket and
// leaves nothing to cancel.
void TpvxSliceFieldDataProvider::CancelBracketOfGoneField(TpvxSlice* ASlice) {
  if (!FInBracket || !FieldGone()) return;
  FInBracket = false;
  TpvxSliceFields* fields = ASlice != nullptr ? ASlice->SliceFields() : nullptr;
  if (fields == nullptr || FBracketFilter == nullptr) return;
  for (int32_t i = 0; i < fields->Count(); ++i) {
    auto* f = dynamic_cast<TpvxCommonSliceCubeField*>(fields->GetItem(i));
    if (f != nullptr && f->CubeFieldFilter() == FBracketFilter) {
      f->RollbackFieldFilter();
      return;
    }
  }
}

void TpvxSliceFieldDataProvider::AfterCloseUp(bool Cancel) {
  if (FInBracket) {
    // Cleared before the bracket is closed, so that a second close during the recalculation finds
    // nothing left to do.
    FInBracket = false;
    // A freed field took its open filter bracket with it.
    if (!FieldGone()) {
      if (Cancel)
        FField->RollbackFieldFilter();
      else
        FField->EndUpdateFieldFilter();
    }
  }
  TpvxCustomTreeProvider::AfterCloseUp(Cancel);
}

// ---------------------------------------------------------- TpvxFilterPopup

TpvxFilterPopup::TpvxFilterPopup(TComponent* AOwner) : TpvxCustomFilterPopup(AOwner) {}

TpvxSliceField* TpvxFilterPopup::Field() const {
  auto* p = dynamic_cast<TpvxSliceFieldDataProvider*>(DataProvider());
  return p != nullptr ? p->Field() : nullptr;
}

bool TpvxFilterPopup::FieldGone() const {
  auto* p = dynamic_cast<TpvxSliceFieldDataProvider*>(DataProvider());
  return p != nullptr && p->FieldGone();
}

void TpvxFilterPopup::SetField(TpvxSliceField* AField) {
  SetDataProvider(nullptr);
  if (AField == nullptr) return;
  SetDataProvider(std::make_unique<TpvxSliceFieldDataProvider>(AField));
  SetWidth(AField->PopupWidth());
  UpdateButtons();
  UpdateConstraints();
}

void TpvxFilterPopup::UpdateButtons() {
  ClearFooterControls();
  // ClearFooterControls has removed the button this pointed to.
  FShowAvailable = nullptr;
  TpvxSliceField* f = Field();
  if (f == nullptr) return;
  TpvxSlice* slice = f->Slice();
  // A single-value field has nothing to select, clear or invert.
  if (f->GetUVFilterType() == uvft_Set) {
    AddFooterButton("sSelectAll", 0, true, [this](TObject* S) { SelectAllClick(S); });
    AddFooterButton("sClearAll", 1, true, [this](TObject* S) { ClearAllClick(S); });
    AddFooterButton("sInverse", 2, true, [this](TObject* S) { InverseClick(S); });
    if (slice != nullptr && slice->FilterManager() != nullptr && slice->FilterManager()->OnlyAvailableSupport()) {
      FShowAvailable = AddFooterButton("sShowAvailable", 7, true, [this](TObject* S) { ShowAvailableClick(S); });
      FShowAvailable->Down = f->PopupShowAvailable();
    }
  }
  AddFooterButton("sOkBtn", 3, false, [this](TObject* S) { OKClick(S); });
  // With automatic filtering every change applies at once: nothing to cancel.
  if (slice != nullptr && !slice->AutoUVFilter())
    AddFooterButton("sCancelBtn", 4, false, [this](TObject* S) { CancelClick(S); });
}

void TpvxFilterPopup::SelectAllClick(TObject*) {
  if (Field() == nullptr) return;
  // The field's change can free the popup, so the token is copied to a local: the member itself
  // would be gone when it is tested.
  const std::shared_ptr<const bool> alive = AliveToken();
  Field()->SetAllFilter();
  if (*alive) InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::ClearAllClick(TObject*) {
  if (Field() == nullptr) return;
  const std::shared_ptr<const bool> alive = AliveToken();
  Field()->SetNoneFilter();
  if (*alive) InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::InverseClick(TObject*) {
  if (Field() == nullptr) return;
  const std::shared_ptr<const bool> alive = AliveToken();
  Field()->InverseFilter();
  if (*alive) InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::ShowAvailableClick(TObject*) {
  TpvxSliceField* f = Field();
  if (f == nullptr) return;
  f->SetPopupShowAvailable(!f->PopupShowAvailable());
  if (FShowAvailable != nullptr) FShowAvailable->Down = f->PopupShowAvailable();
  // The new list keeps the open filter bracket and the opener's events.
  auto* old = static_cast<TpvxSliceFieldDataProvider*>(DataProvider());
  auto fresh = std::make_unique<TpvxSliceFieldDataProvider>(f);
  // Everything the old list holds has to be taken over before SetDataProvider replaces it.
  fresh->OnAfterCloseUp = old->OnAfterCloseUp;
  fresh->OnGetNodeKind = old->OnGetNodeKind;
  // The filter bracket opened before the popup showed stays open: the new
  // list closes it.
  fresh->TakeBracket(*old);
  SetDataProvider(std::move(fresh));
  InvalidateAll();
}

void TpvxFilterPopup::DoCloseUp(bool Cancel) {
  TpvxCustomFilterPopup::DoCloseUp(Cancel);
  // Saved after OK and Cancel alike; SetField reads it back for the next opening.
  if (TpvxSliceField* f = Field()) f->SetPopupWidth(static_cast<int16_t>(Width()));
}

// ------------------------------------------------------ the measure editor

namespace {
TpvxMeasureEditorProc& MeasureEditorSlot() {
  static TpvxMeasureEditorProc proc;
  return proc;
}
}  // namespace

void pvxSetMeasureEditor(TpvxMeasureEditorProc AProc) { MeasureEditorSlot() = std::move(AProc); }
const TpvxMeasureEditorProc& pvxMeasureEditor() { return MeasureEditorSlot(); }

// ---------------------------------------------- TpvxSliceMeasureDataProvider

TpvxMeasureField* TpvxSliceMeasureDataProvider::GetMeasure(TpvxPopupNode ANode) const {
  // A node is a position, not a pointer to a measure, so it can outlive its measure. With 3
  // measures the last row is position 2; after a delete the count is 2, the test 2 < 2 fails and
  // the result is null.
  int32_t i = IndexOf(ANode);
  return FContainer != nullptr && ANode != nullptr && i < FContainer->GetCount() ? FContainer->GetMeasure(i) : nullptr;
}

TObject* TpvxSliceMeasureDataProvider::GetDragItem(TpvxPopupNode ANode) { return GetMeasure(ANode); }

// Counts rows, hidden measures included, so that they can be checked again; Visible() of a measure
// plays no part.
int32_t TpvxSliceMeasureDataProvider::GetVisibleNodeCount() {
  return FContainer != nullptr ? FContainer->GetCount() : 0;
}

TpvxPopupNode TpvxSliceMeasureDataProvider::GetVisibleByIndex(int32_t AIndex) {
  return AIndex >= 0 && AIndex < GetVisibleNodeCount() ? NodeOf(AIndex) : nullptr;
}

// The range test in GetVisibleByIndex ends the list at both sides: with 3 rows, next of 2 asks for
// 3 and previous of 0 asks for -1, and both give null.
TpvxPopupNode TpvxSliceMeasureDataProvider::GetNextSibling(TpvxPopupNode ANode) {
  return ANode != nullptr ? GetVisibleByIndex(IndexOf(ANode) + 1) : nullptr;
}

TpvxPopupNode TpvxSliceMeasureDataProvider::GetPrevSibling(TpvxPopupNode ANode) {
  return ANode != nullptr ? GetVisibleByIndex(IndexOf(ANode) - 1) : nullptr;
}

std::string TpvxSliceMeasureDataProvider::GetNodeText(TpvxPopupNode ANode) {
  TpvxMeasureField* m = GetMeasure(ANode);
  return m != nullptr ? m->Caption() : std::string();
}

TpvxNodeKind TpvxSliceMeasureDataProvider::GetNodeKind(TpvxPopupNode ANode) {
  TpvxNodeKind k = nkCheck;
  if (OnGetNodeKind) OnGetNodeKind(this, ANode, k);
  return k;
}

TCheckBoxState TpvxSliceMeasureDataProvider::GetNodeState(TpvxPopupNode ANode) {
  TpvxMeasureField* m = GetMeasure(ANode);
  return m != nullptr && m->Visible() ? cbChecked : cbUnchecked;
}

void TpvxSliceMeasureDataProvider::SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) {
  TpvxMeasureField* m = GetMeasure(ANode);
  if (m == nullptr) return;
  // Showing a measure recalculates: see the filter provider.
  const std::shared_ptr<const bool> alive = AliveToken();
  m->SetVisible(AState == cbChecked);
  if (*alive) NodeStateChanged(ANode);
}

void TpvxSliceMeasureDataProvider::SetSingleCheck(TpvxPopupNode ANode) {
  // Without the GetMeasure test a stale node would match no position and the loop would hide every
  // measure.
  if (FContainer == nullptr || GetMeasure(ANode) == nullptr) return;
  TpvxSlice* s = FContainer->Slice();
  // One recalculation for the whole change.
  if (s != nullptr) s->BeginUpdate();
  for (int32_t i = 0; i < FContainer->GetCount(); ++i) FContainer->GetMeasure(i)->SetVisible(i == IndexOf(ANode));
  if (s != nullptr) s->EndUpdate();
}

// Reached by a double-click on a row and by the Properties entry of the menu; does nothing until
// an editor is set.
void TpvxSliceMeasureDataProvider::PerformDefaultNodeAction(TpvxPopupNode ANode) {
  TpvxMeasureField* m = GetMeasure(ANode);
  if (m != nullptr && pvxMeasureEditor()) pvxMeasureEditor()(FContainer->Slice(), m, 0);
}

// ---------------------------------------------------------- TpvxMeasurePopup

namespace {
// Positions in the top array of the constructor; 2 is the separator and has no constant. Both must
// change together.
constexpr int32_t kMeasureMenuAlignment = 0, kMeasureMenuDisplayAs = 1, kMeasureMenuDelete = 3,
                  kMeasureMenuProperties = 4;
}  // namespace

TpvxMeasurePopup::TpvxMeasurePopup(TComponent* AOwner) : TpvxCustomFilterPopup(AOwner) {
  FMenu = std::make_unique<TPopupMenu>(nullptr);
  FMenu->Images = pvxImageResources()->GetToolImages();
  static const char* const top[5] = {"sAlignment", "sDisplayAs", "-", "sDeleteMeasure", "sProperties"};
  for (int32_t i = 0; i < 5; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(top[i][0] == '-' ? std::string("-") : pvxResources()->Get(top[i]));
    item->OnClick = [this, i](TObject*) { PopupItemClick(i); };
    FMenu->Items()->Add(item);
  }
  // AClick is copied into the handler, as the local function object is gone when the constructor
  // ends. Each submenu has its own radio group: alignment 1, display-as 2.
  auto addSub = [&](int32_t AParent, const char* AName, int32_t AImage, std::function<void()> AClick) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(pvxResources()->Get(AName));
    item->ImageIndex = AImage;
    item->RadioItem = true;
    item->GroupIndex = AParent + 1;
    item->OnClick = [AClick](TObject*) { AClick(); };
    FMenu->Items()->Items(AParent)->Add(item);
  };
  // In the order of the alignment values: left, right, centre.
  static const char* const align[3] = {"sLeftJustify", "sRightJustify", "sCenter"};
  for (int32_t i = 0; i < 3; ++i)
    addSub(kMeasureMenuAlignment, align[i], 14 + i, [this, i] { AlignmentPopupItemClick(i); });
  // The loop index is cast to TpvxDisplayAs when clicked, so the table must keep the order of that
  // enum.
  for (int32_t i = 0; i < 8; ++i)
    addSub(kMeasureMenuDisplayAs, pvxDisplayAsMenu[i].Name, pvxDisplayAsMenu[i].Image,
           [this, i] { DisplayAsPopupItemClick(i); });
  PopupMenu = FMenu.get();
}

// FMenu is a member and is destroyed before the base class, which must not be left with a pointer
// to it.
TpvxMeasurePopup::~TpvxMeasurePopup() { PopupMenu = nullptr; }

TpvxMeasuresContainer* TpvxMeasurePopup::Container() const {
  auto* p = dynamic_cast<TpvxSliceMeasureDataProvider*>(DataProvider());
  return p != nullptr ? p->Container() : nullptr;
}

TpvxMeasureField* TpvxMeasurePopup::GetMeasure(TpvxPopupNode ANode) const {
  auto* p = dynamic_cast<TpvxSliceMeasureDataProvider*>(DataProvider());
  return p != nullptr && ANode != nullptr ? p->GetMeasure(ANode) : nullptr;
}

void TpvxMeasurePopup::SetContainer(TpvxMeasuresContainer* AContainer) {
  SetDataProvider(std::make_unique<TpvxSliceMeasureDataProvider>(AContainer));
  UpdateButtons();
  UpdateConstraints();
}

void TpvxMeasurePopup::UpdateButtons() {
  ClearFooterControls();
  if (Container() != nullptr) {
    AddFooterButton("sSelectAll", 0, true, [this](TObject* S) { SelectAllClick(S); });
    AddFooterButton("sClearAll", 1, true, [this](TObject* S) { ClearAllClick(S); });
    AddFooterButton("sInverse", 2, true, [this](TObject* S) { InverseClick(S); });
    AddFooterButton("sMoveUp", 5, true, [this](TObject* S) { MoveUpClick(S); });
    AddFooterButton("sMoveDown", 6, true, [this](TObject* S) { MoveDownClick(S); });
  }
  // There is no Cancel, because each change reaches the measures at once.
  AddFooterButton("sOkBtn", 3, false, [this](TObject* S) { OKClick(S); });
}

void TpvxMeasurePopup::SelectAllClick(TObject*) {
  const std::shared_ptr<const bool> alive = AliveToken();
  if (TpvxMeasuresContainer* c = Container()) c->SetAllVisible();
  if (*alive) InvalidateAll();
}

void TpvxMeasurePopup::ClearAllClick(TObject*) {
  const std::shared_ptr<const bool> alive = AliveToken();
  if (TpvxMeasuresContainer* c = Container()) c->SetNoneVisible();
  if (*alive) InvalidateAll();
}

void TpvxMeasurePopup::InverseClick(TObject*) {
  const std::shared_ptr<const bool> alive = AliveToken();
  if (TpvxMeasuresContainer* c = Container()) c->InverseVisible();
  if (*alive) InvalidateAll();
}

void TpvxMeasurePopup::Move(int32_t ADelta) {
  TpvxMeasuresContainer* c = Container();
  TpvxPopupNode n = FocusedNode();
  if (c == nullptr || n == nullptr) return;
  // Moving up from position 2 calls MoveMeasure(2, 1) and then focuses position 1. When the
  // container refuses the move, focus and rows stay as they are.
  int32_t i = DataProvider()->GetVisibleIndex(n);
  if (!c->MoveMeasure(static_cast<int16_t>(i), static_cast<int16_t>(i + ADelta))) return;
  // The focus follows the measure to its new row.
  SetFocusedNode(ADelta < 0 ? DataProvider()->GetPrevSibling(n) : DataProvider()->GetNextSibling(n));
  InvalidateAll();
}

void TpvxMeasurePopup::MoveUpClick(TObject*) { Move(-1); }
void TpvxMeasurePopup::MoveDownClick(TObject*) { Move(1); }

void TpvxMeasurePopup::PreparePopupMenuFor(TpvxPopupNode ANode) {
  // The click handlers run later and find their measure through this node.
  FMenuNode = ANode;
  TpvxMeasureField* m = GetMeasure(ANode);
  TMenuItem* items = FMenu->Items();
  for (int32_t i = 0; i < items->Count(); ++i) {
    TMenuItem* top = items->Items(i);
    // Without a measure the menu shows nothing.
    top->Visible = m != nullptr;
    for (int32_t j = 0; j < top->Count(); ++j) top->Items(j)->SetChecked(false);
  }
  if (m == nullptr) return;
  int32_t align = static_cast<int32_t>(m->Alignment()), shown = static_cast<int32_t>(m->DisplayAs());
  if (align < items->Items(kMeasureMenuAlignment)->Count())
    items->Items(kMeasureMenuAlignment)->Items(align)->SetChecked(true);
  if (shown < items->Items(kMeasureMenuDisplayAs)->Count())
    items->Items(kMeasureMenuDisplayAs)->Items(shown)->SetChecked(true);
}

void TpvxMeasurePopup::PopupItemClick(int32_t AIndex) {
  TpvxMeasureField* m = GetMeasure(FMenuNode);
  TpvxMeasuresContainer* c = Container();
  if (m == nullptr || c == nullptr) return;
  if (AIndex == kMeasureMenuDelete) {
    // The recalculation may show a message, whose event loop closes and
    // frees this drop-down.
    const std::shared_ptr<const bool> alive = AliveToken();
    c->DeleteMeasure(static_cast<int16_t>(TpvxSliceMeasureDataProvider::IndexOf(FMenuNode)), true);
    if (!*alive) return;
    // Nodes are positions: forget those past the new end.
    FMenuNode = nullptr;
    SetActiveNode(nullptr);
    // With 3 measures and the focus on position 2, a delete leaves positions 0 and 1, so the focus
    // is dropped; on position 1 it stays, now perhaps on the next measure.
    if (GetMeasure(FocusedNode()) == nullptr) SetFocusedNode(nullptr);
    InvalidateAll();
  } else if (AIndex == kMeasureMenuProperties) {
    DataProvider()->PerformDefaultNodeAction(FMenuNode);
  }
}

void TpvxMeasurePopup::AlignmentPopupItemClick(int32_t AIndex) {
  if (TpvxMeasureField* m = GetMeasure(FMenuNode)) m->SetAlignment(static_cast<TAlignment>(AIndex));
}

void TpvxMeasurePopup::DisplayAsPopupItemClick(int32_t AIndex) {
  if (TpvxMeasureField* m = GetMeasure(FMenuNode)) m->SetDisplayAs(static_cast<TpvxDisplayAs>(AIndex));
}
