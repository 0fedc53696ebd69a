/*
 * Fills a tree view from the contents descriptions of the global unit and an optional script, and
 * turns the selected leaf into editor text or a call template. Both descriptions are generated
 * into one XML document, whose root items become the group nodes while AddItems copies the levels
 * beneath them recursively. Leaf nodes hold raw pointers into that document, so the tree has to be
 * cleared before the document is. The script and the memo are borrowed: free notifications reset
 * the pointers when either one goes away.
 */
#include "editors/qs_tree.h"

#include "editors/qs_contents.h"
#include "editors/qs_synmemo.h"
#include "platform/pvbitmap.h"
#include "platform/pvcanvas.h"
#include "platform/pvimagelist.h"
#include "platform/pvwidgets.h"
#include "rtl/exceptions.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_xml.h"

namespace {

// Positions in the image list, so they must match the order in which MakeImages adds its bitmaps.
constexpr int32_t kTreeImgEntry = 0, kTreeImgClass = 1, kTreeImgGroup = 2, kTreeImgGroupOpen = 3;

// The four node images, drawn here: an entry, a class, a closed and an
// open group.
std::unique_ptr<TImageList> MakeImages() {
  auto list = std::make_unique<TImageList>(16, 16);
  for (int32_t i = 0; i < 4; ++i) {
    TBitmap b;
    b.SetSize(16, 16);
    TCanvas* c = b.Canvas();
    // This colour becomes transparent in AddMasked below, so the shapes must not use it.
    c->Brush().Color = clFuchsia;
    c->FillRect(TRect(0, 0, 16, 16));
    c->Pen().Color = clBlack;
    switch (i) {
      case kTreeImgEntry:
        c->Brush().Color = clTeal;
        c->Rectangle(TRect(4, 4, 12, 12));
        break;
      case kTreeImgClass:
        c->Brush().Color = clGreen;
        c->Ellipse(TRect(2, 2, 14, 14));
        c->Brush().Color = clWhite;
        c->FillRect(TRect(6, 6, 10, 10));
        break;
      default:
        // Both group images share the folder body and its tab; the open one gets a flap drawn on
        // top.
        c->Brush().Color = clYellow;
        c->Rectangle(TRect(1, 4, 15, 14));
        c->Rectangle(TRect(1, 2, 7, 5));
        if (i == kTreeImgGroupOpen) {
          c->Brush().Color = clOlive;
          c->Polygon({TPoint(3, 8), TPoint(15, 8), TPoint(13, 14), TPoint(1, 14)});
        }
        break;
    }
    list->AddMasked(&b, clFuchsia);
  }
  return list;
}

std::string CategoryName(const std::string& AKey) {
  static const std::pair<const char*, const char*> names[] = {
      {"ctConv", "Conversion"},        {"ctFormat", "Formatting"}, {"ctDate", "Date/Time"},
      {"ctString", "String routines"}, {"ctMath", "Mathematical"}, {"ctOther", "Other"}};
  for (const auto& n : names)
    if (AKey == n.first) return n.second;
  // An unlisted key is returned unchanged, so a new category shows up under its raw key.
  return AKey;
}

enum class TGroup { Classes, Functions, Types, Variables };

// Copies the children of AItem below AParent, depth first. The child count alone decides what is a
// leaf, and with it the text, the image and the stored pointer.
void AddItems(TTreeView* ATree, TTreeNode* AParent, TqsXMLItem* AItem, TGroup AGroup) {
  for (int i = 0; i < AItem->Count(); ++i) {
    TqsXMLItem* item = AItem->Items(i);
    const bool leaf = item->Count() == 0;
    std::string text = item->GetProp("text");
    // Function leaves are reduced to the tail of their declaration and function categories get a
    // readable name. Type texts are cut at 255 bytes; classes and variables keep their text as it
    // is.
    if (AGroup == TGroup::Functions)
      text = leaf ? qsDeclarationTail(text) : CategoryName(text);
    else if (AGroup == TGroup::Types && text.size() > 255)
      text.resize(255);
    const int32_t image = leaf ? (AGroup == TGroup::Classes ? kTreeImgClass : kTreeImgEntry) : kTreeImgGroup;
    // Groups carry a null pointer, so node data is present on leaves only.
    TTreeNode* node = ATree->AddNode(AParent, text, leaf ? item : nullptr, image);
    if (!leaf) AddItems(ATree, node, item, AGroup);
  }
}

// Expands ANode and its descendants while their level is below ALimit; the node passed first
// counts as ALevel.
void ExpandBelow(TTreeView* ATree, TTreeNode* ANode, int32_t ALevel, int32_t ALimit) {
  if (ALevel >= ALimit) return;
  ATree->SetExpanded(ANode, true);
  for (int32_t i = 0; i < TTreeView::ChildCount(ANode); ++i)
    ExpandBelow(ATree, TTreeView::Child(ANode, i), ALevel + 1, ALimit);
}

}  // namespace

TqsTree::TqsTree(TComponent* AOwner) : TControl(AOwner), FXml(std::make_unique<TqsXMLDocument>()) {
  if (AOwner != nullptr) {
    auto* parent = dynamic_cast<TControl*>(AOwner);
    if (parent == nullptr) throw EInvalidCast("Invalid class typecast");
    SetParent(parent);
  }
  FTree = new TTreeView(this);
  FTree->SetParent(Widget());
  pvxAlignClient(FTree->Widget());
  FTree->SetDragAutomatic(true);
  FImages = MakeImages();
  FTree->Images = FImages.get();
  FTree->OnCollapsed = [this](TTreeNode* N) { FTree->SetNodeImage(N, kTreeImgGroup); };
  FTree->OnExpanded = [this](TTreeNode* N) { FTree->SetNodeImage(N, kTreeImgGroupOpen); };
  FTree->OnDblClick = [this](TObject*) { TreeDblClick(); };
  // FillTree works on FTree and FXml and uses the image positions, so it runs after all of them
  // are set up.
  UpdateItems();
  SetBounds(0, 0, 200, 250);
}

TqsTree::~TqsTree() {
  FUpdating = true;
  // The nodes point into the description: they go first.
  FTree->OnCollapsed = nullptr;
  FTree->OnExpanded = nullptr;
  FTree->Clear();
  // Without this the script or the memo would later notify a control that no longer exists.
  if (FScript != nullptr) FScript->RemoveFreeNotification(this);
  if (FMemo != nullptr) FMemo->RemoveFreeNotification(this);
}

void TqsTree::SetScript(TqsScript* Value) {
  // The old registration is dropped only on a real change; assigning the same script again still
  // refills the tree.
  if (FScript != nullptr && FScript != Value) FScript->RemoveFreeNotification(this);
  FScript = Value;
  if (FScript != nullptr) FScript->FreeNotification(this);
  FillTree();
}

void TqsTree::SetSyntaxMemo(TqsSyntaxMemo* Value) {
  if (FMemo != nullptr && FMemo != Value) FMemo->RemoveFreeNotification(this);
  FMemo = Value;
  if (FMemo != nullptr) FMemo->FreeNotification(this);
}

// Drops the pointer to a script or memo being destroyed. The tree is not refilled here: its nodes
// point into FXml, not into the script, and stay until the next fill.
void TqsTree::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FScript)
    FScript = nullptr;
  else if (AComponent == FMemo)
    FMemo = nullptr;
}

void TqsTree::UpdateItems() { FillTree(); }

void TqsTree::SetColor(TColor Value) { FTree->SetColor(Value); }

void TqsTree::FillTree() {
  FUpdating = true;
  // Nodes go before the items they point to.
  FTree->Clear();
  FXml->Root()->Clear();
  // Both calls add to the same root, so the script's entries join those of the global unit.
  if (TqsScript* global = qsGlobalUnit()) GenerateXMLContents(global, FXml->Root(), false);
  if (FScript != nullptr) GenerateXMLContents(FScript, FXml->Root(), false);
  const std::pair<bool, TGroup> groups[] = {{ShowClasses, TGroup::Classes},
                                            {ShowFunctions, TGroup::Functions},
                                            {ShowTypes, TGroup::Types},
                                            {ShowVariables, TGroup::Variables}};
  const char* names[] = {"Classes", "Functions", "Types", "Variables"};
  for (size_t g = 0; g < 4; ++g) {
    if (!groups[g].first) continue;
    const int at = FXml->Root()->Find(names[g]);
    // A group that neither description produced gets no node at all.
    if (at < 0) continue;
    TqsXMLItem* item = FXml->Root()->Items(at);
    TTreeNode* top = FTree->AddNode(nullptr, item->Name, nullptr, kTreeImgGroup);
    AddItems(FTree, top, item, groups[g].second);
  }
  // ExpandLevel counts visible levels. With 2 the limit is 1: the top nodes at level 0 open and
  // their children at level 1 stay closed. With 1 nothing is expanded.
  if (Expanded && ExpandLevel > 1)
    for (int32_t i = 0; i < FTree->TopCount(); ++i) ExpandBelow(FTree, FTree->TopNode(i), 0, ExpandLevel - 1);
  FTree->ScrollToTop();
  FUpdating = false;
}

// Only a childless node is inserted into the memo, but OnDblClick is called in any case, even
// without a memo or a selection.
void TqsTree::TreeDblClick() {
  TTreeNode* sel = FTree->Selected();
  if (FMemo != nullptr && sel != nullptr && TTreeView::ChildCount(sel) == 0)
    FMemo->SetSelText(TTreeView::NodeText(sel));
  if (OnDblClick) OnDblClick(this);
}

// Builds the template from the text shown in the node, not from the XML item. The result is empty
// when nothing or a node with children is selected.
std::string TqsTree::GetFieldName() {
  TTreeNode* sel = FTree->Selected();
  if (sel == nullptr || TTreeView::ChildCount(sel) > 0) return {};
  return qsCallTemplate(TTreeView::NodeText(sel));
}
