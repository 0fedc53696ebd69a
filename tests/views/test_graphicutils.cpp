/*
 * Checks the colour, frame, gradient, image and font helpers by letting them draw on a recording
 * canvas and then reading back the calls it logged. Each test makes its own canvas, so the
 * positions and counts in a log belong to that test alone, and Clear starts the log afresh where
 * one test has two stages. TopCalls and Last pick out the call a helper made, while Find also
 * gives the single rectangles and triangles of a gradient fill. The gradient modes are driven by a
 * table of vertices and meshes worked out for one fixed rectangle.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"
#include "support_views.h"
#include "views/pvxgraphicutils.h"

namespace {

class GraphicUtils : public ViewsTest {};

TEST_F(GraphicUtils, ColourPartsAndInverse) {
  // The low byte of a colour is red and the third byte is blue, so 0x00336699 has red 0x99 and
  // blue 0x33, the reverse of the order used in HTML.
  EXPECT_EQ(GetRValue(0x00336699), 0x99);
  EXPECT_EQ(GetGValue(0x00336699), 0x66);
  EXPECT_EQ(GetBValue(0x00336699), 0x33);
  uint8_t r = 0, g = 0, b = 0;
  GetRGBValues(0x00336699, r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0x99, 0x66, 0x33}));

  EXPECT_EQ(InverseColor(clWhite), 0);
  EXPECT_EQ(InverseColor(clBlack), 0xFFFFFF);
  // A system colour is inverted from its current plain value.
  EXPECT_EQ(InverseColor(clBtnFace), 0xFFFFFF - ColorToRGB(clBtnFace));

  TColor top = 0, bottom = 0;
  // A lowered bevel has its shadow on top. The other three cuts, bvNone and bvSpace among them,
  // give the raised colours, so a caller that wants no bevel can't tell so from the colours.
  AdjustColors(bvLowered, top, bottom);
  EXPECT_EQ(top, clBtnShadow);
  EXPECT_EQ(bottom, clBtnHighlight);
  for (TBevelCut cut : {bvNone, bvRaised, bvSpace}) {
    AdjustColors(cut, top, bottom);
    EXPECT_EQ(top, clBtnHighlight);
    EXPECT_EQ(bottom, clBtnShadow);
  }
}

TEST_F(GraphicUtils, Frame3DDrawsNestedFramesAndReturnsTheInside) {
  TRecordingCanvas c;
  TRect r(0, 0, 10, 10);
  Frame3D(&c, r, clRed, clBlue, 2);
  // The rectangle is changed in place: a width of 2 takes two pixels off each side, so 0..10
  // becomes 2..8.
  EXPECT_EQ(r, TRect(2, 2, 8, 8));
  auto lines = TopCalls(c, "Polyline");
  ASSERT_EQ(lines.size(), 4u);
  // Right and bottom are exclusive, so the outermost pixels of a 10 pixel square lie at 9. Each
  // ring is two polylines, first left and top, then right and bottom.
  EXPECT_EQ(lines[0]->Points, (std::vector<TPoint>{{0, 9}, {0, 0}, {9, 0}}));
  EXPECT_EQ(lines[0]->Color, clRed);
  // The second line ends at x = -1, one step beyond the left edge, which suits lines that leave
  // out their last point as those of GDI do.
  EXPECT_EQ(lines[1]->Points, (std::vector<TPoint>{{9, 0}, {9, 9}, {-1, 9}}));
  EXPECT_EQ(lines[1]->Color, clBlue);
  EXPECT_EQ(lines[2]->Points, (std::vector<TPoint>{{1, 8}, {1, 1}, {8, 1}}));
  EXPECT_EQ(lines[3]->Points, (std::vector<TPoint>{{8, 1}, {8, 8}, {0, 8}}));
  EXPECT_EQ(c.Pen().Width, 1);
}

TEST_F(GraphicUtils, BevelLineKeepsThePenColour) {
  TRecordingCanvas c;
  // The pen starts in a third colour, green, so that a pen left red by the call would show at the
  // end of the test.
  c.Pen().Color = clGreen;
  BevelLine(&c, clRed, 1, 2, 30, 2);
  const auto lines = TopCalls(c, "LineTo");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Rect, TRect(1, 2, 30, 2));
  EXPECT_EQ(lines[0]->Color, clRed);
  EXPECT_EQ(c.Pen().Color, clGreen);
}

// ------------------------------------------------------------- gradients

struct TVertexCase {
  int32_t X, Y;
  char Colour;  // 's' start, 'e' end, 'm' mid
};

// The expected fill of one mode. The order of the vertices matters, as the meshes refer to them by
// index and the test compares them one by one.
struct TGradientCase {
  int32_t Mode;
  uint32_t FillMode;
  std::vector<TVertexCase> Vertices;
  // Mode 2 has {0, 1, 2, 3}, two rectangles: vertices 0 and 1 span the left half, 2 and 3 the
  // right half.
  std::vector<uint32_t> Meshes;  // pairs or triples of vertex indexes
};

// On (0, 0, 100, 20): mx = 50, my = 10.
const TGradientCase kGradients[] = {
    {0, GRADIENT_FILL_RECT_H, {{0, 0, 's'}, {100, 20, 'e'}}, {0, 1}},
    {1, GRADIENT_FILL_RECT_V, {{0, 0, 's'}, {100, 20, 'e'}}, {0, 1}},
    {2, GRADIENT_FILL_RECT_H, {{0, 0, 's'}, {50, 20, 'e'}, {50, 0, 'e'}, {100, 20, 's'}}, {0, 1, 2, 3}},
    {3, GRADIENT_FILL_RECT_V, {{0, 0, 's'}, {100, 10, 'e'}, {0, 10, 'e'}, {100, 20, 's'}}, {0, 1, 2, 3}},
    {4, GRADIENT_FILL_TRIANGLE, {{0, 0, 's'}, {100, 20, 'e'}, {0, 20, 'm'}, {100, 0, 'm'}}, {0, 1, 2, 0, 1, 3}},
    {5, GRADIENT_FILL_TRIANGLE, {{100, 0, 's'}, {0, 20, 'e'}, {100, 20, 'm'}, {0, 0, 'm'}}, {0, 1, 2, 0, 1, 3}},
    {6, GRADIENT_FILL_TRIANGLE, {{0, 0, 's'}, {100, 20, 's'}, {0, 20, 'e'}, {100, 0, 'e'}}, {0, 1, 2, 0, 1, 3}},
    {7, GRADIENT_FILL_TRIANGLE, {{100, 0, 's'}, {0, 20, 's'}, {100, 20, 'e'}, {0, 0, 'e'}}, {0, 1, 2, 0, 1, 3}},
    {8, GRADIENT_FILL_TRIANGLE, {{0, 0, 's'}, {100, 0, 'e'}, {100, 20, 'e'}, {0, 20, 'e'}}, {0, 1, 2, 0, 3, 2}},
    {9, GRADIENT_FILL_TRIANGLE, {{0, 0, 'e'}, {100, 0, 's'}, {100, 20, 'e'}, {0, 20, 'e'}}, {1, 2, 3, 1, 0, 3}},
    {10, GRADIENT_FILL_TRIANGLE, {{0, 0, 'e'}, {100, 0, 'e'}, {100, 20, 's'}, {0, 20, 'e'}}, {2, 3, 0, 2, 1, 0}},
    {11, GRADIENT_FILL_TRIANGLE, {{0, 0, 'e'}, {100, 0, 'e'}, {100, 20, 'e'}, {0, 20, 's'}}, {3, 0, 1, 3, 2, 1}},
    {12,
     GRADIENT_FILL_TRIANGLE,
     {{0, 0, 's'}, {100, 0, 's'}, {100, 20, 's'}, {0, 20, 's'}, {50, 10, 'e'}},
     {0, 1, 4, 0, 4, 3, 1, 2, 4, 3, 2, 4}},
};

TEST_F(GraphicUtils, EveryGradientModePlacesItsVerticesAndMeshes) {
  const TColor start = 0x0000FF, end = 0xFF0000;  // red to blue
  // Each channel is the mean of both ends, rounded down: (0xFF + 0) / 2 = 0x7F for red and for
  // blue.
  const TColor mid = 0x7F007F;
  for (const auto& k : kGradients) {
    SCOPED_TRACE("mode " + std::to_string(k.Mode));
    TRecordingCanvas c;
    // The rectangle has to stay (0, 0, 100, 20), because the vertices in the table are absolute
    // points on it.
    ASSERT_TRUE(FillGradient(&c, TRect(0, 0, 100, 20), start, end, k.Mode));
    const auto fills = TopCalls(c, "GradientFill");
    ASSERT_EQ(fills.size(), 1u);
    const TCanvasCall& f = *fills[0];
    EXPECT_EQ(f.Kind, k.FillMode);
    ASSERT_EQ(f.Vertices.size(), k.Vertices.size());
    for (size_t i = 0; i < k.Vertices.size(); ++i) {
      EXPECT_EQ(f.Vertices[i].x, k.Vertices[i].X) << "vertex " << i;
      EXPECT_EQ(f.Vertices[i].y, k.Vertices[i].Y) << "vertex " << i;
      const TColor want = k.Vertices[i].Colour == 's' ? start : k.Vertices[i].Colour == 'e' ? end : mid;
      EXPECT_EQ(TriVertexColor(f.Vertices[i]), want) << "vertex " << i;
      EXPECT_EQ(f.Vertices[i].Alpha, 0);
    }
    // The meshes as the canvas split them up.
    const bool tri = k.FillMode == GRADIENT_FILL_TRIANGLE;
    // A rectangle needs two opposite corners, a triangle three. The recorded Flags hold the number
    // of meshes, so mode 12 with its 12 indexes gives 12 / 3 = 4.
    const size_t per = tri ? 3 : 2;
    EXPECT_EQ(f.Flags, k.Meshes.size() / per);
    if (tri) {
      const auto parts = c.Find("GradientTriangle");
      ASSERT_EQ(parts.size(), k.Meshes.size() / 3);
      for (size_t m = 0; m < parts.size(); ++m)
        for (size_t j = 0; j < 3; ++j) {
          // Corner j of triangle m is looked up through the index list. For mode 4, triangle 1 and
          // corner 2, index 3 * 1 + 2 = 5 holds 3, the vertex at (100, 0).
          const TVertexCase& v = k.Vertices[k.Meshes[3 * m + j]];
          EXPECT_EQ(parts[m]->Vertices[j].x, v.X) << "triangle " << m;
          EXPECT_EQ(parts[m]->Vertices[j].y, v.Y) << "triangle " << m;
        }
    } else {
      EXPECT_EQ(c.Find("GradientRect").size(), k.Meshes.size() / 2);
    }
  }
}

TEST_F(GraphicUtils, StraightGradientsRunFromTheStartEdgeToTheEndEdge) {
  TRecordingCanvas c;
  FillGradient(&c, TRect(0, 0, 100, 20), clRed, clBlue, 0);
  FillGradient(&c, TRect(0, 0, 100, 20), clRed, clBlue, 1);
  const auto parts = c.Find("GradientRect");
  ASSERT_EQ(parts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parts[i]->Rect, TRect(0, 0, 100, 20));
    EXPECT_EQ(parts[i]->Color, clRed);            // at the left or top edge
    EXPECT_EQ(parts[i]->Result, clBlue);          // at the right or bottom edge
    EXPECT_EQ(parts[i]->Kind, i == 0 ? 0u : 1u);  // horizontal, then vertical
  }
  // The centre modes run out from both edges to the middle.
  c.Clear();
  // Mode 2 cuts the width of 100 at 50. The second half swaps its colours, so both halves meet in
  // blue and no step shows in the middle.
  FillGradient(&c, TRect(0, 0, 100, 20), clRed, clBlue, 2);
  const auto halves = c.Find("GradientRect");
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(halves[0]->Rect, TRect(0, 0, 50, 20));
  EXPECT_EQ(halves[0]->Color, clRed);
  EXPECT_EQ(halves[0]->Result, clBlue);
  EXPECT_EQ(halves[1]->Rect, TRect(50, 0, 100, 20));
  EXPECT_EQ(halves[1]->Color, clBlue);
  EXPECT_EQ(halves[1]->Result, clRed);
}

TEST_F(GraphicUtils, GradientResolvesSystemColoursAndRefusesUnknownModes) {
  TRecordingCanvas c;
  FillGradient(&c, TRect(0, 0, 10, 10), clBtnFace, clBtnShadow, 0);
  const auto* f = c.Last("GradientFill");
  ASSERT_NE(f, nullptr);
  // The vertices carry plain colour channels, so a system colour has to be resolved before it is
  // split into them.
  EXPECT_EQ(TriVertexColor(f->Vertices[0]), ColorToRGB(clBtnFace));
  EXPECT_EQ(TriVertexColor(f->Vertices[1]), ColorToRGB(clBtnShadow));
  c.Clear();
  // The modes run from 0 to 12. A number on either side of that range returns false before
  // anything reaches the canvas, so the caller still has the area to fill.
  EXPECT_FALSE(FillGradient(&c, TRect(0, 0, 10, 10), clRed, clBlue, 13));
  EXPECT_FALSE(FillGradient(&c, TRect(0, 0, 10, 10), clRed, clBlue, -1));
  EXPECT_TRUE(c.Calls().empty());
}

// ------------------------------------------------------------ images, fonts

TEST_F(GraphicUtils, ImageListScaleDrawStretchesOnlyWhenTheSizeDiffers) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TRecordingCanvas c;
  // The target is 16 by 16 like the list's images, so the plain call is enough; the next target is
  // 32 by 32 and needs stretching.
  ImageListScaleDraw(&c, &il, 0, TRect(5, 5, 21, 21));
  ImageListScaleDraw(&c, &il, 0, TRect(5, 5, 37, 37));
  ASSERT_EQ(c.Calls().size(), 2u);
  EXPECT_EQ(c.Calls()[0].Op, "DrawImage");
  EXPECT_EQ(c.Calls()[0].Rect, TRect(5, 5, 21, 21));
  EXPECT_EQ(c.Calls()[1].Op, "StretchImage");
  EXPECT_EQ(c.Calls()[1].Rect, TRect(5, 5, 37, 37));
  // A null list is accepted and draws nothing, which is why the count stays at 2.
  ImageListScaleDraw(&c, nullptr, 0, TRect(0, 0, 16, 16));
  EXPECT_EQ(c.Calls().size(), 2u);
}

TEST_F(GraphicUtils, RotatedFontRecord) {
  TFont f;
  f.SetName("Liberation Serif");
  f.SetHeight(-15);
  f.SetStyle(fsBold | fsUnderline);
  f.SetPitch(fpVariable);
  f.SetCharSet(0);
  // The angle is given in degrees and stored in tenths of a degree, so 90 becomes 900 in both the
  // escapement and the orientation.
  const TpvxLogFont lf = RotatedFontRecord(f, 90);
  EXPECT_EQ(lf.Height, -15);
  EXPECT_EQ(lf.Width, 0);
  EXPECT_EQ(lf.Escapement, 900);
  EXPECT_EQ(lf.Orientation, 900);
  // Bold becomes weight 700, and a font without it gets 400 further down.
  EXPECT_EQ(lf.Weight, 700);
  EXPECT_TRUE(lf.Underline);
  EXPECT_FALSE(lf.StrikeOut);
  EXPECT_FALSE(lf.Italic);
  EXPECT_EQ(lf.OutPrecision, 7);
  EXPECT_EQ(lf.PitchAndFamily, 2);
  EXPECT_STREQ(lf.FaceName, "Liberation Serif");

  // "Default" is the platform's default family; long names are cut to 31.
  f.SetName("DEFAULT");
  // The pitch goes over to PitchAndFamily: fpVariable gave 2 above, fpFixed gives 1 below.
  f.SetPitch(fpFixed);
  f.SetStyle(0);
  TpvxLogFont d = RotatedFontRecord(f, 45);
  EXPECT_EQ(std::string(d.FaceName), pvxDefaultFontName());
  EXPECT_EQ(d.Weight, 400);
  EXPECT_EQ(d.PitchAndFamily, 1);
  f.SetName(std::string(40, 'x'));
  EXPECT_EQ(std::strlen(RotatedFontRecord(f, 0).FaceName), 31u);
}

TEST_F(GraphicUtils, CreateRotatedFontTurnsTheCanvasFont) {
  TRecordingCanvas c;
  c.Font().SetName("DejaVu Sans");
  c.Font().SetHeight(-13);
  c.Font().SetStyle(fsItalic);
  c.Font().SetColor(clRed);
  // The result is a separate font that takes name, height, style and colour from the canvas and
  // differs in its orientation.
  const TFont r = CreateRotatedFont(&c, 90);
  EXPECT_EQ(r.Orientation(), 900);
  EXPECT_EQ(r.Height(), -13);
  EXPECT_EQ(r.Style(), fsItalic);
  EXPECT_EQ(r.Name(), "DejaVu Sans");
  EXPECT_EQ(r.Color(), clRed);
  // The canvas keeps its own font until the caller puts the new one on.
  EXPECT_EQ(c.Font().Orientation(), 0);
  // Only this assignment makes the text turn; the recorded TextOut then carries the 900 of the new
  // font.
  c.Font() = r;
  c.TextOut(0, 0, "Up");
  EXPECT_EQ(c.Last("TextOut")->FontOrientation, 900);
}

}  // namespace
