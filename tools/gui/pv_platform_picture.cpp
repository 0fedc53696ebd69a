// Renders a sample of every drawing primitive of the platform canvas and
// of the platform's controls into one PNG, offscreen, so a person can look
// at the result: pv_platform_picture [out.png]
#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvchart.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvthemes.h"
#include "platform/pvwidgets.h"
#include "platform/samples/pvcontrolsamples.h"

namespace {

// Paints one tall picture out of sections, each given the canvas and its top left corner, with a
// bold heading first and its samples placed below relative to that corner. The sections share the
// canvas's pen, brush and font, so settings such as font style, pen width and brush style are put
// back after use, or the next section would inherit them. The menu and the charts paint into
// bitmaps of their own that are then copied in. The corners are fixed numbers in main, so a
// section that grows can run into its neighbour.
void Caption(TCanvas& C, int32_t X, int32_t Y, const std::string& S) {
  C.Font().SetStyle(fsBold);
  C.Font().SetColor(clNavy);
  C.Brush().Style = bsClear;
  C.TextOut(X, Y, S);
  C.Font().SetStyle(0);
  C.Font().SetColor(clBlack);
  C.Brush().Style = bsSolid;
}

void Primitives(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Lines, shapes, pens");
  Y += 20;
  C.Pen().Color = clBlack;
  // The left ends lie 4 pixels apart and the right ends 7, which makes a fan. The last line runs
  // from Y + 16 to Y + 28 and so stays above the shapes that start at Y + 30.
  for (int i = 0; i < 5; ++i) C.Line(X, Y + i * 4, X + 60, Y + i * 4 + i * 3);
  const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot};
  for (int i = 0; i < 4; ++i) {
    C.Pen().Style = styles[i];
    C.Line(X + 70, Y + i * 6, X + 150, Y + i * 6);
  }
  // The dash-dot style of the last loop step would otherwise carry over to the wide line and the
  // outlines.
  C.Pen().Style = psSolid;
  C.Pen().Width = 3;
  C.Pen().Color = clTeal;
  C.Line(X + 160, Y, X + 220, Y + 20);
  // Back to a thin pen before the shapes, whose outlines use it.
  C.Pen().Width = 1;
  C.Pen().Color = clBlack;
  C.Brush().Color = clYellow;
  C.Rectangle(X, Y + 30, X + 50, Y + 60);
  C.Brush().Color = clSkyBlue;
  C.Ellipse(TRect(X + 60, Y + 30, X + 110, Y + 60));
  C.Brush().Color = clLime;
  std::vector<TPoint> tri = {{X + 120, Y + 60}, {X + 145, Y + 30}, {X + 170, Y + 60}};
  C.Polygon(tri);
  C.Pen().Color = clRed;
  std::vector<TPoint> zig = {{X + 180, Y + 60}, {X + 190, Y + 30}, {X + 200, Y + 60}, {X + 210, Y + 30}};
  C.Polyline(zig);
  // FrameRect takes its colour from the brush, not from the pen, which is still red here.
  C.Brush().Color = clMaroon;
  C.FrameRect(TRect(X + 220, Y + 30, X + 250, Y + 60));
  C.Pen().Color = clBlack;
  // Every second pixel is set, from X + 255 to X + 273, so the row shows as separate dots.
  for (int i = 0; i < 10; ++i) C.SetPixel(X + 255 + i * 2, Y + 45, clBlue);
}

void Texts(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Text flags");
  Y += 20;
  struct TSample {
    const char* Text;
    uint32_t Format;
  };
  const TSample samples[] = {
      {"Left", DT_SINGLELINE | DT_VCENTER},
      {"Centre", DT_SINGLELINE | DT_VCENTER | DT_CENTER},
      {"Right", DT_SINGLELINE | DT_VCENTER | DT_RIGHT},
      {"A long caption that ends in dots", DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS},
      {"Word break keeps whole words on their lines", DT_WORDBREAK},
      {"&Prefix marks vanish, && shows one", DT_WORDBREAK},
  };
  for (size_t i = 0; i < std::size(samples); ++i) {
    // Three boxes to a row. Sample 4, for example, falls in column 1 of row 1, at X + 130 and Y +
    // 58; the 120 by 52 box leaves gaps of 10 and 6 pixels.
    TRect r = Bounds(X + static_cast<int32_t>(i % 3) * 130, Y + static_cast<int32_t>(i / 3) * 58, 120, 52);
    C.Brush().Color = clWhite;
    C.Pen().Color = clSilver;
    C.Rectangle(r);
    // The text gets a copy moved in from the border, so that r stays the outline as drawn.
    TRect t = r;
    InflateRect(t, -3, -2);
    C.DrawText(t, samples[i].Text, samples[i].Format);
  }
  // The second row of boxes ends at 58 + 52 = 110, so this leaves 12 pixels below it.
  Y += 122;
  C.Font().SetName("DejaVu Serif");
  C.Font().SetStyle(fsItalic);
  C.TextOut(X, Y, "Serif italic");
  C.Font().SetName("DejaVu Sans Mono");
  C.Font().SetStyle(fsBold | fsUnderline);
  C.TextOut(X + 110, Y, "Mono bold");
  C.Font().SetName("default");
  C.Font().SetStyle(fsStrikeOut);
  C.Font().SetSize(12);
  C.TextOut(X + 210, Y, "12 pt, struck");
  C.Font().SetSize(9);
  C.Font().SetStyle(0);
  // White text shows only because the brush is solid here and TextOut fills the background behind
  // the letters with navy.
  C.Font().SetColor(clWhite);
  C.Brush().Color = clNavy;
  C.TextOut(X + 330, Y, "Opaque text");
  C.Font().SetColor(clBlack);
  // The orientation is in tenths of a degree, so 900 is a quarter turn and 450 half of that.
  C.Font().SetOrientation(900);
  // The brush is still navy; a solid one would put a dark background behind the black rotated
  // text.
  C.Brush().Style = bsClear;
  C.TextOut(X + 432, Y + 10, "Rotated 90");
  C.Font().SetOrientation(450);
  C.TextOut(X + 330, Y + 80, "Rotated 45");
  C.Font().SetOrientation(0);
  C.Brush().Style = bsSolid;
  TRect m(X, Y + 25, X + 200, Y + 100);
  // With DT_CALCRECT nothing is drawn: the call fits m to the wrapped text and returns the height.
  // The starting bottom of Y + 100 is therefore replaced, and only the width of 200 decides where
  // the lines break.
  int32_t h = C.DrawText(m, "Measured: this text wraps within two hundred pixels", DT_WORDBREAK | DT_CALCRECT);
  C.Brush().Color = clCream;
  C.Pen().Color = clGray;
  C.Rectangle(m);
  // Draws with the same word break flag and font as the measuring call, so the lines break alike
  // and fill the frame just drawn.
  C.DrawText(m, "Measured: this text wraps within two hundred pixels", DT_WORDBREAK);
  C.TextOut(X, m.Bottom + 4, "height " + std::to_string(h));
}

void Gradients(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Gradients");
  Y += 20;
  // The two numbers are indexes into the vertex array, the upper left corner and then the lower
  // right one, so one record serves both rectangles.
  TGradientRect rm{0, 1};
  TTriVertex h[2] = {TriVertex(X, Y, clRed), TriVertex(X + 90, Y + 40, clBlue)};
  C.GradientFill(h, 2, &rm, 1, GRADIENT_FILL_RECT_H);
  TTriVertex v[2] = {TriVertex(X + 100, Y, clWhite), TriVertex(X + 190, Y + 40, clGreen)};
  C.GradientFill(v, 2, &rm, 1, GRADIENT_FILL_RECT_V);
  // Vertices 0 and 1 are the top left and bottom right corners; 2 is the bottom left and 3 the top
  // right.
  TTriVertex d[4] = {TriVertex(X + 200, Y, clYellow), TriVertex(X + 290, Y + 40, clPurple),
                     TriVertex(X + 200, Y + 40, RGBToColor(192, 64, 64)),
                     TriVertex(X + 290, Y, RGBToColor(192, 64, 64))};
  // Both triangles contain the edge from 0 to 1, the diagonal, so their colours agree along it and
  // the two halves join into one rectangle.
  TGradientTriangle dt[2] = {{0, 1, 2}, {0, 1, 3}};
  C.GradientFill(d, 4, dt, 2, GRADIENT_FILL_TRIANGLE);
  TTriVertex c[5] = {TriVertex(X + 300, Y, clWhite), TriVertex(X + 390, Y, clWhite),
                     TriVertex(X + 390, Y + 40, clWhite), TriVertex(X + 300, Y + 40, clWhite),
                     TriVertex(X + 345, Y + 20, clNavy)};
  // Each triangle joins one side of the rectangle to vertex 4, the navy centre, in the order top,
  // left, right, bottom. The colour thus runs from white at the rim to navy in the middle.
  TGradientTriangle ct[4] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 4}, {3, 2, 4}};
  C.GradientFill(c, 5, ct, 4, GRADIENT_FILL_TRIANGLE);
}

void Frames(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Edges, frame controls, focus");
  Y += 20;
  struct TEdge {
    uint32_t Edge, Flags;
  };
  // BF_MIDDLE also fills the inside; the entries without it draw the edge alone and let the
  // picture's background show through.
  const TEdge edges[] = {{EDGE_RAISED, BF_RECT | BF_MIDDLE},
                         {EDGE_SUNKEN, BF_RECT | BF_MIDDLE},
                         {EDGE_ETCHED, BF_RECT},
                         {EDGE_BUMP, BF_RECT},
                         {EDGE_BUMP, BF_RECT | BF_FLAT | BF_MIDDLE},
                         {EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE}};
  for (size_t i = 0; i < std::size(edges); ++i) {
    TRect r = Bounds(X + static_cast<int32_t>(i) * 45, Y, 40, 30);
    C.DrawEdge(r, edges[i].Edge, edges[i].Flags);
  }
  Y += 40;
  const uint32_t states[] = {DFCS_BUTTONPUSH,
                             DFCS_BUTTONPUSH | DFCS_HOT,
                             DFCS_BUTTONPUSH | DFCS_PUSHED,
                             DFCS_BUTTONPUSH | DFCS_FLAT,
                             DFCS_BUTTONCHECK,
                             DFCS_BUTTONCHECK | DFCS_CHECKED,
                             DFCS_BUTTONRADIO,
                             DFCS_BUTTONRADIO | DFCS_CHECKED};
  for (size_t i = 0; i < std::size(states); ++i) {
    // Push buttons are wider than check boxes and radio buttons, so the flag picks the layout.
    bool push = (states[i] & DFCS_BUTTONPUSH) != 0;
    // The small boxes count from the fifth entry, so the four push buttons must stay first in the
    // array. Entry 4 lands at X + 180 and entry 7 at X + 255, which ends before the focus sample
    // at X + 290.
    TRect r = push ? Bounds(X + static_cast<int32_t>(i) * 45, Y, 40, 24)
                   : Bounds(X + 180 + (static_cast<int32_t>(i) - 4) * 25, Y + 4, 15, 15);
    C.DrawFrameControl(r, DFC_BUTTON, states[i]);
  }
  C.Brush().Color = clWhite;
  // The fill gives the focus rectangle a plain white ground to be seen on.
  C.FillRect(Bounds(X + 290, Y, 60, 24));
  C.DrawFocusRect(Bounds(X + 290, Y, 60, 24));
}

void Themes(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Theme elements");
  Y += 20;
  const TThemedElement elements[] = {tbPushButtonNormal, tbPushButtonHot, tbPushButtonPressed,
                                     thHeaderItemNormal, thHeaderItemHot, tebHeaderBackgroundNormal,
                                     teEditTextNormal,   ttbButtonHot};
  for (size_t i = 0; i < std::size(elements); ++i) {
    TRect r = Bounds(X + static_cast<int32_t>(i) * 52, Y, 48, 22);
    ThemeServices()->DrawElement(&C, elements[i], r);
  }
  Y += 30;
  const TThemedElement small[] = {tbCheckBoxUncheckedNormal,
                                  tbCheckBoxCheckedNormal,
                                  tbCheckBoxMixedNormal,
                                  tbRadioButtonUncheckedNormal,
                                  tbRadioButtonCheckedNormal,
                                  ttGlyphClosed,
                                  ttGlyphOpened,
                                  tsUpHorzNormal,
                                  tsDownHorzNormal,
                                  tsUpNormal,
                                  tsDownNormal};
  // Eleven glyphs at steps of 22 end at X + 236, just short of the status bar at X + 250.
  for (size_t i = 0; i < std::size(small); ++i)
    ThemeServices()->DrawElement(&C, small[i], Bounds(X + static_cast<int32_t>(i) * 22, Y, 16, 16));
  TRect status = Bounds(X + 250, Y - 2, 160, 20);
  // The bar goes first, since the pane, the gripper and the text are all drawn on top of it.
  ThemeServices()->DrawElement(&C, tsStatusRoot, status);
  ThemeServices()->DrawElement(&C, tsPane, Bounds(X + 250, Y - 2, 80, 20));
  ThemeServices()->DrawElement(&C, tsGripper, Bounds(X + 394, Y + 2, 14, 16));
  ThemeServices()->DrawText(&C, tbPushButtonNormal, "Status", Bounds(X + 255, Y - 2, 70, 20),
                            DT_SINGLELINE | DT_VCENTER);
}

void Strips(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Image lists (enabled, disabled, stretched)");
  Y += 20;
  TpvxImageResources* res = pvxImageResources();
  TImageList* lists[] = {res->GetToolImages(), res->GetChartImages(),  res->GetPopupUtilImages(),
                         res->GetTbImages(),   res->GetFieldsImages(), res->GetHighlightsImages()};
  int32_t x = X;
  // The lists follow one another on the same line: x and Y carry on from list to list, with 8
  // extra pixels between two lists.
  for (TImageList* il : lists) {
    for (int32_t i = 0; i < il->Count(); ++i) {
      il->Draw(&C, x, Y, i);
      // The disabled copy stands 20 pixels under the enabled one, so a line of images takes two
      // rows.
      il->Draw(&C, x, Y + 20, i, false);
      x += il->Width() + 2;
      // The test comes after the drawing, so an image may still start at X + 860 itself. A wrap
      // moves down 44 pixels, past both rows, and everything below in this section moves down with
      // it.
      if (x > X + 860) {
        x = X;
        Y += 44;
      }
    }
    x += 8;
  }
  Y += 46;
  TImageList* icons = res->GetContinuousHighlightsImages();
  for (int32_t i = 0; i < icons->Count(); ++i) icons->Draw(&C, X + i * 17, Y, i);
  Y += 22;
  // The eight indexes are fixed and not taken from Count(), unlike in the loops above.
  for (int32_t i = 0; i < 8; ++i) res->GetToolImages()->StretchDraw(&C, Bounds(X + i * 36, Y, 32, 32), i);
  TImageList* buttons = res->GetMainButtonImages();
  for (int32_t i = 0; i < 20; ++i) {
    // Takes every fifth image, from 0 to 95, as a cross-section of a list too long to show whole;
    // the disabled list is read at the same indexes.
    buttons->Draw(&C, X + 300 + i * 18, Y, i * 5);
    res->DisabledButtonImages()->Draw(&C, X + 300 + i * 18, Y + 17, i * 5);
  }
  // The loaded bitmap belongs to this function, and the smart pointer frees it at the end.
  std::unique_ptr<TBitmap> poser(LoadBitmap("PVXPOSER"));
  C.StretchDraw(Bounds(X + 680, Y, 40, 20), poser.get(), false);
  std::unique_ptr<TBitmap> xp(LoadBitmap("PVXUTILS_XP"));
  C.StretchDraw(Bounds(X + 730, Y, 162, 18), xp.get(), false);
}

void Menus(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Popup menu");
  TPopupMenu menu;
  menu.Images = pvxImageResources()->GetToolImages();
  // Hands the new item to its parent and also returns it, so that the caller can set more on it or
  // use it as the parent of a submenu.
  auto add = [&](TMenuItem* AParent, const char* ACaption, int32_t AImage = -1) {
    auto* i = new TMenuItem();
    i->SetCaption(ACaption);
    i->ImageIndex = AImage;
    AParent->Add(i);
    return i;
  };
  add(menu.Items(), "&Copy", 24);
  // A caption of a single dash makes a separator line.
  add(menu.Items(), "-");
  TMenuItem* asc = add(menu.Items(), "Sort ascending");
  TMenuItem* desc = add(menu.Items(), "Sort descending");
  for (TMenuItem* r : {asc, desc}) r->RadioItem = true;
  asc->SetChecked(true);
  TMenuItem* totals = add(menu.Items(), "Show totals");
  // AutoCheck acts on a click, and nothing clicks here, so the mark is also set by hand.
  totals->AutoCheck = true;
  totals->SetChecked(true);
  TMenuItem* sub = add(menu.Items(), "Display as");
  // One child is enough to turn its parent into a submenu entry.
  add(sub, "Value");
  add(menu.Items(), "Disabled item")->Enabled = false;
  TBitmap b;
  // The menu is painted into a bitmap without being popped up, then copied below the heading.
  menu.PaintTo(&b);
  C.Draw(X, Y + 20, &b);
}

// One chart of each series kind, filled as the chart view fills them.
void Charts(TCanvas& C, int32_t X, int32_t Y) {
  Caption(C, X, Y, "Charts");
  Y += 20;
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May"};
  const double north[] = {120, 95, 140, 80, 160};
  const double south[] = {60, 110, 90, 130, 70};
  struct TSample {
    TChartSeriesKind Kind;
    const char* Title;
    bool Marks;
  };
  const TSample samples[] = {{skBar, "Bars with marks", true},
                             {skHorizBar, "Horizontal bars", false},
                             {skLine, "Lines, a gap in May", true},
                             {skPoint, "Points", false},
                             {skArea, "Areas", false},
                             {skPie, "Pie with marks", true}};
  for (size_t k = 0; k < std::size(samples); ++k) {
    // A new chart for each sample, so that no title, axis setting or series is left over from the
    // one before.
    TChart chart;
    chart.SetTitle(samples[k].Title);
    chart.SetLegendAlignment(samples[k].Kind == skPie ? laRight : laBottom);
    chart.SetAxisVisible(samples[k].Kind != skPie);
    const TColor colors[] = {clRed, clGreen};
    // A pie shows the parts of one whole and gets the first series only; the other kinds get both.
    for (int s = 0; s < (samples[k].Kind == skPie ? 1 : 2); ++s) {
      auto* series = new TChartSeries(samples[k].Kind);
      series->SetTitle(s == 0 ? "North" : "South");
      series->SetSeriesColor(colors[s]);
      series->SetMarksVisible(samples[k].Marks);
      // The legend names the slices; their marks give the shares.
      series->SetMarksStyle(samples[k].Kind == skPie ? smsPercent : smsValue);
      series->SetPointerVisible(samples[k].Kind == skLine);
      for (int i = 0; i < 5; ++i) {
        double v = s == 0 ? north[i] : south[i];
        // Not-a-number stands for the missing May value that makes the gap in the title. The point
        // is still added at x = 5, so the month keeps its place on the axis.
        if (samples[k].Kind == skLine && s == 0 && i == 4) v = std::nan("");
        series->AddXY(i + 1, v, months[i]);
      }
      chart.AddSeries(series);
    }
    TBitmap b;
    chart.PaintTo(&b, 296, 240);
    // The charts are 296 by 240 in cells of 300 by 246, three to a row; chart 4 goes to X + 300, Y
    // + 246.
    C.Draw(X + static_cast<int32_t>(k % 3) * 300, Y + static_cast<int32_t>(k / 3) * 246, &b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is created, so it is set before the
  // platform starts. A value given from outside is kept.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  std::string out = argc > 1 ? argv[1] : "platform_picture.png";

  // Sized to the sections below: the second row of charts starts at 1190 + 20 + 246 = 1456 and
  // ends at 1696, and the third column ends at 906.
  TBitmap picture(920, 1710);
  {
    TCanvas& c = *picture.Canvas();
    c.Brush().Color = clBtnFace;
    // Filled before any section draws, since several samples let the background show through.
    c.FillRect(TRect(0, 0, 920, 1710));
    Primitives(c, 10, 10);
    Gradients(c, 420, 10);
    Texts(c, 10, 100);
    Frames(c, 480, 90);
    Themes(c, 480, 190);
    Strips(c, 10, 385);
  }
  // The controls, each painted by the platform into the picture.
  TBitmap controls;
  pvxRenderControlSamples(&controls);
  {
    TCanvas& c = *picture.Canvas();
    Caption(c, 10, 610, "Controls (the code line shows its caret)");
    // The controls have the 390 pixels from here to the menu's heading at 1020.
    c.Draw(10, 630, &controls);
    Menus(c, 10, 1020);
    Charts(c, 10, 1190);
  }
  if (!picture.SaveToFile(out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("wrote %s\n", out.c_str());
  return 0;
}
