/*
 * Fills a three-page panel of trees and turns the selected node into text to insert. SetScript
 * fills all three; the functions and classes trees read one generated contents tree, FXML, which
 * EnsureContents creates on first need. Function nodes and unopened class nodes hold raw pointers
 * to its items, so they must go before it does. FUpdating keeps FunctionsTreeChange from acting
 * while a tree is rebuilt. Call UpdateItems after changing the variable lists, as nothing here
 * watches them.
 */
#include "editors/pvxdatatree.h"

#include "editors/qs_contents.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "platform/pvwidgets.h"
#include "rtl/locale_compare.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_xml.h"

namespace {

// Images of the main button list.
constexpr int32_t kImgCategory = 66, kImgEntry = 80, kImgClass = 78, kImgProperty = 73, kImgEvent = 79, kImgMember = 74;

// Nodes with children are drawn in bold.
void BoldParents(TTreeNode* ANode) {
  const int32_t n = TTreeView::ChildCount(ANode);
  TTreeView::SetNodeBold(ANode, n > 0);
  for (int32_t i = 0; i < n; ++i) BoldParents(TTreeView::Child(ANode, i));
}

TTreeView* NewTree(TComponent* AOwner, TNativeWidget* AParent) {
  auto* t = new TTreeView(AOwner);
  t->SetParent(AParent);
  pvxAlignClient(t->Widget());
  t->Images = pvxImageResources()->GetMainButtonImages();
  t->SetDragAutomatic(true);
  return t;
}

}  // namespace

TpvxDataTreeForm::TpvxDataTreeForm(TComponent* AOwner) : TControl(AOwner), FXML(std::make_unique<TqsXMLDocument>()) {
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  // Qualified because this class's own SetColor colours the three trees, which are still null at
  // this point.
  TControl::SetColor(clBtnFace);
  FTabs = new TPageControl(this);
  FTabs->SetParent(Widget());
  pvxAlignClient(FTabs->Widget());
  FVariablesTree = NewTree(this, FTabs->AddPage(pvxGet(2102)));
  TNativeWidget* functions = FTabs->AddPage(pvxGet(2103));
  FSplitter1 = new TSplitter(this, true);
  FSplitter1->SetParent(functions);
  pvxAlignClient(FSplitter1->Widget());
  FFunctionsTree = NewTree(this, FSplitter1->Pane(0));
  FFunctionNameL = new TLabel(this);
  FFunctionNameL->SetParent(FSplitter1->Pane(1));
  FFunctionNameL->SetWordWrap(true);
  FFunctionNameL->Font().SetStyle(fsBold);
  FFunctionNameL->FontChanged();
  pvxAlignClient(FFunctionNameL->Widget());
  FFunctionDescL = new TLabel(this);
  FFunctionDescL->SetParent(FSplitter1->Pane(1));
  FFunctionDescL->SetWordWrap(true);
  pvxAlignClient(FFunctionDescL->Widget());
  FSplitter1->SetSizes(246, 95);
  FClassesTree = NewTree(this, FTabs->AddPage(pvxGet(2106)));
  FTabs->SetActivePageIndex(kVariablesPage);

  for (TTreeView* t : {FVariablesTree, FFunctionsTree, FClassesTree})
    t->OnDblClick = [this](TObject* Sender) {
      if (OnDblClick) OnDblClick(Sender);
    };
  FFunctionsTree->OnChange = [this](TObject*) { FunctionsTreeChange(); };
  FClassesTree->OnExpanding = [this](TTreeNode* ANode) { ClassesTreeExpanding(ANode); };
  FTabs->OnChange = [this](TObject*) { TabsChange(); };
  SetBounds(0, 0, 181, 341);
}

TpvxDataTreeForm::~TpvxDataTreeForm() {
  // The trees belong to this control and are freed by its base part, after the member FXML is
  // gone, so their nodes must be emptied here.
  FUpdating = true;
  // The trees go before the description their nodes point into.
  for (TTreeView* t : {FVariablesTree, FFunctionsTree, FClassesTree}) {
    t->OnChange = nullptr;
    t->OnExpanding = nullptr;
    t->Clear();
  }
}

void TpvxDataTreeForm::SetScript(TqsScript* Value) {
  FScript = Value;
  FillFunctionsTree();
  FillVariablesTree();
  FillClassesTree();
}

void TpvxDataTreeForm::UpdateItems() {
  FillVariablesTree();
  FFirstTime = false;
}

void TpvxDataTreeForm::SetColor(TColor Value) {
  for (TTreeView* t : {FVariablesTree, FFunctionsTree, FClassesTree}) t->SetColor(Value);
}

// Tries again to fill a tree that is still empty, for example because the script was null before.
void TpvxDataTreeForm::TabsChange() {
  const int32_t page = FTabs->ActivePageIndex();
  if (page == kFunctionsPage && FFunctionsTree->TopCount() == 0) FillFunctionsTree();
  if (page == kClassesPage && FClassesTree->TopCount() == 0) FillClassesTree();
}

void TpvxDataTreeForm::FillVariablesTree() {
  TTreeView* t = FVariablesTree;
  t->Clear();
  TTreeNode* root = t->AddNode(nullptr, pvxTextOr("dtVar", "Variables"), nullptr, kImgCategory);
  TTreeNode* sys = t->AddNode(root, pvxTextOr("dtSysVar", "System variables"), nullptr, kImgCategory);
  for (int i = 0; i < FSysVariables.Count(); ++i) t->AddNode(sys, FSysVariables[i], nullptr, kImgEntry);
  const std::pair<const char*, TStringList*> groups[] = {
      {"dtMeasures", &FMeasures}, {"dtDimensions", &FDimensions}, {"dtSliceFields", &FSliceFields}};
  const char* defaults[] = {"Measures", "Dimensions", "SliceFields"};
  for (size_t g = 0; g < 3; ++g) {
    TTreeNode* group = t->AddNode(root, pvxTextOr(groups[g].first, defaults[g]), nullptr, kImgCategory);
    TStringList* list = groups[g].second;
    for (int i = 0; i < list->Count(); ++i) {
      const std::string line = (*list)[i];
      const size_t eq = line.find('=');
      // The line "Sales=Total sales" gives a node Sales with the child Total sales. Without an
      // equals sign substr(0, npos) takes the whole line as the name, and the child is empty.
      TTreeNode* name = t->AddNode(group, line.substr(0, eq), nullptr, kImgEntry);
      t->AddNode(name, eq == std::string::npos ? std::string() : line.substr(eq + 1), nullptr, kImgEntry);
    }
  }
  BoldParents(root);
  t->FullExpand();
  t->ScrollToTop();
}

void TpvxDataTreeForm::EnsureContents() {
  // Generated only while the root is empty, so the second tree to be filled reuses the same items
  // and the pointers in the first stay valid. Without a script both trees find nothing.
  if (FXML->Root()->Count() == 0 && FScript != nullptr) GenerateXMLContents(FScript, FXML->Root(), false);
}

// An item without children becomes a function node carrying that item; one with children becomes a
// category with null data, which is how FunctionsTreeChange tells them apart.
void TpvxDataTreeForm::AddFunctions(TTreeNode* AParent, TqsXMLItem* AItem) {
  for (int i = 0; i < AItem->Count(); ++i) {
    TqsXMLItem* item = AItem->Items(i);
    if (item->Count() == 0) {
      FFunctionsTree->AddNode(AParent, qsDeclarationTail(item->GetProp("text")), item, kImgEntry);
      continue;
    }
    const std::string key = item->GetProp("text");
    const std::string shown = pvxTextOr(key, key);
    // The category's text is also its resource key, so a resource reading "hidden" drops the
    // category with everything below it.
    if (SameText(shown, "hidden")) continue;
    AddFunctions(FFunctionsTree->AddNode(AParent, shown, nullptr, kImgCategory), item);
  }
}

void TpvxDataTreeForm::FillFunctionsTree() {
  FUpdating = true;
  FFunctionsTree->Clear();
  EnsureContents();
  const int at = FXML->Root()->Find("Functions");
  if (at >= 0) {
    TTreeNode* top = FFunctionsTree->AddNode(nullptr, pvxTextOr("dtFunc", "Functions"), nullptr, kImgCategory);
    AddFunctions(top, FXML->Root()->Items(at));
    BoldParents(top);
    FFunctionsTree->FullExpand();
    FFunctionsTree->ScrollToTop();
  }
  FUpdating = false;
  // Selection changes were ignored during the fill, so the labels are updated once here, after the
  // flag is down.
  FunctionsTreeChange();
}

void TpvxDataTreeForm::FillClassesTree() {
  FUpdating = true;
  FClassesTree->Clear();
  EnsureContents();
  const int at = FXML->Root()->Find("Classes");
  if (at >= 0) {
    TqsXMLItem* classes = FXML->Root()->Items(at);
    TTreeNode* top = FClassesTree->AddNode(nullptr, pvxGet(2106), nullptr, kImgCategory);
    // Set by hand: BoldParents would make the classes bold too, because of their placeholder
    // children.
    TTreeView::SetNodeBold(top, true);
    for (int i = 0; i < classes->Count(); ++i) {
      TqsXMLItem* item = classes->Items(i);
      TTreeNode* node = FClassesTree->AddNode(top, item->GetProp("text"), item, kImgClass);
      // A placeholder, so the class can be opened; its members come then.
      FClassesTree->AddNode(node, "more...");
    }
    FClassesTree->ScrollToTop();
    FClassesTree->SetExpanded(top, true);
  }
  FUpdating = false;
}

void TpvxDataTreeForm::ClassesTreeExpanding(TTreeNode* ANode) {
  // The top node is level 0 and the classes are level 1.
  if (TTreeView::Level(ANode) != 1) return;
  auto* item = static_cast<TqsXMLItem*>(TTreeView::NodeData(ANode));
  if (item == nullptr) return;
  FUpdating = true;
  TTreeView::DeleteChildren(ANode);
  // Null data marks the class as filled, so opening it again returns early above and keeps its
  // members.
  TTreeView::SetNodeData(ANode, nullptr);
  for (int i = 0; i < item->Count(); ++i) {
    const std::string text = item->Items(i)->GetProp("text");
    // rfind from position 0 matches only at the start: "property Width" gets kImgProperty,
    // "function GetProperty" gets kImgMember.
    const int32_t image = text.rfind("property", 0) == 0 ? kImgProperty
                          : text.rfind("event", 0) == 0  ? kImgEvent
                                                         : kImgMember;
    FClassesTree->AddNode(ANode, text, nullptr, image);
  }
  FUpdating = false;
}

void TpvxDataTreeForm::FunctionsTreeChange() {
  if (FUpdating) return;
  TTreeNode* sel = FFunctionsTree->Selected();
  auto* item = static_cast<TqsXMLItem*>(TTreeView::NodeData(sel));
  if (item == nullptr) {
    FFunctionName.clear();
    FFunctionDesc.clear();
  } else {
    FFunctionName = item->GetProp("text");
    const std::string desc = item->GetProp("description");
    // The description is tried as a resource key and shown as it stands when there is no such
    // resource.
    FFunctionDesc = pvxTextOr(desc, desc);
  }
  FFunctionNameL->SetCaption(FFunctionName);
  FFunctionDescL->SetCaption(FFunctionDesc);
}

// Only a node without children yields text. A field's name node has its caption as child, so the
// caption gives the text, not the name; a function's declaration goes through qsCallTemplate
// first.
std::string TpvxDataTreeForm::GetFieldName() {
  switch (FTabs->ActivePageIndex()) {
    case kVariablesPage: {
      TTreeNode* sel = FVariablesTree->Selected();
      return sel != nullptr && TTreeView::ChildCount(sel) == 0 ? TTreeView::NodeText(sel) : std::string();
    }
    case kFunctionsPage: {
      TTreeNode* sel = FFunctionsTree->Selected();
      return sel != nullptr && TTreeView::ChildCount(sel) == 0 ? qsCallTemplate(TTreeView::NodeText(sel))
                                                               : std::string();
    }
    default: return {};
  }
}
