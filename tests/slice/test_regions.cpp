// Regions and their fields: moving a slice field between the page and the
// two axes, the measures band's position following the moves, and the
// settings of axis fields with their flags and their layout elements.
#include <gtest/gtest.h>

#include "foundation/pvxxml.h"
#include "support_slice.h"

namespace {

class RegionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenTestCube(Cube, {{"A", pvdt_String}, {"B", pvdt_String}, {"C", pvdt_String}, {"D", pvdt_String}},
                 {{Variant("a"), Variant("b"), Variant("c"), Variant("d")}});
    Slice.SetCube(&Cube);
    A = SliceFieldOf(Slice, "A");
    B = SliceFieldOf(Slice, "B");
    C = SliceFieldOf(Slice, "C");
    D = SliceFieldOf(Slice, "D");
    X = Slice.XAxisContainer();
    Y = Slice.YAxisContainer();
    Page = Slice.PageContainer();
    MC = Slice.MeasuresContainer();
  }
  // The field names of a region in list order.
  static std::string Names(TpvxFieldsContainer* R) {
    std::string s;
    for (int32_t i = 0; i < R->FieldCount(); ++i) s += R->Fields()->GetItem(i)->SliceField()->FieldName();
    return s;
  }
  // Puts the band into R at APosition.
  void Band(TpvxFieldsContainer* R, int16_t APosition) {
    MC->SetContainer(R);
    MC->SetPosition(APosition);
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceField *A, *B, *C, *D;
  TpvxAxisContainer *X, *Y;
  TpvxPageContainer* Page;
  TpvxMeasuresContainer* MC;
};

}  // namespace

TEST_F(RegionsTest, AFieldDraggedFromTheRowsLandsBeforeTheBandOfTheColumns) {
  Y->AddDimension(A);
  X->AddDimension(B);
  Band(X, 0);
  ASSERT_EQ(X->GetMeasuresLevel(), 0);
  TSliceAlerts alerts(&Slice);
  X->InsertFieldInPosition(A, 0, "", "");
  EXPECT_EQ(Names(X), "AB");
  EXPECT_EQ(Names(Y), "");
  EXPECT_EQ(MC->Position(), 1);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == (TpvxChangesInSlice{chs_CapXAxis, chs_CapYAxis}));
}

// The band's position may be kept past the last field (it is shown at the
// end); a field from the other axis dropped after the band there went to a
// list index past the end and was refused with an index error.
TEST_F(RegionsTest, AFieldDroppedAfterABandKeptPastTheEndGoesLast) {
  Y->AddDimension(A);
  X->AddDimension(B);
  Band(X, 2);
  ASSERT_EQ(X->GetMeasuresPosition(), 1);
  // Visible positions: B 0, band 1; 2 is after the band.
  X->InsertFieldInPosition(A, 2, "", "");
  EXPECT_EQ(Names(X), "BA");
  EXPECT_EQ(Names(Y), "");
  EXPECT_EQ(MC->Position(), 1);
  // Before the band, at its visible place.
  Y->AddDimension(C);
  Band(X, 5);
  X->InsertFieldInPosition(C, 2, "", "");
  EXPECT_EQ(Names(X), "BAC");
  EXPECT_EQ(MC->Position(), 3);
}

TEST_F(RegionsTest, DroppingAFieldOnItsOwnPlaceBehindTheBandMovesOnlyTheBand) {
  X->AddDimension(A);
  X->AddDimension(B);
  Band(X, 1);  // A | band | B
  TSliceAlerts alerts(&Slice);
  // Visible positions: A 0, band 1, B 2; dropping A at 2 puts it behind the band.
  X->InsertFieldInPosition(A, 2, "", "");
  EXPECT_EQ(Names(X), "AB");
  EXPECT_EQ(MC->Position(), 0);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_FALSE(alerts.Alerts[0].Changes.Contains(chs_CapXAxis));
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_MeasuresFieldPosition));
}

TEST_F(RegionsTest, MovesInsideARegionKeepTheBandBesideItsNeighbours) {
  struct TCase {
    int16_t Band;      // before the move; fields A, B, C
    int16_t From, To;  // list indexes, To counted after the move
    bool BeforeBand;
    const char* Order;
    int16_t BandAfter;
  };
  const TCase cases[] = {
      {2, 2, 0, true, "CAB", 3},   // the last to the front, band before it
      {3, 0, 2, false, "BCA", 2},  // the first behind the band at the end
      {3, 0, 2, true, "BCA", 3},   // the first to the end, still before the band
      {1, 1, 0, true, "BAC", 2},   // B swaps with A, the band stays before C
      {0, 2, 1, true, "ACB", 0},   // the band at the front is not touched
  };
  for (const TCase& c : cases) {
    X->Fields()->Clear();
    for (TpvxSliceField* f : {A, B, C}) X->AddDimension(f);
    Band(X, c.Band);
    X->InsertField(X->Fields()->GetItem(c.From)->SliceField(), c.To, "", "", c.BeforeBand);
    EXPECT_EQ(Names(X), c.Order) << c.From << "->" << c.To;
    EXPECT_EQ(MC->Position(), c.BandAfter) << c.From << "->" << c.To;
  }
}

TEST_F(RegionsTest, AFieldTakenToThePageKeepsItsSettings) {
  X->AddDimension(A, "", "My A");
  TpvxAxisField* f = X->Fields()->GetItem(0);
  f->SetSortDirection(pvsd_Desc);
  f->SetTotalPosition(pvtp_After);
  f->SetAdditionalTotalFunctions({af_Sum, af_Max});
  TSliceAlerts alerts(&Slice);
  EXPECT_EQ(Page->AddFilterField(A, "", ""), 0);
  ASSERT_EQ(Page->FieldCount(), 1);
  EXPECT_EQ(Page->Fields()->GetItem(0), f);
  EXPECT_EQ(f->Owner(), Page->Fields());
  EXPECT_EQ(f->SortDirection(), pvsd_Desc);
  EXPECT_EQ(f->TotalPosition(), pvtp_After);
  EXPECT_EQ(f->Caption(), "My A");
  EXPECT_EQ(f->CountAdditionalTotalFunctions(), 2);
  EXPECT_EQ(X->FieldCount(), 0);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == (TpvxChangesInSlice{chs_Page, chs_CapXAxis}));
}

TEST_F(RegionsTest, RemovingAFieldInFrontOfTheBandKeepsItsNeighbourBehind) {
  for (TpvxSliceField* f : {A, B, C}) X->AddDimension(f);
  Band(X, 2);  // A B | band | C
  X->RemoveFieldByIndex(1);
  EXPECT_EQ(MC->Position(), 1);
  X->RemoveFieldByIndex(1);  // C, behind the band
  EXPECT_EQ(MC->Position(), 1);
  TSliceAlerts alerts(&Slice);
  X->RemoveFieldByIndex(5);
  X->RemoveField(D);
  EXPECT_TRUE(alerts.Alerts.empty()) << "nothing to remove, nothing sent";
}

TEST_F(RegionsTest, BandPositionAndLevelAnswers) {
  Page->AddFilterField(A, "", "");
  Page->AddFilterField(B, "", "");
  ASSERT_EQ(MC->Container(), Page);
  MC->StorePosition(-1);
  EXPECT_EQ(Page->GetMeasuresPosition(), 2);
  EXPECT_EQ(Page->GetMeasuresLevel(), 0);
  EXPECT_EQ(X->GetMeasuresPosition(), -1);
  EXPECT_EQ(X->GetMeasuresLevel(), -1);
  MC->StorePosition(7);
  EXPECT_EQ(Page->GetMeasuresLevel(), 2);
}

TEST_F(RegionsTest, InsertingTheBandAtItsOwnPlaceClosesAnEmptyBracket) {
  X->AddDimension(A);
  Band(X, 1);
  TSliceAlerts alerts(&Slice);
  EXPECT_EQ(X->InsertMeasuresField(1), 1);
  EXPECT_TRUE(alerts.Alerts.empty());
  EXPECT_EQ(X->InsertMeasuresField(0), 0);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes ==
              (TpvxChangesInSlice{chs_MeasuresFieldPosition, chs_Fact, chs_NeedFillVisibleX, chs_XAxis}));
  // Moving it to the rows sends the flags of both axes.
  alerts.Clear();
  Y->AddMeasuresField();
  EXPECT_EQ(MC->Container(), Y);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_NeedFillVisibleX));
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_NeedFillVisibleY));
}

TEST_F(RegionsTest, TheBandStaysWhileTheCubeIsClosed) {
  TpvxCube closed;
  TpvxSlice slice;
  slice.SetCube(&closed);
  TSliceAlerts alerts(&slice);
  slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
  EXPECT_EQ(slice.MeasuresContainer()->Container(), slice.PageContainer());
  EXPECT_TRUE(alerts.Alerts.empty());
}

TEST_F(RegionsTest, ABadIndexLeavesEveryRegionAsItWas) {
  Y->AddDimension(A);
  EXPECT_THROW(X->InsertField(A, 3, "", "", true), EListError);
  EXPECT_EQ(Names(Y), "A");
  EXPECT_EQ(Names(X), "");
  EXPECT_EQ(Slice.ChangeCount(), 0);
  X->AddDimension(B);
  EXPECT_THROW(X->InsertField(B, 2, "", "", true), EListError) << "a move goes no further than the end";
  EXPECT_EQ(Names(X), "B");
}

// Appending a field that the region holds already moves it to the end, the
// same through every way of appending: AddDimension, InsertDimension and
// InsertField at the field count, AddFilterField and InsertFilterField at
// the count. Compared with a plain list model: take the field out, append
// it; the band keeps the fields in front of it (at the end it stays last).
TEST_F(RegionsTest, AppendingAFieldOfTheRegionMovesItToTheEndAlike) {
  enum TOp { opAddDimension, opInsertDimension, opInsertFieldX, opAddFilterField, opInsertFilterField };
  const char* const opNames[] = {"AddDimension", "InsertDimension(count)", "InsertField(count)", "AddFilterField",
                                 "InsertFilterField(count)"};
  for (int16_t own = 0; own < 3; ++own)
    for (int16_t band = -1; band <= 3; ++band)
      for (const TOp op : {opAddDimension, opInsertDimension, opInsertFieldX, opAddFilterField, opInsertFilterField}) {
        SCOPED_TRACE(std::string(opNames[op]) + " of field " + std::to_string(own) + ", band " + std::to_string(band));
        TpvxSlice slice;
        slice.SetCube(&Cube);
        const bool page = op == opAddFilterField || op == opInsertFilterField;
        TpvxFieldsContainer* region =
            page ? static_cast<TpvxFieldsContainer*>(slice.PageContainer()) : slice.XAxisContainer();
        for (const char* name : {"A", "B", "C"})
          region->InsertField(SliceFieldOf(slice, name), region->FieldCount(), "", "", true);
        TpvxMeasuresContainer* mc = slice.MeasuresContainer();
        mc->SetContainer(band < 0 ? static_cast<TpvxFieldsContainer*>(slice.YAxisContainer()) : region);
        if (band >= 0) mc->SetPosition(band);
        TpvxAxisField* moving = region->Fields()->GetItem(own);
        TpvxSliceField* f = moving->SliceField();
        std::string order = "ABC";
        order.erase(static_cast<size_t>(own), 1);
        order += f->FieldName();
        // Out, the band keeping the fields in front of it; back in at the end,
        // before a band that stands last.
        const int16_t out = static_cast<int16_t>(own < band ? band - 1 : band);
        const int16_t bandAfter = out == 2 ? 3 : out;

        TSliceAlerts alerts(&slice);
        int32_t index = 2;
        switch (op) {
          case opAddDimension: index = slice.XAxisContainer()->AddDimension(f); break;
          case opInsertDimension: slice.XAxisContainer()->InsertDimension(f, region->FieldCount()); break;
          case opInsertFieldX: region->InsertField(f, static_cast<int16_t>(region->FieldCount()), "", "", true); break;
          case opAddFilterField: index = slice.PageContainer()->AddFilterField(f, "", ""); break;
          case opInsertFilterField: slice.PageContainer()->InsertFilterField(f, region->FieldCount(), "", ""); break;
        }
        EXPECT_EQ(Names(region), order);
        EXPECT_EQ(index, 2);
        EXPECT_EQ(region->Fields()->GetItem(2), moving) << "the same field object, with its settings";
        if (band >= 0) {
          EXPECT_EQ(mc->Position(), bandAfter);
        }
        const bool moved = own != 2 || band == 2;
        ASSERT_EQ(alerts.Alerts.size(), moved ? 1u : 0u) << "one change bracket";
        if (own != 2) {
          EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(page ? chs_Page : chs_CapXAxis));
        }
        EXPECT_EQ(slice.ChangeCount(), 0);
        slice.SetCube(nullptr);
      }
}

TEST_F(RegionsTest, CaptionWidthAndAlignmentFollowTheRegion) {
  X->AddDimension(A);
  TpvxAxisField* f = X->Fields()->GetItem(0);
  TSliceAlerts alerts(&Slice);
  f->SetCaptionWidth(60);
  f->SetCaptionWidth(static_cast<int16_t>(Slice.DefaultColWidth()));
  EXPECT_EQ(f->GetCaptionWidth(), Slice.DefaultColWidth());
  Slice.SetDefaultColWidth(77);
  EXPECT_EQ(f->GetCaptionWidth(), 77) << "a stored 0 follows the default";
  f->SetAlignment(taCenter);
  f->SetAlignment(taCenter);
  ASSERT_EQ(alerts.Alerts.size(), 4u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == TpvxChangesInSlice{chs_CapXWidth});
  EXPECT_TRUE(alerts.Alerts[3].Changes == TpvxChangesInSlice{chs_CapXWidth});
}

TEST_F(RegionsTest, AxisFieldSettersSendTheFlagsOfTheirRegion) {
  X->AddDimension(A);
  Y->AddDimension(B);
  Page->AddFilterField(C, "", "");
  TSliceAlerts alerts(&Slice);
  struct TCase {
    TpvxAxisField* Field;
    std::function<void(TpvxAxisField*)> Set;
    TpvxChangesInSlice Changes;
  };
  auto sort = [](TpvxAxisField* F) { F->SetSortDirection(pvsd_Desc); };
  auto total = [](TpvxAxisField* F) { F->SetTotalPosition(pvtp_Hide); };
  auto fromMeasure = [](TpvxAxisField* F) { F->SetUseTotalPositionFromMeasure(true); };
  auto totals = [](TpvxAxisField* F) { F->SetAdditionalTotalFunctions({af_Min}); };
  const TCase cases[] = {
      {X->Fields()->GetItem(0), sort, {chs_XSortDirection}},
      {Y->Fields()->GetItem(0), sort, {chs_YSortDirection}},
      {Page->Fields()->GetItem(0), sort, {chs_None}},
      {X->Fields()->GetItem(0), total, {chs_XTotalPosition}},
      {Y->Fields()->GetItem(0), fromMeasure, {chs_YTotalPosition}},
      {X->Fields()->GetItem(0), totals, {chs_CapMeasures, chs_CapXAxis}},
      {Page->Fields()->GetItem(0), totals, {chs_CapMeasures, chs_None}},
  };
  for (const TCase& c : cases) {
    alerts.Clear();
    c.Set(c.Field);
    ASSERT_EQ(alerts.Alerts.size(), 1u);
    EXPECT_TRUE(alerts.Alerts[0].Changes == c.Changes) << alerts.Alerts[0].Changes.ToBits();
    alerts.Clear();
    c.Set(c.Field);
    EXPECT_TRUE(alerts.Alerts.empty()) << "the same value again opens no bracket";
  }
}

TEST_F(RegionsTest, AdditionalTotalsByPosition) {
  X->AddDimension(A);
  TpvxAxisField* f = X->Fields()->GetItem(0);
  f->SetAdditionalTotalFunctions({af_Max, af_Sum});
  EXPECT_EQ(f->GetAdditionalTotalFunction(0), af_Sum);
  EXPECT_EQ(f->GetAdditionalTotalFunction(1), af_Max);
  EXPECT_EQ(f->GetAdditionalTotalFunction(2), af_None);
  f->SetAdditionalTotalFunctions({af_Count});
  EXPECT_EQ(f->GetAdditionalTotalFunction(1), af_None);
}

TEST_F(RegionsTest, AxisFieldsRoundTripThroughTheirElements) {
  X->AddDimension(A, "nameA", "Caption A");
  X->AddDimension(B);
  TpvxAxisField* a = X->Fields()->GetItem(0);
  a->SetSortDirection(pvsd_Desc);
  a->SetTotalPosition(pvtp_After);
  a->SetUseTotalPositionFromMeasure(true);
  a->SetAdditionalTotalFunctions({af_Sum, af_Avg});
  a->SetAlignment(taRightJustify);
  a->SetCaptionWidth(55);
  TpvxXMLItem item;
  X->SaveToXML(&item);
  EXPECT_EQ(item.Name(), "xaxis_fields");
  // The fields' element first, then the axis' own additional grand totals.
  ASSERT_EQ(item.Count(), 2);
  EXPECT_EQ(item.GetItems(1)->Name(), "AdditionalGrandTotals");
  TpvxXMLItem* fields = item.GetItems(0);
  ASSERT_EQ(fields->Count(), 2);
  EXPECT_EQ(fields->GetItems(0)->GetProp("field_name"), "A");
  EXPECT_EQ(fields->GetItems(0)->GetProp("SortDirection"), "pvsd_Desc");
  EXPECT_EQ(fields->GetItems(1)->Find("AdditionalTotals"), 0) << "written also when empty";

  // An entry naming a field the cube lacks is dropped.
  TpvxXMLItem* ghost = fields->Add();
  ghost->SetName("field");
  ghost->SetProp("field_name", "NoSuchField");
  Y->LoadFromXML(&item);
  ASSERT_EQ(Y->FieldCount(), 2);
  TpvxAxisField* r = Y->Fields()->GetItem(0);
  EXPECT_EQ(r->SliceField(), A);
  EXPECT_EQ(r->Name(), "nameA");
  EXPECT_EQ(r->Caption(), "Caption A");
  EXPECT_EQ(r->SortDirection(), pvsd_Desc);
  EXPECT_EQ(r->TotalPosition(), pvtp_After);
  EXPECT_TRUE(r->UseTotalPositionFromMeasure());
  EXPECT_TRUE(r->AdditionalTotalFunctions() == (TpvxSetAgrFunc{af_Sum, af_Avg}));
  EXPECT_EQ(r->Alignment(), taRightJustify);
  EXPECT_EQ(r->GetCaptionWidth(), 55);
  EXPECT_EQ(Y->Fields()->GetItem(1)->AdditionalTotalFunctions().Count(), 0);

  // Unknown names keep what the field has.
  TpvxXMLItem odd;
  odd.SetName("field");
  odd.SetProp("field_name", "B");
  odd.SetProp("SortDirection", "sideways");
  odd.SetProp("alignment", "nowhere");
  odd.SetProp("caption", "Bee");
  TpvxAxisField keep(Y->Fields());
  keep.SetAlignment(taCenter);
  keep.LoadFromXML(&odd);
  EXPECT_EQ(keep.SortDirection(), pvsd_Asc);
  EXPECT_EQ(keep.Alignment(), taCenter);
  EXPECT_EQ(keep.Name(), "Bee") << "an empty name takes the caption";
}
