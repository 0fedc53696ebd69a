// The script library's tree of what a script can use: a panel holding a
// read-only tree with up to four groups, "Classes", "Functions", "Types"
// and "Variables", built from the contents descriptions of the global
// unit and of an optional script. A double click inserts the selected
// entry into a code editor; GetFieldName gives a call template of the
// selected function. The tree is rebuilt on construction, on every
// assignment of Script and on UpdateItems only.
#pragma once

#include <memory>
#include <string>

#include "platform/pvcontrols.h"

class TTreeNode;
class TImageList;
class TTreeView;
class TqsScript;
class TqsSyntaxMemo;
class TqsXMLDocument;

class TqsTree : public TControl {
public:
  // AOwner must be a control (nil: none), which becomes the parent; any
  // other owner raises EInvalidCast.
  explicit TqsTree(TComponent* AOwner);
  ~TqsTree() override;

  TqsScript* Script() const { return FScript; }
  void SetScript(TqsScript* Value);
  TqsSyntaxMemo* SyntaxMemo() const { return FMemo; }
  void SetSyntaxMemo(TqsSyntaxMemo* Value);
  void UpdateItems();
  void SetColor(TColor Value);
  std::string GetFieldName();

  bool ShowClasses = true;
  bool ShowFunctions = true;
  bool ShowTypes = true;
  bool ShowVariables = true;
  bool Expanded = true;
  int32_t ExpandLevel = 2;
  // Called with the control as sender after a double click.
  TNotifyEvent OnDblClick;

  TTreeView* Tree() const { return FTree; }
  TImageList* Images() const { return FImages.get(); }
  void TreeDblClick();

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void FillTree();
  TTreeView* FTree = nullptr;
  std::unique_ptr<TqsXMLDocument> FXml;
  std::unique_ptr<TImageList> FImages;
  TqsScript* FScript = nullptr;
  TqsSyntaxMemo* FMemo = nullptr;
  bool FUpdating = false;
};
