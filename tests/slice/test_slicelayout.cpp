// Slice layout files: the current XML document (saved, loaded in one
// recalculation, its frame and its optional parts), streams, files and the
// cube file's stored layouts, the charts manager, and what a failed load
// leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "foundation/pvxxml.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "slice/pvxchartsmanager.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"
#include "tests/pv_clock.h"
#include "tests/pv_readers.h"
#include "tools/samplegen.h"

namespace {

// A chart bound to a slice: keeps the element it was last given and writes
// its own settings text.
class TStubChart : public TSliceAlerts, public IpvxChart {
public:
  // Being a slice listener and an IpvxChart in one object is what makes the charts manager count
  // it as a chart; a plain TSliceAlerts on the same slice is passed over. It also records the
  // slice's alerts, so a chart can serve as the alert counter.
  TStubChart(TpvxSlice* ASlice, std::string ASettings) : TSliceAlerts(ASlice), Settings(std::move(ASettings)) {}
  void SaveToXMLItem(TpvxXMLItem* AItem) override {
    // Throws before the element is touched, which lets a save break off in the middle of the
    // document.
    if (FailSave) throw Exception("chart cannot save");
    AItem->SetName("chart");
    AItem->SetProp("settings", Settings);
  }
  bool LoadFromXMLItem(TpvxXMLItem* AItem) override {
    if (FailLoad) throw Exception("chart cannot load");
    // Keeps the element's name along with its settings, so the size of the list tells how many
    // times the chart was loaded.
    Loaded.push_back(AItem->Name() + ":" + AItem->GetProp("settings"));
    Settings = AItem->GetProp("settings");
    return true;
  }
  std::string Settings;
  std::vector<std::string> Loaded;
  bool FailSave = false;
  bool FailLoad = false;
};

// The process id in the name keeps test processes that run side by side from using the same file.
std::string TempPath(const std::string& ATag) {
  return (std::filesystem::temp_directory_path() / ("pv_layout_" + std::to_string(getpid()) + "_" + ATag)).string();
}

std::string FileText(const std::string& APath) {
  std::ifstream f(APath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string StreamText(TMemoryStream& AStream) {
  return std::string(reinterpret_cast<const char*>(AStream.Memory()), static_cast<size_t>(AStream.Size()));
}

// Replaces the stream's content and rewinds it, since loading starts from the current position.
// Empty text writes nothing and leaves a stream of size 0.
void LoadText(TMemoryStream& AStream, const std::string& AText) {
  AStream.Clear();
  if (!AText.empty()) AStream.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
  AStream.SetPosition(0);
}

// Asks the shell whether the tool can be run, with its output thrown away; only exit status 0
// counts as present.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }


std::string ChildNames(TpvxXMLItem* AItem) {
  std::string s;
  for (int i = 0; i < AItem->Count(); ++i) s += (i ? "," : "") + AItem->GetItems(i)->Name();
  return s;
}

// Every visible cell's display text, row by row.
std::string Cells(TpvxSlice& S) {
  std::string s;
  for (int32_t r = 0; r < S.GetRowCount(); ++r) {
    for (int32_t c = 0; c < S.GetColCount(); ++c) s += S.GetMeasureValueCaption(c, r) + "|";
    s += "\n";
  }
  return s;
}

// Two slices over two separate cubes with the same sales data: A is the one laid out and saved, B
// the one that loads. As they share nothing, whatever B shows after a load must have come through
// the document.
class SliceLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenSalesCube(CubeA);
    A.SetCube(&CubeA);
    OpenSalesCube(CubeB);
    B.SetCube(&CubeB);
  }
  // The sales layout with a descending row field, a column field without
  // its total, hidden zero rows, a selection and a script.
  void BuildLayout(TpvxSlice& S) {
    LayOutSales(S, true);
    // The fields are in place already, and the rest is set inside one bracket, so the slice
    // recalculates once with all settings together.
    S.InBracket({}, [&] {
      S.YAxisContainer()->Fields()->GetItem(0)->SetSortDirection(pvsd_Desc);
      S.XAxisContainer()->Fields()->GetItem(0)->SetTotalPosition(pvtp_Hide);
      S.SetHideRowZeros(true);
      // Measure 1, column 2, row 1, with -1 for both additional totals. None of the first three is
      // 0, so a selection lost on the way is noticed.
      S.InternalSetSelected(1, 2, 1, -1, -1);
      S.SetScriptLanguage("PascalScript");
      S.GetScript()->SetText("// layout test\r\nbegin\r\nend.");
    });
  }
  std::string Save(TpvxSlice& S, TpvxItemsForStoreWithSlice AItems) {
    TMemoryStream m;
    S.SaveToStream(&m, AItems);
    return StreamText(m);
  }
  // Hands back the reader's own answer, false for a stream that is no layout, and lets its errors
  // pass through to the test.
  bool Load(TpvxSlice& S, const std::string& AText) {
    TMemoryStream m;
    LoadText(m, AText);
    return S.LoadFromStream(&m);
  }
  TpvxCube CubeA, CubeB;
  TpvxSlice A, B;
};

}  // namespace

TEST_F(SliceLayoutTest, SaveThenLoadBringsBackTheWholeLayoutInOneRecalculation) {
  BuildLayout(A);
  // Groups and filters of the cube and the chart travel as optional parts.
  TpvxBaseUniqueValues* region = CubeA.Fields()->GetItem(0)->Dictionary();
  region->SetWithGroup(true);
  // Group and filter are set on A's cube alone. B's cube has neither, so finding them there later
  // shows that the optional parts carried them.
  region->GetGroupManager()->CreateGroup("Cold");
  region->GetGroupManager()->AddUVValueInGroup(Variant("North"), 0);
  SliceFieldOf(A, "Product")->SetUVFilterOfValue(Variant("Tea"), false);
  TStubChart chartA(&A, "bars");
  const std::string text = Save(A, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});

  // Starts with other settings than chart A, so "bars" can only come from the document.
  TStubChart chartB(&B, "pie");
  TSliceAlerts alerts(&B);
  ASSERT_TRUE(Load(B, text));
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  // One alert with chs_Load means that the regions, measures, filters and options were all read
  // inside one bracket.
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_Load));
  EXPECT_FALSE(B.Loading());

  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
  EXPECT_EQ(RegionNames(B.YAxisContainer()), "Product");
  EXPECT_EQ(B.MeasuresContainer()->Container(), B.XAxisContainer());
  ASSERT_EQ(MeasuresOf(B)->GetCount(), 2);
  EXPECT_EQ(MeasuresOf(B)->GetMeasure(0)->Caption(), "Sum");
  EXPECT_EQ(MeasuresOf(B)->GetMeasure(0)->SliceField(), SliceFieldOf(B, "Amount"));
  EXPECT_EQ(MeasuresOf(B)->GetMeasure(1)->AgrFunc(), af_Count);
  EXPECT_EQ(B.YAxisContainer()->Fields()->GetItem(0)->SortDirection(), pvsd_Desc);
  EXPECT_EQ(B.XAxisContainer()->Fields()->GetItem(0)->TotalPosition(), pvtp_Hide);
  EXPECT_TRUE(B.HideRowZeros());
  EXPECT_FALSE(B.HideColZeros());
  EXPECT_EQ(B.SelectedMeasure(), 1);
  EXPECT_EQ(B.SelectedCol(), 2);
  EXPECT_EQ(B.SelectedRow(), 1);
  EXPECT_EQ(B.GetScriptLanguage(), "PascalScript");
  EXPECT_EQ(B.GetScript()->Text(), A.GetScript()->Text());
  TpvxBaseUniqueValues* regionB = CubeB.Fields()->GetItem(0)->Dictionary();
  ASSERT_TRUE(regionB->WithGroup());
  EXPECT_EQ(regionB->GetGroupManager()->GetCaption(0), "Cold");
  EXPECT_FALSE(SliceFieldOf(B, "Product")->GetUVFilterOfValue(Variant("Tea")));
  EXPECT_TRUE(SliceFieldOf(B, "Product")->GetUVFilterOfValue(Variant("Coffee")));
  ASSERT_EQ(chartB.Loaded.size(), 1u);
  EXPECT_EQ(chartB.Settings, "bars");
  // The same cells as the slice the layout came from.
  EXPECT_EQ(Cells(B), Cells(A));
  EXPECT_FALSE(Cells(B).empty());
}

TEST_F(SliceLayoutTest, TheDocumentHoldsItsElementsInOrderAndXmllintAcceptsIt) {
  // One time stamp for the saves held against each other below.
  const pvtest::TFixedNow fixedTime;
  BuildLayout(A);
  A.PageContainer()->AddFilterField(SliceFieldOf(A, "Amount"), "", "");
  // Quotes, angle brackets and an ampersand must be escaped in the attribute, or the document
  // saved with its charts would not be well formed.
  TStubChart chart(&A, "a \"quoted\" <setting> & more");
  // The first round saves the plain layout and the second adds the three optional parts, which
  // stand behind the fixed elements.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    const TpvxItemsForStoreWithSlice items =
        all ? TpvxItemsForStoreWithSlice{pvxiss_Groups, pvxiss_Filters, pvxiss_Charts} : TpvxItemsForStoreWithSlice{};
    const std::string text = Save(A, items);
    EXPECT_EQ(text.substr(0, 5), "<?xml");
    EXPECT_NE(text.find("\r\n  <Script"), std::string::npos);  // two blanks per level, CR LF
    TMemoryStream m;
    LoadText(m, text);
    TpvxXMLDocument doc;
    doc.LoadFromStream(&m);
    EXPECT_EQ(doc.Root()->Name(), "slice");
    EXPECT_EQ(doc.Root()->GetProp("version"), "2");
    EXPECT_EQ(doc.Root()->GetProp("timestamp"), DateTimeToStr(pvtest::TFixedNow::Fixed()));
    std::string expected = "Script,fields,page_fields,xaxis_fields,yaxis_fields,measure_fields,selection,options";
    if (all) expected += ",groups,filters,charts";
    EXPECT_EQ(ChildNames(doc.Root()), expected);
    // Counting from Script as 0, child 3 is xaxis_fields.
    TpvxXMLItem* x = doc.Root()->GetItems(3);
    EXPECT_EQ(ChildNames(x), "fields,AdditionalGrandTotals");
    EXPECT_EQ(ChildNames(x->GetItems(0)->GetItems(0)), "AdditionalTotals");

    const std::string path = TempPath(all ? "all.mds" : "plain.mds");
    A.SaveToFile(path, items);
    EXPECT_EQ(FileText(path).substr(5), text.substr(5));
    if (pvtest::ReaderPresent(HaveXmllint(), "xmllint")) {
      EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0) << FileText(path);
    }
    // And it reads back from the file.
    EXPECT_TRUE(B.LoadFromFile(path));
    EXPECT_EQ(RegionNames(B.PageContainer()), "Amount");
    std::remove(path.c_str());
  }
}

TEST_F(SliceLayoutTest, LoadingWithoutTheOptionalPartsKeepsGroupsFiltersAndCharts) {
  BuildLayout(A);
  const std::string text = Save(A, {});
  // B gets its own filter, group and chart before loading. The document has no elements for them,
  // which must mean "leave as they are" and not "reset to empty".
  SliceFieldOf(B, "Region")->SetUVFilterOfValue(Variant("East"), false);
  TpvxBaseUniqueValues* region = CubeB.Fields()->GetItem(0)->Dictionary();
  region->SetWithGroup(true);
  region->GetGroupManager()->CreateGroup("Kept");
  TStubChart chart(&B, "kept");
  ASSERT_TRUE(Load(B, text));
  EXPECT_FALSE(SliceFieldOf(B, "Region")->GetUVFilterOfValue(Variant("East")));
  EXPECT_EQ(region->GetGroupManager()->GetCaption(0), "Kept");
  EXPECT_TRUE(chart.Loaded.empty());
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
}

TEST_F(SliceLayoutTest, ChildNamesAreComparedExactlyAndTheVersionPicksTheReader) {
  BuildLayout(A);
  TpvxXMLDocument doc;
  A.SaveToXML(&doc, {});
  // Names that differ only in case are not this document's.
  doc.Root()->GetItems(3)->SetName("XAxis_Fields");
  doc.Root()->GetItems(7)->SetName("Options");
  TSliceAlerts alerts(&B);
  ASSERT_TRUE(B.LoadFromXML(&doc));
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "");
  EXPECT_EQ(RegionNames(B.YAxisContainer()), "Product");
  EXPECT_FALSE(B.HideRowZeros());

  // A later version is read as the current one.
  TpvxXMLDocument doc3;
  A.SaveToXML(&doc3, {});
  doc3.Root()->SetIntProp("version", 3);
  ASSERT_TRUE(B.LoadFromXML(&doc3));
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");

  // Without a version, or with version 1, the old reader takes it: it knows
  // no "fields" element inside the regions, so no field is placed.
  for (const char* version : {"", "1"}) {
    TpvxXMLDocument old;
    A.SaveToXML(&old, {});
    old.Root()->DeleteProp("version");
    if (*version) old.Root()->SetProp("version", version);
    ASSERT_TRUE(B.LoadFromXML(&old));
    EXPECT_EQ(RegionNames(B.XAxisContainer()), "") << version;
  }

  // A root of another name changes nothing.
  TpvxXMLDocument other;
  other.Root()->SetName("Slice");
  // Loads a good layout first, so that the refusal below has something it could spoil; the root
  // "Slice" differs from "slice" only in case.
  ASSERT_TRUE(B.LoadFromXML(&doc3));
  EXPECT_FALSE(B.LoadFromXML(&other));
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
}

TEST_F(SliceLayoutTest, AnEmptySelectionSelectsTheFirstCellsAndALargeOneIsBroughtWithinTheAxes) {
  BuildLayout(A);
  TpvxXMLDocument doc;
  A.SaveToXML(&doc, {});
  // Child 6 is the selection; the name is checked on the next line, because the edits below would
  // otherwise spoil another element unnoticed.
  TpvxXMLItem* sel = doc.Root()->GetItems(6);
  ASSERT_EQ(sel->Name(), "selection");
  sel->Clear();
  sel->SetText("");
  sel->DeleteProp("col");
  sel->DeleteProp("row");
  sel->DeleteProp("measure");
  // B starts with measure 1, column 3, row 2 and additional totals 0, so the zeros and the -1
  // below must have been set by the load.
  B.InternalSetSelected(1, 3, 2, 0, 0);
  ASSERT_TRUE(B.LoadFromXML(&doc));
  EXPECT_EQ(B.SelectedCol(), 0);
  EXPECT_EQ(B.SelectedRow(), 0);
  EXPECT_EQ(B.SelectedMeasure(), 0);
  EXPECT_EQ(B.SelectedColAdditionalTotal(), -1);

  sel->SetIntProp("col", 1000);
  sel->SetIntProp("row", 1000);
  sel->SetIntProp("measure", 9);
  ASSERT_TRUE(B.LoadFromXML(&doc));
  EXPECT_EQ(B.SelectedCol(), B.XAxisContainer()->CellsCount() - 1);
  EXPECT_EQ(B.SelectedRow(), B.YAxisContainer()->CellsCount() - 1);
  // The layout has two measures, so 9 is brought down to index 1. Columns and rows go from 1000 to
  // the last cell of their axis in the same way.
  EXPECT_EQ(B.SelectedMeasure(), 1);
}

TEST_F(SliceLayoutTest, StreamsThatAreNoLayoutLeaveTheSliceAsItWas) {
  BuildLayout(B);
  const std::string before = Cells(B);
  TSliceAlerts alerts(&B);
  // Nothing at all, a single character and a well-formed document with a foreign root are all
  // answered with false and no error.
  EXPECT_FALSE(Load(B, ""));
  EXPECT_FALSE(Load(B, "<"));
  EXPECT_FALSE(Load(B, "<?xml version=\"1.0\"?><cube/>"));
  // Broken XML raises the reader's error before the slice is touched.
  TMemoryStream m;
  // The two open elements are never closed. The text is parsed as a whole before any bracket is
  // opened, so the error leaves no alert, no changed region and no loading state behind.
  LoadText(m, "<?xml version=\"1.0\"?><slice version=\"2\"><fields>");
  EXPECT_THROW(B.LoadFromStream(&m), TpvxInvalidXMLException);
  EXPECT_TRUE(alerts.Alerts.empty());
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
  EXPECT_EQ(Cells(B), before);
  EXPECT_FALSE(B.Loading());
}

TEST_F(SliceLayoutTest, ALoadThatFailsHalfWayLeavesTheSliceClearedAndWorking) {
  BuildLayout(A);
  TStubChart chartA(&A, "x");
  // The charts are the last element, so a chart that fails to load does so after the regions, the
  // measures and the options have been read.
  const std::string text = Save(A, {pvxiss_Charts});
  BuildLayout(B);
  TStubChart chartB(&B, "y");
  // Set after B has a layout of its own, so the empty regions below show that the failed load
  // cleared the old layout as well as the half-read one.
  chartB.FailLoad = true;
  // Drops the alerts heard so far; the chart itself then counts the one alert of the failing load.
  chartB.Clear();
  EXPECT_THROW(Load(B, text), Exception);
  // The regions read before the charts are gone again, the bracket closed
  // with one alert, and the slice takes the next layout.
  EXPECT_EQ(chartB.Alerts.size(), 1u);
  EXPECT_FALSE(B.Loading());
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "");
  EXPECT_EQ(MeasuresOf(B)->GetCount(), 0);
  // The field list mirrors the cube, not the layout, so its three fields outlast the clearing.
  EXPECT_EQ(B.GetSliceFieldCount(), 3);
  chartB.FailLoad = false;
  ASSERT_TRUE(Load(B, text));
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
  EXPECT_EQ(Cells(B), Cells(A));
}

TEST_F(SliceLayoutTest, AByteOrderMarkIsReadAsXML) {
  BuildLayout(A);
  const std::string text = Save(A, {});
  // The three bytes of the UTF-8 mark stand before "<?xml"; the reader has to step over them and
  // still recognise the document.
  ASSERT_TRUE(Load(B, "\xEF\xBB\xBF" + text));
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region");
  EXPECT_EQ(RegionNames(B.YAxisContainer()), "Product");
}

TEST_F(SliceLayoutTest, ALayoutFromACubeWithAnotherFieldDropsItFromTheRegionsAndKeepsItsMeasure) {
  TpvxCube wide;
  // City and Qty do not exist in the sales cube of B, while Region and Product do.
  OpenTestCube(wide, {{"Region", pvdt_String}, {"City", pvdt_String}, {"Product", pvdt_String}, {"Qty", pvdt_Double}},
               {{Variant("North"), Variant("Oslo"), Variant("Tea"), Variant(1.0)}});
  TpvxSlice s;
  s.SetCube(&wide);
  s.InBracket({}, [&] {
    s.XAxisContainer()->AddDimension(SliceFieldOf(s, "Region"));
    s.XAxisContainer()->AddDimension(SliceFieldOf(s, "City"));
    s.XAxisContainer()->AddDimension(SliceFieldOf(s, "Product"));
    MeasuresOf(s)->AddMeasure(SliceFieldOf(s, "Qty"), "q", "Qty", af_Sum);
  });
  const std::string text = Save(s, {});
  ASSERT_TRUE(Load(B, text));
  // City is dropped and its neighbours close up in their old order.
  EXPECT_EQ(RegionNames(B.XAxisContainer()), "Region,Product");
  ASSERT_EQ(MeasuresOf(B)->GetCount(), 1);
  // Unlike a region field, a measure whose field is unknown is kept with its caption and a null
  // slice field, so code that walks the measures has to expect null here.
  EXPECT_EQ(MeasuresOf(B)->GetMeasure(0)->SliceField(), nullptr);
  EXPECT_EQ(MeasuresOf(B)->GetMeasure(0)->Caption(), "Qty");
}

TEST_F(SliceLayoutTest, AFailedSaveKeepsTheOldFile) {
  BuildLayout(A);
  const std::string path = TempPath("keep.mds");
  A.SaveToFile(path, {});
  const std::string good = FileText(path);
  TStubChart chart(&A, "x");
  chart.FailSave = true;
  // The chart throws while the document is being written. The old file must keep every byte, so
  // the new content may not go into it before the document is complete.
  EXPECT_THROW(A.SaveToFile(path, {pvxiss_Charts}), Exception);
  EXPECT_EQ(FileText(path), good);
  // No temporary file is left beside it.
  const std::string stem = std::filesystem::path(path).filename().string();
  // Counts the files in the same directory whose name contains this one's, leaving out the file
  // itself; a temporary file named after the target would be found this way.
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    if (e.path().filename().string().find(stem) != std::string::npos && e.path() != path) ++others;
  EXPECT_EQ(others, 0);
  std::remove(path.c_str());
  // The file has just been removed, and a missing file is an error, not the quiet false given for
  // a stream that holds no layout.
  EXPECT_THROW(A.LoadFromFile(path), Exception);
}

TEST_F(SliceLayoutTest, TheCubeFileCarriesTheLayoutOfItsSlice) {
  BuildLayout(A);
  TMemoryStream cubeBytes;
  // A is linked to this cube, so its layout is written into the cube's own stream.
  CubeA.SaveToStream(&cubeBytes);
  cubeBytes.SetPosition(0);
  TpvxCube loaded;
  TpvxSlice s;
  // The slice has to be linked before the cube is loaded; it takes the stored layout during that
  // load.
  s.SetCube(&loaded);
  ASSERT_TRUE(loaded.LoadFromStream(&cubeBytes));
  EXPECT_EQ(RegionNames(s.XAxisContainer()), "Region");
  EXPECT_EQ(RegionNames(s.YAxisContainer()), "Product");
  EXPECT_EQ(MeasuresOf(s)->GetCount(), 2);
  EXPECT_EQ(Cells(s), Cells(A));
}

TEST_F(SliceLayoutTest, ClearEmptiesTheRegionsAndTheScriptInOneAlert) {
  BuildLayout(A);
  TSliceAlerts alerts(&A);
  A.Clear();
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(A.XAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(A.YAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(MeasuresOf(A)->GetCount(), 0);
  // Clearing empties the regions but leaves the field list, as the cube is still open.
  EXPECT_EQ(A.GetSliceFieldCount(), 3);
  EXPECT_EQ(A.GetScript()->Text().find("layout test"), std::string::npos);
}

// ------------------------------------------------------------- the charts

TEST_F(SliceLayoutTest, ChartsAreWrittenInOrderAndHandedBackByPosition) {
  TpvxChartsManager* cm = A.ChartsManager();
  {
    // No chart is bound yet, and still the element gets its name, version and time stamp, with no
    // children.
    TpvxXMLItem none;
    cm->SaveToXMLItem(&none);
    EXPECT_EQ(none.Name(), "charts");
    EXPECT_EQ(none.GetIntProp("version"), 2);
    EXPECT_TRUE(none.PropExists("timestamp"));
    EXPECT_EQ(none.Count(), 0);
  }
  TSliceAlerts other(&A);  // a listener that is no chart
  TStubChart c1(&A, "one");
  ASSERT_EQ(cm->GetCount(), 1);
  // The stub has two base classes, so the cast picks the chart interface inside the object, which
  // is the pointer the manager hands out. An index past the end or below 0 gives nullptr.
  EXPECT_EQ(cm->GetChart(0), static_cast<IpvxChart*>(&c1));
  EXPECT_EQ(cm->GetChart(1), nullptr);
  EXPECT_EQ(cm->GetChart(-1), nullptr);

  TpvxXMLItem three;
  three.SetName("charts");
  three.SetIntProp("version", 2);
  for (const char* s : {"a", "b", "c"}) three.Add("chart")->SetProp("settings", s);
  // With one chart bound and no handler, the first element goes to it, the other two are left
  // over, and the load still succeeds.
  ASSERT_TRUE(cm->LoadFromXMLItem(&three));
  EXPECT_EQ(c1.Settings, "a");

  // A handler that binds two more charts when three are needed.
  std::vector<std::unique_ptr<TStubChart>> made;
  std::vector<int32_t> asked;
  // The handler is given the total number needed, 3, and not the two that are missing, and is
  // asked once. It binds charts until the manager counts that many, and the elements then go out
  // by position: a, b, c.
  cm->OnNeedChart = [&](TObject* Sender, int32_t ACount) {
    EXPECT_EQ(Sender, cm);
    asked.push_back(ACount);
    while (cm->GetCount() < ACount) made.push_back(std::make_unique<TStubChart>(&A, ""));
  };
  ASSERT_TRUE(cm->LoadFromXMLItem(&three));
  EXPECT_EQ(asked, std::vector<int32_t>{3});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(c1.Settings + made[0]->Settings + made[1]->Settings, "abc");

  // An older element: children named "chart..." in turn, others skipped.
  TpvxXMLItem older;
  older.SetName("charts");
  older.Add("chart1")->SetProp("settings", "x");
  older.Add("legend")->SetProp("settings", "y");
  older.Add("chart2")->SetProp("settings", "z");
  // Removes the handler, whose captured variables belong to this test. Three charts are bound and
  // only two elements fit, so none is needed.
  cm->OnNeedChart = nullptr;
  ASSERT_TRUE(cm->LoadFromXMLItem(&older));
  EXPECT_EQ(c1.Settings, "x");
  // The legend takes no position: chart2 goes to the second chart, not the third, and the third
  // keeps its "c" because no element is left for it.
  EXPECT_EQ(made[0]->Settings, "z");
  EXPECT_EQ(made[1]->Settings, "c");

  TpvxXMLItem wrongCase;
  wrongCase.SetName("Charts");
  EXPECT_FALSE(cm->LoadFromXMLItem(&wrongCase));
}

TEST(SliceLayoutSamples, TheSampleLayoutsLoadBack) {
  TpvxCube cube;
  {
    TMemoryStream bytes;
    pvsample::SaveOrders(&bytes, 2000, TCompressionLevel::clNone);
    bytes.SetPosition(0);
    // The slice is created in the inner block, after the cube, so it is gone before the cube is
    // destroyed. It is linked before the cube is loaded, as a slice that takes part in the load
    // has to be.
    TpvxSlice s;
    s.SetCube(&cube);
    ASSERT_TRUE(cube.LoadFromStream(&bytes));
    const auto layouts = pvsample::SampleLayouts();
    ASSERT_FALSE(layouts.empty());
    for (const auto& l : layouts) {
      SCOPED_TRACE(l.Name);
      TMemoryStream m;
      LoadText(m, l.Text);
      // The layouts are loaded one after another into the same slice, so each also has to replace
      // the one before it.
      ASSERT_TRUE(s.LoadFromStream(&m));
      EXPECT_GT(s.XAxisContainer()->FieldCount() + s.YAxisContainer()->FieldCount(), 0);
      EXPECT_GT(MeasuresOf(s)->GetCount(), 0);
      for (int32_t i = 0; i < MeasuresOf(s)->GetCount(); ++i) {
        TpvxMeasureField* measure = MeasuresOf(s)->GetMeasure(i);
        // Counting records needs no field, so only the other measures must have found theirs; a
        // null there would mean that the layout names a field the sample cube lacks.
        if (measure->AgrFunc() != af_Count) {
          EXPECT_NE(measure->SliceField(), nullptr);
        }
      }
      // More than one visible cell means that the layout produced a real table and not just a
      // single total.
      EXPECT_GT(s.GetColCount() * s.GetRowCount(), 1);
    }
  }
}
