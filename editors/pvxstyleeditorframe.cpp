/*
 * Moves one style between a TpvxCustomThemeStyle and a set of controls. SetStyle loads the
 * controls from the style; a user's change in a control runs cbFillStyleChange, which writes the
 * controls back into the style and repaints the example. FLoading separates the two directions, so
 * that loading does not trigger writing. Localize fills the lists that SetStyle selects in, and
 * loads a style that was set earlier once more. DrawExample needs no frame, and TpvxStyleEditForm
 * wraps the frame in a dialog for Edit.
 */
#include "editors/pvxstyleeditorframe.h"

#include "foundation/pvxres.h"
#include "platform/pvcanvas.h"
#include "rtl/format.h"
#include "views/pvxgridpainter.h"

namespace {

// The fill modes in the order of TpvxThemeGradientDirection.
const char* const SGradientStyle[] = {
    "sSolidColor",      "sHorzGradient",    "sVertGradient",        "sHorzCenterGradient",  "sVertCenterGradient",
    "sDiag1Gradient",   "sDiag2Gradient",   "sDiag1CenterGradient", "sDiag2CenterGradient", "sCorner1Gradient",
    "sCorner2Gradient", "sCorner3Gradient", "sCorner4Gradient",     "sCenterGradient"};
// The text styles in the order bold, italic, underline, strike-out.
const char* const SFontStyle[] = {"sBold", "sItalic", "sUnderline", "sStrikeOut"};
// Parallel to SFontStyle: check box i of the text style list stands for kFontStyles[i], both when
// loading and when writing back.
constexpr TFontStyle kFontStyles[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};

// The example's paint box: a double click swaps the fill colours.
class TExamplePaintBox : public TPaintBox {
public:
  using TPaintBox::TPaintBox;
  TNotifyEvent OnDblClick;
  void DblClick() override {
    if (OnDblClick) OnDblClick(this);
  }
};

// Returns the control it was given, with its own type, so that a member can be created, placed and
// assigned in one statement.
template <class T>
T* Place(TpvxStyleEditorFrame* AFrame, T* AControl, int32_t X, int32_t Y, int32_t W, int32_t H) {
  AControl->SetParent(AFrame);
  AControl->SetBounds(X, Y, W, H);
  return AControl;
}

}  // namespace

TpvxStyleEditorFrame::TpvxStyleEditorFrame(TComponent* AOwner) : TPanel(AOwner) {
  SetBounds(0, 0, pvxStyleFrameWidth, pvxStyleFrameHeight);
  lblFillStyle = Place(this, new TLabel(this), 0, 0, 217, 16);
  cbFillStyle = Place(this, new TComboBox(this, csDropDownList), 0, 16, 217, 22);
  lblFillColor1 = Place(this, new TLabel(this), 0, 40, 217, 16);
  cbFillColor1 = Place(this, new TColorBox(this), 0, 56, 217, 22);
  lblFillColor2 = Place(this, new TLabel(this), 0, 80, 217, 14);
  cbFillColor2 = Place(this, new TColorBox(this), 0, 94, 217, 22);
  lblTextColor = Place(this, new TLabel(this), 0, 118, 217, 14);
  cbTextColor = Place(this, new TColorBox(this), 0, 132, 217, 22);
  lblTextStyle = Place(this, new TLabel(this), 224, 0, 146, 14);
  cbTextStyle = Place(this, new TCheckListBox(this), 225, 14, 145, 63);
  lblExample = Place(this, new TLabel(this), 224, 80, 146, 16);
  auto* example = new TExamplePaintBox(this);
  example->SetParentWidget(Widget());
  example->SetBounds(225, 96, 145, 58);
  PaintBox1 = example;

  // The editing controls share one handler that writes the whole style, so it does not matter
  // which of them sent the event.
  cbFillStyle->OnChange = [this](TObject* S) { cbFillStyleChange(S); };
  for (TColorBox* box : {cbFillColor1, cbFillColor2, cbTextColor})
    box->OnChange = [this](TObject* S) { cbFillStyleChange(S); };
  cbTextStyle->OnClickCheck = [this](TObject* S, int32_t) { cbFillStyleChange(S); };
  example->OnDblClick = [this](TObject* S) { PaintBox1DblClick(S); };
  PaintBox1->OnPaint = [this](TControl*, TCanvas* C) { PaintBox1Paint(C); };
}

TpvxStyleEditorFrame::~TpvxStyleEditorFrame() = default;

void TpvxStyleEditorFrame::Localize() {
  // A second pass would append the fill modes and text styles to their lists again.
  if (FLocalized) return;
  FLocalized = true;
  TpvxResources* res = pvxResources();
  // Change events raised while the lists are being filled must not reach the style, whose values
  // the controls do not show yet.
  FLoading = true;
  for (TColorBox* box : {cbFillColor1, cbFillColor2, cbTextColor}) box->SetStyle(pvxStyleColorBoxStyle);
  lblFillStyle->SetCaption(res->Get("sFillStyle") + ":");
  // Both labels use the same resource text, formatted with the number 1 or 2.
  lblFillColor1->SetCaption(Format(res->Get("sFillColor"), {1}) + ":");
  lblFillColor2->SetCaption(Format(res->Get("sFillColor"), {2}) + ":");
  lblTextStyle->SetCaption(res->Get("sTextStyle") + ":");
  lblTextColor->SetCaption(res->Get("sTextColor") + ":");
  lblExample->SetCaption(res->Get("sExample") + ":");
  // Added in enum order, so an item's index is the numeric value of its gradient direction;
  // SetStyle and cbFillStyleChange cast between the two.
  for (const char* name : SGradientStyle) cbFillStyle->AddItem(res->Get(name));
  for (const char* name : SFontStyle) cbTextStyle->AddItem(res->Get(name));
  FLoading = false;
  // A style set before the lists were filled shows now.
  if (FStyle != nullptr) SetStyle(FStyle);
}

void TpvxStyleEditorFrame::SetStyle(TpvxCustomThemeStyle* Value) {
  FStyle = Value;
  if (FStyle != nullptr) {
    FLoading = true;
    cbFillStyle->SetItemIndex(static_cast<int32_t>(FStyle->GradientDirection()));
    cbFillColor1->SetSelected(FStyle->FillColor());
    cbFillColor2->SetSelected(FStyle->GradientColor());
    cbTextColor->SetSelected(FStyle->TextColor());
    // Before Localize the list is empty and this loop does nothing; the count check keeps it from
    // touching items that do not exist.
    for (int32_t i = 0; i < cbTextStyle->Count() && i < 4; ++i)
      cbTextStyle->SetChecked(i, FStyle->Font().HasStyle(kFontStyles[i]));
    FLoading = false;
  }
  // Fires for a nil style too, and again when Localize reloads a style that was set before it.
  if (OnChange) OnChange(this);
  PaintBox1->Invalidate();
}

void TpvxStyleEditorFrame::cbFillStyleChange(TObject*) {
  if (FStyle == nullptr || FLoading) return;
  const int32_t mode = cbFillStyle->ItemIndex();
  // With no item selected the index is -1, and the style keeps its direction.
  if (mode >= tgdNone && mode <= tgdCenter) FStyle->SetGradientDirection(static_cast<TpvxThemeGradientDirection>(mode));
  FStyle->SetFillColor(cbFillColor1->Selected());
  FStyle->SetGradientColor(cbFillColor2->Selected());
  FStyle->SetTextColor(cbTextColor->Selected());
  // The checked boxes are combined as flags: bold and underline checked give fsBold | fsUnderline.
  TFontStyles styles = 0;
  for (int32_t i = 0; i < cbTextStyle->Count() && i < 4; ++i)
    if (cbTextStyle->Checked(i)) styles |= kFontStyles[i];
  // The font is replaced only when its style flags differ. The new one starts as a copy of the
  // style's font, so its other attributes carry over.
  if (styles != FStyle->Font().Style()) {
    TpvxFont font = FStyle->Font();
    font.SetStyle(styles);
    FStyle->SetFont(font);
  }
  PaintBox1->Invalidate();
}

void TpvxStyleEditorFrame::PaintBox1DblClick(TObject*) {
  if (FStyle == nullptr) return;
  const TColor fill = FStyle->FillColor();
  FStyle->SetFillColor(FStyle->GradientColor());
  FStyle->SetGradientColor(fill);
  // Without the flag the first box's change event could write a half-swapped pair. With red and
  // blue swapped to blue and red, box 1 would already show blue while box 2 still did, and the
  // style would end up blue and blue.
  FLoading = true;
  cbFillColor1->SetSelected(FStyle->FillColor());
  cbFillColor2->SetSelected(FStyle->GradientColor());
  FLoading = false;
  PaintBox1->Invalidate();
}

void TpvxStyleEditorFrame::PaintBox1Paint(TCanvas* ACanvas) {
  if (FStyle != nullptr && ACanvas != nullptr) DrawExample(ACanvas, PaintBox1->ClientRect(), *FStyle);
}

void TpvxStyleEditorFrame::DrawExample(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle) {
  TRect r = ARect;
  // The frame: the current pen over a hollow brush.
  const TBrush brush = ACanvas->Brush();
  // Rectangle fills with the current brush, so it is made hollow for the outline and the caller's
  // brush is put back afterwards.
  ACanvas->Brush().Style = bsClear;
  ACanvas->Rectangle(r);
  ACanvas->Brush() = brush;
  // A style with nothing to fill leaves the frame's inside alone.
  if (AStyle.GradientDirection() != tgdNone || AStyle.FillColor() != clNone)
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, r, AStyle);
  // clNone means that the style sets no text colour.
  const TColor text = AStyle.TextColor() != clNone ? AStyle.TextColor() : clWindowText;
  TpvxCustomGridPainter::ApplyStyleFont(ACanvas, AStyle, text);
  TpvxCustomGridPainter::DrawText(ACanvas, r, pvxResources()->Get("sExampleString"),
                                  DT_SINGLELINE | DT_CENTER | DT_VCENTER, AStyle.Font().Style());
}

bool TpvxStyleEditorFrame::Edit(TpvxCustomThemeStyle* AStyle) {
  // The form lives on the stack and edits AStyle directly, so AStyle must outlive the modal run.
  TpvxStyleEditForm form(AStyle);
  return form.ShowModal() == mrOk;
}

// ------------------------------------------------------------ edit dialog

TpvxStyleEditForm::TpvxStyleEditForm(TpvxCustomThemeStyle* AStyle, TComponent* AOwner) : TForm(AOwner) {
  TpvxResources* res = pvxResources();
  SetCaption(res->Get("sStyleEditor"));
  Position = poScreenCenter;
  SetBorderStyle(bsDialog);
  Frame = new TpvxStyleEditorFrame(this);
  Frame->SetParent(this);
  Frame->SetBounds(6, 6, pvxStyleFrameWidth, pvxStyleFrameHeight);
  // Localize comes first so that the lists have their items when SetStyle selects in them; the
  // other way round the style would be loaded twice.
  Frame->Localize();
  Frame->SetStyle(AStyle);
  const int32_t bw = 75, bh = 25;
  // A margin of 6 on both sides: 370 + 12 = 382. The buttons start at 6 + 154 + 6 = 166.
  const int32_t width = Frame->BoundsRect().Width() + 12;
  const int32_t top = Frame->BoundsRect().Bottom + 6;
  CancelBtn = new TButton(this);
  CancelBtn->SetParent(this);
  CancelBtn->SetCaption(res->Get("sCancelBtn"));
  CancelBtn->SetCancel(true);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->SetBounds(width - bw - 6, top, bw, bh);
  OkBtn = new TButton(this);
  OkBtn->SetParent(this);
  OkBtn->SetCaption(res->Get("sOkBtn"));
  OkBtn->SetDefault(true);
  OkBtn->ModalResult = mrOk;
  // Two buttons and two gaps from the right: 382 - 150 - 12 = 220, so OK ends at 295, 6 pixels
  // before Cancel at 301.
  OkBtn->SetBounds(width - 2 * bw - 12, top, bw, bh);
  SetClientSize(width, top + bh + 6);
}
