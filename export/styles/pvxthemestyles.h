// Cell styles and the indexed style sets of the controls: a text colour, a
// fill colour, a second colour with a gradient mode and a font, compared,
// merged, copied and written as the "STYLE" XML element. Everything here is
// plain data, so the export filters read styles without any GUI; the views
// attach a control through IpvxStylesControl.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxutils.h"
#include "rtl/classes.h"

class TpvxXMLItem;

// ---- colours ($00BBGGRR, system colours $80000000 + number)

constexpr TColor pvclNone = 0x1FFFFFFF;
constexpr TColor pvclDefault = 0x20000000;
constexpr TColor pvclBlack = 0x000000;
constexpr TColor pvclWhite = 0xFFFFFF;
constexpr TColor pvclGray = 0x808080;
constexpr TColor pvclGreen = 0x008000;
constexpr TColor pvclMoneyGreen = 0xC0DCC0;
constexpr TColor pvSysColor(uint32_t AIndex) { return static_cast<TColor>(0x80000000u | AIndex); }
constexpr TColor pvclActiveCaption = pvSysColor(2);
constexpr TColor pvclInactiveCaption = pvSysColor(3);
constexpr TColor pvclWindow = pvSysColor(5);
constexpr TColor pvclCaptionText = pvSysColor(9);
constexpr TColor pvclHighlight = pvSysColor(13);
constexpr TColor pvclHighlightText = pvSysColor(14);
constexpr TColor pvclBtnFace = pvSysColor(15);
constexpr TColor pvclBtnShadow = pvSysColor(16);
constexpr TColor pvclBtnText = pvSysColor(18);
constexpr TColor pvclInactiveCaptionText = pvSysColor(19);
constexpr TColor pvclGradientActiveCaption = pvSysColor(27);
constexpr TColor pvclGradientInactiveCaption = pvSysColor(28);

// ---- fonts as data

// TFontStyle, TFontStyles (a bit set, as the XML form stores it) and
// TFontPitch come from the foundation.

// A font described by its settings only. A negative height is the character
// height in pixels; the point size and the height follow each other at 96
// pixels per inch, as a screen font does.
class TpvxFont {
public:
  static constexpr uint8_t DefaultCharSet = 1;
  static constexpr int PixelsPerInch = 96;
  // The largest point size a font takes (and the height in pixels that
  // matches it); a document's larger number is cut to it.
  static constexpr int32_t MaxSize = 1638;
  static constexpr int32_t MaxHeight = MaxSize * PixelsPerInch / 72;

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value) { FStyle = Value & 0x0F; }
  bool HasStyle(TFontStyle S) const { return (FStyle & S) != 0; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value) { FPitch = Value; }
  uint8_t CharSet() const { return FCharSet; }
  void SetCharSet(uint8_t Value) { FCharSet = Value; }

  // Name (exact), size, style, height, pitch and character set; not the
  // colour, which a style keeps as its text colour.
  bool SameAs(const TpvxFont& AFont) const;
  // The settings of a font nobody has changed.
  bool IsDefault() const { return SameAs(TpvxFont()); }
  bool operator==(const TpvxFont& AFont) const { return SameAs(AFont) && FColor == AFont.FColor; }

private:
  std::string FName = "default";
  int32_t FSize = 0;
  int32_t FHeight = 0;
  TFontStyles FStyle = 0;
  TColor FColor = pvclDefault;
  TFontPitch FPitch = fpDefault;
  uint8_t FCharSet = DefaultCharSet;
};

// ---- one style

enum TpvxThemeGradientDirection : uint8_t {
  tgdNone,
  tgdHorizontal,
  tgdVertical,
  tgdHorizontalCenter,
  tgdVerticalCenter,
  tgdDiagonal1,
  tgdDiagonal2,
  tgdDiagonal1Center,
  tgdDiagonal2Center,
  tgdCorner1,
  tgdCorner2,
  tgdCorner3,
  tgdCorner4,
  tgdCenter
};

class TpvxCustomThemeStyles;

class TpvxCustomThemeStyle : public TPersistent {
public:
  explicit TpvxCustomThemeStyle(TpvxCustomThemeStyles* AOwner = nullptr);
  ~TpvxCustomThemeStyle() override;

  TColor TextColor() const { return FTextColor; }
  void SetTextColor(TColor Value);
  TColor FillColor() const { return FFillColor; }
  virtual void SetFillColor(TColor Value);
  TColor GradientColor() const { return FGradientColor; }
  virtual void SetGradientColor(TColor Value);
  TpvxThemeGradientDirection GradientDirection() const { return FGradientDirection; }
  void SetGradientDirection(TpvxThemeGradientDirection Value);
  const TpvxFont& Font() const { return FFont; }
  // Direct access for readers that set the font part by part without a
  // change notice.
  TpvxFont& FontRef() { return FFont; }
  virtual void SetFont(const TpvxFont& AFont);
  int32_t Index() const { return FIndex; }
  TpvxCustomThemeStyles* Owner() const { return FOwner; }

  bool SameFont(const TpvxFont& AFont) const { return FFont.SameAs(AFont); }
  virtual bool SameStyle(const TpvxCustomThemeStyle* AStyle) const;
  // Writes the values without a change notice; with AResetFont the font
  // becomes the owning control's font (nothing without a control).
  void Update(TColor AFillColor, TColor AGradientColor, TColor AFontColor,
              TpvxThemeGradientDirection AGradientDirection, bool AResetFont);
  // Lays AStyle over this style: set colours and direction are taken, font
  // style bits are added; one change notice when anything was taken.
  virtual void MergeWith(const TpvxCustomThemeStyle* AStyle);
  // The "STYLE" element with its "FONT" child. AItem is renamed.
  virtual void SaveToXML(TpvxXMLItem* AItem) const;
  virtual void LoadFromXML(TpvxXMLItem* AItem);

  TNotifyEvent OnChange;

protected:
  friend class TpvxCustomThemeStyles;
  virtual void Change();
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxCustomThemeStyles* FOwner = nullptr;
  TColor FFillColor = pvclNone;
  TpvxFont FFont;
  TColor FGradientColor = pvclNone;
  TpvxThemeGradientDirection FGradientDirection = tgdNone;
  TColor FTextColor = pvclNone;
  int32_t FIndex = -1;
};

using TpvxCustomThemeStyleClass = std::function<TpvxCustomThemeStyle*(TpvxCustomThemeStyles* AOwner)>;

// What a style set needs of the control that owns it.
class IpvxStylesControl {
public:
  virtual ~IpvxStylesControl() = default;
  virtual TpvxFont ControlFont() const = 0;
  // Repaints later; called only when the control is not loading and its
  // window exists.
  virtual void InvalidateStyles() = 0;
  virtual bool IsLoading() const { return false; }
  virtual bool HandleAllocated() const { return true; }
};

// ---- style sets

// The indexed set of styles of one control. The base set is empty; the
// grids' sets fix the count, names and defaults. Call Init() right after
// construction (the most derived class decides the range).
class TpvxCustomThemeStyles : public TPersistent {
public:
  explicit TpvxCustomThemeStyles(IpvxStylesControl* AOwner = nullptr);
  ~TpvxCustomThemeStyles() override;

  // A new, initialized set of the same class with no control.
  virtual std::unique_ptr<TpvxCustomThemeStyles> CreateSameKind() const;

  virtual TpvxCustomThemeStyle* GetStyle(int32_t Index) const;
  virtual std::string GetStyleName(int32_t Index) const;
  virtual void SetStyle(int32_t Index, TpvxCustomThemeStyle* Style);
  virtual void ChangeStyle(TpvxCustomThemeStyle* AStyle);
  virtual void SetDefaultValues() {}
  virtual int32_t GetFirstStyleIndex() const { return 0; }
  virtual int32_t GetLastStyleIndex() const { return -1; }
  virtual TpvxCustomThemeStyleClass GetStyleClass() const;

  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  void UpdateFonts();
  IpvxStylesControl* Control() const { return FOwner; }

protected:
  friend class TpvxCustomThemeStyle;
  // Creates the styles of the set's range and applies the defaults.
  void Init();
  virtual void InternalSetStyle(int32_t Index, TpvxCustomThemeStyle* Style);
  void AssignTo(TPersistent* Dest) override;

  IpvxStylesControl* FOwner = nullptr;
  bool FParentFont = true;
  std::vector<std::unique_ptr<TpvxCustomThemeStyle>> FStyles;  // from GetFirstStyleIndex on
};

// The base grid's eight styles.
enum TpvxGridStyleIndex : int32_t {
  gsCaptionArea,
  gsHeaderArea,
  gsHeaderCells,
  gsHeaderCellsSelected,
  gsDataArea,
  gsDataCells,
  gsDataCellsSelected,
  gsStatusArea,
  gsActiveDimension,
  gsInactiveDimension,
  gsMeasure,
  gsDataCellsTotals,
  gsFieldsItem
};

class TpvxCustomGridStyles : public TpvxCustomThemeStyles {
public:
  explicit TpvxCustomGridStyles(IpvxStylesControl* AOwner = nullptr);
  std::unique_ptr<TpvxCustomThemeStyles> CreateSameKind() const override;
  std::string GetStyleName(int32_t Index) const override;
  void SetDefaultValues() override;
  int32_t GetLastStyleIndex() const override { return gsStatusArea; }

protected:
  // For subclasses, which initialize the set themselves.
  struct TNoInit {};
  TpvxCustomGridStyles(IpvxStylesControl* AOwner, TNoInit) : TpvxCustomThemeStyles(AOwner) {}
};

// The pivot grid's thirteen styles: the base grid's eight and five more.
class TpvxSliceGridStyles : public TpvxCustomGridStyles {
public:
  explicit TpvxSliceGridStyles(IpvxStylesControl* AOwner = nullptr);
  std::unique_ptr<TpvxCustomThemeStyles> CreateSameKind() const override;
  std::string GetStyleName(int32_t Index) const override;
  void SetDefaultValues() override;
  int32_t GetLastStyleIndex() const override { return gsFieldsItem; }
};
