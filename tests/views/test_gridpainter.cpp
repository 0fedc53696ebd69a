/*
 * Checks the pivot grid's standard painter by comparing the calls it makes on a recording canvas
 * with pixel positions worked out by hand. The fixture gives canvas and painter to each test and
 * fixes the size of a character, so that text widths are plain multiples. The tests go from the
 * shared background and text routines to the data, axis and header cells built on a cell
 * rectangle, and end with buttons, lines, clipping and font scaling. Many of them first set a pen,
 * brush, font or clip of their own, to see whether the painter puts it back or leaves its own
 * behind.
 */
#include <gtest/gtest.h>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"
#include "support_views.h"
#include "views/pvxpaintstyles.h"

namespace {

// Text metrics of the recording canvas: 7 pixels a character, 16 a line.
constexpr int32_t kCharW = 7;
constexpr int32_t kLineH = 16;

class GridPainter : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // The metrics are set on the fixture's canvas only. A test that makes another canvas, or sets
    // them to zero, can't count on 7 by 16 characters.
    C.SetTextMetrics(kCharW, kLineH);
  }
  TRecordingCanvas C;
  TpvxStandardGridPainter P;
};

// ------------------------------------------------------------ background

TEST_F(GridPainter, StyledBackgroundIsSolidOrAGradient) {
  // The brush starts in a colour the style doesn't use, so a brush that isn't restored would show
  // below.
  C.Brush().Color = clYellow;
  TTestStyle solid(clRed, clBlack);
  TpvxCustomGridPainter::DrawStyledBackground(&C, TRect(0, 0, 50, 20), solid);
  const auto fills = TopCalls(C, "FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->Color, clRed);
  EXPECT_EQ(C.Brush().Color, clYellow);

  C.Clear();
  // The arguments are background, text colour, end colour of the gradient and its direction. With
  // a direction given, the gradient takes the place of the solid fill, so no FillRect may be left.
  TTestStyle grad(clBtnFace, clBlack, clNavy, tgdVertical);
  TpvxCustomGridPainter::DrawStyledBackground(&C, TRect(0, 0, 50, 20), grad);
  const auto* g = C.Last("GradientFill");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Kind, GRADIENT_FILL_RECT_V);  // tgdVertical is mode 1
  EXPECT_EQ(TriVertexColor(g->Vertices[0]), ColorToRGB(clBtnFace));
  EXPECT_EQ(TriVertexColor(g->Vertices[1]), clNavy);
  EXPECT_TRUE(TopCalls(C, "FillRect").empty());
}

// ------------------------------------------------------------------ text

TEST_F(GridPainter, DrawTextIsTransparentAndAddsStylesForTheCallOnly) {
  C.SetBkMode(bkOpaque);
  // The underline is there before the call, so the run must show both styles: the extra one is
  // added to the font's own and then taken off again.
  C.Font().SetStyle(fsUnderline);
  TRect r(0, 0, 100, 20);
  TpvxCustomGridPainter::DrawText(&C, r, "Total", DT_SINGLELINE, fsItalic);
  const auto* run = C.Last("TextRun");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->FontStyle, fsUnderline | fsItalic);
  EXPECT_TRUE(C.Find("Fill").empty());  // no opaque box behind the text
  EXPECT_EQ(C.Font().Style(), fsUnderline);
  EXPECT_EQ(C.BkMode(), bkOpaque);

  // Measuring returns the rectangle and draws nothing.
  C.Clear();
  TRect m(0, 0, 200, 0);
  const int32_t h = TpvxCustomGridPainter::DrawText(&C, m, "Sales", DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(h, kLineH);
  // The rectangle shrinks to the text: five characters of 7 give a right edge of 35, whatever the
  // 200 passed in.
  EXPECT_EQ(m, TRect(0, 0, 5 * kCharW, kLineH));
  EXPECT_TRUE(C.Find("TextRun").empty());
}

TEST_F(GridPainter, StyledTextMarksTheSelectionInInverseVideo) {
  TTestStyle st(clWhite, clNavy);
  const uint32_t f = DT_SINGLELINE | DT_VCENTER;
  // Characters 3 .. 5 of "Quarter" marked: "Qu" + "art" + "er".
  TpvxCustomGridPainter::DrawStyledText(&C, TRect(10, 0, 200, 20), "Quarter", f, st, 0, 2, 3, 3);
  const auto runs = C.Find("TextRun");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]->Text, "Qu");
  EXPECT_EQ(runs[0]->Color, clNavy);
  // The text starts 2 pixels inside the rectangle, the spacing passed to the call: 10 + 2 = 12.
  EXPECT_EQ(runs[0]->Rect.Left, 12);
  EXPECT_EQ(runs[1]->Text, "art");
  EXPECT_EQ(runs[1]->Color, clWhite);
  // Each run starts where the one before it ends, here after two characters: 12 + 14 = 26. Drawing
  // in three parts must not shift the text against an unmarked one.
  EXPECT_EQ(runs[1]->Rect.Left, 12 + 2 * kCharW);
  EXPECT_EQ(runs[2]->Text, "er");
  EXPECT_EQ(runs[2]->Color, clNavy);
  EXPECT_EQ(runs[2]->Rect.Left, 12 + 5 * kCharW);
  // The box behind the marked part, grown by half the spacing.
  const auto fills = TopCalls(C, "FillRect");
  ASSERT_EQ(fills.size(), 2u);  // background, then the box
  EXPECT_EQ(fills[0]->Rect, TRect(10, 0, 200, 20));
  EXPECT_EQ(fills[0]->Color, clWhite);
  // In numbers the box is (25, 1, 48, 19): one pixel to the left of 26 and one to the right of 12
  // + 35 = 47.
  EXPECT_EQ(fills[1]->Rect, TRect(12 + 2 * kCharW - 1, 1, 12 + 5 * kCharW + 1, 19));
  EXPECT_EQ(fills[1]->Color, clNavy);
}

TEST_F(GridPainter, StyledTextWhollyMarkedOrOnlyMeasured) {
  TTestStyle st(clWhite, clNavy);
  // The selection counts from 1, so start 1 and length 4 cover all of "Year" and leave a single
  // run, with no empty ones before or after it.
  TpvxCustomGridPainter::DrawStyledText(&C, TRect(0, 0, 100, 20), "Year", DT_SINGLELINE, st, 0, 0, 1, 4);
  auto runs = C.Find("TextRun");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->Text, "Year");
  EXPECT_EQ(runs[0]->Color, clWhite);
  // With no spacing the box takes the full height of the rectangle, 0 to 20, and not just the 16
  // pixels of the line.
  EXPECT_EQ(TopCalls(C, "FillRect").back()->Rect, TRect(0, 0, 4 * kCharW, 20));

  // A selection past the end is cut; multi-byte characters count once.
  C.Clear();
  // The selection asks for ten characters from the second on, but only two are there. In UTF-8 the
  // first letter takes two bytes, so counting bytes would cut it in half.
  TpvxCustomGridPainter::DrawStyledText(&C, TRect(0, 0, 100, 20), "Ära", DT_SINGLELINE, st, 0, 0, 2, 10);
  runs = C.Find("TextRun");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->Text, "Ä");
  EXPECT_EQ(runs[1]->Text, "ra");

  C.Clear();
  TpvxCustomGridPainter::DrawStyledText(&C, TRect(0, 0, 100, 20), "Year", DT_SINGLELINE | DT_CALCRECT, st, 0, 0, 1, 4);
  // With DT_CALCRECT even the background is left out, so a style can be measured without touching
  // the canvas.
  EXPECT_TRUE(C.Calls().empty());
}

// ------------------------------------------------------------ data cells

struct TAlignCase {
  TAlignment Align;
  const char* Text;
  int32_t Left;  // where the drawn text starts
  const char* Drawn;
};

TEST_F(GridPainter, DataCellPlacesItsTextByAlignment) {
  // Cell (0, 0, 100, 20): R = (1, 1, 99, 19), then (3, 1, 97, 19).
  const TAlignCase cases[] = {
      {taLeftJustify, "1,234", 4, "1,234"},
      {taRightJustify, "1,234", 97 - 5 * kCharW - 1, "1,234"},
      {taCenter, "1,234", (3 + 97 - 5 * kCharW) / 2, "1,234"},
      // Too wide: starts at the left edge and ends in an ellipsis.
      {taRightJustify, "12,345,678,901,234", 3, "12,345,678..."},
      {taCenter, "12,345,678,901,234", 3, "12,345,678..."},
  };
  TTestStyle st(clWhite, clBlack);
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.Text) + " alignment " + std::to_string(k.Align));
    C.Clear();
    P.DrawDataCell(&C, TRect(0, 0, 100, 20), k.Text, k.Align, {}, st, 100, nullptr, -1);
    const auto* run = C.Last("TextRun");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Text, k.Drawn);
    // The cut text "12,345,678..." has 13 characters, 91 pixels, and one more would pass the 94
    // between 3 and 97. It starts at 3 for right and centred alignment too, so the leading digits
    // stay in view. The short text starts at 4, 61 and 32.
    EXPECT_EQ(run->Rect.Left, k.Left);
    EXPECT_EQ(run->Rect.Top, (1 + 19 - kLineH) / 2);
    const auto* dt = C.Last("DrawText");
    // No flag for right or centre is among these: the painter works out the left edge itself and
    // hands over a rectangle that already starts there.
    EXPECT_EQ(dt->Flags, DT_SINGLELINE | DT_EXPANDTABS | DT_END_ELLIPSIS | DT_NOPREFIX);
    EXPECT_LE(run->Rect.Right, 97);
  }
}

TEST_F(GridPainter, DataCellBackgroundGridLinesFocusAndFont) {
  TTestStyle st(0xEEDDCC, clMaroon);
  st.FontRef().SetName("Liberation Sans");
  st.FontRef().SetStyle(fsBold);
  // The cell lies away from the origin, so a position that forgets the cell's left or top edge
  // can't pass by chance.
  P.DrawDataCell(&C, TRect(10, 20, 110, 40), "42", taRightJustify, TpvxThemeCellStates{tcsFocused, tcsSelected}, st,
                 100, nullptr, -1);
  const auto& calls = C.Calls();
  ASSERT_FALSE(calls.empty());
  // The background has to come first, as it covers the whole cell and would wipe out text, lines
  // and focus drawn before it.
  EXPECT_EQ(calls[0].Op, "FillRect");
  EXPECT_EQ(calls[0].Rect, TRect(10, 20, 110, 40));
  EXPECT_EQ(calls[0].Color, 0xEEDDCC);
  const TColor line = GetShadowColor(ColorToRGB(clBtnHighlight), -50);
  const auto lines = TopCalls(C, "LineTo");
  ASSERT_EQ(lines.size(), 2u);
  // The lines lie on the last row and column inside the cell, 40 - 1 = 39 and 110 - 1 = 109, so
  // neighbouring cells don't paint over them.
  EXPECT_EQ(lines[0]->Rect, TRect(10, 39, 110, 39));
  EXPECT_EQ(lines[1]->Rect, TRect(109, 20, 109, 40));
  EXPECT_EQ(lines[0]->Color, line);
  EXPECT_EQ(lines[1]->Color, line);
  const auto focus = TopCalls(C, "DrawFocusRect");
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(focus[0]->Rect, TRect(10, 20, 110, 40));
  const auto* run = C.Last("TextRun");
  EXPECT_EQ(run->Color, clMaroon);
  EXPECT_EQ(run->FontName, "Liberation Sans");
  EXPECT_EQ(run->FontStyle, fsBold);
  // The canvas keeps the style's font.
  EXPECT_EQ(C.Font().Name(), "Liberation Sans");
}

TEST_F(GridPainter, DataCellScalesFontAndImage) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TTestStyle st(clWhite, clBlack);
  // With the fixed metrics a larger font would measure the same, so they are switched off for this
  // test.
  C.SetTextMetrics(0, 0);  // from the font, which is scaled
  P.DrawDataCell(&C, TRect(0, 0, 200, 40), "x", taLeftJustify, {}, st, 150, &il, 0);
  const auto* img = C.Last("StretchImage");
  ASSERT_NE(img, nullptr);
  // R = (3, 1, 197, 39); the image is 24 x 24, centred vertically.
  EXPECT_EQ(img->Rect, TRect(3, 8, 27, 32));
  const auto* run = C.Last("TextRun");
  EXPECT_EQ(run->FontHeight, -18);
  // The text follows the image after a gap of 2, and left alignment adds its usual pixel: 3 + 24 +
  // 2 + 1 = 30.
  EXPECT_EQ(run->Rect.Left, 3 + 24 + 2 + 1);
}

// A hook that paints a strip 10 pixels wide at the left of the cell and keeps what it was called
// with. It always turns the image off and lets the test decide about the text.
class TestHook : public IpvxDrawDataCellHook {
public:
  void DrawDataCellHook(void* AHookData, TpvxCustomPainter* APainter, TCanvas* ACanvas, TRect& ARect,
                        bool& CanDrawImage, bool& CanDrawText) override {
    Data = AHookData;
    Painter = APainter;
    // Kept before the rectangle is changed below, so the test sees what the painter passed in.
    Seen = ARect;
    ACanvas->FillRect(TRect(ARect.Left, ARect.Top, ARect.Left + 10, ARect.Bottom));
    // The rectangle comes by reference: moving its left edge is how a hook reserves room, and the
    // painter places the text in what is left.
    ARect.Left += 10;
    CanDrawImage = false;
    CanDrawText = DrawText;
  }
  void* Data = nullptr;
  TpvxCustomPainter* Painter = nullptr;
  TRect Seen;
  bool DrawText = true;
};

TEST_F(GridPainter, DataCellHookDrawsFirstAndMayTakeTheTextAway) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TTestStyle st(clWhite, clBlack);
  TestHook hook;
  int data = 0;
  // The hook gets the cell less one pixel on each side, before the painter takes off the 2 pixels
  // for the text. An image is passed as well, so its absence comes from the hook's flag.
  P.DrawDataCell(&C, TRect(0, 0, 100, 20), "5", taLeftJustify, {}, st, 100, &il, 0, &hook, &data);
  EXPECT_EQ(hook.Data, &data);
  EXPECT_EQ(hook.Painter, &P);
  EXPECT_EQ(hook.Seen, TRect(1, 1, 99, 19));
  EXPECT_TRUE(C.Find("DrawImage").empty());
  ASSERT_NE(C.Last("TextRun"), nullptr);
  // 1 for the border, 10 for the hook's strip, then the painter's own 2 and 1 put the text at 14.
  EXPECT_EQ(C.Last("TextRun")->Rect.Left, 1 + 10 + 2 + 1);

  C.Clear();
  hook.DrawText = false;
  P.DrawDataCell(&C, TRect(0, 0, 100, 20), "5", taLeftJustify, {}, st, 100, nullptr, -1, &hook, nullptr);
  EXPECT_TRUE(C.Find("TextRun").empty());
}

// ------------------------------------------------------------ axis cells

TEST_F(GridPainter, AxisCellButtonsAndTextPositions) {
  TTestStyle st(clBtnFace, clBlack);
  TPoint tree, hier;
  // Each of the three properties takes a place of 12 pixels in front of the text: tree button at
  // 4, hierarchy button at 16, sort mark after them, and the text from 4 + 36 = 40.
  TpvxPropertiesOfCellAxis props{pca_Expanded, pca_HCollapsed, pca_Sort};
  P.DrawAxisCell(&C, TRect(0, 0, 200, 30), "  Europe  ", props, taLeftJustify, tsNormal, st, 100, tree, hier, nullptr,
                 -1, true);
  // R = (1, 1, 199, 29), Left + 3 = 4.
  EXPECT_EQ(tree, TPoint(4, 4));
  EXPECT_EQ(hier, TPoint(16, 4));
  const auto* dt = C.Last("DrawText");
  ASSERT_NE(dt, nullptr);
  EXPECT_EQ(dt->Text, "Europe");  // trimmed
  EXPECT_EQ(dt->Rect, TRect(4 + 36, 2, 196, 29));
  EXPECT_EQ(dt->Flags, DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT);

  // 14 pixels high: no button, but the text still moves 12 to the right.
  C.Clear();
  P.DrawAxisCell(&C, TRect(0, 0, 200, 14), "Asia", TpvxPropertiesOfCellAxis{pca_Collapsed}, taRightJustify, tsHot, st,
                 100, tree, hier, nullptr, -1, false);
  // (-1, -1) stands for no button. Callers have to test for it before they use the point.
  EXPECT_EQ(tree, TPoint(-1, -1));
  EXPECT_EQ(hier, TPoint(-1, -1));
  dt = C.Last("DrawText");
  EXPECT_EQ(dt->Rect.Left, 4 + 12);
  EXPECT_EQ(dt->Flags, DT_WORDBREAK | DT_NOPREFIX | DT_RIGHT);

  // Degenerate cells draw nothing and report no buttons.
  for (TRect r : {TRect(0, 0, 0, 0), TRect(0, 0, 100, 2), TRect(0, 0, 3, 40)}) {
    C.Clear();
    // Both points start with a position that looks valid, so the test fails if the painter returns
    // early without resetting them.
    tree = hier = TPoint(5, 5);
    P.DrawAxisCell(&C, r, "x", props, taLeftJustify, tsNormal, st, 100, tree, hier, nullptr, -1, true);
    EXPECT_TRUE(C.Calls().empty());
    EXPECT_EQ(tree, TPoint(-1, -1));
    EXPECT_EQ(hier, TPoint(-1, -1));
  }
}

TEST_F(GridPainter, AxisCellImageIsScaled) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TTestStyle st(clBtnFace, clBlack);
  TPoint tree, hier;
  P.DrawAxisCell(&C, TRect(0, 0, 200, 40), "Cars", {}, taLeftJustify, tsNormal, st, 50, tree, hier, &il, 0, true);
  // R after the buttons: (4, 2, 196, 39); the image is 8 x 8.
  const auto* img = C.Last("StretchImage");
  ASSERT_NE(img, nullptr);
  // At 50 percent the image is 8 by 8. It sits at the top of the cell, where a data cell would
  // centre it, and the text follows after 3 pixels.
  EXPECT_EQ(img->Rect, TRect(4, 2, 12, 10));
  EXPECT_EQ(C.Last("DrawText")->Rect.Left, 12 + 3);
}

TEST_F(GridPainter, MeasureAxisCell) {
  TTestStyle st(clBtnFace, clBlack);
  // Empty text growing in height: one line of "X" plus 6.
  TSize s = P.MeasureAxisCell(&C, TSize(100, 100), "   ", {}, taLeftJustify, tsNormal, st, 100, true, nullptr, -1);
  // A blank text still gets a line, so the cell never measures to nothing: 9 + 7 = 16 wide and 16
  // + 6 = 22 high.
  EXPECT_EQ(s, TSize(9 + kCharW, kLineH + 6));

  // Buttons and an image widen it; the text wraps within the width.
  TImageList il(16, 16);
  TpvxPropertiesOfCellAxis props{pca_Collapsed, pca_GExpanded, pca_Sort};
  s = P.MeasureAxisCell(&C, TSize(100, 100), "North America", props, taLeftJustify, tsNormal, st, 100, true, &il, 0);
  // w = 9 + 36 + 16 + 3 = 64; 36 pixels left for the text: one word a
  // line, the wider word deciding the width.
  EXPECT_EQ(s, TSize(64 + 7 * kCharW, 2 * kLineH + 6));

  // Growing in width: two lines in 51 pixels are too tall for 20, so the
  // width is estimated from the wrapped width times the lines (49 x 32 /
  // 16 = 98) and measured again: "aaa bbb ccc" and "ddd".
  s = P.MeasureAxisCell(&C, TSize(60, 20), "aaa bbb ccc ddd", {}, taLeftJustify, tsNormal, st, 100, false, nullptr, -1);
  // Of the 15 characters, 105 pixels, only the first 11 fit into 98, so two lines remain. The
  // result of 86 by 38 is still higher than the 20 asked for, so the width is an estimate and no
  // promise.
  EXPECT_EQ(s, TSize(9 + 11 * kCharW, 2 * kLineH + 6));
  // A text that fits keeps the first measurement.
  s = P.MeasureAxisCell(&C, TSize(200, 20), "aaa bbb", {}, taLeftJustify, tsNormal, st, 100, false, nullptr, -1);
  EXPECT_EQ(s, TSize(9 + 7 * kCharW, kLineH + 6));
}

TEST_F(GridPainter, HeaderCellOfTheFlatGrid) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TTestStyle st(clBtnFace, clNavy);
  P.DrawHeaderCell(&C, TRect(0, 0, 120, 24), "Amount", tsNormal, st, &il, 0);
  const auto* img = C.Last("DrawImage");
  ASSERT_NE(img, nullptr);
  // The image keeps its own size, as this call takes no scale, and the text starts 2 pixels after
  // it: 17 + 2 = 19.
  EXPECT_EQ(img->Rect, TRect(1, 1, 17, 17));
  const auto* dt = C.Last("DrawText");
  ASSERT_NE(dt, nullptr);
  EXPECT_EQ(dt->Rect, TRect(19, 1, 119, 23));
  EXPECT_EQ(dt->Flags, 0x8065u | DT_NOPREFIX);
  EXPECT_EQ(dt->Color, clNavy);
  // No text: nothing but the button.
  C.Clear();
  P.DrawHeaderCell(&C, TRect(0, 0, 20, 24), "", tsHot, st, nullptr, -1);
  EXPECT_TRUE(C.Find("DrawText").empty());
  // The button frame is drawn even when there is no text to put on it.
  EXPECT_EQ(TopCalls(C, "DrawFrameControl").size(), 1u);
}

// --------------------------------------------------------------- helpers

TEST_F(GridPainter, DropDownButtonRect) {
  // A cell 45 pixels wide gets no button, and the rectangle of -1 values says so.
  EXPECT_EQ(P.GetDropDownButtonRect(TRect(0, 0, 45, 30), {}), TRect(-1, -1, -1, -1));
  // Less a pixel on each side the cell is 1..99 by 1..29. The 16 pixel button sits at its right
  // edge, 99 - 16 = 83, and is centred in height: 1 + (28 - 16) / 2 = 7.
  EXPECT_EQ(P.GetDropDownButtonRect(TRect(0, 0, 100, 30), {}), TRect(83, 7, 99, 23));
  // Lower than 16 inside: the whole height, still square.
  EXPECT_EQ(P.GetDropDownButtonRect(TRect(10, 10, 60, 22), {}), TRect(49, 11, 59, 21));
}

TEST_F(GridPainter, SplitLineIsADottedXorLineAndThePenComesBack) {
  C.Pen().Color = clRed;
  C.Pen().Width = 3;
  P.DrawSplitLine(&C, TPoint(50, 0), TPoint(50, 300));
  // Drawing the same line again in Xor mode takes the first one away, so a moving split line needs
  // no repaint. Both calls must use the same points and pen.
  P.DrawSplitLine(&C, TPoint(50, 0), TPoint(50, 300));
  const auto lines = TopCalls(C, "LineTo");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto* l : lines) {
    EXPECT_EQ(l->Rect, TRect(50, 0, 50, 300));
    EXPECT_EQ(l->PenMode, pmXor);
    EXPECT_EQ(l->PenStyle, psDot);
    EXPECT_EQ(l->Color, clRed);
  }
  EXPECT_EQ(C.Pen(), (TPen{clRed, 3, psSolid, pmCopy}));
}

TEST_F(GridPainter, DottedLinesSetEverySecondPixel) {
  // The row comes first, then the range of columns: 10, 12, 14 and 16 are set. The vertical line
  // sets 0 and 2; its end of 4 is left out.
  P.DrawDottedHLine(&C, 5, 10, 17);
  P.DrawDottedVLine(&C, 3, 0, 4);
  const auto px = C.Find("SetPixel");
  ASSERT_EQ(px.size(), 6u);
  EXPECT_EQ(px[0]->Rect.TopLeft(), TPoint(10, 5));
  EXPECT_EQ(px[3]->Rect.TopLeft(), TPoint(16, 5));
  EXPECT_EQ(px[4]->Rect.TopLeft(), TPoint(3, 0));
  EXPECT_EQ(px[5]->Rect.TopLeft(), TPoint(3, 2));
  for (const auto* p : px) EXPECT_EQ(p->Color, ColorToRGB(clBtnShadow));
}

TEST_F(GridPainter, ClipRegionNarrowsAndComesBack) {
  TRecordingCanvas c(300, 300);
  c.IntersectClipRect(TRect(0, 0, 100, 100));
  // Moving the origin shifts the logical clip: the same area that was 0..100 now reads 10..110.
  // Clip rectangles are given and returned in these logical coordinates.
  c.SetWindowOrg(TPoint(10, 10));
  TpvxSavedClip saved = TpvxCustomGridPainter::SetClipRegion(&c, TRect(50, 50, 200, 200));
  // Logical (50, 50)..(110, 110) is what is left of the zone's clip.
  EXPECT_EQ(c.ClipRect(), TRect(50, 50, 110, 110));
  // The saved clip belongs to this canvas. It brings back the whole former clip, not just the part
  // that was left after narrowing.
  TpvxCustomGridPainter::RestoreClipRegion(&c, saved);
  EXPECT_EQ(c.ClipRect(), TRect(10, 10, 110, 110));

  // A canvas without a clip must end without one. Setting a clip of the full size in its place
  // would make HasClip true.
  TRecordingCanvas open(300, 300);
  saved = TpvxCustomGridPainter::SetClipRegion(&open, TRect(5, 5, 20, 20));
  EXPECT_TRUE(open.HasClip());
  TpvxCustomGridPainter::RestoreClipRegion(&open, saved);
  EXPECT_FALSE(open.HasClip());
}

TEST_F(GridPainter, RescaleFontAndUtilImages) {
  C.Font().SetHeight(-12);
  TpvxCustomGridPainter::RescaleFont(&C, 150);
  EXPECT_EQ(C.Font().Height(), -18);
  TpvxCustomGridPainter::RescaleFont(&C, 50);
  // The scale applies to the current height, so calls add up: 50 percent of 18 is 9, not half of
  // the first 12. Set the font anew before scaling it again.
  EXPECT_EQ(C.Font().Height(), -9);
  // Only the themed strip exists; the standard painter's is empty.
  EXPECT_EQ(P.GetUtilImages()->Count(), 0);
  SetThemes(true);
  TpvxXPGridPainter themed;
  EXPECT_EQ(themed.GetUtilImages()->Count(), 9);
  EXPECT_EQ(themed.GetUtilImages()->Width(), 9);
  EXPECT_EQ(themed.GetUtilImages()->Height(), 9);
  // No part of the program has the indexed bitmaps.
  ASSERT_NE(P.GetBitmap(0), nullptr);
  EXPECT_TRUE(P.GetBitmap(0)->Empty());
  // Repeated calls return the same bitmap, so a pointer obtained earlier still matches.
  EXPECT_EQ(P.GetBitmap(0), P.GetBitmap(0));
  // An index out of range gives null, while a valid one gives an empty bitmap, so callers have to
  // allow for both.
  EXPECT_EQ(P.GetBitmap(9), nullptr);
}

}  // namespace
