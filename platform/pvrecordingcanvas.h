// A canvas that draws nothing and logs every call: what was drawn, where,
// in which colours and with which font. Tests of views assert on the log.
//
// Text is measured with fixed metrics so layouts are the same on every
// machine: by default each character is 7/12 of the font's pixel height
// wide and a line is 4/3 of it high (7 and 16 pixels for the default
// 12-pixel font); SetTextMetrics fixes other values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pvcanvas.h"

struct TCanvasCall {
  // LineTo, Rectangle, FillRect, FrameRect, Ellipse, Polygon, Polyline,
  // SetPixel, TextOut, TextRect, DrawText, Draw, StretchDraw, CopyRect,
  // DrawFocusRect, InvertRect, DrawEdge, DrawFrameControl, GradientFill, and the parts
  // they are made of: TextRun (one drawn line of text), Fill (a solid
  // fill), GradientRect, GradientTriangle; Clip and WindowOrg when those
  // change; ThemeElement for themed drawing.
  std::string Op;
  // 0 for calls of the caller; parts of a composite call are deeper.
  int32_t Depth = 0;
  // The rectangle of the call; for LineTo the line's bounding points
  // (Left, Top) = start, (Right, Bottom) = end; for TextRun the run's box.
  TRect Rect;
  // DrawText and DrawEdge: the rectangle after the call.
  TRect ResultRect;
  std::string Text;
  uint32_t Flags = 0;
  uint32_t Kind = 0;
  int32_t Result = 0;
  // The colour that paints: the pen for lines and outlines, the brush for
  // fills, the font colour for text; plain RGB.
  TColor Color = clNone;
  TColor PenColor = clNone;
  TColor BrushColor = clNone;
  TColor FontColor = clNone;
  TPenMode PenMode = pmCopy;
  TPenStyle PenStyle = psSolid;
  TBrushStyle BrushStyle = bsSolid;
  std::string FontName;
  int32_t FontHeight = 0;
  TFontStyles FontStyle = 0;
  int32_t FontOrientation = 0;
  std::vector<TPoint> Points;
  std::vector<TTriVertex> Vertices;
  TPoint WindowOrg;
  bool HasClip = false;
  TRect ClipRect;  // logical
};

class TRecordingCanvas : public TCanvas {
public:
  explicit TRecordingCanvas(int32_t AWidth = 1000, int32_t AHeight = 1000);

  const std::vector<TCanvasCall>& Calls() const { return FCalls; }
  void Clear() {
    FCalls.clear();
    FLongestMeasured = 0;
  }
  // The most characters (UTF-16 units) one measuring of text was asked
  // for, since construction or Clear: a text measured whole shows here.
  int32_t LongestMeasured() const { return FLongestMeasured; }
  // The calls with this operation name, in order.
  std::vector<const TCanvasCall*> Find(std::string_view Op) const;
  const TCanvasCall* Last(std::string_view Op) const;
  // One line per call, for failure messages.
  std::string Dump() const;
  // Fixed character width and line height; 0 derives them from the font.
  void SetTextMetrics(int32_t ACharWidth, int32_t ALineHeight);

  // Adds a call made by a helper that draws on this canvas (themed
  // elements); returns it for more details.
  TCanvasCall& Record(std::string_view Op, const TRect& R, std::string_view Text = {});

  using TCanvas::Polygon;
  using TCanvas::Polyline;
  using TCanvas::Rectangle;
  void LineTo(int32_t X, int32_t Y) override;
  void Rectangle(const TRect& R) override;
  void FillRect(const TRect& R) override;
  void FrameRect(const TRect& R) override;
  void Ellipse(const TRect& R) override;
  void Polygon(const TPoint* Points, int32_t Count) override;
  void Polyline(const TPoint* Points, int32_t Count) override;
  void SetPixel(int32_t X, int32_t Y, TColor Color) override;
  void TextOut(int32_t X, int32_t Y, std::string_view Text) override;
  void TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text) override;
  int32_t DrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified = nullptr) override;
  void Draw(int32_t X, int32_t Y, TBitmap* ABitmap) override;
  void StretchDraw(const TRect& R, TBitmap* ABitmap, bool Smooth = true) override;
  void CopyRect(const TRect& Dest, TBitmap* ASource, const TRect& Source) override;
  void DrawFocusRect(const TRect& R) override;
  void InvertRect(const TRect& R) override;
  bool DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags) override;
  bool DrawFrameControl(const TRect& R, uint32_t Kind, uint32_t State) override;
  bool GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const void* Meshes, uint32_t MeshCount,
                    uint32_t Mode) override;
  TRect DeviceRect() const override { return FDevice; }

protected:
  int32_t MeasureRun(const char16_t* S, int32_t Len) override;
  int32_t FontLineHeight() override;
  void PaintRun(int32_t X, int32_t Y, const char16_t* S, int32_t Len) override;
  void FillSolid(const TRect& R, TColor RGB) override;
  void BeginTextClip(const TRect& R) override;
  void EndTextClip() override;
  void ApplyClip() override;
  void ApplyWindowOrg() override;
  void GradientRect(const TRect& R, TColor C0, TColor C1, bool Vertical) override;
  void GradientTriangle(const TTriVertex& V1, const TTriVertex& V2, const TTriVertex& V3) override;

private:
  struct TNest {
    explicit TNest(int32_t& D) : FD(D) { ++FD; }
    ~TNest() { --FD; }
    int32_t& FD;
  };

  std::vector<TCanvasCall> FCalls;
  TRect FDevice;
  int32_t FDepth = 0;
  int32_t FCharWidth = 0;
  int32_t FLineHeight = 0;
  int32_t FLongestMeasured = 0;
};
