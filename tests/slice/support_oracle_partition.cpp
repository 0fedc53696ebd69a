// The oracle's check without an expectation: the records cut by the
// values of a field on neither axis, each part recalculated on its own,
// and every additive figure of the whole held against its parts'.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "support_oracle.h"
#include "support_oracle_random.h"

namespace oracle {

namespace {

// A figure of the whole or of a part: the sum (Sum, Count) or the least
// or greatest value (Min, Max) of the cells with one key.
struct TFigure {
  bool Any = false;
  double Sum = 0;
  Variant Best;
};

using TKeyOf = std::tuple<TPath, TPath, int16_t>;
using TFigures = std::map<TKeyOf, TFigure>;

// The measures whose figures add up over parts of the records, with their
// functions: a plain value (no display mode, no script), of the records
// or of a column, a Sum only of exact values.
std::vector<std::pair<int16_t, TpvxAgrFunc>> AdditiveMeasures(const TView& AView, const TData& AData,
                                                              TLeftOut& ALeftOut) {
  std::vector<std::pair<int16_t, TpvxAgrFunc>> r;
  for (size_t i = 0; i < AView.Measures.size(); ++i) {
    const TMeasureView& m = AView.Measures[i];
    if (!m.Visible || m.Calculated || m.Display != da_Value) continue;
    if (m.Func == af_Sum && m.Column >= 0 && !AData.Columns[static_cast<size_t>(m.Column)].Exact) {
      ALeftOut.Add("partition: a sum of inexact values (its parts round otherwise)");
      continue;
    }
    if (m.Func == af_Sum || m.Func == af_Count || m.Func == af_Min || m.Func == af_Max || m.Column < 0)
      r.emplace_back(static_cast<int16_t>(i), m.Column < 0 ? af_Count : m.Func);
  }
  return r;
}

bool Less(const Variant& A, const Variant& B) {
  if (A.VType() == varString || B.VType() == varString) return A.AsString() < B.AsString();
  return A.AsDouble() < B.AsDouble();
}

void Join(TFigure& AInto, TpvxAgrFunc AFunc, const Variant& AValue) {
  if (AValue.IsEmptyOrNull()) return;
  if (AFunc == af_Sum || AFunc == af_Count) {
    AInto.Sum += AValue.AsDouble();
  } else if (!AInto.Any || (AFunc == af_Min ? Less(AValue, AInto.Best) : Less(AInto.Best, AValue))) {
    AInto.Best = AValue;
  }
  AInto.Any = true;
}

// The level of an axis whose members a Top-N with others chooses (-1 for
// none): in a part other members are in the top, so that level's cells
// are held together under their parent, and those below it are left out.
int32_t TopNLevel(const TAxisView& AAxis) {
  for (size_t l = 0; l < AAxis.Fields.size(); ++l)
    if (AAxis.Fields[l].TopN) return static_cast<int32_t>(l);
  return -1;
}

// The figures of a slice: every pair of nodes of its axis trees, by the
// members of both (a Top-N level's member as any), for each measure.
bool Figures(TpvxSlice& ASlice, const TData& AData, const TView& AView,
             const std::vector<std::pair<int16_t, TpvxAgrFunc>>& AMeasures, TFigures& AOut) {
  const TpvxAxisContainer* axes[2] = {ASlice.XAxisContainer(), ASlice.YAxisContainer()};
  std::vector<std::pair<int16_t, int32_t>> nodes[2];
  std::vector<TPath> paths[2];
  for (int a = 0; a < 2; ++a) {
    const int32_t topN = TopNLevel(a == 0 ? AView.X : AView.Y);
    const TpvxAxisTree& tree = axes[a]->AxisTree();
    for (int16_t l = -1; l < tree.LevelCount(); ++l) {
      if (topN >= 0 && l > topN) break;
      for (int32_t i = 0; i < tree.Level(l).Count; ++i) {
        TPath p = PathOf(axes[a], AData, l, i);
        if (topN >= 0 && l == topN) p.back() = TKey{TKey::Empty, -1};
        nodes[a].emplace_back(l, i);
        paths[a].push_back(std::move(p));
      }
    }
  }
  if (nodes[0].size() * nodes[1].size() > 20000) return false;
  for (size_t x = 0; x < nodes[0].size(); ++x)
    for (size_t y = 0; y < nodes[1].size(); ++y)
      for (const auto& [m, func] : AMeasures) {
        const Variant v =
            ASlice.GetMeasureValueXY(nodes[0][x].first, nodes[1][y].first, nodes[0][x].second, nodes[1][y].second, m);
        Join(AOut[{paths[0][x], paths[1][y], m}], func, v);
      }
  return true;
}

std::string Shown(const TFigure& F, TpvxAgrFunc AFunc) {
  if (!F.Any) return "nothing";
  if (AFunc == af_Sum || AFunc == af_Count) return ValueText(Variant(F.Sum));
  return ValueText(F.Best);
}

}  // namespace

void CheckPartition(TpvxSlice& ASlice, TpvxCube& ACube, const TData& AData, const TView& AView, TRng& AR,
                    TLeftOut& ALeftOut) {
  if (AView.X.SubGroupLevels || AView.Y.SubGroupLevels) return ALeftOut.Add("partition: a grouped level's members");
  for (const TAxisView* a : {&AView.X, &AView.Y})
    for (const TAxisFieldView& f : a->Fields) {
      if (f.Column < 0) return ALeftOut.Add("partition: a field the records do not hold");
      if (f.TopN && !f.TopNOthers) return ALeftOut.Add("partition: a filtering Top-N (each part keeps its own)");
    }
  const std::vector<std::pair<int16_t, TpvxAgrFunc>> measures = AdditiveMeasures(AView, AData, ALeftOut);
  if (measures.empty()) return;
  // A field on neither axis with a few values that pass.
  std::vector<int32_t> candidates;
  for (int32_t c = 0; c < static_cast<int32_t>(AData.Columns.size()); ++c) {
    bool onAxis = false;
    for (const TAxisView* a : {&AView.X, &AView.Y})
      for (const TAxisFieldView& f : a->Fields) onAxis |= f.Column == c;
    const size_t passing =
        AData.Columns[static_cast<size_t>(c)].Values.size() - AView.Excluded[static_cast<size_t>(c)].size();
    if (!onAxis && !AView.Single[static_cast<size_t>(c)] && passing >= 2 && passing <= 12) candidates.push_back(c);
  }
  if (candidates.empty()) return ALeftOut.Add("partition: no field on neither axis with 2 to 12 values passing");
  const TColumn& column = AData.Columns[static_cast<size_t>(
      candidates[static_cast<size_t>(AR.Int(static_cast<int32_t>(candidates.size())))])];
  TMemoryStream saved;
  ASlice.SaveToStream(&saved, {pvxiss_Filters});
  // The layout on a fresh slice, with the screen's Top-N conditions; the
  // whole, or the records of one value of the field.
  auto figures = [&](int32_t AOnly, TFigures& AOut) {
    TpvxSlice fresh;
    fresh.SetCube(&ACube);
    saved.SetPosition(0);
    if (!fresh.LoadFromStream(&saved)) throw TMismatch("partition", "the saved layout does not load");
    int32_t conditions = 0;
    CopyTopN(ASlice, fresh, conditions);
    TpvxSliceField* f = fresh.GetSliceFieldByName(column.Name);
    if (f == nullptr) throw TMismatch("partition", "the fresh slice has no field " + column.Name);
    std::vector<int32_t> passing;
    for (int32_t uv = 0; uv < f->GetUVCount(); ++uv)
      if (f->GetUVFilterOf(uv)) passing.push_back(uv);
    if (AOnly >= 0) {
      f->BeginUpdateFieldFilter();
      for (int32_t uv = 0; uv < f->GetUVCount(); ++uv) f->SetUVFilterOf(uv, uv == passing[static_cast<size_t>(AOnly)]);
      f->EndUpdateFieldFilter();
    }
    const bool read = Figures(fresh, AData, AView, measures, AOut);
    fresh.SetCube(nullptr);
    return read ? static_cast<int32_t>(passing.size()) : -1;
  };
  TFigures whole;
  const int32_t parts = figures(-1, whole);
  if (parts < 0) return ALeftOut.Add("partition: more than 20,000 pairs of nodes");
  TFigures joined;
  for (int32_t p = 0; p < parts; ++p) {
    TFigures part;
    figures(p, part);
    for (const auto& [key, figure] : part) {
      const int16_t m = std::get<2>(key);
      TpvxAgrFunc func = af_Count;
      for (const auto& [measure, f] : measures)
        if (measure == m) func = f;
      TFigure& into = joined[key];
      if (figure.Any) Join(into, func, func == af_Sum || func == af_Count ? Variant(figure.Sum) : figure.Best);
    }
  }
  for (const auto& [m, func] : measures)
    for (const auto& [key, figure] : whole) {
      if (std::get<2>(key) != m) continue;
      const TFigure& sum = joined[key];
      // An empty count is a count of none; a sum or an extreme of no
      // value is none in the parts too.
      bool same = figure.Any == sum.Any || func == af_Count;
      if (same && (figure.Any || sum.Any))
        same = func == af_Sum || func == af_Count ? figure.Sum == sum.Sum
                                                  : !Less(figure.Best, sum.Best) && !Less(sum.Best, figure.Best);
      if (!same)
        throw TMismatch("partition", "measure " + std::to_string(m) + " (" + EnumToName(func) + ") at " +
                                         PathText(AData, {}, std::get<0>(key)) + " by " +
                                         PathText(AData, {}, std::get<1>(key)) + " shows " + Shown(figure, func) +
                                         " over the records, its parts by the " + std::to_string(parts) +
                                         " values of " + column.Name + " give " + Shown(sum, func));
    }
  for (const auto& [key, figure] : joined)
    if (figure.Any && !whole.count(key))
      throw TMismatch("partition", "measure " + std::to_string(std::get<2>(key)) + " at " +
                                       PathText(AData, {}, std::get<0>(key)) + " by " +
                                       PathText(AData, {}, std::get<1>(key)) + " has figures in the parts by " +
                                       column.Name + " and no node over the records");
  ALeftOut.Did("partitions by a field on neither axis (figures of the whole against their parts')",
               static_cast<int64_t>(whole.size()));
}

void CheckOthersAddUp(TpvxSlice& ASlice, const TData& AData, const TView& AView, TLeftOut& ALeftOut) {
  const TpvxAxisContainer* axes[2] = {ASlice.XAxisContainer(), ASlice.YAxisContainer()};
  const TAxisView* views[2] = {&AView.X, &AView.Y};
  std::vector<std::pair<int16_t, TpvxAgrFunc>> measures;
  for (int a = 0; a < 2; ++a) {
    const int32_t topN = TopNLevel(*views[a]);
    if (topN < 0 || !views[a]->Fields[static_cast<size_t>(topN)].TopNOthers) continue;
    // A level with groups holds group and empty-value nodes beside the
    // members; a hidden entry is one a user took away from the screen.
    const int32_t column = views[a]->Fields[static_cast<size_t>(topN)].Column;
    if (views[a]->SubGroupLevels || column < 0 || !AView.Groups[static_cast<size_t>(column)].empty()) {
      ALeftOut.Add("others add up: a field with groups or one the records do not hold");
      continue;
    }
    if (axes[a]->GetHiddenCount() > 0) {
      ALeftOut.Add("others add up: hidden entries");
      continue;
    }
    if (measures.empty()) measures = AdditiveMeasures(AView, AData, ALeftOut);
    if (measures.empty()) return;
    const TpvxAxisTree& tree = axes[a]->AxisTree();
    const TpvxAxisSourceTree* source = axes[a]->SourceTree();
    const int16_t level = static_cast<int16_t>(topN);
    if (source == nullptr || level >= tree.LevelCount() || level >= source->LevelCount() ||
        source->Level(level).LevelType == pvATLT_HasGroup)
      continue;
    // The members shown and the others entry of each parent.
    std::map<int32_t, std::vector<int32_t>> children;
    std::map<int32_t, bool> hasOthers;
    for (int32_t i = 0; i < tree.Level(level).Count; ++i) {
      const TpvxAxisTreeNode& n = tree.Level(level).Nodes[static_cast<size_t>(i)];
      const int32_t parent = level == 0 ? 0 : n.IndParent;
      const auto type = source->Level(level).NodeType[static_cast<size_t>(n.SSelfNode)];
      if (type == pvATNT_OtherValue) hasOthers[parent] = true;
      if (type == pvATNT_SimpleValue || type == pvATNT_OtherValue) children[parent].push_back(i);
    }
    const TpvxAxisTree& second = axes[1 - a]->AxisTree();
    int64_t judged = 0;
    for (const auto& [parent, members] : children) {
      if (!hasOthers[parent]) continue;
      for (int16_t l = -1; l < second.LevelCount(); ++l)
        for (int32_t j = 0; j < second.Level(l).Count && judged < 20000; ++j)
          for (const auto& [mb, func] : measures) {
            // Clang 14 does not let a lambda capture a structured binding.
            const auto m = mb;
            auto value = [&](int16_t ALevel, int32_t AIndex) {
              return a == 0 ? ASlice.GetMeasureValueXY(ALevel, l, AIndex, j, m)
                            : ASlice.GetMeasureValueXY(l, ALevel, j, AIndex, m);
            };
            TFigure whole, sum;
            Join(whole, func, value(static_cast<int16_t>(level - 1), parent));
            for (int32_t c : members) Join(sum, func, value(level, c));
            ++judged;
            bool same = whole.Any == sum.Any || func == af_Count;
            if (same && (whole.Any || sum.Any))
              same = func == af_Sum || func == af_Count ? whole.Sum == sum.Sum
                                                        : !Less(whole.Best, sum.Best) && !Less(sum.Best, whole.Best);
            if (!same)
              throw TMismatch("others add up",
                              "measure " + std::to_string(m) + " (" + EnumToName(func) + ") of " +
                                  PathText(AData, {}, PathOf(axes[a], AData, static_cast<int16_t>(level - 1), parent)) +
                                  " by " + PathText(AData, {}, PathOf(axes[1 - a], AData, l, j)) + " shows " +
                                  Shown(whole, func) + ", its " + std::to_string(members.size()) +
                                  " members shown and its others entry give " + Shown(sum, func));
          }
    }
    ALeftOut.Did("Top-N members and their others entry against their parent's total", judged);
  }
}

}  // namespace oracle
