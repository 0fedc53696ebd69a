// The formula editor: a modal window in which the user edits the scripts
// of a script-owning component (in practice a slice): the cube's common
// script and the component's own, each on a page with a code editor. It
// checks the scripts by compiling them against the same script variables
// the slice declares (with objects bound to nothing: the editor never
// runs a script), changes a page's language (after the "clear all code"
// question), inserts names from its side panel, and on OK writes the
// texts and languages back; when errors remain it asks first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editors/qs_synmemo.h"
#include "platform/pvforms.h"
#include "rtl/stringlist.h"

class TComboBox;
class TPageControl;
class TSplitter;
class TToolBar;
class TToolButton;
class TpvxComponent;
class TpvxDataTreeForm;
class TqsScript;
class TMeasures;
class TDimensions;
class TpvxScriptSliceFields;
class TpvxCustomObject;

// Makes the measure editor open this editor (its formula editor hook).
void pvxInstallFormulaEditor();

class TpvxqsFormulaEditor : public TForm {
public:
  explicit TpvxqsFormulaEditor(TComponent* AOwner = nullptr);
  ~TpvxqsFormulaEditor() override;

  TpvxComponent* ScriptComponent() const { return FComponent; }
  void SetScriptComponent(TpvxComponent* Value) { FComponent = Value; }
  // Builds the pages for ScriptComponent, shows the window modally and
  // answers whether it was closed with OK. PositionTo (from 1; -1 for
  // none) is the line the own page's cursor starts on.
  bool Edit(int32_t PositionTo);
  // The pages and the side panel as Edit builds them, without showing the
  // window.
  void Prepare(int32_t PositionTo);

  // The active page's script and editor.
  TqsScript* GetScript();
  TqsSyntaxMemo* GetSyntaxMemo();
  TqsSyntaxMemo* Memo(int32_t APage) const { return FMemos.at(static_cast<size_t>(APage)).get(); }
  TqsScript* Script(int32_t APage) const { return FScripts.at(static_cast<size_t>(APage)); }
  int32_t PageCount() const { return static_cast<int32_t>(FScripts.size()); }
  int32_t ActivePage() const;
  void SetActivePage(int32_t Value);
  // The first error message in page order; empty without errors.
  std::string GetErrorMsg();
  // Compiles the pages in order, stopping at the first failure.
  bool CheckScript();
  TqsScript* AddScript(const std::string& ACaption, const std::string& ASyntaxType, TStrings* AScript,
                       TqsScript* AParent);
  void ClearScripts();
  void PrepareScript(TqsScript* AScript);
  void UpdateCaptions();
  void UpdateDataTree();
  void FillSliceItems();

  // The buttons and events.
  void btnCheckScriptClick();
  void btnOkClick();
  void btnCancelClick();
  void ScriptPagesChange();
  // The user chose a language in the list.
  void LangCBClick();
  void OnDataTreeDblClick();
  // Whether the window may close with AModalResult; on OK with the
  // scripts (or the user's consent) it writes them back.
  bool CloseWith(int32_t AModalResult);

  TpvxDataTreeForm* DataTree() const { return FDataTree; }
  TComboBox* LangCB() const { return FLangCB; }
  TToolBar* MainToolbar() const { return FMainToolbar; }
  TStringList* Variables() { return &FVariables; }

private:
  void FormCloseQuery(bool& CanClose);
  void SelectLanguage();
  void Relayout();

  TToolBar* FMainToolbar = nullptr;
  TToolButton* FBtnCheckScript = nullptr;
  TToolButton* FBtnOk = nullptr;
  TToolButton* FBtnCancel = nullptr;
  TComboBox* FLangCB = nullptr;
  TSplitter* FPanel1 = nullptr;
  TPageControl* FScriptPages = nullptr;

  std::vector<TqsScript*> FScripts;
  std::vector<TStrings*> FSources;
  std::vector<std::unique_ptr<TqsSyntaxMemo>> FMemos;
  TpvxComponent* FComponent = nullptr;
  TpvxDataTreeForm* FDataTree = nullptr;
  TStringList FVariables;
  std::unique_ptr<TpvxScriptSliceFields> FSFields;
  std::unique_ptr<TMeasures> FMeasures;
  std::unique_ptr<TDimensions> FDimensions;
  std::unique_ptr<TpvxCustomObject> FCustomObject;
  bool FSettingLanguage = false;
};
