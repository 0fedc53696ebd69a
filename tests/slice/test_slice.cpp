// The slice component and its change bracket: links to cube and filter
// manager, the alerts it follows, the four recalculation paths with their
// rebuild steps, and the one alert per outermost bracket.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "support_slice.h"

namespace {

// Builds a region set from a braced list, so that a table row or an expectation can name its
// regions in place; Regions({}) gives the empty set that size changes are held against.
TpvxRegionsOfField Regions(std::initializer_list<TpvxRegionOfField> R) { return TpvxRegionsOfField(R); }

// Gives each test a slice already linked to an open sales cube with its three slice fields,
// Region, Product and Amount, and nothing placed on the axes. The cube is declared before the
// slice, so the slice is destroyed first and never outlives the cube it is linked to. Listeners
// are attached inside the tests, after SetUp, so the alerts of linking and opening are not in
// their counts.
class SliceTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
  }
  // Closes one bracket holding AChanges.
  void Bracket(const TpvxChangesInSlice& AChanges) {
    // With no other bracket open, this pair is the outermost one, so the recalculation and its
    // alert have run by the time StopChange returns. An error raised in a recalculation step
    // leaves through this call, which the failure tests rely on.
    Slice.StartChange();
    Slice.StopChange(AChanges);
  }
  TpvxCube Cube;
  TpvxSlice Slice;
};

}  // namespace

TEST(SliceLinks, ANewSliceOwnsAnEmptyFilterManagerAndNoFields) {
  TpvxSlice slice;
  ASSERT_NE(slice.FilterManager(), nullptr);
  EXPECT_TRUE(slice.OwnsFilterManager());
  EXPECT_EQ(slice.FilterManager()->GetCube(), nullptr);
  EXPECT_EQ(slice.SliceFields()->Count(), 0);
  EXPECT_EQ(slice.LastRecalcPath(), rcp_Full);
  EXPECT_EQ(slice.ChangeCount(), 0);
  // Before any layout, the measures belong to the page region and not to an axis.
  EXPECT_EQ(slice.MeasuresContainer()->Container(), slice.PageContainer());
}

TEST(SliceLinks, OpeningTheCubeGivesOneFullAlertAndOneFieldPerCubeField) {
  TpvxCube cube;
  TpvxSlice slice;
  slice.SetCube(&cube);
  EXPECT_EQ(slice.SliceFields()->Count(), 0) << "an inactive cube leaves the slice empty";
  // Attached only after the closed cube was linked, so the single alert counted below is the one
  // that the opening causes.
  TSliceAlerts alerts(&slice);
  OpenSalesCube(cube);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_All);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_FilterManagerChanged));
  EXPECT_TRUE(alerts.Alerts[0].Regions.Empty());
  ASSERT_EQ(slice.SliceFields()->Count(), 3);
  EXPECT_EQ(slice.SliceFields()->GetItem(0)->FieldName(), "Region");
  EXPECT_EQ(slice.SliceFields()->GetItem(2)->FieldName(), "Amount");

  // Date parts of a field become slice fields of their own.
  alerts.Clear();
  TpvxCube dated;
  // The slice moves to a second cube that is still closed; its fields arrive with the opening and
  // the date split that follow.
  slice.SetCube(&dated);
  OpenTestCube(dated, {{"Day", pvdt_Date}, {"Amount", pvdt_Double}},
               {{Variant::FromDate(45000), Variant(1.0)}, {Variant::FromDate(45100), Variant(2.0)}});
  SplitDates(dated, 0, {odt_Year, odt_Month});
  // The order is Day, its year, its month, then Amount: the two parts stand directly behind their
  // own field, which moves Amount from index 1 to index 3.
  ASSERT_EQ(slice.SliceFields()->Count(), 4);
  EXPECT_NE(dynamic_cast<TpvxSliceDateSplitCubeField*>(slice.SliceFields()->GetItem(1)), nullptr);
  EXPECT_EQ(slice.SliceFields()->GetItem(3)->FieldName(), "Amount");
}

TEST(SliceLinks, ClosingTheCubeDropsFieldsAndRegions) {
  TpvxCube cube;
  OpenSalesCube(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  // Places a field first, so that the closing has something to take out of a region besides the
  // field list.
  slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "Region"));
  TSliceAlerts alerts(&slice);
  cube.Close();
  EXPECT_EQ(slice.SliceFields()->Count(), 0);
  EXPECT_EQ(slice.XAxisContainer()->FieldCount(), 0);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_All);
}

TEST(SliceLinks, AFilterManagerOfAnotherCubeIsRefusedSilently) {
  TpvxCube cube, other;
  OpenSalesCube(cube);
  OpenSalesCube(other);
  TpvxSlice slice;
  slice.SetCube(&cube);
  // This manager is linked to the other open cube, so taking it would join one cube's fields with
  // another cube's record filter. The slice keeps its own manager, throws nothing and sends no
  // alert.
  TpvxFilterManager foreign;
  foreign.SetCube(&other);
  TSliceAlerts alerts(&slice);
  TpvxFilterManager* own = slice.FilterManager();
  slice.SetFilterManager(&foreign);
  EXPECT_EQ(slice.FilterManager(), own);
  EXPECT_TRUE(alerts.Alerts.empty());
}

TEST(SliceLinks, AForeignFilterManagerIsSharedAndReplacedWhenFreed) {
  TpvxCube cube;
  OpenSalesCube(cube);
  TpvxSlice slice;
  {
    // The inner scope destroys the shared manager while the slice is still using it. The slice
    // must notice this and put a manager of its own in its place, linked to the same cube, so the
    // three fields survive.
    TpvxFilterManager foreign;
    foreign.SetCube(&cube);
    slice.SetFilterManager(&foreign);
    EXPECT_EQ(slice.FilterManager(), &foreign);
    EXPECT_EQ(slice.Cube(), &cube) << "the slice takes the filter manager's cube";
    EXPECT_EQ(slice.SliceFields()->Count(), 3);
  }
  ASSERT_NE(slice.FilterManager(), nullptr);
  EXPECT_TRUE(slice.OwnsFilterManager());
  EXPECT_EQ(slice.FilterManager()->GetCube(), &cube);
  EXPECT_EQ(slice.SliceFields()->Count(), 3);
}

TEST(SliceLinks, SettingNoCubeOnASliceWithoutCubeStillSendsOneAlert) {
  TpvxSlice slice;
  TSliceAlerts alerts(&slice);
  // The cube does not change here, from none to none, yet the call still closes a bracket with
  // chs_SetCube and a full alert.
  slice.SetCube(nullptr);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_All);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_SetCube));
}

TEST(SliceLinks, AFreedCubeDetachesTheSlice) {
  TpvxSlice slice;
  {
    // The cube lives in the inner scope and dies before the slice, the reverse of the fixture's
    // order. The slice has to drop its fields and both links, its own and its filter manager's, or
    // it would be left with pointers to a destroyed cube.
    TpvxCube cube;
    OpenSalesCube(cube);
    slice.SetCube(&cube);
    EXPECT_EQ(slice.SliceFields()->Count(), 3);
  }
  EXPECT_EQ(slice.Cube(), nullptr);
  EXPECT_EQ(slice.SliceFields()->Count(), 0);
  EXPECT_EQ(slice.FilterManager()->GetCube(), nullptr);
}

TEST_F(SliceTest, EachPathRunsItsStepsInTheFixedOrder) {
  TStepLog log(&Slice);
  // One bracket and what it must cause: the changes it closes with, the path chosen for them, and
  // the exact list of steps up to the alert, which comes last on every path.
  struct TCase {
    TpvxChangesInSlice Changes;
    TpvxRecalcPath Path;
    const char* Steps;
  };
  // The changes pick the path, and within a path they add or drop single steps. For example,
  // chs_FiltersChanged alone rebuilds from the source order onward; with chs_CapXAxis beside it
  // the path stays rcp_Data, but FillSourceTree X appears while Y gets no such step. The light
  // path runs only what a flag asks for: a sort direction refills one visible array, and
  // chs_ChangeAxis goes straight to the alert.
  const TCase cases[] = {
      {{chs_SetFilterManager},
       rcp_Full,
       "CreateSlice, DestroySlice, FillSourceTree X, FillSourceTree Y, FillSourceOrderIndexes X, "
       "FillSourceOrderIndexes Y, CreateAxisTree X, CreateAxisTree Y, FillVisibleArray X, FillVisibleArray Y, Alert"},
      {{chs_FiltersChanged},
       rcp_Data,
       "DestroySlice, TopNPrepare, FillSourceOrderIndexes X, FillSourceOrderIndexes Y, CreateAxisTree X, "
       "CreateAxisTree Y, CreateMatrix, FillVisibleArray X, FillVisibleArray Y, Alert"},
      {{chs_FiltersChanged, chs_CapXAxis},
       rcp_Data,
       "DestroySlice, TopNPrepare, FillSourceTree X, FillSourceOrderIndexes X, FillSourceOrderIndexes Y, "
       "CreateAxisTree X, CreateAxisTree Y, CreateMatrix, FillVisibleArray X, FillVisibleArray Y, Alert"},
      {{chs_XSortDirection}, rcp_Light, "FillVisibleArray X, Alert"},
      {{chs_YTypeSort, chs_XTotalPosition},
       rcp_Light,
       "SortTree Y, RecreateTotalPositions, FillVisibleArray X, FillVisibleArray Y, Alert"},
      {{chs_ChangeAxis}, rcp_Light, "Alert"},
      {{chs_CapYAxis},
       rcp_Structure,
       "TopNPrepare, FillSourceTree Y, FillSourceOrderIndexes Y, CreateAxisTree Y, CreateMatrix, "
       "FillVisibleArray X, FillVisibleArray Y, Alert"},
      {{chs_ExpandXGroup},
       rcp_Structure,
       "TopNPrepare, FillSourceOrderIndexes X, CreateAxisTree X, CreateMatrix, FillVisibleArray X, "
       "FillVisibleArray Y, Alert"},
      {{chs_CapMeasures}, rcp_Structure, "TopNPrepare, CreateMatrix, FillVisibleArray X, FillVisibleArray Y, Alert"},
  };
  for (const TCase& c : cases) {
    // The cases share one slice and one log, so the log is emptied before each bracket; otherwise
    // the steps of the previous case would stand in front.
    log.Clear();
    Bracket(c.Changes);
    EXPECT_EQ(Slice.LastRecalcPath(), c.Path) << log.Text();
    EXPECT_EQ(log.Text(), c.Steps);
  }
}

TEST_F(SliceTest, ASortBySelectedIsResetByTheRightChanges) {
  TpvxAxisContainer* x = Slice.XAxisContainer();
  TpvxAxisContainer* y = Slice.YAxisContainer();
  x->AddDimension(SliceFieldOf(Slice, "Region"));
  y->AddDimension(SliceFieldOf(Slice, "Product"));
  TStepLog log(&Slice);

  // A filter change resets it when the other axis has fields.
  y->StoreDefaultTypeSort(md_tsa_BySelected);
  Bracket({chs_FiltersChanged});
  EXPECT_EQ(y->DefaultTypeSort(), md_tsa_ByAxisValue);

  // A layout load keeps it and sorts the axis by the selection.
  y->StoreDefaultTypeSort(md_tsa_BySelected);
  log.Clear();
  // The same filter flag as above, but chs_Load beside it suppresses the reset, since the loaded
  // layout brings both the sort and its selection.
  Bracket({chs_FiltersChanged, chs_CapXAxis, chs_CapYAxis, chs_Load});
  EXPECT_EQ(y->DefaultTypeSort(), md_tsa_BySelected);
  // The selection must be set on X before Y is sorted, because the sort reads it; the visible
  // arrays come after the sort because they show its result.
  EXPECT_NE(log.Text().find("SetSelected X, SortTree Y, FillVisibleArray X"), std::string::npos) << log.Text();

  // A structure change of X takes it from Y and rebuilds Y as well.
  log.Clear();
  Slice.StartChange();
  // Only X is named, and Y still sorts by the selection kept by the load above. Losing that sort
  // changes the order of Y, which is why a source tree step for Y appears although no flag asks
  // for one.
  Slice.StopChange({chs_CapXAxis});
  EXPECT_EQ(y->DefaultTypeSort(), md_tsa_ByAxisValue);
  EXPECT_NE(log.Text().find("FillSourceTree Y"), std::string::npos) << log.Text();
}

TEST_F(SliceTest, ALayoutLoadClampsTheSelectionToTheNewAxes) {
  // The arguments are measure 5, column 40 and row 30, all beyond the axes of a slice without
  // fields. The closing bracket must bring each down to the last valid index, which is the count
  // less one.
  Slice.InternalSetSelected(5, 40, 30, 0, 0);
  Bracket({chs_FiltersChanged, chs_Load});
  EXPECT_EQ(Slice.SelectedCol(), Slice.XAxisContainer()->CellsCount() - 1);
  EXPECT_EQ(Slice.SelectedRow(), Slice.YAxisContainer()->CellsCount() - 1);
  EXPECT_EQ(Slice.SelectedMeasure(), Slice.MeasuresContainer()->GetCount() - 1);
}

TEST_F(SliceTest, NestedBracketsSendOneAlertWithTheTypeAndRegionsOfTheWholeSet) {
  TSliceAlerts alerts(&Slice);
  struct TCase {
    // One set for each nested bracket, in the order in which the brackets are closed.
    std::vector<TpvxChangesInSlice> Nested;  // innermost first
    TpvxSliceChangeType Type;
    TpvxRegionsOfField Regions;
  };
  // The alert's type is decided from the united set and not from the last bracket. A default width
  // alone is scht_Size and a repaint of X alone is scht_Region, but the two together become
  // scht_All while the regions still name X only. The region list is a separate result: chs_None
  // gives scht_All with no region at all.
  const TCase cases[] = {
      {{{chs_XAxis}, {chs_YAxis}}, scht_Region, Regions({rf_CapXAx, rf_CapYAx})},
      {{{chs_DefaultColWidth}}, scht_Size, Regions({})},
      {{{chs_DefaultColWidth}, {chs_XAxis}}, scht_All, Regions({rf_CapXAx})},
      {{{chs_FiltersChanged}}, scht_All, Regions({rf_Page, rf_CapXAx, rf_CapYAx, rf_CapFacts})},
      {{{chs_TopNChanged}}, scht_All, Regions({rf_Page, rf_CapXAx, rf_CapYAx, rf_CapFacts})},
      {{{chs_None}}, scht_All, Regions({})},
      {{{chs_ExpandXGroup}}, scht_All, Regions({rf_CapXAx, rf_CapFacts})},
      {{{chs_CapMeasures}}, scht_Region, Regions({rf_CapXAx, rf_CapYAx, rf_CapFacts})},
      {{{chs_Fact}, {chs_MeasuresFieldPosition}}, scht_Region, Regions({rf_CapFacts})},
      {{{chs_CapPageWidth}}, scht_Region, Regions({rf_Page})},
      {{{chs_ChangeAxis}}, scht_Region, Regions({rf_CapXAx, rf_CapYAx, rf_CapFacts})},
  };
  for (const TCase& c : cases) {
    alerts.Clear();
    // Every bracket is opened before the first is closed, so only the last StopChange is the
    // outermost. Opening and closing them in turn would send one alert for each set.
    for (size_t i = 0; i < c.Nested.size(); ++i) Slice.StartChange();
    TpvxChangesInSlice all;
    for (const auto& changes : c.Nested) {
      Slice.StopChange(changes);
      // Collects the same union the slice has to gather, so the alert can be compared with the
      // whole set.
      all += changes;
    }
    ASSERT_EQ(alerts.Alerts.size(), 1u);
    EXPECT_EQ(alerts.Alerts[0].Type, c.Type) << all.ToBits();
    EXPECT_TRUE(alerts.Alerts[0].Changes == all);
    EXPECT_EQ(alerts.Alerts[0].Regions.ToBits(), c.Regions.ToBits()) << all.ToBits();
  }
}

TEST_F(SliceTest, AnEmptyBracketSendsNothing) {
  TSliceAlerts alerts(&Slice);
  int stops = 0;
  Slice.OnStopChange = [&](TObject*) { ++stops; };
  Slice.BeginUpdate();
  // The bracket closes without any change flag, so neither the alert nor OnStopChange follows. The
  // bracket with chs_XAxis below shows that the handler is connected and counts once per bracket.
  Slice.EndUpdate();
  EXPECT_TRUE(alerts.Alerts.empty());
  EXPECT_EQ(stops, 0);
  Bracket({chs_XAxis});
  EXPECT_EQ(stops, 1);
}

TEST_F(SliceTest, AFailingRecalculationLeavesAnEmptyModelSendsTheAlertAndPassesTheErrorOn) {
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  Slice.XAxisContainer()->AddDimension(region);
  TSliceAlerts alerts(&Slice);
  // The step hook throws from inside the recalculation. On the data path the matrix step comes
  // after both axis trees were created, so the slice is half rebuilt at that moment and has real
  // work to clear.
  Slice.OnRecalcStep = [](TpvxSlice*, TpvxRecalcStep AStep, TpvxAxisContainer*) {
    if (AStep == rcs_CreateMatrix) throw std::runtime_error("matrix failed");
  };
  EXPECT_THROW(Bracket({chs_FiltersChanged}), std::runtime_error);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_All);
  EXPECT_EQ(alerts.Alerts[0].Regions.ToBits(), Regions({rf_Page, rf_CapXAx, rf_CapYAx, rf_CapFacts}).ToBits());
  EXPECT_TRUE(Slice.PendingChanges().Empty()) << "the flags of the failed bracket are dropped";
  EXPECT_EQ(Slice.ChangeCount(), 0);
  // Only the calculated model goes: the axis has no cells left, while Region stays in its
  // container and the field list stays whole, so a later bracket can rebuild from them.
  EXPECT_EQ(Slice.XAxisContainer()->CellsCount(), 0) << "the axes are cleared";
  EXPECT_EQ(Slice.XAxisContainer()->FieldCount(), 1) << "the regions stay";
  EXPECT_EQ(Slice.SliceFields()->Count(), 3);

  Slice.OnRecalcStep = nullptr;
  alerts.Clear();
  Bracket({chs_XSortDirection});
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  // Exact equality matters here: a chs_FiltersChanged left over from the failed bracket would turn
  // up in this alert.
  EXPECT_TRUE(alerts.Alerts[0].Changes == TpvxChangesInSlice{chs_XSortDirection});
}

// A failed recalculation clears both axis trees; a later rebuild that
// names only one axis (or none) in its changes built the matrix over the
// cleared tree, and hiding zero rows then read a shape without levels (a
// crash). Every tree is placed again, and the cells are those of before.
TEST_F(SliceTest, ARebuildAfterAFailedRecalculationPlacesBothAxesAgain) {
  LayOutSales(Slice, true);
  Slice.SetHideRowZeros(true);
  // Writes every cell of the matrix as text, followed by the axis sizes, so two states can be
  // compared with one string. Levels start at -1, the grand total, and run up to the last real
  // level. An axis tree that is not built gives the word "unbuilt", since its levels cannot be
  // walked.
  auto Cells = [&] {
    std::string r;
    TpvxAxisContainer* x = Slice.XAxisContainer();
    TpvxAxisContainer* y = Slice.YAxisContainer();
    if (!x->AxisTree().Built() || !y->AxisTree().Built()) return std::string("unbuilt");
    for (int16_t xl = -1; xl < x->AxisTree().LevelCount(); ++xl)
      for (int16_t yl = -1; yl < y->AxisTree().LevelCount(); ++yl)
        for (int32_t xi = 0; xi < x->AxisTree().Level(xl).Count; ++xi)
          for (int32_t yi = 0; yi < y->AxisTree().Level(yl).Count; ++yi)
            r += MeasureValueBits(Slice, xl, yl, xi, yi) + ";";
    return r + " cols " + std::to_string(x->CellsCount()) + " rows " + std::to_string(y->CellsCount());
  };
  const std::string before = Cells();
  // Makes sure the starting picture is a real one. If it were "unbuilt", a later "unbuilt" would
  // equal it and the comparison would prove nothing.
  ASSERT_NE(before.find("cols 4 rows 3"), std::string::npos) << before;
  // None of these sets names both axes, and chs_CapMeasures names neither, so the missing trees
  // must be noticed by the rebuild itself and not taken from the flags.
  const TpvxChangesInSlice rebuilds[] = {{chs_CapYAxis}, {chs_CapXAxis}, {chs_CapMeasures}, {chs_ExpandYGroup}};
  for (const TpvxChangesInSlice& changes : rebuilds) {
    // Each round fails anew, because the rebuild of the round before has put both trees back.
    Slice.OnRecalcStep = [](TpvxSlice*, TpvxRecalcStep AStep, TpvxAxisContainer*) {
      if (AStep == rcs_CreateMatrix) throw std::runtime_error("matrix failed");
    };
    EXPECT_THROW(Bracket({chs_FiltersChanged}), std::runtime_error);
    // The hook has to go before the rebuild: the structure path runs the matrix step too and would
    // throw again.
    Slice.OnRecalcStep = nullptr;
    Bracket(changes);
    EXPECT_EQ(Slice.LastRecalcPath(), rcp_Structure) << changes.ToBits();
    EXPECT_EQ(Cells(), before) << changes.ToBits();
  }
}

// The bracket closes the way the cube's does when its closing
// recalculation raises: alone, that error reaches the caller; after a
// failing body, the body's error does (it is the cause), never both and
// never a terminate. Either way the bracket is closed and the listeners
// were told.
TEST_F(SliceTest, ABracketWhoseCloseRaisesPassesOnTheFirstError) {
  Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
  TSliceAlerts alerts(&Slice);
  Slice.OnRecalcStep = [](TpvxSlice*, TpvxRecalcStep AStep, TpvxAxisContainer*) {
    if (AStep == rcs_CreateMatrix) throw std::runtime_error("matrix failed");
  };
  struct TCase {
    bool BodyRaises;
    const char* Heard;
  } cases[] = {{false, "matrix failed"}, {true, "body failed"}};
  for (const TCase& c : cases) {
    alerts.Clear();
    std::string heard;
    try {
      // With a quiet body, the closing recalculation throws "matrix failed" and that is heard.
      // With a raising body, the same closing recalculation fails while "body failed" is already
      // on its way; the second error is swallowed, because letting it out during the unwinding
      // would end the program.
      Slice.InBracket({chs_FiltersChanged}, [&] {
        if (c.BodyRaises) throw std::logic_error("body failed");
      });
    } catch (const std::exception& e) {
      heard = e.what();
    }
    EXPECT_EQ(heard, c.Heard);
    EXPECT_EQ(Slice.ChangeCount(), 0) << c.Heard;
    EXPECT_TRUE(Slice.PendingChanges().Empty()) << c.Heard;
    EXPECT_EQ(alerts.Alerts.size(), 1u) << c.Heard;
  }
  Slice.OnRecalcStep = nullptr;
  alerts.Clear();
  Bracket({chs_XSortDirection});
  EXPECT_EQ(alerts.Alerts.size(), 1u) << "the slice keeps working";
}

// Clearing the model after a failed recalculation may fail as well; the
// recalculation's error is still the one passed on, and the listeners
// still hear of the bracket.
TEST_F(SliceTest, AFailingClearAfterAFailedRecalculationKeepsTheFirstError) {
  Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
  TSliceAlerts alerts(&Slice);
  int stops = 0;
  Slice.OnStopChange = [&](TObject*) { ++stops; };
  // The data path begins with rcs_DestroySlice as well, so throwing there at once would stop the
  // run before the matrix step. The flag lets that first clearing pass and makes only the one
  // after the matrix error fail.
  bool built = false;
  Slice.OnRecalcStep = [&](TpvxSlice*, TpvxRecalcStep AStep, TpvxAxisContainer*) {
    if (AStep == rcs_CreateMatrix) {
      built = true;
      throw std::runtime_error("matrix failed");
    }
    if (AStep == rcs_DestroySlice && built) throw std::logic_error("clear failed");
  };
  try {
    Bracket({chs_FiltersChanged});
    ADD_FAILURE() << "the recalculation's error was not passed on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "matrix failed");
  }
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_All);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Slice.ChangeCount(), 0);
  EXPECT_TRUE(Slice.PendingChanges().Empty());
}

TEST_F(SliceTest, AListenerThatChangesTheSliceStartsANewBracket) {
  TSliceAlerts alerts(&Slice);
  // The condition ends the chain: the second alert carries only chs_DefaultColWidth, so the
  // listener does nothing on it. Without the condition, each alert would cause the next one.
  alerts.OnAlert = [&](const TSliceAlert& A) {
    if (A.Changes.Contains(chs_XAxis)) Slice.SetDefaultColWidth(Slice.DefaultColWidth() + 5);
  };
  Bracket({chs_XAxis});
  ASSERT_EQ(alerts.Alerts.size(), 2u);
  // The change made by the listener is not added to the alert being delivered; it arrives in a
  // second alert with its own set and its own type.
  EXPECT_TRUE(alerts.Alerts[0].Changes == TpvxChangesInSlice{chs_XAxis});
  EXPECT_TRUE(alerts.Alerts[1].Changes == TpvxChangesInSlice{chs_DefaultColWidth});
  EXPECT_EQ(alerts.Alerts[1].Type, scht_Size);
}

TEST_F(SliceTest, FilterAlertsChooseTheirPaths) {
  TSliceAlerts alerts(&Slice);
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  // The value is switched inside a bracket of the filter manager, so the slice hears once, when
  // that bracket closes, and answers with one data recalculation.
  Slice.FilterManager()->StartChangeExt();
  region->SetUVFilterOf(0, false);
  Slice.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == TpvxChangesInSlice{chs_FiltersChanged});
  EXPECT_EQ(Slice.LastRecalcPath(), rcp_Data);
  EXPECT_EQ(Slice.FilterManager()->GoodRecCount(), 3);
}

// A field filter's change of mode recomputes the record filter, and its
// alert asks only for a repaint; the slice rebuilds its cells from the
// records that pass now: with one value, the records of that value (read
// record by record), and every record again back in set mode.
TEST_F(SliceTest, AFilterModeChangeRebuildsTheCellsFromThePassingRecords) {
  LayOutSales(Slice, false);
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  TpvxSliceField* amount = SliceFieldOf(Slice, "Amount");
  // The expected total, added up from the cube's records and not from the slice's cells. A
  // negative index takes every record; another index takes only the records holding that value of
  // the region.
  const auto recordsOf = [&](int32_t AUVIndex) {
    double sum = 0;
    for (int32_t r = 0; r < Cube.RecordCount(); ++r)
      if (AUVIndex < 0 || region->GetUVIndexFromRec(r) == AUVIndex) sum += amount->GetUVValueFromRec(r).AsDouble();
    return sum;
  };
  TSliceAlerts alerts(&Slice);
  for (const TpvxUVFilterType mode : {uvft_Single, uvft_Set}) {
    SCOPED_TRACE(EnumToName(mode));
    alerts.Clear();
    region->SetUVFilterType(mode);
    ASSERT_EQ(alerts.Alerts.size(), 1u);
    EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_FiltersChanged));
    EXPECT_EQ(Slice.LastRecalcPath(), rcp_Data);
    const int32_t single = mode == uvft_Single ? region->GetUVSingleIndex() : -1;
    // Levels -1 and -1 address the grand total cell, which must equal the sum over the passing
    // records: one region's amount in single mode, the whole cube's in set mode.
    EXPECT_DOUBLE_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsDouble(), recordsOf(single));
    // The column tree follows the filter too, with one region in single mode and all three after
    // the return to set mode.
    EXPECT_EQ(Slice.XAxisContainer()->AxisTree().Level(0).Count, mode == uvft_Single ? 1 : 3);
  }
}

TEST_F(SliceTest, ADeletedSplitFieldLeavesTheRegionsInOneAlert) {
  TpvxCube cube;
  OpenTestCube(cube, {{"Day", pvdt_Date}, {"Amount", pvdt_Double}},
               {{Variant::FromDate(45000), Variant(1.0)}, {Variant::FromDate(45400), Variant(2.0)}});
  SplitDates(cube, 0, {odt_Year, odt_Month});
  TpvxSlice slice;
  slice.SetCube(&cube);
  ASSERT_EQ(slice.SliceFields()->Count(), 4);
  TpvxSliceField* year = slice.SliceFields()->GetItem(1);
  TpvxSliceField* month = slice.SliceFields()->GetItem(2);
  slice.XAxisContainer()->AddDimension(year);
  slice.PageContainer()->AddFilterField(month, "", "");
  TSliceAlerts alerts(&slice);
  // Removing the year takes its slice field away, so the year pointer is not used after this call.
  // The year leaves the X axis and the month keeps its place on the page. Both effects, the
  // changed filter fields and the changed axis, must be gathered into one alert.
  cube.RemoveDatePath(static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(0)), odt_Year);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_FiltersChanged));
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_CapXAxis));
  EXPECT_EQ(slice.XAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(slice.PageContainer()->FieldCount(), 1);
  // Day, month and Amount remain of the four.
  EXPECT_EQ(slice.SliceFields()->Count(), 3);
  EXPECT_EQ(slice.ChangeCount(), 0);
}

TEST_F(SliceTest, AnAddedSplitFieldGetsItsSliceField) {
  TpvxCube cube;
  OpenTestCube(cube, {{"Day", pvdt_Date}}, {{Variant::FromDate(45000)}});
  SplitDates(cube, 0, {odt_Year});
  TpvxSlice slice;
  slice.SetCube(&cube);
  ASSERT_EQ(slice.SliceFields()->Count(), 2);
  TSliceAlerts alerts(&slice);
  // The slice is already linked, so the new part must reach it through the cube's own alert. The
  // field list grows from two to three, and the alert asks for a repaint of the four regions and
  // nothing more, as the new field is placed nowhere.
  cube.AddDatePath(static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(0)), odt_Quarter);
  EXPECT_EQ(slice.SliceFields()->Count(), 3);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes == (TpvxChangesInSlice{chs_XAxis, chs_YAxis, chs_Page, chs_Fact}));
}

TEST_F(SliceTest, TransposeTwiceRestoresTheLayoutWithoutARebuild) {
  TpvxAxisContainer* x = Slice.XAxisContainer();
  TpvxAxisContainer* y = Slice.YAxisContainer();
  x->AddDimension(SliceFieldOf(Slice, "Region"));
  TStepLog log(&Slice);
  TSliceAlerts alerts(&Slice);
  // The row axis, with fewer cells, is the base; the exchange moves it.
  const bool baseIsX = Slice.MeasuresContainer()->BaseAxisIsX();
  EXPECT_FALSE(baseIsX);
  // The two containers change places as objects; no field moves from one to the other. The
  // pointers taken before therefore still name the same containers, and only their region and the
  // side of the base axis change.
  Slice.Transpose();
  EXPECT_EQ(Slice.XAxisContainer(), y);
  EXPECT_EQ(Slice.YAxisContainer(), x);
  EXPECT_EQ(x->Region(), rf_CapYAx);
  EXPECT_EQ(Slice.MeasuresContainer()->BaseAxisIsX(), !baseIsX);
  Slice.Transpose();
  EXPECT_EQ(Slice.XAxisContainer(), x);
  EXPECT_EQ(x->Region(), rf_CapXAx);
  EXPECT_EQ(Slice.MeasuresContainer()->BaseAxisIsX(), baseIsX);
  // Two alerts and no step between them: the trees and the matrix are kept through both exchanges.
  EXPECT_EQ(log.Text(), "Alert, Alert");
  ASSERT_EQ(alerts.Alerts.size(), 2u);
  EXPECT_EQ(alerts.Alerts[0].Type, scht_Region);
}

TEST_F(SliceTest, FieldsOrderIsStoredAndReordersWithoutAlert) {
  TSliceAlerts alerts(&Slice);
  Slice.SetFieldsOrder(pvfloByFieldName);
  // By name the three fields stand as Amount, Product, Region, the reverse of Amount's last place
  // in the index order. Neither this change nor storing the same order again sends an alert.
  EXPECT_EQ(Slice.SliceFields()->GetItemsByOrder(0)->FieldName(), "Amount");
  EXPECT_EQ(Slice.SliceFields()->GetItemsByOrder(2)->FieldName(), "Region");
  Slice.SetFieldsOrder(pvfloByFieldName);
  EXPECT_TRUE(alerts.Alerts.empty());
}
