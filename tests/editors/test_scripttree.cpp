// The script tree control: its four groups in order from the global unit
// and a script, the Show and Expand settings, insertion into a code editor
// on a double click, the call template, and forgetting a freed script or
// editor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editors/qs_synmemo.h"
#include "editors/qs_tree.h"
#include "platform/native/pvnative.h"
#include "platform/pvwidgets.h"
#include "rtl/exceptions.h"
#include "scripting/engine/qs_script.h"
#include "support_editors.h"

namespace {

class ScriptTree : public EditorsTest {};

std::string TopTexts(TTreeView* T) {
  std::string out;
  for (int32_t i = 0; i < T->TopCount(); ++i) out += (i ? "," : "") + TTreeView::NodeText(T->TopNode(i));
  return out;
}

// The first leaf below ANode whose text starts with APrefix.
TTreeNode* FindLeaf(TTreeNode* ANode, const std::string& APrefix) {
  if (TTreeView::ChildCount(ANode) == 0) return TTreeView::NodeText(ANode).rfind(APrefix, 0) == 0 ? ANode : nullptr;
  for (int32_t i = 0; i < TTreeView::ChildCount(ANode); ++i)
    if (TTreeNode* f = FindLeaf(TTreeView::Child(ANode, i), APrefix)) return f;
  return nullptr;
}

TEST_F(ScriptTree, GroupsInOrderWithTheScriptsItems) {
  TqsTree tree(nullptr);
  TTreeView* t = tree.Tree();
  EXPECT_EQ(TopTexts(t).rfind("Classes,Functions,Types", 0), 0u) << TopTexts(t);
  // Group nodes are opened with the default expand level, nothing below.
  TTreeNode* functions = t->TopNode(1);
  EXPECT_TRUE(TTreeView::Expanded(functions));
  EXPECT_EQ(TTreeView::NodeImage(functions), 3);
  ASSERT_GT(TTreeView::ChildCount(functions), 0);
  EXPECT_FALSE(TTreeView::Expanded(TTreeView::Child(functions, 0)));
  TTreeNode* inttostr = FindLeaf(functions, "IntToStr(");
  ASSERT_NE(inttostr, nullptr);
  EXPECT_EQ(TTreeView::NodeText(TTreeView::ParentNode(inttostr)), "Conversion");
  EXPECT_EQ(TTreeView::NodeImage(inttostr), 0);

  // A script's variable shows under Variables.
  TqsScript script;
  script.AddVariable("Total", "Integer", 0);
  tree.SetScript(&script);
  ASSERT_EQ(TTreeView::NodeText(t->TopNode(t->TopCount() - 1)), "Variables");
  EXPECT_NE(FindLeaf(t->TopNode(t->TopCount() - 1), "Total: Integer"), nullptr);

  // Show flags count at the next fill only; a lower expand level leaves
  // the groups closed.
  tree.ShowClasses = false;
  EXPECT_EQ(TTreeView::NodeText(t->TopNode(0)), "Classes");
  tree.ExpandLevel = 1;
  tree.UpdateItems();
  EXPECT_EQ(TTreeView::NodeText(t->TopNode(0)), "Functions");
  EXPECT_FALSE(TTreeView::Expanded(t->TopNode(0)));
}

TEST_F(ScriptTree, DoubleClickInsertsIntoTheEditorAndTemplates) {
  TqsTree tree(nullptr);
  auto memo = std::make_unique<TqsSyntaxMemo>(nullptr);
  memo->SetText("x := ;");
  memo->SetPos(6, 1);
  tree.SetSyntaxMemo(memo.get());
  int clicks = 0;
  tree.OnDblClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &tree);
    ++clicks;
  };
  TTreeView* t = tree.Tree();
  TTreeNode* copy = FindLeaf(t->TopNode(1), "Copy(");
  ASSERT_NE(copy, nullptr);
  t->SetSelected(copy);
  EXPECT_EQ(tree.GetFieldName(), "Copy(,,)");
  tree.TreeDblClick();
  EXPECT_EQ(memo->Text(), "x := " + TTreeView::NodeText(copy) + ";");
  // A group node inserts nothing, and still reports the click.
  t->SetSelected(t->TopNode(1));
  EXPECT_EQ(tree.GetFieldName(), "");
  tree.TreeDblClick();
  EXPECT_EQ(clicks, 2);
  // A freed editor is forgotten.
  memo.reset();
  EXPECT_EQ(tree.SyntaxMemo(), nullptr);
  t->SetSelected(copy);
  tree.TreeDblClick();
}

TEST_F(ScriptTree, OwnerMustBeAControl) {
  TqsScript notAControl;
  EXPECT_THROW(TqsTree tree(&notAControl), EInvalidCast);
  TControl panel;
  auto* tree = new TqsTree(&panel);
  EXPECT_GT(tree->Tree()->TopCount(), 0);
}

}  // namespace
