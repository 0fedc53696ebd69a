/*
 * Turns canvas calls into log entries, each with a snapshot of the pen, brush, font, origin and
 * clip at that moment. Composite calls log themselves first and then run the TCanvas version with
 * a raised depth, so that the calls it makes back into this canvas follow as deeper entries.
 * Adding an entry can move the whole log in memory, so a reference from Record must be used before
 * the next call is recorded. Methods that need results from the TCanvas version therefore find
 * their entry again by index.
 */
#include "platform/pvrecordingcanvas.h"
#include "platform/native/pvnative.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/pvbitmap.h"
#include "rtl/unicode.h"

TRecordingCanvas::TRecordingCanvas(int32_t AWidth, int32_t AHeight) : FDevice(0, 0, AWidth, AHeight) {}

void TRecordingCanvas::SetTextMetrics(int32_t ACharWidth, int32_t ALineHeight) {
  FCharWidth = ACharWidth;
  FLineHeight = ALineHeight;
}

// Color, Points and the result fields keep their defaults here; the caller fills in those that
// suit its operation.
TCanvasCall& TRecordingCanvas::Record(std::string_view Op, const TRect& R, std::string_view Text) {
  TCanvasCall c;
  c.Op = Op;
  c.Depth = FDepth;
  c.Rect = R;
  c.Text = Text;
  // Colours are resolved now, so later changes to the pen, brush or font do not alter the entry.
  c.PenColor = Resolve(FPen.Color, clBlack);
  c.BrushColor = Resolve(FBrush.Color, clWindow);
  c.FontColor = Resolve(FFont.Color(), clWindowText);
  c.PenMode = FPen.Mode;
  c.PenStyle = FPen.Style;
  c.BrushStyle = FBrush.Style;
  c.FontName = FFont.Name();
  c.FontHeight = FFont.Height();
  c.FontStyle = FFont.Style();
  c.FontOrientation = FFont.Orientation();
  c.WindowOrg = FWindowOrg;
  c.HasClip = HasClip();
  c.ClipRect = ClipRect();
  FCalls.push_back(std::move(c));
  return FCalls.back();
}

// The pointers lead into the log and hold only until the next recorded call or Clear.
std::vector<const TCanvasCall*> TRecordingCanvas::Find(std::string_view Op) const {
  std::vector<const TCanvasCall*> out;
  for (const auto& c : FCalls)
    if (c.Op == Op) out.push_back(&c);
  return out;
}

const TCanvasCall* TRecordingCanvas::Last(std::string_view Op) const {
  for (auto it = FCalls.rbegin(); it != FCalls.rend(); ++it)
    if (it->Op == Op) return &*it;
  return nullptr;
}

std::string TRecordingCanvas::Dump() const {
  std::ostringstream os;
  for (const auto& c : FCalls) {
    char buf[160];
    // The width argument pads an empty string to make the indent: depth 2 gives four spaces. Text
    // is added outside the buffer, so its length is not limited by it.
    std::snprintf(buf, sizeof buf, "%*s%s (%d,%d,%d,%d) colour %06X flags %X", c.Depth * 2, "", c.Op.c_str(),
                  c.Rect.Left, c.Rect.Top, c.Rect.Right, c.Rect.Bottom, static_cast<unsigned>(c.Color), c.Flags);
    os << buf;
    if (!c.Text.empty()) os << " \"" << c.Text << '"';
    os << '\n';
  }
  return os.str();
}

// ------------------------------------------------------------- measuring

int32_t TRecordingCanvas::MeasureRun(const char16_t* S, int32_t Len) {
  // Counts the units asked for, before surrogates are merged and whatever the width turns out to
  // be.
  FLongestMeasured = std::max(FLongestMeasured, Len);
  // 7/12 of the height, rounded to nearest and at least 1: height 16 gives (112 + 6) / 12 = 9.
  int32_t cw = FCharWidth > 0 ? FCharWidth : std::max(1, (FFont.PixelHeight() * 7 + 6) / 12);
  int32_t n = 0;
  for (int32_t i = 0; i < Len; ++i)
    if (S[i] < 0xDC00 || S[i] > 0xDFFF) ++n;  // a surrogate pair counts once
  return n * cw;
}

int32_t TRecordingCanvas::FontLineHeight() {
  if (FLineHeight > 0) return FLineHeight;
  int32_t h = FFont.PixelHeight();
  // The extra third is rounded up: 12 gives 12 + 4 = 16, and 13 gives 13 + 5 = 18.
  return h + (h + 2) / 3;
}

// ------------------------------------------------------------ primitives

void TRecordingCanvas::LineTo(int32_t X, int32_t Y) {
  TCanvasCall& c = Record("LineTo", TRect(FPenPos.X, FPenPos.Y, X, Y));
  c.Color = c.PenColor;
  // Filled in before the TCanvas call, while FPenPos is still the start of the line.
  c.Points = {FPenPos, TPoint(X, Y)};
  TCanvas::LineTo(X, Y);
}

void TRecordingCanvas::Rectangle(const TRect& R) {
  TCanvasCall& c = Record("Rectangle", R);
  // Only the outline colour goes here; the fill is found in BrushColor and BrushStyle, as no
  // separate Fill entry is made.
  c.Color = c.PenColor;
}

void TRecordingCanvas::FillRect(const TRect& R) {
  TCanvasCall& c = Record("FillRect", R);
  c.Color = c.BrushColor;
}

void TRecordingCanvas::FrameRect(const TRect& R) {
  TCanvasCall& c = Record("FrameRect", R);
  // The frame counts as painted with the brush, not the pen.
  c.Color = c.BrushColor;
}

void TRecordingCanvas::Ellipse(const TRect& R) {
  TCanvasCall& c = Record("Ellipse", R);
  c.Color = c.PenColor;
}

void TRecordingCanvas::Polygon(const TPoint* Points, int32_t Count) {
  TCanvasCall& c = Record("Polygon", TRect());
  c.Color = c.BrushColor;
  // A null or empty list is still logged, just without points; Rect stays empty either way.
  if (Points != nullptr && Count > 0) c.Points.assign(Points, Points + Count);
}

void TRecordingCanvas::Polyline(const TPoint* Points, int32_t Count) {
  TCanvasCall& c = Record("Polyline", TRect());
  c.Color = c.PenColor;
  if (Points != nullptr && Count > 0) c.Points.assign(Points, Points + Count);
  TCanvas::Polyline(Points, Count);
}

void TRecordingCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  TCanvasCall& c = Record("SetPixel", TRect(X, Y, X + 1, Y + 1));
  c.Color = ColorToRGB(Color);
}

// ------------------------------------------------------------------ text

void TRecordingCanvas::TextOut(int32_t X, int32_t Y, std::string_view Text) {
  TCanvasCall& c = Record("TextOut", TRect(X, Y, X, Y), Text);
  c.Color = c.FontColor;
  // Created after Record, so the entry itself keeps the caller's depth and only what follows is
  // deeper. Leaving the method lowers the depth again.
  TNest n(FDepth);
  TCanvas::TextOut(X, Y, Text);
}

void TRecordingCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text) {
  TCanvasCall& c = Record("TextRect", R, Text);
  c.Color = c.FontColor;
  // The text position is kept as a point, because Rect already holds R.
  c.Points = {TPoint(X, Y)};
  TNest n(FDepth);
  TCanvas::TextRect(R, X, Y, Text);
}

int32_t TRecordingCanvas::DrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified) {
  // The index of the entry about to be added. With 5 calls logged it is 5, and nested entries
  // follow from 6; unlike a reference it survives growth of the log.
  size_t at = FCalls.size();
  Record("DrawText", R, Text);
  int32_t result;
  {
    TNest n(FDepth);
    result = TCanvas::DrawText(R, Text, Format, AModified);
  }
  TCanvasCall& c = FCalls[at];
  c.Color = c.FontColor;
  c.Flags = Format;
  c.Result = result;
  // R may have been changed by the call, while Rect keeps the value it had on entry.
  c.ResultRect = R;
  return result;
}

void TRecordingCanvas::PaintRun(int32_t X, int32_t Y, const char16_t* S, int32_t Len) {
  // The box is the full measured run, not cut to a clip. Measuring it here also counts towards
  // LongestMeasured. Len must not be negative, since it is converted to an unsigned size.
  TCanvasCall& c = Record("TextRun", TRect(X, Y, X + MeasureRun(S, Len), Y + FontLineHeight()),
                          UTF16ToUTF8(std::u16string_view(S, static_cast<size_t>(Len))));
  c.Color = c.FontColor;
}

void TRecordingCanvas::FillSolid(const TRect& R, TColor RGB) {
  TCanvasCall& c = Record("Fill", R);
  c.Color = RGB;
}

// Text clips leave no entry of their own.
void TRecordingCanvas::BeginTextClip(const TRect&) {}
void TRecordingCanvas::EndTextClip() {}

void TRecordingCanvas::ApplyClip() { Record("Clip", ClipRect()); }

void TRecordingCanvas::ApplyWindowOrg() {
  // The origin is stored as an empty rectangle at that point.
  Record("WindowOrg", TRect(FWindowOrg.X, FWindowOrg.Y, FWindowOrg.X, FWindowOrg.Y));
}

// ------------------------------------------------------- images, composites

void TRecordingCanvas::Draw(int32_t X, int32_t Y, TBitmap* ABitmap) {
  // A null bitmap is logged too, with an empty rectangle at the target point.
  TRect r(X, Y, X, Y);
  if (ABitmap != nullptr) r = Bounds(X, Y, ABitmap->Width(), ABitmap->Height());
  Record("Draw", r);
}

void TRecordingCanvas::StretchDraw(const TRect& R, TBitmap*, bool Smooth) {
  Record("StretchDraw", R).Flags = Smooth ? 1 : 0;
}

void TRecordingCanvas::CopyRect(const TRect& Dest, TBitmap*, const TRect& Source) {
  TCanvasCall& c = Record("CopyRect", Dest);
  // ResultRect carries the source rectangle here, not a result.
  c.ResultRect = Source;
}

void TRecordingCanvas::DrawFocusRect(const TRect& R) { Record("DrawFocusRect", R); }
void TRecordingCanvas::InvertRect(const TRect& R) { Record("InvertRect", R); }

bool TRecordingCanvas::DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags) {
  size_t at = FCalls.size();
  Record("DrawEdge", R);
  bool ok;
  {
    TNest n(FDepth);
    ok = TCanvas::DrawEdge(R, Edge, Flags);
  }
  // Looked up only after the nested calls, which may have moved the log.
  TCanvasCall& c = FCalls[at];
  c.Kind = Edge;
  c.Flags = Flags;
  c.ResultRect = R;
  return ok;
}

bool TRecordingCanvas::DrawFrameControl(const TRect& R, uint32_t Kind, uint32_t State) {
  size_t at = FCalls.size();
  Record("DrawFrameControl", R);
  bool ok;
  {
    TNest n(FDepth);
    ok = TCanvas::DrawFrameControl(R, Kind, State);
  }
  FCalls[at].Kind = Kind;
  FCalls[at].Flags = State;
  return ok;
}

bool TRecordingCanvas::GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const void* Meshes,
                                    uint32_t MeshCount, uint32_t Mode) {
  size_t at = FCalls.size();
  Record("GradientFill", TRect());
  bool ok;
  {
    TNest n(FDepth);
    ok = TCanvas::GradientFill(Vertices, VertexCount, Meshes, MeshCount, Mode);
  }
  TCanvasCall& c = FCalls[at];
  c.Kind = Mode;
  c.Result = ok ? 1 : 0;
  // Flags holds the number of meshes here, and Kind the mode.
  c.Flags = MeshCount;
  if (Vertices != nullptr) c.Vertices.assign(Vertices, Vertices + VertexCount);
  if (Vertices != nullptr && VertexCount > 0) {
    // The box starts at the first vertex and grows over the rest: (0,0) and (100,20) give
    // 0,0,100,20. Without vertices Rect stays empty. A failed call gets the same details, with
    // Result 0.
    TRect b(Vertices[0].x, Vertices[0].y, Vertices[0].x, Vertices[0].y);
    for (uint32_t i = 1; i < VertexCount; ++i) {
      b.Left = std::min(b.Left, Vertices[i].x);
      b.Top = std::min(b.Top, Vertices[i].y);
      b.Right = std::max(b.Right, Vertices[i].x);
      b.Bottom = std::max(b.Bottom, Vertices[i].y);
    }
    c.Rect = b;
  }
  return ok;
}

void TRecordingCanvas::GradientRect(const TRect& R, TColor C0, TColor C1, bool Vertical) {
  TCanvasCall& c = Record("GradientRect", R);
  c.Color = C0;
  // Result carries the second colour and Kind the direction, 1 for vertical.
  c.Result = C1;
  c.Kind = Vertical ? 1 : 0;
}

void TRecordingCanvas::GradientTriangle(const TTriVertex& V1, const TTriVertex& V2, const TTriVertex& V3) {
  TCanvasCall& c = Record("GradientTriangle", TRect());
  // The place of the triangle is found only in its vertices; Rect stays empty.
  c.Vertices = {V1, V2, V3};
}
