// The highlight rules as the views know them: a rule with a cell style it
// lays over the cell's style or with a drawing of its own, the range rule,
// and the two steps the painter of a data cell runs for a measure's rules.
// The collection, the registry and the persistence of the rules live with
// the slice, which stores them with each measure.
#pragma once

#include <string>
#include <vector>

#include "export/styles/pvxthemestyles.h"
#include "foundation/pvxrange.h"
#include "platform/pvgraphics.h"
#include "slice/pvxhighlights.h"

class TCanvas;
struct TpvxMeasureCell;

// A rule with the style it contributes. Its style is its own: setting it
// copies the settings, and a change of the style is a change of the rule.
class TpvxStyledHighlight : public TpvxCustomHighlight {
public:
  TpvxStyledHighlight();
  ~TpvxStyledHighlight() override;

  TpvxCustomThemeStyle* Style() const { return FStyle.get(); }
  void SetStyle(const TpvxCustomThemeStyle* Value);

  // The caption an editor shows for the rule's class.
  virtual std::string GetCaptionForEditor() const { return "<none>"; }
  // The style merged into the cell's style (AValue: the cell being painted).
  virtual const TpvxCustomThemeStyle* GetStyleFor(const void* AValue);
  // A sample cell of what the rule looks like.
  virtual void DrawExample(TCanvas* ACanvas, const TRect& ARect);
  // Draws into the cell of a custom drawn rule; may narrow ARect and clear
  // the flags so the painter leaves the image or the text out.
  virtual void DrawValue(TCanvas* ACanvas, int32_t AScale, TRect& ARect, const void* AValue, bool& CanDrawImage,
                         bool& CanDrawText);

  // The base's attributes and the "STYLE" child.
  void SaveToXml(TpvxXMLItem* AItem) const override;
  void LoadFromXml(TpvxXMLItem* AItem) override;

protected:
  virtual void DoStyleChange(TObject* Sender);

private:
  std::unique_ptr<TpvxCustomThemeStyle> FStyle;
};

// A rule for the cells whose value matches a range condition.
class TpvxRangeHighlight : public TpvxStyledHighlight {
public:
  TpvxRangeHighlight();
  ~TpvxRangeHighlight() override;

  std::string RuleClassName() const override { return "TpvxRangeHighlight"; }
  TpvxRange* Range() const { return FRange.get(); }

  bool AcceptValue(const Variant& AValue) const override;
  std::string AsString() const override;
  std::string GetCaptionForEditor() const override;
  void SaveToXml(TpvxXMLItem* AItem) const override;
  void LoadFromXml(TpvxXMLItem* AItem) override;

private:
  std::unique_ptr<TpvxRange> FRange;
};

// Registers the views' rule classes (done once when the program starts;
// calling it again changes nothing).
void pvxRegisterViewHighlights();

// The rules of one cell, in two steps. First the styles: every rule that
// applies and is not custom drawn is merged into AStyle in collection order
// (later rules win for what they set); the custom drawn rules that apply
// are returned in order. Rules that are not styled rules are passed over.
std::vector<TpvxStyledHighlight*> pvxMergeHighlightStyles(TpvxCustomHighlights* ARules, const TpvxMeasureCell& ACell,
                                                          TpvxCustomThemeStyle& AStyle);
// Then, after the cell's background and frame: the remembered rules draw
// into ARect (the cell inset by one pixel) unless the cell's value is empty
// or null. The flags start True and tell the painter what it still draws.
void pvxDrawCustomHighlights(const std::vector<TpvxStyledHighlight*>& ARules, TCanvas* ACanvas, int32_t AScale,
                             TRect& ARect, const TpvxMeasureCell& ACell, bool& CanDrawImage, bool& CanDrawText);
