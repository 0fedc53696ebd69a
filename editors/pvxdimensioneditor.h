// The dimension editor: the caption of an axis field, the position of its
// sub-totals, its sort direction, the extra aggregates shown as additional
// sub-totals, and its display format. OK and Apply write everything back
// in one change bracket of the field; Cancel writes nothing.
#pragma once

#include <cstdint>

#include "editors/pvxdisplayformatframe.h"
#include "editors/pvxeditordialog.h"

class TpvxSlice;
class TpvxAxisField;

class TpvxDimensionEditorForm : public TpvxEditorDialog {
public:
  explicit TpvxDimensionEditorForm(TComponent* AOwner = nullptr);

  // Loads the field into the controls and shows page APageIndex, without
  // the modal run.
  void Setup(TpvxSlice* ASlice, TpvxAxisField* ADimension, int32_t APageIndex);
  // Setup, the modal run, and on OK Apply: True on OK.
  bool Execute(TpvxSlice* ASlice, TpvxAxisField* ADimension, int32_t APageIndex);
  void Apply() override;

  TLabel* lblCaption;
  TEdit* edCaption;
  TCheckBox* cbUseTotalPositionFromMeasure;
  TLabel* lblTotalPosition;
  TComboBox* cbTotalPosition;
  TLabel* lblSortDirection;
  TComboBox* cbSortDirection;
  TLabel* lblAdditionalTotals;
  TCheckListBox* clbAdditionalTotals;
  TpvxFormatEditorFrame* FormatFrame;

private:
  void Localize();
  void SetupGeneralPage();
  void ApplyGeneralPage();

  TpvxSlice* FSlice = nullptr;
  TpvxAxisField* FDimension = nullptr;
};

// The dimension editor on its first page: True on OK.
bool pvxEditDimension(TComponent* AOwner, TpvxAxisField* ADimension);
