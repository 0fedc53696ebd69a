// The canvas every view draws on: pen, brush and font, the primitive
// drawing calls with the desktop's pixel rules, the text-drawing flags,
// window origin, clip regions, edges and frame controls, gradient fills
// and the focus rectangle.
//
// Pixel rules: a line from A to B paints A but not B; a rectangle paints
// Left..Right-1 and Top..Bottom-1; a polyline leaves out its last point.
//
// Two canvases implement it: TQtCanvas draws with the platform painter (on a
// widget, a bitmap or an image) and TRecordingCanvas logs every call for
// tests. Composite calls (edges, frame controls, focus rectangle,
// gradients) are built here from the primitives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pvfont.h"
#include "platform/pvgraphics.h"
#include "rtl/classes.h"

class TBitmap;
class TImageList;
// A region as the platform holds it (platform/ only).
class TNativeRegion;

// ------------------------------------------------------- text format flags

constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_MODIFYSTRING = 0x10000;

// ------------------------------------------------------------ shown text

// The most characters (code points) a caption, title or cell text shows:
// measuring and shortening a text for the screen takes time growing faster
// than its length (a caption of 10 MB took most of a minute), and no
// screen shows more. Only what is drawn is cut; the data keeps the text.
constexpr int32_t cShownTextMax = 256;
// AText as shown: a text of more than cShownTextMax characters is cut to
// its first cShownTextMax - 1 and an ellipsis; a shorter one as it is.
std::string pvShownText(std::string_view AText);
// The same without a copy of a text that is not cut: AText itself, or the
// cut text in ABuffer (the caller keeps it while it uses the view).
std::string_view pvShownText(std::string_view AText, std::string& ABuffer);
// AText cut the same way to at most AMaxChars characters (at least 1).
std::string pvCutText(std::string_view AText, int32_t AMaxChars);

// ------------------------------------------------------ edges and controls

constexpr uint32_t BDR_RAISEDOUTER = 0x1;
constexpr uint32_t BDR_SUNKENOUTER = 0x2;
constexpr uint32_t BDR_RAISEDINNER = 0x4;
constexpr uint32_t BDR_SUNKENINNER = 0x8;
constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

constexpr uint32_t BF_LEFT = 0x1;
constexpr uint32_t BF_TOP = 0x2;
constexpr uint32_t BF_RIGHT = 0x4;
constexpr uint32_t BF_BOTTOM = 0x8;
constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr uint32_t BF_MIDDLE = 0x800;
constexpr uint32_t BF_SOFT = 0x1000;
constexpr uint32_t BF_ADJUST = 0x2000;
constexpr uint32_t BF_FLAT = 0x4000;
constexpr uint32_t BF_MONO = 0x8000;

constexpr uint32_t DFC_BUTTON = 4;
constexpr uint32_t DFCS_BUTTONCHECK = 0x0;
constexpr uint32_t DFCS_BUTTONRADIO = 0x4;
constexpr uint32_t DFCS_BUTTONPUSH = 0x10;
constexpr uint32_t DFCS_INACTIVE = 0x100;
constexpr uint32_t DFCS_PUSHED = 0x200;
constexpr uint32_t DFCS_CHECKED = 0x400;
constexpr uint32_t DFCS_HOT = 0x1000;
constexpr uint32_t DFCS_FLAT = 0x4000;
constexpr uint32_t DFCS_MONO = 0x8000;

// ------------------------------------------------------------- gradients

// One vertex: position and 16-bit colour intensities (8-bit value << 8).
struct TTriVertex {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;
};
struct TGradientRect {
  uint32_t UpperLeft = 0;
  uint32_t LowerRight = 0;
};
struct TGradientTriangle {
  uint32_t Vertex1 = 0;
  uint32_t Vertex2 = 0;
  uint32_t Vertex3 = 0;
};
constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
constexpr uint32_t GRADIENT_FILL_RECT_V = 1;
constexpr uint32_t GRADIENT_FILL_TRIANGLE = 2;

TTriVertex TriVertex(int32_t X, int32_t Y, TColor RGB);
TColor TriVertexColor(const TTriVertex& V);

// ---------------------------------------------------------------- region

// A clip region in device pixels (the window origin does not apply).
class TRegion {
public:
  TRegion();
  explicit TRegion(const TRect& R);
  TRegion(const TRegion& Other);
  TRegion& operator=(const TRegion& Other);
  ~TRegion();
  void Clear();
  // Adds (or-s) a rectangle or another region.
  void AddRect(const TRect& R);
  void Add(const TRegion& Other);
  void Subtract(const TRect& R);
  void Intersect(const TRect& R);
  bool IsEmpty() const;
  bool Contains(TPoint P) const;
  TRect BoundingRect() const;
  // The rectangles that make up the region, top to bottom.
  std::vector<TRect> Rects() const;
  const TNativeRegion& Native() const { return *FRegion; }
  TNativeRegion& Native() { return *FRegion; }

private:
  std::unique_ptr<TNativeRegion> FRegion;
};

enum TBkMode : uint8_t { bkTransparent = 1, bkOpaque = 2 };

// ---------------------------------------------------------------- canvas

class TCanvas : public TObject {
public:
  TCanvas();
  ~TCanvas() override;

  TFont& Font() { return FFont; }
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  const TFont& Font() const { return FFont; }
  const TPen& Pen() const { return FPen; }
  const TBrush& Brush() const { return FBrush; }

  // ---- primitives
  TPoint PenPos() const { return FPenPos; }
  void MoveTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
  // A pen line to (X, Y), leaving that point out; the pen moves there.
  virtual void LineTo(int32_t X, int32_t Y);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    MoveTo(X1, Y1);
    LineTo(X2, Y2);
  }
  // Outline with the pen, inside with the brush (each when not clear).
  virtual void Rectangle(const TRect& R) = 0;
  void Rectangle(int32_t L, int32_t T, int32_t R, int32_t B) { Rectangle(TRect(L, T, R, B)); }
  // The rectangle with the brush, no outline.
  virtual void FillRect(const TRect& R);
  // A one-pixel frame in the brush colour.
  virtual void FrameRect(const TRect& R);
  virtual void Ellipse(const TRect& R) = 0;
  virtual void Polygon(const TPoint* Points, int32_t Count) = 0;
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), static_cast<int32_t>(Points.size())); }
  virtual void Polyline(const TPoint* Points, int32_t Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), static_cast<int32_t>(Points.size())); }
  virtual void SetPixel(int32_t X, int32_t Y, TColor Color);
  // clNone where the canvas has no pixels to read.
  virtual TColor GetPixel(int32_t X, int32_t Y);

  // ---- text
  // Draws at (X, Y) (the top left of the text); the background is filled
  // with the brush when the brush is solid.
  virtual void TextOut(int32_t X, int32_t Y, std::string_view Text);
  // TextOut clipped to R.
  virtual void TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text);
  TSize TextExtent(std::string_view Text);
  int32_t TextWidth(std::string_view Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(std::string_view Text) { return TextExtent(Text).cy; }
  // The text in R with the DT_ flags; with DT_CALCRECT nothing is drawn
  // and R receives the measured rectangle. Returns the height of the text
  // (with DT_SINGLELINE and DT_VCENTER or DT_BOTTOM: the offset from R.Top
  // to the bottom of the text). With DT_MODIFYSTRING and an ellipsis,
  // AModified (when given) receives the shortened text.
  virtual int32_t DrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified = nullptr);
  TBkMode BkMode() const { return FBkMode; }
  // Returns the previous mode. Opaque text fills its box with the brush.
  TBkMode SetBkMode(TBkMode Value);

  // ---- images
  virtual void Draw(int32_t X, int32_t Y, TBitmap* ABitmap) = 0;
  // Stretches the bitmap into R; Smooth filters instead of repeating pixels.
  virtual void StretchDraw(const TRect& R, TBitmap* ABitmap, bool Smooth = true) = 0;
  // A part of a bitmap into a rectangle (copies pixels, no transparency).
  virtual void CopyRect(const TRect& Dest, TBitmap* ASource, const TRect& Source) = 0;

  // ---- composites
  virtual void DrawFocusRect(const TRect& R) = 0;
  // Inverts every pixel of R (drawing it twice restores them): the caret.
  virtual void InvertRect(const TRect& R) = 0;
  virtual bool DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags);
  virtual bool DrawFrameControl(const TRect& R, uint32_t Kind, uint32_t State);
  // Meshes are TGradientRect for the rectangle modes, TGradientTriangle
  // for GRADIENT_FILL_TRIANGLE. False for a bad mode or vertex index.
  virtual bool GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const void* Meshes, uint32_t MeshCount,
                            uint32_t Mode);

  // ---- coordinates and clipping
  TPoint WindowOrg() const { return FWindowOrg; }
  // The logical point that appears at the device's top left; returns the
  // previous origin.
  TPoint SetWindowOrg(TPoint Value);
  // nullptr removes the clip region. The region is in device pixels.
  virtual void SelectClipRgn(const TRegion* ARegion);
  // Logical rectangles, combined with the current clip.
  void IntersectClipRect(const TRect& R);
  void ExcludeClipRect(const TRect& R);
  bool HasClip() const;
  // The clip's bounding rectangle in logical coordinates (the whole device
  // without a clip).
  TRect ClipRect() const;
  // The current clip region in device pixels (the whole device when none).
  TRegion ClipRegion() const;
  // Saves pen, brush, font, origin, clip and background mode; RestoreDC
  // returns to the state of a SaveDC result (-1: the last one).
  int32_t SaveDC();
  bool RestoreDC(int32_t ASaved);

  // The device's extent in pixels.
  virtual TRect DeviceRect() const = 0;

protected:
  // Measuring and drawing of one run of UTF-16 text in the current font.
  virtual int32_t MeasureRun(const char16_t* S, int32_t Len) = 0;
  virtual int32_t FontLineHeight() = 0;
  // Paints a run with its line box's top left at (X, Y), in the font colour.
  virtual void PaintRun(int32_t X, int32_t Y, const char16_t* S, int32_t Len) = 0;
  // Solid fill of a logical rectangle with a plain RGB colour.
  virtual void FillSolid(const TRect& R, TColor RGB) = 0;
  // Brackets around runs that must be clipped to R (logical).
  virtual void BeginTextClip(const TRect& R) = 0;
  virtual void EndTextClip() = 0;
  // The clip or origin changed: bring the device up to date.
  virtual void ApplyClip() = 0;
  virtual void ApplyWindowOrg() = 0;
  // The gradient pieces, with validated input.
  virtual void GradientRect(const TRect& R, TColor C0, TColor C1, bool Vertical) = 0;
  virtual void GradientTriangle(const TTriVertex& V1, const TTriVertex& V2, const TTriVertex& V3) = 0;
  // Plain colour of a colour word (clDefault becomes ADefault).
  static TColor Resolve(TColor C, TColor ADefault);

  // Text in a rectangle after layout: shared by both canvases.
  int32_t LayoutAndDrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified);
  // Converts UTF-8 into the reusable buffer and returns its length.
  int32_t Decode(std::string_view Text, std::u16string& Buf);

  TFont FFont;
  TPen FPen;
  TBrush FBrush;
  TPoint FPenPos;
  TPoint FWindowOrg;
  TBkMode FBkMode = bkTransparent;
  std::unique_ptr<TNativeRegion> FClip;  // device pixels; nullptr = none

private:
  struct TLine {
    int32_t Start;
    int32_t Len;
    int32_t Width;
  };
  struct TSaved;
  void BreakLines(uint32_t Format, int32_t MaxWidth);
  void ApplyEllipsis(int32_t MaxWidth);

  std::u16string FText;     // the text after prefixes and tabs
  std::u16string FOut;      // the lines as drawn, ellipses applied
  std::vector<TLine> FRaw;  // line breaks into FText
  std::vector<TLine> FLines;
  std::vector<TSaved> FSaved;
};

// The platform text drawing the painters call: Len characters of P (UTF-8
// bytes; -1 for the whole zero-terminated text) into ARect with AFormat.
int32_t pvxDrawText(TCanvas* ADC, const char* P, int32_t Len, TRect& ARect, uint32_t AFormat);
