// Chart data: series and points of a slice, walked from the axes' sort
// trees down to the requested levels and read by level and index.
#include "slice/pvxchartdata.h"

#include <algorithm>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxres.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxsourcetree.h"

namespace {

// A member's caption as a chart names it: a group's caption, "Other" for
// the others member, otherwise the caption of its value.
std::string ChartCaption(const TpvxAxisContainer& AAxis, int16_t ALevel, int32_t ANode) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  const TpvxAxisSourceTree* source = AAxis.SourceTree();
  // A missing source tree or a level beyond it gives an empty caption; the walk still visits the
  // member, so its values are sent under a blank name.
  if (!source || ALevel >= source->LevelCount()) return std::string();
  const TpvxSourceTreeLevel& s = source->Level(ALevel);
  // The axis tree node only points at its source node; that number then indexes both NodeType and
  // Index of the source level.
  const size_t node = static_cast<size_t>(tree.Level(ALevel).Nodes[static_cast<size_t>(ANode)].SSelfNode);
  if (node >= s.Index.size()) return std::string();
  const TpvxAxisTreeNodeType type = s.NodeType[node];
  // Tested before the field is looked up, so the others member gets its caption even on a level
  // without a slice field.
  if (type == pvATNT_OtherValue) return pvxResources()->Get("sOther");
  const TpvxAxisField* af = AAxis.FieldOfLevel(ALevel);
  const TpvxSliceField* f = af ? af->SliceField() : nullptr;
  if (!f) return std::string();
  return type == pvATNT_GroupValue ? f->GetGroupCaption(s.Index[node]) : f->GetUVCaption(s.Index[node]);
}

// Visits the members of an axis down to ALevels levels in display order,
// filling APath[0 .. ALevels-1] and calling ALeaf(leaf index) at the last.
template <class F>
void WalkMembers(const TpvxAxisContainer& AAxis, int32_t ALevels, std::vector<std::string>& APath, F&& ALeaf) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  const TpvxAxisSortTree* sort = AAxis.AxisSortTree();
  // Without a filled sort tree, a place in the child range is taken as the node index itself.
  const bool sorted = sort && sort->Filled();
  // The lambda receives itself as self because it cannot name itself; the recursion also needs the
  // explicit return type.
  auto expand = [&](auto&& self, int16_t d, int32_t ANode) -> void {
    const TpvxAxisTreeNode& n = tree.Level(d).Nodes[static_cast<size_t>(ANode)];
    const int16_t c = static_cast<int16_t>(d + 1);
    // A node without children ends its branch here without a call to ALeaf, so a branch that stops
    // above the last requested level yields nothing.
    if (n.IndFirst < 0 || n.IndLast < n.IndFirst) return;
    const TpvxAxisField* f = AAxis.FieldOfLevel(c);
    const bool asc = !f || f->SortDirection() == pvsd_Asc;
    const int32_t count = n.IndLast - n.IndFirst + 1;
    for (int32_t k = 0; k < count; ++k) {
      // With IndFirst 4 and IndLast 6, ascending order visits places 4, 5, 6 and descending order
      // 6, 5, 4.
      const int32_t place = asc ? n.IndFirst + k : n.IndLast - k;
      const int32_t child = sorted ? sort->NodeAt(c, place) : place;
      // Written before descending, so at a leaf every entry from 0 to c belongs to the current
      // branch. The one vector is overwritten for the next sibling; a receiver that keeps the path
      // must copy it.
      APath[static_cast<size_t>(c)] = ChartCaption(AAxis, c, child);
      // ALevels must be at least 1: for 2, level 0 recurses and level 1 calls ALeaf. Callers
      // handle 0 themselves, since level 0 would be visited even then.
      if (c < ALevels - 1)
        self(self, c, child);
      else
        ALeaf(child);
    }
  };
  expand(expand, -1, 0);
}

}  // namespace

void TpvxSlice::GetChartData(const TpvxChartParam& AChartParam, const TpvxChartDataProc& ADataProc) {
  // A slice without good records produces no calls at all, not even a total.
  if (!ADataProc || !CubeActive() || !FFilterManager || FFilterManager->GoodRecCount() == 0) return;
  TpvxMeasuresContainer* mc = FMeasuresContainer.get();
  if (!mc->Container()) return;
  const TpvxTypeChartData type = AChartParam.TypeChartData;
  auto axisOf = [this](TpvxAxisRegion ARegion) {
    return ARegion == ar_ColAxis ? FXAxisContainer.get() : FYAxisContainer.get();
  };
  // A value with one axis at (level, index) and the other at its own.
  auto value = [&](const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, int16_t AOtherLevel,
                   int32_t AOtherIndex, int16_t AMeasure) {
    // GetMeasureValueXY takes both levels and then both indexes, X before Y, so the pairs are
    // swapped when the given axis is the Y axis.
    if (AAxis == FXAxisContainer.get()) return GetMeasureValueXY(ALevel, AOtherLevel, AIndex, AOtherIndex, AMeasure);
    return GetMeasureValueXY(AOtherLevel, ALevel, AOtherIndex, AIndex, AMeasure);
  };

  if (type == tcd_ByAxisMeasures || type == tcd_ByMeasuresAxis) {
    const bool byAxis = type == tcd_ByAxisMeasures;
    const TpvxAxisContainer* axis = axisOf(byAxis ? AChartParam.CategoriesAxis : AChartParam.SeriesAxis);
    const int32_t levels = byAxis ? AChartParam.CategoriesFieldCount : AChartParam.SeriesFieldCount;
    if (levels < 0 || axis->GetLevelCount() < levels) return;
    // At least one entry, so that zero levels still leave room for the "Total" caption.
    std::vector<std::string> path(static_cast<size_t>(std::max(levels, 1)));
    std::vector<std::string> captions;
    std::vector<int16_t> measures;
    for (int16_t i = 0; i < mc->GetCount(); ++i)
      if (mc->GetMeasure(i)->Visible()) {
        captions.push_back(mc->GetMeasure(i)->Caption());
        // Keeps the position in the full measure list, parallel to captions and values. With
        // measures 0, 1, 2 and 1 hidden, this holds 0, 2, and values[1] belongs to measure 2.
        measures.push_back(i);
      }
    std::vector<Variant> values(measures.size());
    auto send = [&]() {
      if (byAxis)
        ADataProc(this, type, path, captions, values, -1);
      else
        ADataProc(this, type, captions, path, values, -1);
    };
    if (levels == 0) {
      path[0] = "Total";
      // Level -1, node 0 on both axes is the grand total.
      for (size_t i = 0; i < measures.size(); ++i) values[i] = value(axis, -1, 0, -1, 0, measures[i]);
      send();
      return;
    }
    WalkMembers(*axis, levels, path, [&](int32_t ALeaf) {
      for (size_t i = 0; i < measures.size(); ++i)
        values[i] = value(axis, static_cast<int16_t>(levels - 1), ALeaf, -1, 0, measures[i]);
      send();
    });
    return;
  }

  if (type != tcd_ByAxisAxis || AChartParam.SeriesAxis == AChartParam.CategoriesAxis) return;
  // The requested index counts visible measures only; it is turned into a full list index below,
  // which is what the value lookup takes.
  if (AChartParam.MeasureFieldIndex < 0 || AChartParam.MeasureFieldIndex >= mc->GetVisibleCount()) return;
  const TpvxAxisContainer* categories = axisOf(AChartParam.CategoriesAxis);
  const TpvxAxisContainer* series = categories == FXAxisContainer.get() ? FYAxisContainer.get() : FXAxisContainer.get();
  const int32_t seriesLevels = AChartParam.SeriesFieldCount;
  const int32_t categoryLevels = AChartParam.CategoriesFieldCount;
  if (seriesLevels < 0 || categoryLevels < 0 || series->GetLevelCount() < seriesLevels ||
      categories->GetLevelCount() < categoryLevels)
    return;
  std::vector<std::string> categoryPath(static_cast<size_t>(std::max(categoryLevels, 1)));
  std::vector<std::string> seriesPath(static_cast<size_t>(std::max(seriesLevels, 1)));
  std::vector<Variant> values(1);
  std::vector<int32_t> seriesList;
  const TpvxMeasureField* visible = mc->GetVisibleMeasures(AChartParam.MeasureFieldIndex);
  if (!visible) return;
  const int16_t measure = static_cast<int16_t>(visible->GetIndex());

  // The series, announced one by one.
  if (seriesLevels == 0) {
    seriesPath[0] = "Total";
    seriesList.push_back(0);
    ADataProc(this, type, categoryPath, seriesPath, values, -1);
  } else {
    WalkMembers(*series, seriesLevels, seriesPath, [&](int32_t ALeaf) {
      // The position in this list becomes the series number passed with each point, so announcing
      // and collecting must stay in step.
      seriesList.push_back(ALeaf);
      ADataProc(this, type, categoryPath, seriesPath, values, -1);
    });
  }
  // Point calls carry an empty series path; the receiver identifies the series by the last
  // argument, which was -1 during the announcements.
  seriesPath.clear();

  // The points: per category one call per series.
  const int16_t seriesLevel = static_cast<int16_t>(seriesLevels - 1);
  auto points = [&](int16_t ALevel, int32_t AIndex) {
    for (size_t i = 0; i < seriesList.size(); ++i) {
      values[0] = value(categories, ALevel, AIndex, seriesLevel, seriesList[i], measure);
      // Two series and three categories make two announcements, then six point calls numbered 0,
      // 1, 0, 1, 0, 1.
      ADataProc(this, type, categoryPath, seriesPath, values, static_cast<int32_t>(i));
    }
  };
  if (categoryLevels == 0) {
    categoryPath[0] = "Total";
    points(-1, 0);
  } else {
    WalkMembers(*categories, categoryLevels, categoryPath,
                [&](int32_t ALeaf) { points(static_cast<int16_t>(categoryLevels - 1), ALeaf); });
  }
}
