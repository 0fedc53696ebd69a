/*
 * Stores the cells of a two-axis matrix: for each pair of a base and a second level, each base
 * node has a row of second nodes, and each measure keeps slot arrays beside that row. Build shapes
 * empty rows, and AddCells and FillRow fill them. A row starts as a sorted index list and becomes
 * dense, addressed by second node with presence bits, at about half of the second nodes. A row's
 * arrays share its order and capacity, so cells move in all of them together. PrepareVariance and
 * Final then turn working slots into plain values. Detail records are built from a kept source
 * when first asked for.
 */
#include "slice/pvxcellmatrix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rtl/assert.h"

namespace {

// realloc that keeps the contents, zeroes what it adds and frees on 0.
template <class T>
T* Resize(T* APtr, size_t AOldCount, size_t ANewCount, size_t AElemSize = sizeof(T)) {
  // What realloc does with a size of 0 depends on the platform, so the block is freed here and nil
  // returned.
  if (ANewCount == 0) {
    std::free(APtr);
    return nullptr;
  }
  void* p = std::realloc(APtr, ANewCount * AElemSize);
  // When realloc fails the old block is still valid. The throw comes before the caller assigns the
  // result, so the caller's pointer keeps it.
  if (!p) throw std::bad_alloc();
  // AOldCount must be the real old size. Going from 16 to 32 elements of 24 bytes clears bytes 384
  // to 767. The zeros matter: a slot whose state lacks pvxSlotExists is read as no cell.
  if (ANewCount > AOldCount)
    std::memset(static_cast<uint8_t*>(p) + AOldCount * AElemSize, 0, (ANewCount - AOldCount) * AElemSize);
  return static_cast<T*>(p);
}

// Takes its memory from calloc, so Resize may later pass it to realloc and the owners release it
// with std::free. A count of 0 gives nil.
template <class T>
T* ZeroArray(size_t ACount, size_t AElemSize = sizeof(T)) {
  if (ACount == 0) return nullptr;
  void* p = std::calloc(ACount, AElemSize);
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

// Slots are spaced by the stride of their function, which may be larger than TpvxMeasureValue:
// with stride 40, position 3 starts at byte 120. The product is made in size_t, so long rows do
// not overflow 32 bits.
TpvxMeasureValue* SlotIn(uint8_t* ARow, int32_t AStride, int32_t APos) {
  return reinterpret_cast<TpvxMeasureValue*>(ARow + static_cast<size_t>(APos) * static_cast<size_t>(AStride));
}


}  // namespace

// ------------------------------------------------------------ axis shape

int32_t TpvxMatrixAxisShape::CellsCount() const {
  int32_t n = 0;
  for (int32_t c : NodeCounts) n += c;
  return n;
}

int32_t TpvxMatrixAxisShape::AncestorAt(int ALevel, int32_t ANode, int AToLevel) const {
  // Parents is indexed by level + 1, as level -1 is the root. From level 2 to level -1 takes three
  // steps. A target that is not above ALevel returns ANode unchanged.
  for (int l = ALevel; l > AToLevel; --l) ANode = Parents[static_cast<size_t>(l + 1)][static_cast<size_t>(ANode)];
  return ANode;
}

// --------------------------------------------------------- measure cells

TpvxMeasureCells::~TpvxMeasureCells() {
  // A matrix normally releases the slots through their processors first;
  // this only frees what an abandoned build left.
  auto freeRows = [](TSlotRows& R) {
    for (uint8_t* p : R.Rows) std::free(p);
  };
  for (TPair& p : FPairs) {
    freeRows(p.Main);
    for (TSlotRows& r : p.BaseAdditional) freeRows(r);
    for (TSlotRows& r : p.SecondAdditional) freeRows(r);
  }
}

// ----------------------------------------------------------------- build

TpvxCellMatrix::~TpvxCellMatrix() { Clear(); }

void TpvxCellMatrix::Build(const TpvxMatrixAxisShape& ABase, const TpvxMatrixAxisShape& ASecond,
                           const std::vector<TpvxMeasureCells*>& AMeasures, int32_t AGoodRecCount) {
  Clear();
  FIsCleared = false;
  FBase = ABase;
  FSecond = ASecond;
  FMeasures = AMeasures;
  FGoodRecCount = AGoodRecCount;
  // An empty base axis leaves FLevelsProp empty while the matrix counts as not cleared, which is
  // why the methods below test both.
  if (FBase.CellsCount() == 0) return;

  const int B = FBase.LevelCount, S = FSecond.LevelCount;
  // Each axis has its root as level -1, so 2 base levels and 3 second levels give 3 * 4 = 12
  // pairs.
  FLevelsProp.resize(static_cast<size_t>((B + 1) * (S + 1)));
  for (int b = -1; b < B; ++b)
    for (int s = -1; s < S; ++s) FLevelsProp[PairIndex(b, s)].resize(static_cast<size_t>(FBase.NodeCount(b)));

  for (TpvxMeasureCells* m : FMeasures) {
    // The same size as FLevelsProp, so one PairIndex addresses both the rows and the measure's
    // slots. An empty FPairs marks a measure that holds nothing, and the methods skip it.
    m->FPairs.assign(FLevelsProp.size(), {});
    for (int b = -1; b < B; ++b)
      for (int s = -1; s < S; ++s) {
        // A measure without settings for a pair keeps empty cells there.
        static const TpvxMatrixPairSetting none;
        const size_t bi = static_cast<size_t>(b + 1), si = static_cast<size_t>(s + 1);
        const TpvxMatrixPairSetting& set =
            bi < m->PairSettings.size() && si < m->PairSettings[bi].size() ? m->PairSettings[bi][si] : none;
        TpvxMeasureCells::TPair& pair = PairOf(m, b, s);
        const size_t nodes = static_cast<size_t>(FBase.NodeCount(b));
        auto init = [&](TpvxMeasureCells::TSlotRows& R, TpvxAgrFunc F) {
          R.Func = F;
          R.Stride = pvxProcessorOf(F).GetSize();
          // Main and additional arrays of a pair take this from the same setting, so testing Main
          // alone answers for all of them.
          R.AllCells = set.CreateAllCells;
          R.Rows.assign(nodes, nullptr);
        };
        init(pair.Main, set.AgrFunc);
        // Additional totals exist on total levels only, so the deepest level of an axis gets none.
        // The list of level b lies at b + 1.
        if (b < B - 1) {
          const auto& funcs = FBase.AdditionalTotals[static_cast<size_t>(b + 1)];
          pair.BaseAdditional.resize(funcs.size());
          for (size_t k = 0; k < funcs.size(); ++k) init(pair.BaseAdditional[k], funcs[k]);
        }
        if (s < S - 1) {
          const auto& funcs = FSecond.AdditionalTotals[static_cast<size_t>(s + 1)];
          pair.SecondAdditional.resize(funcs.size());
          for (size_t k = 0; k < funcs.size(); ++k) init(pair.SecondAdditional[k], funcs[k]);
        }
      }
  }
}

void TpvxCellMatrix::Clear() {
  // Makes a second call do nothing, as when the destructor follows an explicit Clear.
  if (FIsCleared) return;
  // The measures go first: ClearMeasure loops over the levels and nodes of FBase and FSecond,
  // which must still describe the arrays. ReleaseDetailRecords likewise needs the rows, so it
  // comes before they are dropped.
  for (int32_t m = MeasureCount() - 1; m >= 0; --m) ClearMeasure(m);
  ReleaseDetailRecords();
  for (auto& rows : FLevelsProp)
    for (TpvxLevelInCellList& r : rows) {
      std::free(r.IndexList);
      std::free(r.Present);
    }
  std::vector<std::vector<TpvxLevelInCellList>>().swap(FLevelsProp);
  FMeasures.clear();
  FBase = {};
  FSecond = {};
  FGoodRecCount = 0;
  FIsCleared = true;
}

// --------------------------------------------------------- row operations

template <class F>
void TpvxCellMatrix::ForRowArrays(int ABaseLevel, int ASecondLevel, F&& AProc) {
  for (TpvxMeasureCells* m : FMeasures) {
    if (m->FPairs.empty()) continue;
    TpvxMeasureCells::TPair& pair = PairOf(m, ABaseLevel, ASecondLevel);
    // Such arrays have one slot for every second node whatever cells the row holds. Growing,
    // inserting and moving cells must leave them alone.
    if (pair.Main.AllCells) continue;
    AProc(pair.Main);
    for (auto& r : pair.BaseAdditional) AProc(r);
    for (auto& r : pair.SecondAdditional) AProc(r);
  }
}

// For sparse rows only, as a dense row has no list. Returns the position of the cell or, when it
// is absent, the place where inserting it keeps the list ascending. In {2, 5, 9} node 5 gives 1
// and true, and node 7 gives 2 and false.
bool TpvxCellMatrix::FindByIndex(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                 int32_t AIndexInSecondLevel, int32_t& AResIndex) const {
  const TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  const int32_t key = AIndexInSecondLevel, n = row.Count;
  const int32_t* list = row.IndexList;
  if (n == 0) {
    AResIndex = 0;
    return false;
  }
  // Appending and prepending are the common cases while records are read.
  if (list[n - 1] < key) {
    AResIndex = n;
    return false;
  }
  if (list[n - 1] == key) {
    AResIndex = n - 1;
    return true;
  }
  if (list[0] > key) {
    AResIndex = 0;
    return false;
  }
  if (list[0] == key) {
    AResIndex = 0;
    return true;
  }
  int32_t l = 0, r = n - 1;
  while (l <= r) {
    const int32_t mid = (l + r) / 2;
    if (list[mid] == key) {
      AResIndex = mid;
      return true;
    }
    if (list[mid] > key)
      r = mid - 1;
    else
      l = mid + 1;
  }
  // Every entry before l is below the key and every entry from l on is above it, so l is the place
  // to insert.
  AResIndex = l;
  return false;
}

// NewCapacity must not be below the row's Count, or cells are cut off without their slots being
// released.
void TpvxCellMatrix::SetCapacity(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t NewCapacity) {
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  if (NewCapacity == row.Capacity) return;
  const size_t oldCap = static_cast<size_t>(row.Capacity), newCap = static_cast<size_t>(NewCapacity);
  const size_t node = static_cast<size_t>(AIndexInBaseLevel);
  // Slots, list and detail entries all get the new length before Capacity is set, because Capacity
  // is the bound used when any of them is read or enlarged.
  ForRowArrays(ABaseLevel, ASecondLevel, [&](TpvxMeasureCells::TSlotRows& R) {
    R.Rows[node] = Resize(R.Rows[node], oldCap, newCap, static_cast<size_t>(R.Stride));
  });
  if (!row.Simple) row.IndexList = Resize(row.IndexList, oldCap, newCap);
  if (row.CellDetailInfo) row.CellDetailInfo = Resize(row.CellDetailInfo, oldCap, newCap);
  row.Capacity = NewCapacity;
}

void TpvxCellMatrix::Grow(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel) {
  const TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  // Rows up to 64 grow by 16 and longer ones by a quarter: 64 becomes 80, and 80 becomes 100. The
  // number of second nodes is the limit, since a row holds each node once: with 90 nodes, 80
  // becomes 90.
  int32_t cap = row.Capacity <= 64 ? row.Capacity + 16 : row.Capacity + row.Capacity / 4;
  cap = std::min(cap, FSecond.NodeCount(ASecondLevel));
  SetCapacity(ABaseLevel, ASecondLevel, AIndexInBaseLevel, cap);
}

void TpvxCellMatrix::ReCapacity(int ABaseLevel, int32_t AIndexInBaseLevel) {
  // Drops the spare room left by Grow. A row without cells ends with capacity 0 and its arrays
  // freed, while a dense row already has Count equal to Capacity and stays as it is.
  for (int s = -1; s < FSecond.LevelCount; ++s)
    SetCapacity(ABaseLevel, s, AIndexInBaseLevel, Row(ABaseLevel, s, AIndexInBaseLevel).Count);
}

void TpvxCellMatrix::TrimAll() {
  for (int b = -1; b < FBase.LevelCount && !FLevelsProp.empty(); ++b)
    for (int32_t i = 0; i < FBase.NodeCount(b); ++i) ReCapacity(b, i);
}

// AResSecondIndex must be the insert place that FindByIndex gave for a node not yet in the row.
// Any other place breaks the ascending order that the searches rely on.
void TpvxCellMatrix::CreateCell(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AResSecondIndex,
                                int32_t AIndexInSecondLevel) {
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  // Must come before the slot pointers are read below, as growing may move the arrays. The row
  // record itself stays where it is, so the reference remains good.
  if (row.Count == row.Capacity) Grow(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  const size_t node = static_cast<size_t>(AIndexInBaseLevel);
  const size_t pos = static_cast<size_t>(AResSecondIndex), tail = static_cast<size_t>(row.Count) - pos;
  ForRowArrays(ABaseLevel, ASecondLevel, [&](TpvxMeasureCells::TSlotRows& R) {
    const size_t st = static_cast<size_t>(R.Stride);
    uint8_t* a = R.Rows[node];
    if (tail > 0) std::memmove(a + (pos + 1) * st, a + pos * st, tail * st);
    // After the shift this place still holds the bytes of the slot that moved up. Cleared, it no
    // longer refers to that slot's value, and MakeSlots starts from an empty slot.
    std::memset(a + pos * st, 0, st);
  });
  if (tail > 0) {
    std::memmove(row.IndexList + pos + 1, row.IndexList + pos, tail * sizeof(int32_t));
    if (row.CellDetailInfo)
      std::memmove(row.CellDetailInfo + pos + 1, row.CellDetailInfo + pos, tail * sizeof(TpvxCellDetailInfo));
  }
  if (row.CellDetailInfo) row.CellDetailInfo[pos] = {};
  row.IndexList[pos] = AIndexInSecondLevel;
  ++row.Count;
}

// Turns a sparse row into a dense one, where position and second node are the same number.
// Positions found earlier in the sparse row no longer apply.
void TpvxCellMatrix::SetSimple(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel) {
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  if (row.Simple) return;
  const int32_t n = FSecond.NodeCount(ASecondLevel), count = row.Count;
  SetCapacity(ABaseLevel, ASecondLevel, AIndexInBaseLevel, n);
  const size_t node = static_cast<size_t>(AIndexInBaseLevel);
  // Read after SetCapacity, which may have moved the list.
  int32_t* list = row.IndexList;
  // Every entry moves to the position of its second node, last first, so
  // no entry is overwritten before it moved; the rest of the row is nil.
  auto move = [&](uint8_t* a, size_t st) {
    if (!a) return;
    std::memset(a + static_cast<size_t>(count) * st, 0, static_cast<size_t>(n - count) * st);
    for (int32_t j = count - 1; j >= 0; --j) {
      const int32_t to = list[j];
      // The list ascends without duplicates, so list[j] is at least j, and once they are equal all
      // earlier entries are in place too. For {0, 1, 4, 6} entry 3 moves to 6, entry 2 to 4, and
      // entry 1 ends the loop.
      if (to == j) break;
      std::memcpy(a + static_cast<size_t>(to) * st, a + static_cast<size_t>(j) * st, st);
      std::memset(a + static_cast<size_t>(j) * st, 0, st);
    }
  };
  ForRowArrays(ABaseLevel, ASecondLevel,
               [&](TpvxMeasureCells::TSlotRows& R) { move(R.Rows[node], static_cast<size_t>(R.Stride)); });
  move(reinterpret_cast<uint8_t*>(row.CellDetailInfo), sizeof(TpvxCellDetailInfo));
  // From here Count is the number of second nodes, not of cells, so only these bits tell which
  // cells were added.
  row.Present = ZeroArray<uint8_t>(pvxBitBytes(static_cast<size_t>(n)));
  for (int32_t j = 0; j < count; ++j) pvxSetBit(row.Present, static_cast<size_t>(list[j]));
  row.Simple = true;
  row.Count = n;
  // Freed last: the moves and the presence bits above read the nodes from it.
  std::free(row.IndexList);
  row.IndexList = nullptr;
}

void TpvxCellMatrix::SetSimple(int ABaseLevel, int32_t AIndexInBaseLevel) {
  for (int s = -1; s < FSecond.LevelCount; ++s) SetSimple(ABaseLevel, s, AIndexInBaseLevel);
}

// APosition is the place in the row: the list position in a sparse row, the second node in a dense
// one. Called once for each new cell, on slots that hold no value yet.
void TpvxCellMatrix::MakeSlots(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t APosition) {
  const size_t node = static_cast<size_t>(AIndexInBaseLevel);
  for (TpvxMeasureCells* m : FMeasures) {
    if (m->FPairs.empty()) continue;
    TpvxMeasureCells::TPair& pair = PairOf(m, ABaseLevel, ASecondLevel);
    // The slots of these arrays are made by CreateAllCellsSlots, for all second nodes at once.
    if (pair.Main.AllCells) continue;
    auto make = [&](TpvxMeasureCells::TSlotRows& R) {
      pvxProcessorOf(R.Func).NewMeasureValue(SlotIn(R.Rows[node], R.Stride, APosition), m->FStore);
    };
    make(pair.Main);
    for (auto& r : pair.BaseAdditional) make(r);
    for (auto& r : pair.SecondAdditional) make(r);
  }
}

// Returns true when this call added the cell, and for every call when the matrix has no measures.
// AResSecondIndex is the cell's place in the row. In a sparse row it holds only until the next
// insertion or until the row turns dense.
bool TpvxCellMatrix::AddCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                              int32_t& AResSecondIndex) {
  AResSecondIndex = AIndexInSecondLevel;
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  if (!row.Simple) {
    // With 100 second nodes, a row of 49 cells is still searched as a list, while one that has 50
    // turns dense on the next call, even if the cell asked for exists already. The call then goes
    // on below with the dense row.
    if (FSecond.NodeCount(ASecondLevel) / 2 < row.Count + 1) {
      SetSimple(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
    } else {
      int32_t pos;
      if (FindByIndex(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, pos)) {
        AResSecondIndex = pos;
        return FMeasures.empty();
      }
      CreateCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, pos, AIndexInSecondLevel);
      MakeSlots(ABaseLevel, ASecondLevel, AIndexInBaseLevel, pos);
      AResSecondIndex = pos;
      return true;
    }
  }
  // A dense row knows its cells by their presence bits, which also covers a
  // row where every measure keeps a slot for every cell.
  const bool isNew = !pvxTestBit(row.Present, static_cast<size_t>(AIndexInSecondLevel));
  if (isNew) {
    pvxSetBit(row.Present, static_cast<size_t>(AIndexInSecondLevel));
    MakeSlots(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  }
  return isNew || FMeasures.empty();
}

void TpvxCellMatrix::FillRow(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, const int32_t* ASecondNodes,
                             int32_t ACount) {
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  if (ACount <= 0 || row.Count > 0) {
    // A row that has cells already takes them one by one.
    int32_t pos;
    for (int32_t i = 0; i < ACount; ++i) AddCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, ASecondNodes[i], pos);
    return;
  }
  // The limit is tested against the final count, so the row takes its final form at once: 50 of
  // 100 nodes make it dense without a list being built first.
  if (FSecond.NodeCount(ASecondLevel) / 2 < ACount + 1) {
    SetSimple(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
    for (int32_t i = 0; i < ACount; ++i) {
      pvxSetBit(row.Present, static_cast<size_t>(ASecondNodes[i]));
      MakeSlots(ABaseLevel, ASecondLevel, AIndexInBaseLevel, ASecondNodes[i]);
    }
    return;
  }
  // Room for exactly these cells, so nothing is left to trim and the slots do not move while they
  // are made.
  SetCapacity(ABaseLevel, ASecondLevel, AIndexInBaseLevel, ACount);
  // Copied as given: ASecondNodes must ascend without duplicates, because the searches in the list
  // depend on it and each entry gets its own slots.
  std::memcpy(row.IndexList, ASecondNodes, static_cast<size_t>(ACount) * sizeof(int32_t));
  row.Count = ACount;
  for (int32_t i = 0; i < ACount; ++i) MakeSlots(ABaseLevel, ASecondLevel, AIndexInBaseLevel, i);
}

int32_t TpvxCellMatrix::Position(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                 int32_t AIndexInSecondLevel) const {
  const TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  // In a dense row each node in range has a position, whether or not its cell was added. The
  // slot's state or the presence bit decides that later.
  if (row.Simple) return AIndexInSecondLevel >= 0 && AIndexInSecondLevel < row.Count ? AIndexInSecondLevel : -1;
  int32_t pos;
  return FindByIndex(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, pos) ? pos : -1;
}

namespace {
// The position of a cell in a sparse row's list.
int32_t PositionFromHint(const TpvxLevelInCellList& row, int32_t AIndexInSecondLevel, int32_t& AHint) {
  // The hint is the first entry past the cell asked for before. The cell is
  // looked for outwards from there in steps that double: a walk that moves
  // a few entries each time pays for the distance it moved, not for the
  // length of the row, in whichever order it goes.
  const int32_t* list = row.IndexList;
  // The hint may come from a longer row or be a plain start value, so it is brought into 0 to n
  // first.
  const int32_t n = row.Count, key = AIndexInSecondLevel, h = std::clamp(AHint, 0, n);
  int32_t from = h, to = h;  // the first entry not below the key lies in [from, to]
  if (h < n && list[h] < key) {
    // Example: {1, 4, 6, 9, 12, 15}, hint 0, node 12. The probes go to 1, 2 and 4, where 12 stops
    // them. The last entry known to be below is at 2, so only position 3 is left to search.
    int32_t below = h, step = 1;
    to = h + 1;
    while (to < n && list[to] < key) {
      below = to;
      // Compared with the room left before adding, so the sum cannot overflow and the probe ends
      // exactly at n.
      to = step < n - to ? to + step : n;
      step *= 2;
    }
    from = below + 1;
  } else if (h > 0 && list[h - 1] >= key) {
    // The same search backwards. In the list above with hint 6 and node 4, the probes go to 4, 3
    // and 1 and then run out at -1, which leaves position 0 to search before position 1.
    int32_t atLeast = h - 1, step = 1;
    from = h - 2;
    while (from >= 0 && list[from] >= key) {
      atLeast = from;
      from = step <= from ? from - step : -1;
      step *= 2;
    }
    from = from + 1;
    to = atLeast;
  }
  // The entry at to is not searched: when all entries in the range are below the key, lower_bound
  // returns to, which is the first one not below it or the end of the list.
  const int32_t at = static_cast<int32_t>(std::lower_bound(list + from, list + to, key) - list);
  const bool found = at < n && list[at] == key;
  // Past a found cell the next higher node is checked first. For a missing cell the hint stays at
  // the place where it would stand.
  AHint = found ? at + 1 : at;
  return found ? at : -1;
}
}  // namespace

int32_t TpvxCellMatrix::Position(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                 int32_t AIndexInSecondLevel, int32_t& AHint) const {
  const TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  if (row.Simple) return AIndexInSecondLevel >= 0 && AIndexInSecondLevel < row.Count ? AIndexInSecondLevel : -1;
  return PositionFromHint(row, AIndexInSecondLevel, AHint);
}

// Does the checks and lookups of a row once, so that ReadSlot can then be called for many cells of
// it. False means the row or measure does not exist, and AReader is left untouched.
bool TpvxCellMatrix::RowReader(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AMeasure,
                               TRowReader& AReader) const {
  if (FIsCleared || FLevelsProp.empty() || ABaseLevel < -1 || ABaseLevel >= FBase.LevelCount || ASecondLevel < -1 ||
      ASecondLevel >= FSecond.LevelCount || AIndexInBaseLevel < 0 || AIndexInBaseLevel >= FBase.NodeCount(ABaseLevel) ||
      AMeasure < 0 || AMeasure >= MeasureCount())
    return false;
  const TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  if (m->FPairs.empty()) return false;
  const TpvxMeasureCells::TSlotRows& rows = m->FPairs[PairIndex(ABaseLevel, ASecondLevel)].Main;
  // The reader keeps plain pointers into the matrix. Adding cells, Final or Clear may replace the
  // arrays or change their stride, so a reader must be taken again after them.
  AReader.Row = &Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  AReader.Slots = rows.Rows[static_cast<size_t>(AIndexInBaseLevel)];
  AReader.Stride = rows.Stride;
  AReader.SecondCount = FSecond.NodeCount(ASecondLevel);
  AReader.AllCells = rows.AllCells;
  AReader.Limit = rows.AllCells ? AReader.SecondCount : AReader.Row->Capacity;
  return true;
}

TpvxMeasureValue* TpvxCellMatrix::ReadSlot(const TRowReader& AReader, int32_t AIndexInSecondLevel,
                                           int32_t& AHint) const {
  if (AIndexInSecondLevel < 0 || AIndexInSecondLevel >= AReader.SecondCount) return nullptr;
  const TpvxLevelInCellList& row = *AReader.Row;
  // AHint is used and updated only for sparse rows. The other two forms find the position without
  // a search.
  const int32_t pos = AReader.AllCells ? AIndexInSecondLevel
                      : row.Simple     ? (AIndexInSecondLevel < row.Count ? AIndexInSecondLevel : -1)
                                       : PositionFromHint(row, AIndexInSecondLevel, AHint);
  if (pos < 0 || !AReader.Slots || pos >= AReader.Limit) return nullptr;
  TpvxMeasureValue* slot = SlotIn(AReader.Slots, AReader.Stride, pos);
  // Dense rows and spare room contain zeroed slots, and the missing flag turns them into nil for
  // the caller.
  return (slot->State & pvxSlotExists) ? slot : nullptr;
}

// ----------------------------------------------------------------- slots

TpvxMeasureValue* TpvxCellMatrix::SlotAt(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t APosition,
                                         int32_t AMeasure, int32_t ABaseAdditional, int32_t ASecondAdditional) const {
  // Levels and base node are not checked here, so callers must have checked them. A negative
  // APosition, as Position returns for a missing cell, gives nil.
  if (FIsCleared || FLevelsProp.empty() || AMeasure < 0 || AMeasure >= MeasureCount() || APosition < 0) return nullptr;
  TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  if (m->FPairs.empty()) return nullptr;
  const TpvxMeasureCells::TPair& pair = PairOf(m, ABaseLevel, ASecondLevel);
  const TpvxMeasureCells::TSlotRows* rows = &pair.Main;
  // Both additional indexes negative means the main value. When both are given, the one of the
  // base axis is used.
  if (ABaseAdditional >= 0) {
    if (static_cast<size_t>(ABaseAdditional) >= pair.BaseAdditional.size()) return nullptr;
    rows = &pair.BaseAdditional[static_cast<size_t>(ABaseAdditional)];
  } else if (ASecondAdditional >= 0) {
    if (static_cast<size_t>(ASecondAdditional) >= pair.SecondAdditional.size()) return nullptr;
    rows = &pair.SecondAdditional[static_cast<size_t>(ASecondAdditional)];
  }
  const int32_t limit =
      rows->AllCells ? FSecond.NodeCount(ASecondLevel) : Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel).Capacity;
  uint8_t* a = rows->Rows[static_cast<size_t>(AIndexInBaseLevel)];
  if (!a || APosition >= limit) return nullptr;
  TpvxMeasureValue* slot = SlotIn(a, rows->Stride, APosition);
  return (slot->State & pvxSlotExists) ? slot : nullptr;
}

namespace {
bool InRange(int32_t AValue, int32_t ACount) { return AValue >= 0 && AValue < ACount; }
}  // namespace

TpvxMeasureValue* TpvxCellMatrix::GetCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                           int32_t AIndexInSecondLevel, int32_t AMeasure) const {
  // The -1 asks for the main value instead of an additional total.
  return GetBaseAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasure, -1);
}

TpvxMeasureValue* TpvxCellMatrix::GetBaseAdditionalTotalCells(int ABaseLevel, int ASecondLevel,
                                                              int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                                                              int32_t AMeasure, int32_t AAdditionalTotal,
                                                              int32_t* AHint) const {
  if (FIsCleared || FLevelsProp.empty() || ABaseLevel < -1 || ABaseLevel >= FBase.LevelCount || ASecondLevel < -1 ||
      ASecondLevel >= FSecond.LevelCount || !InRange(AIndexInBaseLevel, FBase.NodeCount(ABaseLevel)) ||
      !InRange(AIndexInSecondLevel, FSecond.NodeCount(ASecondLevel)) || !InRange(AMeasure, MeasureCount()))
    return nullptr;
  const TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  const bool all = !m->FPairs.empty() && m->FPairs[PairIndex(ABaseLevel, ASecondLevel)].Main.AllCells;
  // Where the measure keeps all cells, the second node is the position, even if the row has no
  // such cell. Searching the row would then miss slots that exist.
  const int32_t pos = all     ? AIndexInSecondLevel
                      : AHint ? Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, *AHint)
                              : Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  return SlotAt(ABaseLevel, ASecondLevel, AIndexInBaseLevel, pos, AMeasure, AAdditionalTotal, -1);
}

TpvxMeasureValue* TpvxCellMatrix::GetSecondAdditionalTotalCells(int ABaseLevel, int ASecondLevel,
                                                                int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                                                                int32_t AMeasure, int32_t AAdditionalTotal,
                                                                int32_t* AHint) const {
  // Refused here because SlotAt takes a negative index as a request for the main value.
  if (AAdditionalTotal < 0) return nullptr;
  if (FIsCleared || FLevelsProp.empty() || ABaseLevel < -1 || ABaseLevel >= FBase.LevelCount || ASecondLevel < -1 ||
      ASecondLevel >= FSecond.LevelCount || !InRange(AIndexInBaseLevel, FBase.NodeCount(ABaseLevel)) ||
      !InRange(AIndexInSecondLevel, FSecond.NodeCount(ASecondLevel)) || !InRange(AMeasure, MeasureCount()))
    return nullptr;
  const TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  const bool all = !m->FPairs.empty() && m->FPairs[PairIndex(ABaseLevel, ASecondLevel)].Main.AllCells;
  const int32_t pos = all     ? AIndexInSecondLevel
                      : AHint ? Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, *AHint)
                              : Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  return SlotAt(ABaseLevel, ASecondLevel, AIndexInBaseLevel, pos, AMeasure, -1, AAdditionalTotal);
}

template <class F>
void TpvxCellMatrix::ForEachAllCellsRows(F&& AVisit) const {
  for (TpvxMeasureCells* m : FMeasures) {
    if (m->FPairs.empty()) continue;
    for (int b = -1; b < FBase.LevelCount; ++b)
      for (int s = -1; s < FSecond.LevelCount; ++s) {
        TpvxMeasureCells::TPair& pair = PairOf(m, b, s);
        if (!pair.Main.AllCells) continue;
        const int32_t n = FSecond.NodeCount(s);
        // A visitor that returns false ends the whole walk, not just the current pair.
        if (!AVisit(m, pair.Main, n)) return;
        for (auto& r : pair.BaseAdditional)
          if (!AVisit(m, r, n)) return;
        for (auto& r : pair.SecondAdditional)
          if (!AVisit(m, r, n)) return;
      }
  }
}

void TpvxCellMatrix::CreateAllCellsSlots(const std::function<bool()>& AStop) {
  ForEachAllCellsRows([&](TpvxMeasureCells* m, TpvxMeasureCells::TSlotRows& R, int32_t n) {
    const TpvxMeasureProcessor& proc = pvxProcessorOf(R.Func);
    for (uint8_t*& a : R.Rows) {
      if (a) continue;
      // Asked before a row is allocated, so a stop leaves finished rows and nil rows but none half
      // made. A later call skips the finished ones and continues.
      if (AStop && AStop()) return false;
      a = ZeroArray<uint8_t>(static_cast<size_t>(n), static_cast<size_t>(R.Stride));
      for (int32_t i = 0; i < n; ++i) proc.NewMeasureValue(SlotIn(a, R.Stride, i), m->FStore);
    }
    return true;
  });
}

int64_t TpvxCellMatrix::AllCellsBytes() const {
  // Counts just the rows not made yet, which is what CreateAllCellsSlots would still allocate: 3
  // missing rows of 1000 nodes at stride 24 give 72000 bytes.
  int64_t bytes = 0;
  ForEachAllCellsRows([&](TpvxMeasureCells*, const TpvxMeasureCells::TSlotRows& R, int32_t n) {
    for (const uint8_t* a : R.Rows)
      if (!a) bytes += static_cast<int64_t>(n) * R.Stride;
    return true;
  });
  return bytes;
}

void TpvxCellMatrix::ReleaseRowArrays(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ANode) {
  // What the slots hold in the measure's store goes with the store, which
  // the caller clears whole: the arrays need no walk through their slots.
  TpvxMeasureCells::TPair& pair = PairOf(FMeasures[static_cast<size_t>(AMeasure)], ABaseLevel, ASecondLevel);
  auto release = [&](TpvxMeasureCells::TSlotRows& R) {
    uint8_t*& a = R.Rows[static_cast<size_t>(ANode)];
    std::free(a);
    a = nullptr;
  };
  release(pair.Main);
  for (auto& r : pair.BaseAdditional) release(r);
  for (auto& r : pair.SecondAdditional) release(r);
}

void TpvxCellMatrix::ClearMeasure(int32_t AMeasure) {
  if (!InRange(AMeasure, MeasureCount())) return;
  TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  if (!m->FPairs.empty() && !FLevelsProp.empty())
    for (int b = -1; b < FBase.LevelCount; ++b)
      for (int s = -1; s < FSecond.LevelCount; ++s)
        for (int32_t i = 0; i < FBase.NodeCount(b); ++i) ReleaseRowArrays(AMeasure, b, s, i);
  // With FPairs empty the lookups give nil for this measure, while the rows and the other measures
  // stay usable. The store is cleared last, after the slots that refer to it are gone.
  m->FPairs.clear();
  m->FStore.Clear();
}

void TpvxCellMatrix::RemoveMeasure(int32_t AMeasure) {
  if (!InRange(AMeasure, MeasureCount())) return;
  ClearMeasure(AMeasure);
  // Only the pointer leaves the list, the measure itself is not deleted. The measures after it
  // move down by one index.
  FMeasures.erase(FMeasures.begin() + AMeasure);
}

void TpvxCellMatrix::MoveMeasure(int32_t AFromIndex, int32_t AToIndex) {
  if (!InRange(AFromIndex, MeasureCount()) || !InRange(AToIndex, MeasureCount()) || AFromIndex == AToIndex) return;
  TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AFromIndex)];
  FMeasures.erase(FMeasures.begin() + AFromIndex);
  // AToIndex is the index after the move: taking 0 to 2 in A B C D first leaves B C D and then
  // gives B C A D.
  FMeasures.insert(FMeasures.begin() + AToIndex, m);
}

void TpvxCellMatrix::PrepareVariance(int ABaseLevel, int ASecondLevel, int32_t AMeasure, int AThreads) {
  if (!InRange(AMeasure, MeasureCount()) || FLevelsProp.empty()) return;
  TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
  if (m->FPairs.empty()) return;
  TpvxMeasureCells::TSlotRows& R = PairOf(m, ABaseLevel, ASecondLevel).Main;
  if (!VARIANCEFUNCS.Contains(R.Func)) return;
  // Ranges of sums that are plain numbers take their means on the workers;
  // a sum held in the store (a text) goes through the store on this
  // thread, in row order.
  struct TRange {
    int32_t Node, From, To;
  };
  std::vector<TRange> ranges;
  // Long rows are split so that several threads can share one: 10000 cells become ranges of 4096,
  // 4096 and 1808.
  constexpr int32_t kCells = 4096;
  for (int32_t i = 0; i < FBase.NodeCount(ABaseLevel); ++i) {
    if (!R.Rows[static_cast<size_t>(i)]) continue;
    const int32_t n = R.AllCells ? FSecond.NodeCount(ASecondLevel) : Row(ABaseLevel, ASecondLevel, i).Count;
    for (int32_t from = 0; from < n; from += kCells) ranges.push_back({i, from, std::min(n, from + kCells)});
  }
  auto prepare = [&](const TRange& ARange, bool ANumbersOnly) {
    uint8_t* a = R.Rows[static_cast<size_t>(ARange.Node)];
    // The whole range is looked through before its first slot changes. A range that is refused is
    // therefore untouched, and this thread can do it from the start without preparing a slot
    // twice.
    for (int32_t p = ARange.From; p < ARange.To && ANumbersOnly; ++p) {
      const auto* slot = reinterpret_cast<const TpvxMeasureValueWithCountAndVar*>(SlotIn(a, R.Stride, p));
      if ((slot->MeasureValue.State & pvxSlotExists) && TpvxMeasureValueStore::HeldInStore(slot->VarTemp.VType))
        return false;
    }
    for (int32_t p = ARange.From; p < ARange.To; ++p) {
      TpvxMeasureValue* slot = SlotIn(a, R.Stride, p);
      if (slot->State & pvxSlotExists) TpvxVarianceMeasureProcessor::PrepareVariance(slot, m->FStore);
    }
    return true;
  };
  // One byte per range, as neighbouring entries are written by different threads at once. The
  // entries of a vector of bool would share bytes.
  std::vector<uint8_t> done(ranges.size(), 0);
  if (AThreads > 0 && ranges.size() > 1)
    pvxRunTasks(static_cast<int32_t>(ranges.size()), AThreads,
                [&](int32_t i, int) { done[static_cast<size_t>(i)] = prepare(ranges[static_cast<size_t>(i)], true); });
  // Does the refused ranges, and all of them when no workers ran.
  for (size_t i = 0; i < ranges.size(); ++i)
    if (!done[i]) prepare(ranges[i], false);
}

// Replaces one row's working slots with plain ones. Returns false, with the row unchanged, only
// when ANumbersOnly is set and a value lives in the store. The caller must then repeat the row on
// a single thread.
bool TpvxCellMatrix::FinishRow(TpvxMeasureCells* AMeasure, TpvxMeasureCells::TSlotRows& ARows, int ABaseLevel,
                               int ASecondLevel, size_t ANode, bool ANumbersOnly) {
  const TpvxMeasureProcessor& plain = pvxProcessorOf(af_None);
  const TpvxMeasureProcessor& proc = pvxProcessorOf(ARows.Func);
  const int32_t plainSize = plain.GetSize();
  uint8_t*& a = ARows.Rows[ANode];
  // The new array must have the full capacity, not just Count: later reads use Capacity as their
  // bound.
  const int32_t n = ARows.AllCells ? FSecond.NodeCount(ASecondLevel)
                                   : Row(ABaseLevel, ASecondLevel, static_cast<int32_t>(ANode)).Capacity;
  if (!a || n == 0) return true;
  // A value held in the measure's store (a text, an array) is made and
  // released through the store, which one thread at a time may change.
  const bool variance = VARIANCEFUNCS.Contains(ARows.Func);
  for (int32_t p = 0; p < n && ANumbersOnly; ++p) {
    const TpvxMeasureValue* slot = SlotIn(a, ARows.Stride, p);
    if (!(slot->State & pvxSlotExists)) continue;
    if (TpvxMeasureValueStore::HeldInStore(slot->VType) ||
        (variance && TpvxMeasureValueStore::HeldInStore(
                         reinterpret_cast<const TpvxMeasureValueWithCountAndVar*>(slot)->VarTemp.VType)))
      return false;
  }
  // The final values go into a plain array: the enlarged state is gone
  // once the values are final.
  uint8_t* out = ZeroArray<uint8_t>(static_cast<size_t>(n), static_cast<size_t>(plainSize));
  for (int32_t p = 0; p < n; ++p) {
    TpvxMeasureValue* slot = SlotIn(a, ARows.Stride, p);
    if (!(slot->State & pvxSlotExists)) continue;
    // The value is taken out before DestroyMeasure gives up what the slot holds, and is set again
    // once the plain slot exists.
    const Variant v = proc.GetItem(slot, AMeasure->FStore);
    proc.DestroyMeasure(slot, AMeasure->FStore);
    TpvxMeasureValue* to = SlotIn(out, plainSize, p);
    plain.NewMeasureValue(to, AMeasure->FStore);
    AMeasure->FStore.Set(*to, v);
  }
  std::free(a);
  a = out;
  return true;
}

void TpvxCellMatrix::Final(int AThreads) {
  if (FLevelsProp.empty()) return;
  // Every row array of a function with extra state, in matrix order.
  struct TRowOf {
    TpvxMeasureCells* Measure;
    TpvxMeasureCells::TSlotRows* Rows;
    int BaseLevel, SecondLevel;
    size_t Node;
  };
  std::vector<TRowOf> rows;
  std::vector<TpvxMeasureCells::TSlotRows*> arrays;
  for (TpvxMeasureCells* m : FMeasures) {
    if (m->FPairs.empty()) continue;
    for (int b = -1; b < FBase.LevelCount; ++b)
      for (int s = -1; s < FSecond.LevelCount; ++s) {
        TpvxMeasureCells::TPair& pair = PairOf(m, b, s);
        auto add = [&](TpvxMeasureCells::TSlotRows& R) {
          // Other functions need no change of slot size, so their arrays stay as they are.
          if (!RESTRUCFUNCS.Contains(R.Func)) return;
          arrays.push_back(&R);
          for (size_t i = 0; i < R.Rows.size(); ++i) rows.push_back({m, &R, b, s, i});
        };
        add(pair.Main);
        for (auto& r : pair.BaseAdditional) add(r);
        for (auto& r : pair.SecondAdditional) add(r);
      }
  }
  // Rows of plain values on the workers, each its own; the rows holding
  // values of the store then on this thread, in matrix order.
  std::vector<uint8_t> done(rows.size(), 0);
  if (AThreads > 0)
    pvxRunTasks(static_cast<int32_t>(rows.size()), AThreads, [&](int32_t AIndex, int) {
      const TRowOf& r = rows[static_cast<size_t>(AIndex)];
      done[static_cast<size_t>(AIndex)] = FinishRow(r.Measure, *r.Rows, r.BaseLevel, r.SecondLevel, r.Node, true);
    });
  for (size_t j = 0; j < rows.size(); ++j)
    if (!done[j])
      FinishRow(rows[j].Measure, *rows[j].Rows, rows[j].BaseLevel, rows[j].SecondLevel, rows[j].Node, false);
  // Func and Stride change only after the last row is done, because FinishRow reads both for each
  // row of the array. Until this loop has run, finished rows do not fit the stride, so no cell may
  // be read during Final.
  for (TpvxMeasureCells::TSlotRows* R : arrays) {
    R->Func = af_None;
    R->Stride = pvxProcessorOf(af_None).GetSize();
  }
  for (TpvxMeasureCells* m : FMeasures)
    if (!m->FPairs.empty()) m->FStore.ClearUnique();
}

// -------------------------------------------------------- detail records

TpvxCellDetailInfo* TpvxCellMatrix::DetailInfo(int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                               int32_t ASecondNode) {
  const int32_t pos = Position(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
  TpvxLevelInCellList& row = Row(ABaseLevel, ASecondLevel, ABaseNode);
  if (pos < 0 || !row.CellDetailInfo) return nullptr;
  // A dense row has a detail entry for every second node, so the bit tells a cell without records
  // from a node that has no cell.
  if (row.Simple && !pvxTestBit(row.Present, static_cast<size_t>(pos))) return nullptr;
  return &row.CellDetailInfo[pos];
}

const TpvxCellDetailInfo* TpvxCellMatrix::DetailInfo(int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                                     int32_t ASecondNode) const {
  return const_cast<TpvxCellMatrix*>(this)->DetailInfo(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
}

void TpvxCellMatrix::BuildDetailRecords(int32_t ACount, const int32_t* ABaseNodes, const int32_t* ASecondNodes,
                                        const int32_t* ARecNos) {
  // Built now: whatever was built or kept before is superseded.
  ReleaseDetailRecords();
  if (FLevelsProp.empty()) return;
  const int B = FBase.LevelCount - 1, S = FSecond.LevelCount - 1;
  for (auto& rows : FLevelsProp)
    for (TpvxLevelInCellList& r : rows) r.CellDetailInfo = ZeroArray<TpvxCellDetailInfo>(static_cast<size_t>(r.Count));
  // A nil array means that the axis puts every record on node 0.
  auto baseOf = [ABaseNodes](int32_t r) { return ABaseNodes ? ABaseNodes[r] : 0; };
  auto secondOf = [ASecondNodes](int32_t r) { return ASecondNodes ? ASecondNodes[r] : 0; };
  // Counts of the deepest cells; each record's cell is found once.
  std::vector<TpvxCellDetailInfo*> cellOf(static_cast<size_t>(std::max(ACount, 0)));
  for (int32_t r = 0; r < ACount; ++r)
    if (TpvxCellDetailInfo* d = cellOf[static_cast<size_t>(r)] = DetailInfo(B, S, baseOf(r), secondOf(r))) ++d->Count;

  // The records of each deepest base node, cell by cell in position order;
  // Start first marks each cell's end and is walked back while the records
  // are placed from the last one, which keeps them in reading order.
  const int32_t baseNodes = FBase.NodeCount(B), secondNodes = FSecond.NodeCount(S);
  FBaseDetailRecords.assign(static_cast<size_t>(baseNodes), {});
  FSecondDetailRecords.assign(static_cast<size_t>(secondNodes), {});
  [[maybe_unused]] int64_t placed = 0;
  for (int32_t b = 0; b < baseNodes; ++b) {
    TpvxLevelInCellList& row = Row(B, S, b);
    // Cells with 2, 0 and 3 records get Start 2, 2 and 5. Placing the records walks these back to
    // 0, 2 and 2, where each run begins.
    int32_t k = 0;
    for (int32_t p = 0; p < row.Count; ++p) {
      k += row.CellDetailInfo[p].Count;
      row.CellDetailInfo[p].Start = k;
    }
    FBaseDetailRecords[static_cast<size_t>(b)].Count = k;
    FBaseDetailRecords[static_cast<size_t>(b)].Records = ZeroArray<int32_t>(static_cast<size_t>(k));
    placed += k;
  }
  // Every record lies in one deepest cell: the nodes' counts add up to the
  // records, and each cell's Start walks back to where its run begins.
  PV_ASSERT(placed == ACount);
  // For a cell with records 4 and 7 and Start 2, record 7 goes to place 1 and then record 4 to
  // place 0. Running forwards would reverse them.
  for (int32_t r = ACount - 1; r >= 0; --r)
    if (TpvxCellDetailInfo* d = cellOf[static_cast<size_t>(r)])
      FBaseDetailRecords[static_cast<size_t>(baseOf(r))].Records[--d->Start] = ARecNos ? ARecNos[r] : r;
  std::vector<TpvxCellDetailInfo*>().swap(cellOf);

  auto secondNodeOf = [](const TpvxLevelInCellList& row, int32_t p) { return row.Simple ? p : row.IndexList[p]; };
  // The records of each deepest second node: base nodes ascending.
  for (int32_t b = 0; b < baseNodes; ++b) {
    const TpvxLevelInCellList& row = Row(B, S, b);
    for (int32_t p = 0; p < row.Count; ++p)
      FSecondDetailRecords[static_cast<size_t>(secondNodeOf(row, p))].Count += row.CellDetailInfo[p].Count;
  }
  for (auto& d : FSecondDetailRecords) d.Records = ZeroArray<int32_t>(static_cast<size_t>(d.Count));
  // For each second node, how much of its list is filled so far, which is also where the next
  // cell's records go.
  std::vector<int32_t> column(static_cast<size_t>(secondNodes), 0);
  for (int32_t b = 0; b < baseNodes; ++b) {
    const TpvxLevelInCellList& row = Row(B, S, b);
    const int32_t* recs = FBaseDetailRecords[static_cast<size_t>(b)].Records;
    int32_t rowTotal = 0;
    for (int32_t p = 0; p < row.Count; ++p) {
      const int32_t n = row.CellDetailInfo[p].Count;
      if (n == 0) continue;
      const int32_t s = secondNodeOf(row, p), start = row.CellDetailInfo[p].Start;
      int32_t& c = column[static_cast<size_t>(s)];
      std::memcpy(FSecondDetailRecords[static_cast<size_t>(s)].Records + c, recs + start,
                  static_cast<size_t>(n) * sizeof(int32_t));
      c += n;
      rowTotal += n;
      // The totals above this cell: on the second axis in this row (the
      // records lie in the row's list), on the base axis in this column
      // (they lie in the column's list), and on both (gathered on reading).
      for (int l = S - 1; l >= -1; --l) {
        const int32_t s2 = FSecond.AncestorAt(S, s, l);
        if (TpvxCellDetailInfo* d = DetailInfo(B, l, b, s2)) {
          // The first cell with records under a total fixes where its run begins, and later cells
          // only add to the count. With 2, 3 and 4 records in the row and the last two under one
          // total, the total starts at 5 - 3 = 2 and counts 7.
          if (d->Count == 0) d->Start = rowTotal - n;
          d->Count += n;
        }
        for (int bl = B - 1; bl >= -1; --bl)
          if (TpvxCellDetailInfo* d = DetailInfo(bl, l, FBase.AncestorAt(B, b, bl), s2)) {
            // The records of such a total are not one run in either list, so there is no start to
            // keep. GetDetailRecords collects them from the child cells.
            if (d->Count == 0) d->Start = -1;
            d->Count += n;
          }
      }
      for (int bl = B - 1; bl >= -1; --bl)
        if (TpvxCellDetailInfo* d = DetailInfo(bl, S, FBase.AncestorAt(B, b, bl), s)) {
          // c has already moved past this cell's records, so c - n is where they begin in the
          // column.
          if (d->Count == 0) d->Start = c - n;
          d->Count += n;
        }
    }
  }
  // Each column's list is filled exactly.
  for (int32_t s = 0; s < secondNodes; ++s)
    PV_ASSERT(column[static_cast<size_t>(s)] == FSecondDetailRecords[static_cast<size_t>(s)].Count);
}

void TpvxCellMatrix::SetDetailRecordsSource(int32_t ACount, TpvxRecordNumbers ABaseNodes,
                                            TpvxRecordNumbers ASecondNodes, std::vector<int32_t> ARecNos) {
  // Comes first because it also drops a pending source, which would wipe the new one if it were
  // called after the assignments.
  ReleaseDetailRecords();
  if (FLevelsProp.empty()) return;
  FDetailCount = std::max(ACount, 0);
  FDetailBaseNodes = std::move(ABaseNodes);
  FDetailSecondNodes = std::move(ASecondNodes);
  FDetailRecNos = std::move(ARecNos);
  FDetailPending = true;
}

void TpvxCellMatrix::ReleaseDetailRecords() {
  for (auto& rows : FLevelsProp)
    for (TpvxLevelInCellList& r : rows) {
      std::free(r.CellDetailInfo);
      r.CellDetailInfo = nullptr;
    }
  for (auto& d : FBaseDetailRecords) std::free(d.Records);
  for (auto& d : FSecondDetailRecords) std::free(d.Records);
  std::vector<TpvxMeasureCellDetailRecords>().swap(FBaseDetailRecords);
  std::vector<TpvxMeasureCellDetailRecords>().swap(FSecondDetailRecords);
  // A source that waits to be built goes too, so after a release the counts are 0 until a new
  // source is set.
  DropDetailRecordsSource();
}

void TpvxCellMatrix::DropDetailRecordsSource() {
  FDetailPending = false;
  FDetailCount = 0;
  TpvxRecordNumbers().swap(FDetailBaseNodes);
  TpvxRecordNumbers().swap(FDetailSecondNodes);
  std::vector<int32_t>().swap(FDetailRecNos);
}

void TpvxCellMatrix::EnsureDetailRecords() const {
  if (!FDetailPending) return;
  // Building fills caches of the cells only: the matrix asked stays the
  // same matrix, so the questions stay const.
  auto* self = const_cast<TpvxCellMatrix*>(this);
  // Moved into locals because BuildDetailRecords starts with ReleaseDetailRecords, which empties
  // these members while the build still needs the data. That release also resets FDetailPending,
  // so the build runs once for each source. As the first question writes to the matrix, it must
  // not run beside other readers.
  const TpvxRecordNumbers base = std::move(self->FDetailBaseNodes), second = std::move(self->FDetailSecondNodes);
  const std::vector<int32_t> recs = std::move(self->FDetailRecNos);
  self->BuildDetailRecords(FDetailCount, base.empty() ? nullptr : base.data(), second.empty() ? nullptr : second.data(),
                           recs.empty() ? nullptr : recs.data());
}

int32_t TpvxCellMatrix::GetDetailRecordsCount(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                              int32_t AIndexInSecondLevel) const {
  EnsureDetailRecords();
  if (FIsCleared || FLevelsProp.empty() || ABaseLevel < -1 || ABaseLevel >= FBase.LevelCount || ASecondLevel < -1 ||
      ASecondLevel >= FSecond.LevelCount || !InRange(AIndexInBaseLevel, FBase.NodeCount(ABaseLevel)) ||
      !InRange(AIndexInSecondLevel, FSecond.NodeCount(ASecondLevel)))
    return 0;
  const TpvxCellDetailInfo* d = DetailInfo(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  return d ? d->Count : 0;
}

int32_t TpvxCellMatrix::GetDetailRecords(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                         int32_t AIndexInSecondLevel, int32_t ARecIndex) const {
  // The count also triggers a pending build and checks the ranges. Since it is above ARecIndex
  // here, the cell's detail entry exists and d below is not nil.
  if (ARecIndex < 0 ||
      GetDetailRecordsCount(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel) <= ARecIndex)
    return -1;
  const int B = FBase.LevelCount - 1, S = FSecond.LevelCount - 1;
  auto from = [](const TpvxMeasureCellDetailRecords& AList, int32_t AIndex) {
    return AIndex >= 0 && AIndex < AList.Count ? AList.Records[AIndex] : -1;
  };
  const TpvxCellDetailInfo* d = DetailInfo(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  // On the deepest base level the cell's records are one run in the base node's list. On the
  // deepest second level they are one run in the second node's list.
  if (ABaseLevel == B) return from(FBaseDetailRecords[static_cast<size_t>(AIndexInBaseLevel)], d->Start + ARecIndex);
  if (ASecondLevel == S)
    return from(FSecondDetailRecords[static_cast<size_t>(AIndexInSecondLevel)], d->Start + ARecIndex);

  // A total on both axes: the records of the child cells on the deepest
  // level of the axis with fewer levels below the cell.
  int32_t sum = 0;
  // With one second level but two base levels below the cell, the walk goes over the second axis.
  if (S - ASecondLevel < B - ABaseLevel) {
    const TpvxLevelInCellList& row = Row(ABaseLevel, S, AIndexInBaseLevel);
    for (int32_t p = 0; p < row.Count; ++p) {
      const int32_t s = row.Simple ? p : row.IndexList[p];
      if (row.Simple && !pvxTestBit(row.Present, static_cast<size_t>(p))) continue;
      if (FSecond.AncestorAt(S, s, ASecondLevel) != AIndexInSecondLevel) continue;
      const TpvxCellDetailInfo& c = row.CellDetailInfo[p];
      // For record 5 with child cells of 3 and 4 records, the first cell brings sum to 3 and the
      // second covers it, so the record is at Start + 2 of the second cell.
      if (sum + c.Count > ARecIndex)
        return from(FSecondDetailRecords[static_cast<size_t>(s)], c.Start + ARecIndex - sum);
      sum += c.Count;
    }
  } else {
    // Goes through all deepest base nodes and passes over those outside the asked total, so the
    // cost follows the size of the axis and not that of the cell.
    for (int32_t b = 0; b < FBase.NodeCount(B); ++b) {
      if (FBase.AncestorAt(B, b, ABaseLevel) != AIndexInBaseLevel) continue;
      const TpvxCellDetailInfo* c = DetailInfo(B, ASecondLevel, b, AIndexInSecondLevel);
      if (!c) continue;
      if (sum + c->Count > ARecIndex)
        return from(FBaseDetailRecords[static_cast<size_t>(b)], c->Start + ARecIndex - sum);
      sum += c->Count;
    }
  }
  return -1;
}

// Adds up rows, slot arrays, record lists and a source still waiting to be built. What the
// measures hold in their stores is not included.
size_t TpvxCellMatrix::MemoryUsed() const {
  size_t total = 0;
  for (const auto& rows : FLevelsProp)
    for (const TpvxLevelInCellList& r : rows) {
      total += sizeof r;
      if (r.IndexList) total += static_cast<size_t>(r.Capacity) * sizeof(int32_t);
      if (r.CellDetailInfo) total += static_cast<size_t>(r.Capacity) * sizeof(TpvxCellDetailInfo);
      if (r.Present) total += pvxBitBytes(static_cast<size_t>(r.Capacity));
    }
  for (const TpvxMeasureCells* m : FMeasures)
    for (int b = -1; b < FBase.LevelCount && !m->FPairs.empty() && !FLevelsProp.empty(); ++b)
      for (int s = -1; s < FSecond.LevelCount; ++s) {
        const TpvxMeasureCells::TPair& pair = m->FPairs[PairIndex(b, s)];
        auto add = [&](const TpvxMeasureCells::TSlotRows& R) {
          for (size_t i = 0; i < R.Rows.size(); ++i) {
            if (!R.Rows[i]) continue;
            const int32_t n = R.AllCells ? FSecond.NodeCount(s) : Row(b, s, static_cast<int32_t>(i)).Capacity;
            total += static_cast<size_t>(n) * static_cast<size_t>(R.Stride);
          }
        };
        add(pair.Main);
        for (const auto& r : pair.BaseAdditional) add(r);
        for (const auto& r : pair.SecondAdditional) add(r);
      }
  for (const auto& d : FBaseDetailRecords) total += static_cast<size_t>(d.Count) * sizeof(int32_t);
  for (const auto& d : FSecondDetailRecords) total += static_cast<size_t>(d.Count) * sizeof(int32_t);
  total += (FDetailBaseNodes.capacity() + FDetailSecondNodes.capacity() + FDetailRecNos.capacity()) * sizeof(int32_t);
  return total;
}
