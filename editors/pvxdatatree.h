// The formula editor's side panel: three pages of read-only trees. The
// Variables page lists the script variables and what the edited slice
// offers (its measures, dimensions and fields, each with its caption
// below it); the Functions page lists the script library's functions by
// category with the selected one's declaration and description below; the
// Classes page lists the registered classes, whose members are added when
// a class is first opened. A double click asks the owner to insert
// GetFieldName.
#pragma once

#include <memory>
#include <string>

#include "platform/pvcontrols.h"
#include "rtl/stringlist.h"

class TTreeNode;
class TLabel;
class TPageControl;
class TSplitter;
class TTreeView;
class TqsScript;
class TqsXMLDocument;
class TqsXMLItem;

class TpvxDataTreeForm : public TControl {
public:
  explicit TpvxDataTreeForm(TComponent* AOwner = nullptr);
  ~TpvxDataTreeForm() override;

  TqsScript* Script() const { return FScript; }
  // Stores the script and fills the functions, variables and classes trees.
  void SetScript(TqsScript* Value);
  // Lines "name=caption" (the system variables: names alone).
  TStringList* SysVariables() { return &FSysVariables; }
  TStringList* Measures() { return &FMeasures; }
  TStringList* Dimensions() { return &FDimensions; }
  TStringList* SliceFields() { return &FSliceFields; }
  // Fills the variables tree again.
  void UpdateItems();
  void SetColor(TColor Value);
  // The text to insert for the selected entry of the shown page.
  std::string GetFieldName();
  bool FirstTime() const { return FFirstTime; }

  // Called with the tree as sender on a double click of any tree.
  TNotifyEvent OnDblClick;

  TPageControl* Tabs() const { return FTabs; }
  TTreeView* VariablesTree() const { return FVariablesTree; }
  TTreeView* FunctionsTree() const { return FFunctionsTree; }
  TTreeView* ClassesTree() const { return FClassesTree; }
  TLabel* FunctionNameL() const { return FFunctionNameL; }
  TLabel* FunctionDescL() const { return FFunctionDescL; }
  std::string FunctionName() const { return FFunctionName; }
  std::string FunctionDesc() const { return FFunctionDesc; }
  // Page indexes.
  static constexpr int32_t kVariablesPage = 0, kFunctionsPage = 1, kClassesPage = 2;

  // What the platform's events run (tests call them too).
  void TabsChange();
  void FunctionsTreeChange();
  void ClassesTreeExpanding(TTreeNode* ANode);

private:
  void FillVariablesTree();
  void FillFunctionsTree();
  void FillClassesTree();
  void AddFunctions(TTreeNode* AParent, TqsXMLItem* AItem);
  void EnsureContents();

  bool FUpdating = false;
  bool FFirstTime = true;
  TqsScript* FScript = nullptr;
  TStringList FSysVariables, FMeasures, FDimensions, FSliceFields;
  std::unique_ptr<TqsXMLDocument> FXML;
  TPageControl* FTabs = nullptr;
  TTreeView* FVariablesTree = nullptr;
  TTreeView* FFunctionsTree = nullptr;
  TTreeView* FClassesTree = nullptr;
  TSplitter* FSplitter1 = nullptr;
  TLabel* FFunctionNameL = nullptr;
  TLabel* FFunctionDescL = nullptr;
  std::string FFunctionName, FFunctionDesc;
};
