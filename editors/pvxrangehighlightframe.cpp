/*
 * Lays out the editor of one range highlight: the condition frame on top, a divider line, then the
 * style preview beside the button that edits the style. A change of rule reaches
 * DoHighlightChange, which hands the rule's range to RangeFrame and repaints the preview. The
 * button passes the rule's style to EditStyle, and the preview reads that same style again at the
 * next paint, so the two share no cached copy.
 */
#include "editors/pvxrangehighlightframe.h"

#include "editors/pvxeditordialog.h"
#include "editors/pvxstyleeditorframe.h"
#include "foundation/pvxres.h"
#include "views/pvxhighlight.h"

TpvxRangeHighlightEditorFrame::TpvxRangeHighlightEditorFrame(TComponent* AOwner)
    : TpvxCustomHighlightEditorFrame(AOwner, "TpvxRangeHighlight") {
  SetBounds(0, 0, FrameWidth, FrameHeight);
  RangeFrame = new TpvxRangeEditorFrame(this);
  RangeFrame->SetParent(this);
  RangeFrame->SetBounds(0, 0, FrameWidth, TpvxRangeEditorFrame::FrameHeight);
  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsTopLine);
  Bevel1->SetBounds(0, 37, FrameWidth, 3);
  lblExample = new TLabel(this);
  lblExample->SetParent(this);
  lblExample->SetBounds(8, 44, 140, 18);
  PaintBox1 = new TPaintBox(this);
  PaintBox1->SetParentWidget(Widget());
  PaintBox1->SetBounds(9, 64, 145, 58);
  PaintBox1->SetColor(clBtnFace);
  PaintBox1->OnPaint = [this](TControl*, TCanvas* C) { PaintBox1Paint(C); };
  btnEditStyle = new TButton(this);
  btnEditStyle->SetParent(this);
  btnEditStyle->SetBounds(168, 80, 75, 25);
  btnEditStyle->OnClick = [this](TObject* S) { btnEditStyleClick(S); };
  EditStyle = [](TpvxCustomThemeStyle* AStyle) { return TpvxStyleEditorFrame::Edit(AStyle); };
}

TpvxRangeHighlight* TpvxRangeHighlightEditorFrame::RangeHighlight() const {
  // The cast is unchecked, so Highlight() must be a TpvxRangeHighlight, the class named to the
  // base constructor.
  return static_cast<TpvxRangeHighlight*>(Highlight());
}

void TpvxRangeHighlightEditorFrame::DoLocalize() {
  lblExample->SetCaption(pvxLabelText("sExample"));
  btnEditStyle->SetCaption(pvxResources()->Get("sEditStyle"));
  RangeFrame->Localize();
}

void TpvxRangeHighlightEditorFrame::DoHighlightChange(TObject*) {
  RangeFrame->SetRange(RangeHighlight()->Range());
  PaintBox1->Invalidate();
}

void TpvxRangeHighlightEditorFrame::btnEditStyleClick(TObject*) {
  // An empty EditStyle turns the click into a no-op, and a False result skips the repaint.
  if (EditStyle && EditStyle(RangeHighlight()->Style())) PaintBox1->Invalidate();
}

void TpvxRangeHighlightEditorFrame::PaintBox1Paint(TCanvas* ACanvas) {
  if (ACanvas != nullptr)
    TpvxStyleEditorFrame::DrawExample(ACanvas, PaintBox1->ClientRect(), *RangeHighlight()->Style());
}
