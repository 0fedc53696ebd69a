// The conditional highlight rules a measure owns. The slice keeps only the
// collection and the rules' persistence; what a rule draws belongs to the
// views, which register their rule classes here so a saved layout can make
// them again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/variant.h"

class TpvxXMLItem;
class TpvxMeasureField;
class TpvxCustomHighlights;

// The kinds of cells a rule applies to, one bit each (the byte a layout
// stores): ordinary cells, totals, grand totals.
enum TpvxHighlightApplyToEnum : uint8_t { hatCells, hatTotals, hatGrandTotal };
using TpvxHighlightApplyTo = uint8_t;
constexpr TpvxHighlightApplyTo pvxApplyToBit(TpvxHighlightApplyToEnum AKind) {
  return static_cast<TpvxHighlightApplyTo>(1u << AKind);
}
// The kind a cell is judged as: a grand total only as a grand total.
constexpr TpvxHighlightApplyToEnum pvxHighlightCellKind(bool AIsTotal, bool AIsGrandTotal) {
  return AIsGrandTotal ? hatGrandTotal : AIsTotal ? hatTotals : hatCells;
}

// One highlight rule. A rule class names itself, copies itself and writes
// and reads its own attributes. What a rule looks like (its style, what it
// draws) is the views' part; here are the parts the slice and a painter's
// choice of rules need.
class TpvxCustomHighlight : public TPersistent {
public:
  // The name its element carries in a saved layout.
  virtual std::string RuleClassName() const { return "TpvxCustomHighlight"; }
  // The base writes and reads "ApplyTo"; a rule class calls it first.
  virtual void SaveToXml(TpvxXMLItem* AItem) const;
  virtual void LoadFromXml(TpvxXMLItem* AItem);
  void Assign(TPersistent* Source) override;
  // A new rule of the same class with the same settings.
  std::unique_ptr<TpvxCustomHighlight> Clone() const;

  // Whether the rule applies to a cell with this value.
  virtual bool AcceptValue(const Variant&) const { return false; }
  // True: the rule draws into the cell instead of contributing a style.
  virtual bool CustomDrawn() const { return false; }
  virtual bool HideValue() const { return false; }
  // A one-line description for lists.
  virtual std::string AsString() const { return {}; }
  // Accepts the value and the cell's kind is in ApplyTo.
  bool Applies(const Variant& AValue, TpvxHighlightApplyToEnum AKind) const;

  TpvxHighlightApplyTo ApplyTo() const { return FApplyTo; }
  void SetApplyTo(TpvxHighlightApplyTo Value);

  // Holds change notices back; EndUpdate notifies once when the count
  // reaches 0, whether or not anything changed.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // The owning collection's notice, then OnChange; nothing inside an
  // update bracket.
  void DoChange();
  // The collection that owns the rule; nil for a free-standing one.
  TpvxCustomHighlights* Collection() const { return FCollection; }

  TNotifyEvent OnChange;

private:
  friend class TpvxCustomHighlights;
  TpvxHighlightApplyTo FApplyTo = pvxApplyToBit(hatCells);
  int32_t FUpdateCount = 0;
  TpvxCustomHighlights* FCollection = nullptr;
};

// Makes a new rule of one class.
using TpvxHighlightClass = std::function<std::unique_ptr<TpvxCustomHighlight>()>;

// Registers the rule class of that element name (replacing one of the same
// name); the base rule is always known.
void pvxRegisterHighlightClass(const std::string& AName, TpvxHighlightClass AFactory);
// Forgets a registered rule class (the base rule stays).
void pvxUnregisterHighlightClass(const std::string& AName);
// The maker of the class of that exact name (case-sensitive); empty when
// none is registered.
TpvxHighlightClass pvxFindHighlightClass(const std::string& AName);
// The registered rule classes in registration order, without the base rule:
// the first is the class a new rule takes.
std::vector<std::string> pvxRegisteredHighlights();
// A new rule of a registered class; nil for an unknown name.
std::unique_ptr<TpvxCustomHighlight> pvxCreateHighlight(const std::string& AName);

// A collection of highlight rules.
class TpvxCustomHighlights : public TPersistent {
public:
  TpvxCustomHighlights() = default;
  ~TpvxCustomHighlights() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TpvxCustomHighlight* Items(int32_t AIndex) const { return FItems[static_cast<size_t>(AIndex)].get(); }
  // Creates a rule of the registered class at the end and returns it; nil
  // for an unknown class.
  TpvxCustomHighlight* Add(const std::string& AClass);
  // Appends a rule made elsewhere (the collection owns it).
  TpvxCustomHighlight* Add(std::unique_ptr<TpvxCustomHighlight> ARule);
  void Delete(int32_t AIndex);
  void Clear();
  // Copies the rules of another collection.
  void Assign(TPersistent* Source) override;
  // Names the item "HIGHLIGHTS" and writes one child per rule.
  void SaveToXml(TpvxXMLItem* AItem) const;
  // Reads the rules of such an item (its name in any letter case; any other
  // name leaves the collection empty); children of unknown classes are
  // skipped.
  void LoadFromXml(TpvxXMLItem* AItem);

  // Fires when the rules change.
  TNotifyEvent OnChange;

  // What the rules ask about the cell being drawn (AValue points at it).
  virtual double RequestValue(const void* AValue);
  virtual double RequestMinMax(const void* AValue, bool AMax, bool ByCol);
  virtual double RequestPercent(const void* AValue, double APercent, bool ByCol);
  virtual double RequestPercentile(const void* AValue, double APercentile, bool ByCol);

protected:
  friend class TpvxCustomHighlight;
  void Changed();

private:
  TpvxCustomHighlight* Adopt(std::unique_ptr<TpvxCustomHighlight> ARule);
  std::vector<std::unique_ptr<TpvxCustomHighlight>> FItems;
};

// The rules of one measure.
class TpvxMeasureHighlights : public TpvxCustomHighlights {
public:
  explicit TpvxMeasureHighlights(TpvxMeasureField* AMeasure) : FMeasure(AMeasure) {}
  TpvxMeasureField* Measure() const { return FMeasure; }
  // Answered from the measure's cells (pvxranks.cpp): empty, null and text
  // values count as 0 and are left out of extremes and percentiles.
  double RequestValue(const void* AValue) override;
  double RequestMinMax(const void* AValue, bool AMax, bool ByCol) override;
  double RequestPercentile(const void* AValue, double APercentile, bool ByCol) override;

private:
  TpvxMeasureField* FMeasure;
};
