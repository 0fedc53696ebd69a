// The members a Top-N keeps against SQL's ranking (support_walker_checks.h).
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "tests/demo/support_walker_checks.h"

namespace walk {

namespace {

// At most this many parents of a Top-N's level are checked a step.
constexpr int32_t kTopNParents = 40;

// Keys come out in the set's sorted order, so the two lists of a failure line up for reading.
// Shorten works on the joined text before the braces are added, so the closing brace is kept.
std::string Listed(const std::set<std::string>& AKeys) {
  std::string r;
  for (const std::string& k : AKeys) r += (r.empty() ? "" : ", ") + k;
  return "{" + Shorten(r, 200) + "}";
}

}  // namespace

// Runs the oracle's Prepare once, then hands each field with an active Top-N, on either axis, to
// CheckTopNOf. A slice without an active Top-N returns before Prepare.
void TWalkSqlCheck::CheckTopN() {
  TpvxSlice& s = W.Form->MDSlice;
  if (s.TopNs() == nullptr || s.TopNs()->ActiveCount() == 0) return;
  std::string why;
  if (!FOracle.Prepare(s, why)) return LeftOut("Top-N members against SQL: " + why);
  for (TpvxAxisContainer* axis : {s.XAxisContainer(), s.YAxisContainer()})
    for (int32_t i = 0; i < axis->FieldCount(); ++i) {
      const TpvxTopNProcessor* p = (*axis->Fields())[i]->TopNProcessor();
      if (p != nullptr && p->Active()) CheckTopNOf(axis, i, *p);
    }
}

// Gathers the members the axis shows under each parent, ranks the same parent's members from SQL's
// aggregates, and compares the two sets. Whatever cannot be judged ends the check of this field
// through LeftOut, not as a failure.
void TWalkSqlCheck::CheckTopNOf(TpvxAxisContainer* AAxis, int32_t AField, const TpvxTopNProcessor& P) {
  TpvxSlice& s = W.Form->MDSlice;
  const TpvxMeasuresContainer* mc = s.MeasuresContainer();
  const int16_t level = AAxis->GetLevelOfRegionFieldAbs(AField);
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  // The level indexes both the axis tree and the source tree below, so it has to exist in each of
  // them.
  if (level < 0 || level >= tree.LevelCount() || source == nullptr || level >= source->LevelCount())
    return LeftOut("Top-N members against SQL: a level the tree does not hold");
  // The member's value is its cell against the other axis' grand total.
  TWalkCell c;
  // Stays -1 when no measure of the slice is the one the Top-N ranks by.
  c.MeasureIndex = -1;
  for (int16_t k = 0; k < mc->GetCount(); ++k)
    if (mc->GetMeasure(k) == P.Measure()) c.MeasureIndex = k;
  if (c.MeasureIndex < 0) return LeftOut("Top-N members against SQL: a measure not in the slice");
  // Equal flags mean this axis is the base one. With the base axis X and AAxis the Y axis, the
  // flags differ, so SecondLevel takes the level and BaseLevel takes -1, the grand total.
  const bool onBase = mc->BaseAxisIsX() == AAxis->IsX();
  (onBase ? c.BaseLevel : c.SecondLevel) = level;
  (onBase ? c.SecondLevel : c.BaseLevel) = -1;
  std::string why;
  // The measure index and both levels must be set before this call, as they say which cell is
  // meant.
  if (!WalkCellAt(s, c, why)) return LeftOut("Top-N members against SQL: " + why);
  const std::string column = TWalkOracle::ColumnOf(c, why);
  if (column.empty()) return LeftOut("Top-N members against SQL: " + why);
  const TpvxAxisTreeLevel& nodes = tree.Level(level);
  // The shown members of each parent, and whether it shows the others.
  std::map<int32_t, std::set<std::string>> shown;
  std::map<int32_t, bool> others;
  std::vector<int32_t> parents;
  for (int32_t j = 0; j < nodes.Count; ++j) {
    const int32_t parent = level == 0 ? 0 : nodes.Nodes[static_cast<size_t>(j)].IndParent;
    // Past the limit only new parents are skipped. The loop goes on, because later nodes may still
    // belong to a parent already taken, whose set would otherwise be incomplete.
    if (!shown.count(parent)) {
      if (static_cast<int32_t>(parents.size()) >= kTopNParents) continue;
      parents.push_back(parent);
      // Creates the empty set, so a parent whose only node is the others member is still compared.
      shown[parent];
    }
    const auto type = source->Level(level).NodeType[static_cast<size_t>(nodes.Nodes[static_cast<size_t>(j)].SSelfNode)];
    // The others member stands for the members left out and has no counterpart in SQL's list, so
    // it is flagged and not keyed.
    if (type == pvATNT_OtherValue) {
      others[parent] = true;
      continue;
    }
    std::string key;
    if (!FOracle.NodeKey(AAxis, level, j, key, why)) return LeftOut("Top-N members against SQL: " + why);
    shown[parent].insert(key);
  }
  const TpvxSliceField* sf = (*AAxis->Fields())[AField]->SliceField();
  const std::string what = std::string("the Top-N (") + (P.TopType() == ttMax ? "largest " : "smallest ") +
                           std::to_string(P.TopCount()) + " by " + P.Measure()->Caption() + ") of " +
                           (sf != nullptr ? "\"" + sf->GetFieldName() + "\"" : "level " + std::to_string(level));
  for (int32_t parent : parents) {
    std::map<std::string, TWalkOracle::TAggregate> members;
    if (!FOracle.MembersUnder(AAxis, level, parent, column, members, why))
      return LeftOut("Top-N members against SQL: " + why);
    // SQL's ranking: the members among the N largest (smallest) distinct
    // values, values within rounding of each other counted as one.
    std::vector<std::pair<double, std::string>> values;
    // Members without records or without a computable figure take no rank, and do not count as
    // left out of the top either.
    for (const auto& [key, a] : members) {
      double v = 0;
      if (a.Count == 0 || !WalkAggregateOf(c.Function, a.Count, a.Sum, a.Min, a.Max, a.Squares, v, why)) continue;
      values.emplace_back(v, key);
    }
    std::sort(values.begin(), values.end());
    if (P.TopType() == ttMax) std::reverse(values.begin(), values.end());
    std::set<std::string> keep;
    // Counts distinct values, not members. With a top 2 of the largest over 90, 70, 70, 50 the
    // ranks are 1, 2, 2, 3: three members are kept and the loop stops at 50. The first value
    // compares as Less only so that it gets rank 1.
    int32_t rank = 0;
    for (size_t k = 0; k < values.size(); ++k) {
      // Two figures too close to tell whether the program counts them as
      // one value or two: which members the top keeps is not known.
      const TWalkOrder o =
          k == 0 ? TWalkOrder::Less : WalkCompareFigures(values[k - 1].first, values[k].first, c.Function, column);
      // Each value is compared with its neighbour before the rank is tested, so the pair on either
      // side of the cut is covered too. Pairs beyond the cut are not looked at.
      if (o == TWalkOrder::TooClose) return LeftOut(std::string("Top-N members against SQL: ") + kWalkTooClose);
      if (o != TWalkOrder::Same) ++rank;
      if (rank > P.TopCount()) break;
      keep.insert(values[k].second);
    }
    const std::string under = level == 0 ? "" : " under parent " + std::to_string(parent);
    if (shown[parent] != keep)
      Fail(what + under + " shows " + Listed(shown[parent]) + ", SQL's ranking of " + std::to_string(values.size()) +
           " members keeps " + Listed(keep));
    // True when ranked members fell outside the top: 4 values with 3 kept call for an others
    // member, 3 of 3 call for none. A parent without such a node reads as false from the map.
    const bool rest = keep.size() < values.size();
    if (P.CreateOthers() && others[parent] != rest)
      Fail(what + under + (rest ? " shows no others member, " : " shows an others member, ") +
           std::to_string(values.size() - keep.size()) + " members are left out of the top");
    Checked("Top-N members against SQL's ranking");
  }
}

}  // namespace walk
