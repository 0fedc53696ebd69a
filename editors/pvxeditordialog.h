// The common frame of the editor dialogs built in code: a page control
// over OK, Cancel and Apply, and the small helpers their pages share
// (captioned labels, the aggregate function and total position lists).
// A dialog loads its values and writes them back apart from its modal
// run, so code (and tests) can drive it without showing it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/pvxtypes.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TNativeWidget;
class TpvxSlice;

// The size of a dialog button.
constexpr int32_t kDialogButtonWidth = 75, kDialogButtonHeight = 25;

class TpvxEditorDialog : public TForm {
public:
  // A dialog of the given client size whose page control takes all but
  // the button row; without Apply when AWithApply is False.
  TpvxEditorDialog(TComponent* AOwner, int32_t AClientWidth, int32_t AClientHeight, bool AWithApply = true);

  // Writes the controls back to the edited object.
  virtual void Apply() = 0;
  // Shows the dialog modally; on OK writes back and answers True.
  bool RunModal();

  TPageControl* Pages;
  TButton* OkBtn;
  TButton* CancelBtn;
  TButton* ApplyBtn = nullptr;

protected:
  // The buttons at the bottom right and the pages above them.
  virtual void Relayout();
  void LocalizeButtons();
};

// A button on AForm captioned with the looked-up text of ACaptionKey that
// ends the modal run with AModalResult (mrNone: none); the OK button is
// the default button, the Cancel button the cancel button.
TButton* pvxAddDialogButton(TForm* AForm, const std::string& ACaptionKey, int32_t AModalResult);
// The looked-up text of AKey followed by ":".
std::string pvxLabelText(const std::string& AKey);
// A label on AParent at the given place.
TLabel* pvxAddLabel(TComponent* AOwner, TNativeWidget* AParent, const std::string& AText, int32_t X, int32_t Y,
                    int32_t W = 120);
// The captions of the aggregate functions af_Sum .. af_FormulaDetail, in
// order (the list index is the function's ordinal - 1).
void pvxFillAgrFuncs(TItemList* AList);
// "Before", "After", "Hide", in the order of TpvxTotalPosition.
void pvxFillTotalPositions(TItemList* AList);
// Whether AText can name a script procedure: a letter or "_", then
// letters, digits and "_" (ASCII only).
bool pvxIsIdentifier(const std::string& AText);
// Moves AListener's free notification and its place among the slice's
// listeners from ASlice to AValue, and stores AValue in ASlice; False (and
// nothing done) when they are the same.
bool pvxBindSlice(TComponent* AListener, TpvxSlice*& ASlice, TpvxSlice* AValue);
