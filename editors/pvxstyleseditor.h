// The styles editor: a whole style set edited as a copy, a list of its
// styles over a style editor frame for the selected one. The caller hands
// the copy back on OK; Cancel leaves the edited set untouched.
#pragma once

#include <cstdint>
#include <memory>

#include "editors/pvxstyleeditorframe.h"

class TpvxCustomGrid;

class TpvxStylesEditorDialog : public TForm {
public:
  explicit TpvxStylesEditorDialog(TComponent* AOwner = nullptr);
  ~TpvxStylesEditorDialog() override;

  void Localize();
  // The dialog's own copy (nil until SetStyles); edits change it only.
  TpvxCustomThemeStyles* Styles() const { return FStyles.get(); }
  // Replaces the copy by a new one of Value's class (nil: no copy) and
  // refills the list.
  void SetStyles(const TpvxCustomThemeStyles* Value);
  void UpdateStyles();
  void UpdateStyle();
  void lbStylesClick(TObject* Sender = nullptr);
  // Runs modally; True on OK. The dialog frees itself after the run (once
  // the caller had its turn), so it must have been made with new and is
  // never freed by the caller after Execute.
  bool Execute();

  TListBox* lbStyles;
  TpvxStyleEditorFrame* StyleFrame;
  TButton* OkBtn;
  TButton* CancelBtn;

private:
  std::unique_ptr<TpvxCustomThemeStyles> FStyles;
};

// The demo's style editing: the grid's styles edited as a copy; on OK the
// grid takes the copy inside one update bracket and tells its listeners
// once. True on OK.
bool pvxEditGridStyles(TpvxCustomGrid* AGrid);
// What pvxEditGridStyles does after OK (apart so code drives it without
// the modal run).
void pvxApplyGridStyles(TpvxCustomGrid* AGrid, const TpvxCustomThemeStyles* AStyles);
