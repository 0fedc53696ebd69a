/*
 * Paints the demo's pictures with canvas calls, so no image files are needed. A fill function
 * empties the list and then passes one drawing routine after another to AddPicture, which paints
 * it on a fresh bitmap and appends that; the order of the calls is therefore the image index.
 * These drawings use fixed coordinates that reach 15, while the logo derives its coordinates from
 * the size asked for.
 */
#include "demo/pvdemoimages.h"

#include <functional>
#include <vector>

#include "platform/pvbitmap.h"
#include "platform/pvcanvas.h"
#include "platform/pvimagelist.h"

namespace {

// The colour that stands for "see through" in the pictures below.
constexpr TColor kClear = 0xFF00FF;

// The whole bitmap gets kClear before ADraw runs, so the pixels ADraw leaves alone become the
// see-through ones. A drawing must not use kClear for something meant to be seen.
void AddPicture(TImageList* AList, const std::function<void(TCanvas&)>& ADraw) {
  TBitmap b(AList->Width(), AList->Height());
  TCanvas& c = *b.Canvas();
  c.Brush().Color = kClear;
  c.Brush().Style = bsSolid;
  c.FillRect(TRect(0, 0, b.Width(), b.Height()));
  ADraw(c);
  AList->AddMasked(&b, kClear);
}

// The colours stay on the canvas until they are set again, so a figure in other colours needs its
// own call first.
void Shape(TCanvas& C, TColor AFill, TColor ALine) {
  C.Brush().Color = AFill;
  C.Brush().Style = bsSolid;
  C.Pen().Color = ALine;
  C.Pen().Width = 1;
}

void Folder(TCanvas& C) {
  Shape(C, 0x4FC8F5, 0x1A7FB8);
  C.Polygon(std::vector<TPoint>{{1, 3}, {6, 3}, {7, 5}, {14, 5}, {14, 13}, {1, 13}});
  Shape(C, 0x8CE0FF, 0x1A7FB8);
  C.Rectangle(1, 6, 15, 14);
}

void Page(TCanvas& C, TColor AFill) {
  Shape(C, AFill, 0x606060);
  C.Polygon(std::vector<TPoint>{{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}});
  C.Pen().Color = 0xA0A0A0;
  // Three lines, at y 6, 8 and 10.
  for (int y = 6; y <= 11; y += 2) C.Line(5, y, 11, y);
}

}  // namespace

void pvDemoFillTreeImages(TImageList* AList) {
  // Without this a second call would append, and the new pictures would not start at index 0.
  AList->Clear();
  AddPicture(AList, Folder);
  // A cube: three visible faces.
  AddPicture(AList, [](TCanvas& C) {
    Shape(C, 0xD9A441, 0x7A4E10);
    C.Polygon(std::vector<TPoint>{{2, 5}, {9, 5}, {9, 14}, {2, 14}});
    Shape(C, 0xF0C878, 0x7A4E10);
    // The three faces share their edges, such as (2, 5) to (9, 5) here and in the front face.
    C.Polygon(std::vector<TPoint>{{2, 5}, {6, 1}, {13, 1}, {9, 5}});
    Shape(C, 0xB07A20, 0x7A4E10);
    C.Polygon(std::vector<TPoint>{{9, 5}, {13, 1}, {13, 10}, {9, 14}});
  });
  // A layout: a page with a small grid on it.
  AddPicture(AList, [](TCanvas& C) {
    Page(C, clWhite);
    Shape(C, 0x60C060, 0x2E7D32);
    C.Rectangle(5, 6, 9, 9);
  });
}

void pvDemoFillAxisImages(TImageList* AList) {
  AList->Clear();
  AddPicture(AList, Folder);
  AddPicture(AList, [](TCanvas& C) { Page(C, 0xFAFAFA); });
}

void pvDemoFillCellImages(TImageList* AList) {
  AList->Clear();
  // A plain cell: a small dot.
  AddPicture(AList, [](TCanvas& C) {
    Shape(C, 0xB0B0B0, 0x808080);
    C.Ellipse(TRect(5, 5, 11, 11));
  });
  // A total: a sum bar under two strokes.
  AddPicture(AList, [](TCanvas& C) {
    Shape(C, 0x3C8CF0, 0x1E5AA0);
    C.Rectangle(3, 3, 13, 6);
    C.Rectangle(3, 8, 13, 11);
    Shape(C, 0x1E5AA0, 0x1E5AA0);
    C.Rectangle(3, 12, 13, 14);
  });
  // The grand total: a star.
  AddPicture(AList, [](TCanvas& C) {
    Shape(C, 0x00C8FF, 0x0070A0);
    C.Polygon(
        std::vector<TPoint>{{8, 1}, {10, 6}, {15, 6}, {11, 9}, {13, 14}, {8, 11}, {3, 14}, {5, 9}, {1, 6}, {6, 6}});
  });
}

void pvDemoDrawLogo(TBitmap* ABitmap, int ASize) {
  ABitmap->SetSize(ASize, ASize);
  TCanvas& c = *ABitmap->Canvas();
  c.Brush().Color = 0xFFF4E8;
  c.Brush().Style = bsSolid;
  c.Pen().Color = 0xFFF4E8;
  c.FillRect(TRect(0, 0, ASize, ASize));
  // A sixth of the side, rounded down: 96 gives 16, so the four by four grid runs from 16 to 80
  // and leaves a margin for the arrow.
  const int cell = ASize / 6;
  const int x0 = cell, y0 = cell;
  // Headers in blue, data cells in white, one highlighted cell.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      const bool header = r == 0 || k == 0;
      Shape(c, header ? 0xB0682A : (r == 2 && k == 2 ? 0x50C8F0 : clWhite), 0x70401A);
      // The extra pixel makes neighbouring cells overlap by one, so they share a border line
      // instead of showing two.
      c.Rectangle(x0 + k * cell, y0 + r * cell, x0 + (k + 1) * cell + 1, y0 + (r + 1) * cell + 1);
    }
  // The turning arrow of a pivot, round the top-right corner.
  Shape(c, 0x2E9E3C, 0x1B6E27);
  const int e = x0 + 4 * cell + cell / 2;
  c.Polygon(std::vector<TPoint>{{e - cell / 2, y0 - cell / 2}, {e + cell / 2, y0 - cell / 2}, {e, y0 + cell / 3}});
  c.Polygon(std::vector<TPoint>{
      {x0 + 4 * cell + cell / 3, y0 + cell}, {e + cell / 2 + 2, y0 + cell}, {e + 1, y0 + cell * 2}});
  ABitmap->Changed();
}
