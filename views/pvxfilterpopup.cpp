#include "views/pvxfilterpopup.h"

#include "foundation/pvxres.h"
#include "slice/pvxslice.h"

namespace {
PpvxTreeNode AsNode(void* P) { return static_cast<PpvxTreeNode>(P); }
int32_t CodeOf(void* P) { return AsNode(P)->Tag & 0xFF00; }
int32_t DataOf(void* P) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(AsNode(P)->Data)); }
}  // namespace

void TpvxCustomFilterPopup::ClientDblClick(int32_t X, int32_t Y) {
  TpvxCustomNodePopup::ClientDblClick(X, Y);
  if (ActiveNode() != nullptr && ActiveClientPart() == fppItem && DataProvider() != nullptr)
    DataProvider()->PerformDefaultNodeAction(ActiveNode());
}

// ------------------------------------------------ TpvxSliceFieldDataProvider

TpvxSliceFieldDataProvider::TpvxSliceFieldDataProvider(TpvxSliceField* AField) : FField(AField) {
  FTree.reset(AField->BuildUVTree(AField->PopupShowAvailable()));
  if (!FTree) FTree = std::make_unique<TpvxTree>();
}

TpvxNodeKind TpvxSliceFieldDataProvider::GetNodeKind(void* ANode) {
  TpvxNodeKind k = FField->GetUVFilterType() == uvft_Single ? nkRadio : nkCheck;
  if (OnGetNodeKind) OnGetNodeKind(this, ANode, k);
  return k;
}

int32_t TpvxSliceFieldDataProvider::RealIndex(void* ANode) const {
  switch (CodeOf(ANode)) {
    case UVTUV: return DataOf(ANode);
    case UVTGROUPUV: return FField->GetGroupUVIndexByOrder(DataOf(AsNode(ANode)->Parent), DataOf(ANode));
    case UVTNONGROUPUV: return FField->GetNonGroupUVIndexByOrder(DataOf(ANode));
    default: return -1;
  }
}

std::string TpvxSliceFieldDataProvider::GetNodeText(void* ANode) {
  if (ANode == nullptr) return {};
  switch (CodeOf(ANode)) {
    case UVTUV: return FField->GetUVCaption(DataOf(ANode));
    case UVTGROUP: return FField->GetGroupCaption(DataOf(ANode));
    case UVTGROUPUV: return FField->GetUVCaptionInGroup(DataOf(AsNode(ANode)->Parent), DataOf(ANode));
    case UVTNONGROUPUV: return FField->GetUVCaptionInNonGroups(DataOf(ANode));
    default: return {};
  }
}

TCheckBoxState TpvxSliceFieldDataProvider::GetNodeState(void* ANode) {
  if (ANode == nullptr) return cbUnchecked;
  int32_t code = CodeOf(ANode);
  if (code == UVTGROUP) return FField->GetUVFilterStateOfGroup(DataOf(ANode));
  if (code != UVTUV && code != UVTGROUPUV && code != UVTNONGROUPUV) return cbChecked;
  int32_t r = RealIndex(ANode);
  bool on = FField->GetUVFilterType() == uvft_Set ? FField->GetUVFilterOf(r) : FField->GetUVSingleIndex() == r;
  return on ? cbChecked : cbUnchecked;
}

void TpvxSliceFieldDataProvider::SetNodeState(void* ANode, TCheckBoxState AState) {
  if (ANode == nullptr) return;
  int32_t code = CodeOf(ANode);
  switch (code) {
    case UVTUV: {
      int32_t r = RealIndex(ANode);
      if (FField->GetUVFilterType() == uvft_Single) {
        int32_t old = FField->GetUVSingleIndex();
        if (r == old) return;
        if (PpvxTreeNode o = FTree->FindByData(reinterpret_cast<void*>(static_cast<intptr_t>(old))))
          NodeStateChanged(o);
        FField->SetUVSingleIndex(r);
      } else {
        FField->SetUVFilterOf(r, AState == cbChecked);
      }
      NodeStateChanged(ANode);
      break;
    }
    case UVTGROUP:
      FField->SetUVFilterStateOfGroup(DataOf(ANode), AState);
      NodeStateChanged(ANode);
      for (PpvxTreeNode c = AsNode(ANode)->FirstChild; c != nullptr; c = c->NextSibling) NodeStateChanged(c);
      break;
    case UVTGROUPUV:
      FField->SetUVFilterOf(RealIndex(ANode), AState == cbChecked);
      NodeStateChanged(ANode);
      NodeStateChanged(AsNode(ANode)->Parent);
      break;
    case UVTNONGROUPUV:
      FField->SetUVFilterOf(RealIndex(ANode), AState == cbChecked);
      NodeStateChanged(ANode);
      break;
    default: break;
  }
}

void TpvxSliceFieldDataProvider::SetSingleCheck(void* ANode) {
  if (ANode == nullptr) return;
  int32_t code = CodeOf(ANode);
  if (code == UVTGROUP)
    FField->SetUVGroupSingleIndex(FField->GetGroupIndexByOrder(DataOf(ANode)));
  else if (code == UVTUV || code == UVTGROUPUV || code == UVTNONGROUPUV)
    FField->SetUVSingleIndex(RealIndex(ANode));
}

void TpvxSliceFieldDataProvider::BeforePopup() {
  if (FField->Slice() != nullptr && !FField->Slice()->AutoUVFilter() && !FInBracket) {
    FField->BeginUpdateFieldFilter();
    FInBracket = true;
  }
}

void TpvxSliceFieldDataProvider::AfterCloseUp(bool Cancel) {
  if (FInBracket) {
    FInBracket = false;
    if (Cancel)
      FField->RollbackFieldFilter();
    else
      FField->EndUpdateFieldFilter();
  }
  TpvxCustomTreeProvider::AfterCloseUp(Cancel);
}

// ---------------------------------------------------------- TpvxFilterPopup

TpvxFilterPopup::TpvxFilterPopup(TComponent* AOwner) : TpvxCustomFilterPopup(AOwner) {}

TpvxSliceField* TpvxFilterPopup::Field() const {
  auto* p = dynamic_cast<TpvxSliceFieldDataProvider*>(DataProvider());
  return p != nullptr ? p->Field() : nullptr;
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
  struct TDef {
    const char* Hint;
    void (TpvxFilterPopup::*Click)(TObject*);
    bool Left;
  };
  static const TDef defs[] = {{"sSelectAll", &TpvxFilterPopup::SelectAllClick, true},
                              {"sClearAll", &TpvxFilterPopup::ClearAllClick, true},
                              {"sInverse", &TpvxFilterPopup::InverseClick, true},
                              {"sShowAvailable", &TpvxFilterPopup::ShowAvailableClick, true},
                              {"sOkBtn", &TpvxFilterPopup::OKClick, false},
                              {"sCancelBtn", &TpvxFilterPopup::CancelClick, false}};
  if (!FooterControls().empty()) return;
  int32_t image = 0;
  for (const TDef& d : defs) {
    TpvxPopupButton* b = AddFooterButton();
    b->Hint = pvxResources()->Get(d.Hint);
    b->ImageIndex = image++;
    b->AnchorToLeft = d.Left;
    auto click = d.Click;
    b->OnClick = [this, click](TObject* S) { (this->*click)(S); };
    if (click == &TpvxFilterPopup::ShowAvailableClick) FShowAvailable = b;
  }
  if (FShowAvailable != nullptr && Field() != nullptr) FShowAvailable->Down = Field()->PopupShowAvailable();
}

void TpvxFilterPopup::SelectAllClick(TObject*) {
  if (Field() == nullptr) return;
  Field()->SetAllFilter();
  InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::ClearAllClick(TObject*) {
  if (Field() == nullptr) return;
  Field()->SetNoneFilter();
  InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::InverseClick(TObject*) {
  if (Field() == nullptr) return;
  Field()->InverseFilter();
  InvalidateClientRect(ClientRect());
}

void TpvxFilterPopup::ShowAvailableClick(TObject*) {
  TpvxSliceField* f = Field();
  if (f == nullptr) return;
  f->SetPopupShowAvailable(!f->PopupShowAvailable());
  if (FShowAvailable != nullptr) FShowAvailable->Down = f->PopupShowAvailable();
  // The new list keeps the open filter bracket and the opener's events.
  auto* old = static_cast<TpvxSliceFieldDataProvider*>(DataProvider());
  auto fresh = std::make_unique<TpvxSliceFieldDataProvider>(f);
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
  if (TpvxSliceField* f = Field()) f->SetPopupWidth(static_cast<int16_t>(Width()));
}
