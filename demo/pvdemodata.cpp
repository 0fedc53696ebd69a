/*
 * Writes the demo's data folder: cube files, layout files and the examples configuration that
 * names them. Each writer fills a TOrdersCube or TCalendarCube from generated rows, sets up its
 * slice with Arrange where a layout is wanted, and saves the cube or the slice under a path that
 * TWriter hands out and records. pvDemoGenerateData runs the writers in turn after registering the
 * highlight classes and the scripting that the layouts need. The batches of pvDemoOrderBatches
 * decide what each orders file holds, apart from the damaged one.
 */
#include "demo/pvdemodata.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "cube/pvxcube.h"
#include "cube/pvxdatasource.h"
#include "demo/pvdemodatasets.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "views/documents/pvxchartsettings.h"
#include "views/pvxchartview.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxhighlight.h"

namespace fs = std::filesystem;

namespace {

// Batches that are appended to one another use different offsets from this (none, 2 and 3, or the
// year), so no two of them share a seed.
constexpr uint64_t kSeed = 20240601;

// The batch AIndex of the orders of cube file AFile (pvDemoOrderBatches).
const TDemoOrderBatch& Batch(size_t AFile, size_t AIndex = 0) { return pvDemoOrderBatches().at(AFile).at(AIndex); }
// The date parts every orders cube carries.
const TpvxDateTypes kOrderDateParts{odt_Year, odt_Quarter, odt_Month};

// A cube filled from seeded orders through a user dataset and its data
// source, as any dataset-backed cube is.
struct TOrdersCube {
  TDemoOrderRows Rows;
  TpvxUserDataSet DataSet;
  TpvxDataSource Source;
  TpvxCube Cube;
  TpvxSlice Slice;

  TOrdersCube(const TDemoOrderBatch& B, const std::string& ACaption)
      : Rows(B.FirstOrder, B.Count, B.FirstYear, B.LastYear, B.Seed) {
    Rows.Attach(&DataSet);
    Source.SetDataSet(&DataSet);
    // Set before the cube is opened, since the layouts look up date fields such as "#Year_Date"
    // and Field throws when one is absent.
    Source.SetDefaultDateSplitPaths(kOrderDateParts);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
    Cube.SetActive(true);
    // Checked here, so no writer goes on with a cube that did not open. The destructor does not
    // run after this throw, but the slice is not attached yet.
    if (!Cube.Active()) throw Exception("the orders cube \"" + ACaption + "\" did not open");
    Cube.SetCaption(ACaption);
    Slice.SetCube(&Cube);
  }
  ~TOrdersCube() { Slice.SetCube(nullptr); }
};

// The calendar of one leap year, for its layouts.
struct TCalendarCube {
  TDemoCalendarRows Rows;
  TpvxUserDataSet DataSet;
  TpvxDataSource Source;
  TpvxCube Cube;
  TpvxSlice Slice;
  TCalendarCube() {
    Rows.SetYear(2024);
    Rows.Attach(&DataSet);
    Source.SetDataSet(&DataSet);
    // WriteCalendarLayouts uses the month, day, weekday and week number, so those parts must stay
    // in this list.
    Source.SetDefaultDateSplitPaths({odt_Year, odt_Month, odt_Day, odt_DayOfWeek, odt_WeekNumber});
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
    Cube.SetActive(true);
    if (!Cube.Active()) throw Exception("the calendar cube did not open");
    Slice.SetCube(&Cube);
  }
  ~TCalendarCube() { Slice.SetCube(nullptr); }
};

// Finds a field by its exact name. It throws instead of returning null, so callers can pass the
// result straight on.
TpvxSliceField* Field(TpvxSlice& ASlice, const std::string& AName) {
  TpvxSliceFields* f = ASlice.SliceFields();
  for (int32_t i = 0; i < f->Count(); ++i)
    if (f->GetItem(i)->FieldName() == AName) return f->GetItem(i);
  throw Exception("the sample cube has no field \"" + AName + "\"");
}

TpvxMeasuresContainer* Measures(TpvxSlice& ASlice) { return ASlice.MeasuresContainer(); }

struct TAxes {
  std::vector<const char*> Page, Columns, Rows;
};

// Puts the fields in their regions and the band of measures on the columns,
// inside one change of the slice.
void Arrange(TpvxSlice& ASlice, const TAxes& AAxes, const std::function<void(TpvxMeasuresContainer*)>& AMeasures,
             bool ABandOnRows = false) {
  ASlice.BeginUpdate();
  for (const char* n : AAxes.Page) ASlice.PageContainer()->AddFilterField(Field(ASlice, n), "", "");
  for (const char* n : AAxes.Columns) ASlice.XAxisContainer()->AddDimension(Field(ASlice, n));
  for (const char* n : AAxes.Rows) ASlice.YAxisContainer()->AddDimension(Field(ASlice, n));
  AMeasures(Measures(ASlice));
  Measures(ASlice)->SetContainer(ABandOnRows ? ASlice.YAxisContainer() : ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

void AmountAndCount(TpvxMeasuresContainer* M, TpvxSlice& S) {
  M->AddMeasure(Field(S, "Amount"), "Amount", "Amount", af_Sum);
  // Order numbers are counted, not added up: orders 7, 8 and 9 give 3.
  M->AddMeasure(Field(S, "OrderNo"), "Orders", "Orders", af_Count);
}

// A chart as a slice layout stores it: its settings alone, written as the
// chart window writes them, so the data is made without a window system.
class TLayoutChart : public TComponent, public IpvxChart {
public:
  TLayoutChart() {
    // A new chart window's own settings.
    Settings.CategoriesFieldCount = 1;
    Settings.SeriesFieldCount = 1;
    Settings.AllSeriesMarksStyle = smsLabelValue;
  }
  void SaveToXMLItem(TpvxXMLItem* AItem) override { pvxWriteChartDocument(AItem, Settings); }
  bool LoadFromXMLItem(TpvxXMLItem*) override { return false; }
  TpvxChartDocSettings Settings;
};

// Hands out paths in the data folder and keeps the list of names that pvDemoGenerateData returns.
// Cube and Data record a name as soon as its path is asked for, so call them once for each file,
// just when it is to be written.
class TWriter {
public:
  explicit TWriter(const std::string& ADataDir) : FData(ADataDir), FCubes(fs::path(ADataDir) / "cubes") {
    fs::create_directories(FCubes);
  }
  std::string Cube(const std::string& AName) {
    Written.push_back("cubes/" + AName);
    return (FCubes / AName).string();
  }
  std::string Data(const std::string& AName) {
    Written.push_back(AName);
    return (fs::path(FData) / AName).string();
  }
  std::vector<std::string> Written;

private:
  std::string FData;
  fs::path FCubes;
};

void WriteText(const std::string& APath, const std::string& AText) {
  TMemoryStream m;
  m.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
  TFileStream f(APath, fmCreate);
  // Writing left the position at the end, so it goes back to the start before the copy.
  m.SetPosition(0);
  f.CopyFrom(&m, 0);
}

// The orders cubes of the tree's plain, timed, page-field and painted
// examples, each with its layout stored in the file.
void WriteOrderCubes(TWriter& W) {
  {
    TOrdersCube c(Batch(0), "Orders 2019-2024");
    Arrange(c.Slice, {{}, {"#Year_Date"}, {"Region", "Country"}},
            [&](TpvxMeasuresContainer* M) { AmountAndCount(M, c.Slice); });
    c.Cube.SaveToFile(W.Cube("orders.mdc"));
  }
  {
    TOrdersCube c(Batch(1), "Orders with page fields");
    Arrange(c.Slice, {{"Region", "Category"}, {"#Year_Date"}, {"Product"}},
            [&](TpvxMeasuresContainer* M) { AmountAndCount(M, c.Slice); });
    c.Cube.SaveToFile(W.Cube("orders_pages.mdc"));
  }
  {
    TOrdersCube c(Batch(2), "Painted orders");
    Arrange(c.Slice, {{}, {"#Year_Date"}, {"Category", "Product"}}, [&](TpvxMeasuresContainer* M) {
      M->AddMeasure(Field(c.Slice, "Amount"), "Amount", "Amount", af_Sum);
      M->AddMeasure(Field(c.Slice, "Quantity"), "Quantity", "Quantity", af_Sum);
      M->AddMeasure(Field(c.Slice, "Price"), "Price", "Average price", af_Avg);
      M->AddMeasure(Field(c.Slice, "OrderNo"), "Orders", "Orders", af_Count);
    });
    c.Cube.SaveToFile(W.Cube("orders_paint.mdc"));
  }
}

// The layouts of the SCHEMA lines under orders.mdc.
void WriteOrderLayouts(TWriter& W) {
  TOrdersCube c(Batch(0), "Orders 2019-2024");
  TpvxSlice& s = c.Slice;
  // The layouts here share one cube and slice, so the slice is cleared after each save; otherwise
  // the next Arrange would add its fields and measures to those already there.
  auto save = [&](const std::string& AName, TpvxItemsForStoreWithSlice AItems = {}) {
    s.SaveToFile(W.Cube(AName), AItems);
    s.Clear();
  };
  // Several aggregates of one field.
  Arrange(
      s, {{}, {"Category"}, {"Region"}},
      [&](TpvxMeasuresContainer* M) {
        M->AddMeasure(Field(s, "Amount"), "Sum", "Sum", af_Sum);
        M->AddMeasure(Field(s, "Amount"), "Avg", "Average", af_Avg);
        M->AddMeasure(Field(s, "Amount"), "Min", "Smallest", af_Min);
        M->AddMeasure(Field(s, "Amount"), "Max", "Largest", af_Max);
      },
      true);
  save("orders_aggregates.mds");

  // Highlight rules: a three-colour scale on the amounts, a range rule on
  // the quantities.
  Arrange(s, {{}, {"#Year_Date"}, {"Country"}}, [&](TpvxMeasuresContainer* M) {
    M->AddMeasure(Field(s, "Amount"), "Amount", "Amount", af_Sum);
    M->AddMeasure(Field(s, "Quantity"), "Quantity", "Quantity", af_Sum);
  });
  {
    // Highlights are made by class name, which has to be registered first, as pvDemoGenerateData
    // does; the cast relies on the name and the type being the same class. Measures are numbered
    // in the order of AddMeasure, so 0 is Amount and 1 is Quantity.
    auto* scale =
        static_cast<TpvxContinuousHighlight*>(Measures(s)->GetMeasure(0)->Highlights()->Add("TpvxContinuousHighlight"));
    if (scale != nullptr) scale->SetKind(chkThreeColorScale);
    auto* range = static_cast<TpvxRangeHighlight*>(Measures(s)->GetMeasure(1)->Highlights()->Add("TpvxRangeHighlight"));
    if (range != nullptr) {
      range->Range()->SetCompareObject(rcoValue);
      range->Range()->SetValueCondition(rvcGreater);
      // Strictly greater: 2800 itself is not marked, 2801 is. The description in kConfig quotes
      // this number, so change both together.
      range->Range()->SetLowRange(2800);
      range->Style()->Update(0x9090FF, pvclNone, clBlack, tgdNone, false);
      range->Style()->FontRef().SetStyle(fsBold);
    }
  }
  save("orders_highlights.mds");

  // A chart: lines of the yearly amounts per category.
  Arrange(s, {{}, {"#Year_Date"}, {"Category"}},
          [&](TpvxMeasuresContainer* M) { M->AddMeasure(Field(s, "Amount"), "Amount", "Amount", af_Sum); });
  {
    TLayoutChart chart;
    chart.Settings.SeriesClassName = TLineSeriesClass.ClassName;
    chart.Settings.TypeChartData = tcd_ByAxisAxis;
    chart.Settings.SeriesAxis = ar_RowAxis;
    chart.Settings.CategoriesAxis = ar_ColAxis;
    // The chart has to be among the slice's listeners while the layout is saved with
    // pvxiss_Charts. It is a local object, so it is taken off the list again before the block
    // ends.
    s.ListnersManager()->AddListner(&chart);
    save("orders_chart.mds", {pvxiss_Charts});
    s.ListnersManager()->RemoveListner(&chart);
  }

  // A calculated measure: the average amount of an order, by the script.
  Arrange(s, {{}, {}, {"Region", "Salesperson"}}, [&](TpvxMeasuresContainer* M) {
    M->AddMeasure(Field(s, "Amount"), "Amount", "Amount", af_Sum);
    M->AddMeasure(Field(s, "OrderNo"), "Orders", "Orders", af_Count);
    // The script finds the other two measures by name, so the names given above and those in the
    // text must match. An amount of 1500 over 3 orders gives 500; with no orders the division is
    // skipped and no result is set.
    M->AddCalcMeasure("PerOrder", "Amount per order", af_Formula, "PerOrderOnGetValue",
                      "  if Measures['Orders'].Value > 0 then\n"
                      "    Result := Measures['Amount'].Value / Measures['Orders'].Value;");
  });
  {
    TpvxFormat money;
    money.TypeFormat()->SetKind(fkNumeric);
    money.TypeFormat()->SetFormatStr("%.2f");
    // Index 2 is PerOrder, the third measure added; with this format 500 shows as 500.00.
    Measures(s)->GetMeasure(2)->SetDisplayFormat(&money);
  }
  save("orders_script.mds");
}

// Example 22 (orders numbered below 1100, then two more batches) and
// example 23 (one year a file). The appended files have the structure of
// the file they extend.
void WriteAppendCubes(TWriter& W) {
  {
    TOrdersCube c(Batch(3, 0), "Orders below 1100");
    Arrange(c.Slice, {{}, {"#Month_Date"}, {"Region"}}, [&](TpvxMeasuresContainer* M) { AmountAndCount(M, c.Slice); });
    c.Cube.SaveToFile(W.Cube("2_0_orders_1100.mdc"));
  }
  {
    TOrdersCube c(Batch(3, 1), "Orders 1100-1599");
    c.Cube.SaveToFile(W.Cube("2_0_append_2.mdc"));
  }
  {
    TOrdersCube c(Batch(3, 2), "Orders 1600-2099");
    c.Cube.SaveToFile(W.Cube("2_0_append_3.mdc"));
  }
  for (int32_t year = 2004; year <= 2006; ++year) {
    // Years 2004 to 2006 are batches 0 to 2 of entry 4. Only 2004, the file the other two are
    // appended to, gets a layout.
    TOrdersCube c(Batch(4, static_cast<size_t>(year - 2004)), "Orders " + std::to_string(year));
    if (year == 2004)
      Arrange(c.Slice, {{}, {"#Year_Date"}, {"Category"}},
              [&](TpvxMeasuresContainer* M) { AmountAndCount(M, c.Slice); });
    c.Cube.SaveToFile(W.Cube("2_0_Year_" + std::to_string(year) + ".mdc"));
  }
}

// Months and weeks against the weekdays, each cell the day of the month.
void WriteCalendarLayouts(TWriter& W) {
  TCalendarCube c;
  TpvxSlice& s = c.Slice;
  // A month, week and weekday together pick out one date at most, so the minimum is simply that
  // date's day number.
  Arrange(s, {{}, {"#DayOfWeeek_Date"}, {"#Month_Date", "#WeekNumber_Date"}},
          [&](TpvxMeasuresContainer* M) { M->AddMeasure(Field(s, "#Day_Date"), "Day", "Day", af_Min); });
  s.SaveToFile(W.Cube("calendar_en.mds"), {});
  s.Clear();
  // Without the weeks a cell covers several dates, so they are counted: January 2024 begins on a
  // Monday and has 5 of them.
  Arrange(s, {{}, {"#DayOfWeeek_Date"}, {"#Month_Date"}},
          [&](TpvxMeasuresContainer* M) { M->AddMeasure(Field(s, "Date"), "Days", "Days", af_Count); });
  s.SaveToFile(W.Cube("calendar.mds"), {});
}

// A cube file whose frame is sound and whose compressed payload is not.
void WriteDamagedCube(TWriter& W) {
  TOrdersCube c({1, 300, 2024, 2024, kSeed}, "Damaged");
  TMemoryStream m;
  c.Cube.SaveToStream(&m, TCompressionLevel::clMax, nullptr);
  std::string b(static_cast<size_t>(m.Size()), '\0');
  m.SetPosition(0);
  m.ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  // XOR with a nonzero value changes each byte it touches, so the damage is certain. Of 9000
  // bytes, 3000 to 3063 are altered, and the cut below leaves 6000, which still include them.
  for (size_t i = b.size() / 3; i < b.size() / 3 + 64 && i < b.size(); ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
  b.resize(b.size() * 2 / 3);
  WriteText(W.Cube("damaged.mdc"), b);
}

// Written for pvDemoParseConfig: a keyword in column 1, then id, file, caption and description.
// Only the first three semicolons separate, so a description may hold more, as the highlight line
// does, but a caption may not. CUBE lines with ids 2 and 12 would be dropped by default. The
// folder and calendar entries name no file written here, yet that field must still pass as a plain
// file name.
const char* const kConfig =
    "NEWINDEMO Pivora demo: choose an example in the tree on the left.\n"
    "NEWINDEMO The cross table page shows the pivot grid, the chart page the same slice as a chart,\n"
    "NEWINDEMO the sources table page the records of the cube.\n"
    "NEWINDEMO Drag field buttons between the regions, click the headers to expand and collapse,\n"
    "NEWINDEMO right-click anything for its menu.\n"
    "LANG en=English\n"
    "GROUP Cube files\n"
    "CUBE 1;orders.mdc;Orders 2019-2024;Twenty thousand orders, loaded with a stopwatch.\n"
    "SCHEMA 0;orders_aggregates.mds;Several aggregates;Sum, average, smallest and largest amount by region and category.\n"
    "SCHEMA 0;orders_highlights.mds;Highlight rules;A three-colour scale on the amounts; quantities above 2800 in red.\n"
    "SCHEMA 0;orders_chart.mds;Chart;Yearly amounts per category; the chart page draws them as lines.\n"
    "SCHEMA 0;orders_script.mds;Calculated measure;The amount per order is computed by a script.\n"
    "CUBE 4;orders_pages.mdc;Page fields;Region and category are page fields: each shows one value at a time.\n"
    "CUBE 5;orders_paint.mdc;Custom painting;Data cells painted in colours of their measure; totals marked.\n"
    "CUBE 8;damaged.mdc;Damaged file;A cube file that cannot be read.\n"
    "GROUP Appending files\n"
    "CUBE 22;2_0_orders_1100.mdc;Orders in batches;Load the orders numbered below 1100, then append two batches.\n"
    "CUBE 23;2_0_Year_2004.mdc;Orders by year;Load 2004, then append 2005 and 2006.\n"
    "GROUP Event-driven datasets\n"
    "CUBE 6;folder;Folder listing;The files of a folder you choose.\n"
    "CUBE 16;folder;Folder listing with append;Load a folder, then append another one.\n"
    "CUBE 7;calendar;Calendar;Calendar\n";

}  // namespace

// The first index is the file or group of files, the second the batch within it. Order numbers run
// on within a group: 1099 orders from 1 end at 1099, the next 500 start at 1100 and end at 1599,
// and the last start at 1600. The table is built on the first call, and the reference stays good
// until the program ends.
const std::vector<std::vector<TDemoOrderBatch>>& pvDemoOrderBatches() {
  static const std::vector<std::vector<TDemoOrderBatch>> batches = {
      {{1, 20000, 2019, 2024, kSeed}},  // orders.mdc, and the layouts over it
      {{1, 8000, 2021, 2024, kSeed}},   // orders_pages.mdc
      {{1, 8000, 2022, 2024, kSeed}},   // orders_paint.mdc
      // 2_0_orders_1100.mdc, then 2_0_append_2.mdc and 2_0_append_3.mdc
      {{1, 1099, 2023, 2023, kSeed}, {1100, 500, 2023, 2023, kSeed + 2}, {1600, 500, 2023, 2023, kSeed + 3}},
      // 2_0_Year_2004.mdc, then 2005 and 2006
      {{1, 3000, 2004, 2004, kSeed + 2004},
       {3001, 3000, 2005, 2005, kSeed + 2005},
       {6001, 3000, 2006, 2006, kSeed + 2006}},
  };
  return batches;
}

std::string pvDemoConfigFileName() { return pvxResources()->Get("dmConf"); }

std::vector<std::string> pvDemoGenerateData(const std::string& ADataDir) {
  // The layouts hold highlight rules and a calculated measure.
  pvxRegisterViewHighlights();
  pvxInitScripting();
  TWriter w(ADataDir);
  WriteOrderCubes(w);
  WriteOrderLayouts(w);
  WriteAppendCubes(w);
  WriteCalendarLayouts(w);
  WriteDamagedCube(w);
  // Written last: pivora_demo makes the data when this file is missing, so a first run that throws
  // earlier is tried again at the next start.
  WriteText(w.Data(pvDemoConfigFileName()), kConfig);
  return w.Written;
}
