// Range conditions: one test of a value (a number or a date against bounds,
// a text against a pattern, the null state), and ordered collections of
// them joined left to right by "and" / "or".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

class TpvxXMLItem;

PVX_ENUM(TpvxRangeCompareObject, rcoValue, rcoText, rcoDate, rcoNull, rcoNotNull)
PVX_ENUM(TpvxRangeValueCondition, rvcBetween, rvcBeyond, rvcEqual, rvcNotEqual, rvcGreater, rvcLess, rvcGreaterOrEqual,
         rvcLessOrEqual)
PVX_ENUM(TpvxRangeTextCondition, rtcContains, rtcNotContains, rtcStartsWith, rtcEndsWith)
PVX_ENUM(TpvxRangeBinaryOperator, rboAnd, rboOr)

// Text names of the readable forms, in enumeration order.
extern const char* const ValueConditionToStr[8];
extern const char* const TextConditionToStr[4];

class TpvxRanges;

class TpvxRange : public TPersistent {
public:
  // Appends the new condition to Collection when one is given.
  explicit TpvxRange(TpvxRanges* Collection = nullptr);
  ~TpvxRange() override;

  TpvxRangeCompareObject CompareObject() const { return FCompareObject; }
  void SetCompareObject(TpvxRangeCompareObject Value);
  double LowRange() const { return FLowRange; }
  void SetLowRange(double Value);
  double HighRange() const { return FHighRange; }
  void SetHighRange(double Value);
  TpvxRangeValueCondition ValueCondition() const { return FValueCondition; }
  void SetValueCondition(TpvxRangeValueCondition Value);
  TpvxRangeTextCondition TextCondition() const { return FTextCondition; }
  void SetTextCondition(TpvxRangeTextCondition Value);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  TpvxRangeBinaryOperator Operator() const { return FOperator; }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  bool Match(const Variant& AValue) const;
  std::string AsString() const;
  void SaveToXML(TpvxXMLItem* AItem) const;
  void LoadFromXML(TpvxXMLItem* AItem);

  TpvxRanges* Collection() const { return FCollection; }
  int Index() const;

  TNotifyEvent OnChange;

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  friend class TpvxRanges;
  void Changed();

  TpvxRanges* FCollection = nullptr;
  double FHighRange;
  double FLowRange;
  TpvxRangeValueCondition FValueCondition = rvcBetween;
  TpvxRangeCompareObject FCompareObject = rcoValue;
  TpvxRangeTextCondition FTextCondition = rtcContains;
  std::string FText;
  int32_t FUpdateCount = 0;
  TpvxRangeBinaryOperator FOperator = rboAnd;
};

class TpvxRanges : public TPersistent {
public:
  TpvxRanges() = default;
  ~TpvxRanges() override;

  TpvxRange* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TpvxRange* Items(int AIndex) const;
  void Delete(int AIndex);
  void Clear();
  TpvxRangeBinaryOperator Operator(int AIndex) const { return Items(AIndex)->FOperator; }
  void SetOperator(int AIndex, TpvxRangeBinaryOperator Value);
  TpvxRangeCompareObject DefaultCompareObject() const { return FDefaultCompareObject; }
  void SetDefaultCompareObject(TpvxRangeCompareObject Value) { FDefaultCompareObject = Value; }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  // An empty collection matches every value.
  bool Match(const Variant& AValue) const;
  std::string AsString() const;
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

protected:
  // The collection itself changed (items added, deleted, an operator set).
  void Changed();
  virtual void Update(TpvxRange* Item);

private:
  friend class TpvxRange;
  std::vector<TpvxRange*> FItems;
  TpvxRangeCompareObject FDefaultCompareObject = rcoValue;
  int32_t FUpdateCount = 0;
};
