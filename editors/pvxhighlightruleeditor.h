// The highlight rule dialog: one radio button and one page per rule class
// that has an editor frame (in the order the rule classes are registered),
// and a check list of the cells the rule applies to. Choosing another
// radio button turns the rule into a rule of that class. The measure
// editor adds and edits its rules with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxCustomHighlight;
class TpvxCustomHighlightEditorFrame;

class TpvxHighlightRuleEditorDialog : public TForm {
public:
  struct TRuleRec {
    std::string RuleClass;
    TRadioButton* Radio;
    TpvxCustomHighlightEditorFrame* Frame;
  };

  explicit TpvxHighlightRuleEditorDialog(TComponent* AOwner = nullptr);

  // Loads ARule: its class's page and a copy of it in that page's frame,
  // and its apply-to set (a rule of a class without a page: the first
  // page with a new rule). False (nothing loaded) for nil or when no rule
  // class has a page.
  bool Setup(const TpvxCustomHighlight* ARule);
  // The working rule of the page shown, with the checked apply-to set;
  // it belongs to its frame and lives as long as the dialog.
  TpvxCustomHighlight* Result();
  // Setup, the modal run (ARun stands for it in tests) and on OK Result;
  // nil on Cancel.
  TpvxCustomHighlight* Execute(const TpvxCustomHighlight* ARule,
                               const std::function<bool(TpvxHighlightRuleEditorDialog&)>& ARun = nullptr);

  // Shows the page of rule class AIndex (what its radio button runs).
  void SelectRuleClick(int32_t AIndex);
  int32_t ActiveRule() const { return FActive; }
  const std::vector<TRuleRec>& Rules() const { return FRules; }

  TPanel* Pages;
  TPanel* pApplyTo;
  THeaderControl* hdApplyTo;
  TCheckListBox* clbApplyTo;
  TButton* OkBtn;
  TButton* CancelBtn;

private:
  void AddRuleClass(const std::string& AClass);
  // Fits the dialog to the frame of the page shown.
  void DoFrameResize(TObject* Sender = nullptr);

  std::vector<TRuleRec> FRules;
  int32_t FActive = -1;
};

// Puts the dialog behind the measure editor's Add and Edit of highlight
// rules, with the rule classes' frames; ARun stands for its modal run
// (tests).
void pvxInstallHighlightRuleDialog(const std::function<bool(TpvxHighlightRuleEditorDialog&)>& ARun = nullptr);
