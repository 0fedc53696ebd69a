/*
 * Runs a modal script editor over the scripts of one component. Prepare gives the common script,
 * if the component has one, and the component's own script a page each, with matching entries in
 * FScripts, FMemos and FSources at the same index. Typing changes only the memos; CheckScript
 * copies their text into the scripts and compiles it. Nothing goes back to the component until
 * CloseWith, reached through the close query, accepts an OK. A tree beside the pages offers names
 * to insert, filled from the slice when the component is one.
 */
#include "editors/pvxqsformulaeditor.h"

#include <algorithm>

#include "editors/pvxdatatree.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/qs_contents.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxcomponents.h"
#include "foundation/pvxinterpreter.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "rtl/locale_compare.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "scripting/bridge/pvxscriptobjects.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_objects.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

constexpr int32_t kToolbarHeight = 28;
constexpr int32_t kPanel2Width = 185;

}  // namespace

// Registers the editor as the hook that the measure editor declares. The form lives on the stack
// for one call, and the owner passed in is ignored. SetScriptComponent has to come before Edit,
// because Prepare reads FComponent to build the pages.
void pvxInstallFormulaEditor() {
  pvxSetFormulaEditor([](TComponent*, TpvxComponent* AComponent, int32_t ALine) {
    TpvxqsFormulaEditor editor(nullptr);
    editor.SetScriptComponent(AComponent);
    return editor.Edit(ALine);
  });
}

TpvxqsFormulaEditor::TpvxqsFormulaEditor(TComponent* AOwner) : TForm(AOwner) {
  SetClientSize(600, 441);
  Position = poScreenCenter;
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };

  FMainToolbar = new TToolBar(this);
  FMainToolbar->SetParentWidget(Widget());
  FMainToolbar->SetImages(pvxImageResources()->GetToolImages());
  FBtnCheckScript = FMainToolbar->AddButton(tbsButton, 23);
  FBtnCheckScript->OnClick = [this](TObject*) { btnCheckScriptClick(); };
  FBtnOk = FMainToolbar->AddButton(tbsButton, 0);
  FBtnOk->OnClick = [this](TObject*) { btnOkClick(); };
  FBtnCancel = FMainToolbar->AddButton(tbsButton, 2);
  FBtnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
  FLangCB = new TComboBox(this, csDropDownList);
  FLangCB->SetParent(this);
  TStringList languages;
  qsGetLanguageList(&languages);
  for (int i = 0; i < languages.Count(); ++i) FLangCB->AddItem(languages[i]);
  // SelectLanguage also moves this combo, under FSettingLanguage. Without the guard, a mere page
  // switch could bring up the question about clearing the code.
  FLangCB->OnChange = [this](TObject*) {
    if (!FSettingLanguage) LangCBClick();
  };

  // The pages on the left, the side panel on the right, with a bar between.
  FPanel1 = new TSplitter(this, false);
  FPanel1->SetParent(this);
  FScriptPages = new TPageControl(this);
  FScriptPages->SetParent(FPanel1->Pane(0));
  pvxAlignClient(FScriptPages->Widget());
  FScriptPages->OnChange = [this](TObject*) { ScriptPagesChange(); };

  // These four objects give the script variables something to be bound to while compiling. Nothing
  // here connects them to the component being edited.
  FSFields = std::make_unique<TpvxScriptSliceFields>(nullptr);
  FMeasures = std::make_unique<TMeasures>(nullptr);
  FDimensions = std::make_unique<TDimensions>(nullptr);
  FCustomObject.reset(CreateCustomObject(nullptr));
  // The same four names are registered in PrepareScript. Keep both in step, or the tree will offer
  // a name the check does not know, or the reverse.
  for (const char* v : {"Dimensions", "Measures", "SliceFields", "CustomObject"}) FVariables.Add(v);

  FDataTree = new TpvxDataTreeForm(this);
  FDataTree->SetParentWidget(FPanel1->Pane(1));
  pvxAlignClient(FDataTree->Widget());
  FDataTree->OnDblClick = [this](TObject*) { OnDataTreeDblClick(); };
  FDataTree->SetVisible(true);

  OnResize = [this](TObject*) { Relayout(); };
  UpdateCaptions();
  // The first layout comes last because Relayout uses the toolbar, the combo and the splitter
  // without null checks.
  Relayout();
}

TpvxqsFormulaEditor::~TpvxqsFormulaEditor() {
  // The editors' windows live on the pages: they go first.
  ClearScripts();
}

// The left pane takes what the side panel and 4 pixels leave: a client width of 600 gives 600 -
// 185 - 4 = 411 and 185. The max calls keep a very small window from producing negative sizes.
void TpvxqsFormulaEditor::Relayout() {
  const int32_t w = ClientWidth(), h = ClientHeight();
  const int32_t buttons = 3 * 26 + 8;
  FMainToolbar->SetBounds(0, 0, buttons, kToolbarHeight);
  FLangCB->SetBounds(buttons + 4, 3, 145, kToolbarHeight - 6);
  FPanel1->SetBounds(0, kToolbarHeight, w, std::max(0, h - kToolbarHeight));
  FPanel1->SetSizes(std::max(0, w - kPanel2Width - 4), kPanel2Width);
}

void TpvxqsFormulaEditor::UpdateCaptions() {
  SetCaption(pvxTextOr("sFormulaEditor", "Formula Editor"));
  FBtnOk->SetHint(pvxTextOr("sOkBtn", "OK"));
  FBtnCancel->SetHint(pvxTextOr("sCancelBtn", "Cancel"));
  FBtnCheckScript->SetHint(pvxTextOr("sCheckBtn", "Check"));
}

// ---- pages

TqsScript* TpvxqsFormulaEditor::AddScript(const std::string& ACaption, const std::string& ASyntaxType,
                                          TStrings* AScript, TqsScript* AParent) {
  auto* script = new TqsScript(this);
  script->SyntaxType = ASyntaxType;
  script->SetParent(AParent);
  // Only a script without a parent gets this call; the component's page under a common script is
  // linked to that script instead.
  if (AParent == nullptr) pvxAddRTTI(script);
  if (AScript != nullptr) script->Lines()->Assign(AScript);
  // A null source is stored too, so that FSources keeps the same indexes as FScripts and FMemos.
  // CloseWith skips such an entry.
  FSources.push_back(AScript);
  FScripts.push_back(script);
  TNativeWidget* page = FScriptPages->AddPage(ACaption);
  auto memo = std::make_unique<TqsSyntaxMemo>(nullptr);
  memo->SetParentWidget(page);
  pvxAlignClient(memo->Widget());
  memo->SetSyntaxType(qsGetSyntaxType(ASyntaxType));
  if (AScript != nullptr) memo->SetLines(AScript);
  FMemos.push_back(std::move(memo));
  // Activating the page just added means the last script added ends up in front. Prepare relies on
  // this when it places the caret.
  SetActivePage(PageCount() - 1);
  FMemos.back()->SetFocus();
  return script;
}

void TpvxqsFormulaEditor::ClearScripts() {
  FMemos.clear();
  while (FScriptPages->PageCount() > 0) FScriptPages->DeletePage(0);
  // The scripts are deleted here, while FSources holds borrowed pointers to the component's string
  // lists and is merely emptied.
  for (TqsScript* s : FScripts) delete s;
  FScripts.clear();
  FSources.clear();
}

int32_t TpvxqsFormulaEditor::ActivePage() const { return FScriptPages->ActivePageIndex(); }

void TpvxqsFormulaEditor::SetActivePage(int32_t Value) {
  FScriptPages->SetActivePageIndex(Value);
  SelectLanguage();
}

TqsScript* TpvxqsFormulaEditor::GetScript() {
  const int32_t p = ActivePage();
  return p >= 0 && p < PageCount() ? FScripts[static_cast<size_t>(p)] : nullptr;
}

TqsSyntaxMemo* TpvxqsFormulaEditor::GetSyntaxMemo() {
  const int32_t p = ActivePage();
  return p >= 0 && p < PageCount() ? FMemos[static_cast<size_t>(p)].get() : nullptr;
}

// Shows the active page's language in the combo. The comparison ignores case, and with no page or
// no matching entry the index stays -1, which leaves the combo blank.
void TpvxqsFormulaEditor::SelectLanguage() {
  TqsScript* s = GetScript();
  FSettingLanguage = true;
  int32_t index = -1;
  if (s != nullptr)
    for (int32_t i = 0; i < FLangCB->Count(); ++i)
      if (SameText(FLangCB->Item(i), s->SyntaxType)) index = i;
  FLangCB->SetItemIndex(index);
  FSettingLanguage = false;
}

void TpvxqsFormulaEditor::Prepare(int32_t PositionTo) {
  ClearScripts();
  TqsScript* global = nullptr;
  if (FComponent != nullptr) {
    // A slice without a cube has no common script: its own page stands alone.
    if (TStrings* common = FComponent->GetCommonScript())
      global = AddScript("common", FComponent->GetCommonScriptLanguage(), common, nullptr);
    // The common script must be added first: it becomes the parent of this one, and CloseWith
    // expects it at index 0.
    AddScript(FComponent->Name(), FComponent->GetScriptLanguage(), FComponent->GetScript(), global);
  }
  FDataTree->SysVariables()->Assign(&FVariables);
  FDataTree->SetScript(global != nullptr ? global : (PageCount() > 0 ? FScripts[0] : nullptr));
  FillSliceItems();
  UpdateDataTree();
  // The active memo is now the component's own page, so PositionTo refers to that script and not
  // to the common one. -1 leaves the caret alone.
  if (PositionTo != -1 && GetSyntaxMemo() != nullptr) GetSyntaxMemo()->SetPos(1, PositionTo);
  SelectLanguage();
}

// By the time the modal run returns mrOk, CloseWith has already written to the component, so the
// caller has nothing to copy.
bool TpvxqsFormulaEditor::Edit(int32_t PositionTo) {
  Prepare(PositionTo);
  return ShowModal() == mrOk;
}

void TpvxqsFormulaEditor::FillSliceItems() {
  TStringList* measures = FDataTree->Measures();
  TStringList* dims = FDataTree->Dimensions();
  TStringList* fields = FDataTree->SliceFields();
  // Clearing comes before the slice test, so a component that is not a slice, or none at all,
  // leaves the three lists empty rather than stale.
  measures->Clear();
  dims->Clear();
  fields->Clear();
  auto* slice = dynamic_cast<TpvxSlice*>(FComponent);
  if (slice == nullptr) return;
  const TpvxMeasuresContainer* mc = slice->MeasuresContainer();
  for (int32_t i = 0; i < mc->GetCount(); ++i) {
    TpvxMeasureField* m = mc->GetMeasure(i);
    // Entries in these lists have the form name=caption.
    measures->Add(m->Name() + "=" + m->Caption());
  }
  for (TpvxAxisContainer* axis : {slice->XAxisContainer(), slice->YAxisContainer()}) {
    if (axis == nullptr) continue;
    for (int16_t l = 0; l < axis->GetLevelCount(); ++l) {
      const TpvxAxisLevelInfo info = axis->GetLevelInfoWOMeasures(l);
      if (info.RegionField == nullptr) continue;
      TpvxSliceField* sf = info.RegionField->SliceField();
      // The slice field's name is preferred, with the region field's own name as fallback. A
      // subgroup level gets a suffix: field "Date" captioned "Year" becomes "Date SubGroup=Year",
      // which keeps it apart from the plain level of that field.
      std::string name = sf != nullptr ? sf->FieldName() : info.RegionField->Name();
      if (info.LevelType == pvATLT_SubGroup) name += " SubGroup";
      dims->Add(name + "=" + info.RegionField->Caption());
    }
  }
  if (TpvxSliceFields* sfs = slice->SliceFields())
    for (int32_t i = 0; i < sfs->Count(); ++i) {
      TpvxSliceField* f = sfs->GetItem(i);
      fields->Add(f->FieldName() + "=" + f->GetCaption());
    }
}

void TpvxqsFormulaEditor::UpdateDataTree() { FDataTree->UpdateItems(); }

// ---- checking

void TpvxqsFormulaEditor::PrepareScript(TqsScript* AScript) {
  AScript->AddVariable("Dimensions", "TDimensions", qsObjectToVariant(FDimensions.get()));
  AScript->AddVariable("Measures", "TMeasures", qsObjectToVariant(FMeasures.get()));
  AScript->AddVariable("SliceFields", "TpvxSliceFields", qsObjectToVariant(FSFields.get()));
  AScript->AddVariable("CustomObject", "TpvxCustomObject", qsObjectToVariant(FCustomObject.get()));
}

bool TpvxqsFormulaEditor::CheckScript() {
  // Page order puts the common script before the script that has it as parent. The first page that
  // fails to compile ends the check.
  for (int32_t i = 0; i < PageCount(); ++i) {
    TqsScript* s = FScripts[static_cast<size_t>(i)];
    s->Clear();
    PrepareScript(s);
    // Takes the text as it stands in the memo now. The script's lines filled here are also what
    // CloseWith later assigns to the sources.
    s->Lines()->Assign(FMemos[static_cast<size_t>(i)]->Lines());
    if (!pvxCompileBounded(s)) return false;
  }
  return true;
}

// Gives the first non-empty message in page order, so an error in the common script comes before
// one in the component's own.
std::string TpvxqsFormulaEditor::GetErrorMsg() {
  for (TqsScript* s : FScripts)
    if (!s->ErrorMsg.empty()) return s->ErrorMsg;
  return {};
}

// ---- buttons and events

void TpvxqsFormulaEditor::btnCheckScriptClick() {
  if (CheckScript())
    pvxDialogs()->MessageDlg(pvxTextOr("sNoErrors", "Errors not found"), mtInformation, mbOK);
  else
    pvxDialogs()->MessageDlg(GetErrorMsg(), mtError, mbOK);
}

// Sets only the modal result; the check and the write-back follow in CloseWith, which can still
// keep the window open.
void TpvxqsFormulaEditor::btnOkClick() { SetModalResult(mrOk); }
void TpvxqsFormulaEditor::btnCancelClick() { SetModalResult(mrCancel); }

void TpvxqsFormulaEditor::ScriptPagesChange() { SelectLanguage(); }

// Changing the language replaces the active page's text with the starting code for the new
// language, hence the question. The component itself is untouched until OK.
void TpvxqsFormulaEditor::LangCBClick() {
  TqsScript* s = GetScript();
  TqsSyntaxMemo* memo = GetSyntaxMemo();
  if (s == nullptr || memo == nullptr) return;
  const int32_t index = FLangCB->ItemIndex();
  if (index < 0) return;
  const std::string language = FLangCB->Item(index);
  if (pvxDialogs()->MessageDlg(pvxTextOr("dsClearScript", "This will clear all code. Do you want to continue?"),
                               mtConfirmation, mbYesNo) == mrYes) {
    s->SyntaxType = language;
    TStringList code;
    pvxEmptyCode(&code, language);
    memo->SetSyntaxType(qsGetSyntaxType(language));
    memo->SetLines(&code);
    memo->SetFocus();
    memo->Invalidate();
  } else {
    // The combo already shows the refused choice, so it is set back to the script's unchanged
    // SyntaxType.
    SelectLanguage();
  }
}

void TpvxqsFormulaEditor::OnDataTreeDblClick() {
  TqsSyntaxMemo* memo = GetSyntaxMemo();
  if (memo == nullptr) return;
  // A group or category gives no text: the selection stays as it is.
  const std::string name = FDataTree->GetFieldName();
  if (name.empty()) return;
  memo->SetSelText(name);
  memo->SetFocus();
}

// Decides whether the window may close. Cancel closes without writing, OK closes after a clean
// check or a Yes to saving with errors, and any other result keeps the window open.
bool TpvxqsFormulaEditor::CloseWith(int32_t AModalResult) {
  bool close = false;
  if (AModalResult == mrCancel) {
    close = true;
  } else if (AModalResult == mrOk) {
    close = CheckScript() ||
            pvxDialogs()->MessageDlg(
                qsFormatMessage(pvxTextOr("sScriptErrorsFound", "Found errors [%s]. Save anyway?"), GetErrorMsg()),
                mtConfirmation, mbYesNo) == mrYes;
  }
  // The result is tested again because Cancel also sets close, and it must not write.
  if (close && AModalResult == mrOk) {
    for (int32_t i = 0; i < PageCount(); ++i)
      if (TStrings* src = FSources[static_cast<size_t>(i)]) src->Assign(FScripts[static_cast<size_t>(i)]->Lines());
    if (FComponent != nullptr && PageCount() > 0) {
      // The pages are the common script (when there is one) and then the
      // component's own.
      const bool common = PageCount() > 1;
      // With two pages, index 0 is the common script and index 1 the component's own; with one
      // page, index 0 is the component's own and no common language is set.
      if (common) FComponent->SetCommonScriptLanguage(FScripts[0]->SyntaxType);
      FComponent->SetScriptLanguage(FScripts[common ? 1 : 0]->SyntaxType);
    }
  }
  return close;
}

void TpvxqsFormulaEditor::FormCloseQuery(bool& CanClose) { CanClose = CloseWith(ModalResult()); }
