// The oracle's expected grid from SQL's cells: the members of each axis
// in stored order, their display order (by value, by the focused cell,
// ascending or descending), the visible entries the node states leave
// (totals before or after, hidden and collapsed entries, one total less
// for a single child, the measures band first or inner, tree-like axes),
// every cell and the texts of the percent and rank display modes.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support_oracle_expect.h"

namespace oracle {

namespace {

// kHidden covers two bits, and a test against it holds when either is set. An entry is folded only
// when kCollapsed is set without kGroupExpanded: a byte of 1 stops the descent, a byte of 5 (1 and
// 4) still goes into the children.
constexpr uint8_t kCollapsed = 1, kGroupExpanded = 4, kHidden = 8 | 16;

// A key of a type not named here takes rank 3 and so sorts behind the Top-N others.
int StoredRank(TKey::TType T) {
  switch (T) {
    case TKey::Group: return 0;
    case TKey::Value: return 1;
    case TKey::Other: return 2;
    default: return 3;
  }
}
// The stored order of the members under one parent: groups first, then
// values in dictionary order, the Top-N others last.
bool StoredLess(const TKey& A, const TKey& B) {
  const int a = StoredRank(A.Type), b = StoredRank(B.Type);
  return a != b ? a < b : A.Id < B.Id;
}

// A slot outside the vector reads as 0, which means visible and expanded, so a node may carry
// fewer bytes than there are measures, or none.
uint8_t Slot(const std::vector<uint8_t>& ABytes, int32_t ASlot) {
  return ASlot >= 0 && ASlot < static_cast<int32_t>(ABytes.size()) ? ABytes[static_cast<size_t>(ASlot)] : 0;
}

const char* AxisName(bool AX) { return AX ? "column axis" : "row axis"; }

// Measure 0 and a negative Add leave no suffix, so an entry of measure 0 reads the same as its
// bare path.
std::string EntryText(const TData& AData, const std::vector<int32_t>& AColumns, const TEntry& AEntry) {
  std::string s = PathText(AData, AColumns, AEntry.Path);
  if (AEntry.Measure != 0) s += " [measure " + std::to_string(AEntry.Measure) + "]";
  if (AEntry.Add >= 0) s += " [additional total " + std::to_string(AEntry.Add) + "]";
  return s;
}

// NaN and infinity are settled before the subtraction: infinity minus infinity is NaN, and no
// comparison with NaN holds, so two equal infinities would otherwise differ. With a margin of 0
// the numbers must be exactly equal.
bool SameNumber(double A, double B, double AMargin) {
  if (std::isnan(A) || std::isnan(B)) return std::isnan(A) && std::isnan(B);
  if (std::isinf(A) || std::isinf(B)) return A == B;
  return std::fabs(A - B) <= AMargin;
}

// A cell's value against SQL's.
bool SameValue(const TValue& AWant, const Variant& AGot) {
  switch (AWant.Type) {
    case TValue::Text: return !AGot.IsEmptyOrNull() && AGot.AsString() == AWant.Str;
    // A value that cannot be converted to a number is a difference to report, not an error, so the
    // exception ends as false.
    case TValue::Number: try { return !AGot.IsEmptyOrNull() && SameNumber(AGot.AsDouble(), AWant.Num, AWant.Margin);
      } catch (const std::exception&) {
        return false;
      }
    // No record and an empty value are alike here: both want a cell that is empty or null.
    default: return AGot.IsEmptyOrNull();
  }
}

}  // namespace

// The references are kept, not copied, so the data, the view and the counter must outlive this
// object. The steps build on each other: the passing records, then Top-N, then the cells of every
// level pair, then the axes, which are read from those cells.
TExpected::TExpected(sqlite3* ADb, const TData& AData, const TView& AView, TLeftOut& ALeftOut)
    : FDb(ADb), FData(AData), FView(AView), FLeftOut(ALeftOut) {
  // Both axes are searched for settings this grid does not model before any query runs. The check
  // name "left out" matters: CheckAgainstSql counts such a mismatch as a skipped view and passes
  // every other one on.
  for (bool x : {true, false}) {
    const TAxisView& a = x ? FView.X : FView.Y;
    if (a.SubGroupLevels) throw TMismatch("left out", "a grouped level showing its members");
    for (const TAxisFieldView& f : a.Fields) {
      if (f.Column < 0) throw TMismatch("left out", "an axis field the oracle's records do not hold");
      if (f.Additional > 0) throw TMismatch("left out", "additional totals");
    }
    if (a.GrandAdditional > 0) throw TMismatch("left out", "additional totals");
    if (a.UseGrandMeasurePosition) throw TMismatch("left out", "total positions taken from the measures");
    for (const TAxisFieldView& f : a.Fields)
      if (f.UseMeasurePosition) throw TMismatch("left out", "total positions taken from the measures");
  }
  MakePassing();
  ApplyTopN();
  sqlite3_stmt* q = nullptr;
  // The count comes after ApplyTopN, so FAnyRecord speaks of what both the filters and Top-N
  // leave. COUNT(*) without grouping gives one row even for an empty table.
  sqlite3_prepare_v2(FDb, "SELECT COUNT(*) FROM p", -1, &q, nullptr);
  if (sqlite3_step(q) == SQLITE_ROW) FAnyRecord = sqlite3_column_int64(q, 0) > 0;
  sqlite3_finalize(q);
  QueryPairs();
  for (bool x : {true, false}) BuildAxis(x);
}

// Levels run from -1 for the root, hence the index shifted by one. The result is null until
// CheckAxis has set the node's Slice, so the fills may run only after it.
const TNodeView* TExpected::SliceNode(bool AX, int32_t ALevel, int32_t ANode) const {
  const TXNode& n = Axis(AX).Levels[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  const TAxisView& a = AX ? FView.X : FView.Y;
  if (n.Slice < 0) return nullptr;
  return &a.Levels[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(n.Slice)];
}

bool TExpected::VisibleMeasure(int32_t M) const { return FView.Measures[static_cast<size_t>(M)].Visible; }

void TExpected::BuildAxis(bool AX) {
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  const int n = static_cast<int>(v.Fields.size());
  a.Levels.assign(static_cast<size_t>(n + 1), {});
  // The root is added before the test for records, because CheckAxis writes to Levels[0][0] even
  // when nothing passes.
  a.Levels[0].push_back(TXNode());
  for (const TAxisFieldView& f : v.Fields) a.Columns.push_back(f.Column);
  if (!FAnyRecord) {
    // No record passes: the levels keep no node.
    return;
  }
  // This maps each path of the level above to its index there. It starts with the empty path at 0,
  // so the members of the first field find the root as their parent.
  std::map<TPath, int32_t> above = {{TPath(), 0}};
  for (int l = 0; l < n; ++l) {
    std::vector<TXNode>& nodes = a.Levels[static_cast<size_t>(l + 1)];
    // The members of a level are the keys of its cells against the other axis's grand total (level
    // -1), where every member that has a record appears once.
    for (const auto& [key, values] : Pair(AX ? l : -1, AX ? -1 : l).Cells) {
      TXNode node;
      node.Path = AX ? key.first : key.second;
      // The parent's path is the node's own path less its last key; at() throws if the level above
      // lacks it.
      node.Parent = above.at(TPath(node.Path.begin(), node.Path.end() - 1));
      nodes.push_back(std::move(node));
    }
    // Sorting by the parent's index first keeps siblings together and follows the order already
    // fixed above. Members with (parent, Id) of (0, 5), (1, 1) and (0, 2), all plain values, end
    // as (0, 2), (0, 5), (1, 1).
    std::sort(nodes.begin(), nodes.end(), [](const TXNode& A, const TXNode& B) {
      return A.Parent != B.Parent ? A.Parent < B.Parent : StoredLess(A.Path.back(), B.Path.back());
    });
    // The map is refilled only after the sort, since the next level needs final positions. Walking
    // the nodes in that order also leaves each parent's Children in stored order.
    above.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
      above[nodes[i].Path] = static_cast<int32_t>(i);
      a.Levels[static_cast<size_t>(l)][static_cast<size_t>(nodes[i].Parent)].Children.push_back(
          static_cast<int32_t>(i));
    }
  }
}

// The members of every level against the slice's tree: the same members,
// in the same stored order; each node then knows its place there.
void TExpected::CheckAxis(bool AX) {
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  const size_t levels = std::max(a.Levels.size(), v.Levels.size());
  // A slice without any levels is accepted for an axis without fields, where SQL's side holds the
  // root alone. The message subtracts one from each size so as not to count the root.
  if (v.Levels.size() != a.Levels.size() && !(a.Levels.size() == 1 && v.Levels.empty()))
    throw TMismatch("members", std::string(AxisName(AX)) + ": SQL gives " + std::to_string(a.Levels.size() - 1) +
                                   " levels, the slice " + std::to_string(static_cast<int>(v.Levels.size()) - 1));
  for (size_t l = 1; l < levels && l < v.Levels.size(); ++l) {
    const std::vector<TXNode>& want = a.Levels[l];
    const std::vector<TNodeView>& got = v.Levels[l];
    std::string diff;
    // The loop runs to the longer list, so a missing tail is found too: with 3 members by SQL and
    // 2 in the slice, place 2 is reported as "nothing" on the slice's side.
    for (size_t i = 0; i < std::max(want.size(), got.size()) && diff.empty(); ++i) {
      if (i >= want.size() || i >= got.size() || want[i].Path != got[i].Path)
        diff = "place " + std::to_string(i) + ": SQL " +
               (i < want.size() ? PathText(FData, a.Columns, want[i].Path) : std::string("nothing")) + ", the slice " +
               (i < got.size() ? PathText(FData, a.Columns, got[i].Path) : std::string("nothing"));
    }
    if (!diff.empty())
      throw TMismatch("members", std::string(AxisName(AX)) + " level " + std::to_string(l - 1) + " (" +
                                     std::to_string(want.size()) + " members by SQL, " + std::to_string(got.size()) +
                                     " in the slice), first difference at " + diff);
    // The paths agree place by place by now, so a node's index is the same on both sides.
    for (size_t i = 0; i < want.size(); ++i) a.Levels[l][i].Slice = static_cast<int32_t>(i);
  }
  if (!v.Levels.empty()) a.Levels[0][0].Slice = 0;
  FLeftOut.Did("axis levels against SQL's members", static_cast<int64_t>(levels));
}

// Only the Children lists are reordered. The nodes stay where they are, because Parent, Slice and
// the children themselves are indexes into the levels.
void TExpected::SortAxis(bool AX) {
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  const TAxisView& o = AX ? FView.Y : FView.X;
  bool byValue = (v.Sort == md_tsa_ByTotalValue || v.Sort == md_tsa_BySelected) && !FView.Measures.empty();
  // A negative selected measure falls back to measure 0, while one past the last measure turns the
  // value sort off below.
  const int32_t sm = std::max<int32_t>(o.SelMeasure, 0);
  // An empty path at level -1 is the other axis's grand total. A sort by total value uses it as it
  // stands; a sort by the selected cell replaces it.
  TPath ref;
  int refLevel = -1;
  if (byValue && sm >= static_cast<int32_t>(FView.Measures.size())) byValue = false;
  if (byValue && v.Sort == md_tsa_BySelected) {
    const bool inside = o.SelLevel >= -1 && o.SelLevel < static_cast<int32_t>(o.Levels.size()) - 1 && o.SelIndex >= 0 &&
                        o.SelIndex < static_cast<int32_t>(o.Levels[static_cast<size_t>(o.SelLevel + 1)].size());
    // A reference to an additional total the level does not have (none is
    // made here) lies outside the tree: stored order.
    if (!inside || o.SelAdd >= 0 || o.Levels.empty()) {
      byValue = false;
    } else {
      ref = o.Levels[static_cast<size_t>(o.SelLevel + 1)][static_cast<size_t>(o.SelIndex)].Path;
      refLevel = o.SelLevel;
    }
  }
  // This is tested after the fallbacks, so a calculated measure matters only when the sort by
  // value really takes place.
  if (byValue && FView.Measures[static_cast<size_t>(sm)].Calculated)
    throw TMismatch("left out", "a sort by a measure SQL cannot state");
  // The last level is not visited because its nodes have no children. The field at index l
  // describes the children of level index l, so its direction is the one to apply.
  for (size_t l = 0; l + 1 < a.Levels.size(); ++l) {
    const bool desc = v.Fields[l].Direction == pvsd_Desc;
    for (TXNode& n : a.Levels[l]) {
      std::vector<int32_t>& kids = n.Children;
      if (byValue) {
        const int lv = static_cast<int>(l);
        // The X path comes first in every key, so the arguments swap with the axis being sorted. A
        // member without a cell at the reference gets a None value and sorts before all others.
        auto valueOf = [&](int32_t AChild) {
          const TPath& p = a.Levels[l + 1][static_cast<size_t>(AChild)].Path;
          const TPairCells& cells = AX ? Pair(lv, refLevel) : Pair(refLevel, lv);
          const std::vector<TValue>* c = AX ? cells.Find(p, ref) : cells.Find(ref, p);
          return c == nullptr ? TValue() : (*c)[static_cast<size_t>(sm)];
        };
        std::vector<std::pair<TValue, int32_t>> keyed;
        for (int32_t k : kids) keyed.emplace_back(valueOf(k), k);
        // The stable sort leaves members of equal value in stored order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& A, const auto& B) { return CompareValues(A.first, B.first) < 0; });
        for (size_t i = 0; i < keyed.size(); ++i) {
          kids[i] = keyed[i].second;
          // Neighbours too close to be ordered mark the whole axis, and Check then compares its
          // entries without regard to order.
          if (i > 0 && keyed[i].first.Near(keyed[i - 1].first)) a.OrderAmbiguous = true;
        }
      }
      // Descending is the ascending order reversed, ties included: a and b at 5 and c at 3 sort to
      // c, a, b and are shown as b, a, c. Sorting with the comparison turned round would give a,
      // b, c instead.
      if (desc) std::reverse(kids.begin(), kids.end());
    }
  }
}

void TExpected::FillAxis(bool AX) {
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  a.Entries.clear();
  // Without records the axis expects no entry at all, not even a grand total.
  if (!FAnyRecord) return;
  const bool band = FView.Band == (AX ? 'X' : 'Y');
  if (!band) {
    // An axis with neither fields nor the band still has one entry, so that the other axis has
    // something to cross.
    if (v.Fields.empty()) {
      a.Entries.push_back(TEntry());
      return;
    }
    FillNodeWOM(AX, -1, 0, v.GrandTotalPosition);
    return;
  }
  const int32_t levels = static_cast<int32_t>(v.Fields.size());
  // A position past the last field means below all fields: 5 among 2 fields becomes 2.
  const int32_t m = std::min<int32_t>(FView.BandPosition, levels);
  if (v.MeasuresLevel != m)
    throw TMismatch("band", std::string("the measures band stands at level ") + std::to_string(v.MeasuresLevel) +
                                " of the " + AxisName(AX) + ", placed at " + std::to_string(FView.BandPosition) +
                                " among " + std::to_string(levels) + " fields");
  bool anyVisible = false;
  for (size_t i = 0; i < FView.Measures.size(); ++i) anyVisible |= VisibleMeasure(static_cast<int32_t>(i));
  if (!anyVisible) return;
  // With the band on top, ACol starts at -1 because the band step adds one. The root inside each
  // measure's block then has column 0, which stands for the grand total.
  if (m == 0)
    FillNodeWM(AX, -1, 0, -1, 0, -1);
  else
    FillNodeWM(AX, -1, 0, 0, 0, -1);
}

// The fill of an axis without the measures band.
bool TExpected::FillNodeWOM(bool AX, int32_t ALevel, int32_t ANode, TpvxTotalPosition APos) {
  // The result tells the caller whether this subtree counts as a child. A total placed here counts
  // even when its state hides the entry, so the result can be true with nothing pushed.
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  const TXNode& n = a.Levels[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  const TNodeView* sn = SliceNode(AX, ALevel, ANode);
  const int32_t last = static_cast<int32_t>(v.Fields.size()) - 1;
  bool result = false;
  int32_t totalAt = -1;
  // On a tree-like axis the node's own entry comes first, whatever position is set.
  if (APos == pvtp_Before || v.Tree) {
    result = true;
    if (!(Slot(sn->Own, 0) & kHidden)) {
      totalAt = static_cast<int32_t>(a.Entries.size());
      a.Entries.push_back({n.Path, 0, -1});
    }
  }
  int32_t count = 0;
  // Only the root is tested for folding here, by its Total byte. A deeper node is tested by its
  // parent's loop, which does not descend into a folded one.
  if (!(ALevel == -1 && (Slot(sn->Total, 0) & kCollapsed))) {
    for (int32_t c : n.Children) {
      const TXNode& child = a.Levels[static_cast<size_t>(ALevel + 2)][static_cast<size_t>(c)];
      const uint8_t b = Slot(SliceNode(AX, ALevel + 1, c)->Own, 0);
      bool added = false;
      // A member of the last level and a folded member both give a single entry and end the
      // descent.
      if (ALevel + 1 == last || ((b & kCollapsed) && !(b & kGroupExpanded))) {
        if (!(b & kHidden)) {
          a.Entries.push_back({child.Path, 0, -1});
          ++count;
          added = true;
        }
      } else if (!(b & kHidden)) {
        added = FillNodeWOM(AX, ALevel + 1, c, v.Fields[static_cast<size_t>(ALevel + 1)].TotalPosition);
        if (added) ++count;
      }
      result = result || added;
    }
  }
  // The count is of direct children, not of entries. A total already written before the only child
  // is taken out again, and one due after it is never written: "A, A/x" becomes "A/x". The place
  // is kept as an index because the pushes in between may move the vector's storage.
  if (FView.HideTotalForSingle && !v.Tree && count == 1) {
    if (totalAt >= 0) a.Entries.erase(a.Entries.begin() + totalAt);
  } else if (APos == pvtp_After && !v.Tree) {
    result = true;
    if (!(Slot(sn->Own, 0) & kHidden)) a.Entries.push_back({n.Path, 0, -1});
  }
  return result;
}

// The fill of the axis that holds the measures band: above the band each
// total once per measure, at the band the measure entries of a node, below
// it the node's subtree once per measure.
bool TExpected::FillNodeWM(bool AX, int32_t ALevel, int32_t ANode, int32_t ACol, int32_t AReal, int32_t AMeasure) {
  // AReal counts the axis's columns with the band among them and selects the part below; ACol
  // leaves the band out and selects the total position. With 2 fields and the band at 1, (ACol,
  // AReal) goes from (0, 0) at the root to (0, 1) at the band and (1, 2) below it, where column 1
  // means Fields[0].
  TXAxis& a = AX ? FX : FY;
  const TAxisView& v = AX ? FView.X : FView.Y;
  const TXNode& n = a.Levels[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  const TNodeView* sn = SliceNode(AX, ALevel, ANode);
  const TNodeView* root = SliceNode(AX, -1, 0);
  const int32_t levels = static_cast<int32_t>(v.Fields.size());
  const int32_t band = v.MeasuresLevel;
  const int32_t measures = static_cast<int32_t>(FView.Measures.size());
  auto grandCollapsed = [&](int32_t M) { return (Slot(root->Total, M) & kCollapsed) != 0; };
  // Column 0 is the grand total and column k belongs to Fields[k - 1].
  auto position = [&](int32_t ACol2) {
    if (v.Tree) return pvtp_Before;
    return ACol2 == 0 ? v.GrandTotalPosition : v.Fields[static_cast<size_t>(ACol2 - 1)].TotalPosition;
  };
  auto add = [&](int32_t M) { a.Entries.push_back({n.Path, static_cast<int16_t>(M), -1}); };
  // The root above the band folds by its grand totals alone.
  const bool nodeCollapsed = ALevel >= 0 && (Slot(sn->Own, 0) & kCollapsed) && !(Slot(sn->Own, 0) & kGroupExpanded);
  bool result = false;
  if (AReal == band) {
    for (int32_t i = 0; i < measures; ++i) {
      // A measure folded at the grand total disappears under every member, but the root keeps its
      // entry so that the measure stays on the axis.
      if (!VisibleMeasure(i) || (ALevel >= 0 && grandCollapsed(i))) continue;
      const uint8_t mb = Slot(sn->Measures, i);
      bool added = false;
      // The first test holds when no field follows the band, as with 2 fields and the band at 2.
      // The measure entry is then a leaf, just as it is when the node or the measure itself is
      // folded.
      if (levels + 1 == AReal + 1 || (Slot(sn->Own, 0) & kCollapsed) || (mb & kCollapsed)) {
        if (!(mb & kHidden)) {
          add(i);
          added = true;
        }
      } else if (!(mb & kHidden)) {
        added = FillNodeWM(AX, ALevel, ANode, ACol + 1, AReal + 1, i);
      }
      result = result || added;
    }
    return result;
  }
  if (AReal < band) {
    for (int32_t i = 0; i < measures; ++i) {
      if (!VisibleMeasure(i)) continue;
      const TpvxTotalPosition t = position(ACol);
      if (t == pvtp_Hide && nodeCollapsed) {
        if (!(Slot(sn->Total, i) & kHidden)) add(i);
        result = true;
      } else if (t == pvtp_Before && !(ALevel >= 0 && grandCollapsed(i))) {
        result = true;
        if (!(Slot(sn->Total, i) & kHidden)) add(i);
      }
    }
    bool exist = levels == 0;
    // When every visible measure is folded at the grand total, nothing could be shown under the
    // children, so they are not visited.
    for (int32_t i = 0; i < measures && !exist; ++i) exist = VisibleMeasure(i) && !grandCollapsed(i);
    if (exist && !nodeCollapsed) {
      for (int32_t c : n.Children) {
        const TNodeView* cn = SliceNode(AX, ALevel + 1, c);
        const uint8_t b = Slot(cn->Own, 0);
        bool added = false;
        // A hidden child is passed over with its whole subtree and does not count as added.
        if (b & kHidden) {
        } else if (AReal + 1 == band) {
          // ACol stays as it is on the step into the band, since the band's own step advances it.
          added = FillNodeWM(AX, ALevel + 1, c, ACol, AReal + 1, AMeasure);
        } else if (!(b & kCollapsed) || (b & kGroupExpanded)) {
          added = FillNodeWM(AX, ALevel + 1, c, ACol + 1, AReal + 1, AMeasure);
        } else {
          // A folded child gives its totals here, one for each visible measure, without regard to
          // the field's total position. It counts as added even if each of them is hidden.
          added = true;
          const TXNode& child = a.Levels[static_cast<size_t>(ALevel + 2)][static_cast<size_t>(c)];
          for (int32_t k = 0; k < measures; ++k)
            if (VisibleMeasure(k) && !grandCollapsed(k) && !(Slot(cn->Total, k) & kHidden))
              a.Entries.push_back({child.Path, static_cast<int16_t>(k), -1});
        }
        result = result || added;
      }
    }
    // Totals placed after come once all children are written. Above the band the rule for a single
    // child is not applied.
    for (int32_t j = 0; j < measures; ++j) {
      if (!VisibleMeasure(j) || position(ACol) != pvtp_After || (ALevel >= 0 && grandCollapsed(j))) continue;
      result = true;
      if (!(Slot(sn->Total, j) & kHidden)) add(j);
    }
    return result;
  }
  // Below the band, inside measure AMeasure's block.
  result = true;
  const int32_t m = AMeasure;
  // The node right above the band, or the root when the band is on top, keeps its state for this
  // measure in Total; deeper nodes keep it in Own.
  const uint8_t h = ALevel == band - 1 ? Slot(sn->Total, m) : Slot(sn->Own, m);
  int32_t totalAt = -1;
  // Without a total in front, the result depends on the children and on a total after them. A
  // hidden total in front still counts, but leaves totalAt at -1, so there is nothing to erase
  // later.
  if (position(ACol) != pvtp_Before) {
    result = false;
  } else if (!(h & kHidden)) {
    totalAt = static_cast<int32_t>(a.Entries.size());
    add(m);
  }
  int32_t count = 0;
  for (int32_t c : n.Children) {
    const TXNode& child = a.Levels[static_cast<size_t>(ALevel + 2)][static_cast<size_t>(c)];
    const uint8_t b = Slot(SliceNode(AX, ALevel + 1, c)->Own, m);
    bool added = false;
    if (levels == ACol + 1 || ((b & kCollapsed) && !(b & kGroupExpanded))) {
      if (!(b & kHidden)) {
        a.Entries.push_back({child.Path, static_cast<int16_t>(m), -1});
        ++count;
        added = true;
      }
    } else if (!(b & kHidden)) {
      // AReal stays beyond the band from here on, so the recursion remains in this measure's
      // block.
      added = FillNodeWM(AX, ALevel + 1, c, ACol + 1, AReal + 1, m);
      if (added) ++count;
    }
    result = result || added;
  }
  // Children are counted anew in each measure's block, so a total may be dropped for one measure
  // and kept for another.
  if (FView.HideTotalForSingle && !v.Tree && count == 1) {
    if (totalAt >= 0) a.Entries.erase(a.Entries.begin() + totalAt);
  } else if (position(ACol) == pvtp_After) {
    result = true;
    if (!(h & kHidden)) add(m);
  }
  return result;
}

// CheckAxis must come first because the fills read node states through the Slice it sets, and
// sorting must precede filling because the fills follow the Children order.
void TExpected::Check() {
  for (bool x : {true, false}) CheckAxis(x);
  for (bool x : {true, false}) SortAxis(x);
  for (bool x : {true, false}) FillAxis(x);
  for (bool x : {true, false}) {
    const TXAxis& a = Axis(x);
    const TAxisView& v = x ? FView.X : FView.Y;
    // These are copies, so the sort below leaves the view's entries in place for CheckCells, which
    // finds them by column and row.
    std::vector<TEntry> want = a.Entries, got = v.Entries;
    // With both lists sorted by the same rule, a difference in order alone passes, while a
    // missing, extra or changed entry still fails.
    if (a.OrderAmbiguous) {
      FLeftOut.Add("the order of members whose values differ only by rounding");
      auto less = [](const TEntry& A, const TEntry& B) {
        return A.Path != B.Path ? A.Path < B.Path : A.Measure != B.Measure ? A.Measure < B.Measure : A.Add < B.Add;
      };
      std::sort(want.begin(), want.end(), less);
      std::sort(got.begin(), got.end(), less);
    }
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      if (i < want.size() && i < got.size() && want[i] == got[i]) continue;
      throw TMismatch("visible entries",
                      std::string(AxisName(x)) + " shows " + std::to_string(got.size()) + " entries where SQL gives " +
                          std::to_string(want.size()) + "; first difference at entry " + std::to_string(i) + ": SQL " +
                          (i < want.size() ? EntryText(FData, a.Columns, want[i]) : std::string("nothing")) +
                          ", the slice " +
                          (i < got.size() ? EntryText(FData, a.Columns, got[i]) : std::string("nothing")));
    }
    FLeftOut.Did("visible entries against SQL", static_cast<int64_t>(want.size()));
  }
  CheckCells();
}

void TExpected::CheckCells() {
  const bool inAxis = FView.Band == 'X' || FView.Band == 'Y';
  for (int32_t r = 0; r < FView.Rows; ++r)
    for (int32_t c = 0; c < FView.Cols; ++c) {
      const TCellView& cell = FView.Cell(c, r);
      // The headers come from the view and not from the expected axis. A cell is thus compared
      // under its own members even where the order was left open.
      const TEntry& xe = FView.X.Entries[static_cast<size_t>(c)];
      const TEntry& ye = FView.Y.Entries[static_cast<size_t>(r)];
      auto where = [&] {
        return "column " + std::to_string(c) + " (" + EntryText(FData, FX.Columns, xe) + ") by row " +
               std::to_string(r) + " (" + EntryText(FData, FY.Columns, ye) + ")";
      };
      if (!inAxis || FView.Measures.empty()) {
        // With no measure on either axis, each cell must be empty and carry measure -1.
        if (cell.Measure != -1 || !cell.Value.IsEmptyOrNull())
          throw TMismatch("cells", "a cell with the measures off the axes at " + where());
        continue;
      }
      const int32_t m = FView.Band == 'X' ? xe.Measure : ye.Measure;
      if (cell.Measure != m)
        throw TMismatch("cells", "measure " + std::to_string(cell.Measure) + " where the headers say " +
                                     std::to_string(m) + " at " + where());
      if (FView.Measures[static_cast<size_t>(m)].Calculated) {
        FLeftOut.Add("a calculated measure's cells");
        continue;
      }
      // A path's length gives its level: an empty path is the grand total at -1, two keys are
      // level 1.
      const TPairCells& pair = Pair(static_cast<int>(xe.Path.size()) - 1, static_cast<int>(ye.Path.size()) - 1);
      const std::vector<TValue>* values = pair.Find(xe.Path, ye.Path);
      const TValue want = values == nullptr ? TValue() : (*values)[static_cast<size_t>(m)];
      const Variant& got = cell.Value;
      bool same = SameValue(want, got);
      // A product at either end of the doubles overflows (or becomes 0) or
      // not by the order of its factors.
      if (!same && want.Type == TValue::Number && VarIsNumeric(got) &&
          FView.Measures[static_cast<size_t>(m)].Func == af_Mul) {
        // The sum also catches an infinity on one side. A result of 0 against 1e-310 is let
        // through, while 0 against 5 remains a difference.
        const double g = std::fabs(got.AsDouble()), w = std::fabs(want.Num);
        if (g + w > 1e300 || (g < 1e-300 && w < 1e-300) || std::isnan(g) || std::isnan(w)) {
          FLeftOut.Add("a product that overflows or underflows in one order of its factors");
          same = true;
        }
      }
      if (!same)
        throw TMismatch("cells", "the slice shows " + ValueText(got) + " where SQL gives " + want.Show() + " (" +
                                     EnumToName(FView.Measures[static_cast<size_t>(m)].Func) + " of measure " +
                                     std::to_string(m) + ") at " + where());
      FLeftOut.Did("cells against SQL");
      // Only a cell without any record must have no text; one whose value is empty may show
      // something.
      if (want.Type == TValue::None && !cell.Text.empty())
        throw TMismatch("cells", "the text '" + cell.Text + "' without a cell at " + where());
      CheckDisplayTexts(c, r, m, xe, ye, want);
    }
}

// The percent of a total and the rank display modes: the text against
// SQL's cells.
void TExpected::CheckDisplayTexts(int32_t ACol, int32_t ARow, int32_t AMeasure, const TEntry& AXE, const TEntry& AYE,
                                  const TValue& AValue) {
  const TpvxDisplayAs mode = FView.Measures[static_cast<size_t>(AMeasure)].Display;
  const TCellView& cell = FView.Cell(ACol, ARow);
  if (mode == da_Value || AValue.Type == TValue::None || AValue.Type == TValue::Empty) return;
  auto where = [&] {
    return "column " + std::to_string(ACol) + " (" + EntryText(FData, FX.Columns, AXE) + ") by row " +
           std::to_string(ARow) + " (" + EntryText(FData, FY.Columns, AYE) + "), " + EnumToName(mode);
  };
  if (pvxIsRankMode(mode)) {
    // Only da_RowRank compares along the columns of one row; the other rank modes compare down a
    // column.
    const bool alongX = mode == da_RowRank;
    if (AValue.Type == TValue::Text) {
      FLeftOut.Add("the rank of a text");
      return;
    }
    const int32_t rank = RankOf(alongX, AMeasure, AXE.Path, AYE.Path);
    if (rank < 0) {
      FLeftOut.Add("a rank among values equal but for rounding");
      return;
    }
    if (cell.Text != std::to_string(rank))
      throw TMismatch("display texts",
                      "rank '" + cell.Text + "' where SQL ranks " + std::to_string(rank) + " at " + where());
    FLeftOut.Did("rank texts against SQL");
    return;
  }
  // The paths are cut back to the cell the percent refers to. The total modes clear one path, the
  // level modes drop its last key to reach the parent, and any other mode clears both for the
  // grand total. For x of two keys, da_RowPercentLevel keeps the first.
  TPath x = AXE.Path, y = AYE.Path;
  switch (mode) {
    case da_RowPercentTotal: x.clear(); break;
    case da_ColPercentTotal: y.clear(); break;
    case da_RowPercentLevel:
      // At the grand total there is no parent, so the cell is then its own reference.
      if (!x.empty()) x.pop_back();
      break;
    case da_ColPercentLevel:
      if (!y.empty()) y.pop_back();
      break;
    default: x.clear(); y.clear();
  }
  const std::vector<TValue>* ref = Pair(static_cast<int>(x.size()) - 1, static_cast<int>(y.size()) - 1).Find(x, y);
  if (ref == nullptr) throw TMismatch("display texts", "SQL has no reference total for " + where());
  const TValue& total = (*ref)[static_cast<size_t>(AMeasure)];
  if (AValue.Type == TValue::Text || total.Type == TValue::Text) {
    FLeftOut.Add("a percent of a text");
    return;
  }
  if (total.Type != TValue::Number) {
    FLeftOut.Add("a percent of an empty total");
    return;
  }
  if (total.Num == 0 || total.Margin > 0 || AValue.Margin > 0) {
    // A total of exactly 0 has no quotient, so the text must be "0%" whatever the value.
    if (total.Num == 0 && total.Margin == 0) {
      if (cell.Text != "0%") throw TMismatch("display texts", "'" + cell.Text + "' where the total is 0 at " + where());
      FLeftOut.Did("percent texts against SQL");
      return;
    }
  }
  const double want = AValue.Num / total.Num * 100;
  // strtod stops at a comma, so the separators go first: "1,234.50%" is read as 1234.5.
  std::string digits;
  for (char ch : cell.Text)
    if (ch != ',' && ch != '%') digits += ch;
  char* end = nullptr;
  const double got = std::strtod(digits.c_str(), &end);
  // The first term allows for a text rounded to two decimals, the second for the size of the
  // percent, and the last for the margins of the value and the total carried through the division.
  // For 1 of 3 the result is 33.3333, and "33.33%" is off by 0.0033, within 0.00501.
  const double margin =
      0.00501 + 1e-9 * std::fabs(want) +
      100 * (AValue.Margin / std::fabs(total.Num) + std::fabs(AValue.Num) * total.Margin / (total.Num * total.Num));
  if (cell.Text.empty() || cell.Text.back() != '%' || end == digits.c_str() || std::fabs(got - want) > margin)
    throw TMismatch("display texts", "'" + cell.Text + "' where SQL gives " + std::to_string(want) + "% (" +
                                         AValue.Show() + " of " + total.Show() + ") at " + where());
  FLeftOut.Did("percent texts against SQL");
}

// The dense rank of a cell among the cells of its row (AAlongX) or column
// whose nodes on the varying axis are siblings; -1 when values equal but
// for rounding make it uncertain.
int32_t TExpected::RankOf(bool AAlongX, int32_t AMeasure, const TPath& AXPath, const TPath& AYPath) {
  // The first request for a measure and direction ranks the cells of all level pairs at once, and
  // later ones only look up. One map can hold all pairs because the lengths of the two paths tell
  // the levels apart.
  const auto key = std::make_pair(AMeasure, AAlongX);
  if (FRanks.find(key) == FRanks.end()) {
    auto& ranks = FRanks[key];
    auto& unsure = FRankAmbiguous[key];
    for (const TPairCells& pair : FPairs) {
      std::map<std::pair<TPath, TPath>, std::vector<std::pair<TValue, std::pair<TPath, TPath>>>> groups;
      for (const auto& [cellKey, values] : pair.Cells) {
        const TValue& v = values[static_cast<size_t>(AMeasure)];
        // Cells without a value take no rank and do not push others down.
        if (v.Type != TValue::Number && v.Type != TValue::Text) continue;
        const TPath& varying = AAlongX ? cellKey.first : cellKey.second;
        const TPath& fixed = AAlongX ? cellKey.second : cellKey.first;
        TPath parent = varying;
        if (!parent.empty()) parent.pop_back();
        // A node of the grand-total level is a group of its own.
        if (varying.empty()) parent.push_back({TKey::Empty, -7});
        // Cells compete only when they share the fixed path and the parent on the varying axis.
        groups[{fixed, parent}].emplace_back(v, cellKey);
      }
      for (auto& [g, members] : groups) {
        // The largest value comes first and gets rank 1. Equal values share a rank and leave no
        // gap: 9, 9, 7 rank 1, 1, 2.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& A, const auto& B) { return CompareValues(A.first, B.first) > 0; });
        int32_t rank = 0;
        bool near = false;
        for (size_t i = 0; i < members.size(); ++i) {
          if (i == 0 || CompareValues(members[i].first, members[i - 1].first) != 0) ++rank;
          ranks[members[i].second] = rank;
          // Two values within rounding of each other: their ranks, and the
          // ranks of every smaller value, are uncertain.
          near = near || (i > 0 && members[i].first.Near(members[i - 1].first));
          // Once set, the flag stays to the end of the group. For 10, 5, a value within rounding
          // of 5, and 3, only the 10 keeps a certain rank.
          if (near) {
            unsure.insert(members[i].second);
            unsure.insert(members[i - 1].second);
          }
        }
      }
    }
  }
  const auto cellKey = std::make_pair(AXPath, AYPath);
  if (FRankAmbiguous[key].count(cellKey)) return -1;
  auto it = FRanks[key].find(cellKey);
  // Ranks start at 1, so 0 stands for a cell that was not ranked.
  return it == FRanks[key].end() ? 0 : it->second;
}

// Real differences leave as TMismatch. A view given up midway adds one entry to ALeftOut, and
// whatever was counted before that point stays counted.
void CheckAgainstSql(sqlite3* ADb, const TData& AData, const TView& AView, TLeftOut& ALeftOut) {
  try {
    TExpected e(ADb, AData, AView, ALeftOut);
    e.Check();
  } catch (const TMismatch& m) {
    if (m.Check != "left out") throw;
    // The first ten characters of the message are cut off, so this number and the layout of
    // TMismatch's text must change together.
    ALeftOut.Add(std::string("a whole view: ") + (m.what() + 10));
  }
}

}  // namespace oracle
