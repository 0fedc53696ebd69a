// The canvas: pixel rules of the primitives, edges and frame controls,
// gradients, window origin and clipping, saved states, colours and fonts.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <functional>
#include <vector>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvthemes.h"
#include "support_platform.h"

namespace {

// Derives from PlatformTest so that the application object exists before the first test of this
// suite runs.
class Canvas : public PlatformTest {};

// The pixel rules of the drawing calls: each case draws on a white image
// and names the pixels that must (or must not) have been painted.
struct TProbe {
  int X;
  int Y;
  TColor Color;
};
struct TPixelCase {
  // Doubles as the test's name, so it must be unique and use only letters, digits and underscores.
  const char* Name;
  int Width;
  int Height;
  std::function<void(TQtCanvas& C)> Draw;
  // Compared exactly, without tolerance, after Draw has returned.
  std::vector<TProbe> Probes;
};

// GoogleTest finds this by argument type and prints the name; otherwise a failure would dump the
// raw bytes of the structure.
void PrintTo(const TPixelCase& C, std::ostream* os) { *os << C.Name; }

// Repeats the set-up of PlatformTest instead of deriving from it, since that would bring in the
// GoogleTest base class a second time.
class CanvasPixels : public ::testing::TestWithParam<TPixelCase> {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
};

TEST_P(CanvasPixels, PaintWhereTheRulesSay) {
  const TPixelCase& t = GetParam();
  QImage img = WhiteImage(t.Width, t.Height);
  {
    // The canvas lives in its own block so that it is destroyed, and done with the image, before
    // the pixels are read.
    TQtCanvas c(&img);
    t.Draw(c);
  }
  for (const TProbe& p : t.Probes) EXPECT_EQ(PixelAt(img, p.X, p.Y), p.Color) << "at " << p.X << "," << p.Y;
}

// The end is left out, as it is for a line: Run(2, 8, 3, ...) lists x = 2 to 7, the six pixels
// that Line(2, 3, 8, 3) paints.
std::vector<TProbe> Run(int X0, int X1, int Y, TColor C) {  // X0..X1-1 on row Y
  std::vector<TProbe> out;
  for (int x = X0; x < X1; ++x) out.push_back({x, Y, C});
  return out;
}
std::vector<TProbe> Column(int X, int Y0, int Y1, TColor C) {
  std::vector<TProbe> out;
  for (int y = Y0; y < Y1; ++y) out.push_back({X, y, C});
  return out;
}
std::vector<TProbe> Join(std::initializer_list<std::vector<TProbe>> AParts) {
  std::vector<TProbe> out;
  for (const auto& p : AParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The drawing sits in lambdas because this table is built during static initialisation, before
// there is an application object. It runs later, inside the test body.
const TPixelCase kPixelCases[] = {
    {"LinesLeaveOutTheirEndPoint", 20, 20,
     [](TQtCanvas& c) {
       c.Pen().Color = clBlack;
       c.Line(2, 3, 8, 3);    // horizontal
       c.Line(10, 2, 10, 9);  // vertical
       c.Line(2, 12, 3, 12);  // one pixel
       // Start and end are the same point, and leaving out the end leaves no pixel.
       c.Line(5, 15, 5, 15);  // nothing
     },
     Join({Run(2, 8, 3, clBlack),
           {{8, 3, clWhite}, {1, 3, clWhite}},
           Column(10, 2, 9, clBlack),
           {{10, 9, clWhite}, {2, 12, clBlack}, {3, 12, clWhite}, {5, 15, clWhite}}})},
    {"RectanglesExcludeRightAndBottom",
     12,
     12,
     [](TQtCanvas& c) {
       c.Pen().Color = clBlack;
       c.Brush().Color = clRed;
       // The pen draws the outline and the brush fills the inside; FillRect below uses the brush
       // alone and has no outline.
       c.Rectangle(1, 1, 6, 5);
       c.Brush().Color = clBlue;
       c.FillRect(TRect(7, 7, 9, 10));
     },
     // Outline on 1..5 x 1..4, inside red, nothing at 6 or 5; the fill
     // covers 7..8 x 7..9.
     {{1, 1, clBlack},
      {5, 1, clBlack},
      {5, 4, clBlack},
      {1, 4, clBlack},
      {3, 2, clRed},
      {6, 1, clWhite},
      {3, 5, clWhite},
      {7, 7, clBlue},
      {8, 9, clBlue},
      {9, 7, clWhite},
      {7, 10, clWhite}}},
    {"FocusRectInvertsEverySecondPixel",
     10,
     10,
     [](TQtCanvas& c) { c.DrawFocusRect(TRect(0, 0, 10, 10)); },
     {{0, 0, clBlack}, {1, 0, clWhite}, {2, 0, clBlack}, {5, 5, clWhite}}},
    {"InvertRectInvertsTheWholeRectangle",
     10,
     10,
     [](TQtCanvas& c) {
       c.Brush().Color = clRed;
       c.FillRect(TRect(0, 0, 10, 5));
       // Covers x 2 to 3 and y 2 to 7, across the edge between red and white at y = 5: red (255,
       // 0, 0) turns into (0, 255, 255) and white into black.
       c.InvertRect(TRect(2, 2, 4, 8));
     },
     {{2, 2, RGBToColor(0, 255, 255)}, {3, 7, clBlack}, {4, 2, clRed}, {2, 8, clWhite}}},
    {"WindowOriginShiftsDrawingAndClipIsInDevicePixels",
     30,
     30,
     [](TQtCanvas& c) {
       // From here logical (10, 10) is device pixel (0, 0).
       c.SetWindowOrg(Point(10, 10));
       c.IntersectClipRect(TRect(10, 10, 20, 20));  // logical: device 0..9
       EXPECT_EQ(c.ClipRect(), TRect(10, 10, 20, 20));
       // The same area read two ways: ClipRect answers in logical coordinates, 10 to 20, and
       // ClipRegion in device pixels, 0 to 10.
       EXPECT_EQ(c.ClipRegion().BoundingRect(), TRect(0, 0, 10, 10));
       c.Brush().Color = clRed;
       // In device pixels this runs from -10 to 90 and would cover the whole image, so what stays
       // white does so because of the clip.
       c.FillRect(TRect(0, 0, 100, 100));
     },
     {{0, 0, clRed}, {9, 9, clRed}, {10, 10, clWhite}, {10, 0, clWhite}}},
    {"ExcludedRectangleStaysUntouchedAndRegionsCombine",
     20,
     10,
     [](TQtCanvas& c) {
       TRegion rgn(TRect(0, 0, 5, 10));
       // Two separate strips, x 0 to 4 and 10 to 14. The gap has to stay unpainted, which a clip
       // reduced to the bounding rectangle would get wrong; the probe at x = 7 tells.
       rgn.AddRect(TRect(10, 0, 15, 10));
       c.SelectClipRgn(&rgn);
       // Takes x 0 to 1 off the first strip, so pixel 1 stays white and pixel 3 turns blue.
       c.ExcludeClipRect(TRect(0, 0, 2, 10));
       c.Brush().Color = clBlue;
       c.FillRect(TRect(0, 0, 20, 10));
       // Null removes the clip altogether, rather than setting an empty one that would block
       // drawing.
       c.SelectClipRgn(nullptr);
       EXPECT_FALSE(c.HasClip());
     },
     {{1, 5, clWhite}, {3, 5, clBlue}, {7, 5, clWhite}, {12, 5, clBlue}, {17, 5, clWhite}}},
};

// The generator puts the case name in place of the running number GoogleTest would use.
INSTANTIATE_TEST_SUITE_P(Rules, CanvasPixels, ::testing::ValuesIn(kPixelCases),
                         [](const ::testing::TestParamInfo<TPixelCase>& I) { return std::string(I.param.Name); });

TEST_F(Canvas, XorPenDrawnTwiceLeavesNoTrace) {
  QImage img = WhiteImage(20, 20);
  // A mixed colour on the line's path and inside the inverted rectangle: it must come back
  // exactly, which white pixels alone would not show.
  img.setPixel(5, 5, qRgb(10, 200, 30));
  QImage before = img.copy();
  {
    TQtCanvas c(&img);
    c.Pen().Color = clWhite;
    c.Pen().Mode = pmXor;
    // With a dotted pen the second line must start its pattern at the same point. Shifted dots
    // would hit other pixels and not cancel the first ones.
    c.Pen().Style = psDot;
    c.Line(0, 5, 19, 5);
    c.Line(0, 5, 19, 5);
    c.DrawFocusRect(TRect(2, 2, 15, 12));
    c.DrawFocusRect(TRect(2, 2, 15, 12));
    c.InvertRect(TRect(3, 3, 9, 9));
    c.InvertRect(TRect(3, 3, 9, 9));
  }
  EXPECT_EQ(img, before);
}

TEST_F(Canvas, SaveAndRestoreBringBackPenBrushFontOriginAndClip) {
  TRecordingCanvas c(200, 100);
  c.Pen().Color = clRed;
  c.Font().SetStyle(fsBold);
  // The returned number is what RestoreDC needs to find this state again.
  int32_t saved = c.SaveDC();
  c.Pen().Color = clBlue;
  c.Brush().Color = clGreen;
  c.Font().SetStyle(0);
  c.SetWindowOrg(Point(5, 5));
  c.IntersectClipRect(TRect(10, 10, 20, 20));
  c.SetBkMode(bkOpaque);
  EXPECT_TRUE(c.HasClip());
  EXPECT_TRUE(c.RestoreDC(saved));
  EXPECT_EQ(c.Pen().Color, clRed);
  // The brush was not touched before saving, so its initial white comes back; the same goes for
  // the transparent background mode below.
  EXPECT_EQ(c.Brush().Color, clWhite);
  EXPECT_EQ(c.Font().Style(), fsBold);
  EXPECT_EQ(c.WindowOrg(), Point(0, 0));
  EXPECT_FALSE(c.HasClip());
  EXPECT_EQ(c.BkMode(), bkTransparent);
  EXPECT_FALSE(c.RestoreDC(saved)) << "each state is restored once";
  // Without a clip the whole 200 by 100 surface is reported.
  EXPECT_EQ(c.ClipRect(), TRect(0, 0, 200, 100));
}

// Edges: what DrawEdge fills, in which palette tones, and where the
// rectangle ends up.
struct TFillProbe {
  // Position among the logged fills, counted from 0 in the order they were made.
  size_t Index;
  TRect Rect;  // an empty rectangle: not checked
  // Resolved with ColorToRGB before comparing, so a case may name a system colour.
  TColor Color;
};
struct TEdgeCase {
  const char* Name;
  uint32_t Edge;
  uint32_t Flags;
  TRect Rect;
  // The rectangle as DrawEdge leaves it. With BF_ADJUST it shrinks by the rings drawn, so two
  // rings turn 0..10 into 2..8; without the flag it stays as given.
  TRect After;
  // One fill per side and ring: two rings of four sides give 8, the middle makes it 9, and a
  // single side of a single ring gives 1.
  size_t Fills;
  std::vector<TFillProbe> Probes;
};

TEST(CanvasEdges, EdgesFillInPaletteTonesAndAdjust) {
  const TEdgeCase cases[] = {
      // Outer ring: light on the top and left, darkest shadow bottom and
      // right; the inner ring one pixel in.
      {"raised",
       EDGE_RAISED,
       BF_RECT | BF_ADJUST,
       TRect(0, 0, 10, 10),
       TRect(2, 2, 8, 8),
       8,
       {{0, TRect(0, 0, 1, 10), cl3DLight},
        {2, TRect(9, 0, 10, 10), cl3DDkShadow},
        {4, TRect(1, 1, 2, 9), clBtnHighlight},
        {7, TRect(1, 8, 9, 9), clBtnShadow}}},
      {"flat bump with middle, no adjusting",
       EDGE_BUMP,
       BF_RECT | BF_FLAT | BF_MIDDLE,
       TRect(0, 0, 20, 10),
       TRect(0, 0, 20, 10),
       9,
       {{0, TRect(), clBtnShadow}, {4, TRect(), clBtnFace}, {8, TRect(2, 2, 18, 8), clBtnFace}}},
      {"top side only", BDR_SUNKENOUTER, BF_TOP | BF_ADJUST, TRect(0, 0, 20, 10), TRect(0, 1, 20, 10), 1, {}},
  };
  for (const TEdgeCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TRecordingCanvas c;
    TRect r = t.Rect;
    // Changes r in place, which is why the case's rectangle was copied first.
    c.DrawEdge(r, t.Edge, t.Flags);
    EXPECT_EQ(r, t.After);
    EXPECT_EQ(c.Last("DrawEdge")->ResultRect, t.After);
    auto fills = c.Find("Fill");
    // Stops the test when the count is wrong, because the probes index into this list and could
    // read past its end.
    ASSERT_EQ(fills.size(), t.Fills);
    for (const TFillProbe& p : t.Probes) {
      if (!p.Rect.IsEmpty()) {
        EXPECT_EQ(fills[p.Index]->Rect, p.Rect) << "fill " << p.Index;
      }
      EXPECT_EQ(fills[p.Index]->Color, ColorToRGB(p.Color)) << "fill " << p.Index;
    }
  }
}

TEST(CanvasEdges, PushButtonFrameControlByState) {
  TRecordingCanvas c;
  EXPECT_TRUE(c.DrawFrameControl(TRect(0, 0, 30, 20), DFC_BUTTON, DFCS_BUTTONPUSH));
  const TCanvasCall* edge = c.Last("DrawEdge");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->Kind, EDGE_RAISED);
  EXPECT_EQ(edge->Depth, 1);
  // Empties the log so that Last cannot find the edge of the previous state.
  c.Clear();
  c.DrawFrameControl(TRect(0, 0, 30, 20), DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
  EXPECT_EQ(c.Last("DrawEdge")->Kind, EDGE_SUNKEN);
  c.Clear();
  c.DrawFrameControl(TRect(0, 0, 30, 20), DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_HOT);
  // Only a difference from the plain button face is asked for, so the exact hot tone may change
  // without breaking this.
  EXPECT_NE(c.Find("Fill").back()->Color, ColorToRGB(clBtnFace)) << "hot lights up";
  // An unknown control kind is answered with false.
  EXPECT_FALSE(c.DrawFrameControl(TRect(0, 0, 30, 20), 99, 0));
}

TEST(CanvasGradient, RectangleModesLogTheirColoursAndBadInputIsRefused) {
  TRecordingCanvas c;
  TTriVertex v[2] = {TriVertex(0, 0, clRed), TriVertex(100, 20, clBlue)};
  // Holds indexes into the vertex array, not coordinates; the two vertices are opposite corners of
  // the rectangle.
  TGradientRect m{0, 1};
  EXPECT_TRUE(c.GradientFill(v, 2, &m, 1, GRADIENT_FILL_RECT_H));
  const TCanvasCall* g = c.Last("GradientRect");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Rect, TRect(0, 0, 100, 20));
  EXPECT_EQ(g->Color, clRed);
  // For this entry the log keeps the end colour in its general Result field, hence the cast.
  EXPECT_EQ(static_cast<TColor>(g->Result), clBlue);
  // Vertices given right to left: the colours follow their positions.
  TTriVertex w[2] = {TriVertex(100, 0, clRed), TriVertex(0, 20, clBlue)};
  c.GradientFill(w, 2, &m, 1, GRADIENT_FILL_RECT_H);
  EXPECT_EQ(c.Last("GradientRect")->Color, clBlue);
  // Index 5 points past the two vertices, so the call must refuse it before reading; an unknown
  // mode such as 7 is refused as well.
  TGradientRect bad{0, 5};
  EXPECT_FALSE(c.GradientFill(v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
  EXPECT_FALSE(c.GradientFill(v, 2, &m, 1, 7));
}

TEST_F(Canvas, GradientCornersHold) {
  // The upper half, rows 0 to 19, takes the horizontal gradient and the lower half the triangles,
  // so neither disturbs the other.
  QImage img = WhiteImage(100, 40);
  {
    TQtCanvas c(&img);
    TTriVertex v[2] = {TriVertex(0, 0, clRed), TriVertex(100, 20, clBlue)};
    TGradientRect m{0, 1};
    c.GradientFill(v, 2, &m, 1, GRADIENT_FILL_RECT_H);
    // Centre mode: the start colour at the four corners, the end colour in
    // the middle.
    TTriVertex t[5] = {TriVertex(0, 20, clWhite), TriVertex(100, 20, clWhite), TriVertex(100, 40, clWhite),
                       TriVertex(0, 40, clWhite), TriVertex(50, 30, clBlack)};
    // Each triangle joins one side of the rectangle to the black centre, vertex 4: top, left,
    // right and bottom. Together they cover it without a gap.
    TGradientTriangle tri[4] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 4}, {3, 2, 4}};
    c.GradientFill(t, 5, tri, 4, GRADIENT_FILL_TRIANGLE);
  }
  EXPECT_EQ(PixelAt(img, 0, 0), clRed);
  EXPECT_EQ(PixelAt(img, 0, 19), clRed);
  TColor right = PixelAt(img, 99, 0);
  // Pixel 99 is one step short of the end at 100, so about 255 * 0.01, or 2 to 3, of the red may
  // be left. Blue is short by a similar amount.
  EXPECT_LE(Red(right), 3);
  EXPECT_GE(Blue(right), 250);
  EXPECT_GT(Red(PixelAt(img, 25, 10)), Red(PixelAt(img, 75, 10)));
  EXPECT_EQ(PixelAt(img, 0, 20), clWhite);
  EXPECT_GE(Red(PixelAt(img, 99, 39)), 240);
  EXPECT_LE(Red(PixelAt(img, 50, 30)), 5);
  // Both pixels lie on the row through the centre, and the one nearer to it must be darker.
  EXPECT_LT(Red(PixelAt(img, 40, 30)), Red(PixelAt(img, 10, 30)));
}

TEST(CanvasColours, TonesAndHlsRoundTrip) {
  uint8_t h, l, s;
  ColorRGBToHLS(RGBToColor(51, 102, 153), h, l, s);
  TColor back = ColorHLSToRGB(h, l, s);
  // Hue, lightness and saturation are rounded to bytes, so the way back may be off by a little.
  EXPECT_NEAR(Red(back), 51, 2);
  EXPECT_NEAR(Green(back), 102, 2);
  EXPECT_NEAR(Blue(back), 153, 2);
  EXPECT_EQ(GetShadowColor(clWhite, -50), RGBToColor(205, 205, 205));
  EXPECT_EQ(GetHighlightColor(clBlack, 19), RGBToColor(19, 19, 19));
  // Channels stop at 255; without that limit 255 + 19 would wrap round to 18.
  EXPECT_EQ(GetHighlightColor(clWhite, 19), clWhite);
  // 21 / 2 = 10.5 is rounded away from zero, to 11 here and to -11 for the negative case. A zero
  // divisor gives -1 instead of a division fault.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST_F(Canvas, SystemColoursComeFromTheApplicationPalette) {
  QPalette pal = QGuiApplication::palette();
  // Expected values come from the running palette rather than constants, so the test holds
  // whatever style is active.
  QColor face = pal.color(QPalette::Button);
  EXPECT_EQ(ColorToRGB(clBtnFace), RGBToColor(face.red(), face.green(), face.blue()));
  QColor hl = pal.color(QPalette::Highlight);
  EXPECT_EQ(ColorToRGB(clHighlight), RGBToColor(hl.red(), hl.green(), hl.blue()));
  // No palette role: the fixed table.
  EXPECT_EQ(ColorToRGB(clInactiveCaption), pvxFixedSysColor(3));
  // A plain colour passes through unchanged.
  EXPECT_EQ(ColorToRGB(clRed), clRed);
}

TEST(CanvasFonts, SizesHeightsAndTheQtFont) {
  TFont f;
  EXPECT_EQ(f.Size(), 9);
  f.SetSize(12);
  // Points become pixels at 96 per inch: 12 * 96 / 72 = 16, stored as a negative height.
  EXPECT_EQ(f.Height(), -16);
  EXPECT_EQ(f.PixelHeight(), 16);
  // A negative size is taken as pixels and only changes sign; scaled like points it would come out
  // near 27.
  f.SetSize(-20);
  EXPECT_EQ(f.Height(), 20);
  uint32_t stamp = f.Stamp();
  f.SetColor(clRed);
  EXPECT_EQ(f.Stamp(), stamp) << "the colour does not change the glyphs";
  TFont g;
  g.Assign(f);
  EXPECT_TRUE(g.SameAs(f));
  uint32_t gs = g.Stamp();
  g.Assign(f);
  EXPECT_EQ(g.Stamp(), gs) << "assigning the same font changes nothing";
  f.SetName("DejaVu Sans Mono");
  f.SetStyle(fsBold | fsUnderline);
  f.SetHeight(-14);
  QFont q = f.ToNative();
  EXPECT_EQ(q.family(), "DejaVu Sans Mono");
  // The sign of the height is dropped, since Qt accepts only positive pixel sizes.
  EXPECT_EQ(q.pixelSize(), 14);
  EXPECT_TRUE(q.bold());
  EXPECT_TRUE(q.underline());
  EXPECT_FALSE(q.italic());
  TFont d;
  EXPECT_EQ(d.ToNative().family().toStdString(), pvxDefaultFontName()) << "\"default\" is the default family";
}

TEST(CanvasThemes, ThemedElementsAreLoggedByName) {
  TRecordingCanvas c;
  // The states of an element follow one another in the enumeration, so two past normal is pressed.
  // The sum is an integer and has to be cast back.
  ThemeServices()->DrawElement(&c, static_cast<TThemedElement>(tbPushButtonNormal + 2), TRect(0, 0, 40, 20));
  const TCanvasCall* e = c.Last("ThemeElement");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text, "tbPushButtonPressed");
  // The content lies 3 pixels in from each side of the 40 by 20 button.
  EXPECT_EQ(ThemeServices()->ContentRect(&c, tbPushButtonNormal, TRect(0, 0, 40, 20)), TRect(3, 3, 37, 17));
  // The theme services are shared by the whole program, so the setting is remembered here and put
  // back below for the tests that follow.
  bool old = ThemeServices()->ThemesEnabled();
  ThemeServices()->SetThemesEnabled(false);
  EXPECT_FALSE(ThemeServices()->ThemesEnabled());
  ThemeServices()->SetThemesEnabled(old);
}

TEST_F(Canvas, ThemedElementsPaintSomething) {
  QImage img = WhiteImage(60, 30);
  {
    TQtCanvas c(&img);
    ThemeServices()->DrawElement(&c, tbPushButtonNormal, TRect(0, 0, 60, 30));
  }
  // Asks just for some change from white, because the exact look depends on the style.
  EXPECT_NE(img, WhiteImage(60, 30));
}

TEST_F(Canvas, BitmapCanvasAndTransparentDrawing) {
  TBitmap b(4, 4);
  b.Canvas()->Brush().Color = clFuchsia;
  b.Canvas()->FillRect(TRect(0, 0, 4, 4));
  b.Canvas()->Brush().Color = clGreen;
  // Leaves a one-pixel fuchsia frame round a green centre of 2 by 2 pixels.
  b.Canvas()->FillRect(TRect(1, 1, 3, 3));
  EXPECT_EQ(b.Pixel(0, 0), clFuchsia);
  EXPECT_EQ(b.Pixel(1, 1), clGreen);
  EXPECT_EQ(b.TransparentColor(), clFuchsia) << "bottom-left pixel";
  b.SetTransparent(true);
  QImage img = WhiteImage(6, 6);
  {
    TQtCanvas c(&img);
    // Drawn one pixel in, so bitmap pixel (0, 0) falls on (1, 1), where the transparent fuchsia
    // leaves the white showing, and green (1, 1) falls on (2, 2).
    c.Draw(1, 1, &b);
  }
  EXPECT_EQ(PixelAt(img, 1, 1), clWhite);
  EXPECT_EQ(PixelAt(img, 2, 2), clGreen);
  TBitmap mask;
  // The mask is white where the bitmap has the given colour and black elsewhere.
  b.CreateMask(clFuchsia, mask);
  EXPECT_TRUE(mask.Monochrome());
  EXPECT_EQ(mask.Pixel(0, 0), clWhite);
  EXPECT_EQ(mask.Pixel(1, 1), clBlack);
}

}  // namespace
