/*
 * Keeps one axis of the slice, X or Y, in step with its source tree, axis tree, sort tree and
 * visible nodes. Data flows one way: the source tree is filled, CreateAxisTree builds the axis
 * tree from it and the sort tree from that, and FillVisibleArray comes last. When measures are
 * moved or deleted, per-measure slots and the sort reference are shifted to match. A sort by value
 * on one axis reads its reference from the selected fields of the opposite axis, so several
 * methods write through OtherAxis. Setters change their field inside the slice's InBracket, naming
 * what changed.
 */
#include "slice/pvxaxis.h"

#include <iterator>
#include <utility>
#include <vector>

#include "slice/pvxslice.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxvisiblenodes.h"

TpvxAxisContainer::TpvxAxisContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion)
    : TpvxFieldsContainer(ASlice, ARegion),
      FSourceTree(std::make_unique<TpvxAxisSourceTree>(this)),
      FAxisSortTree(std::make_unique<TpvxAxisSortTree>(this)),
      FVisibleAxisNodes(std::make_unique<TpvxVisibleAxisNodes>(this)) {}

// Clearing reaches the measures container through FSlice, so both must still be alive when an axis
// is destroyed.
TpvxAxisContainer::~TpvxAxisContainer() { ClearAxisTree(false); }

// ------------------------------------------------------------ rebuild steps

void TpvxAxisContainer::FillSourceTree() { FSourceTree->FillSourceTree(); }

void TpvxAxisContainer::WritePendingRecords() { FSourceTree->WritePendingRecords(); }

void TpvxAxisContainer::ClearSourceTree() { FSourceTree->ClearTree(); }

void TpvxAxisContainer::FillSourceOrderIndexes(bool ALevelsSaved) { FSourceTree->FillSourceOrderIndexes(ALevelsSaved); }

// Copies the axis tree's figures into the container's own fields, so it has to run after every
// build. FRealLevelCount counts one level more when the measures sit on this axis: two levels give
// 3 here and 2 on the opposite axis.
void TpvxAxisContainer::TakeLevelsOfTree() {
  FLevelCount = FAxisTree.LevelCount();
  FMeasuresLevel = FAxisTree.MeasuresLevel();
  FRealLevelCount = static_cast<int16_t>(FLevelCount + (FSlice->MeasuresContainer()->Container() == this ? 1 : 0));
  FNoFields = FLevelCount == 0;
  FCellsCount = FAxisTree.CellsCount();
}

// Needs a filled source tree. The visible nodes are emptied first and stay empty until
// FillVisibleArray runs; the sort tree comes last because it is filled from the finished axis
// tree.
void TpvxAxisContainer::CreateAxisTree(bool ALevelsSaved) {
  FVisibleAxisNodes->Clear();
  FAxisTree.Build(this, *FSourceTree, ALevelsSaved);
  TakeLevelsOfTree();
  FAxisSortTree->FillSortTree(FAxisTree);
}

// Empties what was derived from the axis tree before the tree itself. The source tree is left as
// it is and has its own ClearSourceTree.
void TpvxAxisContainer::ClearAxisTree(bool ASaveLevels) {
  FSlice->MeasuresContainer()->Clear();
  FVisibleAxisNodes->Clear();
  FAxisSortTree->Clear();
  FAxisTree.Clear(ASaveLevels);
  FLevelCount = 0;
  FRealLevelCount = 0;
  FCellsCount = 0;
  FMeasuresLevel = -1;
}

void TpvxAxisContainer::ReleaseCoordinates() { FAxisTree.ReleaseCoordinates(); }

void TpvxAxisContainer::FillVisibleArray() {
  if (IsX() ? FSlice->HideColZeros() : FSlice->HideRowZeros()) MakeHideZeros();
  pvxFillVisibleNodes(this);
}

// Called on the axis opposite the sorted one. The measure is always taken; the node is taken only
// for a sort by selection, so a sort by total value leaves the earlier node fields unchanged.
void TpvxAxisContainer::SetSelected(TpvxTypeSortAxis AOtherAxisSort) {
  FSelectedMeasureIndex = static_cast<int16_t>(FSlice->SelectedMeasure());
  if (AOtherAxisSort != md_tsa_BySelected) return;
  const int32_t c = IsX() ? FSlice->SelectedCol() : FSlice->SelectedRow();
  // A selection outside this tree leaves a reference the sorting's check
  // rejects.
  if (c < 0 || c >= FAxisTree.CellsCount()) {
    FSelectedLevelIndex = FLevelCount;
    FSelectedIndexInLevel = -1;
  } else {
    // The node is kept as a level and an index within it, not as a cell number.
    FSelectedLevelIndex = FAxisTree.LevelOf(c);
    FSelectedIndexInLevel = FAxisTree.IndexInLevel(c);
  }
  FSelectedAdditionalTotalIndex =
      static_cast<int16_t>(IsX() ? FSlice->SelectedColAdditionalTotal() : FSlice->SelectedRowAdditionalTotal());
}

bool TpvxAxisContainer::TakeLoadedSortReference() {
  const std::optional<TSortReference> r = FLoadedSortReference;
  // Reset before the checks, so a loaded reference is used at most once and a refused one is
  // dropped too.
  FLoadedSortReference.reset();
  // A sort by selection can't work without a node, while a sort by total value needs only the
  // measure.
  if (!r || !SortsByValue() || (FDefaultTypeSort == md_tsa_BySelected && !r->HasNode)) return false;
  TpvxAxisContainer* other = OtherAxis();
  other->FSelectedMeasureIndex = r->Measure;
  if (r->HasNode) {
    other->FSelectedLevelIndex = r->Level;
    other->FSelectedIndexInLevel = r->IndexInLevel;
    other->FSelectedAdditionalTotalIndex = r->AdditionalTotal;
  }
  return true;
}

// -------------------------------------------------------- measures moves

void TpvxAxisContainer::ResetLevelsType(int16_t AInsertedMeasure, int16_t ADeletedMeasure) {
  FSourceTree->ResetLevelsType(AInsertedMeasure, ADeletedMeasure);
  if (!FSourceTree->Filled()) return;
  FMeasuresLevel = FSourceTree->MeasuresLevel();
  // Both trees are indexed with the same L, so the types are copied only when the level counts
  // agree. The loop starts at -1, a valid level index in both trees.
  if (FAxisTree.Built() && FAxisTree.LevelCount() == FSourceTree->LevelCount())
    for (int16_t L = -1; L < FSourceTree->LevelCount(); ++L)
      FAxisTree.Level(L).LevelPosType = FSourceTree->Level(L).LevelPosType;
}

void TpvxAxisContainer::MeasuresInserted() { ResetLevelsType(); }
void TpvxAxisContainer::MeasuresDeleted() { ResetLevelsType(); }
void TpvxAxisContainer::MeasuresMoved(int16_t /*AFromIndex*/) { ResetLevelsType(); }
// The inserted index goes first and the deleted one second; -1 stands for the one that doesn't
// apply.
void TpvxAxisContainer::MeasureInserted(int16_t AMeasureIndex) { ResetLevelsType(AMeasureIndex, -1); }
void TpvxAxisContainer::MeasureDeleted(int16_t AMeasureIndex) { ResetLevelsType(-1, AMeasureIndex); }
namespace {
// An ordinary list move of slot arrays: the slot at AFrom goes to ATo and
// the slots between shift one place towards AFrom.
// AWidth slots move together: those of one measure for every function.
template <class T>
void MoveSlot(std::vector<T>& ASlots, size_t AFrom, size_t ATo, size_t AWidth = 1) {
  // An array too short for either index is left untouched, which also covers empty ones.
  if ((AFrom + 1) * AWidth > ASlots.size() || (ATo + 1) * AWidth > ASlots.size() || AFrom == ATo) return;
  const auto first = ASlots.begin() + static_cast<std::ptrdiff_t>(AFrom * AWidth);
  // The block is moved out first, since erase destroys its slots.
  std::vector<T> moved(std::make_move_iterator(first),
                       std::make_move_iterator(first + static_cast<std::ptrdiff_t>(AWidth)));
  ASlots.erase(first, first + static_cast<std::ptrdiff_t>(AWidth));
  // ATo counts in the shortened array, so it is the final place in both directions: moving 0 to 2
  // in A B C D erases A and inserts it at 2, giving B C A D.
  ASlots.insert(ASlots.begin() + static_cast<std::ptrdiff_t>(ATo * AWidth), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
}
}  // namespace

// The node states and sizes kept per measure follow their measure.
void TpvxAxisContainer::MeasureMoved(int16_t AFromIndex, int16_t AToIndex) {
  if (AFromIndex < 0 || AToIndex < 0 || AFromIndex == AToIndex || !FSourceTree->Filled()) return;
  const int32_t measures = FSourceTree->MeasuresCount();
  if (measures < 2) return;
  const size_t from = static_cast<size_t>(AFromIndex), to = static_cast<size_t>(AToIndex);
  for (int16_t L = -1; L < FSourceTree->LevelCount(); ++L) {
    TpvxSourceTreeLevel& l = FSourceTree->Level(L);
    // A count equal to the number of measures marks slots kept per measure; with another count the
    // array is not indexed by measure and must not be shifted.
    if (l.PropSelfCount == measures) MoveSlot(l.PropSelf, from, to);
    if (l.PropTotalSelfCount == measures) MoveSlot(l.PropTotalSelf, from, to);
    if (l.PropMeasuresCount == measures) MoveSlot(l.PropMeasures, from, to);
    // With 3 measures and 6 slots k is 2, and moving measure 0 to 2 carries slots 0 and 1 to 4 and
    // 5. With 7 slots the product is 6, so nothing moves.
    const int32_t k = l.PropAdditionalTotalSelfCount / measures;
    if (k > 0 && l.PropAdditionalTotalSelfCount == measures * k) {
      // The slots of one measure (m * k + a for every function a) move as a
      // block, so no other measure's slot is shifted in between.
      const size_t width = static_cast<size_t>(k);
      MoveSlot(l.PropAdditionalTotalSelf, from, to, width);
      MoveSlot(l.AdditionalTotalWidths, from, to, width);
      MoveSlot(l.AdditionalTotalHeights, from, to, width);
    }
    if (l.SizeCount >= 2) {
      MoveSlot(l.Widths, from, to);
      MoveSlot(l.Heights, from, to);
    }
  }
}

TpvxAxisContainer* TpvxAxisContainer::OtherAxis() const {
  return IsX() ? FSlice->YAxisContainer() : FSlice->XAxisContainer();
}

// The reference kept here serves the opposite axis's sort. With index 2, deleting measure 0 makes
// it 1, deleting 3 leaves it, and deleting 2 returns that axis to sorting by axis value.
void TpvxAxisContainer::SelectedMeasureDeleted(int16_t AMeasureIndex) {
  TpvxAxisContainer* other = OtherAxis();
  if (!other || !other->SortsByValue()) return;
  // A reference without a measure stands for the first, as the sort reads
  // it: it follows that measure like any other.
  if (FSelectedMeasureIndex < 0) FSelectedMeasureIndex = 0;
  if (AMeasureIndex == FSelectedMeasureIndex)
    other->SetDefaultTypeSort(md_tsa_ByAxisValue);
  else if (AMeasureIndex < FSelectedMeasureIndex)
    --FSelectedMeasureIndex;
}

void TpvxAxisContainer::SelectedMeasureMoved(int16_t AFromIndex, int16_t AToIndex) {
  TpvxAxisContainer* other = OtherAxis();
  if (!other || !other->SortsByValue()) return;
  int16_t& s = FSelectedMeasureIndex;
  if (s < 0) s = 0;
  // Follows the same list move as MoveSlot. With s at 2, a move from 0 to 3 gives 1, a move from 3
  // to 1 gives 3, and a move from 2 to 0 gives 0.
  if (s == AFromIndex)
    s = AToIndex;
  else if (AFromIndex < AToIndex && s > AFromIndex && s <= AToIndex)
    --s;
  else if (AFromIndex > AToIndex && s >= AToIndex && s < AFromIndex)
    ++s;
}

// ------------------------------------------------------------ dimensions

int32_t TpvxAxisContainer::AddDimension(TpvxSliceField* ASliceField, const std::string& AName,
                                        const std::string& ACaption) {
  return AppendField(ASliceField, AName, ACaption);
}

void TpvxAxisContainer::InsertDimension(TpvxSliceField* ASliceField, int32_t AIndex, const std::string& AName,
                                        const std::string& ACaption) {
  InsertField(ASliceField, static_cast<int16_t>(AIndex), AName, ACaption, true);
}

// -------------------------------------------------------------- settings

void TpvxAxisContainer::SetDefaultTypeSort(TpvxTypeSortAxis Value) {
  // A sort by value always takes the current selection again, so choosing
  // it twice follows the selection.
  const bool byValue = Value == md_tsa_ByTotalValue || Value == md_tsa_BySelected;
  if (!byValue && Value == FDefaultTypeSort) return;
  // Sorting X by value depends on a row of Y, so the opposite axis is reported as changed together
  // with this axis's sort type.
  FSlice->InBracket(IsX() ? TpvxChangesInSlice{chs_YAxis, chs_XTypeSort} : TpvxChangesInSlice{chs_XAxis, chs_YTypeSort},
                    [&] {
                      FDefaultTypeSort = Value;
                      // For a sorted X axis this records the selected row on Y, and the reverse
                      // for Y.
                      if (byValue) OtherAxis()->SetSelected(Value);
                    });
}

TpvxAgrFunc TpvxAxisContainer::GetAdditionalGrandTotalFunction(int16_t AAdditionalTotalIndex) const {
  return pvxAgrFuncAt(FAdditionalGrandTotalFunctions, AAdditionalTotalIndex);
}

void TpvxAxisContainer::SetGrandTotalPosition(TpvxTotalPosition Value) {
  if (Value == FGrandTotalPosition) return;
  FSlice->InBracket({IsX() ? chs_XTotalPosition : chs_YTotalPosition}, [&] { FGrandTotalPosition = Value; });
}

void TpvxAxisContainer::SetUseGrandTotalPositionFromMeasure(bool Value) {
  if (Value == FUseGrandTotalPositionFromMeasure) return;
  // Reports the same change as SetGrandTotalPosition, since both settings bear on the total's
  // position.
  FSlice->InBracket({IsX() ? chs_XTotalPosition : chs_YTotalPosition},
                    [&] { FUseGrandTotalPositionFromMeasure = Value; });
}

void TpvxAxisContainer::SetAxisType(TpvxAxisType Value) {
  if (Value == FAxisType) return;
  FSlice->InBracket({IsX() ? chs_XAxisType : chs_YAxisType}, [&] { FAxisType = Value; });
}

void TpvxAxisContainer::SetAdditionalGrandTotalFunctions(const TpvxSetAgrFunc& Value) {
  if (Value == FAdditionalGrandTotalFunctions) return;
  TpvxChangesInSlice changes{chs_CapMeasures};
  changes += REGIONTOCHANGETYPEMAP[FRegion];
  FSlice->InBracket(changes, [&] {
    FAdditionalGrandTotalFunctions = Value;
    // The count is derived from the set and has to change with it in the same bracket; functions
    // outside the range are not counted.
    FCountAdditionalGrandTotalFunctions =
        static_cast<int16_t>((Value * TpvxSetAgrFunc::Range(af_None, af_FormulaDetail)).Count());
  });
}
