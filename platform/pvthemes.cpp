/*
 * Draws parts of controls (buttons, check marks, header sections, status panes, spin arrows) with
 * the application's QStyle, addressed by a TThemedElement value. An element's place in the enum
 * carries its meaning: the offset from the first element of its group gives the state, and for
 * check boxes, radio buttons and spin buttons also the kind. DrawElement turns that into a style
 * option and state flags and paints on the canvas's QPainter, while a recording canvas gets a log
 * entry instead. Text and icons go through the canvas and the image list, not through the style.
 */
#include "platform/pvthemes.h"
#include "platform/native/pvnative.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"

namespace {

// Indexed by the enum value, so the order must match TThemedElement exactly. An element inserted
// in the enum but not here would shift the names of all that follow it.
constexpr const char* kNames[] = {
    "teEditTextNormal",
    "tbPushButtonNormal",
    "tbPushButtonHot",
    "tbPushButtonPressed",
    "tbPushButtonDisabled",
    "tbCheckBoxUncheckedNormal",
    "tbCheckBoxUncheckedHot",
    "tbCheckBoxUncheckedPressed",
    "tbCheckBoxUncheckedDisabled",
    "tbCheckBoxCheckedNormal",
    "tbCheckBoxCheckedHot",
    "tbCheckBoxCheckedPressed",
    "tbCheckBoxCheckedDisabled",
    "tbCheckBoxMixedNormal",
    "tbCheckBoxMixedHot",
    "tbCheckBoxMixedPressed",
    "tbCheckBoxMixedDisabled",
    "tbRadioButtonUncheckedNormal",
    "tbRadioButtonUncheckedHot",
    "tbRadioButtonUncheckedPressed",
    "tbRadioButtonUncheckedDisabled",
    "tbRadioButtonCheckedNormal",
    "tbRadioButtonCheckedHot",
    "tbRadioButtonCheckedPressed",
    "tbRadioButtonCheckedDisabled",
    "thHeaderItemNormal",
    "thHeaderItemHot",
    "thHeaderItemPressed",
    "tebHeaderBackgroundNormal",
    "ttGlyphClosed",
    "ttGlyphOpened",
    "tsStatusRoot",
    "tsPane",
    "tsGripper",
    "tsUpHorzNormal",
    "tsUpHorzHot",
    "tsUpHorzPressed",
    "tsUpHorzDisabled",
    "tsDownHorzNormal",
    "tsDownHorzHot",
    "tsDownHorzPressed",
    "tsDownHorzDisabled",
    "tsUpNormal",
    "tsUpHot",
    "tsUpPressed",
    "tsUpDisabled",
    "tsDownNormal",
    "tsDownHot",
    "tsDownPressed",
    "tsDownDisabled",
    "ttbButtonNormal",
    "ttbButtonHot",
    "ttbButtonPressed",
    "ttbButtonDisabled",
};


// The state (0 normal, 1 hot, 2 pressed, 3 disabled) of an element that
// comes in four, counted from its normal element.
int StateOf(TThemedElement E, TThemedElement First) { return (static_cast<int>(E) - static_cast<int>(First)) % 4; }

// Hot and pressed are added to the enabled flag, but disabled replaces it: a style takes a missing
// State_Enabled as disabled.
QStyle::State QtState(int S) {
  QStyle::State st = QStyle::State_Enabled;
  if (S == 1) st |= QStyle::State_MouseOver;
  if (S == 2) st |= QStyle::State_Sunken;
  if (S == 3) st = QStyle::State_None;
  return st;
}

QStyle* Style() { return QApplication::style(); }

}  // namespace

// A value outside the table gives "?" instead of reading past its end.
std::string ThemedElementName(TThemedElement AElement) {
  int i = static_cast<int>(AElement);
  if (i < 0 || i >= static_cast<int>(std::size(kNames))) return "?";
  return kNames[i];
}

// The one shared instance is built on the first call and lives until the program ends. Callers
// must not delete it, and SetThemesEnabled on it affects everybody who asks here.
TThemeServices* ThemeServices() {
  static TThemeServices services;
  return &services;
}

// A range test over the enum: it covers the check box and radio button elements, which stand next
// to each other, in all their states.
bool TThemeServices::HasTransparentParts(TThemedElement AElement) const {
  return AElement >= tbCheckBoxUncheckedNormal && AElement <= tbRadioButtonCheckedDisabled;
}

// No element reports a region of its own. ARegion is left as it was, so callers must look at the
// result before they use it.
bool TThemeServices::GetDetailRegion(TThemedElement, const TRect&, TRegion&) const { return false; }

TRect TThemeServices::ContentRect(TCanvas*, TThemedElement AElement, const TRect& R) {
  TRect r = R;
  int inset = 0;
  // The range tests rely on the enum order. The last one needs no upper bound because the tool
  // button elements close the enum. Elements that match no test keep an inset of 0.
  if (AElement >= tbPushButtonNormal && AElement <= tbPushButtonDisabled)
    inset = 3;
  else if (AElement >= thHeaderItemNormal && AElement <= thHeaderItemPressed)
    inset = 3;
  else if (AElement == tsStatusRoot || AElement == teEditTextNormal)
    inset = 2;
  else if (AElement >= ttbButtonNormal)
    inset = 2;
  InflateRect(r, -inset, -inset);
  // A rectangle smaller than twice the inset would turn inside out. A push button from 0 to 4
  // becomes Left 3 and Right 1, so Right is pulled back to 3 and the width is 0.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TThemeServices::DrawElement(TCanvas* ACanvas, TThemedElement AElement, const TRect& R) {
  if (ACanvas == nullptr) return;
  // The recording canvas is handled before the checks for a painter and an application, so
  // elements can be logged without either. Kind keeps the enum value next to the readable name.
  if (auto* rec = dynamic_cast<TRecordingCanvas*>(ACanvas)) {
    rec->Record("ThemeElement", R, ThemedElementName(AElement)).Kind = static_cast<uint32_t>(AElement);
    return;
  }
  auto* qc = dynamic_cast<TQtCanvas*>(ACanvas);
  if (qc == nullptr || qc->Painter() == nullptr || R.IsEmpty() || QApplication::instance() == nullptr) return;
  QPainter* p = qc->Painter();
  // The branches below change pen, brush and hints freely. None of them may return early, since
  // the restore at the end has to match this save.
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setRenderHint(QPainter::Antialiasing, true);
  QStyle* st = Style();
  const QRect qr = pvxQRect(R);
  const QPalette pal = QApplication::palette();
  if (AElement == teEditTextNormal) {
    QStyleOptionFrame o;
    o.rect = qr;
    o.palette = pal;
    o.state = QStyle::State_Enabled | QStyle::State_Sunken;
    o.lineWidth = 1;
    // The style draws the frame only, with whatever brush the painter has:
    // the field is filled first and the frame gets no brush.
    p->fillRect(qr, pal.color(QPalette::Base));
    // Comes after the fill, so that a brush left on the painter cannot paint over the field when
    // the frame is drawn.
    p->setBrush(Qt::NoBrush);
    st->drawPrimitive(QStyle::PE_FrameLineEdit, &o, p);
  } else if (AElement >= tbPushButtonNormal && AElement <= tbPushButtonDisabled) {
    QStyleOptionButton o;
    o.rect = qr;
    o.palette = pal;
    o.state = QtState(StateOf(AElement, tbPushButtonNormal)) | QStyle::State_Raised;
    st->drawControl(QStyle::CE_PushButtonBevel, &o, p);
  } else if (AElement >= tbCheckBoxUncheckedNormal && AElement <= tbCheckBoxMixedDisabled) {
    // The groups of four follow each other as unchecked, checked, mixed. tbCheckBoxMixedHot has
    // offset 9: 9 / 4 gives k = 2 (State_NoChange) and 9 % 4 gives state 1, hot.
    int k = (AElement - tbCheckBoxUncheckedNormal) / 4;
    QStyleOptionButton o;
    o.rect = qr;
    o.palette = pal;
    o.state = QtState(StateOf(AElement, tbCheckBoxUncheckedNormal)) | (k == 0   ? QStyle::State_Off
                                                                       : k == 1 ? QStyle::State_On
                                                                                : QStyle::State_NoChange);
    st->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, p);
  } else if (AElement >= tbRadioButtonUncheckedNormal && AElement <= tbRadioButtonCheckedDisabled) {
    int k = (AElement - tbRadioButtonUncheckedNormal) / 4;
    QStyleOptionButton o;
    o.rect = qr;
    o.palette = pal;
    o.state =
        QtState(StateOf(AElement, tbRadioButtonUncheckedNormal)) | (k == 0 ? QStyle::State_Off : QStyle::State_On);
    st->drawPrimitive(QStyle::PE_IndicatorRadioButton, &o, p);
  } else if (AElement >= thHeaderItemNormal && AElement <= thHeaderItemPressed) {
    QStyleOptionHeader o;
    o.rect = qr;
    o.palette = pal;
    // Header items have three states and no disabled one, so the plain offset (0 to 2) already is
    // the state.
    o.state = QtState(AElement - thHeaderItemNormal) | QStyle::State_Raised | QStyle::State_Horizontal;
    o.orientation = Qt::Horizontal;
    o.position = QStyleOptionHeader::Middle;
    st->drawControl(QStyle::CE_HeaderSection, &o, p);
  } else if (AElement == tebHeaderBackgroundNormal) {
    QStyleOptionHeader o;
    o.rect = qr;
    o.palette = pal;
    o.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
    o.orientation = Qt::Horizontal;
    o.position = QStyleOptionHeader::OnlyOneSection;
    // The empty area goes down first and the section is painted over it, which gives the
    // background the same look as the items.
    st->drawControl(QStyle::CE_HeaderEmptyArea, &o, p);
    st->drawControl(QStyle::CE_HeaderSection, &o, p);
  } else if (AElement == ttGlyphClosed || AElement == ttGlyphOpened) {
    QStyleOption o;
    o.rect = qr;
    o.palette = pal;
    o.state = QStyle::State_Enabled | QStyle::State_Children | QStyle::State_Item;
    // State_Children makes the style draw an expander at all. State_Open then picks the opened
    // form of it.
    if (AElement == ttGlyphOpened) o.state |= QStyle::State_Open;
    st->drawPrimitive(QStyle::PE_IndicatorBranch, &o, p);
  } else if (AElement == tsStatusRoot || AElement == tsPane) {
    p->fillRect(qr, pal.color(QPalette::Window));
    QStyleOption o;
    o.rect = qr;
    o.palette = pal;
    o.state = QStyle::State_Enabled;
    if (AElement == tsStatusRoot) {
      st->drawPrimitive(QStyle::PE_PanelStatusBar, &o, p);
      p->setPen(pal.color(QPalette::Mid));
      p->drawLine(qr.topLeft(), qr.topRight());
    } else {
      p->setPen(pal.color(QPalette::Mid));
      // The separator at the pane's right edge stops 2 pixels short of the top and the bottom.
      p->drawLine(qr.topRight() + QPoint(0, 2), qr.bottomRight() - QPoint(0, 2));
    }
  } else if (AElement == tsGripper) {
    QStyleOptionSizeGrip o;
    o.rect = qr;
    o.palette = pal;
    o.state = QStyle::State_Enabled;
    o.corner = Qt::BottomRightCorner;
    st->drawControl(QStyle::CE_SizeGrip, &o, p);
  } else if (AElement >= tsUpHorzNormal && AElement <= tsDownDisabled) {
    // The up button of a horizontal spin is the one that counts up: it
    // points right, its down button left.
    int dir = (AElement - tsUpHorzNormal) / 4;  // up-horz, down-horz, up, down
    // The sixteen spin elements are four directions of four states. tsDownHorzPressed has offset
    // 6: 6 / 4 gives direction 1, the left arrow, and 6 % 4 gives state 2, drawn sunken.
    int s = StateOf(AElement, tsUpHorzNormal);
    QStyleOptionButton b;
    b.rect = qr;
    b.palette = pal;
    b.state = QtState(s) | QStyle::State_Raised;
    st->drawControl(QStyle::CE_PushButtonBevel, &b, p);
    QStyleOption o;
    // The arrow gets one pixel less on each side, so it stays inside the bevel drawn before it.
    o.rect = qr.adjusted(1, 1, -1, -1);
    o.palette = pal;
    o.state = QtState(s);
    static constexpr QStyle::PrimitiveElement kArrows[] = {QStyle::PE_IndicatorArrowRight,
                                                           QStyle::PE_IndicatorArrowLeft, QStyle::PE_IndicatorArrowUp,
                                                           QStyle::PE_IndicatorArrowDown};
    st->drawPrimitive(kArrows[dir], &o, p);
  } else if (AElement >= ttbButtonNormal && AElement <= ttbButtonDisabled) {
    int s = StateOf(AElement, ttbButtonNormal);
    // Tool buttons are flat: in the normal and disabled states nothing is drawn and the background
    // shows through.
    if (s == 1 || s == 2) {
      QStyleOption o;
      o.rect = qr;
      o.palette = pal;
      o.state = QtState(s) | QStyle::State_AutoRaise | (s == 1 ? QStyle::State_Raised : QStyle::State_Sunken);
      st->drawPrimitive(QStyle::PE_PanelButtonTool, &o, p);
    }
  }
  p->restore();
}

void TThemeServices::DrawText(TCanvas* ACanvas, TThemedElement AElement, const std::string& AText, TRect R,
                              uint32_t AFormat) {
  if (ACanvas == nullptr) return;
  // The caller's font colour and background mode are remembered here and put back after the text
  // is drawn, so the canvas looks untouched afterwards.
  TColor old = ACanvas->Font().Color();
  bool disabled = (AElement >= tbPushButtonNormal && AElement <= ttbButtonDisabled &&
                   (AElement - tbPushButtonNormal) % 4 == 3 && AElement <= tbPushButtonDisabled);
  ACanvas->Font().SetColor(disabled ? clGrayText : clBtnText);
  TBkMode mode = ACanvas->SetBkMode(bkTransparent);
  ACanvas->DrawText(R, AText, AFormat);
  ACanvas->SetBkMode(mode);
  ACanvas->Font().SetColor(old);
}

// Only the top left corner of R is used: the image is neither centred nor scaled here.
void TThemeServices::DrawIcon(TCanvas* ACanvas, TThemedElement AElement, const TRect& R, TImageList* AImages,
                              int32_t AIndex) {
  if (ACanvas == nullptr || AImages == nullptr) return;
  bool disabled = AElement == tbPushButtonDisabled || AElement == ttbButtonDisabled;
  AImages->Draw(ACanvas, R.Left, R.Top, AIndex, !disabled);
}
