// The older slice layouts: the version-1 XML document and the byte layout
// of versions 1 to 12, their calculated measures turned into script
// procedures, and the byte reader's refusal of damaged input, which leaves
// the slice cleared and working.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "cube/pvxfilters.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxxml.h"
#include "rtl/stringlist.h"
#include "slice/pvxhighlights.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"

namespace {


// A stand-in for the views' range rule: keeps the bounds and colours of
// its document form.
class TStubRangeRule : public TpvxCustomHighlight {
public:
  std::string RuleClassName() const override { return "TpvxRangeHighlight"; }
  void SaveToXml(TpvxXMLItem* AItem) const override {
    TpvxCustomHighlight::SaveToXml(AItem);
    AItem->SetName(RuleClassName());
    TpvxXMLItem* style = AItem->Add("STYLE");
    style->SetIntProp("FillColor", Fill);
    style->Add("FONT")->SetIntProp("Color", Text);
    AItem->SetFloatProp("LowRange", Low);
    AItem->SetFloatProp("HighRange", High);
  }
  void LoadFromXml(TpvxXMLItem* AItem) override {
    TpvxCustomHighlight::LoadFromXml(AItem);
    Low = AItem->GetFloatProp("LowRange");
    High = AItem->GetFloatProp("HighRange");
    TpvxXMLItem* style = AItem->FindItem("STYLE");
    // A missing STYLE or FONT gives -1, which differs from the 0 of a rule that was never loaded.
    Fill = style ? style->GetIntProp("FillColor") : -1;
    TpvxXMLItem* font = style ? style->FindItem("FONT") : nullptr;
    Text = font ? font->GetIntProp("Color") : -1;
  }
  double Low = 0, High = 0;
  int32_t Fill = 0, Text = 0;
};

// Registers the stand-in for one test and takes it away again.
struct TRangeRuleClass {
  TpvxHighlightClass Old = pvxFindHighlightClass("TpvxRangeHighlight");
  TRangeRuleClass() {
    pvxRegisterHighlightClass("TpvxRangeHighlight", [] { return std::make_unique<TStubRangeRule>(); });
  }
  // Puts the earlier class back, or takes the name out of the registry if there was none, so that
  // later tests find the registry as it was.
  ~TRangeRuleClass() {
    if (Old)
      pvxRegisterHighlightClass("TpvxRangeHighlight", Old);
    else
      pvxUnregisterHighlightClass("TpvxRangeHighlight");
  }
};

// Little-endian pieces of a byte layout.
struct TBytes {
  std::string S;
  // Copies the value's bytes as they lie in memory, so the result is little-endian on a
  // little-endian host. Like the other writers it returns the object, so that calls can be chained
  // in stream order.
  TBytes& I32(int32_t V) {
    S.append(reinterpret_cast<const char*>(&V), 4);
    return *this;
  }
  TBytes& U8(uint8_t V) {
    S.push_back(static_cast<char>(V));
    return *this;
  }
  TBytes& F64(double V) {
    S.append(reinterpret_cast<const char*>(&V), 8);
    return *this;
  }
  // A 16-bit byte count and then the characters, without a terminator: "Sum" becomes 03 00 and
  // three letters, five bytes in all. Texts must stay within 65535 bytes for the count to fit.
  TBytes& Text(const std::string& V) {
    const uint16_t n = static_cast<uint16_t>(V.size());
    S.append(reinterpret_cast<const char*>(&n), 2);
    S += V;
    return *this;
  }
};

// One measure as the old layouts store it. With an empty Field and Calculated false it is read as
// a record counter, whatever Agr says.
struct TMeasureRecord {
  bool Calculated = false;
  std::string Field, Caption;
  TpvxAgrFunc Agr = af_Sum;
  TpvxDisplayAs Display = da_Value;
  bool Visible = true;
  // Low and high bound of each range. A bound of -1.7e308 or 1.7e308 means an open end and is read
  // as an infinity.
  std::vector<std::pair<double, double>> Ranges;
  TAlignment Alignment = taCenter;
  // Build writes the formula, and Order with it, for calculated measures only.
  std::string Formula, Filter;
  int32_t Order = 0;
};

// One field of the X or Y axis. The name "#MEASURES" stands for no field but marks the place of
// the measures among the fields.
struct TAxisRecord {
  std::string Name, Caption;
  bool MakeTotal = true;
  // 1 is read as ascending and 2 as descending.
  int32_t Order = 1;
  bool Expanded = true;
  TAlignment Alignment = taLeftJustify;
};

// A byte layout of version V (the version word included) as the old
// writer made it.
struct TByteLayout {
  uint16_t V = 12;
  int32_t SelMeasure = 1, SelCol = 2, SelRow = 1;
  std::vector<std::pair<std::string, std::string>> Page;
  std::vector<TAxisRecord> X, Y;
  std::vector<TMeasureRecord> M;
  // The outer position is the field's position in the cube, the inner numbers are the indexes of
  // the values that are filtered out. FilterTexts has the same shape with the values as text.
  std::vector<std::vector<int32_t>> FilterIndexes;    // V > 7 or V = 6
  std::vector<std::vector<std::string>> FilterTexts;  // otherwise
  bool HideCols = false, HideRows = true;
  uint8_t SortX = md_tsa_ByAxisValue, SortY = md_tsa_ByTotalValue;

  // Writes the parts in the order the reader takes them. Nothing in the stream names a part, so
  // one field too many or too few for version V shifts everything behind it.
  std::string Build() const {
    TBytes b;
    b.S.append(reinterpret_cast<const char*>(&V), 2);
    b.F64(45000.5);
    // With these 12 bytes the page count starts at offset 2 + 8 + 12 = 22, a position the test of
    // damaged layouts relies on; in versions up to 6 it starts at 10.
    if (V > 6) b.I32(SelMeasure).I32(SelCol).I32(SelRow);
    b.I32(static_cast<int32_t>(Page.size()));
    for (const auto& p : Page) b.Text(p.first).Text(p.second);
    // Both axes have the same form, X first.
    for (const auto* axis : {&X, &Y}) {
      b.I32(static_cast<int32_t>(axis->size()));
      for (const TAxisRecord& a : *axis) {
        b.Text(a.Name).Text(a.Caption).U8(a.MakeTotal).I32(a.Order).U8(a.Expanded);
        if (V >= 7) b.U8(a.Alignment);
      }
    }
    b.I32(static_cast<int32_t>(M.size()));
    for (const TMeasureRecord& m : M) {
      if (V >= 9) b.U8(m.Calculated);
      b.Text(m.Field).Text(m.Caption);
      // Versions 3 and 4 have a text in this place, later ones a 32-bit number, and versions 1 and
      // 2 nothing. The tests look at neither value; they are here to keep the following bytes in
      // place.
      if (V >= 3 && V < 5) b.Text("unused");
      if (V >= 5) b.I32(7);
      b.U8(m.Agr).U8(m.Display).U8(m.Visible);
      if (V >= 4) {
        b.I32(static_cast<int32_t>(m.Ranges.size()));
        for (const auto& r : m.Ranges) {
          // The first colour is the text's, the second the fill's. Versions 4 to 9 have the first
          // one only.
          b.F64(r.first).F64(r.second).I32(0x0000FF);
          if (V >= 10) b.I32(0x00FF00);
        }
      }
      if (V >= 7) b.U8(m.Alignment);
      // Does not ask for the version, though the flag that announces these fields is written from
      // version 9 on. Calculated must therefore stay false in layouts of older versions.
      if (m.Calculated) b.Text(m.Formula).I32(m.Order);
      // A record counter, neither calculated nor with a field, has no filter text, not even an
      // empty one.
      if (V >= 12 && (m.Calculated || !m.Field.empty())) b.Text(m.Filter);
    }
    // Version 7 went back to texts between 6 and 8, so the test is not a plain "from version 6
    // on".
    const bool byIndex = V > 7 || V == 6;
    if (byIndex) {
      b.I32(static_cast<int32_t>(FilterIndexes.size()));
      for (const auto& f : FilterIndexes) {
        b.I32(static_cast<int32_t>(f.size()));
        for (int32_t i : f) b.I32(i);
      }
    } else {
      b.I32(static_cast<int32_t>(FilterTexts.size()));
      for (const auto& f : FilterTexts) {
        b.I32(static_cast<int32_t>(f.size()));
        for (const std::string& t : f) b.Text(t);
      }
    }
    b.U8(HideCols).U8(HideRows);
    // Version 1 ends after the two flags above; the later ones end with these two bytes.
    if (V >= 2) b.U8(SortX).U8(SortY);
    return b.S;
  }
};

// Each test gets a fresh sales cube with a slice on it. Cube is declared before S, so the slice is
// destroyed first, while its cube still exists.
class OldLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The slice tests run without a script engine: the converted
    // procedures do not compile, and the messages saying so are kept here.
    OldShow = pvxSetShowMessageProc([this](const std::string& M) { Shown.push_back(M); });
    OpenSalesCube(Cube);
    S.SetCube(&Cube);
  }
  // The procedure set in SetUp holds a pointer to this fixture, so it must be gone before the
  // fixture is.
  void TearDown() override { pvxSetShowMessageProc(OldShow); }
  TpvxShowMessageProc OldShow;
  std::vector<std::string> Shown;
  bool LoadBytes(const std::string& ABytes) {
    TMemoryStream m;
    m.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
    // Writing leaves the position at the end; without this step the load would start behind the
    // last byte.
    m.SetPosition(0);
    return S.LoadFromStream(&m);
  }
  // Goes through the same LoadFromStream as the byte layouts, so the slice itself tells the two
  // forms apart by their content.
  bool LoadXML(const std::string& AText) { return LoadBytes("<?xml version=\"1.0\"?>" + AText); }
  std::vector<std::string> ScriptLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < S.GetScript()->Count(); ++i) lines.push_back(S.GetScript()->Strings(i));
    return lines;
  }
  // A layout over the sales cube using most of what version 12 offers.
  TByteLayout FullLayout() {
    TByteLayout l;
    l.Page = {{"Amount", "Amount"}};
    l.X = {{"Region", "Area", false, 1, false, taCenter}};
    // The measures come second on this axis, so their position after loading is 1, behind Product.
    l.Y = {{"Product", "Product", true, 2, true, taRightJustify}, {"#MEASURES", "", true, 1, true, taLeftJustify}};
    TMeasureRecord sum;
    sum.Field = "Amount";
    sum.Caption = "Sum";
    // Open below up to 10, and open above from 5: one open end of each kind.
    sum.Ranges = {{-1.7e308, 10.0}, {5.0, 1.7e308}};
    sum.Filter = "begin Result := True; end.";
    TMeasureRecord twice;
    twice.Calculated = true;
    twice.Caption = "Twice";
    twice.Agr = af_Max;
    twice.Formula = "begin Result := 2; end.";
    twice.Order = 3;
    TMeasureRecord counter;
    counter.Caption = "Rows";
    counter.Display = da_GrandTotalPercent;
    // The order matters: the procedures are named by the measure's index, so the filter of the
    // first becomes func_f0 and the formula of the second func_1.
    l.M = {sum, twice, counter};
    // One list, for the cube's first field, Region, with its value 0 filtered out.
    l.FilterIndexes = {{0}};
    return l;
  }
  TpvxCube Cube;
  TpvxSlice S;
};

}  // namespace

TEST_F(OldLayoutTest, ACalculatedMeasureOfVersionOneBecomesAProcedureInFrontOfTheScript) {
  S.SetScriptLanguage("PascalScript");
  ASSERT_TRUE(
      LoadXML("<slice><measure_fields>"
              "<m field_name=\"\" caption=\"Calc\" aggregate=\"af_Formula\" calculated=\"-1\" calculation_order=\"4\" "
              "formula=\"begin Result := 1; END.\" visible=\"-1\"/>"
              "<m field_name=\"Amount\" caption=\"Sum\" aggregate=\"af_Sum\" filter=\"begin Result := False; end.\"/>"
              "<m caption=\"Empty\" aggregate=\"af_Count\" calculated=\"1\"/>"
              "</measure_fields></slice>"));
  ASSERT_EQ(MeasuresOf(S)->GetCount(), 3);
  TpvxMeasureField* calc = MeasuresOf(S)->GetMeasure(0);
  EXPECT_EQ(calc->AgrFunc(), af_Formula);
  // "func_" and the measure's index for a formula, "func_f" and the index for a filter, so the two
  // cannot clash within one measure.
  EXPECT_EQ(calc->ScriptFunction(), "func_0");
  EXPECT_EQ(calc->ScriptOrder(), 4);
  // The measure's own aggregate is af_Formula already, so there is no other one to keep for the
  // totals.
  EXPECT_FALSE(calc->UseDifferentAggForTotals());
  EXPECT_EQ(MeasuresOf(S)->GetMeasure(1)->FilterScriptFunction(), "func_f1");
  EXPECT_EQ(MeasuresOf(S)->GetMeasure(1)->SliceField(), SliceFieldOf(S, "Amount"));
  // A calculated measure with another aggregate keeps it for its totals.
  EXPECT_TRUE(MeasuresOf(S)->GetMeasure(2)->UseDifferentAggForTotals());
  EXPECT_EQ(MeasuresOf(S)->GetMeasure(2)->AgrFuncForTotals(), af_Count);
  const std::vector<std::string> lines = ScriptLines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "procedure func_2(var Result: Variant);");
  // The measure has no formula, and its procedure gets an empty body.
  EXPECT_EQ(lines[1], "begin end;");
  EXPECT_EQ(lines[2], "procedure func_f1(var Result: Variant);");
  // The closing "end." of the old program becomes "end;", as a procedure inside a script needs. In
  // measure 0 it was written "END.", so the match ignores case.
  EXPECT_EQ(lines[3], "begin Result := False; end;");
  EXPECT_EQ(lines[4], "procedure func_0(var Result: Variant);");
  EXPECT_EQ(lines[5], "begin Result := 1; end;");
  EXPECT_EQ(lines[6], "begin");  // the empty program stays last
}

TEST_F(OldLayoutTest, VersionOneRegionsOptionsAndFieldsAreRead) {
  ASSERT_TRUE(LoadXML(
      "<slice>"
      "<selection col=\"1\" row=\"1\" measure=\"0\"/>"
      "<xaxis_fields><f field_name=\"Region\" caption=\"Area\" make_total=\"0\" order=\"2\" expanded=\"0\" "
      "alignment=\"taCenter\"/><f field_name=\"#MEASURES\"/><f field_name=\"Nowhere\"/></xaxis_fields>"
      "<yaxis_fields><f field_name=\"Product\" make_total=\"-1\" alignment=\"taSideways\"/></yaxis_fields>"
      "<measure_fields><m field_name=\"Amount\" caption=\"S\" aggregate=\"af_Bogus\" display=\"da_Nonsense\" "
      "alignment=\"taLeftJustify\"/><m field_name=\"Gone\" caption=\"G\" aggregate=\"af_Max\" visible=\"0\"/>"
      "</measure_fields>"
      "<options sort_x=\"md_tsa_ByTotalValue\" sort_y=\"unknown\" hide_col_zeros=\"-1\" hide_row_zeros=\"0\"/>"
      "<fields><field name=\"Region\" caption=\"Sales area\" Width=\"140\" PopupWidth=\"200\" "
      "SaveFiltersEnabledValues=\"0\"><v id=\"0\"/><v id=\"99\"/></field>"
      "<field name=\"Product\" SaveFiltersByValue=\"-1\" SaveFiltersEnabledValues=\"0\"><v value=\"Tea\"/></field>"
      "<field name=\"\"/><field name=\"Unknown\"/></fields>"
      "<sizes anything=\"1\"/>"
      "</slice>"));
  // "#MEASURES" is not a field and "Nowhere" is not in the cube; neither adds an axis field. The
  // first still places the measures, at position 1 behind Region.
  EXPECT_EQ(RegionNames(S.XAxisContainer()), "Region");
  EXPECT_EQ(S.MeasuresContainer()->Container(), S.XAxisContainer());
  EXPECT_EQ(S.MeasuresContainer()->Position(), 1);
  TpvxAxisField* region = S.XAxisContainer()->Fields()->GetItem(0);
  EXPECT_EQ(region->Caption(), "Area");
  EXPECT_EQ(region->SortDirection(), pvsd_Desc);
  EXPECT_EQ(region->TotalPosition(), pvtp_Hide);
  EXPECT_EQ(region->Alignment(), taCenter);
  // The expanded="0" of the axis field ends up as a state of the slice field.
  EXPECT_TRUE(SliceFieldOf(S, "Region")->Collapsed());
  TpvxAxisField* product = S.YAxisContainer()->Fields()->GetItem(0);
  EXPECT_EQ(product->SortDirection(), pvsd_Desc);  // no order: descending
  EXPECT_EQ(product->TotalPosition(), pvtp_After);
  EXPECT_EQ(product->Alignment(), taLeftJustify);  // an unknown name keeps the alignment
  ASSERT_EQ(MeasuresOf(S)->GetCount(), 2);
  TpvxMeasureField* sum = MeasuresOf(S)->GetMeasure(0);
  EXPECT_EQ(sum->AgrFunc(), af_Sum);      // an unknown aggregate: the sum
  EXPECT_EQ(sum->DisplayAs(), da_Value);  // an unknown display mode keeps the value
  EXPECT_EQ(sum->Alignment(), taLeftJustify);
  EXPECT_TRUE(sum->Visible());
  // The cube has no field "Gone", yet the measure stays in the list, without a slice field, so the
  // measures behind it would keep their indexes.
  EXPECT_EQ(MeasuresOf(S)->GetMeasure(1)->SliceField(), nullptr);
  EXPECT_FALSE(MeasuresOf(S)->GetMeasure(1)->Visible());
  EXPECT_EQ(S.XAxisContainer()->DefaultTypeSort(), md_tsa_ByTotalValue);
  // An unknown sort name gives the sort by axis value.
  EXPECT_EQ(S.YAxisContainer()->DefaultTypeSort(), md_tsa_ByAxisValue);
  EXPECT_TRUE(S.HideColZeros());
  EXPECT_FALSE(S.HideRowZeros());
  TpvxSliceField* rf = SliceFieldOf(S, "Region");
  EXPECT_EQ(rf->GetCaption(), "Sales area");
  EXPECT_EQ(rf->PopupWidth(), 200);
  // With SaveFiltersEnabledValues="0" the listed values are the ones filtered out: id 0 is off and
  // id 1, not listed, stays on. Id 99 is passed over without failing the load.
  EXPECT_FALSE(rf->GetUVFilterOf(0));
  EXPECT_TRUE(rf->GetUVFilterOf(1));
  // SaveFiltersByValue makes the list go by the value's text instead of its index.
  EXPECT_FALSE(SliceFieldOf(S, "Product")->GetUVFilterOfValue(Variant("Tea")));
  EXPECT_TRUE(SliceFieldOf(S, "Product")->GetUVFilterOfValue(Variant("Coffee")));
  EXPECT_EQ(S.SelectedCol(), 1);
  EXPECT_EQ(S.SelectedRowAdditionalTotal(), -1);
}

TEST_F(OldLayoutTest, VersionOneRangesBecomeRangeRules) {
  // Must stand before the load, which creates the rules by their registered class.
  TRangeRuleClass stub;
  ASSERT_TRUE(
      LoadXML("<slice><measure_fields><m field_name=\"Amount\" caption=\"S\" aggregate=\"af_Sum\">"
              "<RANGES><r low=\"-1.7e308\" high=\"1.7e308\" fill_color=\"255\" text_color=\"65280\"/>"
              "<r low=\"1\" high=\"2\" fill_color=\"3\" text_color=\"4\"/></RANGES>"
              "<Display_Format/></m></measure_fields></slice>"));
  ASSERT_EQ(MeasuresOf(S)->GetCount(), 1);
  TpvxCustomHighlights* rules = MeasuresOf(S)->GetMeasure(0)->Highlights();
  ASSERT_EQ(rules->Count(), 2);
  auto* open = dynamic_cast<TStubRangeRule*>(rules->Items(0));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Low, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(open->High, std::numeric_limits<double>::infinity());
  // 255 and 65280 differ, so exchanged fill and text colours would show.
  EXPECT_EQ(open->Fill, 255);
  EXPECT_EQ(open->Text, 65280);
  auto* closed = dynamic_cast<TStubRangeRule*>(rules->Items(1));
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->Low, 1.0);
  EXPECT_EQ(closed->High, 2.0);
}

TEST_F(OldLayoutTest, AByteLayoutOfVersionTwelveIsRead) {
  TRangeRuleClass stub;
  // Made before the load so that it hears what the load sends out. The whole layout, with all its
  // fields and measures, is to give one alert.
  TSliceAlerts alerts(&S);
  ASSERT_TRUE(LoadBytes(FullLayout().Build()));
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_FALSE(S.Loading());
  EXPECT_EQ(RegionNames(S.PageContainer()), "Amount");
  EXPECT_EQ(RegionNames(S.XAxisContainer()), "Region");
  EXPECT_EQ(RegionNames(S.YAxisContainer()), "Product");
  EXPECT_EQ(S.MeasuresContainer()->Container(), S.YAxisContainer());
  EXPECT_EQ(S.MeasuresContainer()->Position(), 1);
  TpvxAxisField* region = S.XAxisContainer()->Fields()->GetItem(0);
  EXPECT_EQ(region->Caption(), "Area");
  EXPECT_EQ(region->TotalPosition(), pvtp_Hide);
  EXPECT_EQ(region->SortDirection(), pvsd_Asc);
  EXPECT_EQ(region->Alignment(), taCenter);
  EXPECT_TRUE(SliceFieldOf(S, "Region")->Collapsed());
  EXPECT_EQ(S.YAxisContainer()->Fields()->GetItem(0)->SortDirection(), pvsd_Desc);
  ASSERT_EQ(MeasuresOf(S)->GetCount(), 3);
  TpvxMeasureField* sum = MeasuresOf(S)->GetMeasure(0);
  EXPECT_EQ(sum->Caption(), "Sum");
  EXPECT_EQ(sum->AgrFunc(), af_Sum);
  EXPECT_EQ(sum->FilterScriptFunction(), "func_f0");
  EXPECT_EQ(sum->Alignment(), taCenter);
  ASSERT_EQ(sum->Highlights()->Count(), 2);
  auto* r0 = dynamic_cast<TStubRangeRule*>(sum->Highlights()->Items(0));
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(r0->Low, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(r0->High, 10.0);
  // The stream has the text colour 0x0000FF first and the fill 0x00FF00 after it.
  EXPECT_EQ(r0->Fill, 0x00FF00);
  EXPECT_EQ(r0->Text, 0x0000FF);
  TpvxMeasureField* twice = MeasuresOf(S)->GetMeasure(1);
  // The calculated flag makes the measure a formula; the aggregate stored with it, af_Max, is kept
  // for the totals below.
  EXPECT_EQ(twice->AgrFunc(), af_Formula);
  EXPECT_EQ(twice->ScriptFunction(), "func_1");
  EXPECT_EQ(twice->ScriptOrder(), 3);
  EXPECT_EQ(twice->AgrFuncForTotals(), af_Max);
  TpvxMeasureField* rows = MeasuresOf(S)->GetMeasure(2);
  // The stored aggregate is af_Sum, the record's default, but without a field name the measure
  // counts records.
  EXPECT_EQ(rows->AgrFunc(), af_Count);
  EXPECT_EQ(rows->SliceField(), nullptr);
  EXPECT_EQ(rows->DisplayAs(), da_GrandTotalPercent);
  EXPECT_EQ(S.SelectedMeasure(), 1);
  EXPECT_EQ(S.SelectedCol(), 2);
  EXPECT_FALSE(S.HideColZeros());
  EXPECT_TRUE(S.HideRowZeros());
  EXPECT_EQ(S.YAxisContainer()->DefaultTypeSort(), md_tsa_ByTotalValue);
  const std::vector<std::string> lines = ScriptLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "procedure func_1(var Result: Variant);");
  EXPECT_EQ(lines[2], "procedure func_f0(var Result: Variant);");
  // The first field filter (the cube's first field) excludes value 0.
  TpvxSliceField* rf = SliceFieldOf(S, "Region");
  EXPECT_FALSE(rf->GetUVFilterOf(0));
  EXPECT_TRUE(rf->GetUVFilterOf(1));
}

// The versions lie on both sides of the changes: 6 and 7 for selection and alignments, 7 and 8 for
// filters by text or index, 8 and 9 for the calculated flag. Version 4 has the additional text of
// a measure, and version 1 is the shortest form.
TEST_F(OldLayoutTest, EachByteLayoutVersionReadsItsOwnFields) {
  struct TCase {
    uint16_t V;
    bool Selection, Alignments, CalculatedFlag;
  };
  for (const TCase c : {TCase{6, false, false, false}, TCase{7, true, true, false}, TCase{8, true, true, false},
                        TCase{9, true, true, true}, TCase{4, false, false, false}, TCase{1, false, false, false}}) {
    SCOPED_TRACE(c.V);
    TByteLayout l;
    l.V = c.V;
    l.X = {{"Region", "Region", true, 1, true, taCenter}};
    TMeasureRecord sum;
    sum.Field = "Amount";
    sum.Caption = "Sum";
    TMeasureRecord counter;  // no field name: a record counter before version 9
    counter.Caption = "Rows";
    counter.Calculated = c.CalculatedFlag;
    // Set in every case, but written only where the flag above is set.
    counter.Formula = "begin Result := 1; end.";
    l.M = {sum, counter};
    if (c.V > 7 || c.V == 6)
      l.FilterIndexes = {{1}};
    else
      l.FilterTexts = {{"South"}};
    // One slice serves all cases. Without the reset the column 2 selected by version 9 could still
    // be there in the case of version 4, which stores no selection.
    S.InternalSetSelected(0, 0, 0, 0, 0);
    ASSERT_TRUE(LoadBytes(l.Build()));
    EXPECT_EQ(S.SelectedCol(), c.Selection ? 2 : 0);
    // Without a stored alignment an axis field is left-aligned, and a measure, checked below,
    // right-aligned.
    EXPECT_EQ(S.XAxisContainer()->Fields()->GetItem(0)->Alignment(), c.Alignments ? taCenter : taLeftJustify);
    ASSERT_EQ(MeasuresOf(S)->GetCount(), 2);
    EXPECT_EQ(MeasuresOf(S)->GetMeasure(0)->Alignment(), c.Alignments ? taCenter : taRightJustify);
    EXPECT_EQ(MeasuresOf(S)->GetMeasure(1)->AgrFunc(), c.CalculatedFlag ? af_Formula : af_Count);
    // Index 1 of Region is "North", the value "South" index 2.
    TpvxSliceField* rf = SliceFieldOf(S, "Region");
    const int32_t excluded = c.V > 7 || c.V == 6 ? 1 : 2;
    // Goes over all values, so a filter left from the case before shows as well: version 6 turns
    // off index 1, and after version 7 only index 2 may be off.
    for (int32_t i = 0; i < rf->GetUVCount(); ++i) EXPECT_EQ(rf->GetUVFilterOf(i), i != excluded) << i;
  }
}

TEST_F(OldLayoutTest, DamagedByteLayoutsAreRefusedAndLeaveTheSliceClearedAndWorking) {
  const std::string good = FullLayout().Build();
  // Every cut inside the layout is refused.
  for (size_t cut = 2; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Accepts any Exception, as a cut can end the data in the middle of any part; the damaged
    // values further down must give EReadError.
    EXPECT_THROW(LoadBytes(good.substr(0, cut)), Exception);
    // The loading state must end even when the load is left by an exception, or the slice would
    // not work afterwards.
    EXPECT_FALSE(S.Loading());
    EXPECT_EQ(S.XAxisContainer()->FieldCount() + S.YAxisContainer()->FieldCount() + S.PageContainer()->FieldCount(), 0);
    EXPECT_EQ(MeasuresOf(S)->GetCount(), 0);
  }
  struct TCase {
    const char* What;
    // Changes the record before Build turns it into bytes, so the layout stays well formed but for
    // the one value. Version 13, for example, is written just like 12 apart from its version word.
    std::function<void(TByteLayout&)> Damage;
  };
  const TCase cases[] = {
      {"aggregate out of range", [](TByteLayout& l) { l.M[0].Agr = static_cast<TpvxAgrFunc>(200); }},
      {"display out of range", [](TByteLayout& l) { l.M[2].Display = static_cast<TpvxDisplayAs>(8); }},
      {"alignment out of range", [](TByteLayout& l) { l.X[0].Alignment = static_cast<TAlignment>(3); }},
      {"sort out of range", [](TByteLayout& l) { l.SortY = 3; }},
      {"more field filters than fields", [](TByteLayout& l) { l.FilterIndexes.assign(4, {}); }},
      {"unknown version", [](TByteLayout& l) { l.V = 13; }},
      {"version zero", [](TByteLayout& l) { l.V = 0; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TByteLayout l = FullLayout();
    c.Damage(l);
    EXPECT_THROW(LoadBytes(l.Build()), EReadError);
    EXPECT_EQ(MeasuresOf(S)->GetCount(), 0);
  }
  // Counts that promise more than the stream holds.
  for (size_t at : {size_t{2 + 8 + 12}, good.size() - 2 - 4 - 4 - 4}) {
    std::string bad = good;
    // Offset 22 holds the count of page fields, behind the version word, the date-sized double and
    // the three numbers of the selection; there the count becomes negative.
    const int32_t huge = at == 22 ? -1 : 0x7FFFFFFF;
    // Copied as bytes, since the offset need not be aligned for a 32-bit number.
    std::memcpy(&bad[at], &huge, 4);
    EXPECT_THROW(LoadBytes(bad), EReadError) << at;
  }
  // The slice still works: the next layout loads and computes.
  ASSERT_TRUE(LoadBytes(good));
  EXPECT_EQ(MeasuresOf(S)->GetCount(), 3);
  // More than one cell shows that the slice has not just read the layout but laid out its result
  // again.
  EXPECT_GT(S.GetColCount() * S.GetRowCount(), 1);
}

TEST_F(OldLayoutTest, WithoutACubeTheByteLayoutAddsNothing) {
  TpvxSlice lone;
  TMemoryStream m;
  const std::string bytes = FullLayout().Build();
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  EXPECT_THROW(lone.LoadFromStream(&m), EReadError);  // its field filter names a field the slice lacks
  TByteLayout l = FullLayout();
  // With no field filters left, nothing in the layout fails for want of a cube: the load succeeds,
  // and axis fields and measures whose names are not found are left out.
  l.FilterIndexes.clear();
  const std::string plain = l.Build();
  // The refused load has moved the position, and the old bytes are still in the stream; the second
  // layout has to start in an empty one.
  m.Clear();
  m.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  m.SetPosition(0);
  ASSERT_TRUE(lone.LoadFromStream(&m));
  EXPECT_EQ(lone.XAxisContainer()->FieldCount(), 0);
  // Even the record counter, which needs no field, is not added.
  EXPECT_EQ(MeasuresOf(lone)->GetCount(), 0);
}
