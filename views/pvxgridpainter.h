// The painter: the one object through which grids, their zones, field
// buttons, popups and editor previews draw. It knows nothing of slices or
// cubes; it gets a canvas, rectangles, texts, states and a cell style and
// draws one element: backgrounds, texts, data cells, axis and header
// cells, and the small controls (buttons, check boxes, radio buttons,
// scroll buttons, row indicator, status bar, size grip, scale slider).
// The frame-like parts whose look depends on the paint style are abstract
// here; the four paint styles are in pvxpaintstyles.h.
//
// Called once per visible cell on every repaint, so nothing here keeps
// per-cell state or allocates per cell: fonts are set property by property
// (a canvas rebuilds its platform font only when one really changed), text
// is shortened by the canvas's own elision and measured in its buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/styles/pvxthemestyles.h"
#include "foundation/pvxtypes.h"
#include "platform/pvcanvas.h"
#include "platform/pvgraphics.h"

class TBitmap;
class TImageList;

// ---------------------------------------------------------- enumerations

enum TpvxPaintStyle : uint8_t { psDefault, psStandard, psFlat, psXP };
enum TpvxThemeState : uint8_t { tsNormal, tsHot, tsPressed, tsDisabled };
enum TpvxThemeDirection : uint8_t { tdLeft, tdRight, tdUp, tdDown };
enum TpvxThemeCellState : uint8_t { tcsFocused, tcsSelected, tcsTotal };
using TpvxThemeCellStates = TSet<TpvxThemeCellState, uint8_t>;
enum TpvxThemeButtonOption : uint8_t { tboHasSortArrow, tboHasDropDownButton, tboHasFilteredValues };
using TpvxThemeButtonOptions = TSet<TpvxThemeButtonOption, uint8_t>;
// Plus and minus of a tree level, and the two hierarchy glyphs.
enum TpvxTreeButtonKind : uint8_t { tbkPlusButton, tbkMinusButton, tbkTreeButtonPlus, tbkTreeButtonMinus };
enum TpvxThemeSortType : uint8_t { tstUp, tstDown, tstUnknown };

// ----------------------------------------------------------------- tables

// By whether the level is collapsed.
constexpr TpvxTreeButtonKind CollapsedToTreeButtonKind[2] = {tbkMinusButton, tbkPlusButton};
constexpr TpvxTreeButtonKind CollapsedToHierButtonKind[2] = {tbkTreeButtonMinus, tbkTreeButtonPlus};
// Text flags by TAlignment (left, right, centre).
constexpr uint32_t AlignmentFormat[3] = {DT_LEFT, DT_RIGHT, DT_CENTER};
constexpr uint32_t EllipsisFormat[2] = {0, DT_END_ELLIPSIS | DT_MODIFYSTRING};
constexpr uint32_t ThemeStateToFrameControlState[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};

class TpvxCustomPainter;

// What a data zone hands to DrawDataCell to draw into a cell before its
// image and text (data bars, icons). It may draw, move ARect and switch
// off the image or the text.
class IpvxDrawDataCellHook {
public:
  virtual ~IpvxDrawDataCellHook() = default;
  virtual void DrawDataCellHook(void* AHookData, TpvxCustomPainter* APainter, TCanvas* ACanvas, TRect& ARect,
                                bool& CanDrawImage, bool& CanDrawText) = 0;
};

// The clip of a canvas before SetClipRegion narrowed it.
struct TpvxSavedClip {
  bool HadClip = false;
  TRegion Region;
};

// ------------------------------------------------------------- painters

class TpvxCustomPainter {
public:
  virtual ~TpvxCustomPainter() = default;
  virtual TpvxPaintStyle GetPaintStyle() const { return psDefault; }
  // A new bitmap of the program's image ResName (empty when there is
  // none); the caller owns it.
  static std::unique_ptr<TBitmap> LoadBitmapRes(const std::string& ResName);
};

class TpvxCustomGridPainter : public TpvxCustomPainter {
public:
  static constexpr int32_t BitmapCount = 9;

  TpvxCustomGridPainter();
  ~TpvxCustomGridPainter() override;
  TpvxCustomGridPainter(const TpvxCustomGridPainter&) = delete;
  TpvxCustomGridPainter& operator=(const TpvxCustomGridPainter&) = delete;

  // ---- helpers and geometry
  // The resource name postfix of the paint style ("" here).
  virtual std::string GetPostfix() const { return {}; }
  // The drop-down part at the right end of a field button; (-1, -1, -1,
  // -1) when the button is narrower than 46 pixels.
  virtual TRect GetDropDownButtonRect(const TRect& ARect, TpvxThemeButtonOptions Options);
  virtual TSize GetItemButtonThemeSpacing() const { return {0, 0}; }
  virtual int32_t GetScrollButtonSize() const { return 10; }
  virtual int32_t GetScaleSliderButtonSize() const { return 20; }

  // ---- frames, headers, lines
  virtual void DrawFocusRect(TCanvas* ACanvas, const TRect& ARect);
  virtual void DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) = 0;
  virtual void DrawBody(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle);
  virtual void DrawHeader(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TpvxThemeState AState) = 0;
  // A 9 x 9 expand button with its top left at APosition.
  virtual void DrawTreeButton(TCanvas* ACanvas, TPoint APosition, TpvxTreeButtonKind AKind,
                              const TpvxCustomThemeStyle& AStyle, bool ASelected) = 0;
  virtual void DrawDottedHLine(TCanvas* ACanvas, int32_t Y, int32_t X1, int32_t X2);
  virtual void DrawDottedVLine(TCanvas* ACanvas, int32_t X, int32_t Y1, int32_t Y2);

  // ---- text
  // The text in ARect with the DT_ flags (transparent unless only
  // measuring), with StyleModifiers added to the font for the call;
  // returns the text's height. With DT_CALCRECT ARect gets the measured
  // rectangle.
  static int32_t DrawText(TCanvas* ACanvas, TRect& ARect, std::string_view AText, uint32_t AFormat,
                          TFontStyles StyleModifiers = 0);
  // A text on its style's background, with characters ASelStart (1-based)
  // .. ASelStart + ASelLength - 1 marked in inverse video; for left
  // aligned single lines. Nothing at all with DT_CALCRECT.
  static void DrawStyledText(TCanvas* ACanvas, TRect ARect, std::string_view AText, uint32_t AFormat,
                             const TpvxCustomThemeStyle& AStyle, TFontStyles StyleModifiers, int32_t ASpacing,
                             int32_t ASelStart, int32_t ASelLength);

  // ---- axis and field buttons
  virtual void DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                            const TpvxCustomThemeStyle& AStyle) = 0;
  virtual TSize MeasureAxisItem(TCanvas* ACanvas, TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle) = 0;
  virtual void DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, const TRect& ARect,
                                  TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                                  TpvxThemeState AState) = 0;
  // A field button; when MergeWithRegion is given the area the button
  // covers is added to it.
  virtual void DrawItemButton(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TImageList* AImageList,
                              int32_t AImageIndex, TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                              TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle, TRegion* MergeWithRegion) = 0;
  virtual void DrawSortArrow(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TPoint APosition,
                             TpvxThemeSortType AArrowType) = 0;
  // A dotted XOR line: drawing it twice leaves the canvas as it was.
  virtual void DrawSplitLine(TCanvas* ACanvas, TPoint AStartPos, TPoint AEndPos);

  // ---- cells
  virtual void DrawDataCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TAlignment AAlignment,
                            TpvxThemeCellStates AStates, const TpvxCustomThemeStyle& AStyle, int32_t AScale,
                            TImageList* AImages, int32_t AImageIndex, IpvxDrawDataCellHook* HookProc = nullptr,
                            void* HookData = nullptr);
  // The grid lines of a data cell: its bottom and right edge.
  virtual void DrawDataCellFrame(TCanvas* ACanvas, const TRect& ARect);
  // A header cell of the pivot axes. TreeButtonPos and HierButtonPos get
  // the top left of the 9 x 9 buttons drawn, (-1, -1) for none.
  virtual void DrawAxisCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                            TpvxPropertiesOfCellAxis ACellProperties, TAlignment AAlignment, TpvxThemeState AState,
                            const TpvxCustomThemeStyle& AStyle, int32_t AScale, TPoint& TreeButtonPos,
                            TPoint& HierButtonPos, TImageList* AImages, int32_t AImageIndex, bool ShowEllipsis);
  // The size a header cell needs within ASize; GrowInHeight wraps the text
  // in the given width, otherwise the width grows until it fits ASize.cy.
  virtual TSize MeasureAxisCell(TCanvas* ACanvas, TSize ASize, std::string_view AText,
                                TpvxPropertiesOfCellAxis ACellProperties, TAlignment AAlignment, TpvxThemeState AState,
                                const TpvxCustomThemeStyle& AStyle, int32_t AScale, bool GrowInHeight,
                                TImageList* AImages, int32_t AImageIndex);

  // ---- controls and glyphs
  virtual void DrawScrollArrow(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                               TpvxThemeState AState);
  virtual void DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                                TpvxThemeState AState);
  virtual void DrawRowIndicator(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle);
  // The status bar; ARect becomes the area its panes go into.
  virtual void DrawStatus(TCanvas* ACanvas, TRect& ARect, const TpvxCustomThemeStyle& AStyle);
  virtual void DrawStatusPane(TCanvas* ACanvas, const TRect& ARect);
  virtual TRect GetSizeGripRect(const TRect& ARect);
  virtual void DrawSizeGrip(TCanvas* ACanvas, const TRect& ARect);
  // The check box square at the left of a list row.
  virtual TRect GetCheckRect(const TRect& ARect);
  virtual void DrawCheck(TCanvas* ACanvas, const TRect& ARect, TCheckBoxState ACheckState, TpvxThemeState AState);
  virtual void DrawRadio(TCanvas* ACanvas, const TRect& ARect, bool AChecked, TpvxThemeState AState);
  virtual void DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState);
  virtual void DrawToolButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState);
  // The area inside a button's frame.
  virtual TRect GetButtonContent(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState);
  // The background of one tile of the image picker.
  virtual void DrawImageCell(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState);
  // The round button of the zoom slider.
  virtual void DrawScaleSliderButton(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle,
                                     TpvxThemeState AState);

  // ---- not virtual
  // Bitmap "pvxGRIDBmp_<postfix>_<AIndex>" (0 .. 8), loaded once; nullptr
  // for an index out of range.
  TBitmap* GetBitmap(int32_t AIndex);
  // The glyph strip "PVXUTILS_<postfix>" as an image list, loaded once.
  TImageList* GetUtilImages();
  // The canvas font's height scaled by AScale percent.
  static void RescaleFont(TCanvas* ACanvas, int32_t AScale);
  // The canvas's clip narrowed to ARect (logical); returns what to hand
  // to RestoreClipRegion afterwards.
  static TpvxSavedClip SetClipRegion(TCanvas* ACanvas, const TRect& ARect);
  static void RestoreClipRegion(TCanvas* ACanvas, const TpvxSavedClip& ASaved);
  // FillColor, or the style's gradient from FillColor to GradientColor.
  static void DrawStyledBackground(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle);
  // The style's font scaled by AScale percent, in ATextColor, on the
  // canvas: each property is set only when it differs.
  static void ApplyStyleFont(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TColor ATextColor,
                             int32_t AScale = 100);
  // A column header of the flat grid.
  void DrawHeaderCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TpvxThemeState AState,
                      const TpvxCustomThemeStyle& AStyle, TImageList* AImages, int32_t AImageIndex);

protected:
  // The strip GetUtilImages loads.
  virtual std::string UtilImagesName() const { return "PVXUTILS_" + GetPostfix(); }

private:
  std::array<std::unique_ptr<TBitmap>, BitmapCount> FBitmaps;
  std::unique_ptr<TImageList> FUtilImages;
  bool FUtilImagesLoaded = false;
  // The scale slider's double-size circle, kept for the next call.
  std::unique_ptr<TBitmap> FSliderBitmap;
};
