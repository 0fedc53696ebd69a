// Renders what the painters draw into PNG files, offscreen, so a person
// can look at the result: one sheet per paint style (the themed styles
// once with the platform's themes and once without) with zone borders and
// headers, axis, data and header cells, field and drop-down buttons and
// every small control; and one sheet of the graphic utilities (the
// gradient modes, 3D frames, rotated text); and the pivot grid over the
// orders sample (as it opens, zoomed out and in, with its toolbar and a
// field dragged, scrolled with a selection, and empty); and the flat cube
// grid with its toolbar.
//   pv_views_picture [folder] [zoom]
// A zoom above 1 writes the sheets enlarged by that factor, each pixel a
// block, for looking at the details.
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvthemes.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"
#include "views/pvxcubegrid.h"
#include "views/pvxcubegridtoolbar.h"
#include "views/pvxgraphicutils.h"
#include "views/pvxpaintstyles.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"
#include "views/pvxsliceitems.h"

namespace {

// Replaces the whole canvas font first, so that a height, angle or style left by earlier drawing
// cannot leak into the heading. On return the font is regular and black again. The text gets one
// line in a box of 600 by 18 pixels from X, Y, with an ampersand taken literally.
void Caption(TCanvas& C, int32_t X, int32_t Y, const std::string& S) {
  C.Font() = TFont();
  C.Font().SetStyle(fsBold);
  C.Font().SetColor(clNavy);
  TRect r(X, Y, X + 600, Y + 18);
  TpvxCustomGridPainter::DrawText(&C, r, S, DT_SINGLELINE | DT_NOPREFIX);
  C.Font().SetStyle(0);
  C.Font().SetColor(clBlack);
}

// Works like Caption in small grey text, but puts back only the colour: the height of -11 stays on
// the canvas. Code that wants the default size after a label has to assign a new TFont first, as
// PaintStyleSheet does before the text "OK".
void Label(TCanvas& C, int32_t X, int32_t Y, const std::string& S) {
  C.Font() = TFont();
  C.Font().SetHeight(-11);
  C.Font().SetColor(clGray);
  TRect r(X, Y, X + 320, Y + 14);
  TpvxCustomGridPainter::DrawText(&C, r, S, DT_SINGLELINE | DT_NOPREFIX);
  C.Font().SetColor(clBlack);
}

// Indexed by the same number that is cast to TpvxThemeState, so the order of the words must follow
// the order of the enumerators.
const char* kStates[4] = {"normal", "hot", "pressed", "disabled"};

// The cell styles shared by the paint style sheets. main builds one set and passes it to every
// call of PaintStyleSheet, so two sheets differ by their painter and theme setting, not by the
// styles asked for.
class TStyles {
public:
  TStyles() {
    Header.Update(clBtnFace, pvclNone, clBlack, tgdNone, false);
    HeaderSel.Update(clBtnShadow, pvclNone, clBtnText, tgdNone, false);
    Data.Update(clWhite, pvclNone, clBlack, tgdNone, false);
    DataSel.Update(clHighlight, pvclNone, clHighlightText, tgdNone, false);
    Total.Update(0xE8F4FF, pvclNone, clBlack, tgdNone, false);
    Total.FontRef().SetStyle(fsBold);
    Active.Update(clActiveCaption, clGradientActiveCaption, clCaptionText, tgdHorizontal, false);
    Inactive.Update(clInactiveCaption, clGradientInactiveCaption, clInactiveCaptionText, tgdHorizontal, false);
    Measure.Update(0xC0DCC0, pvclNone, clBlack, tgdNone, false);
    Status.Update(clBtnFace, pvclNone, clBlack, tgdNone, false);
    Green.Update(0x90EE90, 0x006400, clBlack, tgdVertical, false);
  }
  TpvxCustomThemeStyle Header, HeaderSel, Data, DataSel, Total, Active, Inactive, Measure, Status, Green;
};

// Lays out one sheet at fixed pixel positions for the 740 by 370 bitmap that main has already
// filled: the zone at the left, field buttons from x 490, small controls from y 262 down. The
// positions do not depend on the paint style, so two sheets can be compared spot by spot. Anything
// added must fit into a free place, or the bitmap in main must grow with it.
void PaintStyleSheet(TCanvas& C, TpvxCustomGridPainter& P, const std::string& ATitle, TStyles& S) {
  TImageList* images = pvxImageResources()->GetToolImages();
  Caption(C, 10, 6, ATitle);

  // A zone: border, header bar, then cells inside.
  P.DrawBorder(&C, TRect(10, 30, 470, 250), tsNormal);
  // The bar runs from 11 to 469, one pixel inside the border of 10 to 470, so that it does not
  // paint over the frame.
  P.DrawHeader(&C, TRect(11, 31, 469, 51), "Zone header with a caption", tsNormal);

  // Column headers (axis cells) with tree and hierarchy buttons and sort.
  TPoint tree, hier;
  const TpvxPropertiesOfCellAxis expanded{pca_Expanded};
  const TpvxPropertiesOfCellAxis collapsed{pca_Collapsed, pca_HCollapsed};
  const TpvxPropertiesOfCellAxis hierOpen{pca_HExpanded, pca_Sort};
  // In these calls 100 is the scale in percent, and a null image list with index -1 stands for a
  // cell without an image. The column headers meet edge to edge at x 131, 251 and 371, which shows
  // how a style draws the line between neighbours.
  P.DrawAxisCell(&C, TRect(11, 52, 131, 74), "Europe", expanded, taLeftJustify, tsNormal, S.Header, 100, tree, hier,
                 nullptr, -1, true);
  P.DrawAxisCell(&C, TRect(131, 52, 251, 74), "North America", collapsed, taLeftJustify, tsHot, S.Header, 100, tree,
                 hier, nullptr, -1, true);
  P.DrawAxisCell(&C, TRect(251, 52, 371, 74), "Asia (sorted)", hierOpen, taCenter, tsPressed, S.HeaderSel, 100, tree,
                 hier, nullptr, -1, true);
  P.DrawAxisCell(&C, TRect(371, 52, 469, 74), "Grand Total", {}, taRightJustify, tsNormal, S.Header, 100, tree, hier,
                 images, 3, true);
  // Row headers, one wrapping over two lines.
  P.DrawAxisCell(&C, TRect(11, 74, 131, 114), "Spring and summer months", expanded, taLeftJustify, tsNormal, S.Header,
                 100, tree, hier, nullptr, -1, true);
  P.DrawAxisCell(&C, TRect(11, 114, 131, 136), "Autumn", collapsed, taLeftJustify, tsNormal, S.Header, 100, tree, hier,
                 nullptr, -1, true);
  P.DrawAxisCell(&C, TRect(11, 136, 131, 158), "Winter", {}, taLeftJustify, tsDisabled, S.Header, 100, tree, hier,
                 images, 5, true);

  // Data cells: alignments, focus, selection, totals, an image, gradients
  // and a text too wide for its cell.
  struct TCell {
    const char* Text;
    TAlignment Align;
    // Points into the caller's TStyles, so the table may be used only while S is alive.
    TpvxCustomThemeStyle* Style;
    TpvxThemeCellStates States;
    int32_t Image;
  };
  const TCell cells[4][3] = {
      {{"1,234.50", taRightJustify, &S.Data, {}, -1},
       {"centred", taCenter, &S.Data, {}, -1},
       {"left", taLeftJustify, &S.Data, {}, -1}},
      {{"98,765,432,101.25", taRightJustify, &S.Data, {}, -1},
       {"focused", taCenter, &S.Data, TpvxThemeCellStates{tcsFocused}, -1},
       {"selected", taRightJustify, &S.DataSel, TpvxThemeCellStates{tcsSelected}, -1}},
      {{"with image", taLeftJustify, &S.Data, {}, 7},
       {"gradient", taCenter, &S.Green, {}, -1},
       {"total 42", taRightJustify, &S.Total, TpvxThemeCellStates{tcsTotal}, -1}},
      {{"9,999", taRightJustify, &S.Data, {}, -1},
       {"10,001", taRightJustify, &S.Data, {}, -1},
       {"12.5 %", taRightJustify, &S.Data, {}, -1}},
  };
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) {
      const TCell& k = cells[row][col];
      // Neighbouring cells share an edge, since the right side of one column is the left side of
      // the next. Row 2, column 1 gives x 243 to 355 and y 116 to 137. The last row ends at y 158,
      // just above the zoomed cells at 160.
      const TRect r(131 + col * 112, 74 + row * 21, 131 + (col + 1) * 112, 74 + (row + 1) * 21);
      P.DrawDataCell(&C, r, k.Text, k.Align, k.States, *k.Style, 100, images, k.Image);
    }
  // A scaled cell (150 %) and a cell at half size.
  P.DrawDataCell(&C, TRect(131, 160, 301, 190), "Zoom 150 %", taLeftJustify, {}, S.Data, 150, images, 9);
  // Has the same height and the same image index as the cell to its left, so the scales of 150 and
  // 75 percent can be judged side by side.
  P.DrawDataCell(&C, TRect(301, 160, 469, 190), "Zoom 75 %", taLeftJustify, {}, S.Data, 75, images, 9);
  // Flat grid column headers with images, and a row indicator.
  P.DrawHeaderCell(&C, TRect(11, 195, 131, 215), "Customer", tsNormal, S.Header, images, 1);
  P.DrawHeaderCell(&C, TRect(131, 195, 251, 215), "Amount", tsHot, S.HeaderSel, nullptr, -1);
  P.DrawHeaderCell(&C, TRect(251, 195, 371, 215), "Pressed", tsPressed, S.Header, nullptr, -1);
  // This empty header cell is the ground for the row indicator, which goes into the same rectangle
  // and so has to be drawn after it.
  P.DrawHeaderCell(&C, TRect(371, 195, 391, 215), "", tsNormal, S.Header, nullptr, -1);
  P.DrawRowIndicator(&C, TRect(371, 195, 391, 215), S.HeaderSel);
  // A split line and dotted lines.
  P.DrawSplitLine(&C, TPoint(400, 200), TPoint(400, 245));
  // The fixed coordinate comes first, then the two ends: this line lies at y 225 from x 410 to
  // 465, the next one at x 440 from y 200 to 245, and they cross.
  P.DrawDottedHLine(&C, 225, 410, 465);
  P.DrawDottedVLine(&C, 440, 200, 245);
  // A status bar with panes and the size grip.
  TRect status(11, 226, 400, 249);
  P.DrawStatus(&C, status, S.Status);
  // The pane starts as a copy of the status bar and is then cut to 140 pixels, so it keeps the
  // bar's top and bottom.
  TRect pane = status;
  pane.Right = pane.Left + 140;
  P.DrawStatusPane(&C, pane);
  // The painter calls before this share the canvas and may have left another font on it, so the
  // text of the pane starts from the default one.
  C.Font() = TFont();
  TRect text = pane;
  text.Left += 4;
  TpvxCustomGridPainter::DrawText(&C, text, "Sum: 1,234", DT_SINGLELINE | DT_VCENTER);
  P.DrawScaleSliderButton(&C, Bounds(pane.Right + 10, status.Top + 1, 20, 20), S.Status, tsNormal);
  P.DrawSizeGrip(&C, P.GetSizeGripRect(status));

  // Field buttons in every state, with and without drop-down part.
  Caption(C, 490, 30, "Field buttons");
  const TpvxThemeButtonOptions full{tboHasDropDownButton, tboHasSortArrow};
  const TpvxThemeButtonOptions filtered{tboHasDropDownButton, tboHasSortArrow, tboHasFilteredValues};
  const TpvxThemeButtonOptions dropOnly{tboHasDropDownButton};
  // Each row varies more than its state: row 0 has the active style and an image, row 1 the
  // filtered options, row 2 the sort order turned down, row 3 a drop-down part without a sort
  // arrow. The rows are 30 pixels apart, so the last ends at y 166, above the measure buttons at
  // 172.
  for (int s = 0; s < 4; ++s) {
    const auto st = static_cast<TpvxThemeState>(s);
    const int32_t y = 52 + s * 30;
    const TRect b(490, y, 660, y + 24);
    const TpvxThemeButtonOptions& opts = s == 1 ? filtered : s == 3 ? dropOnly : full;
    P.DrawItemButton(&C, b, s == 1 ? "Filtered field" : "Region", images, s == 0 ? 4 : -1, opts,
                     s == 2 ? tstDown : tstUp, st, s == 0 ? S.Active : S.Inactive, nullptr);
    // Drawn after the button body because it lies on top of it. Its rectangle is worked out from
    // the same options as the body; with different options the two parts would not fit together.
    P.DrawDropDownButton(&C, s == 0 ? S.Active : S.Inactive, P.GetDropDownButtonRect(b, opts), opts,
                         s == 2 ? tstDown : tstUp, st);
    Label(C, 666, y + 5, kStates[s]);
  }
  P.DrawItemButton(&C, TRect(490, 172, 600, 196), "Measure", nullptr, -1, {}, tstUnknown, tsNormal, S.Measure, nullptr);
  P.DrawItemButton(&C, TRect(604, 172, 720, 196), "Sort only", nullptr, -1, TpvxThemeButtonOptions{tboHasSortArrow},
                   tstUp, tsNormal, S.Measure, nullptr);
  // Tree buttons and sort arrows on their own.
  for (int k = 0; k < 4; ++k)
    P.DrawTreeButton(&C, TPoint(490 + k * 16, 206), static_cast<TpvxTreeButtonKind>(k), S.Header, k % 2 == 1);
  for (int k = 0; k < 3; ++k)
    P.DrawSortArrow(&C, S.Header, TPoint(560 + k * 16, 206), static_cast<TpvxThemeSortType>(k));

  // Small controls by state.
  Caption(C, 10, 262, "Controls: normal, hot, pressed, disabled");
  // One column of controls for each state, 180 pixels apart. The widest row reaches x + 162, so
  // the last column, at x 550, ends at 712 on the 740-pixel sheet.
  for (int s = 0; s < 4; ++s) {
    const auto st = static_cast<TpvxThemeState>(s);
    const int32_t x = 10 + s * 180;
    Label(C, x, 284, kStates[s]);
    P.DrawButton(&C, TRect(x, 300, x + 60, 322), st);
    C.Font() = TFont();
    // The painter is asked where the text goes, with the same rectangle and state as the button
    // just drawn, so the caption follows the style's own idea of the inner area.
    TRect inside = P.GetButtonContent(&C, TRect(x, 300, x + 60, 322), st);
    TpvxCustomGridPainter::DrawText(&C, inside, "OK", DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    P.DrawToolButton(&C, TRect(x + 66, 300, x + 88, 322), st);
    images->Draw(&C, x + 69, 303, 2, st != tsDisabled);
    for (int d = 0; d < 4; ++d)
      P.DrawScrollButton(&C, Bounds(x + 94 + d * 14, 300, 12, 22), static_cast<TpvxThemeDirection>(d), st);
    for (int k = 0; k < 3; ++k) {
      // Set anew for every check box, because the painter draws with the same canvas and may leave
      // another brush colour behind.
      C.Brush().Color = clWindow;
      P.DrawCheck(&C, Bounds(x + k * 20, 332, 14, 14), static_cast<TCheckBoxState>(k), st);
    }
    C.Brush().Color = clWindow;
    P.DrawRadio(&C, Bounds(x + 64, 331, 16, 16), false, st);
    P.DrawRadio(&C, Bounds(x + 84, 331, 16, 16), true, st);
    C.Brush().Color = clWindow;
    P.DrawImageCell(&C, Bounds(x + 108, 328, 24, 24), st);
    images->Draw(&C, x + 112, 332, 6, true);
    P.DrawScaleSliderButton(&C, Bounds(x + 140, 328, 22, 22), S.Status, st);
  }
}

// Draws the helper functions that take no grid painter, which is why one sheet is enough. It
// expects the 720 by 460 bitmap that main has filled; the rotated texts and the enlarged glyphs
// use the space down to its lower edge.
void UtilitiesSheet(TCanvas& C) {
  Caption(C, 10, 6, "Gradient modes (red to blue), 1 to 13");
  // The position of a name is the mode number handed to FillGradient, which runs from 0 to 12
  // although the heading counts from 1: mode 0 is the first, "horizontal".
  const char* names[13] = {"horizontal", "vertical",       "horz. centre",   "vert. centre", "diagonal 1",
                           "diagonal 2", "diag. 1 centre", "diag. 2 centre", "corner 1",     "corner 2",
                           "corner 3",   "corner 4",       "centre"};
  for (int m = 0; m < 13; ++m) {
    // Five samples to a row. Mode 7 falls in column 2 of row 1, at x 270 and y 110; mode 12 starts
    // at y 190, and its label ends at 262, above the next heading.
    const int32_t x = 10 + (m % 5) * 130, y = 30 + (m / 5) * 80;
    FillGradient(&C, TRect(x, y, x + 120, y + 56), clRed, clBlue, m);
    Label(C, x, y + 58, names[m]);
  }
  Caption(C, 10, 274, "3D frames, bevel lines and rotated text");
  TRect f(10, 300, 110, 360);
  TColor top, bottom;
  AdjustColors(bvRaised, top, bottom);
  Frame3D(&C, f, top, bottom, 2);
  TRect g(130, 300, 230, 360);
  AdjustColors(bvLowered, top, bottom);
  Frame3D(&C, g, top, bottom, 1);
  // A shadow line with a highlight line one pixel below it reads as a groove.
  BevelLine(&C, clBtnShadow, 250, 310, 400, 310);
  BevelLine(&C, clBtnHighlight, 250, 311, 400, 311);
  C.Font() = TFont();
  C.Font().SetHeight(-14);
  C.Font().SetStyle(fsBold);
  // With a clear brush the texts do not fill a box behind themselves, which would hide parts of
  // their neighbours when turned. The solid style is put back after the last of them.
  C.Brush().Style = bsClear;
  // The canvas font is about to be replaced by rotated ones, so the upright font is kept here for
  // the last text.
  const TFont saved = C.Font();
  C.Font() = CreateRotatedFont(&C, 90);
  C.TextOut(530, 440, "Rotated 90");
  C.Font() = CreateRotatedFont(&C, 45);
  C.TextOut(570, 440, "Rotated 45");
  C.Font() = saved;
  C.TextOut(600, 320, "Upright");
  C.Brush().Style = bsSolid;
  TImageList* images = pvxImageResources()->GetToolImages();
  Label(C, 10, 380, "an image at 16, 24, 32 and 12 pixels");
  ImageListScaleDraw(&C, images, 0, Bounds(10, 400, 16, 16));
  ImageListScaleDraw(&C, images, 0, Bounds(30, 400, 24, 24));
  ImageListScaleDraw(&C, images, 0, Bounds(60, 400, 32, 32));
  ImageListScaleDraw(&C, images, 0, Bounds(100, 400, 12, 12));
  Label(C, 250, 380, "the themed glyphs as drawn, and 3 times");
  TpvxXPGridPainter xp;
  TImageList* strip = xp.GetUtilImages();
  for (int i = 0; i < strip->Count(); ++i) strip->Draw(&C, 250 + i * 12, 400, i);
  std::unique_ptr<TBitmap> raw = TpvxCustomPainter::LoadBitmapRes("PVXUTILS_XP");
  // Enlarges the raw strip three times just below the glyphs drawn from the image list, so that
  // the source and the result can be compared. The bitmap is owned by raw and freed on return.
  C.StretchDraw(Bounds(250, 416, raw->Width() * 3, raw->Height() * 3), raw.get(), false);
}

// Set once by main before the first sheet is painted and read by Save; 1 leaves the sheets at
// their own size.
int gZoom = 1;

// With a zoom above 1 this replaces the contents and size of B, so a bitmap should be painted,
// saved and then dropped, not painted on again. At zoom 3 a sheet of 740 by 370 pixels becomes
// 2220 by 1110. A failed write is reported and returned as false; callers put the call before "&&
// ok", so one failure does not keep later sheets from being written.
bool Save(TBitmap& B, const std::string& AFolder, const std::string& AName) {
  const std::string path = AFolder + "/" + AName;
  if (gZoom > 1) {
    // The fast transformation repeats pixels without blending them, which keeps the blocks sharp.
    TBitmap big(B.Image().scaled(B.Width() * gZoom, B.Height() * gZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    B.Assign(big);
  }
  if (!B.SaveToFile(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

// The pivot grid over the orders sample: rows region, country and city,
// columns year and month, the sum and count of the amounts; once as it
// opens and once scrolled, with a selection, in a second paint style.
bool PivotSheets(const std::string& AFolder) {
  // Cube, slice and grid are declared in the order of their dependence. They are destroyed in
  // reverse, so a user of the data goes before the data itself.
  TpvxCube cube;
  if (!pvsample::OpenOrders(cube, 20000)) {
    std::fprintf(stderr, "cannot open the orders sample\n");
    return false;
  }
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxSliceFields* f = slice.SliceFields();
  slice.BeginUpdate();
  for (const char* n : {"Region", "Country", "City"}) slice.YAxisContainer()->AddDimension(f->GetItemByName(n));
  // Counts on the fields made by the date split standing directly after "Date" in the list, year
  // first and month second, in the order of the date paths set by OpenOrders. Other paths there
  // would put other fields on the columns here.
  for (int32_t i = 0; i < f->Count(); ++i)
    if (f->GetItem(i)->FieldName() == "Date") {
      slice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
      slice.XAxisContainer()->AddDimension(f->GetItem(i + 2));
      break;
    }
  auto* m = slice.MeasuresContainer();
  // The same source field serves twice, once summed and once counted, so the two measures need
  // different names.
  m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
  m->AddMeasure(f->GetItemByName("Amount"), "orders", "Orders", af_Count);
  m->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  TpvxSliceGrid grid;
  grid.SetBounds(0, 0, 1200, 700);
  grid.SetSlice(&slice);
  bool ok = true;
  {
    TBitmap b(1200, 700);
    grid.PaintWindow(b.Canvas());
    ok = Save(b, AFolder, "views_pivot.png") && ok;
  }
  // Zoomed out and in: the field buttons scale with the cells, each
  // showing the start of its caption and its drop-down arrow.
  for (const int32_t scale : {10, 25, 50, 200}) {
    grid.SetScale(scale);
    // A new bitmap for each scale, since Save may have enlarged the previous one.
    TBitmap b(1200, 700);
    grid.PaintWindow(b.Canvas());
    ok = Save(b, AFolder, "views_pivot_zoom" + std::to_string(scale) + ".png") && ok;
  }
  grid.SetScale(100);
  {
    // With its toolbar, a filter field, a selection summed in the status
    // bar and a field dragged over the column buttons.
    TpvxSliceGridToolbar bar;
    bar.SetSliceGrid(&grid);
    bar.SetBounds(0, 0, 1200, 30);
    // The filter field is not removed afterwards, so the scrolled sheet further down has it too.
    slice.PageContainer()->AddFilterField(f->GetItemByName("Category"), "", "");
    grid.DataZone()->SelectCell(1, 1, false);
    // The key is passed as a variable and assigned again before the second call, so nothing
    // depends on what KeyDown leaves in it. The two shifted arrows widen the selection from one
    // cell to two by two.
    uint16_t key = VK_DOWN;
    grid.DataZone()->KeyDown(key, ssShift);
    key = VK_RIGHT;
    grid.DataZone()->KeyDown(key, ssShift);
    TpvxSliceItemsZone* x = grid.XDimsZone();
    TRect r = x->GetItemRect(1);
    TRect cb = x->GetClientBounds();
    // Starts a drag of the first row field without a mouse. DragOver then gets a point 5 pixels
    // inside the second column button, found by adding the button's own offset to the zone's
    // client bounds.
    grid.DragItem()->InitDrag(nullptr, nullptr, grid.YDimsZone(), 0);
    grid.DragOver(grid.DragItem(), cb.Left + r.Left + 5, cb.Top + 5);
    TBitmap b(1200, 730), tb;
    bar.PaintTo(&tb);
    b.Canvas()->Draw(0, 0, &tb);
    // The grid paints from its own origin, so it goes into a separate bitmap that is then copied
    // 30 pixels down, below the toolbar.
    TBitmap g(1200, 700);
    grid.PaintWindow(g.Canvas());
    b.Canvas()->Draw(0, 30, &g);
    // Ended only after the grid has been painted, as the picture has to show the drag in progress,
    // and before the next sheets, which must not.
    grid.DoEndDrag(nullptr, 0, 0);
    grid.DragItem()->EndDrag(nullptr, 0, 0);
    ok = Save(b, AFolder, "views_pivot_toolbar.png") && ok;
    // The toolbar ends with this block while the grid lives on, so the link between them is cut
    // first.
    bar.SetSliceGrid(nullptr);
  }
  grid.SetPaintStyle(psStandard);
  grid.DataZone()->SetFirstVisibleRow(6);
  grid.DataZone()->SetFirstVisibleCol(3);
  grid.DataZone()->SelectCell(5, 8, false);
  uint16_t k = VK_DOWN;
  grid.DataZone()->KeyDown(k, ssShift);
  k = VK_RIGHT;
  grid.DataZone()->KeyDown(k, ssShift);
  {
    TBitmap b(1200, 700);
    grid.PaintWindow(b.Canvas());
    ok = Save(b, AFolder, "views_pivot_scrolled.png") && ok;
  }
  // Detaching the slice is what makes the last sheet empty; the bounds are then reduced to match
  // its smaller bitmap.
  grid.SetSlice(nullptr);
  {
    TBitmap b(600, 300);
    grid.SetBounds(0, 0, 600, 300);
    grid.PaintWindow(b.Canvas());
    ok = Save(b, AFolder, "views_pivot_empty.png") && ok;
  }
  return ok;
}

}  // namespace

// The flat grid of a small orders cube with its export toolbar, the
// second row focused.
bool CubeGridSheet(const std::string& AFolder) {
  TpvxCube cube;
  if (!pvsample::OpenOrders(cube, 60)) return false;
  TpvxCubeGrid grid;
  grid.SetBounds(0, 0, 900, 400);
  grid.SetCube(&cube);
  TpvxCubeGridToolbar bar;
  bar.SetCubeGrid(&grid);
  bar.SetBounds(0, 0, 900, 30);
  grid.DataZone()->SelectCell(1, 1, false);
  uint16_t k = VK_RIGHT;
  grid.DataZone()->KeyDown(k, ssShift);
  // The sheet is 430 pixels high: 30 for the toolbar and 400 for the grid below it.
  TBitmap b(900, 430), tb, g(900, 400);
  bar.PaintTo(&tb);
  b.Canvas()->Draw(0, 0, &tb);
  grid.PaintWindow(g.Canvas());
  b.Canvas()->Draw(0, 30, &g);
  bar.SetCubeGrid(nullptr);
  return Save(b, AFolder, "views_cubegrid.png");
}

int main(int argc, char** argv) {
  // Chooses the offscreen platform only when the environment names none, so a caller can still
  // pick another. It has to happen before the platform starts, because Qt reads the variable when
  // the application object is created.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  const std::string folder = argc > 1 ? argv[1] : ".";
  // Held between 1 and 8. A text that is no number counts as 0 and gives 1; 12 gives 8.
  if (argc > 2) gZoom = std::max(1, std::min(8, std::atoi(argv[2])));
  TStyles styles;
  struct TSheet {
    TpvxPaintStyle Style;
    bool Themes;
    const char* Title;
    const char* File;
  };
  const TSheet sheets[] = {
      {psDefault, true, "Default paint style (themes on)", "views_default.png"},
      {psStandard, true, "Standard paint style", "views_standard.png"},
      {psFlat, true, "Flat paint style", "views_flat.png"},
      {psXP, true, "XP paint style, platform themes on", "views_xp.png"},
      {psXP, false, "XP paint style, platform themes off", "views_xp_plain.png"},
  };
  bool ok = true;
  for (const auto& s : sheets) {
    // The theme switch is global, so it is set before the painter is created and again for each
    // sheet. The last entry turns themes off, which is why they are turned on again after the
    // loop.
    ThemeServices()->SetThemesEnabled(s.Themes);
    auto painter = CreateGridPainter(s.Style);
    TBitmap sheet(740, 370);
    TCanvas& c = *sheet.Canvas();
    c.Brush().Color = clBtnFace;
    c.FillRect(TRect(0, 0, 740, 370));
    PaintStyleSheet(c, *painter, s.Title, styles);
    ok = Save(sheet, folder, s.File) && ok;
  }
  ThemeServices()->SetThemesEnabled(true);
  TBitmap utils(720, 460);
  TCanvas& c = *utils.Canvas();
  c.Brush().Color = clBtnFace;
  c.FillRect(TRect(0, 0, 720, 460));
  UtilitiesSheet(c);
  ok = Save(utils, folder, "views_utilities.png") && ok;
  ok = PivotSheets(folder) && ok;
  ok = CubeGridSheet(folder) && ok;
  return ok ? 0 : 1;
}
