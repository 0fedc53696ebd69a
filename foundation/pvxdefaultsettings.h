// The process-wide defaults that new cubes, slices and grids take: one
// display format per kind of data (all sharing one date-part format), the
// default column width and row height.
#pragma once

#include <cstdint>

#include "foundation/pvxformats.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxDefaultFormat : public TPersistent {
public:
  TpvxDefaultFormat();
  ~TpvxDefaultFormat() override;

  // Kind, format string and locale decimal separator of the nine formats;
  // the shared date-part format is left as it is.
  void SetDefaults();
  // The format object (not a copy) for a data type.
  TpvxFormat* DefaultFormatByType(TpvxDataType ADataType) const;

  TpvxDatePathFormat* DatePathFormat() const { return FDatePathFormat; }
  void SetDatePathFormat(TpvxDatePathFormat* Value) { FDatePathFormat->Assign(Value); }
  TpvxFormat* DateFormat() const { return FDateFormat; }
  TpvxFormat* DateTimeFormat() const { return FDateTimeFormat; }
  TpvxFormat* TimeFormat() const { return FTimeFormat; }
  TpvxFormat* FloatFormat() const { return FFloatFormat; }
  TpvxFormat* CurrencyFormat() const { return FCurrencyFormat; }
  TpvxFormat* IntegerFormat() const { return FIntegerFormat; }
  TpvxFormat* BooleanFormat() const { return FBooleanFormat; }
  TpvxFormat* TextFormat() const { return FTextFormat; }
  TpvxFormat* PercentFormat() const { return FPercentFormat; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxDatePathFormat* FDatePathFormat = nullptr;
  TpvxFormat* FDateFormat = nullptr;
  TpvxFormat* FDateTimeFormat = nullptr;
  TpvxFormat* FTimeFormat = nullptr;
  TpvxFormat* FFloatFormat = nullptr;
  TpvxFormat* FCurrencyFormat = nullptr;
  TpvxFormat* FIntegerFormat = nullptr;
  TpvxFormat* FBooleanFormat = nullptr;
  TpvxFormat* FTextFormat = nullptr;
  TpvxFormat* FPercentFormat = nullptr;
};

class TpvxDefaultSettingsStore : public TObject {
public:
  TpvxDefaultSettingsStore();
  ~TpvxDefaultSettingsStore() override;

  void SetDefaults();
  TpvxDefaultFormat* Format() const { return FFormat; }
  void SetFormat(TpvxDefaultFormat* Value) { FFormat->Assign(Value); }
  int32_t RowHeight() const { return FRowHeight; }
  void SetRowHeight(int32_t Value) { FRowHeight = Value; }
  int32_t ColWidth() const { return FColWidth; }
  void SetColWidth(int32_t Value) { FColWidth = Value; }

private:
  TpvxDefaultFormat* FFormat = nullptr;
  int32_t FRowHeight = 18;
  int32_t FColWidth = 100;
};

TpvxDefaultSettingsStore* pvDefaultSettingsStore();
// Frees the store; a later pvDefaultSettingsStore() makes a fresh one.
void pvFreeDefaultSettingsStore();

// A component that edits the process-wide store; it holds no state.
class TpvxDefaultSettings : public TComponent {
public:
  explicit TpvxDefaultSettings(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  void SetDefaults() { pvDefaultSettingsStore()->SetDefaults(); }
  TpvxDefaultFormat* Format() const { return pvDefaultSettingsStore()->Format(); }
  void SetFormat(TpvxDefaultFormat* Value) { pvDefaultSettingsStore()->SetFormat(Value); }
  int32_t ColWidth() const { return pvDefaultSettingsStore()->ColWidth(); }
  void SetColWidth(int32_t Value) { pvDefaultSettingsStore()->SetColWidth(Value); }
  int32_t RowHeight() const { return pvDefaultSettingsStore()->RowHeight(); }
  void SetRowHeight(int32_t Value) { pvDefaultSettingsStore()->SetRowHeight(Value); }
};
