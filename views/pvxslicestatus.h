// The pivot grid's status bar: the Top-N button with its drop-down of the
// active conditions, the aggregates of the selected cells, and the zoom
// button with an optional slider picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/variant.h"
#include "views/pvxslicegrid.h"
#include "views/pvxstatussections.h"

class TpvxFormat;
class TpvxPopupWindow;
class TpvxTopNDataProvider;

using TpvxSetSelAgrFunc = TpvxSetAgrFunc;

enum TpvxSliceStatusZoneClientPart : uint8_t {
  szpNone,
  szpTopN,
  szpScaleButton,
  szpLessScale,
  szpSlider,
  szpMoreScale
};

class TpvxSliceStatusZone : public TpvxStatusBand<TpvxSliceGridZone, TpvxSliceStatusZoneClientPart> {
public:
  explicit TpvxSliceStatusZone(TZoneContainer* AOwner);
  ~TpvxSliceStatusZone() override;

  const TpvxSetSelAgrFunc& ArgFuncs() const { return FAgrFuncs; }
  void SetAgrFuncs(const TpvxSetSelAgrFunc& Value);
  bool HasScale() const { return FHasScale; }
  void SetHasScale(bool Value);
  bool HasScaleSlider() const { return FHasScaleSlider; }
  void SetHasScaleSlider(bool Value);
  TpvxFormat* Format() const { return FFormat.get(); }
  TpvxPopupWindow* PopupWindow() const { return FPopupWindow; }

  int32_t GetSectionCount() const override;
  int32_t GetSectionWidth(int32_t Index) const override;
  TpvxSliceStatusZoneClientPart ClientHitTest(TPoint P) const override;
  void SelectionChanged(TZone* Sender);
  void FullUpdate() { Update(); }
  // Forgets the aggregates computed for the selection; the grid calls it
  // on every change of the slice.
  void ClearAggregates();
  void DropDown();
  // Closes the Top-N drop-down, as if cancelled, when the slice has freed
  // a condition it lists.
  void CloseGonePopup();
  // The text of one aggregate as the bar shows it.
  std::string AggregateText(TpvxSelAgrFunc AFunc);

  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;
  void DrawSection(int32_t AIndex, TRect ARect) override;

private:
  void PreparePopupMenu();
  void DrawTopN(TRect R);
  void DrawArgFuncs(TRect R);
  void DrawScaleControls(TRect R);
  const Variant& AggregateValue(TpvxSelAgrFunc AFunc);
  void ApplyTopN(TpvxTopNDataProvider* AProvider);

  std::vector<int32_t> FFuncWidth;
  TpvxSetSelAgrFunc FAgrFuncs{af_Sum, af_Count, af_Avg};
  std::unique_ptr<TpvxFormat> FFormat;
  bool FHasScaleSlider = false;
  bool FHasScale = true;
  TpvxPopupWindow* FPopupWindow = nullptr;
  // The aggregates of one selection rectangle, kept until the selection
  // or the slice changes.
  struct TCache {
    TDataRect Rect;
    std::array<bool, af_Avg + 1> Valid{};
    std::array<Variant, af_Avg + 1> Values;
  } FCache;
};
