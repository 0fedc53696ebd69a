// An export filter that enters the process-wide registry and records what
// a grid hands it, for tests that also reach the grids (the export filters
// and the platform's dialogs each declare the modal results, so this
// header names no filter class).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TpvxCube;
class TpvxCubeDataColumns;
class TpvxCustomExportFilter;
class TpvxSlice;

struct TExportRecord {
  int Runs = 0;
  TpvxSlice* Slice = nullptr;
  TpvxCube* Cube = nullptr;
  // A cube export: the rows, the record of each row and the visible
  // columns' field names as the filter asked for them.
  int32_t Rows = -1;
  std::vector<int32_t> RowIndexes;
  std::vector<std::string> Columns;
  // Whether the filter held row callbacks while it ran.
  bool HadRowCallbacks = false;
};

class TRegisteredRecorder {
public:
  explicit TRegisteredRecorder(const std::string& ADescription);
  ~TRegisteredRecorder();
  const TExportRecord& Record() const;
  TpvxCustomExportFilter* Filter() const;
  // Whether any of the three row callbacks is assigned on the filter now.
  bool HasRowCallbacks() const;
  // Runs in a cube export after the columns were read, on the filter's
  // list, as a filter that changes its columns would.
  std::function<void(TpvxCubeDataColumns* AColumns)>& AfterColumns();
  // A run that fails once it has read the cube's rows.
  void SetFailRun(bool Value);
  // An export whose option dialog is cancelled, so nothing runs.
  void SetCancelDialog(bool Value);

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
