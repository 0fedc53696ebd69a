// The style editor frame: one cell style edited in place (fill mode, two
// fill colours, text colour and text style) with a painted example. The
// styles editor embeds it; Edit shows it alone in a small modal dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/styles/pvxthemestyles.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TCanvas;

// The frame's size and the options of its colour boxes.
constexpr int32_t pvxStyleFrameWidth = 370;
constexpr int32_t pvxStyleFrameHeight = 154;
constexpr uint32_t pvxStyleColorBoxStyle =
    cbStandardColors | cbExtendedColors | cbSystemColors | cbIncludeNone | cbCustomColor | cbPrettyNames;

class TpvxStyleEditorFrame : public TPanel {
public:
  explicit TpvxStyleEditorFrame(TComponent* AOwner = nullptr);
  ~TpvxStyleEditorFrame() override;

  // Texts and list entries; only the first call does anything.
  void Localize();
  bool Localized() const { return FLocalized; }

  // The edited style (not owned); setting it loads the controls, fires
  // OnChange and repaints the example. Nil leaves nothing to edit.
  TpvxCustomThemeStyle* Style() const { return FStyle; }
  void SetStyle(TpvxCustomThemeStyle* Value);

  // What every editing control runs: writes the controls into the style.
  void cbFillStyleChange(TObject* Sender = nullptr);
  // Swaps the two fill colours.
  void PaintBox1DblClick(TObject* Sender = nullptr);
  // The example: a frame, the style's background and "Example string".
  void PaintBox1Paint(TCanvas* ACanvas);
  // The example of AStyle in ARect (also the range rule frame's preview):
  // ARect outlined with the canvas's pen, the style's background when it
  // sets a fill or a gradient, and "Example string" centred in the style's
  // font and text colour (the window text colour when it sets none).
  static void DrawExample(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle);

  // Edits AStyle in a small modal dialog; True on OK. Every change goes
  // straight into AStyle, so a caller that must be able to drop them hands
  // in a copy.
  static bool Edit(TpvxCustomThemeStyle* AStyle);

  // Fired when a style was set (the frame's content changed).
  TNotifyEvent OnChange;

  TLabel* lblFillStyle;
  TComboBox* cbFillStyle;
  TLabel* lblFillColor1;
  TColorBox* cbFillColor1;
  TLabel* lblFillColor2;
  TColorBox* cbFillColor2;
  TLabel* lblTextColor;
  TColorBox* cbTextColor;
  TLabel* lblTextStyle;
  TCheckListBox* cbTextStyle;
  TLabel* lblExample;
  TPaintBox* PaintBox1;

private:
  TpvxCustomThemeStyle* FStyle = nullptr;
  bool FLocalized = false;
  // Set while the controls are loaded from the style: their change events
  // must not write the half-loaded controls back.
  bool FLoading = false;
};

// The dialog Edit runs: the frame over OK and Cancel, built in code.
// Apart from Edit so that code can drive it without a modal run.
class TpvxStyleEditForm : public TForm {
public:
  explicit TpvxStyleEditForm(TpvxCustomThemeStyle* AStyle, TComponent* AOwner = nullptr);
  TpvxStyleEditorFrame* Frame;
  TButton* OkBtn;
  TButton* CancelBtn;
};
