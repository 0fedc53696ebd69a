// A large, sparse pivot table of the generated orders cube (customer and
// salesperson down the rows, city and product across, the amount summed:
// most cells are empty) exported to an OpenDocument spreadsheet, or with
// --html to an HTML table, in memory. Prints the median processor and wall
// time of the runs and the cells per second.
//
// With --fake the same shape of table comes from a made-up source whose
// cells cost next to nothing (one in nineteen holds a number), so the
// time is the writer's and the deflater's alone.
//
// usage: bench_export_ods_sparse [--records N] [--runs N] [--repeat] [--fake]
//        bench_export_ods_sparse --dump DIR [--records N]
//
// --dump writes the content documents of several exports (the pivot and
// the flat cube rows, spreadsheet and text, with and without repeated
// axis values) into DIR, so that two builds of the writer can be compared
// byte for byte. bench/run_ods_sparse.sh runs two builds in one go.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench_cubes.h"
#include "cube/pvxcube.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportpivot.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Rows: AYFields; columns: AXFields; measures: the summed amount (a
// numeric format), and for the dump also a count and the latest date.
void Layout(TpvxSlice& ASlice, const std::vector<const char*>& AYFields, const std::vector<const char*>& AXFields,
            bool AMoreMeasures) {
  ASlice.BeginUpdate();
  auto field = [&](const char* AName) { return ASlice.SliceFields()->GetItemByName(AName); };
  for (const char* f : AYFields) ASlice.YAxisContainer()->AddDimension(field(f));
  for (const char* f : AXFields) ASlice.XAxisContainer()->AddDimension(field(f));
  auto* mc = ASlice.MeasuresContainer();
  mc->AddMeasure(field("Amount"), "", "", af_Sum);
  if (AMoreMeasures) {
    mc->AddMeasure(nullptr, "", "", af_Count);
    mc->AddMeasure(field("Date"), "", "", af_Max);
    mc->AddMeasure(field("Product"), "", "", af_FirstValue);
  }
  mc->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

// A sparse table made up on the fly: one row level, one column level.
class TFakeSparsePivot : public IpvxExportPivotSource {
public:
  TFakeSparsePivot(TpvxCube* ACube, int32_t ARows, int32_t ACols) : FCube(ACube), FRows(ARows), FCols(ACols) {
    FFormat.TypeFormat()->SetKind(fkNumeric);
    FFormat.TypeFormat()->SetFormatStr("%2.2n");
  }
  TpvxCube* Cube() const override { return FCube; }
  int32_t VisibleLevelCount(TpvxExportAxis) const override { return 1; }
  int32_t RealLevelCount(TpvxExportAxis) const override { return 1; }
  TpvxExportLevelInfo LevelInfo(TpvxExportAxis AAxis, int32_t) const override {
    const char* name = AAxis == eaColumns ? "Product" : "Customer";
    return {true, false, name, name};
  }
  bool RowAxisIsTree() const override { return false; }
  void TraverseAxis(TpvxExportAxis AAxis, int32_t, int32_t, int32_t, const THeaderProc& AProc) override {
    const int32_t n = AAxis == eaColumns ? FCols : FRows;
    TpvxExportHeader h;
    for (int32_t i = 0; i < n; ++i) {
      h.TreeRect = TpvxExportCellRect{0, 1, i, 1};
      h.Text = (AAxis == eaColumns ? "Product " : "Customer ") + std::to_string(i);
      if (AProc(h)) return;
    }
  }
  int32_t ColCount() const override { return FCols; }
  int32_t RowCount() const override { return FRows; }
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override {
    const bool total = ARow == FRows - 1 || ACol == FCols - 1;
    if (total || (ARow * 7 + ACol * 13) % 19 == 0) ACell.Value = Variant(ARow * 0.25 + ACol);
    ACell.MeasureIndex = 0;
    ACell.IsTotal = total;
  }
  TpvxFormat* MeasureFormat(int32_t) override { return &FFormat; }

private:
  TpvxCube* FCube;
  int32_t FRows, FCols;
  TpvxFormat FFormat;
};

void Prepare(TpvxCustomExportFilter& AFilter) {
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  if (auto* odf = dynamic_cast<TpvxODFExport*>(&AFilter)) odf->SetCreationTime(46024.0);
}

std::string Exported(TpvxCustomExportFilter& AFilter) {
  TMemoryStream out;
  AFilter.SetStream(&out);
  if (!AFilter.PerformExport()) std::fprintf(stderr, "the export was declined\n");
  AFilter.SetStream(nullptr);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

int Dump(TpvxCube& ACube, const std::string& ADir) {
  TpvxSlice small;
  small.SetCube(&ACube);
  Layout(small, {"Region", "Country"}, {"Category"}, true);
  TpvxSlice wide;
  wide.SetCube(&ACube);
  Layout(wide, {"Salesperson"}, {"City", "Product"}, false);
  auto write = [&](const std::string& AName, const std::string& AText) {
    std::ofstream(ADir + "/" + AName, std::ios::binary) << AText;
  };
  for (int text = 0; text < 2; ++text) {
    TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
    TpvxODTExport odt(TpvxCustomExportFilter::TNoRegister{});
    TpvxODFExport& f = text ? static_cast<TpvxODFExport&>(odt) : ods;
    Prepare(f);
    const std::string kind = text ? "odt" : "ods";
    for (int repeat = 0; repeat < 2; ++repeat) {
      f.SetRepeatValues(repeat == 1);
      f.SetSlice(&small);
      write("pivot-" + kind + "-" + std::to_string(repeat) + ".xml", f.ContentXml());
      f.SetSlice(&wide);
      write("wide-" + kind + "-" + std::to_string(repeat) + ".xml", f.ContentXml());
    }
    f.SetSlice(nullptr);
    f.SetCube(&ACube);
    write("flat-" + kind + ".xml", f.ContentXml());
  }
  for (int format = 0; format < 2; ++format) {
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    Prepare(html);
    html.SetHTMLFormat(format ? hfExcel : hfHTML);
    const std::string kind = format ? "worksheet" : "table";
    for (int repeat = 0; repeat < 2; ++repeat) {
      html.SetRepeatValues(repeat == 1);
      html.SetSlice(&small);
      write("pivot-" + kind + "-" + std::to_string(repeat) + ".html", Exported(html));
      html.SetSlice(&wide);
      write("wide-" + kind + "-" + std::to_string(repeat) + ".html", Exported(html));
    }
    html.SetSlice(nullptr);
    html.SetCube(&ACube);
    write("flat-" + kind + ".html", Exported(html));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int records = 200000, runs = 3;
  bool repeat = false, fake = false, html = false;
  std::string dump;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--repeat" || k == "--fake" || k == "--html") {
      (k == "--repeat" ? repeat : k == "--fake" ? fake : html) = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", k.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (k == "--records")
      records = std::max(1, std::atoi(v.c_str()));
    else if (k == "--runs")
      runs = std::max(1, std::atoi(v.c_str()));
    else if (k == "--dump")
      dump = v;
    else {
      std::fprintf(stderr, "unknown argument %s\n", k.c_str());
      return 2;
    }
  }
  TpvxCube cube;
  pvbench::OpenFilled(cube, [records](TpvxCube& ASource) { pvsample::FillOrders(ASource, records); });
  if (!dump.empty()) return Dump(cube, dump);

  TpvxSlice slice;
  slice.SetCube(&cube);
  Layout(slice, {"Customer", "Salesperson"}, {"City", "Product"}, false);
  TFakeSparsePivot made(&cube, slice.GetRowCount(), slice.GetColCount());
  const int64_t cells = int64_t(slice.GetRowCount()) * slice.GetColCount();
  std::fprintf(stderr, "%d records; pivot of %d rows by %d columns\n", cube.RecordCount(), slice.GetRowCount(),
               slice.GetColCount());
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  TpvxHTMLExport table(TpvxCustomExportFilter::TNoRegister{});
  ods.SetRepeatValues(repeat);
  table.SetRepeatValues(repeat);
  TpvxCustomExportFilter& filter = html ? static_cast<TpvxCustomExportFilter&>(table) : ods;
  Prepare(filter);
  if (fake)
    filter.SetPivotSource(&made);
  else
    filter.SetSlice(&slice);
  std::vector<double> cpu, wall;
  int64_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    TMemoryStream out;
    filter.SetStream(&out);
    const double t = NowMs(), c = CpuMs();
    if (!filter.PerformExport()) {
      std::fprintf(stderr, "the export was declined\n");
      return 1;
    }
    cpu.push_back(CpuMs() - c);
    wall.push_back(NowMs() - t);
    bytes = out.Size();
    filter.SetStream(nullptr);
  }
  const double c = Median(cpu), w = Median(wall);
  std::printf("%s sparse %s: %lld cells, %lld bytes; median cpu %.1f ms, wall %.1f ms; %.1f M cells/s\n",
              html ? "html" : "ods", fake ? "made-up pivot" : "pivot", static_cast<long long>(cells),
              static_cast<long long>(bytes), c, w, cells / c / 1000.0);
  return 0;
}
