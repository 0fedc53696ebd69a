// Display formats: how the values of one field become text (plain, number,
// date-time, Boolean words or a registered custom routine) and how date
// parts (months, quarters, weekdays, week numbers) are named.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

class TpvxXMLItem;

PVX_ENUM(TpvxFormatKind, fkText, fkNumeric, fkDateTime, fkBoolean, fkCustom)

// What a format asks of a value's processor: the caption of the null value.
class IpvxNullCaption {
public:
  virtual ~IpvxNullCaption() = default;
  virtual std::string GetNullCaption() = 0;
};

// The names a date path field gives its parts when a format shows them as
// custom names. An empty text means the field has no name of its own for
// that value; the format then shows the system's name.
class IpvxDatePartNames {
public:
  virtual ~IpvxDatePartNames() = default;
  virtual std::string CustomMonthNames(int AMonth) = 0;
  virtual std::string CustomWeekDayNames(int ADay) = 0;
  virtual std::string CustomQuarterNames(int AQuarter) = 0;
  virtual std::string CustomWeekNumberNames(int AWeek, int AYearShift) = 0;
};

class TpvxTypeFormat : public TPersistent {
public:
  TpvxTypeFormat();

  TpvxFormatKind Kind() const { return FKind; }
  void SetKind(TpvxFormatKind Value);
  const std::string& FormatStr() const { return FFormatStr; }
  void SetFormatStr(const std::string& Value);
  const std::string& DecSeparator() const { return FDecimalSeparator; }
  void SetDecSeparator(const std::string& Value);
  // Whether the pattern converts as an integer ("%d", "%u"; WithIntType)
  // or as a currency ("%m").
  bool IntConversion() const { return FIntConversion; }
  bool CurrencyConversion() const { return FCurrencyConversion; }

  virtual bool Equal(const TpvxTypeFormat* ATypeFormat) const;
  void ToXML(TpvxXMLItem* AItem) const;
  void FromXML(TpvxXMLItem* AItem);

  TNotifyEvent OnChange;

protected:
  void AssignTo(TPersistent* Dest) override;
  void Change();

private:
  TpvxFormatKind FKind = fkText;
  std::string FFormatStr;
  std::string FDecimalSeparator;
  bool FIntConversion = false;
  bool FCurrencyConversion = false;
};

class TpvxDatePathFormat : public TPersistent {
public:
  TpvxDatePathFormat();

  // All four to their first value; fires OnChange.
  void SetDefaults();
  TpvxQuarterDisplayFormat QuarterDisplayFormat() const { return FQuarterDisplayFormat; }
  void SetQuarterDisplayFormat(TpvxQuarterDisplayFormat Value);
  TpvxWeekDayDisplayFormat WeekDayDisplayFormat() const { return FWeekDayDisplayFormat; }
  void SetWeekDayDisplayFormat(TpvxWeekDayDisplayFormat Value);
  TpvxWeekNumberDisplayFormat WeekNumberDisplayFormat() const { return FWeekNumberDisplayFormat; }
  void SetWeekNumberDisplayFormat(TpvxWeekNumberDisplayFormat Value);
  TpvxMonthDisplayFormat MonthDisplayFormat() const { return FMonthDisplayFormat; }
  void SetMonthDisplayFormat(TpvxMonthDisplayFormat Value);

  virtual bool Equal(const TpvxDatePathFormat* ADatePathFormat) const;
  void ToXML(TpvxXMLItem* AItem) const;
  void FromXML(TpvxXMLItem* AItem);

  TNotifyEvent OnChange;

protected:
  void AssignTo(TPersistent* Dest) override;
  void Change();

private:
  TpvxQuarterDisplayFormat FQuarterDisplayFormat = qdf_System;
  TpvxWeekDayDisplayFormat FWeekDayDisplayFormat = wddf_Long;
  TpvxWeekNumberDisplayFormat FWeekNumberDisplayFormat = wndf_System;
  TpvxMonthDisplayFormat FMonthDisplayFormat = mdf_Long;
};

class TpvxFormat : public TPersistent {
public:
  // AUniqueArray: the value dictionary the format belongs to, or none. When
  // it also provides IpvxDatePartNames (a date path field), its custom
  // names are shown for custom date-part formats.
  explicit TpvxFormat(TObject* AUniqueArray = nullptr);
  ~TpvxFormat() override;

  TpvxTypeFormat* TypeFormat() const { return FTypeFormat; }
  void SetTypeFormat(TpvxTypeFormat* Value) { FTypeFormat->Assign(Value); }
  TpvxDatePathFormat* DatePathFormat() const { return FDatePathFormat; }
  void SetDatePathFormat(TpvxDatePathFormat* Value) { FDatePathFormat->Assign(Value); }
  TObject* UniqueArray() const { return FUniqueArray; }
  // The source of custom date-part names; overrides what the dictionary
  // provides. Not owned.
  IpvxDatePartNames* DatePartNames() const;
  void SetDatePartNames(IpvxDatePartNames* Value) { FDatePartNames = Value; }
  // Puts a date-path format shared with other formats in place of the own
  // one (which is freed); the shared one is not owned.
  void ShareDatePathFormat(TpvxDatePathFormat* AShared);

  virtual bool Equal(const TpvxFormat* AFormat) const;
  void ToXML(TpvxXMLItem* AItem) const;
  void FromXML(TpvxXMLItem* AItem);

  // The display text of a value. ADataTypeProcessor gives the null caption
  // when it implements IpvxNullCaption. Never raises for a bad format
  // string or value: the plain text of the value is used instead.
  std::string FormatData(const Variant& AVarValue, TObject* ADataTypeProcessor = nullptr) const;
  // The same text written into AText (a cell's text keeps its buffer).
  void FormatDataTo(const Variant& AVarValue, std::string& AText, TObject* ADataTypeProcessor = nullptr) const;
  std::string FormatDatePath(uint16_t AValue, TpvxDateType ADateType, const TpvxDateTimeConsts& ADateTimeConsts) const;
  std::string FormatTimePath(uint16_t AValue, TpvxTimeType ATimeType) const;

  TNotifyEvent OnChange;

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  friend class TpvxDefaultFormat;
  void DoFormatChange(TObject* Sender);

  TObject* FUniqueArray = nullptr;
  IpvxDatePartNames* FDatePartNames = nullptr;
  TpvxTypeFormat* FTypeFormat = nullptr;
  TpvxDatePathFormat* FDatePathFormat = nullptr;
  bool FOwnsDatePathFormat = true;
};

// Each child of AItem named exactly "display_format", read into a format
// and handed to ASet (the field of a layout that keeps a format of its own).
void pvxReadDisplayFormats(TpvxXMLItem* AItem, const std::function<void(TpvxFormat*)>& ASet);

// Whether a Format pattern converts its argument as an integer ("%d", "%u").
bool WithIntType(const std::string& AFormatStr);

// Whether a format shows a plain number: a number format without a currency
// conversion ("%m").
bool pvxIsPlainNumberFormat(const TpvxFormat& AFormat);

// The text Format(AFormatStr, {AValue}) gives, found a short way for the
// formats and values most member captions have: a whole number under the
// general format "%g" (the default format of integer fields). False, and
// AText untouched, for any other; the caller then takes the general way.
bool pvxQuickNumberText(const std::string& AFormatStr, double AValue, std::string& AText);
