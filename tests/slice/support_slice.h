// Shared helpers of the slice tests: small cubes made from rows of values
// through the cube's own file format, and recorders of the slice alerts
// and of the rebuild steps a recalculation runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxalerts.h"
#include "rtl/classes.h"
#include "rtl/variant.h"
#include "slice/pvxslice.h"

class TpvxMeasuresContainer;

struct TTestColumn {
  std::string Name;
  TpvxDataType Type;
};

// Fills ACube (inactive, empty) with the columns and rows and opens it
// from its own cube stream, as a cube file would.
void OpenTestCube(TpvxCube& ACube, const std::vector<TTestColumn>& AColumns,
                  const std::vector<std::vector<Variant>>& ARows);

// Splits the dates of top-level field AFieldIndex into the parts.
void SplitDates(TpvxCube& ACube, int32_t AFieldIndex, TpvxDateTypes AParts);

// A three-column cube: Region, Product (texts) and Amount (a number).
void OpenSalesCube(TpvxCube& ACube);

// Region on the column axis, Product on the row axis, the sum of Amount
// ("Sum") and, with ACount, its count ("Count"), the measures on the
// column axis: a slice of OpenSalesCube's cube.
void LayOutSales(TpvxSlice& ASlice, bool ACount);

// One slice alert as a listener received it.
struct TSliceAlert {
  TpvxSliceChangeType Type;
  TpvxChangesInSlice Changes;
  TpvxRegionsOfField Regions;
};

// Listens to a slice and keeps every slice alert.
class TSliceAlerts : public TComponent {
public:
  explicit TSliceAlerts(TpvxSlice* ASlice);
  ~TSliceAlerts() override;
  bool ExecuteAction(TBasicAction* Action) override;
  void Clear() { Alerts.clear(); }
  std::vector<TSliceAlert> Alerts;
  // Called with each alert after it was recorded.
  std::function<void(const TSliceAlert&)> OnAlert;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FSlice) FSlice = nullptr;
  }

private:
  TpvxSlice* FSlice;
};

// Records the rebuild steps as "Step" or "Step X"/"Step Y".
class TStepLog {
public:
  explicit TStepLog(TpvxSlice* ASlice);
  ~TStepLog();
  std::string Text() const;
  void Clear() { Steps.clear(); }
  std::vector<std::string> Steps;

private:
  TpvxSlice* FSlice;
};

// The field names of a region in list order, joined by commas.
std::string RegionNames(TpvxFieldsContainer* ARegion);

// The slice's measures region with its measures.
TpvxMeasuresContainer* MeasuresOf(TpvxSlice& ASlice);

// The values of every measure at a cell by levels and indexes (as
// GetMeasureValueXY reads them), each as its type and its exact bits.
std::string MeasureValueBits(TpvxSlice& ASlice, int16_t AXLevel, int16_t AYLevel, int32_t AXIndex, int32_t AYIndex);

// The slice field of a cube field name; fails the test when absent.
TpvxSliceField* SliceFieldOf(TpvxSlice& ASlice, const std::string& AName);
