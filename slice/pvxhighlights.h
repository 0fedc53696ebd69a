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

class TpvxXMLItem;
class TpvxMeasureField;

// One highlight rule. A rule class names itself, copies itself and writes
// and reads its own attributes.
class TpvxCustomHighlight : public TPersistent {
public:
  // The name its element carries in a saved layout.
  virtual std::string RuleClassName() const { return "TpvxCustomHighlight"; }
  virtual void SaveToXml(TpvxXMLItem*) const {}
  virtual void LoadFromXml(TpvxXMLItem*) {}
  void Assign(TPersistent* Source) override;
  // A new rule of the same class with the same settings.
  std::unique_ptr<TpvxCustomHighlight> Clone() const;
};

// Makes a new rule of one class.
using TpvxHighlightClass = std::function<std::unique_ptr<TpvxCustomHighlight>()>;

// Registers the rule class of that element name (replacing one of the same
// name); the base rule is always known.
void pvxRegisterHighlightClass(const std::string& AName, TpvxHighlightClass AFactory);
// Forgets a registered rule class (the base rule stays).
void pvxUnregisterHighlightClass(const std::string& AName);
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
  // Reads the rules of such an item; children of unknown classes are skipped.
  void LoadFromXml(TpvxXMLItem* AItem);

  // Fires when the rules change.
  TNotifyEvent OnChange;

  // What the rules ask about the cell being drawn (AValue points at it).
  virtual double RequestValue(const void* AValue);
  virtual double RequestMinMax(const void* AValue, bool AMax, bool ByCol);
  virtual double RequestPercent(const void* AValue, double APercent, bool ByCol);
  virtual double RequestPercentile(const void* AValue, double APercentile, bool ByCol);

protected:
  void Changed();

private:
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
