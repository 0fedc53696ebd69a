// Renders the dialogs into PNG files, offscreen, so a person can look at
// them: every page of the measure and dimension editors, the Top-N and
// zoom dialogs, the slice information window, the field list with its
// menu, the drill-through window, and the chart editor (in two data modes)
// and the chart data manager, over the orders sample.
//   pv_dialogs_picture [folder]
#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxchartdialogs.h"
#include "editors/pvxdetailgrid.h"
#include "editors/pvxdimensioneditor.h"
#include "editors/pvxfieldlist.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxsliceinfo.h"
#include "editors/pvxtopndialog.h"
#include "platform/pvbitmap.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"
#include "views/pvxchartview.h"
#include "views/pvxhighlight.h"

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  TpvxCube cube;
  if (!pvxOpenOrdersPicture(cube)) return 1;
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxSliceFields* f = slice.SliceFields();
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
  slice.YAxisContainer()->AddDimension(f->GetItemByName("Country"));
  slice.XAxisContainer()->AddDimension(f->GetItemByName("Category"));
  auto* m = slice.MeasuresContainer();
  m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
  m->AddMeasure(f->GetItemByName("Amount"), "orders", "Orders", af_Count);
  slice.EndUpdate();
  TpvxCustomHighlights rules;
  rules.Add("TpvxRangeHighlight");
  rules.Add("TpvxRangeHighlight");
  m->GetMeasure(0)->SetHighlights(&rules);
  bool ok = true;

  {
    TpvxMeasureEditorForm form;
    form.Setup(&slice, m->GetMeasure(0), 0);
    const char* names[] = {"general", "totals", "filtering", "datamarker", "format"};
    for (int32_t p = 0; p < 5; ++p) {
      form.Pages->SetActivePageIndex(p);
      ok = pvxSavePicture(form, folder + "/dialog_measure_" + names[p] + ".png") && ok;
    }
  }
  {
    TpvxDimensionEditorForm form;
    form.Setup(&slice, slice.YAxisContainer()->Fields()->GetItem(0), 0);
    ok = pvxSavePicture(form, folder + "/dialog_dimension_general.png") && ok;
    form.Pages->SetActivePageIndex(1);
    ok = pvxSavePicture(form, folder + "/dialog_dimension_format.png") && ok;
  }
  {
    TpvxTopNDialogForm form;
    form.Setup(slice.YAxisContainer(), slice.YAxisContainer()->Fields()->GetItem(1));
    ok = pvxSavePicture(form, folder + "/dialog_topn.png") && ok;
  }
  {
    TpvxScaleDialogForm form;
    form.SetScale(150);
    ok = pvxSavePicture(form, folder + "/dialog_zoom.png") && ok;
  }
  {
    TpvxInfoForm form;
    form.Fill(&slice);
    ok = pvxSavePicture(form, folder + "/dialog_info.png") && ok;
  }
  {
    TpvxFieldEditor editor;
    editor.SetSlice(&slice);
    editor.Form()->SelectByText("Amount");
    ok = pvxSavePicture(*editor.Form(), folder + "/dialog_fieldlist.png") && ok;
    // The tree's context menu.
    TBitmap menu;
    editor.Form()->TreeMenu->PaintTo(&menu);
    ok = pvxSavePicture(menu, folder + "/dialog_fieldlist_menu.png") && ok;
  }
  // The records behind the data cell that holds the fewest of them.
  TPoint cell{0, 0};
  int32_t fewest = 0;
  for (int32_t r = 0; r < slice.GetRowCount(); ++r)
    for (int32_t c = 0; c < slice.GetColCount(); ++c)
      if (const int32_t n = slice.GetDetailRecordsCount(c, r); n > 0 && (fewest == 0 || n < fewest)) {
        cell = TPoint{c, r};
        fewest = n;
      }
  std::printf("details of cell %d, %d: %d records\n", cell.X, cell.Y, fewest);
  ShowDetails(&slice, psStandard, cell, [&](TForm& F, TpvxCubeGridToolbar&, TpvxDetailGrid& G) {
    G.DataZone()->SelectCell(1, 2, false);
    ok = pvxSavePicture(F, folder + "/dialog_details.png") && ok;
  });
  {
    TpvxChart chart;
    chart.SetSlice(&slice);
    chart.SetActive(true);
    TpvxChartEditor editor;
    editor.SetChart(&chart);
    editor.FromChart();
    ok = pvxSavePicture(editor, folder + "/dialog_chart_editor.png") && ok;
    chart.SetTypeChartData(tcd_ByAxisAxis);
    editor.FromChart();
    editor.RealTimeChange->SetChecked(false);
    ok = pvxSavePicture(editor, folder + "/dialog_chart_editor_axes.png") && ok;
    // The measures band on the columns, so the grid shows their values.
    m->SetContainer(slice.XAxisContainer());
    TpvxChartDataManager manager;
    manager.SetSlice(&slice);
    ok = pvxSavePicture(manager, folder + "/dialog_chart_manager.png") && ok;
  }
  return ok ? 0 : 1;
}
