// Draws the program's own image strips (toolbar, chart, popup, field,
// highlight and button glyphs, the icon-set icons, the paint-style glyphs,
// the drop pointer and the drag cursor) and writes them as PNG files into
// the folder given (resources/images). Run by hand when a picture
// changes; the PNG files are kept with the sources.
//
// Every strip is a row of square cells on a magenta background, which the
// strip loader makes transparent.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

#include "platform/pvapplication.h"

namespace {

// The key colour of the strips. Strip and KeyedStrip write it exactly, with no near shades
// intended, because a key is matched as one colour. A glyph must not use it, or anything close to
// it, as paint: Strip would turn those pixels into ground.
const QColor kMagenta(255, 0, 255);
const QColor kInk(40, 48, 64);
const QColor kBlue(45, 110, 200);
const QColor kGreen(40, 160, 60);
const QColor kRed(210, 50, 40);
const QColor kYellow(235, 190, 30);
const QColor kGrey(140, 140, 140);
const QColor kPaper(250, 250, 245);

using TCell = std::function<void(QPainter&, const QRectF&)>;

// Cell is the side of a cell in pixels and Count the number of columns, which is not necessarily
// the number of glyphs. Strip(16, 25, ...) gives a picture of 400x16 in which glyph 3 starts at x
// = 48. A shorter list leaves the remaining cells plain ground; glyphs past Count * Rows land
// outside the picture and leave no trace, so Count has to grow with the list.
QImage Strip(int Cell, int Count, const std::vector<TCell>& Cells, int Rows = 1) {
  QImage img(Cell * Count, Cell * Rows, QImage::Format_RGB32);
  img.fill(kMagenta);
  QPainter p(&img);
  for (size_t i = 0; i < Cells.size(); ++i) {
    // Cells run left to right, then down: with Count 4, index 5 is column 1 of row 1.
    int col = static_cast<int>(i) % Count, row = static_cast<int>(i) / Count;
    p.save();
    // The clip is set before the translation, so it is in picture coordinates; set after it, the
    // offset would count twice. It keeps round caps and wide pens from spilling into the
    // neighbouring cell. The save and restore around the glyph drop its clip, offset, pen and
    // brush, so each glyph starts from the same state.
    p.setClipRect(col * Cell, row * Cell, Cell, Cell);
    p.translate(col * Cell, row * Cell);
    p.setRenderHint(QPainter::Antialiasing, true);
    Cells[i](p, QRectF(0, 0, Cell, Cell));
    p.restore();
  }
  // Painting has to be finished here, since the pass below reads and changes the pixels of the
  // image directly.
  p.end();
  // No antialiased blend with the magenta ground may stay, or it would show
  // as a pink fringe: pixels that mix with magenta become magenta or solid.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c == kMagenta) continue;
      // This catches pixels that are still mostly ground. A quarter of kInk over magenta gives
      // about (201, 12, 207) and becomes ground; an even mix gives about (148, 24, 160) and stays
      // as drawn. The test looks only at the final colour, so a glyph painted on purpose with red
      // and blue above 200 and green below 120 would vanish too.
      bool pinkish = c.red() > 200 && c.blue() > 200 && c.green() < 120;
      if (pinkish) img.setPixelColor(x, y, kMagenta);
    }
  return img;
}

// The icon-set icons are shown on cells of any colour, so their edges may
// not blend with the magenta ground (a blend of a dark colour and magenta
// is a purple fringe no filter tells from a real colour): they are drawn
// on a clear ground and every pixel is then made solid or magenta by its
// coverage.
QImage KeyedStrip(int Cell, int Count, const std::vector<TCell>& Cells) {
  // On a transparent ground the alpha left after painting is the coverage of the pixel, and this
  // format keeps colour separate from alpha. An edge pixel of a red glyph therefore still reads as
  // red, not as a mix with whatever lies behind it.
  QImage img(Cell * Count, Cell, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  for (size_t i = 0; i < Cells.size(); ++i) {
    const int col = static_cast<int>(i);
    p.save();
    p.setClipRect(col * Cell, 0, Cell, Cell);
    p.translate(col * Cell, 0);
    p.setRenderHint(QPainter::Antialiasing, true);
    Cells[i](p, QRectF(0, 0, Cell, Cell));
    p.restore();
  }
  p.end();
  QImage out(img.size(), QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // Half coverage decides. An edge pixel of kRed with alpha 200 becomes solid (210, 50, 40),
      // and one with alpha 100 becomes ground. Building the colour from its three parts drops the
      // alpha, so no partly transparent value reaches the output.
      out.setPixelColor(x, y, c.alpha() >= 128 ? QColor(c.red(), c.green(), c.blue()) : kMagenta);
    }
  return out;
}

// The round caps reach half the pen width past the end points of a line, so strokes near the edge
// of a cell need that much room.
QPen Pen(const QColor& C, double W = 1.4) {
  QPen p(C, W);
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

// ---- small shapes, in a 16-unit box
void Page(QPainter& p, double x, double y, double w, double h, const QColor& fill = kPaper) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(fill);
  // The half-unit inset puts the centre of the one-unit pen in the middle of a pixel, so the frame
  // is sharp and stays within the given box. Page(p, 1, 1, 9, 11) strokes a rectangle from (1.5,
  // 1.5) to (9.5, 11.5), which covers x from 1 to 10 and y from 1 to 12.
  p.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1));
}
// The y given is the centre of the first line, and the others follow below it. In Copy, Lines(p,
// 8, 7.5, 5, 3) draws from x = 8 to 13 at y = 7.5, 10 and 12.5.
void Lines(QPainter& p, double x, double y, double w, int n, double step = 2.5, const QColor& c = kInk) {
  p.setPen(Pen(c, 1));
  for (int i = 0; i < n; ++i) p.drawLine(QPointF(x, y + i * step), QPointF(x + w, y + i * step));
}
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double w = 1.8) {
  p.setPen(Pen(c, w));
  p.drawLine(from, to);
  // The line runs backwards, from the tip to the tail, because setLength and setAngle keep the
  // first point fixed. Both barbs thus start at the tip and lean 35 degrees to either side of the
  // shaft. For an arrow from (6, 8) to (15, 8) the angle is 180, and the barbs end near (11.7,
  // 10.3) and (11.7, 5.7).
  QLineF l(to, from);
  QLineF a = l;
  a.setLength(4);
  a.setAngle(l.angle() + 35);
  QLineF b = l;
  b.setLength(4);
  b.setAngle(l.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}
// Both cols and rows must be at least 1, since the sizes are divided by them. A count of 1 simply
// gives no inner lines in that direction, because the loops below start at 1.
void Grid(QPainter& p, const QRectF& r, int cols, int rows, const QColor& head = QColor(200, 215, 235)) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  // The tint of the top row goes on before the inner lines so that they stay visible over it. With
  // a single row it fills the whole body, as in the column-zeros glyph. Callers that want no
  // header pass kPaper as the head colour.
  p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() / rows - 1), head);
  for (int i = 1; i < cols; ++i) {
    double x = r.left() + r.width() * i / cols;
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
  }
  for (int i = 1; i < rows; ++i) {
    double y = r.top() + r.height() * i / rows;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
}
// A default-constructed QColor is invalid, which here means that no rim was given, and the rim is
// then a darker shade of the fill.
void Disc(QPainter& p, const QRectF& r, const QColor& c, const QColor& rim = QColor()) {
  p.setPen(rim.isValid() ? Pen(rim, 1) : Pen(c.darker(130), 1));
  p.setBrush(c);
  p.drawEllipse(r);
}
void Text(QPainter& p, const QRectF& r, const QString& s, const QColor& c, int px = 9, bool bold = true) {
  QFont f("DejaVu Sans");
  // The size is in pixels, not points, so the text does not grow with the screen resolution. The
  // font is looked up by name on the machine that runs the tool; if it is not installed Qt takes
  // another one, and the lettered glyphs come out different.
  f.setPixelSize(px);
  f.setBold(bold);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, s);
}
void Check(QPainter& p, double x, double y, double s, const QColor& c, double w = 2) {
  p.setPen(Pen(c, w));
  // drawPath fills even an open path with the current brush. Without this, the brush left by an
  // earlier Disc or box would paint a wedge inside the tick.
  p.setBrush(Qt::NoBrush);
  // The corners are fractions of the size s. Check(p, 3, 3, 6) goes from (3, 6.3) down to (5.28,
  // 8.4) and up to (9, 3.6).
  QPainterPath path;
  path.moveTo(x, y + s * 0.55);
  path.lineTo(x + s * 0.38, y + s * 0.9);
  path.lineTo(x + s, y + s * 0.1);
  p.drawPath(path);
}
void Cross(QPainter& p, double x, double y, double s, const QColor& c, double w = 2) {
  p.setPen(Pen(c, w));
  p.drawLine(QPointF(x, y), QPointF(x + s, y + s));
  p.drawLine(QPointF(x + s, y), QPointF(x, y + s));
}
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& fill) {
  p.setPen(Pen(fill.darker(140), 1));
  p.setBrush(fill);
  QPolygonF poly;
  poly << a << b << c;
  p.drawPolygon(poly);
}
// The spout ends in a slant: its right side goes down to the full height s, its left side only to
// 0.85 of it.
void Funnel(QPainter& p, double x, double y, double s, const QColor& c) {
  QPolygonF poly;
  poly << QPointF(x, y) << QPointF(x + s, y) << QPointF(x + s * 0.6, y + s * 0.5) << QPointF(x + s * 0.6, y + s)
       << QPointF(x + s * 0.4, y + s * 0.85) << QPointF(x + s * 0.4, y + s * 0.5);
  p.setPen(Pen(c.darker(150), 1));
  p.setBrush(c);
  p.drawPolygon(poly);
}
void Star(QPainter& p, const QRectF& r, double fillPart, const QColor& gold) {
  QPolygonF poly;
  QPointF c = r.center();
  double ro = r.width() / 2, ri = ro * 0.45;
  // Ten points, 36 degrees apart, alternate between the outer and the inner radius. The angle
  // starts at minus 90 degrees, which is the top because y grows downwards. For a 15-unit box at
  // (0.5, 0.5) the first point is (8, 0.5), and the inner radius is 3.375.
  for (int i = 0; i < 10; ++i) {
    double a = -M_PI / 2 + i * M_PI / 5;
    double rr = (i % 2 == 0) ? ro : ri;
    poly << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
  }
  p.setPen(Pen(QColor(150, 120, 20), 1));
  p.setBrush(QColor(215, 215, 220));
  p.drawPolygon(poly);
  if (fillPart > 0) {
    p.save();
    // The whole star is already there in grey; the gold one goes over it, cut to the left part of
    // the box, so 0.5 gives a star whose left half is gold. Intersecting keeps the clip of the
    // cell in force instead of replacing it.
    p.setClipRect(QRectF(r.left(), r.top(), r.width() * fillPart, r.height()), Qt::IntersectClip);
    p.setBrush(gold);
    p.drawPolygon(poly);
    p.restore();
  }
}
void Flag(QPainter& p, const QColor& c) {
  p.setPen(Pen(kInk, 1.2));
  p.drawLine(QPointF(4, 2), QPointF(4, 14.5));
  QPolygonF poly;
  poly << QPointF(4.5, 2.5) << QPointF(13, 5) << QPointF(4.5, 8.5);
  p.setPen(Pen(c.darker(140), 1));
  p.setBrush(c);
  p.drawPolygon(poly);
}
void Bars(QPainter& p, int blue) {
  for (int i = 0; i < 4; ++i) {
    // The heights are 4, 7, 10 and 13, and subtracting them from 14.5 stands the bars on one base
    // line. The first blue bars from the left are filled, so 0 leaves all four pale and 4 fills
    // them all.
    double h = 4 + i * 3;
    QRectF r(1.5 + i * 3.5, 14.5 - h, 2.6, h);
    p.setPen(Pen(kGrey.darker(120), 0.8));
    p.setBrush(i < blue ? kBlue : QColor(220, 220, 225));
    p.drawRect(r);
  }
}
void Squares(QPainter& p, int filled) {
  // The fill order is top left, top right, bottom left, bottom right; with filled at 3 only the
  // bottom right square stays pale.
  static const QPointF pos[4] = {{2, 2}, {9, 2}, {2, 9}, {9, 9}};
  for (int i = 0; i < 4; ++i) {
    p.setPen(Pen(kBlue.darker(120), 1));
    p.setBrush(i < filled ? kBlue : QColor(245, 245, 250));
    p.drawRect(QRectF(pos[i].x() + 0.5, pos[i].y() + 0.5, 5, 5));
  }
}
void Quarter(QPainter& p, int quarters) {
  QRectF r(1.5, 1.5, 13, 13);
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(r);
  if (quarters > 0) {
    p.setBrush(QColor(60, 60, 60));
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 90 * 16 with a negative span therefore fills clockwise from the top: 3 quarters
    // span 270 degrees and leave the upper left one white. A full circle is drawn as an ellipse
    // because a pie would also show the line from the centre to its start.
    if (quarters >= 4)
      p.drawEllipse(r);
    else
      p.drawPie(r, 90 * 16, -quarters * 90 * 16);
  }
}

void Save(QPainter& p, const QRectF&) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kBlue);
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.fillRect(QRectF(4, 2, 8, 5), kPaper);
  p.fillRect(QRectF(4, 10, 8, 4), QColor(210, 210, 215));
}
// The shape has fixed coordinates for a 16-unit cell and ignores the rectangle, so a caller may
// pass an empty one, as the fields strip does. The front panel is painted after the back so that
// it covers the lower part of it.
void Open(QPainter& p, const QRectF&) {
  p.setPen(Pen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(245, 205, 90));
  QPolygonF back;
  back << QPointF(1.5, 3.5) << QPointF(6, 3.5) << QPointF(7.5, 5) << QPointF(13.5, 5) << QPointF(13.5, 13.5)
       << QPointF(1.5, 13.5);
  p.drawPolygon(back);
  QPolygonF front;
  front << QPointF(3.5, 7.5) << QPointF(15, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
  p.setBrush(QColor(250, 225, 130));
  p.drawPolygon(front);
}
// The second page is painted over the first, and the text lines go only on the page in front.
void Copy(QPainter& p, const QRectF&) {
  Page(p, 1, 1, 9, 11);
  Page(p, 6, 4, 9, 11);
  Lines(p, 8, 7.5, 5, 3);
}

// The place in this list is the place in the picture, so inserting or removing an entry shifts
// every glyph after it. A new glyph belongs at the end, together with a larger column count in
// main: at 25 columns and one row, a 26th entry would fall outside the picture. Where an index
// stands after a closing brace, it belongs to the glyph just closed.
std::vector<TCell> ToolCells() {
  return {
      Save,  // 0 save
      Open,  // 1 load
      [](QPainter& p, const QRectF& r) {
        Grid(p, r.adjusted(1, 2, -3, -2), 3, 3);
        Cross(p, 9, 8, 6, kRed);
      },  // 2 clear
      [](QPainter& p, const QRectF&) {
        Page(p, 1, 1, 10, 13);
        Arrow(p, {6, 8}, {15, 8}, kGreen);
      },                                // 3 export
      [](QPainter& p, const QRectF&) {  // 4 transpose
        Arrow(p, {3, 13}, {3, 3}, kBlue);
        Arrow(p, {3, 13}, {13, 13}, kGreen);
        Arrow(p, {6, 10}, {12, 4}, kInk, 1.3);
      },
      [](QPainter& p, const QRectF& r) {
        Grid(p, r.adjusted(1, 1, -1, -1), 1, 4);
        Text(p, QRectF(2, 5, 12, 10), "0", kRed);
      },  // 5 row zeros
      [](QPainter& p, const QRectF& r) {
        Grid(p, r.adjusted(1, 1, -1, -1), 4, 1);
        Text(p, QRectF(2, 3, 12, 12), "0", kRed);
      },  // 6 col zeros
      [](QPainter& p, const QRectF&) {
        Lines(p, 2, 4, 6, 4, 3);
        Arrow(p, {12, 3}, {12, 14}, kBlue);
      },                                // 7 row sort
      [](QPainter& p, const QRectF&) {  // 8 col sort
        p.setPen(Pen(kInk, 1));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(3 + i * 3, 2), QPointF(3 + i * 3, 8));
        Arrow(p, {2, 12}, {14, 12}, kBlue);
      },
      [](QPainter& p, const QRectF& r) { Text(p, r, QString::fromUtf8("\u03a3"), kBlue, 13); },  // 9 measures
      [](QPainter& p, const QRectF& r) {                                                         // 10 data marker
        Grid(p, r.adjusted(1, 1, -1, -1), 2, 2, kPaper);
        p.fillRect(QRectF(8.5, 8.5, 6, 6), kYellow);
        p.fillRect(QRectF(1.5, 8.5, 6.5, 6), QColor(120, 200, 120));
      },
      [](QPainter& p, const QRectF& r) { Text(p, r, "0.0", kInk, 8); },  // 11 display format
      [](QPainter& p, const QRectF&) {                                   // 12 field list
        Page(p, 1, 1, 14, 14);
        for (int i = 0; i < 3; ++i) {
          // Each line sits at the middle of its box: the first box runs from 3.5 to 6, and its
          // line is at 4.8.
          p.fillRect(QRectF(3, 3.5 + i * 3.8, 2.5, 2.5), kBlue);
          Lines(p, 7, 4.8 + i * 3.8, 6, 1);
        }
      },
      [](QPainter& p, const QRectF&) {
        Disc(p, QRectF(1.5, 1.5, 13, 13), kBlue);
        Text(p, QRectF(1, 1, 14, 14), "i", Qt::white, 10);
      },  // 13 info
      [](QPainter& p, const QRectF&) {
        for (int i = 0; i < 4; ++i) Lines(p, 2, 3 + i * 3, i % 2 ? 8 : 12, 1);
      },  // 14 left
      [](QPainter& p, const QRectF&) {
        for (int i = 0; i < 4; ++i) {
          // The lines alternate between 12 and 8 units. Centred on x = 8 they start at 2 and 4; in
          // the right-aligned glyph below they end at 14 and so start at 2 and 6.
          double w = i % 2 ? 8 : 12;
          Lines(p, 8 - w / 2, 3 + i * 3, w, 1);
        }
      },  // 15 centre
      [](QPainter& p, const QRectF&) {
        for (int i = 0; i < 4; ++i) {
          double w = i % 2 ? 8 : 12;
          Lines(p, 14 - w, 3 + i * 3, w, 1);
        }
      },                                                                 // 16 right
      [](QPainter& p, const QRectF& r) { Text(p, r, "123", kInk, 7); },  // 17 original value
      [](QPainter& p, const QRectF& r) {
        // Moving both edges by the same amount shifts the text box without resizing it. Here the
        // sign goes up by 3 to leave room for the arrow along the bottom; the column variants
        // shift it left instead, for an arrow down the right side.
        Text(p, r.adjusted(0, -3, 0, -3), "%", kBlue, 10);
        Arrow(p, {2, 13}, {14, 13}, kInk, 1.2);
      },  // 18 row %
      [](QPainter& p, const QRectF& r) {
        Text(p, r.adjusted(-3, 0, -3, 0), "%", kBlue, 10);
        Arrow(p, {13, 2}, {13, 14}, kInk, 1.2);
      },                                                                // 19 col %
      [](QPainter& p, const QRectF& r) { Text(p, r, "%", kRed, 12); },  // 20 grand total %
      [](QPainter& p, const QRectF& r) {
        Text(p, r.adjusted(0, -3, 0, -3), "1", kGreen, 10);
        Arrow(p, {2, 13}, {14, 13}, kInk, 1.2);
      },  // 21 rank row
      [](QPainter& p, const QRectF& r) {
        Text(p, r.adjusted(-3, 0, -3, 0), "1", kGreen, 10);
        Arrow(p, {13, 2}, {13, 14}, kInk, 1.2);
      },                                // 22 rank col
      [](QPainter& p, const QRectF&) {  // 23 zoom
        p.setPen(Pen(kInk, 1.5));
        p.setBrush(QColor(220, 235, 250));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(Pen(kInk, 2.5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
      },
      Copy,  // 24 copy
  };
}

// The bars stand on y = 14.5, the same height at which Axes draws its horizontal line, so the two
// shapes fit when used together. Callers paint Axes first, so the bars lie over it.
void ChartBars(QPainter& p, const QColor& c) {
  const double h[3] = {6, 11, 8};
  for (int i = 0; i < 3; ++i) {
    p.setPen(Pen(c.darker(140), 1));
    p.setBrush(c);
    p.drawRect(QRectF(2.5 + i * 4, 14.5 - h[i], 3, h[i]));
  }
}
void Axes(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
  p.drawLine(QPointF(1.5, 14.5), QPointF(15, 14.5));
}

// As in ToolCells, position is identity: 15 entries for the 15 columns given in main. Save, Open
// and Copy are shared with the toolbar strip, so changing one of those shapes changes both
// pictures.
std::vector<TCell> ChartCells() {
  return {
      [](QPainter& p, const QRectF& r) { Save(p, r); },  // 0 save template
      [](QPainter& p, const QRectF& r) { Open(p, r); },  // 1 open template
      [](QPainter& p, const QRectF&) {                   // 2 legend
        Page(p, 1, 2, 14, 12);
        const QColor c[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
          p.fillRect(QRectF(3, 4 + i * 3.3, 2.5, 2.5), c[i]);
          Lines(p, 7, 5.2 + i * 3.3, 6, 1);
        }
      },
      [](QPainter& p, const QRectF&) {
        ChartBars(p, kBlue);
        Text(p, QRectF(0, 0, 16, 7), "12", kRed, 6);
      },  // 3 marks
      [](QPainter& p, const QRectF& r) {
        Grid(p, r.adjusted(1, 1, -4, -4), 2, 3);
        ChartBars(p, kGreen);
      },                                // 4 data manager
      [](QPainter& p, const QRectF&) {  // 5 frozen
        p.setPen(Pen(kBlue, 1.4));
        // Three lines through the centre make six arms. Each arm is 6.5 long; the first ones point
        // to 90, 150 and 210 degrees, and their opposites to 270, 330 and 390, which is 30.
        // Changing the angle turns a line about its first point, here the centre (8, 8).
        for (int i = 0; i < 3; ++i) {
          QLineF l(QPointF(8, 8), QPointF(8, 1.5));
          l.setAngle(90 + i * 60);
          QLineF m = l;
          m.setAngle(l.angle() + 180);
          p.drawLine(l);
          p.drawLine(m);
        }
      },
      [](QPainter& p, const QRectF&) {  // 6 properties
        Page(p, 1, 1, 14, 14);
        p.setPen(Pen(kInk, 1));
        for (int i = 0; i < 3; ++i) {
          p.drawRect(QRectF(3.5, 3.5 + i * 3.5, 2, 2));
          Lines(p, 7, 4.5 + i * 3.5, 6, 1);
        }
      },
      [](QPainter& p, const QRectF&) {
        Axes(p);
        ChartBars(p, kBlue);
      },                                // 7 bar
      [](QPainter& p, const QRectF&) {  // 8 line
        Axes(p);
        p.setPen(Pen(kRed, 1.6));
        p.drawPolyline(QPolygonF() << QPointF(3, 12) << QPointF(6, 7) << QPointF(10, 9) << QPointF(14, 3));
      },
      [](QPainter& p, const QRectF&) {  // 9 point
        Axes(p);
        for (QPointF c : {QPointF(5, 10), QPointF(8, 6), QPointF(12, 8), QPointF(13, 3)})
          Disc(p, QRectF(c.x() - 1.5, c.y() - 1.5, 3, 3), kGreen);
      },
      [](QPainter& p, const QRectF&) {  // 10 area
        Axes(p);
        QPolygonF a;
        // The first and last points lie on y = 14, so closing the polygon draws the base of the
        // area just above the axis.
        a << QPointF(2, 14) << QPointF(2, 10) << QPointF(6, 6) << QPointF(10, 8) << QPointF(15, 3) << QPointF(15, 14);
        p.setPen(Pen(kBlue.darker(130), 1));
        p.setBrush(QColor(120, 170, 230));
        p.drawPolygon(a);
      },
      [](QPainter& p, const QRectF&) {  // 11 pie
        QRectF r(1.5, 1.5, 13, 13);
        p.setPen(Pen(kInk, 1));
        p.setBrush(kBlue);
        // The three spans of 200, 100 and 60 degrees add up to 360, each slice starting where the
        // one before it ends. A changed span needs the others adjusted, or slices overlap or leave
        // a gap.
        p.drawPie(r, 0, 200 * 16);
        p.setBrush(kYellow);
        p.drawPie(r, 200 * 16, 100 * 16);
        p.setBrush(kRed);
        p.drawPie(r, 300 * 16, 60 * 16);
      },
      [](QPainter& p, const QRectF& r) { Copy(p, r); },  // 12 copy
      [](QPainter& p, const QRectF&) {                   // 13 horizontal bars
        Axes(p);
        const double w[3] = {8, 12, 5};
        for (int i = 0; i < 3; ++i) p.fillRect(QRectF(2, 3 + i * 4, w[i], 3), kGreen);
      },
      [](QPainter& p, const QRectF& r) { Grid(p, r.adjusted(1, 1, -1, -1), 3, 3); },  // 14 table
  };
}

// These cells are 12 units wide, not 16, so the 16-unit shapes such as Page-based glyphs do not
// fit here unscaled; coordinates must stay below 12.
std::vector<TCell> PopupCells() {
  // The glyphs below capture this helper by value because they run later, inside Strip, when this
  // function has already returned. A capture by reference would dangle.
  auto box = [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 9, 9));
  };
  return {
      [=](QPainter& p, const QRectF&) {
        box(p);
        Check(p, 3, 3, 6, kInk, 1.6);
      },                                            // 0 select all
      [=](QPainter& p, const QRectF&) { box(p); },  // 1 clear all
      [=](QPainter& p, const QRectF&) {
        box(p);
        p.fillRect(QRectF(2, 2, 4, 8), kInk);
      },                                                                     // 2 inverse
      [](QPainter& p, const QRectF&) { Check(p, 1.5, 2, 9, kGreen, 2.2); },  // 3 OK
      [](QPainter& p, const QRectF&) { Cross(p, 2.5, 2.5, 7, kRed, 2.2); },  // 4 cancel
      [](QPainter& p, const QRectF&) {
        Triangle(p, {6, 2.5}, {10.5, 9}, {1.5, 9}, kInk);
      },  // 5 up
      [](QPainter& p, const QRectF&) {
        Triangle(p, {1.5, 3}, {10.5, 3}, {6, 9.5}, kInk);
      },                                                                  // 6 down
      [](QPainter& p, const QRectF&) { Funnel(p, 1.5, 1.5, 9, kBlue); },  // 7 filter / available
  };
}

// The list must hold 52 entries, the column count main passes to KeyedStrip, and its order fixes
// the index of each icon. Families sit together, and the trailing numbers give the indices to
// check against after a change. The helpers return glyphs that hold their colour and angle by
// value, since they are called only after this function has ended.
std::vector<TCell> IconSetCells() {
  auto arrow = [](double angle, QColor c) {
    return [=](QPainter& p, const QRectF&) {
      p.save();
      p.translate(8, 8);
      // The angle is meant counter-clockwise from pointing right, while QPainter turns clockwise
      // for positive values, hence the minus. So 90 points up, -90 down and 45 to the upper right.
      // The origin is moved to the centre of the cell first, because the rotation turns about the
      // origin and the arrow is laid out around it.
      p.rotate(-angle);
      QPolygonF a;
      a << QPointF(7, 0) << QPointF(1, -6) << QPointF(1, -2.5) << QPointF(-7, -2.5) << QPointF(-7, 2.5)
        << QPointF(1, 2.5) << QPointF(1, 6);
      p.setPen(Pen(c.darker(150), 1));
      p.setBrush(c);
      p.drawPolygon(a);
      p.restore();
    };
  };
  auto disc = [](QColor c) { return [=](QPainter& p, const QRectF&) { Disc(p, QRectF(2, 2, 12, 12), c); }; };
  auto traffic = [](QColor c) {
    return [=](QPainter& p, const QRectF&) {
      // The dark disc goes first, so the smaller lamp painted over it leaves a dark ring.
      Disc(p, QRectF(0.8, 0.8, 14.4, 14.4), QColor(50, 50, 55), QColor(30, 30, 30));
      Disc(p, QRectF(3, 3, 10, 10), c);
    };
  };
  const QColor grey(150, 150, 150);
  std::vector<TCell> cells = {
      arrow(90, kGreen),
      arrow(-90, kRed),
      arrow(0, kYellow),
      arrow(45, kYellow),
      arrow(-45, kYellow),  // 0-4
      arrow(90, grey),
      arrow(-90, grey),
      arrow(0, grey),
      arrow(45, grey),
      arrow(-45, grey),                 // 5-9
      [](QPainter& p, const QRectF&) {  // 10
        // The centre of the gradient lies up and left of the centre of the ball at (8, 8), which
        // gives a highlight on that side. Beyond the radius of 8 the last colour simply continues.
        QRadialGradient g(QPointF(6, 6), 8);
        g.setColorAt(0, QColor(255, 140, 130));
        g.setColorAt(1, QColor(170, 20, 20));
        p.setPen(Pen(QColor(120, 20, 20), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(2, 2, 12, 12));
      },
      disc(QColor(245, 160, 180)),
      disc(QColor(205, 205, 205)),  // 11, 12
      [](QPainter& p, const QRectF&) { Quarter(p, 4); },
      [](QPainter& p, const QRectF&) { Quarter(p, 3); },  // 13, 14
      [](QPainter& p, const QRectF&) { Quarter(p, 2); },
      [](QPainter& p, const QRectF&) { Quarter(p, 1); },  // 15, 16
      [](QPainter& p, const QRectF&) { Quarter(p, 0); },  // 17
  };
  // The count goes down, so icon 18 has four blue bars and icon 22 none; the squares below follow
  // the same order, from four filled at 23 to none at 27. Each glyph copies the loop value, as the
  // variable is gone by the time it is painted.
  for (int b = 4; b >= 0; --b) cells.push_back([b](QPainter& p, const QRectF&) { Bars(p, b); });             // 18-22
  for (int s = 4; s >= 0; --s) cells.push_back([s](QPainter& p, const QRectF&) { Squares(p, s); });          // 23-27
  cells.push_back(disc(kGreen));                                                                             // 28
  cells.push_back(disc(kYellow));                                                                            // 29
  cells.push_back(disc(kRed));                                                                               // 30
  cells.push_back(disc(QColor(30, 30, 30)));                                                                 // 31
  cells.push_back([](QPainter& p, const QRectF&) { Triangle(p, {8, 2}, {14.5, 14}, {1.5, 14}, kYellow); });  // 32
  cells.push_back([](QPainter& p, const QRectF&) {                                                           // 33
    QPolygonF d;
    d << QPointF(8, 1.5) << QPointF(14.5, 8) << QPointF(8, 14.5) << QPointF(1.5, 8);
    p.setPen(Pen(kRed.darker(150), 1));
    p.setBrush(kRed);
    p.drawPolygon(d);
  });
  for (QColor c : {kGreen, kYellow, kRed}) cells.push_back([c](QPainter& p, const QRectF&) { Flag(p, c); });  // 34-36
  for (QColor c : {kGreen, kYellow, kRed}) cells.push_back(traffic(c));                                       // 37-39
  cells.push_back([](QPainter& p, const QRectF&) {
    Disc(p, QRectF(1.5, 1.5, 13, 13), kGreen);
    Check(p, 4.5, 4.5, 7, Qt::white, 1.8);
  });                                               // 40
  cells.push_back([](QPainter& p, const QRectF&) {  // 41
    Disc(p, QRectF(1.5, 1.5, 13, 13), kYellow);
    p.fillRect(QRectF(7, 3.5, 2, 6), kInk);
    p.fillRect(QRectF(7, 10.5, 2, 2), kInk);
  });
  cells.push_back([](QPainter& p, const QRectF&) {
    Disc(p, QRectF(1.5, 1.5, 13, 13), kRed);
    Cross(p, 5, 5, 6, Qt::white, 1.8);
  });                                                                                    // 42
  cells.push_back([](QPainter& p, const QRectF&) { Check(p, 2, 3, 12, kGreen, 2.6); });  // 43
  cells.push_back([](QPainter& p, const QRectF&) {                                       // 44
    p.fillRect(QRectF(6.5, 1.5, 3, 9), kYellow.darker(110));
    p.fillRect(QRectF(6.5, 12, 3, 3), kYellow.darker(110));
  });
  cells.push_back([](QPainter& p, const QRectF&) { Cross(p, 3, 3, 10, kRed, 2.6); });  // 45
  // Indices 46 to 48 are one star with the gold part at full, half and zero width; at zero Star
  // skips the gold pass and leaves it grey.
  cells.push_back(
      [](QPainter& p, const QRectF&) { Star(p, QRectF(0.5, 0.5, 15, 15), 1.0, QColor(240, 190, 20)); });  // 46
  cells.push_back(
      [](QPainter& p, const QRectF&) { Star(p, QRectF(0.5, 0.5, 15, 15), 0.5, QColor(240, 190, 20)); });  // 47
  cells.push_back(
      [](QPainter& p, const QRectF&) { Star(p, QRectF(0.5, 0.5, 15, 15), 0.0, QColor(240, 190, 20)); });        // 48
  cells.push_back([](QPainter& p, const QRectF&) { Triangle(p, {8, 3}, {14, 13}, {2, 13}, kGreen); });          // 49
  cells.push_back([](QPainter& p, const QRectF&) { p.fillRect(QRectF(2, 6.5, 12, 3), kYellow.darker(105)); });  // 50
  cells.push_back([](QPainter& p, const QRectF&) { Triangle(p, {2, 3}, {14, 3}, {8, 13}, kRed); });             // 51
  return cells;
}

// Nine cells of nine pixels, in the order main relies on for its column count. At this size a
// shift of one pixel shows, so the shapes use whole pixels where they can.
std::vector<TCell> UtilXPCells() {
  auto hier = [](bool plus) {
    return [=](QPainter& p, const QRectF&) {
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QPen(QColor(90, 110, 140), 1));
      p.setBrush(Qt::white);
      // Without smoothing, a one-pixel outline of an 8x8 rectangle covers pixels 0 to 8 in both
      // directions, which fills the nine-pixel cell exactly.
      p.drawRect(0, 0, 8, 8);
      p.drawLine(2, 2, 2, 6);
      if (plus) {
        p.drawLine(2, 3, 5, 3);
        p.fillRect(5, 2, 2, 2, kBlue);
        p.drawLine(2, 6, 4, 6);
        p.fillRect(4, 5, 2, 2, kBlue);
      } else {
        p.drawLine(2, 3, 6, 3);
        p.drawLine(2, 6, 6, 6);
      }
    };
  };
  // Direction 0 points up and 1 down; 2 draws both, smaller and in a lighter grey. Any other value
  // paints nothing.
  auto tri = [](int dir) {
    return [=](QPainter& p, const QRectF&) {
      QColor c(90, 100, 120);
      if (dir == 0) Triangle(p, {4.5, 2}, {8, 7}, {1, 7}, c);
      if (dir == 1) Triangle(p, {1, 2}, {8, 2}, {4.5, 7}, c);
      if (dir == 2) {
        Triangle(p, {4.5, 0.5}, {7, 3.5}, {2, 3.5}, QColor(170, 170, 175));
        Triangle(p, {2, 5.5}, {7, 5.5}, {4.5, 8.5}, QColor(170, 170, 175));
      }
    };
  };
  std::vector<TCell> cells = {
      [](QPainter& p, const QRectF&) {
        p.setPen(Pen(kInk, 1));
        p.drawLine(QPointF(2, 4.5), QPointF(7, 4.5));
      },  // 0
      [](QPainter& p, const QRectF&) {
        p.setPen(Pen(kInk, 1));
        p.drawLine(QPointF(4.5, 2), QPointF(4.5, 7));
      },  // 1
      hier(true),
      hier(false),
      tri(0),
      tri(1),
      tri(2),
      [](QPainter& p, const QRectF&) {
        Triangle(p, {1, 3}, {8, 3}, {4.5, 7}, kInk);
      },                                                                  // 7 drop-down arrow
      [](QPainter& p, const QRectF&) { Funnel(p, 0.5, 0.5, 8, kBlue); },  // 8 filtered
  };
  // Nine pixels are too few to smooth: every blended edge pixel would keep
  // a purple tint of the magenta ground.
  for (auto& c : cells)
    c = [c](QPainter& p, const QRectF& r) {
      // Strip switches smoothing on just before it calls a cell, so it has to be switched off
      // here, inside the call and before the glyph paints. The wrapper holds a copy of the
      // original glyph; captured by reference, it would call itself without end once it had been
      // stored back in the same variable.
      p.setRenderHint(QPainter::Antialiasing, false);
      c(p, r);
    };
  return cells;
}

// 100 button glyphs: a shape and colour per index, each followed by its
// greyed twin.
QImage Buttons() {
  const int cell = 16;
  // Each row holds ten glyphs as pairs of 16-pixel cells, which makes 320 pixels, and there are
  // ten rows.
  QImage img(320, 160, QImage::Format_RGB32);
  img.fill(kMagenta);
  const QColor palette[10] = {kBlue,
                              kGreen,
                              kRed,
                              kYellow.darker(115),
                              QColor(130, 80, 180),
                              QColor(0, 150, 160),
                              QColor(200, 110, 30),
                              kInk,
                              QColor(90, 140, 60),
                              QColor(180, 40, 120)};
  for (int i = 0; i < 100; ++i) {
    for (int variant = 0; variant < 2; ++variant) {
      // The units digit picks the column pair and the tens digit the row. Glyph 37 has its
      // coloured form at x = 224, y = 48 and its grey form at x = 240 beside it.
      int x = (i % 10) * 2 * cell + variant * cell, y = (i / 10) * cell;
      QPainter p(&img);
      p.translate(x, y);
      // A new painter per cell starts with no offset and no clip. The clip is set after the
      // translation here, so unlike in Strip it is given in cell coordinates.
      p.setClipRect(0, 0, cell, cell);
      p.setRenderHint(QPainter::Antialiasing, false);
      QColor c = palette[i % 10];
      if (variant == 1) c = QColor(160, 160, 160);
      p.setPen(c.darker(140));
      p.setBrush(c);
      // The tens digit chooses the shape and the units digit the colour, so the hundred glyphs are
      // distinct in colour; among the grey twins, the ten of one row look alike. The default
      // branch is the last row, 90 to 99.
      switch (i / 10) {
        case 0: p.drawRect(2, 2, 11, 11); break;
        case 1: p.drawEllipse(2, 2, 11, 11); break;
        case 2: p.drawPolygon(QPolygon() << QPoint(8, 2) << QPoint(14, 13) << QPoint(2, 13)); break;
        case 3: p.drawPolygon(QPolygon() << QPoint(8, 1) << QPoint(14, 8) << QPoint(8, 14) << QPoint(2, 8)); break;
        case 4: p.drawRect(2, 5, 11, 5); break;
        case 5: p.drawRect(5, 2, 5, 11); break;
        case 6:
          p.drawRect(2, 2, 11, 11);
          p.fillRect(5, 5, 5, 5, Qt::white);
          break;
        case 7:
          p.drawEllipse(2, 2, 11, 11);
          p.fillRect(6, 6, 3, 3, Qt::white);
          break;
        case 8: p.drawPolygon(QPolygon() << QPoint(2, 2) << QPoint(13, 8) << QPoint(2, 13)); break;
        default:
          p.drawRect(2, 2, 5, 5);
          p.drawRect(8, 8, 5, 5);
          break;
      }
    }
  }
  return img;
}

QImage Poser() {
  QImage img(20, 10, QImage::Format_RGB32);
  img.fill(kMagenta);
  QPainter p(&img);
  // Smoothing stays off because this picture does not go through the clean-up in Strip: any
  // blended edge would keep a tint of the ground.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(150, 110, 0));
  p.setBrush(QColor(255, 210, 0));
  p.drawPolygon(QPolygon() << QPoint(3, 0) << QPoint(6, 0) << QPoint(6, 4) << QPoint(9, 4) << QPoint(4, 9)
                           << QPoint(0, 4) << QPoint(3, 4));  // down
  p.drawPolygon(QPolygon() << QPoint(14, 9) << QPoint(17, 9) << QPoint(17, 5) << QPoint(19, 5) << QPoint(15, 0)
                           << QPoint(10, 5) << QPoint(14, 5));  // up
  return img;
}

QImage DragCursor() {
  // This picture carries real transparency instead of the magenta ground, so its smoothed edges
  // may stay partly transparent.
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPolygonF arrow;
  arrow << QPointF(1, 1) << QPointF(1, 17) << QPointF(5, 13) << QPointF(8, 20) << QPointF(10.5, 19) << QPointF(7.5, 12)
        << QPointF(13, 12);
  // The white outline keeps the black arrow visible over dark content.
  p.setPen(QPen(Qt::white, 1.2));
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(220, 230, 245));
  // The small box with its header band is painted after the arrow and so lies on top where they
  // meet.
  p.drawRect(QRectF(12.5, 17.5, 14, 9));
  p.fillRect(QRectF(13, 18, 13.5, 3), QColor(120, 160, 220));
  return img;
}

// The folder must already exist, which main sees to. The result is both printed and returned, so a
// failed file can be found by name in the output.
bool Write(const QString& Dir, const char* Name, const QImage& Img) {
  QString path = Dir + "/" + Name + ".png";
  bool ok = Img.save(path, "PNG");
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), Img.width(), Img.height());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is created, so it has to be set before the
  // platform starts. A value already set by the user is kept; unset or empty means drawing without
  // a display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  pvxStartPlatform(argc, argv);
  // The default folder is relative to the working directory, so without an argument the place the
  // tool is started from matters.
  QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/images");
  QDir().mkpath(dir);
  bool ok = true;
  // Write stands on its own to the right of &=, so it runs even after an earlier failure: the
  // remaining pictures are still written, and the exit code reports that one was not. The column
  // count in each call has to match the length of its list.
  ok &= Write(dir, "PVXGRID", Strip(16, 25, ToolCells()));
  ok &= Write(dir, "PVXCHART", Strip(16, 15, ChartCells()));
  ok &= Write(dir, "pvxPopupUtils", Strip(12, 8, PopupCells()));
  ok &= Write(dir, "PVXTBIMAGES",
              Strip(16, 4,
                    {
                        [](QPainter& p, const QRectF&) {  // cube
                          QPolygonF top, side, front;
                          // The three faces share their corner points, for example (10.5, 5.5), so
                          // they meet without gaps; moving a corner means changing it in each face
                          // that uses it. The lightest shade is on top and the darkest on the
                          // side.
                          front << QPointF(1.5, 5.5) << QPointF(10.5, 5.5) << QPointF(10.5, 14.5) << QPointF(1.5, 14.5);
                          top << QPointF(1.5, 5.5) << QPointF(5.5, 1.5) << QPointF(14.5, 1.5) << QPointF(10.5, 5.5);
                          side << QPointF(10.5, 5.5) << QPointF(14.5, 1.5) << QPointF(14.5, 10.5)
                               << QPointF(10.5, 14.5);
                          p.setPen(Pen(kInk, 1));
                          p.setBrush(QColor(110, 160, 225));
                          p.drawPolygon(front);
                          p.setBrush(QColor(170, 205, 245));
                          p.drawPolygon(top);
                          p.setBrush(QColor(70, 120, 190));
                          p.drawPolygon(side);
                        },
                        [](QPainter& p, const QRectF& r) { Grid(p, r.adjusted(1, 1, -1, -1), 3, 3); },
                        [](QPainter& p, const QRectF& r) {
                          Grid(p, r.adjusted(1, 1, -1, -1), 3, 3, kYellow);
                          // The left column is tinted after the grid is complete, so it also
                          // covers the row lines and the yellow header in that column.
                          p.fillRect(QRectF(1.5, 1.5, 4.5, 13), QColor(200, 215, 235));
                        },
                        [](QPainter& p, const QRectF&) {
                          Axes(p);
                          ChartBars(p, kRed);
                        },
                    }));
  ok &= Write(dir, "PVXFIELDS",
              Strip(16, 3,
                    {
                        [](QPainter& p, const QRectF&) {  // cube
                          p.setPen(Pen(kInk, 1));
                          p.setBrush(QColor(110, 160, 225));
                          p.drawRect(QRectF(2.5, 4.5, 10, 10));
                          p.setBrush(QColor(170, 205, 245));
                          p.drawPolygon(QPolygonF() << QPointF(2.5, 4.5) << QPointF(5.5, 1.5) << QPointF(15, 1.5)
                                                    << QPointF(12.5, 4.5));
                        },
                        [](QPainter& p, const QRectF&) { Open(p, QRectF()); },  // group of fields
                        [](QPainter& p, const QRectF&) {                        // field
                          Page(p, 2, 3, 12, 10, QColor(235, 240, 250));
                          p.fillRect(QRectF(3, 4, 10, 3), kBlue);
                        },
                    }));
  ok &= Write(dir, "PVXHIGHLIGHTS",
              Strip(16, 5,
                    {
                        [](QPainter& p, const QRectF&) {
                          p.setPen(Pen(kGreen, 3));
                          p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
                          p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
                        },
                        [](QPainter& p, const QRectF&) { Cross(p, 3, 3, 10, kRed, 2.6); },
                        [](QPainter& p, const QRectF&) {
                          Arrow(p, {8, 14}, {8, 2}, kBlue, 2.2);
                        },
                        [](QPainter& p, const QRectF&) {
                          Arrow(p, {8, 2}, {8, 14}, kBlue, 2.2);
                        },
                        [](QPainter& p, const QRectF&) {  // edit: a pencil
                          p.setPen(Pen(kInk, 1));
                          p.setBrush(kYellow);
                          p.drawPolygon(QPolygonF() << QPointF(11, 2) << QPointF(14, 5) << QPointF(5, 14)
                                                    << QPointF(2, 14) << QPointF(2, 11));
                        },
                    }));
  // The icon set goes through KeyedStrip rather than Strip, so its edges are cut hard by coverage
  // instead of being blended.
  ok &= Write(dir, "PVXIMAGEHIGHLIGHT", KeyedStrip(16, 52, IconSetCells()));
  ok &= Write(dir, "PVXUTILS_XP", Strip(9, 9, UtilXPCells()));
  ok &= Write(dir, "PVXBUTTONS", Buttons());
  ok &= Write(dir, "PVXPOSER", Poser());
  ok &= Write(dir, "pvxdrag", DragCursor());
  return ok ? 0 : 1;
}
