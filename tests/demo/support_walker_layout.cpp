// The layout round trip (support_walker_checks.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_pivot.h"

namespace walk {

namespace {

// Two grid texts alike but for figures past 1e300 in the same places. A
// product whose running value would leave the double's range skips that
// factor, so its figure depends on the order its records come in, which a
// slice loaded afresh need not share.
bool AlikeButForHugeFigures(const std::string& A, const std::string& B) {
  bool any = false;
  for (size_t i = 0, j = 0;;) {
    const size_t ei = std::min(A.find_first_of("\t\n", i), A.size());
    const size_t ej = std::min(B.find_first_of("\t\n", j), B.size());
    const std::string a = A.substr(i, ei - i), b = B.substr(j, ej - j);
    if (a != b) {
      char* endA = nullptr;
      char* endB = nullptr;
      const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
      if (a.empty() || b.empty() || *endA != 0 || *endB != 0 || std::max(std::abs(x), std::abs(y)) < 1e300)
        return false;
      any = true;
    }
    const bool endOfA = ei >= A.size(), endOfB = ej >= B.size();
    if (endOfA || endOfB) return endOfA && endOfB && any;
    if (A[ei] != B[ej]) return false;
    i = ei + 1;
    j = ej + 1;
  }
}

}  // namespace

std::string TWalkLayoutCheck::GridText(TpvxSlice& S) {
  const int32_t rows = std::min(S.GetRowCount(), 200), cols = std::min(S.GetColCount(), 60);
  if (rows <= 0 || cols <= 0)
    return "(empty " + std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + ")";
  return std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n" +
         S.GetAsPlainText(0, rows - 1, 0, cols - 1, true);
}

void TWalkLayoutCheck::TakeTopNs(TpvxSlice& AFresh, const std::string& AFor) {
  TpvxSlice& s = W.Form->MDSlice;
  const std::pair<TpvxAxisContainer*, TpvxAxisContainer*> axes[] = {{s.XAxisContainer(), AFresh.XAxisContainer()},
                                                                    {s.YAxisContainer(), AFresh.YAxisContainer()}};
  for (const auto& [from, to] : axes)
    for (int32_t i = 0; i < from->FieldCount() && i < to->FieldCount(); ++i) {
      const TpvxTopNProcessor* p = (*from->Fields())[i]->TopNProcessor();
      if (p == nullptr || !p->Active()) continue;
      TpvxMeasureField* m = nullptr;
      for (int16_t k = 0; k < s.MeasuresContainer()->GetCount(); ++k)
        if (s.MeasuresContainer()->GetMeasure(k) == p->Measure() && k < AFresh.MeasuresContainer()->GetCount())
          m = AFresh.MeasuresContainer()->GetMeasure(k);
      AFresh.TopNs()->SetTopN((*to->Fields())[i], m, p->TopType(), p->TopCount(), p->CreateOthers());
      Say(AFor + ": the loaded slice takes the Top-N of level " + std::to_string(i));
    }
}

std::string TWalkLayoutCheck::Difference(const std::string& A, const std::string& B, const char* AName,
                                         const char* BName) {
  size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  const size_t from = i > 40 ? i - 40 : 0;
  return "at " + std::to_string(i) + " " + AName + " \"" + Shorten(A.substr(std::min(from, A.size())), 120) + "\" " +
         BName + " \"" + Shorten(B.substr(std::min(from, B.size())), 120) + "\"";
}

void TWalkLayoutCheck::CheckLayout() {
  if (!W.Form->MDCube.Active()) return;
  const std::string before = GridText(W.Form->MDSlice);
  TMemoryStream m;
  W.Form->MDSlice.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
  // The groups the load puts into the shared cube rebuild the screen's
  // axes too, and the Top-N given to the loaded slice rebuilds its data:
  // either resets a sort by the selected node in one slice alone.
  TpvxAxisContainer* const axes[] = {W.Form->MDSlice.XAxisContainer(), W.Form->MDSlice.YAxisContainer()};
  const bool bySelected[] = {axes[0]->DefaultTypeSort() == md_tsa_BySelected,
                             axes[1]->DefaultTypeSort() == md_tsa_BySelected};
  TpvxSlice fresh;
  fresh.SetCube(&W.Form->MDCube);
  m.SetPosition(0);
  bool loaded = false;
  try {
    loaded = fresh.LoadFromStream(&m);
    if (loaded) TakeTopNs(fresh, "layout check");
  } catch (const std::exception& e) {
    // A layout whose computation failed on the screen fails alike.
    if (W.ErrorsShown.count(e.what())) {
      LeftOut("layout check: the layout's computation fails as on the screen");
      return Say(std::string("layout check: fails as on the screen: ") + e.what());
    }
    Fail(std::string("the saved layout does not load: ") + e.what());
  }
  if (!loaded) Fail("the saved layout does not load");
  TpvxAxisContainer* const freshAxes[] = {fresh.XAxisContainer(), fresh.YAxisContainer()};
  for (int i = 0; i < 2; ++i)
    if (bySelected[i] &&
        (axes[i]->DefaultTypeSort() != md_tsa_BySelected || freshAxes[i]->DefaultTypeSort() != md_tsa_BySelected)) {
      LeftOut("layout check: the check itself reset a sort by the selected node");
      return Say("layout check: left out, the check itself reset a sort by the selected node");
    }
  // A layout holds no hidden entries either, and only node indexes of the
  // screen could copy them; the groups loaded into the cube rebuild the
  // screen without them too, and a rebuild may recount the axis' hidden
  // entries while one stays hidden, so this holds until the next example
  // opens.
  if (W.HidByHand) {
    LeftOut("layout check: entries hidden by hand");
    return Say("layout check: left out, entries hidden by hand");
  }
  if (W.NodeStatesByHand) {
    LeftOut("layout check: nodes expanded or collapsed by hand");
    return Say("layout check: left out, nodes expanded or collapsed by hand");
  }
  const std::string loadedText = GridText(fresh);
  if (loadedText != before && AlikeButForHugeFigures(before, loadedText)) {
    LeftOut("layout check: products past the range of a double (their records in another order)");
    return Say("layout check: left out, products past the range of a double");
  }
  if (loadedText != before)
    Fail("the layout saved and loaded gives other cells: " + Difference(before, loadedText, "screen", "loaded"));
  const std::string after = GridText(W.Form->MDSlice);
  if (after != before)
    Fail("the screen changed with a save and load of its layout: " + Difference(before, after, "before", "after"));
  Checked("layout round trips");
}

std::string WalkCubeKey(const TWalkState& W) {
  // The records and the fields with their splits: a layout loaded over
  // another set of them may show other cells rightly. (Examples over one
  // cube file hold the same.) Two examples of as many records over fields
  // of the same names (the orders of other years) differ in their
  // values: each field's count of values and its first and last.
  const TpvxSlice& s = W.Form->MDSlice;
  std::string key = std::to_string(W.Form->MDCube.RecordCount());
  for (int32_t i = 0; i < s.GetSliceFieldCount(); ++i) {
    const TpvxSliceField* f = s.GetSliceField(i);
    const int32_t n = f->GetUVCount();
    key += "|" + f->GetFieldName() + ":" + std::to_string(n);
    if (n > 0) key += ":" + f->GetUVCaption(0) + ":" + f->GetUVCaption(n - 1);
  }
  return key;
}

std::string TWalkLayoutCheck::LayoutScreen(std::string& AWhy) {
  TpvxSlice& s = W.Form->MDSlice;
  if (W.HidByHand || W.NodeStatesByHand) {
    AWhy = "entries hidden or nodes expanded by hand";
    return {};
  }
  for (TpvxAxisContainer* ax : {s.XAxisContainer(), s.YAxisContainer()}) {
    if (ax->DefaultTypeSort() == md_tsa_BySelected) {
      AWhy = "a sort by the selected node";
      return {};
    }
    for (int32_t i = 0; i < ax->FieldCount(); ++i)
      if (const TpvxTopNProcessor* p = (*ax->Fields())[i]->TopNProcessor(); p != nullptr && p->Active()) {
        AWhy = "a Top-N, which a layout does not hold";
        return {};
      }
  }
  std::string pages;
  TpvxAxisFields* page = s.PageContainer() != nullptr ? s.PageContainer()->Fields() : nullptr;
  for (int32_t i = 0; page != nullptr && i < page->Count(); ++i) {
    const TpvxSliceField* f = page->GetItem(i)->SliceField();
    if (f == nullptr) continue;
    pages += "\npage " + f->GetFieldName() + ":";
    for (int32_t uv = 0; uv < f->GetUVCount(); ++uv)
      if (f->GetUVFilterOf(uv)) pages += " " + f->GetUVValue(uv).AsString();
  }
  return GridText(s) + pages;
}

void TWalkLayoutCheck::CheckLoadedLayout() {
  const std::string saved = W.LayoutSaved, opened = W.LayoutOpened;
  W.LayoutSaved.clear();
  W.LayoutOpened.clear();
  if (!W.Form->MDCube.Active()) return;
  std::string why;
  if (!saved.empty()) {
    const std::string screen = LayoutScreen(why);
    if (screen.empty()) {
      W.SavedLayouts.erase(saved);
      return LeftOut("layout loaded into the screen: saved with " + why);
    }
    W.SavedLayouts[saved] = {screen, WalkCubeKey(W)};
  }
  const auto it = W.SavedLayouts.find(opened);
  if (opened.empty() || it == W.SavedLayouts.end()) return;
  // Loaded as a layout, without an error, over the example it was saved
  // over.
  const std::string step = W.What.str();
  if (step.find("message \"") != std::string::npos)
    return LeftOut("layout loaded into the screen: a message shown by the step");
  if (step.find("Load cube") != std::string::npos || step.find("Load additional cube") != std::string::npos)
    return LeftOut("layout loaded into the screen: opened as a cube");
  if (it->second.Cube != WalkCubeKey(W))
    return LeftOut("layout loaded into the screen: another example, cube or fields");
  const std::string now = LayoutScreen(why);
  if (now.empty()) return LeftOut("layout loaded into the screen: loaded with " + why);
  if (now != it->second.Screen)
    Fail("the layout saved and loaded into the running slice shows another screen than it was saved from: " +
         Difference(it->second.Screen, now, "saved", "loaded"));
  Checked("layouts loaded into the screen");
  Say("layout check: the loaded layout shows the screen it was saved from");
}

bool TWalkLayoutCheck::StandardTuples(TWalkPivot& APivot, std::string& AWhy) {
  TpvxSlice& s = W.Form->MDSlice;
  if (W.HidByHand || W.NodeStatesByHand) {
    AWhy = "entries hidden or nodes expanded by hand, which a layout does not hold";
    return false;
  }
  const TWalkPivot now = WalkPivotOf(s, APivot.Rows, APivot.Cols);
  if (now.RowHeads != APivot.RowHeads || now.ColHeads != APivot.ColHeads || now.AllRows != APivot.AllRows ||
      now.AllCols != APivot.AllCols) {
    AWhy = "the screen changed after the export";
    return false;
  }
  // Without its groups: loading them into the shared cube would rebuild
  // the screen's axes. A copy that shows other cells stands for nothing.
  TMemoryStream m;
  s.SaveToStream(&m, {pvxiss_Filters});
  TpvxSlice fresh;
  fresh.SetCube(&W.Form->MDCube);
  m.SetPosition(0);
  try {
    if (!fresh.LoadFromStream(&m)) {
      AWhy = "the layout does not load";
      return false;
    }
    TakeTopNs(fresh, "standard layout");
  } catch (const std::exception& e) {
    AWhy = std::string("the layout's copy fails: ") + e.what();
    return false;
  }
  if (GridText(fresh) != GridText(s)) {
    AWhy = "a copy of the layout without its groups shows other cells";
    return false;
  }
  // Each position of the tree stands for a node, a measure and a total:
  // its members are the headers the standard layout draws over the
  // position standing for the same.
  struct TAxis {
    TpvxAxisContainer* Axis;
    int32_t Count;
    std::vector<std::vector<std::optional<std::string>>>& Tuples;
  };
  for (TAxis a : {TAxis{fresh.XAxisContainer(), APivot.Cols, APivot.ColTuples},
                  TAxis{fresh.YAxisContainer(), APivot.Rows, APivot.RowTuples}}) {
    if (a.Axis->AxisType() != at_Tree) continue;
    const TpvxVisibleAxisNodes* v = a.Axis->VisibleAxisNodes();
    if (v == nullptr || v->Count() < a.Count) {
      AWhy = "no visible nodes";
      return false;
    }
    std::vector<std::tuple<int32_t, int16_t, int16_t>> same;
    for (int32_t p = 0; p < a.Count; ++p)
      same.emplace_back(v->GetIndex(p), v->GetMeasureIndex(p), v->GetAdditionalTotalIndex(p));
    const int32_t bands = a.Axis->GetVisibleLevelCount();
    a.Axis->SetAxisType(at_Standard);
    if (a.Axis->GetVisibleLevelCount() != bands) {
      AWhy = "the standard layout has other levels";
      return false;
    }
    const TpvxVisibleAxisNodes* sv = a.Axis->VisibleAxisNodes();
    const int32_t all = sv != nullptr ? sv->Count() : 0;
    if (all > 100000) {
      AWhy = "more than 100,000 positions";
      return false;
    }
    const auto heads = WalkTuplesOf(a.Axis, all);
    if (static_cast<int32_t>(heads.size()) != all) {
      AWhy = "the standard layout's levels are not known";
      return false;
    }
    a.Tuples.clear();
    for (const auto& [cell, measure, total] : same) {
      const int32_t at = sv->GetVisibleIndex(cell, measure, total);
      if (at < 0 || at >= all) {
        AWhy = "a position the standard layout does not show";
        a.Tuples.clear();
        return false;
      }
      a.Tuples.push_back(heads[static_cast<size_t>(at)]);
    }
  }
  return true;
}

}  // namespace walk
