/*
 * Builds the flat list of axis entries that are currently shown and answers lookups between list
 * positions and tree cells. pvxFillVisibleNodes picks one of two recursive walks over the axis
 * tree, with or without a measures band. Each walk appends entries in display order and, along the
 * way, sets the Visible flags of the levels and the shown bits of the node bytes. FillVisIndexes
 * must run after the last append or delete, because it builds the reverse index that
 * GetVisibleIndex reads. A fill that stops early for lack of data leaves that index empty, so
 * lookups then answer -1.
 */
#include "slice/pvxvisiblenodes.h"

#include <algorithm>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxsourcetree.h"

namespace {

// Two separate bits can hide a node; either one is enough.
constexpr uint8_t HiddenMask = pvxNodeZeroHidden | pvxNodeUserHidden;

bool IsHidden(uint8_t B) { return (B & HiddenMask) != 0; }

}  // namespace

// --------------------------------------------------------------- the list

void TpvxVisibleAxisNodes::Clear() {
  // Swapping with a temporary gives the memory back, which clear() would not do. The offsets go
  // too, so until the next FillVisIndexes SlotOf answers -1 instead of a position in the old list.
  std::vector<int32_t>().swap(FIndexes);
  std::vector<int16_t>().swap(FMeasureIndexes);
  std::vector<int16_t>().swap(FAdditionalTotalsIndexes);
  std::vector<int32_t>().swap(FVisOffsets);
  std::vector<int32_t>().swap(FVisSlots);
  FWithMeasures = false;
  FMultiMeasure = false;
  FMeasureCount = 0;
}

// The three arrays run in parallel, so each entry pushes to all of them. The position answered is
// final only as long as no earlier entry is deleted.
int32_t TpvxVisibleAxisNodes::AddWM(int32_t AIndex, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex) {
  FIndexes.push_back(AIndex);
  FMeasureIndexes.push_back(AMeasureIndex);
  FAdditionalTotalsIndexes.push_back(AAdditionalTotalIndex);
  return Count() - 1;
}

// Leaves FMeasureIndexes empty. Code that reads a measure index therefore checks a flag or the
// array's size first.
int32_t TpvxVisibleAxisNodes::AddWOM(int32_t AIndex, int16_t AAdditionalTotalIndex) {
  FIndexes.push_back(AIndex);
  FAdditionalTotalsIndexes.push_back(AAdditionalTotalIndex);
  return Count() - 1;
}

// Later entries move down by one, and the reverse index is not adjusted, so this belongs before
// FillVisIndexes. During a fill the positions still held by enclosing calls stay valid, since a
// parent adds its leading total before its children. A position outside the list is ignored.
void TpvxVisibleAxisNodes::Delete(int32_t AVisIndex) {
  if (AVisIndex < 0 || AVisIndex >= Count()) return;
  FIndexes.erase(FIndexes.begin() + AVisIndex);
  FAdditionalTotalsIndexes.erase(FAdditionalTotalsIndexes.begin() + AVisIndex);
  // A list filled without the band has no measure indexes to erase.
  if (static_cast<size_t>(AVisIndex) < FMeasureIndexes.size())
    FMeasureIndexes.erase(FMeasureIndexes.begin() + AVisIndex);
}

// With one measure or no band the answer is 0 for every valid position; -1 means that the position
// is outside the list.
int16_t TpvxVisibleAxisNodes::GetMeasureIndex(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return -1;
  return FMultiMeasure ? FMeasureIndexes[static_cast<size_t>(AIndex)] : int16_t(0);
}

// A failed lookup gives -2 because -1 is a real level, that of the root.
int16_t TpvxVisibleAxisNodes::GetLevelOf(int32_t AIndex) const {
  const int32_t c = GetIndex(AIndex);
  const TpvxAxisTree& t = FAxisContainer->AxisTree();
  return c >= 0 && c < t.CellsCount() ? t.LevelOf(c) : int16_t(-2);
}

// The number of entries a cell could have if nothing were hidden. Above the last level that is the
// ordinary total plus the additional ones, per measure: with 2 additional totals and 3 measures,
// (2 + 1) * 3 = 9. A last-level cell has one per measure, here 3. With no levels at all the root
// (level -1) counts as the last level.
int32_t TpvxVisibleAxisNodes::SlotCount(int32_t ACell, int16_t& AAdditional, bool& ALastLevel) const {
  const TpvxAxisTree& t = FAxisContainer->AxisTree();
  const int16_t L = t.LevelOf(ACell);
  ALastLevel = L == t.LevelCount() - 1;
  AAdditional = ALastLevel ? int16_t(0) : FAxisContainer->GetCountAdditionalTotalFunctionsInLevel(L);
  const int32_t perMeasure = ALastLevel ? 1 : AAdditional + 1;
  return FMultiMeasure ? perMeasure * FMeasureCount : perMeasure;
}

// Maps a cell, measure and additional total to an index in FVisSlots, or -1. The ordinary entry
// has additional index -1 and so comes first in its measure's block: with 2 additional totals,
// measure 1 starts at slot 1 * 3 - 1 + 1 = 3 and its additional total 0 is slot 4. On the last
// level the additional index is ignored.
int32_t TpvxVisibleAxisNodes::SlotOf(int32_t ACell, int16_t AMeasureIndex, int16_t AAdditionalTotalIndex) const {
  if (ACell < 0 || static_cast<size_t>(ACell) + 1 >= FVisOffsets.size()) return -1;
  int16_t k = 0;
  bool last = false;
  SlotCount(ACell, k, last);
  const int32_t m = FMultiMeasure ? std::max<int16_t>(AMeasureIndex, 0) : 0;
  const int32_t slot = last ? m : m * (k + 1) + AAdditionalTotalIndex + 1;
  const int32_t base = FVisOffsets[static_cast<size_t>(ACell)];
  if (slot < 0 || base + slot >= FVisOffsets[static_cast<size_t>(ACell) + 1]) return -1;
  return base + slot;
}

// Each cell owns the slots from its offset up to the next cell's offset. Slot counts of 3, 1 and 1
// give the offsets 0, 3, 4, 5; the extra final offset is the size of FVisSlots and spares the last
// cell a special case.
void TpvxVisibleAxisNodes::FillVisIndexes() {
  const int32_t cells = FAxisContainer->AxisTree().CellsCount();
  FVisOffsets.assign(static_cast<size_t>(cells) + 1, 0);
  int16_t k = 0;
  bool last = false;
  for (int32_t c = 0; c < cells; ++c)
    FVisOffsets[static_cast<size_t>(c) + 1] = FVisOffsets[static_cast<size_t>(c)] + SlotCount(c, k, last);
  // Slots without a list entry keep -1, which is how a hidden or folded-away entry is reported.
  FVisSlots.assign(static_cast<size_t>(FVisOffsets.back()), -1);
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t at =
        SlotOf(FIndexes[static_cast<size_t>(i)], FWithMeasures ? FMeasureIndexes[static_cast<size_t>(i)] : int16_t(0),
               FAdditionalTotalsIndexes[static_cast<size_t>(i)]);
    if (at >= 0) FVisSlots[static_cast<size_t>(at)] = i;
  }
}

// Answers -1 both for a combination that does not exist and for one that exists but is not in the
// list.
int32_t TpvxVisibleAxisNodes::GetVisibleIndex(int32_t AAbsIndex, int16_t AMeasureIndex,
                                              int16_t AAdditionalTotalIndex) const {
  const int32_t at = SlotOf(AAbsIndex, AMeasureIndex, AAdditionalTotalIndex);
  return at >= 0 ? FVisSlots[static_cast<size_t>(at)] : -1;
}

// --------------------------------------------------------------- the fill

// One fill of the list: the walk over the sort tree with and without the
// measures band. A node is given by its tree level and index in level.
class TpvxVisibleFill {
public:
  explicit TpvxVisibleFill(TpvxAxisContainer* AAxis)
      : FAxis(AAxis),
        FList(*AAxis->VisibleAxisNodes()),
        FTree(AAxis->AxisTree()),
        FSort(*AAxis->AxisSortTree()),
        FLevelCount(AAxis->AxisTree().LevelCount()),
        FIsTree(AAxis->AxisType() == at_Tree),
        FHideSingle(AAxis->Slice()->HideTotalForSingleValue()) {}

  void FillWOM();
  void FillWM(TpvxMeasuresContainer* AMeasures);

private:
  // FTree is const because the walk only reads the structure; the cast is there to write the
  // Visible flags.
  TpvxAxisTreeLevel& Level(int16_t L) { return const_cast<TpvxAxisTree&>(FTree).Level(L); }
  // Only ever sets the flag. FillWOM and FillWM clear the levels before walking, and the range
  // check lets callers pass a level computed by adding one.
  void SetVisible(int16_t L) {
    if (L >= -1 && L < FLevelCount) Level(L).Visible = true;
  }
  uint8_t Prop(TpvxNodePropKind K, int16_t L, int32_t N, int32_t ASlot) const {
    return FAxis->NodeProp(K, L, N, ASlot);
  }
  // Sets or clears the shown bit of a byte the level has.
  void MarkShown(TpvxNodePropKind K, int16_t L, int32_t N, int32_t ASlot, bool AShown) {
    // Only the shown bit changes; the hidden and collapsed bits in the same byte are the walk's
    // input and must survive it.
    if (uint8_t* b = FAxis->NodePropPtr(K, L, N, ASlot))
      *b =
          AShown ? static_cast<uint8_t>(*b | pvxNodeVisibleContent) : static_cast<uint8_t>(*b & ~pvxNodeVisibleContent);
  }
  int32_t CellOf(int16_t L, int32_t N) const { return FTree.Level(L).IndexInLastLevel[static_cast<size_t>(N)]; }
  // The root has no node in a source level, so it is answered as a simple value before any lookup.
  TpvxAxisTreeNodeType TypeOf(int16_t L, int32_t N) const {
    if (L < 0) return pvATNT_SimpleValue;
    const TpvxSourceTreeLevel& s = FAxis->SourceTree()->Level(L);
    return s.NodeType[static_cast<size_t>(FTree.Level(L).Nodes[static_cast<size_t>(N)].SSelfNode)];
  }
  // A node shows its children: an empty-value node, a node not collapsed,
  // or a group whose members are shown.
  static bool CountsExpanded(TpvxAxisTreeNodeType AType, uint8_t B) {
    return AType == pvATNT_EmptyValue || !(B & pvxNodeCollapsed) || (B & pvxNodeGroupExpanded);
  }
  // On a level whose sub-group level is shown, a plain value (or the
  // others member, or a collapsed group) leaves its total to its empty
  // child below.
  bool SubGroupAllows(int16_t L, int32_t N, uint8_t AGroupByte) const {
    if (L < 0 || !FTree.Level(L).GSubLevelVisible) return true;
    const TpvxAxisTreeNodeType t = TypeOf(L, N);
    return t == pvATNT_EmptyValue || (t == pvATNT_GroupValue && (AGroupByte & pvxNodeGroupExpanded));
  }
  int16_t Additional(int16_t L) const { return FAxis->GetCountAdditionalTotalFunctionsInLevel(L); }
  // Calls AProc(child) for the children of N in display order.
  template <class F>
  void ForChildren(int16_t L, int32_t N, F&& AProc) {
    // IndFirst and IndLast are inclusive positions in the child level's sort order, not node
    // indexes; NodeAt converts them. With 4 and 6, a descending field visits positions 6, 5, 4.
    // The direction comes from the child level's field, and a level without a field runs
    // ascending.
    const TpvxAxisTreeNode& node = FTree.Level(L).Nodes[static_cast<size_t>(N)];
    if (node.IndFirst < 0 || L + 1 >= FLevelCount) return;
    const int16_t C = static_cast<int16_t>(L + 1);
    const TpvxAxisField* f = FAxis->FieldOfLevel(C);
    if (f && f->SortDirection() == pvsd_Desc) {
      for (int32_t p = node.IndLast; p >= node.IndFirst; --p) AProc(FSort.NodeAt(C, p));
    } else {
      for (int32_t p = node.IndFirst; p <= node.IndLast; ++p) AProc(FSort.NodeAt(C, p));
    }
  }
  TpvxTotalPosition FieldTotalPosition(int16_t L) const {
    const TpvxAxisField* f = FAxis->FieldOfLevel(L);
    return f ? f->TotalPosition() : pvtp_Before;
  }

  // Without the band: the ordinary entry of N's total and its additional
  // totals; answers the ordinary entry's position.
  int32_t AddTotalWOM(int16_t L, int32_t N);
  bool FromNodeWOM(int16_t L, int32_t N, TpvxTotalPosition P);
  // With the band: the same for measure m.
  int32_t AddTotalWM(int16_t L, int32_t N, int16_t m);
  bool GrandCollapsed(int16_t m) const { return (Prop(npk_TotalSelf, -1, 0, m) & pvxNodeCollapsed) != 0; }
  // Column 0 holds the grand total and column L + 1 the totals of level L. A column outside the
  // table answers pvtp_Before.
  TpvxTotalPosition TP(int16_t m, int32_t ACol) const {
    const size_t i = static_cast<size_t>(m) * static_cast<size_t>(FCols) + static_cast<size_t>(ACol);
    return ACol >= 0 && ACol < FCols && i < FTP.size() ? FTP[i] : pvtp_Before;
  }
  bool FromNodeWM(int16_t L, int32_t N, int32_t ACol, int16_t r, int16_t m);
  // Marks the shown bits of N's total and additional-total bytes for m.
  void MarkTotal(int16_t L, int32_t N, int16_t m, bool AShown);

  TpvxAxisContainer* FAxis;
  TpvxVisibleAxisNodes& FList;
  const TpvxAxisTree& FTree;
  const TpvxAxisSortTree& FSort;
  int16_t FLevelCount;
  bool FIsTree;
  bool FHideSingle;
  // With the band:
  std::vector<int16_t> FVisibleMeasures;
  std::vector<TpvxTotalPosition> FTP;  // [measure][column]
  int32_t FCols = 0;
  int16_t FMeasuresLevel = -1;
  int16_t FRealLevelCount = 0;
  bool FExistNonCollapsedTotal = false;
};

int32_t TpvxVisibleFill::AddTotalWOM(int16_t L, int32_t N) {
  const int32_t cell = CellOf(L, N);
  const int32_t at = FList.AddWOM(cell, -1);
  const int16_t k = Additional(L);
  for (int16_t a = 0; a < k; ++a) FList.AddWOM(cell, a);
  return at;
}

// Adds N's total and its visible subtree, and answers whether anything of N is shown. With
// pvtp_Hide neither total branch runs, so N counts as shown only through a child.
bool TpvxVisibleFill::FromNodeWOM(int16_t L, int32_t N, TpvxTotalPosition P) {
  bool result = false;
  int32_t totalAt = -1;
  const uint8_t own = Prop(npk_Self, L, N, 0);
  const bool allows = SubGroupAllows(L, N, own);
  // A tree-like axis puts the total before the children whatever the field says; the test further
  // down keeps it from being added a second time.
  if (P == pvtp_Before || FIsTree) {
    result = true;
    SetVisible(static_cast<int16_t>(L + 1));
    if (allows && !IsHidden(own)) totalAt = AddTotalWOM(L, N);
  }
  int32_t shownChildren = 0;
  const bool grandCollapsed = L == -1 && (Prop(npk_TotalSelf, -1, 0, 0) & pvxNodeCollapsed);
  if (!grandCollapsed) {
    const int16_t C = static_cast<int16_t>(L + 1);
    const bool last = C == FLevelCount - 1;
    const TpvxTotalPosition childPos = FieldTotalPosition(C);
    ForChildren(L, N, [&](int32_t child) {
      const uint8_t b = Prop(npk_Self, C, child, 0);
      bool added = false;
      // A last-level or folded child is a single entry. An expanded child is walked instead, and
      // its own call adds its total.
      if (last || !CountsExpanded(TypeOf(C, child), b)) {
        if (!IsHidden(b)) {
          FList.AddWOM(CellOf(C, child), -1);
          added = true;
        }
      } else if (!IsHidden(b)) {
        added = FromNodeWOM(C, child, childPos);
      }
      if (added) {
        ++shownChildren;
        SetVisible(C);
      }
      // Written for children that were not added as well, so that a bit from an earlier fill is
      // cleared.
      MarkShown(npk_Self, C, child, 0, added);
      result = result || added;
    });
  }
  // The number of shown children is known only after the walk, so a leading total is added first
  // and taken out again here. Additional(L) must be 0 because Delete removes just the ordinary
  // entry and would leave additional ones behind. A trailing total is simply not added.
  if (FHideSingle && !FIsTree && shownChildren == 1 && Additional(L) == 0) {
    if (totalAt >= 0) FList.Delete(totalAt);
    totalAt = -1;
  } else if (P == pvtp_After && !FIsTree) {
    SetVisible(static_cast<int16_t>(L + 1));
    result = true;
    if (allows && !IsHidden(own)) totalAt = AddTotalWOM(L, N);
  }
  MarkShown(npk_TotalSelf, L, N, 0, totalAt >= 0);
  if (totalAt < 0 || L == -1) {
    const int16_t k = Additional(L);
    for (int16_t a = 0; a < k; ++a) MarkShown(npk_AdditionalTotalSelf, L, N, a, totalAt >= 0);
  }
  return result;
}

void TpvxVisibleFill::FillWOM() {
  FList.Clear();
  if (FLevelCount > 0) {
    // Level 0 stays visible even when there is no data, so the axis still counts one level.
    Level(0).Visible = true;
    for (int16_t L = 1; L < FLevelCount; ++L) Level(L).Visible = false;
  }
  if (!FTree.Built() || FAxis->SourceTree()->GoodRecordCount() == 0) return;
  // An axis without fields still gets one entry, the root's cell.
  if (FLevelCount == 0) {
    FList.AddWOM(0, -1);
    Level(-1).Visible = true;
    MarkShown(npk_Self, -1, 0, 0, true);
  } else {
    FromNodeWOM(-1, 0, FAxis->GrandTotalPosition());
  }
  FList.FillVisIndexes();
}

// ---------------------------------------------------- with the measures band

int32_t TpvxVisibleFill::AddTotalWM(int16_t L, int32_t N, int16_t m) {
  const int32_t cell = CellOf(L, N);
  const int32_t at = FList.AddWM(cell, m, -1);
  const int16_t k = Additional(L);
  for (int16_t a = 0; a < k; ++a) FList.AddWM(cell, m, a);
  return at;
}

// The additional bytes are numbered m * k + a, without a place for the ordinary total, which has
// its own kind of byte. With k = 2, additional total 0 of measure 1 is byte 2, while SlotOf gives
// it slot 4.
void TpvxVisibleFill::MarkTotal(int16_t L, int32_t N, int16_t m, bool AShown) {
  MarkShown(npk_TotalSelf, L, N, m, AShown);
  const int16_t k = Additional(L);
  for (int16_t a = 0; a < k; ++a) MarkShown(npk_AdditionalTotalSelf, L, N, m * k + a, AShown);
}

// r counts levels including the band, and L counts tree levels without it. ACol is the column of
// the total-position table: L + 1 above and below the band, L on the band itself. Above the band r
// is L + 1, below it L + 2, since the band takes one step of r without moving in the tree. m is -1
// until the band picks a measure.
bool TpvxVisibleFill::FromNodeWM(int16_t L, int32_t N, int32_t ACol, int16_t r, int16_t m) {
  const bool root = L == -1;
  if (r == FMeasuresLevel) {
    // N is a base-level node: its children are its measure entries.
    bool result = false;
    const uint8_t own = Prop(npk_Self, L, N, 0);
    for (int16_t i : FVisibleMeasures) {
      // A bit left from an earlier fill would let the traversal draw an
      // entry the list does not hold.
      if (!root && GrandCollapsed(i)) {
        MarkShown(npk_Measures, L, N, i, false);
        continue;
      }
      const uint8_t mb = Prop(npk_Measures, L, N, i);
      bool added = false;
      // The measure is a single entry when no level follows the band, or when the node or this
      // measure of it is folded. An empty-value node never counts as folded.
      if (FRealLevelCount == r + 1 ||
          (TypeOf(L, N) != pvATNT_EmptyValue && ((own & pvxNodeCollapsed) || (mb & pvxNodeCollapsed)))) {
        if (!IsHidden(mb)) {
          FList.AddWM(CellOf(L, N), i, -1);
          added = true;
        }
      } else if (!IsHidden(mb)) {
        // Same node, next step: only r and ACol advance, and from here on the walk stays within
        // measure i.
        added = FromNodeWM(L, N, ACol + 1, static_cast<int16_t>(r + 1), i);
      }
      if (added) SetVisible(L);
      MarkShown(npk_Measures, L, N, i, added);
      result = result || added;
    }
    return result;
  }

  const int16_t C = static_cast<int16_t>(L + 1);
  if (r < FMeasuresLevel) {
    // Above the band: N's total once per measure, its children once.
    bool result = false;
    const uint8_t own = Prop(npk_Self, L, N, 0);
    const bool allows = SubGroupAllows(L, N, own);
    // Above the band the root folds by its grand totals, one per measure
    // (what its menu sets there, and all the traversal reads); its own
    // byte is its fold with the measures first and waits for that layout.
    const bool expanded = root || CountsExpanded(TypeOf(L, N), own);
    for (int16_t i : FVisibleMeasures) {
      const TpvxTotalPosition t = TP(i, ACol);
      bool shown = false;
      if (t == pvtp_Hide && !expanded) {
        if (!(own & pvxNodeGroupExpanded) && !IsHidden(Prop(npk_TotalSelf, L, N, i))) {
          AddTotalWM(L, N, i);
          shown = true;
        }
        MarkShown(npk_Self, L, N, 0, true);
        result = true;
      } else if (t == pvtp_Before && (root || !GrandCollapsed(i))) {
        SetVisible(static_cast<int16_t>(ACol));
        result = true;
        if (allows && !IsHidden(Prop(npk_TotalSelf, L, N, i))) {
          AddTotalWM(L, N, i);
          shown = true;
        }
      }
      // Clears the bits of measures that got no leading total. The loop after the children sets
      // them again for the trailing totals it adds.
      MarkTotal(L, N, i, shown);
    }
    // If every visible measure is folded at the grand total, no child could show anything, so the
    // children are skipped.
    if (FExistNonCollapsedTotal && expanded) {
      const bool childIsBase = r + 1 == FMeasuresLevel;
      ForChildren(L, N, [&](int32_t child) {
        const uint8_t b = Prop(npk_Self, C, child, 0);
        bool added = false;
        if (IsHidden(b)) {
          // nothing of a hidden node
        } else if (childIsBase) {
          // ACol is passed unchanged because the band branch adds the one itself.
          added = FromNodeWM(C, child, ACol, static_cast<int16_t>(r + 1), m);
        } else if (CountsExpanded(TypeOf(C, child), b)) {
          added = FromNodeWM(C, child, ACol + 1, static_cast<int16_t>(r + 1), m);
        } else {
          // A folded child stands for its whole subtree with one entry per measure, leaving out
          // the measures folded at the grand total. It counts as added even if each of those
          // entries is hidden.
          added = true;
          for (int16_t k : FVisibleMeasures) {
            if (GrandCollapsed(k)) {
              MarkShown(npk_TotalSelf, C, child, k, false);
              continue;
            }
            SetVisible(static_cast<int16_t>(ACol + 1));
            const bool show = !IsHidden(Prop(npk_TotalSelf, C, child, k));
            if (show) FList.AddWM(CellOf(C, child), k, -1);
            MarkShown(npk_TotalSelf, C, child, k, show);
          }
        }
        if (added) SetVisible(C);
        MarkShown(npk_Self, C, child, 0, added);
        result = result || added;
      });
    }
    // Trailing totals follow all the children, again one per measure. Measures folded at the grand
    // total are skipped, except on the root, whose total is what remains of them.
    for (int16_t j : FVisibleMeasures) {
      if (TP(j, ACol) != pvtp_After || (!root && GrandCollapsed(j))) continue;
      SetVisible(static_cast<int16_t>(ACol));
      result = true;
      const bool show = allows && !IsHidden(Prop(npk_TotalSelf, L, N, j));
      if (show) AddTotalWM(L, N, j);
      MarkTotal(L, N, j, show);
    }
    return result;
  }

  // Below the band, inside measure m's block.
  bool result = true;
  const bool base = r - 1 == FMeasuresLevel;
  // On the base level the measure's total has its own hidden bit; on deeper levels the node's byte
  // for this measure decides.
  const uint8_t h = base ? Prop(npk_TotalSelf, L, N, m) : Prop(npk_Self, L, N, m);
  const bool allows = SubGroupAllows(L, N, Prop(npk_Self, L, N, m));
  int32_t totalAt = -1;
  if (TP(m, ACol) != pvtp_Before) {
    result = false;
  } else {
    SetVisible(static_cast<int16_t>(ACol));
    if (allows && !IsHidden(h)) totalAt = AddTotalWM(L, N, m);
  }
  int32_t shownChildren = 0;
  // ACol equals the child level C here, so this is the test for the last tree level.
  const bool last = FLevelCount == ACol + 1;
  ForChildren(L, N, [&](int32_t child) {
    const uint8_t b = Prop(npk_Self, C, child, m);
    bool added = false;
    if (last || !CountsExpanded(TypeOf(C, child), b)) {
      if (!IsHidden(b)) {
        FList.AddWM(CellOf(C, child), m, -1);
        added = true;
      }
    } else if (!IsHidden(b)) {
      added = FromNodeWM(C, child, ACol + 1, static_cast<int16_t>(r + 1), m);
    }
    if (added) {
      ++shownChildren;
      SetVisible(C);
    }
    MarkShown(npk_Self, C, child, m, added);
    result = result || added;
  });
  if (FHideSingle && !FIsTree && shownChildren == 1 && Additional(L) == 0) {
    if (totalAt >= 0) FList.Delete(totalAt);
    totalAt = -1;
  } else if (TP(m, ACol) == pvtp_After) {
    SetVisible(static_cast<int16_t>(ACol));
    result = true;
    if (allows && !IsHidden(h)) totalAt = AddTotalWM(L, N, m);
  }
  MarkTotal(L, N, m, totalAt >= 0);
  return result;
}

void TpvxVisibleFill::FillWM(TpvxMeasuresContainer* AMeasures) {
  FList.Clear();
  FList.FWithMeasures = true;
  // Counts hidden measures too, because slots are addressed by measure index. With 3 measures of
  // which one is visible, the list is still multi-measure.
  FList.FMeasureCount = AMeasures->GetCount();
  FList.FMultiMeasure = FList.FMeasureCount > 1;
  FMeasuresLevel = FAxis->SourceTree()->MeasuresLevel();
  FRealLevelCount = FAxis->RealLevelCount();
  for (int16_t L = 0; L < FLevelCount; ++L) Level(L).Visible = false;
  // Appends without clearing, so a fill object serves one fill; pvxFillVisibleNodes creates a new
  // one each time.
  for (int16_t i = 0; i < AMeasures->GetCount(); ++i)
    if (AMeasures->GetMeasure(i)->Visible()) FVisibleMeasures.push_back(i);
  if (!FTree.Built() || FAxis->SourceTree()->GoodRecordCount() == 0 || FVisibleMeasures.empty()) return;

  pvxMeasureTotalPositions(FAxis, AMeasures, FTP, FCols);
  FExistNonCollapsedTotal = FLevelCount == 0;
  for (int16_t i : FVisibleMeasures)
    if (!GrandCollapsed(i)) FExistNonCollapsedTotal = true;
  // With the measures first the root itself is the base node. Starting at column -1 makes the
  // band's step land on column 0, the grand total.
  if (FMeasuresLevel == 0)
    FromNodeWM(-1, 0, -1, 0, -1);
  else
    FromNodeWM(-1, 0, 0, 0, -1);
  FList.FillVisIndexes();
}

void pvxMeasureTotalPositions(const TpvxAxisContainer* AAxis, const TpvxMeasuresContainer* AMeasures,
                              std::vector<TpvxTotalPosition>& ATP, int32_t& ACols) {
  const int16_t levels = AAxis->AxisTree().LevelCount();
  // The last level has no totals, so the grand total and the levels above the last need exactly as
  // many columns as there are levels. With 3 levels, measure 1's position for level 0 is at 1 * 3
  // + 1 = 4. Without levels one column remains for the grand total.
  ACols = std::max<int32_t>(levels, 1);
  ATP.assign(static_cast<size_t>(AMeasures->GetCount()) * static_cast<size_t>(ACols), pvtp_Before);
  if (AAxis->AxisType() == at_Tree) return;
  const bool x = AAxis == AAxis->Slice()->XAxisContainer();
  for (int16_t i = 0; i < AMeasures->GetCount(); ++i) {
    const TpvxMeasureField* mf = AMeasures->GetMeasure(i);
    TpvxTotalPosition* row = &ATP[static_cast<size_t>(i) * static_cast<size_t>(ACols)];
    // The axis, or for deeper levels each field, decides whether the position comes from the
    // measure or from its own setting.
    row[0] =
        AAxis->UseGrandTotalPositionFromMeasure() ? mf->GetTotalPositionByLevel(x, -1) : AAxis->GrandTotalPosition();
    for (int16_t L = 0; L + 1 < ACols; ++L) {
      const TpvxAxisField* f = AAxis->FieldOfLevel(L);
      row[L + 1] = f && f->UseTotalPositionFromMeasure() ? mf->GetTotalPositionByLevel(x, L)
                                                         : (f ? f->TotalPosition() : pvtp_Before);
    }
  }
}

void pvxFillVisibleNodes(TpvxAxisContainer* AAxis) {
  TpvxVisibleFill fill(AAxis);
  // The band walk needs both a measures level in the source tree and measures placed on this axis;
  // otherwise the plain walk runs.
  if (AAxis->AxisTree().Built() && AAxis->SourceTree()->MeasuresLevel() >= 0)
    if (TpvxMeasuresContainer* mc = AAxis->BandMeasures()) {
      fill.FillWM(mc);
      return;
    }
  fill.FillWOM();
}

// ------------------------------------------------------- the axis' side

int32_t TpvxAxisContainer::GetVisibleNodeCount() const { return FVisibleAxisNodes->Count(); }

int16_t TpvxAxisContainer::GetVisibleLevelCount() const {
  int16_t n = BandMeasures() ? 1 : 0;
  if (!FAxisTree.Built()) return n;
  // Counts from level 0 and stops at the first level not visible, so a visible level below a gap
  // is not counted. The band adds one, even before the tree is built.
  for (int16_t L = 0; L < FAxisTree.LevelCount() && FAxisTree.Level(L).Visible; ++L) ++n;
  return n;
}

// The reverse of GetVisibleIndex. When it answers false, the output parameters are left untouched.
bool TpvxAxisContainer::VisIndexToTreeCellPos(int32_t AVisIndex, int16_t& ALevel, int32_t& AIndexInLevel,
                                              int16_t& AMeasureIndex, int16_t& AAdditionalTotalIndex) const {
  const int32_t c = FVisibleAxisNodes->GetIndex(AVisIndex);
  if (c < 0 || c >= FAxisTree.CellsCount()) return false;
  ALevel = FAxisTree.LevelOf(c);
  AIndexInLevel = FAxisTree.IndexInLevel(c);
  AMeasureIndex = FVisibleAxisNodes->GetMeasureIndex(AVisIndex);
  AAdditionalTotalIndex = FVisibleAxisNodes->GetAdditionalTotalIndex(AVisIndex);
  return true;
}
