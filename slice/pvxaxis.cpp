#include "slice/pvxaxis.h"

#include "slice/pvxslice.h"

TpvxAxisContainer::TpvxAxisContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion)
    : TpvxFieldsContainer(ASlice, ARegion) {}

TpvxAxisContainer::~TpvxAxisContainer() { ClearAxisTree(false); }

int16_t TpvxAxisContainer::ComputeMeasuresLevel() const {
  TpvxCustomMeasuresContainer* mc = FSlice->MeasuresContainer();
  if (!mc || mc->Container() != this) return -1;
  const int16_t n = static_cast<int16_t>(FieldCount());
  const int16_t p = mc->Position();
  return (p == -1 || p > n) ? n : p;
}

// ------------------------------------------------------------ rebuild steps

void TpvxAxisContainer::FillSourceTree() {
  FSourceFilled = true;
  FMeasuresLevel = ComputeMeasuresLevel();
}

void TpvxAxisContainer::ClearSourceTree() { FSourceFilled = false; }

void TpvxAxisContainer::FillSourceOrderIndexes(bool /*ALevelsSaved*/) {}

void TpvxAxisContainer::CreateAxisTree(bool /*ALevelsSaved*/) {
  FLevelCount = FSourceFilled ? static_cast<int16_t>(FieldCount()) : int16_t(0);
  FMeasuresLevel = FSourceFilled ? ComputeMeasuresLevel() : int16_t(-1);
  FRealLevelCount = static_cast<int16_t>(FLevelCount + (FMeasuresLevel >= 0 ? 1 : 0));
  FNoFields = FLevelCount == 0;
  FCellsCount = 1;
}

void TpvxAxisContainer::ClearAxisTree(bool /*ASaveLevels*/) {
  FLevelCount = 0;
  FRealLevelCount = 0;
  FCellsCount = 0;
  FMeasuresLevel = -1;
}

void TpvxAxisContainer::ReleaseCoordinates() {}

void TpvxAxisContainer::SortTree() {}

void TpvxAxisContainer::FillVisibleArray() {}

void TpvxAxisContainer::SetSelected(TpvxTypeSortAxis /*AOtherAxisSort*/) {}

// -------------------------------------------------------- measures moves

void TpvxAxisContainer::ResetLevelsType() {
  if (FSourceFilled) FMeasuresLevel = ComputeMeasuresLevel();
}

void TpvxAxisContainer::MeasuresInserted() { ResetLevelsType(); }
void TpvxAxisContainer::MeasuresDeleted() { ResetLevelsType(); }
void TpvxAxisContainer::MeasuresMoved(int16_t /*AFromIndex*/) { ResetLevelsType(); }
void TpvxAxisContainer::MeasureInserted(int16_t /*AMeasureIndex*/) { ResetLevelsType(); }
void TpvxAxisContainer::MeasureDeleted(int16_t /*AMeasureIndex*/) { ResetLevelsType(); }
void TpvxAxisContainer::MeasureMoved(int16_t /*AFromIndex*/, int16_t /*AToIndex*/) {}
void TpvxAxisContainer::SelectedMeasureDeleted(int16_t /*AMeasureIndex*/) {}
void TpvxAxisContainer::SelectedMeasureMoved(int16_t /*AFromIndex*/, int16_t /*AToIndex*/) {}

// ------------------------------------------------------------ dimensions

int32_t TpvxAxisContainer::AddDimension(TpvxSliceField* ASliceField, const std::string& AName,
                                        const std::string& ACaption) {
  const int32_t n = FieldCount();
  InsertField(ASliceField, static_cast<int16_t>(n), AName, ACaption, true);
  return n;
}

void TpvxAxisContainer::InsertDimension(TpvxSliceField* ASliceField, int32_t AIndex, const std::string& AName,
                                        const std::string& ACaption) {
  InsertField(ASliceField, static_cast<int16_t>(AIndex), AName, ACaption, true);
}

// -------------------------------------------------------------- settings

void TpvxAxisContainer::SetDefaultTypeSort(TpvxTypeSortAxis Value) {
  if (Value == FDefaultTypeSort) return;
  FSlice->InBracket(IsX() ? TpvxChangesInSlice{chs_YAxis, chs_XTypeSort} : TpvxChangesInSlice{chs_XAxis, chs_YTypeSort},
                    [&] { FDefaultTypeSort = Value; });
}

TpvxAgrFunc TpvxAxisContainer::GetAdditionalGrandTotalFunction(int16_t AAdditionalTotalIndex) const {
  return pvxAgrFuncAt(FAdditionalGrandTotalFunctions, AAdditionalTotalIndex);
}
