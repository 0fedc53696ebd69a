// The zone framework: one windowed control whose client area is divided
// into rectangular zones that act as light-weight child controls. A zone
// has a frame, an optional header band with a caption and an expand sign,
// optional scroller buttons and a client area; it lays itself out, paints
// through the container's canvas and takes mouse, wheel, double clicks,
// context-menu requests and (one zone at a time) keys. The container
// tracks interactive sizing of a zone's frame or of its cells.
//
// Three coordinate systems: container (the control's client pixels, in
// which BoundingRect lies), zone (origin at the zone's top left: mouse,
// hit tests, frame, header, scrollers) and client (origin at the client
// area's top left: client painting and the sizing line). Rectangles are
// half-open: the right and bottom edges lie outside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvcanvas.h"
#include "platform/pvcontrols.h"

class TZoneContainer;

enum TZoneOption : uint8_t { zoShowHeader, zoCollapsable, zoScrollable };
using TZoneOptions = TSet<TZoneOption, uint8_t>;
enum TZonePart : uint8_t {
  zpNone,
  zpLeftFrame,
  zpTopFrame,
  zpRightFrame,
  zpBottomFrame,
  zpHeader,
  zpExpandSign,
  zpLeftScroller,
  zpRightScroller,
  zpBody
};
using TZoneFrame = TZonePart;  // zpLeftFrame .. zpBottomFrame
enum TZoneScroller : uint8_t { zsLeft, zsRight };
using TZoneScrollers = TSet<TZoneScroller, uint8_t>;
enum TSizingType : uint8_t { stHorzSizing, stVertSizing };

constexpr TZonePart ScrollerToPart[2] = {zpLeftScroller, zpRightScroller};

class TZone;

struct TSizingInfo {
  TZone* ActiveZone = nullptr;  // nil: no sizing in progress
  TZonePart ActivePart = zpNone;
  TSizingType SizingType = stHorzSizing;
  TPoint StartPoint;  // zone coordinates
  TPoint CurPoint;
  TPoint DrawStart;  // client coordinates of the sizing zone
  TPoint DrawStop;
  bool ResizeSibling = false;
  // Free for the zone: the index being sized.
  int64_t Data = 0;
};

class TZone : public TObject {
public:
  explicit TZone(TZoneContainer* AOwner);
  ~TZone() override = default;

  TZoneContainer* Owner() const { return FOwner; }
  TCanvas* Canvas() const;

  // ---- geometry
  const TRect& BoundingRect() const { return FBoundingRect; }
  virtual void SetBoundingRect(const TRect& Value);
  int32_t Left() const { return FBoundingRect.Left; }
  int32_t Top() const { return FBoundingRect.Top; }
  int32_t Width() const { return FBoundingRect.Width(); }
  int32_t Height() const { return FBoundingRect.Height(); }
  void SetLeft(int32_t V) { SetBoundingRect(Bounds(V, Top(), Width(), Height())); }
  void SetTop(int32_t V) { SetBoundingRect(Bounds(Left(), V, Width(), Height())); }
  void SetWidth(int32_t V) { SetBoundingRect(TRect(Left(), Top(), Left() + V, FBoundingRect.Bottom)); }
  void SetHeight(int32_t V) { SetBoundingRect(TRect(Left(), Top(), FBoundingRect.Right, Top() + V)); }
  // Thicknesses (not coordinates) of the frame on each side: border,
  // header band, scrollers.
  virtual TRect GetFrameRect();
  TRect GetClientBounds();  // container coordinates
  TRect GetClientRect();    // at the origin
  int32_t ClientWidth() { return GetClientRect().Width(); }
  int32_t ClientHeight() { return GetClientRect().Height(); }
  TRect GetHeaderRect();  // zone coordinates
  TRect GetScrollerRect(TZoneScroller AScroller);

  virtual TSize GetBorderSize() { return {3, 3}; }
  virtual TSize GetHeaderSize() { return {15, 15}; }
  virtual TRect GetExpandSignRect(const TRect& R);
  virtual int32_t GetScrollerWidth(TZoneScroller) { return 10; }
  virtual TZoneScrollers GetRequiredScrollers() { return {}; }
  virtual bool IsResizeableFrame(TZoneFrame) { return false; }
  virtual void Scroll(TZoneScroller) { Invalidate(false); }

  // ---- state
  TZoneOptions Options() const { return FOptions; }
  void SetOptions(TZoneOptions Value);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TZonePart ActivePart() const { return FActivePart; }
  virtual void SetActivePart(TZonePart Value);
  const TRect& SavedBounds() const { return FSavedBounds; }

  // ---- hit testing and input (zone coordinates)
  virtual TZonePart HitTest(TPoint P);
  virtual void UpdateCursor();
  virtual void MouseEnter() {}
  virtual void MouseLeave() { SetActivePart(zpNone); }
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  virtual void DblClick(int32_t, int32_t) {}
  virtual void ContextPopup(int32_t, int32_t, bool&) {}
  virtual void KeyDown(uint16_t&, TShiftState) {}
  virtual void KeyUp(uint16_t&, TShiftState) {}

  // ---- sizing, driven by the container
  virtual void StartSizing(TSizingInfo&) {}
  virtual void MoveSizing(TSizingInfo&) {}
  virtual void StopSizing(TSizingInfo&) {}
  virtual void UpdateSizingDrawInfo(TSizingInfo& AInfo);

  // ---- painting
  virtual void DrawFrame();
  virtual void DrawHeader(const TRect& ARect);
  virtual void DrawScrollers();
  virtual void DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled);
  virtual void NonClientPaint();
  virtual void ClientPaint();
  void Paint();
  // ARect nil: the whole zone; else zone coordinates, or client
  // coordinates when Client.
  virtual void Invalidate(bool Erase, const TRect* ARect = nullptr, bool Client = false);
  // Re-lays the zone out (collapse/expand) and tells the container.
  virtual void Update();

  // ---- capture and coordinates
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  TPoint ClientToScreen(TPoint P);
  TPoint ScreenToClient(TPoint P);
  TPoint ZoneToScreen(TPoint P);
  TPoint ScreenToZone(TPoint P);
  TPoint GetClientMousePos();

protected:
  TZoneContainer* FOwner;
  TZoneOptions FOptions;
  TRect FBoundingRect;
  TRect FSavedBounds;
  bool FExpanded = true;
  std::string FCaption;
  TZonePart FActivePart = zpNone;
};

using TZoneFactory = std::unique_ptr<TZone> (*)(TZoneContainer*);

// The ordered, owning list of a container's zones.
class TZoneList {
public:
  explicit TZoneList(TZoneContainer* AOwner) : FOwner(AOwner) {}
  template <class Z, class... A>
  Z* AddZone(A&&... AArgs) {
    auto z = std::make_unique<Z>(FOwner, std::forward<A>(AArgs)...);
    Z* r = z.get();
    FZones.push_back(std::move(z));
    return r;
  }
  int32_t Count() const { return static_cast<int32_t>(FZones.size()); }
  TZone* GetZone(int32_t Index) const { return FZones[static_cast<size_t>(Index)].get(); }
  void Delete(int32_t Index) { FZones.erase(FZones.begin() + Index); }
  // The first zone in list order containing the point (container coordinates).
  TZone* GetZoneAt(int32_t X, int32_t Y) const;
  TRegion GetBoundingRgn() const;
  void Paint();
  void Update();

private:
  TZoneContainer* FOwner;
  std::vector<std::unique_ptr<TZone>> FZones;
};

class TZoneContainer : public TpvxCustomControl {
public:
  explicit TZoneContainer(TComponent* AOwner = nullptr);
  ~TZoneContainer() override;

  TZoneList& Zones() { return *FZones; }
  TZone* KeyboardZone() const { return FKeyboardZone; }
  void SetKeyboardZone(TZone* Value) { FKeyboardZone = Value; }
  TZone* CaptureZone() const { return FCaptureZone; }
  TZone* LastMouseZone() const { return FLastMouseZone; }
  const TSizingInfo& Sizing() const { return FSizing; }
  // The canvas of the running paint, else one for measuring.
  TCanvas* Canvas();

  void SetCapture(TZone* AZone);
  void ReleaseCapture();
  TZone* GetCapture() const { return FCaptureZone; }
  void StartSizing(TZone* AZone, TSizingType ASizingType, TPoint APoint);
  void StopSizing();
  // After a zone's geometry or content changed; descendants lay out here.
  virtual void NotifyUpdate(TZone*) {}
  virtual void PaintEmptySpace();
  virtual void DrawSizingLine() {}
  // Whether the window exists (invalidation does nothing before).
  bool HandleAllocated() const { return true; }
  void InvalidateZoneRect(const TRect& R, bool Erase);

  // The scroll bars and other child windows the empty space skips.
  virtual void GetChildBounds(std::vector<TRect>&) {}

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  void Paint(TCanvas* ACanvas) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void ContextPopup(TPoint MousePos, bool& Handled) override;
  void MouseLeave() override;
  void Resize() override;

protected:
  void UpdateLastMouseZone(int32_t X, int32_t Y);
  void SetLastMouseZone(TZone* Value);
  void InvalidateSizingLine();

  std::unique_ptr<TZoneList> FZones;
  TZone* FKeyboardZone = nullptr;
  TZone* FCaptureZone = nullptr;
  TZone* FLastMouseZone = nullptr;
  TSizingInfo FSizing;
  TCanvas* FPaintCanvas = nullptr;
  std::unique_ptr<TBitmap> FMeasureBitmap;
};
