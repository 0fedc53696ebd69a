// The editor frame of continuous highlight rules: the kind (two- or
// three-colour scale, data bar, icon set), the lowest, middle and highest
// points with their value types and colours, the bar's frame colour and
// gradient, whether the cell value stays visible, and the icon set with one
// row of controls per icon; a preview of the rule runs along the bottom.
// Only the controls of the current kind show, and the frame lays itself
// out for it.
#pragma once

#include <cstdint>
#include <vector>

#include "editors/pvxhighlighteditorframe.h"
#include "views/pvxcontinuoushighlight.h"

class TCanvas;
class TpvxImageCombo;

// The controls of one icon: its image, its condition text and, for every
// icon but the lowest (row 0), the comparison, threshold and value type.
struct TpvxIconRuleControl {
  TpvxImageCombo* Icon = nullptr;
  TLabel* Info = nullptr;
  TComboBox* Rule = nullptr;
  TEdit* Value = nullptr;
  TComboBox* ValueType = nullptr;
};

// The header labels over the rows and the rows, row i for icon i.
struct TpvxIconRuleControls {
  TLabel* LblIcon = nullptr;
  TLabel* LblValue = nullptr;
  TLabel* LblValueType = nullptr;
  std::vector<TpvxIconRuleControl> Rows;
};

class TpvxContinuousHighlightEditorFrame : public TpvxCustomHighlightEditorFrame {
public:
  explicit TpvxContinuousHighlightEditorFrame(TComponent* AOwner = nullptr);
  ~TpvxContinuousHighlightEditorFrame() override;

  // The working rule.
  TpvxContinuousHighlight* Rule() const { return static_cast<TpvxContinuousHighlight*>(Highlight()); }
  void Prepare() override;
  // Shows the working rule: kind, controls, layout and preview.
  void DoHighlightChange(TObject* Sender) override;

  // ---- handlers (public so code drives the frame as the user would)
  void cbHighlightKindChange(TObject* Sender = nullptr);
  void cbMinValueTypeChange(TObject* Sender = nullptr);
  void cbMidValueTypeChange(TObject* Sender = nullptr);
  void cbMaxValueTypeChange(TObject* Sender = nullptr);
  void cbIconSetChange(TObject* Sender = nullptr);
  void btnReverseOrderClick(TObject* Sender = nullptr);
  // The preview and one entry of the icon-set chooser.
  void pbScalePaint(TCanvas* ACanvas);
  void cbIconSetDrawItem(int32_t AIndex, const TRect& ARect, TCanvas* ACanvas);

  const TpvxIconRuleControls& IconRules() const { return FIconRules; }

  TLabel* lblHighlightKind;
  TComboBox* cbHighlightKind;
  TLabel* lblType;
  TLabel* lblValue;
  TLabel* lblColor;
  TComboBox* cbMinValueType;
  TComboBox* cbMidValueType;
  TComboBox* cbMaxValueType;
  TLabel* lblMinValue;
  TLabel* lblMidValue;
  TLabel* lblMaxValue;
  TEdit* edMinValue;
  TEdit* edMidValue;
  TEdit* edMaxValue;
  TColorBox* cbMinValueColor;
  TColorBox* cbMidValueColor;
  TColorBox* cbMaxValueColor;
  TPaintBox* pbScale;
  TLabel* lblExample;
  TCheckBox* cbShowCellValue;
  TCheckBox* cbGradientDraw;
  TLabel* lblFrameColor;
  TColorBox* cbFrameColor;
  TLabel* lblIconSet;
  TComboBox* cbIconSet;
  TButton* btnReverseOrder;

protected:
  void DoLocalize() override;

private:
  // Brings every control in line with the rule's kind and lays out.
  void KindHandler();
  void ShowScaleOrBar(TpvxContinuousHighlightKind K);
  void ShowIconSet();
  void FreeIconRows();
  void BuildIconRows(int32_t ACount);
  void FillIconRows();
  void Relayout(TpvxContinuousHighlightKind K);
  void FillIconSetImages();

  TpvxIconRuleControls FIconRules;
  // A refresh runs once at a time: a change of the rule while the frame
  // shows it asks for one more round instead of nesting.
  bool FRefreshing = false;
  bool FRefreshAgain = false;
  // Set while lists are filled: their change events are not the user's.
  bool FFilling = false;
};

// Registers the frame for the continuous highlight rules.
void pvxRegisterContinuousHighlightFrame();
