/*
 * Has the standard grid painter draw its buttons, checks, radios, arrows, status band and grips
 * onto a recording canvas and compares the logged calls by rectangle and colour. The log runs on
 * until it is cleared, so a test clears it before the next case. Some cases put a known pen or
 * brush on the canvas first and look at it afterwards, to catch a painter that leaves its own
 * behind. The last test paints into a real QImage and judges pixels instead.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvrecordingcanvas.h"
#include "support_views.h"
#include "views/pvxpaintstyles.h"

namespace {

class PainterControls : public ViewsTest {
protected:
  TRecordingCanvas C;
  TpvxStandardGridPainter P;
};

// The check square is as high as its cell less 2 pixels above and below, and the cell's width
// plays no part: a cell from 40 to 64 gives a side of 20, from 42 to 62. The grip is 11 pixels
// square and ends 2 short of the right and bottom edges. Measuring must not draw, hence the last
// check.
TEST_F(PainterControls, Geometry) {
  EXPECT_EQ(P.GetScrollButtonSize(), 10);
  EXPECT_EQ(P.GetScaleSliderButtonSize(), 20);
  EXPECT_EQ(P.GetCheckRect(TRect(0, 0, 100, 20)), TRect(2, 2, 18, 18));
  EXPECT_EQ(P.GetCheckRect(TRect(10, 40, 200, 64)), TRect(12, 42, 32, 62));
  EXPECT_EQ(P.GetButtonContent(&C, TRect(0, 0, 30, 20), tsPressed), TRect(2, 2, 28, 18));
  EXPECT_EQ(P.GetSizeGripRect(TRect(0, 0, 100, 50)), TRect(87, 37, 98, 48));
  EXPECT_TRUE(C.Calls().empty());
}

TEST_F(PainterControls, ButtonsAreFrameControlsByState) {
  // Indexed by the number of the theme state, so the order must stay that of the enum: normal,
  // hot, pressed, disabled.
  const uint32_t flag[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
  for (int s = 0; s < 4; ++s) {
    C.Clear();
    P.DrawButton(&C, TRect(0, 0, 40, 20), static_cast<TpvxThemeState>(s));
    const auto fc = TopCalls(C, "DrawFrameControl");
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0]->Kind, DFC_BUTTON);
    EXPECT_EQ(fc[0]->Flags, DFCS_BUTTONPUSH | flag[s]);
    C.Clear();
    P.DrawToolButton(&C, TRect(0, 0, 40, 20), static_cast<TpvxThemeState>(s));
    // A flat tool button leaves the canvas untouched until it is used.
    EXPECT_EQ(C.Calls().empty(), s == tsNormal);
  }
}

TEST_F(PainterControls, CheckBoxesFillByStateAndMarkByCheck) {
  struct TCase {
    TpvxThemeState State;
    TCheckBoxState Check;
    TColor Fill;
  };
  const TColor hot = GetHighlightColor(clHighlight, 19);
  // The state alone picks the fill and the check alone the mark, so four mixed cases do for all
  // twelve pairs.
  const TCase cases[] = {
      {tsNormal, cbUnchecked, clYellow},  // the caller's brush
      {tsHot, cbChecked, hot},
      {tsPressed, cbGrayed, hot},
      {tsDisabled, cbChecked, ColorToRGB(clBtnFace)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("state " + std::to_string(k.State) + " check " + std::to_string(k.Check));
    C.Clear();
    // None of the other expected fills is yellow, so it shows both that the normal state uses the
    // caller's brush and, at the end of the case, that the brush was put back.
    C.Brush().Color = clYellow;
    P.DrawCheck(&C, TRect(0, 0, 16, 16), k.Check, k.State);
    const auto box = TopCalls(C, "Rectangle");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0]->Rect, TRect(0, 0, 16, 16));
    EXPECT_EQ(box[0]->PenColor, clBlack);
    EXPECT_EQ(box[0]->BrushColor, k.Fill);
    const auto lines = TopCalls(C, "LineTo");
    const auto fills = TopCalls(C, "FillRect");
    if (k.Check == cbChecked) {
      ASSERT_EQ(lines.size(), 2u);  // a cross
      EXPECT_EQ(lines[0]->Rect, TRect(2, 2, 14, 14));
      // A logged LineTo holds its start in left and top and its end in right and bottom. The end
      // pixel is not drawn, so this stroke stops at (13, 2), the mirror image of the first, which
      // stops at (13, 13).
      EXPECT_EQ(lines[1]->Rect, TRect(2, 13, 14, 1));
    } else {
      EXPECT_TRUE(lines.empty());
    }
    if (k.Check == cbGrayed) {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0]->Rect, TRect(2, 2, 14, 14));
      EXPECT_EQ(fills[0]->Color, clSilver);
    } else {
      EXPECT_TRUE(fills.empty());
    }
    EXPECT_EQ(C.Brush().Color, clYellow);
  }
}

TEST_F(PainterControls, RadioButtons) {
  C.Brush().Color = clWhite;
  P.DrawRadio(&C, TRect(0, 0, 16, 16), true, tsDisabled);
  const auto e = TopCalls(C, "Ellipse");
  // A checked radio is two circles: the rim, one pixel in and filled by state, and a dot 4 pixels
  // in that stays black even when disabled. Unchecked, the dot is left out.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]->Rect, TRect(1, 1, 15, 15));
  EXPECT_EQ(e[0]->BrushColor, ColorToRGB(clBtnFace));
  EXPECT_EQ(e[1]->Rect, TRect(4, 4, 12, 12));
  EXPECT_EQ(e[1]->BrushColor, clBlack);
  EXPECT_EQ(C.Brush().Color, clWhite);
  C.Clear();
  P.DrawRadio(&C, TRect(0, 0, 16, 16), false, tsNormal);
  EXPECT_EQ(TopCalls(C, "Ellipse").size(), 1u);
}

TEST_F(PainterControls, ImageTiles) {
  struct TCase {
    TpvxThemeState State;
    TColor Fill, Frame;
  };
  const TCase cases[] = {{tsNormal, clAqua, clAqua},
                         {tsHot, 0xC2EEFF, 0x4DD1F1},
                         {tsPressed, 0x6FC0FF, 0x3FABFF},
                         {tsDisabled, 0x808080, 0x808080}};
  for (const auto& k : cases) {
    C.Clear();
    C.Brush().Color = clAqua;
    P.DrawImageCell(&C, TRect(0, 0, 20, 20), k.State);
    const auto r = TopCalls(C, "Rectangle");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->BrushColor, k.Fill) << k.State;
    EXPECT_EQ(r[0]->PenColor, k.Frame) << k.State;
  }
}

TEST_F(PainterControls, ScrollArrowsPointOutwardFromTheirButtons) {
  // The left button asks for tdRight: a triangle with its tip to the left.
  P.DrawScrollArrow(&C, TRect(0, 0, 10, 20), tdRight, tsNormal);
  auto lines = TopCalls(C, "LineTo");
  ASSERT_EQ(lines.size(), 3u);
  // P = (6, 10): strokes at x = 6, 5, 4, 5, 3 and 1 pixels tall.
  EXPECT_EQ(lines[0]->Rect, TRect(6, 8, 6, 13));
  EXPECT_EQ(lines[1]->Rect, TRect(5, 9, 5, 12));
  EXPECT_EQ(lines[2]->Rect, TRect(4, 10, 4, 11));
  for (const auto* l : lines) EXPECT_EQ(l->Color, clBlack);

  C.Clear();
  P.DrawScrollArrow(&C, TRect(0, 0, 10, 20), tdLeft, tsDisabled);
  lines = TopCalls(C, "LineTo");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->Rect, TRect(4, 8, 4, 13));
  EXPECT_EQ(lines[2]->Rect, TRect(6, 10, 6, 11));  // the tip on the right
  for (const auto* l : lines) EXPECT_EQ(l->Color, clGray);

  // Vertical arrows: the tip at P, pointing the way they are named.
  C.Clear();
  P.DrawScrollArrow(&C, TRect(0, 0, 20, 10), tdUp, tsNormal);
  lines = TopCalls(C, "LineTo");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->Rect, TRect(8, 6, 13, 6));
  EXPECT_EQ(lines[2]->Rect, TRect(10, 4, 11, 4));

  // A scroll button is a button with the arrow on it.
  C.Clear();
  P.DrawScrollButton(&C, TRect(0, 0, 10, 20), tdLeft, tsHot);
  ASSERT_EQ(TopCalls(C, "DrawFrameControl").size(), 1u);
  EXPECT_EQ(TopCalls(C, "DrawFrameControl")[0]->Flags, DFCS_BUTTONPUSH | DFCS_HOT);
  EXPECT_EQ(TopCalls(C, "LineTo").size(), 3u);
}

TEST_F(PainterControls, RowIndicatorStatusAndPanes) {
  TTestStyle st(clBtnFace, clBlack);
  C.Pen().Color = clRed;
  C.Brush().Color = clLime;
  P.DrawRowIndicator(&C, TRect(0, 0, 12, 20), st);
  const auto tri = TopCalls(C, "Polygon");
  ASSERT_EQ(tri.size(), 1u);
  EXPECT_EQ(tri[0]->Points, (std::vector<TPoint>{{4, 7}, {4, 13}, {7, 10}}));
  EXPECT_EQ(tri[0]->BrushColor, GetShadowColor(clBtnFace, -50));
  EXPECT_EQ(tri[0]->PenColor, GetShadowColor(clBtnFace, -50));
  EXPECT_EQ(C.Pen().Color, clRed);
  EXPECT_EQ(C.Brush().Color, clLime);

  C.Clear();
  // DrawStatus changes the rectangle it is given: the line along the top takes one row, so top
  // goes from 100 to 101 and the fill starts below the line.
  TRect status(0, 100, 300, 122);
  TTestStyle area(clSilver, clBlack);
  P.DrawStatus(&C, status, area);
  EXPECT_EQ(status, TRect(0, 101, 300, 122));
  const auto line = TopCalls(C, "LineTo");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]->Rect, TRect(0, 100, 300, 100));
  EXPECT_EQ(line[0]->Color, ColorToRGB(clBtnShadow));
  EXPECT_EQ(TopCalls(C, "FillRect").at(0)->Rect, status);
  EXPECT_EQ(TopCalls(C, "FillRect").at(0)->Color, clSilver);

  C.Clear();
  P.DrawStatusPane(&C, TRect(0, 101, 80, 122));
  ASSERT_EQ(TopCalls(C, "LineTo").size(), 1u);
  EXPECT_EQ(TopCalls(C, "LineTo")[0]->Rect, TRect(80, 101, 80, 122));
}

TEST_F(PainterControls, SizeGripRidges) {
  const TRect r = P.GetSizeGripRect(TRect(0, 0, 100, 50));  // (87, 37, 98, 48)
  P.DrawSizeGrip(&C, r);
  const auto lines = TopCalls(C, "LineTo");
  // The dark strokes come first, starting 4 pixels apart at x = 96, 92 and 88; the light ones
  // follow, shifted one pixel to the left, from 95 to 87.
  ASSERT_EQ(lines.size(), 6u);
  // Dark double lines from (97, 47), light single ones from (96, 46).
  EXPECT_EQ(lines[0]->Rect, TRect(96, 48, 98, 46));
  EXPECT_EQ(lines[1]->Rect, TRect(92, 48, 98, 42));
  EXPECT_EQ(lines[2]->Rect, TRect(88, 48, 98, 38));
  EXPECT_EQ(lines[3]->Rect, TRect(95, 48, 99, 44));
  EXPECT_EQ(lines[5]->Rect, TRect(87, 48, 99, 36));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i]->Color, ColorToRGB(clBtnShadow));
  for (int i = 3; i < 6; ++i) EXPECT_EQ(lines[i]->Color, ColorToRGB(clBtnHighlight));
  // The dark strokes need a wider pen, so the width has to be put back for whoever draws next.
  EXPECT_EQ(C.Pen().Width, 1);
}

TEST_F(PainterControls, ScaleSliderButtonIsAScaledCircleWithAPlus) {
  TTestStyle st(clWhite, clBlack);
  for (int s = 0; s < 4; ++s) {
    C.Clear();
    P.DrawScaleSliderButton(&C, TRect(0, 0, 20, 20), st, static_cast<TpvxThemeState>(s));
    const auto sd = TopCalls(C, "StretchDraw");
    ASSERT_EQ(sd.size(), 1u);
    EXPECT_EQ(sd[0]->Rect, TRect(2, 2, 18, 18));
    EXPECT_EQ(sd[0]->Flags, 1u);  // smoothed
    const auto plus = TopCalls(C, "LineTo");
    ASSERT_EQ(plus.size(), 2u);
    EXPECT_EQ(plus[0]->Rect, TRect(5, 10, 15, 10));
    EXPECT_EQ(plus[1]->Rect, TRect(10, 5, 10, 15));
  }
}

TEST_F(PainterControls, ScaleSliderLeavesNoGreenBehind) {
  // The bitmap's green ground is its transparent colour: it must not show.
  QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    // The canvas lives only in this block, so it is gone before the pixels are read. Drawing two
    // states in one place also shows green left by the second over the first.
    TQtCanvas qc(&img);
    TTestStyle st(clWhite, clBlack);
    P.DrawScaleSliderButton(&qc, TRect(10, 10, 30, 30), st, tsPressed);
    P.DrawScaleSliderButton(&qc, TRect(10, 10, 30, 30), st, tsNormal);
  }
  int green = 0, drawn = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const QRgb c = img.pixel(x, y);
      // A range and not one exact green, since smooth scaling can mix the ground into its
      // neighbours.
      if (qGreen(c) > 100 && qRed(c) < 60 && qBlue(c) < 60) ++green;
      if (c != qRgb(255, 255, 255)) ++drawn;
    }
  EXPECT_EQ(green, 0);
  // Without this an empty picture would pass the green check.
  EXPECT_GT(drawn, 50);
  // The circle's rectangle starts at (12, 12), 2 pixels inside the button, so (11, 11) belongs to
  // the button but must stay white.
  EXPECT_EQ(img.pixel(11, 11), qRgb(255, 255, 255));  // outside the circle
}

}  // namespace
