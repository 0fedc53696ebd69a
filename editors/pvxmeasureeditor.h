// The measure editor: name, caption, aggregate function, base field or
// calculation script of a measure; the separate treatment of its totals;
// its record filter procedure; its ordered highlight rules; its display
// format. OK and Apply write every page back in one change bracket of the
// measure; Cancel writes nothing (what an earlier Apply wrote stays).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editors/pvxdisplayformatframe.h"
#include "editors/pvxeditordialog.h"
#include "platform/pvmenus.h"

class TpvxSlice;
class TpvxMeasureField;
class TpvxCustomHighlight;
class TpvxCustomHighlights;
class TpvxComponent;

// Opens the formula editor on the scripts of AComponent with the caret on
// line ALine (from 0; -1 for none): True when it closed with OK.
using TpvxFormulaEditorProc = std::function<bool(TComponent* AOwner, TpvxComponent* AComponent, int32_t ALine)>;
void pvxSetFormulaEditor(TpvxFormulaEditorProc AProc);
const TpvxFormulaEditorProc& pvxFormulaEditor();

// Edits one highlight rule: a new rule (possibly of another kind) on OK,
// nil on Cancel. Without one, Add and Edit on the rules page do nothing.
using TpvxHighlightRuleDialogProc =
    std::function<std::unique_ptr<TpvxCustomHighlight>(TComponent* AOwner, const TpvxCustomHighlight* ARule)>;
void pvxSetHighlightRuleDialog(TpvxHighlightRuleDialogProc AProc);
const TpvxHighlightRuleDialogProc& pvxHighlightRuleDialog();

class TpvxMeasureEditorForm : public TpvxEditorDialog {
public:
  enum { PageGeneral, PageTotals, PageFiltering, PageStyle, PageFormat };

  explicit TpvxMeasureEditorForm(TComponent* AOwner = nullptr);
  ~TpvxMeasureEditorForm() override;

  // Loads the measure into every page and shows page APageIndex, without
  // the modal run.
  void Setup(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APageIndex);
  // Setup, the modal run, and on OK Apply: True on OK.
  bool Execute(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APageIndex);
  void Apply() override;

  // The handlers of the controls (public so tests drive them).
  void cbAggregateChange(TObject* Sender = nullptr);
  void cbUseDifferentAggregateForTotalsClick(TObject* Sender = nullptr);
  void cbCalcTotalsOnTotalsClick(TObject* Sender = nullptr);
  // Refills a function combo's list with the fitting procedures of the
  // slice's script (as the list opens).
  void FillScriptFunctions(TComboBox* ACombo);
  // Opens the procedure a function combo names in the formula editor,
  // adding an empty one named after the measure when the combo is empty
  // (a double click on the combo).
  void EditScriptFunction(TComboBox* ACombo);
  void actAddExecute();
  void actEditExecute();
  void actDeleteExecute();
  void actMoveUpExecute();
  void actMoveDownExecute();
  void UpdateActions();

  int32_t SelectedHighlight() const { return FSelectedHighlight; }
  void SetSelectedHighlight(int32_t Value);
  TpvxCustomHighlights* HighlightRules() const { return FHighlightRules.get(); }

  // General
  TLabel *lblName, *lblCaption, *lblAggregate, *lblBaseField, *lblFunction, *lblOrder;
  TEdit* edName;
  TEdit* edCaption;
  TComboBox* cbAggregate;
  TComboBox* cbBaseField;
  TComboBox* cbScriptFunction;
  TSpinEdit* edOrder;
  TCheckBox* cbCalcAllCells;
  // Totals
  TCheckBox* cbUseDifferentAggregateForTotals;
  TLabel *lblAggregateTotal, *lblFunctionTotal, *lblOrderTotal, *lblDefaultTotalPosition;
  TComboBox* cbAggregateForTotals;
  TComboBox* cbScriptFunctionTotal;
  TSpinEdit* edOrderTotal;
  TCheckBox* cbCalcAllCellsTotal;
  TCheckBox* cbCalcTotalsOnTotals;
  TCheckBox* cbUseXAxisTotalsAsBase;
  TRadioGroup* rbTotalsConflictResolving;
  TComboBox* cbDefaultTotalPosition;
  // Filtering
  TLabel* lblFilterFunction;
  TComboBox* cbFilterFunction;
  // Data marker
  TToolBar* ToolBar;
  TToolButton *actAdd, *actEdit, *actDelete, *actMoveUp, *actMoveDown;
  THeaderControl* hdStyles;
  TListBox* lbStyles;
  // Display format
  TpvxFormatEditorFrame* FormatFrame;

private:
  // The procedure rows of the General and Totals pages: function combo,
  // order, "Calc all cells".
  struct TScriptRows {
    TLabel*& Label;
    TComboBox*& Function;
    TLabel*& OrderLabel;
    TSpinEdit*& Order;
    TCheckBox*& CalcAll;
  };
  void AddScriptRows(TNativeWidget* APage, int32_t ATop, TScriptRows ARows);
  void Localize();
  void SetupGeneralPage();
  void SetupTotalsPage();
  void SetupFilteringPage();
  void SetupStylePage();
  void ApplyGeneralPage();
  void ApplyTotalsPage();
  void UpdateStylesList();
  void MoveRule(int32_t AFrom, int32_t ATo);
  // The event type of the value procedures: with detail records for the
  // detail calculation.
  std::string ValueEventType() const;
  void lbStylesDrawItem(TObject* Control, int32_t Index, const TRect& R, uint32_t State, TCanvas* C);

  TpvxSlice* FSlice = nullptr;
  TpvxMeasureField* FMeasure = nullptr;
  std::unique_ptr<TpvxCustomHighlights> FHighlightRules;
  int32_t FSelectedHighlight = -2;
};

// Opens the measure editor (the measure popup's and menus' entry).
void pvxEditMeasure(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APage);
// A new measure (no function, field, name or caption) edited in the
// measure editor: ARun shows the set-up dialog and answers whether it
// closed with OK (the modal run when unset). On OK the measure is written
// and appended to the slice's measures; on Cancel it is freed. Answers the
// new measure, or nil.
TpvxMeasureField* pvxAddNewMeasure(TpvxSlice* ASlice,
                                   const std::function<bool(TpvxMeasureEditorForm&)>& ARun = nullptr);
// Installs the dialogs of this folder into the hooks of the views.
void pvxInstallEditorDialogs();
