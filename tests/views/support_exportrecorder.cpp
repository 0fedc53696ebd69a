/*
 * Replaces the writing step of an export with note-taking: when a grid runs the filter, Run copies
 * the slice, the cube and, for a cube export, the rows and visible columns into one TExportRecord.
 * The outer class owns the filter through a pointer to a hidden struct, so its header needs no
 * filter type. The switches and the AfterColumns hook are read during the export, so they have to
 * be set before it starts.
 */
#include "support_exportrecorder.h"

#include <stdexcept>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxcubefields.h"
#include "export/filters/pvxcustomexport.h"

namespace {

class TRecorderFilter : public TpvxCustomExportFilter {
public:
  explicit TRecorderFilter(std::string ADescription) : FDescription(std::move(ADescription)) { SetShowDialog(false); }
  std::string GetDescription() const override { return FDescription; }
  TModalResult ShowModal() override { return Cancel ? mrCancel : mrOk; }
  void Run() override {
    ++Rec.Runs;
    Rec.Slice = Slice();
    Rec.Cube = Cube();
    Rec.HadRowCallbacks = OnGetCubeRowCount || OnGetCubeRowIndex || OnGetCubeColumns;
    // A slice export stops here, so the rows and columns stay as an earlier cube export left them,
    // with Rows still -1 if there was none.
    if (Slice()) return;
    Rec.Rows = DoGetCubeRowCount();
    Rec.RowIndexes.clear();
    for (int32_t r = 0; r < Rec.Rows; ++r) Rec.RowIndexes.push_back(DoGetCubeRowIndex(r));
    Rec.Columns.clear();
    if (TpvxCubeDataColumns* c = DoGetCubeCols()) {
      for (int32_t i = 0; i < c->GetVisibleCount(); ++i)
        if (PpvxCubeDataColumn col = c->GetVisItem(i); col && col->Field)
          Rec.Columns.push_back(col->Field->CubeFieldName());
      // The hook gets the same list that was just read, so changes it makes do not show in
      // Rec.Columns.
      if (AfterColumns) AfterColumns(c);
    }
    // Thrown last, so the record is already filled when the exception reaches the grid.
    if (FailRun) throw std::runtime_error("the run failed");
  }
  TExportRecord Rec;
  std::function<void(TpvxCubeDataColumns*)> AfterColumns;
  bool FailRun = false;
  bool Cancel = false;

private:
  std::string FDescription;
};

}  // namespace

struct TRegisteredRecorder::TImpl {
  explicit TImpl(const std::string& D) : Filter(D) {}
  TRecorderFilter Filter;
};

TRegisteredRecorder::TRegisteredRecorder(const std::string& ADescription) : F(std::make_unique<TImpl>(ADescription)) {}
TRegisteredRecorder::~TRegisteredRecorder() = default;
const TExportRecord& TRegisteredRecorder::Record() const { return F->Filter.Rec; }
// The recorder keeps ownership; the pointer is good only while the recorder lives.
TpvxCustomExportFilter* TRegisteredRecorder::Filter() const { return &F->Filter; }
bool TRegisteredRecorder::HasRowCallbacks() const {
  const TRecorderFilter& f = F->Filter;
  return f.OnGetCubeRowCount || f.OnGetCubeRowIndex || f.OnGetCubeColumns;
}
std::function<void(TpvxCubeDataColumns*)>& TRegisteredRecorder::AfterColumns() { return F->Filter.AfterColumns; }
void TRegisteredRecorder::SetFailRun(bool Value) { F->Filter.FailRun = Value; }
void TRegisteredRecorder::SetCancelDialog(bool Value) {
  F->Filter.Cancel = Value;
  // Cancel is read only in ShowModal, so the dialog the constructor switched off is switched on
  // with it, and off again for false.
  F->Filter.SetShowDialog(Value);
}
