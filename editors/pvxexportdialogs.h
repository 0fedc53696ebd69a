// The export filters' option forms on screen, and the dialog service that
// joins them to the program. Each filter describes its form as data (pages,
// check boxes, drop-down lists, edits, a password pair with its hint);
// TpvxExportOptionsDialog lays that description out on the platform's
// controls and reads the user's choices back into it. The service runs the
// form modally, asks for the target through the platform's save dialog and
// shows errors; pvxInstallExportDialogs makes it the one every filter uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/filters/pvxcustomexport.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxExportOptionsDialog : public TForm {
public:
  // The controls of AForm with their captions, states and texts; the
  // form's name of each control is its platform name too.
  TpvxExportOptionsDialog(TComponent* AOwner, const TpvxExportOptionsForm& AForm);
  ~TpvxExportOptionsDialog() override;

  // The controls' states and texts into AForm (the form it was built from).
  void ReadInto(TpvxExportOptionsForm& AForm) const;
  // Empties the password edits.
  void WipePasswords();

  // Nil for a form without pages (its controls stand on the form).
  TPageControl* Pages = nullptr;
  TButton* OkBtn = nullptr;
  TButton* CancelBtn = nullptr;

  // The controls by the form's names; nil for a name the form lacks.
  TCheckBox* CheckBoxOf(std::string_view AName) const;
  TComboBox* ComboBoxOf(std::string_view AName) const;
  TEdit* EditOf(std::string_view AName) const;  // one-line and password edits
  TMemo* MemoOf(std::string_view AName) const;
  // The label before a list or an edit, and the explanation under an edit.
  TLabel* LabelOf(std::string_view AName) const;
  TLabel* HintOf(std::string_view AName) const;

private:
  struct TNamed {
    std::string Name;
    TWinControl* Control;
  };
  TWinControl* Find(const std::vector<TNamed>& AList, std::string_view AName) const;
  void Relayout();

  std::vector<TNamed> FChecks, FCombos, FEdits, FMemos, FLabels, FHints;
  std::vector<TEdit*> FPasswords;
  int32_t FPagesHeight = 0;
};

// The dialogs of the exports over the platform: the option form above, the
// platform's save dialog (through the dialog service) and its error box.
class TpvxExportDialogService : public IpvxExportDialogs {
public:
  // The form modally; on OK the choices go back into AForm. The typed
  // passwords leave the controls however the form ends.
  TModalResult ShowOptions(TpvxExportOptionsForm& AForm) override;
  // The save dialog with the filter's file types, default extension,
  // proposed name, first folder and overwrite question; False when the
  // user cancelled, ADialog.FileName the chosen file otherwise.
  bool ExecuteSave(TpvxSaveDialogSettings& ADialog) override;
  void ShowError(const std::string& AMessage) override;
};

// Installs the service for every export filter of the program (start-up).
void pvxInstallExportDialogs();
// The installed service (for the pictures and tests that show one form).
TpvxExportDialogService* pvxExportDialogService();
