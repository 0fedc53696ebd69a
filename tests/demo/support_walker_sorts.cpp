// The walker's steered sorts (support_walker_steps.h): now and then a step
// sets what a sort the walk reaches only rarely by itself needs and
// chooses it where a user does, so the checks after the step judge it
// against SQL: a sort by the focused cell where the focused axis shows
// members and several measures together, and a descending sort of an axis
// field.
#include <algorithm>
#include <random>

#include "platform/pvapplication.h"
#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "tests/demo/support_walker_oracle.h"
#include "tests/demo/support_walker_steps.h"
#include "views/pvxcubegrid.h"
#include "views/pvxsliceitems.h"

namespace walk {

namespace {

// How often a step is each of the steered sorts.
constexpr double kSteerSortChance = 0.03;

// A field of this many values makes a sort worth judging, and an axis of
// it stays small.
constexpr int32_t kFewestToSort = 3, kMostToShow = 200;

bool OnRegion(const TpvxFieldsContainer* ARegion, const TpvxSliceField* AField) {
  return ARegion->Fields()->FindSliceField(AField) >= 0;
}

bool Sortable(const TpvxSliceField* AField) {
  return AField != nullptr && !AField->GetFieldName().empty() && AField->GetGroupCount() == 0 &&
         AField->GetUVCount() >= kFewestToSort && AField->GetUVCount() <= kMostToShow;
}

}  // namespace

bool TWalkSteps::SteerNow(const std::string& AKind, uint64_t ASalt) {
  if (!W.Options.Only.empty()) {
    if (W.Forced.empty() || W.Forced.front() != AKind) return false;
    W.Forced.erase(W.Forced.begin());
    return true;
  }
  if (!W.Options.Steer) return false;
  // A stream of its own: the walk's other steering draws stay as they were.
  std::mt19937_64 r(W.Options.Seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(W.Step) * 0x9E3779B97F4A7C15ull +
                    ASalt);
  return std::uniform_real_distribution<double>(0, 1)(r) < kSteerSortChance;
}

void TWalkSteps::SteerStart(const std::string& AKind) {
  Say("steer to \"" + AKind + "\" (steered)");
  CloseDropDowns();
  W.Form->Pages->SetActivePageIndex(0);
}

void TWalkSteps::ChooseAt(const std::string& AMenu, const std::string& APath, TPoint AAt) {
  FTarget = EntryKey(AMenu, APath);
  FTargetHit = false;
  FMenuSource = AMenu;
  bool handled = false;
  W.Form->MDGrid->ContextPopup(AAt, handled);
  pvxProcessEvents();
  if (!FTargetHit) Say("\"" + FTarget + "\" not offered");
  FTarget.clear();
  FTargetHit = false;
}

bool TWalkSteps::SortLayout(bool ARows) {
  // The sorted axis holds one field of a few values; every other field of
  // the axes and the measures band go to the focused axis, which shows at
  // least two measures.
  TpvxSlice& s = W.Form->MDSlice;
  TpvxAxisContainer* sorted = ARows ? s.YAxisContainer() : s.XAxisContainer();
  TpvxAxisContainer* focused = ARows ? s.XAxisContainer() : s.YAxisContainer();
  TpvxMeasuresContainer* mc = s.MeasuresContainer();
  if (!s.CubeActive() || mc->GetCount() < 2) {
    Say("fewer than two measures");
    return false;
  }
  std::vector<TpvxSliceField*> onAxes, unused;
  for (int32_t i = 0; i < s.SliceFields()->Count(); ++i) {
    TpvxSliceField* f = s.SliceFields()->GetItem(i);
    if (OnRegion(s.XAxisContainer(), f) || OnRegion(s.YAxisContainer(), f))
      onAxes.push_back(f);
    else if (!OnRegion(s.PageContainer(), f))
      unused.push_back(f);
  }
  std::vector<TpvxSliceField*> keep;
  for (TpvxSliceField* f : onAxes.empty() ? unused : onAxes)
    if (Sortable(f)) keep.push_back(f);
  if (keep.empty() && !onAxes.empty())
    for (TpvxSliceField* f : unused)
      if (Sortable(f)) keep.push_back(f);
  if (keep.empty()) {
    Say("no field of a few values to sort");
    return false;
  }
  TpvxSliceField* kept = Pick(keep);
  std::vector<TpvxSliceField*> members;
  for (int32_t i = 0; i < sorted->FieldCount(); ++i)
    if (TpvxSliceField* f = (*sorted->Fields())[i]->SliceField(); f != kept) members.push_back(f);
  TpvxSliceField* added = nullptr;
  const int32_t stay = focused->FieldCount() - (OnRegion(focused, kept) ? 1 : 0);
  if (members.empty() && stay == 0) {
    std::vector<TpvxSliceField*> more;
    for (TpvxSliceField* f : unused)
      if (f != kept && Sortable(f)) more.push_back(f);
    if (!more.empty()) added = Pick(more);
  }
  // The band after a field at least: the measures then take turns with
  // the members.
  const int32_t fields = stay + static_cast<int32_t>(members.size()) + (added != nullptr ? 1 : 0);
  const auto band = static_cast<int16_t>(fields == 0 ? 0 : 1 + Below(fields));
  Say(std::string(ARows ? "rows" : "columns") + " of field \"" + kept->GetFieldName() + "\" alone, " +
      std::to_string(members.size()) + " field(s) moved beside the measures band at " + std::to_string(band) +
      (added != nullptr ? ", field \"" + added->GetFieldName() + "\" added there" : std::string()));
  s.InBracket(TpvxChangesInSlice(), [&] {
    sorted->AppendField(kept, "", "");
    for (TpvxSliceField* f : members) focused->AppendField(f, "", "");
    if (added != nullptr) focused->AppendField(added, "", "");
    focused->InsertMeasuresField(std::min<int16_t>(band, static_cast<int16_t>(focused->FieldCount())));
    for (int32_t i = 0; i < mc->GetCount() && mc->GetVisibleCount() < 2; ++i)
      if (!mc->GetMeasure(i)->Visible()) mc->GetMeasure(i)->SetVisible(true);
  });
  pvxProcessEvents();
  return true;
}

bool TWalkSteps::SteerToFocusedSort() {
  // A sort by the focused cell sorts by the node the cell stands for.
  // Where the focused axis shows members and several measures together
  // the cell's place on the screen and that node's index differ; a walk
  // reaches such a layout with this sort only now and then by itself.
  static const std::string kKind = "a sort by the focused cell across members and measures";
  if (!SteerNow(kKind, 1)) return false;
  SteerStart(kKind);
  // Rows sorted by the focused column, or columns by the focused row.
  const bool rows = Chance(0.5);
  if (!SortLayout(rows)) return true;
  const TpvxSlice& s = W.Form->MDSlice;
  TpvxSliceDataZone* d = W.Form->MDGrid->DataZone();
  // A focused cell SQL can state, on a member of the focused axis; where
  // any, one whose place differs from its node's index, where the sort
  // must map the one to the other.
  const TpvxVisibleAxisNodes& along = *(rows ? s.XAxisContainer() : s.YAxisContainer())->VisibleAxisNodes();
  std::vector<std::pair<int32_t, int32_t>> cells, moved;
  for (int32_t c = 0; c < std::min(d->GetColCount(), 12); ++c)
    for (int32_t r = 0; r < std::min(d->GetRowCount(), 24); ++r) {
      TWalkCell at;
      std::string why;
      if (!WalkCellOf(s, c, r, at, why)) continue;
      const bool focusedIsBase = at.BaseIsX == rows;
      if ((focusedIsBase ? at.BaseLevel : at.SecondLevel) < 0 || (focusedIsBase ? at.BaseAdd : at.SecondAdd) >= 0)
        continue;
      cells.emplace_back(c, r);
      const int32_t place = rows ? c : r;
      if (place < along.Count() && along.GetIndex(place) != place) moved.emplace_back(c, r);
    }
  if (!moved.empty()) cells = moved;
  if (cells.empty()) {
    Say("no data cell of a member SQL can state");
    return true;
  }
  const auto [c, r] = Pick(cells);
  Say("focus data cell (" + std::to_string(c) + "," + std::to_string(r) + ")");
  d->SelectCell(c, r, true);
  pvxProcessEvents();
  const TRect at = d->DataPointToRect(DataPoint(c, r)), cb = d->GetClientBounds();
  if (at.Right <= at.Left) {
    Say("the focused cell is not on the screen");
    return true;
  }
  ChooseAt("data menu", Res(rows ? "sSortByYSelection" : "sSortByXSelection"),
           {cb.Left + at.Left + 3, cb.Top + at.Top + 3});
  return true;
}

bool TWalkSteps::SteerToDescending() {
  // "Descending" chosen from the button's menu of a field on an axis
  // whose order the walker judges (its first two levels, sorted by values
  // or totals, no Top-N): a walk chooses it only now and then by itself.
  static const std::string kKind = "a descending sort of an axis field";
  if (!SteerNow(kKind, 2)) return false;
  SteerStart(kKind);
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> buttons;
  for (TpvxSliceItemsZone* z : {g->YDimsZone(), g->XDimsZone()})
    for (int32_t i = 0; i < z->GetItemCount(); ++i) {
      TpvxAxisField* f = pvxFieldItemAs<TpvxAxisField>(pvxFieldItemOf(z->GetItem(i)));
      TpvxAxisContainer* ax = z == g->YDimsZone() ? g->Slice()->YAxisContainer() : g->Slice()->XAxisContainer();
      if (f == nullptr || ax->DefaultTypeSort() == md_tsa_BySelected || f->SliceField() == nullptr ||
          f->SliceField()->GetGroupCount() > 0 || (f->TopNProcessor() != nullptr && f->TopNProcessor()->Active()))
        continue;
      for (int16_t l = 0; l < std::min<int16_t>(ax->AxisTree().LevelCount(), 2); ++l)
        if (ax->FieldOfLevel(l) == f && WalkMostMembersUnderOneParent(ax, l) > 1) buttons.emplace_back(z, i);
    }
  if (buttons.empty()) {
    Say("no field of an axis whose order is judged");
    return true;
  }
  const auto [z, i] = Pick(buttons);
  const TRect r = z->GetItemRect(i), cb = z->GetClientBounds();
  TPoint p = ItemPoint(z, i);
  if (!z->BoundingRect().Contains(p)) p = {cb.Left + (r.Left + r.Right) / 2, cb.Top + (r.Top + r.Bottom) / 2};
  Say("right-click field button " + std::to_string(i) + " of the " + (z == g->YDimsZone() ? "rows" : "columns"));
  ChooseAt("field menu", Res("sSort") + " > " + Res("sDescending"), p);
  return true;
}

}  // namespace walk
