// The four paint styles: painters that differ in how the frame-like parts
// are drawn (zone borders, zone headers, header cell buttons, expand
// buttons, field buttons with their drop-down part and sort arrow, and for
// the themed style the small controls). Cells, text and backgrounds are the
// common painter's.
//
// Standard draws 3D frames and frame controls; Flat draws flat edges; XP
// draws the platform's theme elements and the glyph strip "PVXUTILS_XP"
// when the platform's themes are on at its creation, and exactly as
// Standard otherwise (except its grid lines and button spacing). Default
// is XP reporting psDefault.
#pragma once

#include <memory>

#include "views/pvxgridpainter.h"

class TpvxStandardGridPainter : public TpvxCustomGridPainter {
public:
  TpvxPaintStyle GetPaintStyle() const override { return psStandard; }
  std::string GetPostfix() const override { return "STD"; }

  void DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  void DrawHeader(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TpvxThemeState AState) override;
  void DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                    const TpvxCustomThemeStyle& AStyle) override;
  TSize MeasureAxisItem(TCanvas* ACanvas, TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle) override;
  void DrawTreeButton(TCanvas* ACanvas, TPoint APosition, TpvxTreeButtonKind AKind, const TpvxCustomThemeStyle& AStyle,
                      bool ASelected) override;
  void DrawSortArrow(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TPoint APosition,
                     TpvxThemeSortType AArrowType) override;
  void DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, const TRect& ARect,
                          TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType, TpvxThemeState AState) override;
  void DrawItemButton(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TImageList* AImageList,
                      int32_t AImageIndex, TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                      TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle, TRegion* MergeWithRegion) override;

protected:
  // The frame of a zone header; returns the colour its inside is filled
  // with.
  virtual TColor DrawHeaderFrame(TCanvas* ACanvas, const TRect& ARect);
  // The frame of a field button and how far left of the text's right edge
  // the sort arrow sits: the flat style changes both.
  virtual void DrawItemButtonFrame(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState);
  virtual int32_t SortArrowInset() const { return 0; }
};

class TpvxFlatGridPainter : public TpvxStandardGridPainter {
public:
  TpvxPaintStyle GetPaintStyle() const override { return psFlat; }
  std::string GetPostfix() const override { return "FLAT"; }

  void DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  void DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                    const TpvxCustomThemeStyle& AStyle) override;
  TSize MeasureAxisItem(TCanvas* ACanvas, TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle) override;
  void DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  void DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, const TRect& ARect,
                          TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType, TpvxThemeState AState) override;
  void DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                        TpvxThemeState AState) override;

protected:
  TColor DrawHeaderFrame(TCanvas* ACanvas, const TRect& ARect) override;
  void DrawItemButtonFrame(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  int32_t SortArrowInset() const override { return 3; }
};

class TpvxXPGridPainter : public TpvxCustomGridPainter {
public:
  // Glyph cells of the strip.
  static constexpr int32_t HierPlusGlyph = 2;
  static constexpr int32_t HierMinusGlyph = 3;
  static constexpr int32_t SortUpGlyph = 4;
  static constexpr int32_t SortDownGlyph = 5;
  static constexpr int32_t SortUnknownGlyph = 6;
  static constexpr int32_t DropDownGlyph = 7;
  static constexpr int32_t DropDownFilteredGlyph = 8;
  // The grid lines of data cells, themed or not.
  static constexpr TColor DataCellLineColor = 0xE5D7D0;

  TpvxXPGridPainter();
  ~TpvxXPGridPainter() override;

  TpvxPaintStyle GetPaintStyle() const override { return psXP; }
  // "XP" while the platform's themes are on, "STD" otherwise.
  std::string GetPostfix() const override;
  bool ThemesEnabled() const { return FThemesEnabled; }

  TRect GetDropDownButtonRect(const TRect& ARect, TpvxThemeButtonOptions Options) override;
  TSize GetItemButtonThemeSpacing() const override { return {2, 2}; }
  void DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  void DrawHeader(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TpvxThemeState AState) override;
  void DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                    const TpvxCustomThemeStyle& AStyle) override;
  TSize MeasureAxisItem(TCanvas* ACanvas, TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle) override;
  void DrawTreeButton(TCanvas* ACanvas, TPoint APosition, TpvxTreeButtonKind AKind, const TpvxCustomThemeStyle& AStyle,
                      bool ASelected) override;
  void DrawSortArrow(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TPoint APosition,
                     TpvxThemeSortType AArrowType) override;
  void DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, const TRect& ARect,
                          TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType, TpvxThemeState AState) override;
  void DrawItemButton(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TImageList* AImageList,
                      int32_t AImageIndex, TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                      TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle, TRegion* MergeWithRegion) override;
  void DrawDataCellFrame(TCanvas* ACanvas, const TRect& ARect) override;
  void DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;
  void DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                        TpvxThemeState AState) override;
  void DrawCheck(TCanvas* ACanvas, const TRect& ARect, TCheckBoxState ACheckState, TpvxThemeState AState) override;
  void DrawRadio(TCanvas* ACanvas, const TRect& ARect, bool AChecked, TpvxThemeState AState) override;
  void DrawStatus(TCanvas* ACanvas, TRect& ARect, const TpvxCustomThemeStyle& AStyle) override;
  void DrawStatusPane(TCanvas* ACanvas, const TRect& ARect) override;
  TRect GetSizeGripRect(const TRect& ARect) override;
  void DrawSizeGrip(TCanvas* ACanvas, const TRect& ARect) override;
  void DrawToolButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) override;

protected:
  // The strip of the themed glyphs, whatever the platform says later.
  std::string UtilImagesName() const override { return FThemesEnabled ? "PVXUTILS_XP" : "PVXUTILS_STD"; }

private:
  // One glyph of the strip with its top left at (X, Y).
  void DrawGlyph(TCanvas* ACanvas, int32_t AIndex, int32_t X, int32_t Y);
  TSize GlyphSize();

  std::unique_ptr<TpvxStandardGridPainter> FStdPainter;
  bool FThemesEnabled;
};

class TpvxDefaultGridPainter : public TpvxXPGridPainter {
public:
  TpvxPaintStyle GetPaintStyle() const override { return psDefault; }
};

// The painter class of each paint style, and a new painter of it.
using TpvxGridPainterClass = std::unique_ptr<TpvxCustomGridPainter> (*)();
extern const TpvxGridPainterClass GridPainterClass[4];
std::unique_ptr<TpvxCustomGridPainter> CreateGridPainter(TpvxPaintStyle APaintStyle);
