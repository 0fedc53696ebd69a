// The order of the members an axis shows against SQL's order of their
// values or figures (support_walker_checks.h).
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "rtl/variant.h"
#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "tests/demo/support_walker_checks.h"
#include "views/pvxcubegrid.h"
#include "views/pvxslicegrid.h"

namespace walk {

namespace {

// At most this many parents of a level are checked a step.
constexpr int32_t kOrderParents = 40;

// Two member values in the order their field's dictionary keeps them
// ascending: numbers and dates by number; texts where every collation
// agrees: at their first difference (case ignored) two letters, two
// digits or a letter and a digit, or one text the start of the other;
// -2 for a pair no check should order (punctuation or a character past
// ASCII there: collations order those each their own way).
int CompareKeys(const Variant& A, const Variant& B) {
  if (A.IsEmptyOrNull() || B.IsEmptyOrNull()) return -2;
  if (A.VType() != varString && B.VType() != varString) {
    const double a = A.AsDouble(), b = B.AsDouble();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  const std::string a = A.AsString(), b = B.AsString();
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    if (i == a.size()) return -1;
    if (i == b.size()) return 1;
    const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 0x80 || cb >= 0x80) return -2;
    const int la = std::tolower(ca), lb = std::tolower(cb);
    if (la == lb) continue;
    if (!std::isalnum(la) || !std::isalnum(lb)) return -2;
    return la < lb ? -1 : 1;
  }
  // Equal but for case: the collations' tie-breaks differ.
  return a == b ? 0 : -2;
}

// The nodes of the first levels of an axis in the order the screen shows
// them: a node stands where its first entry (its own, or one under it)
// does. Per level, per parent and measure (with the measures band above
// the level each measure shows its own copy of the nodes under it), its
// children in that order.
std::vector<std::map<std::pair<int32_t, int16_t>, std::vector<int32_t>>> ShownChildren(TpvxAxisContainer* AAxis,
                                                                                       int16_t ALevels) {
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  std::vector<std::map<std::pair<int32_t, int16_t>, std::vector<int32_t>>> r(static_cast<size_t>(ALevels));
  std::vector<std::set<std::pair<int32_t, int16_t>>> seen(static_cast<size_t>(ALevels));
  for (int32_t i = 0; i < v.Count(); ++i) {
    const int32_t cell = v.GetIndex(i);
    if (cell < 0) continue;
    const int16_t measure = v.GetMeasureIndex(i);
    int32_t index = tree.IndexInLevel(cell);
    // The entry's node and its ancestors, deepest first: each joins its
    // parent's list the first time it is met.
    std::vector<std::pair<int16_t, int32_t>> up;
    for (int16_t l = tree.LevelOf(cell); l >= 0; --l) {
      up.emplace_back(l, index);
      index = tree.Level(l).Nodes[static_cast<size_t>(index)].IndParent;
    }
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      const auto [l, n] = *it;
      if (l >= ALevels) break;
      if (!seen[static_cast<size_t>(l)].insert({n, measure}).second) continue;
      const int32_t parent = l == 0 ? 0 : tree.Level(l).Nodes[static_cast<size_t>(n)].IndParent;
      r[static_cast<size_t>(l)][{parent, measure}].push_back(n);
    }
  }
  return r;
}

// The same from the header cells the grid draws on the screen: a node
// stands where its caption does. The captions must stand in the order of
// the figures under them.
std::vector<std::map<std::pair<int32_t, int16_t>, std::vector<int32_t>>> DrawnChildren(TpvxSliceCustomAxisZone* AZone,
                                                                                       const TpvxAxisTree& ATree,
                                                                                       bool AIsX, int16_t ALevels) {
  AZone->EnsureLayout();
  std::vector<std::tuple<int32_t, int32_t, const TpvxSliceDrawHeader*>> cells;
  for (int32_t k = 0; k < AZone->Cells().Count(); ++k) {
    const TpvxCellInfo* c = AZone->Cells().Items(k);
    const TRect& r = c->BoundingRect();
    if (c->Data.ValueIndex >= 0 && c->Data.NodeLevel >= 0 && c->Data.NodeLevel < ALevels && c->Data.TotalIndex < 0)
      cells.emplace_back(AIsX ? r.Left : r.Top, AIsX ? r.Top : r.Left, &c->Data);
  }
  std::sort(cells.begin(), cells.end(), [](const auto& A, const auto& B) {
    return std::tie(std::get<0>(A), std::get<1>(A)) < std::tie(std::get<0>(B), std::get<1>(B));
  });
  std::vector<std::map<std::pair<int32_t, int16_t>, std::vector<int32_t>>> r(static_cast<size_t>(ALevels));
  std::set<std::tuple<int16_t, int32_t, int16_t>> seen;
  for (const auto& [along, across, d] : cells) {
    const int16_t l = d->NodeLevel;
    if (d->NodeIndex < 0 || static_cast<size_t>(d->NodeIndex) >= ATree.Level(l).Nodes.size() ||
        !seen.insert({l, d->NodeIndex, d->MeasureIndex}).second)
      continue;
    const int32_t parent = l == 0 ? 0 : ATree.Level(l).Nodes[static_cast<size_t>(d->NodeIndex)].IndParent;
    r[static_cast<size_t>(l)][{parent, d->MeasureIndex}].push_back(d->NodeIndex);
  }
  return r;
}

}  // namespace

void TWalkSqlCheck::CheckMemberOrder() {
  TpvxSlice& s = W.Form->MDSlice;
  // The field a sort entry of its button's menu was chosen for, with the
  // direction chosen: judged by the click, not by what the field says.
  const TpvxAxisField* clicked = W.SortClicked;
  const bool clickedDesc = W.SortClickedDesc;
  W.SortClicked = nullptr;
  if (clicked != nullptr) {
    // The field of the menu, if it is still on an axis, sorts as chosen.
    for (TpvxAxisContainer* axis : {s.XAxisContainer(), s.YAxisContainer()})
      for (int32_t i = 0; i < axis->FieldCount(); ++i) {
        const TpvxAxisField* af = (*axis->Fields())[i];
        if (af != clicked || af->SliceField() == nullptr) continue;
        if ((af->SortDirection() == pvsd_Desc) != clickedDesc)
          Fail(std::string("\"") + (clickedDesc ? Res("sDescending") : Res("sAscending")) + "\" chosen for \"" +
               af->SliceField()->GetFieldName() + "\", which sorts " +
               (af->SortDirection() == pvsd_Desc ? "descending" : "ascending"));
        Checked("sort directions chosen from a field's menu");
      }
  }
  for (TpvxAxisContainer* axis : {s.XAxisContainer(), s.YAxisContainer()}) {
    const TpvxAxisTree& tree = axis->AxisTree();
    const TpvxAxisSourceTree* source = axis->SourceTree();
    if (!tree.Built() || source == nullptr || axis->FieldCount() == 0) continue;
    const TpvxTypeSortAxis sort = axis->DefaultTypeSort();
    if (sort == md_tsa_BySelected) continue;
    const int16_t levels = std::min<int16_t>({tree.LevelCount(), source->LevelCount(), 2});
    const auto shown = ShownChildren(axis, levels);
    TpvxSliceGrid* g = W.Form->MDGrid.get();
    const auto drawn =
        DrawnChildren(axis->IsX() ? static_cast<TpvxSliceCustomAxisZone*>(g->XAxisZone()) : g->YAxisZone(), tree,
                      axis->IsX(), levels);
    const TpvxAxisContainer* other = axis == s.XAxisContainer() ? s.YAxisContainer() : s.XAxisContainer();
    for (int16_t l = 0; l < levels; ++l) {
      const TpvxAxisField* af = axis->FieldOfLevel(l);
      const TpvxSliceField* f = af != nullptr ? af->SliceField() : nullptr;
      if (f == nullptr || source->Level(l).LevelType != pvATLT_Simple) continue;
      if (af->TopNProcessor() != nullptr && af->TopNProcessor()->Active()) {
        LeftOut("member order against SQL: a level a Top-N chooses");
        continue;
      }
      // (A field a sort entry was just chosen for sorts as chosen: above.)
      const bool desc = af == clicked ? clickedDesc : af->SortDirection() == pvsd_Desc;
      // The figures of the members by their totals of the sorting measure
      // (the other axis' selected one), from SQL.
      TWalkCell c;
      std::string column, why;
      if (sort == md_tsa_ByTotalValue) {
        c.MeasureIndex = std::max<int16_t>(other->SelectedMeasureIndex(), 0);
        const bool onBase = s.MeasuresContainer()->BaseAxisIsX() == axis->IsX();
        (onBase ? c.BaseLevel : c.SecondLevel) = l;
        (onBase ? c.SecondLevel : c.BaseLevel) = -1;
        bool filtering = false;
        for (const TpvxAxisContainer* a : {static_cast<const TpvxAxisContainer*>(axis), other})
          for (int32_t i = 0; i < a->FieldCount(); ++i)
            if (const TpvxTopNProcessor* p = (*a->Fields())[i]->TopNProcessor())
              filtering |= p->Active() && !p->CreateOthers();
        if (filtering) why = "a filtering Top-N";
        if (why.empty() && !FOracle.Prepare(s, why)) why = why.empty() ? "no answer" : why;
        if (why.empty() && !WalkCellAt(s, c, why)) why = why.empty() ? "no answer" : why;
        if (why.empty()) column = TWalkOracle::ColumnOf(c, why);
        if (column.empty()) {
          LeftOut("member order against SQL (by totals): " + why);
          continue;
        }
      }
      int32_t parents = 0;
      int64_t pairs = 0, drawnPairs = 0;
      // The slice's lists, then (by values) the captions the grid draws.
      std::vector<std::pair<std::pair<int32_t, int16_t>, const std::vector<int32_t>*>> lists;
      for (const auto& [at, kids] : shown[static_cast<size_t>(l)]) lists.emplace_back(at, &kids);
      const size_t ofSlice = lists.size();
      if (column.empty())
        for (const auto& [at, kids] : drawn[static_cast<size_t>(l)]) lists.emplace_back(at, &kids);
      for (size_t li = 0; li < lists.size(); ++li) {
        const int32_t parent = lists[li].first.first;
        const std::vector<int32_t>& kids = *lists[li].second;
        if (li == ofSlice) parents = 0;
        if (++parents > kOrderParents) {
          if (li >= ofSlice) break;
          li = ofSlice - 1;
          continue;
        }
        std::map<std::string, TWalkOracle::TAggregate> members;
        if (!column.empty() && !FOracle.MembersUnder(axis, l, parent, column, members, why)) {
          LeftOut("member order against SQL (by totals): " + why);
          break;
        }
        for (size_t k = 1; k < kids.size(); ++k) {
          const TpvxAxisTreeNode& na = tree.Level(l).Nodes[static_cast<size_t>(kids[k - 1])];
          const TpvxAxisTreeNode& nb = tree.Level(l).Nodes[static_cast<size_t>(kids[k])];
          const TpvxSourceTreeLevel& src = source->Level(l);
          if (src.NodeType[static_cast<size_t>(na.SSelfNode)] != pvATNT_SimpleValue ||
              src.NodeType[static_cast<size_t>(nb.SSelfNode)] != pvATNT_SimpleValue)
            continue;
          const int32_t ua = src.Index[static_cast<size_t>(na.SSelfNode)],
                        ub = src.Index[static_cast<size_t>(nb.SSelfNode)];
          const std::string shownAs = "\"" + f->GetUVCaption(ua) + "\" before \"" + f->GetUVCaption(ub) + "\"";
          if (column.empty()) {
            const int o = CompareKeys(f->GetUVValue(ua), f->GetUVValue(ub));
            if (o == -2) {
              LeftOut("member order against SQL: texts a collation may order otherwise");
              continue;
            }
            if (o == 0 || (o < 0) == desc)
              Fail("the members of \"" + f->GetFieldName() + "\" sorted " + (desc ? "descending" : "ascending") +
                   " by their values show " + shownAs + (li >= ofSlice ? " in the headers the grid draws" : ""));
            ++(li >= ofSlice ? drawnPairs : pairs);
            continue;
          }
          std::string ka, kb;
          if (!FOracle.NodeKey(axis, l, kids[k - 1], ka, why) || !FOracle.NodeKey(axis, l, kids[k], kb, why)) continue;
          const auto ia = members.find(ka), ib = members.find(kb);
          double fa = 0, fb = 0;
          if (ia == members.end() || ib == members.end() || ia->second.Count == 0 || ib->second.Count == 0 ||
              !WalkAggregateOf(c.Function, ia->second.Count, ia->second.Sum, ia->second.Min, ia->second.Max,
                               ia->second.Squares, fa, why) ||
              !WalkAggregateOf(c.Function, ib->second.Count, ib->second.Sum, ib->second.Min, ib->second.Max,
                               ib->second.Squares, fb, why))
            continue;
          const TWalkOrder o = WalkCompareFigures(fa, fb, c.Function, column);
          if (o == TWalkOrder::TooClose) {
            LeftOut(std::string("member order against SQL (by totals): ") + kWalkTooClose);
            continue;
          }
          if (o == TWalkOrder::Same) continue;
          if ((o == TWalkOrder::Less) == desc)
            Fail("the members of \"" + f->GetFieldName() + "\" sorted " + (desc ? "descending" : "ascending") +
                 " by their totals of measure " + std::to_string(c.MeasureIndex) + " show " + shownAs + ", SQL gives " +
                 std::to_string(fa) + " and " + std::to_string(fb));
          ++pairs;
        }
      }
      Checked(std::string("member order against SQL") + (column.empty() ? " (by values)" : " (by totals)"), pairs);
      if (column.empty()) Checked("member order of the headers drawn against SQL (by values)", drawnPairs);
    }
  }
}

}  // namespace walk
