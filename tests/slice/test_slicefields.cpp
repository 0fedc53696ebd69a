// The slice field list (one slice field per cube field and sub-field, two
// orders, look-ups, tree and layout element) and the slice fields' own
// settings.
#include <gtest/gtest.h>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxxml.h"
#include "support_slice.h"

namespace {

// Holds a slice over a cube whose date field is split in three, so the field list has fixed places
// that the tests use as numbers: 0 is Day, 1 to 3 are its year, quarter and month, 4 is zeta and 5
// is Alpha. The mixed case of the last two names shows which comparisons heed case.
class SliceFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenTestCube(Cube, {{"Day", pvdt_Date}, {"zeta", pvdt_String}, {"Alpha", pvdt_String}},
                 {{Variant::FromDate(45000), Variant("x"), Variant("p")},
                  {Variant::FromDate(45400), Variant("y"), Variant("q")},
                  {Variant::FromDate(45400), Variant("z"), Variant("p")}});
    SplitDates(Cube, 0, {odt_Year, odt_Quarter, odt_Month});
    Slice.SetCube(&Cube);
    Fields = Slice.SliceFields();
  }
  // Joins the field names in the sorted order with blanks, so that a whole order can be compared
  // as one string.
  std::string SortedNames() const {
    std::string s;
    for (int32_t i = 0; i < Fields->Count(); ++i) s += (s.empty() ? "" : " ") + Fields->GetItemsByOrder(i)->FieldName();
    return s;
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceFields* Fields = nullptr;
};

}  // namespace

TEST_F(SliceFieldsTest, ASplitDateFieldGivesItsOwnFieldThenItsParts) {
  ASSERT_EQ(Fields->Count(), 6);
  EXPECT_EQ(Fields->GetItem(0)->FieldName(), "Day");
  auto* first = dynamic_cast<TpvxSliceDateSplitCubeField*>(Fields->GetItem(1));
  ASSERT_NE(first, nullptr);
  TpvxAttributeFields* parts = static_cast<TpvxCommonField*>(Cube.Fields()->GetItem(0))->Fields();
  // Compares pointers: slice field 1 + i must stand for part i of the cube field itself, not
  // merely for one of the same name.
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<TpvxCommonSliceCubeField*>(Fields->GetItem(1 + i))->CubeField(), parts->GetItem(i));
  EXPECT_EQ(Fields->GetItem(4)->FieldName(), "zeta");
  EXPECT_GT(Fields->GetItem(1)->GetUVCount(), 0);

  // Adding a field again finds its slice fields in place.
  EXPECT_EQ(Fields->AddCubeField(Cube.Fields()->GetItem(0)), 6);
  EXPECT_EQ(Fields->Count(), 6);

  // The caller owns the tree that is returned. Its first node is Day with the three parts as
  // children, so the node next to Day is zeta, field 4 of the flat list.
  std::unique_ptr<TpvxTree> tree(Fields->BuildTree());
  PpvxTreeNode day = tree->GetFirst();
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->Data, Fields->GetItem(0));
  int children = 0;
  for (PpvxTreeNode n = day->FirstChild; n; n = n->NextSibling) ++children;
  EXPECT_EQ(children, 3);
  EXPECT_EQ(day->NextSibling->Data, Fields->GetItem(4));
}

TEST_F(SliceFieldsTest, TheSortedOrderFollowsTheRule) {
  Fields->GetItem(2)->SetCaption("alpha");  // a part of Day, captioned like the field Alpha
  Slice.SetFieldsOrder(pvfloByFieldDisplayLabel);
  // Equal captions without case keep their index order.
  EXPECT_EQ(Fields->GetItemsByOrder(0), Fields->GetItem(2));
  EXPECT_EQ(Fields->GetItemsByOrder(1), Fields->GetItem(5));

  // A caption change moves the field under this rule only.
  Fields->GetItem(2)->SetCaption("zz");
  // "zz" comes after "zeta", so the field goes from the first place to the last of six.
  EXPECT_EQ(Fields->GetItemsByOrder(5), Fields->GetItem(2));
  Slice.SetFieldsOrder(pvfloByFieldName);
  const std::string byName = SortedNames();
  // "Aaa" would lead a list sorted by caption; sorted by name, the order must not move.
  Fields->GetItem(0)->SetCaption("Aaa");
  EXPECT_EQ(SortedNames(), byName);

  Slice.SetFieldsOrder(pvfloCustom);
  EXPECT_EQ(Fields->GetItemsByOrder(0), Fields->GetItem(0)) << "no handler: index order";
  // The negated comparison turns the order around. The handler is given field names: with
  // captions, the "zz" of field 2 would win over "zeta".
  Slice.OnFieldsListSortCompare = [](const std::string& A, const std::string& B) { return -A.compare(B); };
  // Leaving the custom rule and coming back makes the list sort anew, now with the handler in
  // place.
  Slice.SetFieldsOrder(pvfloByDataSet);
  Slice.SetFieldsOrder(pvfloCustom);
  EXPECT_EQ(Fields->GetItemsByOrder(0)->FieldName(), "zeta");
}

TEST_F(SliceFieldsTest, LookUps) {
  EXPECT_EQ(Fields->GetItemByCaption("ALPHA"), Fields->GetItem(5));
  // The look-up by caption ignores case, while the look-up by name is exact.
  EXPECT_EQ(Fields->GetItemByName("ALPHA"), nullptr);
  EXPECT_EQ(Fields->GetItemByName("Alpha"), Fields->GetItem(5));
  // Starts at 0 so that the -1 seen afterwards must have been written by the failing Find.
  int32_t at = 0;
  EXPECT_FALSE(Fields->Find("nope", at));
  EXPECT_EQ(at, -1);
  EXPECT_EQ(Fields->GetItemByCubeField(nullptr), nullptr);
  // Cube field 1 is slice field 4, because the three date parts lie between Day and zeta.
  EXPECT_EQ(Fields->IndexOfCubeField(Cube.Fields()->GetItem(1)), 4);
  EXPECT_THROW(Fields->GetItem(6), EListError);
}

TEST_F(SliceFieldsTest, FieldsElementLoadsKnownNamesOnly) {
  TpvxSliceField* alpha = SliceFieldOf(Slice, "Alpha");
  alpha->SetCaption("Greek");
  alpha->SetHeight(30);
  alpha->SetWidth(44);
  alpha->StoreCollapsed(true);
  TpvxXMLItem item;
  Fields->SaveToXML(&item);
  ASSERT_EQ(item.Name(), "fields");
  ASSERT_EQ(item.Count(), 6);
  // An element for a field that no cube here has; loading must pass over it without an error.
  TpvxXMLItem* ghost = item.Add();
  ghost->SetName("field");
  ghost->SetProp("name", "Gone");

  TpvxCube cube2;
  // This cube's date is not split, so the saved year, quarter and month find no field either. Only
  // Day, zeta and Alpha take their settings.
  OpenTestCube(cube2, {{"Day", pvdt_Date}, {"zeta", pvdt_String}, {"Alpha", pvdt_String}},
               {{Variant::FromDate(45000), Variant("x"), Variant("p")}});
  TpvxSlice other;
  other.SetCube(&cube2);
  other.SliceFields()->LoadFromXML(&item);
  TpvxSliceField* loaded = SliceFieldOf(other, "Alpha");
  EXPECT_EQ(loaded->Caption(), "Greek");
  EXPECT_EQ(loaded->Height(), 30);
  EXPECT_EQ(loaded->Width(), 44);
  EXPECT_TRUE(loaded->Collapsed());
  EXPECT_EQ(SliceFieldOf(other, "zeta")->Caption(), "zeta");

  // Without "Collapsed" both flags stay, whatever "CollapsedSubGroup" says.
  TpvxXMLItem field;
  field.SetName("field");
  field.SetBoolProp("CollapsedSubGroup", true);
  loaded->LoadFromXML(&field);
  EXPECT_TRUE(loaded->Collapsed());
  EXPECT_FALSE(loaded->CollapsedSubGroup());
  EXPECT_EQ(loaded->Caption(), "Alpha") << "an empty caption shows the name";
}

TEST_F(SliceFieldsTest, BandSizesStoreTheDefaultAsZeroAndFollowIt) {
  TpvxSliceField* f = SliceFieldOf(Slice, "zeta");
  TSliceAlerts alerts(&Slice);
  f->SetHeight(25);
  // Setting the default height is stored as 0, which means "follow the slice's default", and
  // counts as a change from 25. Repeating it changes nothing, so two alerts come from three calls.
  f->SetHeight(static_cast<int16_t>(Slice.DefaultRowHeight()));
  EXPECT_EQ(f->Height(), 0);
  f->SetHeight(static_cast<int16_t>(Slice.DefaultRowHeight()));
  ASSERT_EQ(alerts.Alerts.size(), 2u);
  EXPECT_TRUE(alerts.Alerts[1].Changes == TpvxChangesInSlice{chs_XHeight});
  f->SetWidthSubGroup(9);
  // Heights concern the X axis and widths the Y axis, hence the different flags.
  EXPECT_TRUE(alerts.Alerts.back().Changes == TpvxChangesInSlice{chs_YWidth});
}

TEST_F(SliceFieldsTest, ShowAllValuesRebuildsTheAxisThatShowsTheField) {
  TpvxSliceField* f = SliceFieldOf(Slice, "zeta");
  TSliceAlerts alerts(&Slice);
  f->SetShowAllValues(true);
  EXPECT_TRUE(alerts.Alerts.empty()) << "outside the axes only the flag changes";
  // Placing the field sends its own alerts, which are cleared so that only the flag's rebuild is
  // counted.
  Slice.YAxisContainer()->AddDimension(f);
  alerts.Clear();
  f->SetShowAllValues(false);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == TpvxChangesInSlice{chs_CapYAxis});
}

TEST_F(SliceFieldsTest, ValuesRecordsAndFilterForwardToTheCube) {
  TpvxSliceField* f = SliceFieldOf(Slice, "Alpha");
  EXPECT_EQ(f->GetUVCount(), 2);
  EXPECT_EQ(f->GetUVCaption(1), "q");
  // The values of the three records are p, q, p: two distinct ones, with record 2 pointing back to
  // index 0.
  EXPECT_EQ(f->GetUVIndexFromRec(2), 0);
  EXPECT_EQ(f->GetUVValueFromRec(1).AsString(), "q");
  EXPECT_EQ(f->GetDataType(), pvdt_String);
  EXPECT_TRUE(f->GetCurrentValue().IsEmpty());
  Slice.SliceFields()->SetRow(1);
  EXPECT_EQ(f->GetCurrentCaption(), "q");
  Slice.SliceFields()->SetRow(-1);

  TSliceAlerts alerts(&Slice);
  Slice.FilterManager()->StartChangeExt();
  f->SetUVFilterOf(0, false);
  Slice.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  EXPECT_FALSE(f->GetUVFilterOf(0));
  EXPECT_EQ(f->GetUVFilteredValuesCount(), 1);
  // Switching off p at index 0 removes records 0 and 2 and leaves the one with q.
  EXPECT_EQ(Slice.FilterManager()->GoodRecCount(), 1);
  ASSERT_EQ(alerts.Alerts.size(), 1u);

  // The value tree is built after the filter was set and still lists both values, the one switched
  // off included.
  std::unique_ptr<TpvxTree> tree(f->BuildUVTree(false));
  int n = 0;
  for (PpvxTreeNode c = tree->GetFirst(); c; c = c->NextSibling, ++n) EXPECT_EQ(c->Tag, UVTUV);
  EXPECT_EQ(n, 2);
}

TEST(SliceFieldsNoCube, FieldsWithoutACubeFieldOfferNoFilter) {
  TpvxSlice slice;
  // A calculated field has a slice but no cube field to forward to, so each question must get a
  // neutral answer: no filter, an empty name, a grayed group and -1 for a record's value index.
  TpvxSliceCalcField f(&slice);
  EXPECT_FALSE(f.UVFilterSupport());
  EXPECT_EQ(f.GetUVFilterType(), uvft_None);
  EXPECT_EQ(f.GetFieldName(), "");
  EXPECT_EQ(f.GetUVFilterStateOfGroup(0), cbGrayed);
  EXPECT_EQ(f.GetUVIndexFromRec(0), -1);
}
