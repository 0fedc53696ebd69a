// The editor frame of a range highlight rule: the rule's condition in an
// embedded condition frame, a preview of the rule's style and a button
// that opens the style editor on it.
#pragma once

#include <cstdint>
#include <functional>

#include "editors/pvxhighlighteditorframe.h"
#include "editors/pvxrangeframe.h"

class TCanvas;
class TpvxCustomThemeStyle;
class TpvxRangeHighlight;

class TpvxRangeHighlightEditorFrame : public TpvxCustomHighlightEditorFrame {
public:
  static constexpr int32_t FrameWidth = 595;
  static constexpr int32_t FrameHeight = 131;

  explicit TpvxRangeHighlightEditorFrame(TComponent* AOwner);

  TpvxRangeHighlight* RangeHighlight() const;
  // Binds the condition frame to the working rule's condition and repaints
  // the preview.
  void DoHighlightChange(TObject* Sender) override;
  // Opens the style editor on the working rule's style (edited in place).
  void btnEditStyleClick(TObject* Sender = nullptr);
  // The preview: an outline, the style's background and "Example string".
  void PaintBox1Paint(TCanvas* ACanvas);

  // The style editor the button opens (the style editor dialog): True on
  // OK. Tests replace it.
  std::function<bool(TpvxCustomThemeStyle* AStyle)> EditStyle;

  TBevel* Bevel1;
  TPaintBox* PaintBox1;
  TLabel* lblExample;
  TButton* btnEditStyle;
  TpvxRangeEditorFrame* RangeFrame;

protected:
  void DoLocalize() override;
};
