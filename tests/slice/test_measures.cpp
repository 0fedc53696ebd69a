// Measure fields and the measures region: settings and their change flags,
// the measure list, calculated measures in the slice script, the band's
// caption and sizes, persistence and the per-level-pair settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"

namespace {

// Each test gets a fixture of its own, so measures added in one test are gone in the next. Cube is
// declared before Slice and therefore destroyed after it: the slice goes while the cube it was set
// to still exists.
class MeasuresTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  TpvxSliceField* Amount() { return SliceFieldOf(Slice, "Amount"); }
  // Three measures: sum, count and average of Amount.
  void AddThree() {
    // The order matters to the tests: sum lands at index 0, cnt at 1 and avg at 2. The three share
    // one slice field, which the field deletion test relies on.
    M().AddMeasure(Amount(), "sum", "Sum", af_Sum);
    M().AddMeasure(Amount(), "cnt", "Count", af_Count);
    M().AddMeasure(Amount(), "avg", "Avg", af_Avg);
  }
  // Walks the list by GetCount, so a hidden measure would be listed too; the result is the list's
  // order, not that of the visible measures.
  std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (int i = 0; i < M().GetCount(); ++i) n.push_back(M().GetMeasure(i)->Name());
    return n;
  }
  TpvxCube Cube;
  TpvxSlice Slice;
};

TEST_F(MeasuresTest, TheSliceHasARealMeasuresRegion) {
  EXPECT_NE(Slice.MeasuresContainer(), nullptr);
  EXPECT_EQ(M().GetCaption(), "Measures");
  EXPECT_EQ(M().GetCount(), 0);
  EXPECT_TRUE(M().IsCleared());
}

TEST_F(MeasuresTest, NewMeasureDefaults) {
  // The recorder is made before the first add, so that add is the one change it can have seen when
  // its size is checked.
  TSliceAlerts alerts(&Slice);
  EXPECT_EQ(M().AddMeasure(nullptr, "n", "", af_Count), 0);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_CapMeasures));
  TpvxMeasureField* m = M().GetMeasure(0);
  // With neither a caption nor a slice field, the caption is built from the function. With a field
  // and an empty caption the measure's own name is taken instead, "s" for the second measure
  // below.
  EXPECT_EQ(m->GetCaption(), "Count of (counter)");
  EXPECT_EQ(m->AgrFunc(), af_Count);
  EXPECT_EQ(m->AgrFuncForTotals(), af_Count);
  EXPECT_EQ(m->DefaultTotalPosition(), pvtp_After);
  EXPECT_TRUE(m->UseXAxisTotalsAsBase());
  EXPECT_TRUE(m->Visible());
  EXPECT_EQ(m->Alignment(), taRightJustify);
  EXPECT_EQ(m->ScriptOrder(), -1);
  EXPECT_EQ(m->MeasuresContainer(), &M());
  EXPECT_EQ(M().AddMeasure(Amount(), "s", "", af_Sum), 1);
  EXPECT_EQ(M().GetMeasure(1)->GetCaption(), "s");
  EXPECT_FALSE(M().GetMeasure(1)->GetCalculated());
}

TEST_F(MeasuresTest, SettersSendTheirFlags) {
  M().AddMeasure(Amount(), "s", "", af_Sum);
  TpvxMeasureField* m = M().GetMeasure(0);
  TSliceAlerts alerts(&Slice);
  struct Case {
    const char* Name;
    std::function<void()> Set;
    TpvxChangeInSlice Flag;  // chs_None: no alert
  };
  // The rows run in this order on one measure, and each starts from what the row before left.
  // "AgrFunc unchanged" sends nothing just because the first row already set af_Max, and the
  // second default height is silent because the first one replaced 40. Reordering or removing rows
  // changes what the later ones test.
  const std::vector<Case> cases = {
      {"AgrFunc", [&] { m->SetAgrFunc(af_Max); }, chs_CapMeasures},
      {"AgrFunc unchanged", [&] { m->SetAgrFunc(af_Max); }, chs_None},
      {"ScriptFunction unchanged still rebuilds", [&] { m->SetScriptFunction(m->ScriptFunction()); }, chs_CapMeasures},
      {"CalcTotalsOnTotals", [&] { m->SetCalcTotalsOnTotals(true); }, chs_CapMeasures},
      {"DisplayAs", [&] { m->SetDisplayAs(da_GrandTotalPercent); }, chs_Fact},
      {"Visible", [&] { m->SetVisible(false); }, chs_Fact},
      {"Height", [&] { m->SetHeight(40); }, chs_XHeight},
      {"Height to the default", [&] { m->SetHeight(static_cast<int16_t>(Slice.DefaultRowHeight())); }, chs_XHeight},
      {"Height at the default again", [&] { m->SetHeight(static_cast<int16_t>(Slice.DefaultRowHeight())); }, chs_None},
      {"Width", [&] { m->SetWidth(70); }, chs_YWidth},
      {"Caption width in the page region", [&] { m->SetCaptionWidth(33); }, chs_CapPageWidth},
      {"Highlight rule added", [&] { m->Highlights()->Add("TpvxCustomHighlight"); }, chs_Fact},
  };
  for (const Case& c : cases) {
    // Dropping the earlier rows' alerts lets the size check below count what this setter alone
    // sent.
    alerts.Clear();
    c.Set();
    if (c.Flag == chs_None) {
      EXPECT_TRUE(alerts.Alerts.empty()) << c.Name;
    } else {
      ASSERT_EQ(alerts.Alerts.size(), 1u) << c.Name;
      EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(c.Flag)) << c.Name;
    }
  }
  // The last height set was the slice's default row height, and the measure reports that as 0, not
  // as the number passed in.
  EXPECT_EQ(m->Height(), 0);
}

TEST_F(MeasuresTest, DeleteMoveAndVisibility) {
  AddThree();
  TSliceAlerts alerts(&Slice);
  // A move onto its own place and a move to index 3 in a list of three (the last index is 2) are
  // both refused, and neither sends an alert.
  EXPECT_FALSE(M().MoveMeasure(1, 1));
  EXPECT_FALSE(M().MoveMeasure(0, 3));
  EXPECT_TRUE(alerts.Alerts.empty());
  // The target is the index the measure has after the move: sum, cnt, avg with 0 moved to 2 reads
  // cnt, avg, sum.
  EXPECT_TRUE(M().MoveMeasure(0, 2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"cnt", "avg", "sum"}));
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  // The band is not on an axis yet, so reordering reports changed data but no change to the
  // measures region itself.
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_Fact));
  EXPECT_FALSE(alerts.Alerts[0].Changes.Contains(chs_CapMeasures));

  // With the band on the column axis a move also refills its visible nodes.
  Slice.XAxisContainer()->InsertMeasuresField(0);
  ASSERT_EQ(M().Container(), Slice.XAxisContainer());
  // Putting the band on the axis may have been recorded too; clearing here leaves the next move's
  // alert alone in the list.
  alerts.Clear();
  // Moves sum back from the end to the front, so the list reads sum, cnt, avg again for the
  // visibility checks.
  EXPECT_TRUE(M().MoveMeasure(2, 0));
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_NeedFillVisibleX));
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_XAxis));

  // Hiding the third and inverting: one alert for the whole change.
  M().GetMeasure(2)->SetVisible(false);
  // A hidden measure has no place among the visible ones, and its visible index is -1.
  EXPECT_EQ(M().GetVisibleIndex(2), -1);
  alerts.Clear();
  M().InverseVisible();
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_FALSE(M().GetMeasure(0)->Visible());
  EXPECT_FALSE(M().GetMeasure(1)->Visible());
  EXPECT_TRUE(M().GetMeasure(2)->Visible());
  EXPECT_EQ(M().GetVisibleCount(), 1);
  // After the inversion only index 2 is visible: visible position 0 leads to it, and position 1,
  // past the end, gives null instead of failing.
  EXPECT_EQ(M().GetVisibleMeasures(0), M().GetMeasure(2));
  EXPECT_EQ(M().GetVisibleMeasures(1), nullptr);
  M().SetAllVisible();
  M().GetMeasure(0)->SetVisible(false);
  // With index 0 hidden, the visible ones are 1 and 2, so the measure at 2 stands second among
  // them, at visible index 1.
  EXPECT_EQ(M().GetVisibleIndex(2), 1);

  alerts.Clear();
  // An index past the end is ignored, without an alert.
  M().DeleteMeasure(5);
  EXPECT_TRUE(alerts.Alerts.empty());
  // The list closes up after each deletion, so index 0 names the next measure each time; the three
  // calls empty the list and send three alerts.
  M().DeleteMeasure(0);
  M().DeleteMeasure(0);
  M().DeleteMeasure(0);
  EXPECT_EQ(M().GetCount(), 0);
  EXPECT_EQ(alerts.Alerts.size(), 3u);
  EXPECT_TRUE(alerts.Alerts.back().Changes.Contains(chs_CapMeasures));
}

TEST_F(MeasuresTest, CalculatedMeasuresGoIntoTheSliceScript) {
  TStrings* script = Slice.GetScript();
  if (!script) script = Slice.Interpreter()->GetScript();
  ASSERT_NE(script, nullptr);
  const std::string lang = Slice.GetScriptLanguage();
  script->Clear();
  // No main block: nothing is added.
  EXPECT_THROW(M().AddCalcMeasure("c", "C", af_Sum, "Calc1", "Result := 1;"), Exception);
  // The exception must not leave a half-made measure behind in the list.
  EXPECT_EQ(M().GetCount(), 0);

  // Writes the empty program whose main block AddCalcMeasure needs. The line count is taken after
  // it, so the growth checked below comes from the new handler and not from this skeleton.
  pvxEmptyCode(script, lang);
  const int before = script->Count();
  EXPECT_EQ(M().AddCalcMeasure("c", "C", af_Sum, "Calc1", "Result := 1;"), 0);
  EXPECT_GT(script->Count(), before);
  EXPECT_GE(pvxLocateEventHandler(script, lang, "Calc1", pvxGetValueEvent), 0);
  EXPECT_EQ(M().GetMeasure(0)->AgrFunc(), af_Formula) << "a function outside the script functions becomes a formula";
  EXPECT_EQ(M().GetMeasure(0)->ScriptFunction(), "Calc1");
  EXPECT_EQ(M().GetMeasure(0)->SliceField(), nullptr);

  // An existing procedure of that name is used as it is.
  const std::string text = script->Text();
  EXPECT_EQ(M().AddCalcMeasure("d", "D", af_Formula, "Calc1", "Result := 2;"), 1);
  // Comparing the whole text shows that the second body, "Result := 2;", was not written anywhere:
  // the new measure shares the handler that returns 1.
  EXPECT_EQ(script->Text(), text);
  // A detail formula gets a handler with the Final parameter.
  EXPECT_EQ(M().AddCalcMeasure("e", "E", af_FormulaDetail, "Calc2", ""), 2);
  EXPECT_GE(pvxLocateEventHandler(script, lang, "Calc2", pvxGetValue2Event), 0);
}

TEST_F(MeasuresTest, BandCaptionWidthFollowsTheDefault) {
  const int16_t def = static_cast<int16_t>(Slice.DefaultColWidth());
  TSliceAlerts alerts(&Slice);
  // The band already has the default width, so setting that value is no change and sends nothing.
  M().SetCaptionWidth(def);
  EXPECT_TRUE(alerts.Alerts.empty());
  EXPECT_EQ(M().GetCaptionWidth(), def);
  M().SetCaptionWidth(55);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_CapPageWidth));
  M().SetCaptionWidth(def);
  TpvxXMLItem item;
  M().SaveToXML(&item);
  // The width is written to the layout even when it equals the default.
  EXPECT_EQ(item.GetIntProp("CaptionWidth"), def);
  EXPECT_EQ(item.Name(), "measure_fields");
}

TEST_F(MeasuresTest, MeasuresSurviveSaveAndLoad) {
  // The settings below are mostly moved off their defaults (the totals go from after to hidden,
  // the X axis base from true to false), so a value found after loading must have come from the
  // XML.
  M().AddMeasure(Amount(), "s", "Sum of amount", af_Sum);
  TpvxMeasureField* m = M().GetMeasure(0);
  m->SetUseDifferentAggForTotals(true);
  m->SetAgrFuncForTotals(af_Max);
  m->SetCalcTotalsOnTotals(true);
  m->SetUseXAxisTotalsAsBase(false);
  m->SetConflictResolve(tcrUseYAxis);
  m->SetDisplayAs(da_ColPercentLevel);
  m->SetFilterScriptFunction("Filt");
  m->SetScriptFunctionForTotals("Tot");
  m->SetScriptOrderForTotals(4);
  m->SetCalcAllCellsForTotals(true);
  m->SetTotalPosition(pvtp_Hide);
  m->Highlights()->Add("TpvxCustomHighlight");
  Slice.XAxisContainer()->InsertMeasuresField(0);

  TpvxXMLItem item;
  M().SaveToXML(&item);
  EXPECT_EQ(item.GetProp("Region"), "X");
  TpvxXMLItem* fields = item.FindItem("fields");
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->Count(), 1);
  TpvxXMLItem* f = fields->GetItems(0);
  // Each attribute has to be present whatever its value, because a flag missing from the layout is
  // read as False, not as the measure's default.
  for (const char* a : {"field_name", "AgrFunc", "Visible", "DisplayAs", "ScriptFunction", "ScriptOrder",
                        "FilterScriptFunction", "ScriptFunctionForTotals", "ScriptOrderForTotals", "CalcAllCells",
                        "CalcAllCellsForTotals", "DefaultTotalPosition", "UseDifferentAggForTotals", "AgrFuncForTotals",
                        "CalcTotalsOnTotals", "UseXAxisTotalsAsBase", "ConflictResolve"})
    EXPECT_TRUE(f->PropExists(a)) << a;
  // Functions are stored by name, not by number; a name the loader does not know ends as af_None,
  // as the last part of this test shows.
  EXPECT_EQ(f->GetProp("AgrFunc"), "af_Sum");
  EXPECT_EQ(f->GetProp("field_name"), "Amount");

  TpvxSlice other;
  other.SetCube(&Cube);
  auto& om = *other.MeasuresContainer();
  other.XAxisContainer()->InsertMeasuresField(0);
  // A region without "Region" leaves the band where it stands.
  item.SetProp("Region", "");
  om.LoadFromXML(&item);
  EXPECT_EQ(om.Container(), other.XAxisContainer());
  ASSERT_EQ(om.GetCount(), 1);
  TpvxMeasureField* r = om.GetMeasure(0);
  // The stored field name is looked up in the loading slice: the measure must point to that
  // slice's own Amount field, not to the field of the slice that was saved.
  EXPECT_EQ(r->SliceField(), SliceFieldOf(other, "Amount"));
  EXPECT_EQ(r->GetCaption(), "Sum of amount");
  EXPECT_EQ(r->AgrFunc(), af_Sum);
  EXPECT_TRUE(r->UseDifferentAggForTotals());
  EXPECT_EQ(r->AgrFuncForTotals(), af_Max);
  EXPECT_TRUE(r->CalcTotalsOnTotals());
  EXPECT_FALSE(r->UseXAxisTotalsAsBase());
  EXPECT_EQ(r->ConflictResolve(), tcrUseYAxis);
  EXPECT_EQ(r->DisplayAs(), da_ColPercentLevel);
  EXPECT_EQ(r->FilterScriptFunction(), "Filt");
  EXPECT_EQ(r->ScriptFunctionForTotals(), "Tot");
  EXPECT_EQ(r->ScriptOrderForTotals(), 4);
  EXPECT_TRUE(r->CalcAllCellsForTotals());
  EXPECT_EQ(r->DefaultTotalPosition(), pvtp_Hide);
  EXPECT_TRUE(r->Visible());
  EXPECT_EQ(r->Highlights()->Count(), 1);

  // Absent attributes read as False: a hidden measure that prefers the Y
  // axis' sub-totals; an unknown field name leaves no slice field.
  f->DeleteProp("Visible");
  f->DeleteProp("UseXAxisTotalsAsBase");
  f->SetProp("field_name", "NoSuchField");
  f->SetProp("AgrFunc", "af_Bogus");
  TpvxSlice third;
  third.SetCube(&Cube);
  auto& tm = *third.MeasuresContainer();
  tm.LoadFromXML(&item);
  // An unknown field or function name does not drop the measure; it is loaded with those parts
  // empty.
  ASSERT_EQ(tm.GetCount(), 1);
  EXPECT_FALSE(tm.GetMeasure(0)->Visible());
  EXPECT_FALSE(tm.GetMeasure(0)->UseXAxisTotalsAsBase());
  EXPECT_EQ(tm.GetMeasure(0)->SliceField(), nullptr);
  EXPECT_EQ(tm.GetMeasure(0)->AgrFunc(), af_None);
}

// The per-level-pair settings on two levels per axis.
TEST_F(MeasuresTest, LevelPairSettings) {
  M().AddMeasure(Amount(), "s", "", af_Sum);
  TpvxMeasureField* m = M().GetMeasure(0);
  m->SetCalcTotalsOnTotals(true);
  struct Case {
    bool BaseAxisIsX, UseX;
    bool WantBase;  // at the pair where both axes offer sub-totals
  };
  // The four rows cover both base axes with both preferences. The wanted result is true exactly
  // when the preferred axis is the base axis: X with X, or Y with Y.
  for (const Case& c :
       {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}, Case{false, false, true}}) {
    m->SetUseXAxisTotalsAsBase(c.UseX);
    m->CreateMeasurePropArrays1(2, 2, c.BaseAxisIsX);
    // Level 1 is the deepest of two on both axes, so there are no sub-totals below this pair to
    // calculate from.
    EXPECT_FALSE(m->PropInLevels(1, 1).UseTotalToCalc);
    // The first index is the level on the base axis, whichever axis that is, which is why these
    // expectations hold for all four rows. At (0, 1) just the base axis has a deeper level to
    // offer sub-totals; at (1, 0) just the other one has, so the base flag is false there.
    EXPECT_TRUE(m->PropInLevels(0, 1).UseTotalToCalc);
    EXPECT_TRUE(m->PropInLevels(0, 1).UseTotalOfBaseAxis);
    EXPECT_TRUE(m->PropInLevels(1, 0).UseTotalToCalc);
    EXPECT_FALSE(m->PropInLevels(1, 0).UseTotalOfBaseAxis);
    EXPECT_TRUE(m->PropInLevels(-1, -1).UseTotalToCalc);
    // -1 is the grand total's level. Both axes have sub-totals below it, so here the preference
    // set by SetUseXAxisTotalsAsBase decides.
    EXPECT_EQ(m->PropInLevels(-1, -1).UseTotalOfBaseAxis, c.WantBase);
  }
  // Different functions for totals; af_None totals are not a source.
  m->SetUseDifferentAggForTotals(true);
  m->SetAgrFuncForTotals(af_None);
  m->CreateMeasurePropArrays1(2, 2, true);
  EXPECT_EQ(m->PropInLevels(1, 1).AgrFunc, af_Sum);
  EXPECT_EQ(m->PropInLevels(0, 1).AgrFunc, af_None);
  // The sub-totals (0, 0) could be built from, at (1, 0) and (0, 1), are totals themselves and now
  // have af_None, so the pair may not use them. The detail pair (1, 1) keeps af_Sum.
  EXPECT_FALSE(m->PropInLevels(0, 0).UseTotalToCalc);
  EXPECT_EQ(m->Cells().Setting(0, 0).AgrFunc, af_None);
  EXPECT_EQ(m->Cells().Setting(1, 1).AgrFunc, af_Sum);
  // The summaries over the pairs and the additional totals.
  m->SetAgrFuncForTotals(af_Variance);
  // The first call must be repeated after a function changes, since it fills the per-pair settings
  // that the second call summarises.
  m->CreateMeasurePropArrays1(2, 2, true);
  // Starting from 0 makes the pass count checked below the work of CreateMeasurePropArrays2.
  m->SetPassCount(0);
  m->CreateMeasurePropArrays2({{}, {af_CountOfUnique}, {}}, {{}, {}, {}});
  EXPECT_EQ(m->PassCount(), 1);
  // The measure's own function is still af_Sum; the variance comes from the function for totals
  // alone, so the summary has to look at the total pairs as well.
  EXPECT_TRUE(m->VarianceExists());
  EXPECT_TRUE(m->FinalNeed());
  EXPECT_TRUE(m->RestrucAdditionalNeed());
  EXPECT_TRUE(m->RestrucNeed());
}

TEST_F(MeasuresTest, ASliceFieldBeingDeletedDetachesItsMeasures) {
  AddThree();
  M().SliceFieldDeleting(Amount());
  // The measures stay in the list and merely lose their field, so code that walks the list must
  // expect a null SliceField.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(M().GetMeasure(i)->SliceField(), nullptr);
}

}  // namespace

namespace {

// A rule class of the kind the views register: one setting of its own.
class TTestRule : public TpvxCustomHighlight {
public:
  // Has to match the name the class is registered under, since rules are created by that name both
  // when added and when read from XML.
  std::string RuleClassName() const override { return "TTestRule"; }
  void SaveToXml(TpvxXMLItem* AItem) const override { AItem->SetIntProp("level", Level); }
  void LoadFromXml(TpvxXMLItem* AItem) override { Level = AItem->GetIntProp("level"); }
  int32_t Level = 0;
};

TEST(MeasureHighlights, RulesCopyAndPersistThroughTheirClasses) {
  pvxRegisterHighlightClass("TTestRule", [] { return std::make_unique<TTestRule>(); });
  // A destructor does the unregistering so that it also happens when a failed ASSERT leaves the
  // test early. Being declared before the rule collections, it runs after they are destroyed.
  struct Unregister {
    ~Unregister() { pvxUnregisterHighlightClass("TTestRule"); }
  } unregister;
  TpvxCustomHighlights rules;
  int changes = 0;
  rules.OnChange = [&](TObject*) { ++changes; };
  static_cast<TTestRule*>(rules.Add("TTestRule"))->Level = 7;
  EXPECT_EQ(rules.Add("NoSuchRule"), nullptr);
  // The unknown class adds nothing and reports nothing, and writing Level directly bypasses the
  // collection, so one change is counted for the one successful Add.
  EXPECT_EQ(changes, 1);

  TpvxXMLItem item;
  rules.SaveToXml(&item);
  EXPECT_EQ(item.Name(), "HIGHLIGHTS");
  ASSERT_EQ(item.Count(), 1);
  // An element of an unknown class is skipped on reading.
  item.Add("SomeoneElsesRule");
  TpvxCustomHighlights read;
  read.LoadFromXml(&item);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(static_cast<TTestRule*>(read.Items(0))->Level, 7);

  TpvxCustomHighlights copy;
  copy.Assign(&rules);
  ASSERT_EQ(copy.Count(), 1);
  // The copy owns rules of its own, so a later change to one collection's rule does not show in
  // the other.
  EXPECT_NE(copy.Items(0), rules.Items(0));
  EXPECT_EQ(static_cast<TTestRule*>(copy.Items(0))->Level, 7);

  // The base request answers: 0, and the percent between the extremes.
  EXPECT_EQ(rules.RequestValue(nullptr), 0);
  EXPECT_EQ(rules.RequestPercent(nullptr, 50, true), 0);
}

}  // namespace

namespace {

// Four records of a day each (two the same) and a region.
void OpenDays(TpvxCube& ACube) {
  // The dates are day numbers. Two of the four are equal, so a count of records gives 4 and a
  // count of unique days gives 3, which tells the two functions apart.
  OpenTestCube(ACube, {{"Region", pvdt_String}, {"Day", pvdt_Date}},
               {{Variant("North"), VarFromDateTime(45306)},    // 2024-01-15
                {Variant("North"), VarFromDateTime(45306)},    // 2024-01-15
                {Variant("South"), VarFromDateTime(45107)},    // 2023-06-30
                {Variant("South"), VarFromDateTime(45351)}});  // 2024-02-29
}

// Returns the cell's formatted text, not its value, because these tests are about whether a count
// is shown as a number or as a date.
std::string CellText(TpvxSlice& ASlice, int32_t ACol, int32_t ARow) {
  TpvxMeasureCell c;
  ASlice.GetMeasureCell(ACol, ARow, c);
  return c.StrValue;
}

// The expected texts, such as 6/30/2023, depend on the process-wide format settings, so each test
// runs under the invariant ones and the previous settings are put back afterwards.
class DateCounts : public ::testing::Test {
protected:
  void SetUp() override {
    FormatSettings() = TFormatSettings::Invariant();
    OpenDays(Cube);
    Slice.SetCube(&Cube);
    Slice.MeasuresContainer()->SetContainer(Slice.XAxisContainer());
  }
  void TearDown() override { FormatSettings() = Saved; }
  // Initialised while the fixture is constructed, before SetUp replaces the settings, so it holds
  // the ones to restore.
  TFormatSettings Saved = FormatSettings();
  TpvxCube Cube;
  TpvxSlice Slice;
};

}  // namespace

// A layout saved with a Count over a date field holds the field's date
// format for it (as every layout saved before counts showed as numbers
// did): loaded, the count shows as the number of records.
TEST_F(DateCounts, ALayoutHoldingACountWithADateFormatShowsTheNumber) {
  Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, "Day"), "n", "Days", af_Count);
  TMemoryStream saved;
  Slice.SaveToStream(&saved, {});
  ASSERT_EQ(CellText(Slice, 0, 0), "4");
  const std::string xml(reinterpret_cast<const char*>(saved.Memory()), static_cast<size_t>(saved.Size()));
  // Finding the measure first and searching onwards from it keeps a date format written earlier in
  // the layout from satisfying the next check.
  const size_t measure = xml.find("AgrFunc=\"af_Count\"");
  ASSERT_NE(measure, std::string::npos) << xml;
  ASSERT_NE(xml.find("kind=\"fkDateTime\"", measure), std::string::npos) << "the layout holds the date format";
  TpvxSlice loaded;
  loaded.SetCube(&Cube);
  // Writing left the stream at its end; loading has to start at the beginning.
  saved.SetPosition(0);
  ASSERT_TRUE(loaded.LoadFromStream(&saved));
  ASSERT_EQ(loaded.MeasuresContainer()->GetCount(), 1);
  // The loaded measure still carries the date format, so the number shown below comes from the
  // aggregate function and not from a replaced format.
  EXPECT_EQ(loaded.MeasuresContainer()->GetMeasure(0)->GetDisplayFormat()->TypeFormat()->Kind(), fkDateTime);
  // Four records, three days among them.
  EXPECT_EQ(CellText(loaded, 0, 0), "4");
  loaded.MeasuresContainer()->GetMeasure(0)->SetAgrFunc(af_CountOfUnique);
  EXPECT_EQ(CellText(loaded, 0, 0), "3");
}

// A Sum of days switched to Count (as the measure's properties switch it)
// shows the number of records; switched back, the date again. The display
// format stays the field's throughout.
TEST_F(DateCounts, ASumSwitchedToCountShowsTheNumber) {
  Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, "Day"), "d", "Days", af_Sum);
  TpvxMeasureField* m = Slice.MeasuresContainer()->GetMeasure(0);
  // 2024-01-15 + 2024-01-15 + 2023-06-30 + 2024-02-29: day 181070.
  EXPECT_EQ(CellText(Slice, 0, 0), "10/1/2395");
  m->SetAgrFunc(af_Count);
  EXPECT_EQ(CellText(Slice, 0, 0), "4");
  EXPECT_EQ(m->GetDisplayFormat()->TypeFormat()->Kind(), fkDateTime);
  m->SetAgrFunc(af_Min);
  // The minimum is a day again and not a count, so the untouched date format applies once more:
  // 45107 is the smallest of the four.
  EXPECT_EQ(CellText(Slice, 0, 0), "6/30/2023");
}

// A count as an additional total of a date measure (the grand total's
// menu adds one) shows as a number beside the dates.
TEST_F(DateCounts, ACountTotalOfADateMeasureShowsTheNumber) {
  // The field, the measure and the extra total are set up as one update; the cells are read after
  // EndUpdate.
  Slice.BeginUpdate();
  Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
  Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, "Day"), "d", "First day", af_Min);
  Slice.YAxisContainer()->SetAdditionalGrandTotalFunctions({af_Count});
  Slice.EndUpdate();
  // The grand total, its count, North and South.
  ASSERT_EQ(Slice.GetRowCount(), 4);
  // Column 0 from the top: the earliest of the four days, the four records, then the earliest day
  // of each region. South has 45107 and 45351, so it shows the same day as the grand total.
  EXPECT_EQ(CellText(Slice, 0, 0), "6/30/2023");
  EXPECT_EQ(CellText(Slice, 0, 1), "4");
  EXPECT_EQ(CellText(Slice, 0, 2), "1/15/2024");
  EXPECT_EQ(CellText(Slice, 0, 3), "6/30/2023");
}
