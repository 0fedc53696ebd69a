// Two small dialogs that only collect choices for their callers: the Top-N
// of an axis (dimension, measure, how many, largest or smallest, with or
// without an "others" member) and the zoom of the pivot grid in percent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxAxisContainer;
class TpvxAxisField;
class TpvxMeasureField;

class TpvxTopNDialogForm : public TForm {
public:
  explicit TpvxTopNDialogForm(TComponent* AOwner = nullptr);

  // Fills the lists from the axis of AAxisContainer and selects AField and
  // the first measure, without the modal run.
  void Setup(TpvxAxisContainer* AAxisContainer, TpvxAxisField* AField);
  // Setup and the modal run: True on OK.
  bool Execute(TpvxAxisContainer* AAxisContainer, TpvxAxisField* AField);

  TpvxAxisField* GetDimension() const;
  TpvxMeasureField* GetMeasure() const;
  int32_t GetTopCount() const { return SpinEdit1->Value(); }
  TpvxTopType GetTopType() const;
  bool GetCreateOthers() const { return cbCreateOthers->Checked(); }

  TLabel* lblDimension;
  TComboBox* cbDimension;
  TLabel* lblMeasure;
  TComboBox* cbMeasure;
  TLabel* lblShow;
  TSpinEdit* SpinEdit1;
  TComboBox* cbTopType;
  TCheckBox* cbCreateOthers;
  TButton* OkBtn;
  TButton* CancelBtn;

private:
  // OK only with a dimension and a measure: a Top-N needs both.
  void UpdateOk();

  TpvxAxisContainer* FAxisContainer = nullptr;
};

// Sets the Top-N that the dialog's choices describe on the slice of the
// container; False (nothing set) without a dimension or a measure.
bool pvxApplyTopNDialog(const TpvxTopNDialogForm& ADialog);
// The Top-N dialog for an axis field, applied on OK: True when a Top-N was set.
bool pvxShowTopN(TComponent* AOwner, TpvxAxisField* AField);

class TpvxScaleDialogForm : public TForm {
public:
  explicit TpvxScaleDialogForm(TComponent* AOwner = nullptr);

  void SetScale(int32_t Value);
  int32_t GetScale() const;
  // The modal run: True on OK.
  bool Execute();
  // The number before a "%" that ends S; 0 otherwise.
  static int32_t GetScaleFrom(const std::string& S);

  // A click on an item of the group (public so tests drive it).
  void rgScaleClick(TObject* Sender = nullptr);

  TRadioGroup* rgScale;
  TSpinEdit* spCustomScale;
  TButton* OkBtn;
  TButton* CancelBtn;

private:
  void DoCustomScaleChange(TObject* Sender);
  bool IsCustomItem(int32_t AIndex) const { return AIndex == rgScale->Count() - 1; }

  bool FBlockChange = false;
  std::vector<std::string> FItems;
};

// The zoom dialog on AScale: True on OK, AScale then the chosen percentage.
bool pvxShowScale(TComponent* AOwner, int32_t& AScale);
