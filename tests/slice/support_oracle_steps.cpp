// The changes of the oracle's random runs, each what a user does through
// the grid, its menus and its dialogs: fields to the axes and the filter
// area, measures of every aggregate function, filters, single-value mode,
// Top-N, groups, hidden and collapsed entries, sorts, display modes, the
// measures band, tree-like axes, total positions. Change n of a seed draws
// its numbers from its own stream, so a replay of some changes of a run
// repeats each of them as it was drawn.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "slice/pvxtraversal.h"
#include "support_oracle.h"
#include "support_oracle_random.h"

namespace oracle {

namespace {

// Draws one random change and applies it to a slice. ApplyStep opens the stream of the step,
// gathers slice, data and stream in this context and picks a change by weights that follow the
// state of the slice. The change draws its numbers, builds a text that tells them, and hands text
// and action to Act; the action itself draws nothing, so the text is complete before the slice is
// touched. A change that finds nothing to work on answers a text in parentheses and leaves the
// slice alone. The context holds references, so it must not outlive the call of ApplyStep.
struct TStepContext {
  TpvxSlice& S;
  const TData& D;
  TRng& R;
  int32_t Step;
  const std::function<void(const std::string&)>& Announce;
  TLeftOut& LeftOut;
};

// Tells what the change is about to do (a change that crashes the
// program is told by what it was doing), does it, and answers the text.
template <class F>
std::string Act(TStepContext& C, const std::string& AText, F&& AAction) {
  // The announcer may be an empty function, and calling an empty one throws.
  if (C.Announce) C.Announce(AText);
  AAction();
  return AText;
}

// Each call takes one draw, so a change that needs the same axis twice keeps the pointer instead
// of calling again.
TpvxAxisContainer* AnAxis(TStepContext& C) { return C.R.Chance(0.5) ? C.S.XAxisContainer() : C.S.YAxisContainer(); }
// Compares identity only: whatever is neither the column nor the row axis is told as the filter
// area.
const char* Name(TpvxSlice& S, const TpvxFieldsContainer* A) {
  return A == S.XAxisContainer() ? "columns" : A == S.YAxisContainer() ? "rows" : "filter area";
}

// The nodes an axis would show with these fields: the product of their
// value counts, capped.
double AxisWidth(const TData& D, const TpvxFieldsContainer* A, int32_t AExtra) {
  // A field without a column in the data leaves the product as it is. AExtra is a column about to
  // be added, or -1 for none; its count is multiplied in even when its field already stands on
  // this axis. Two fields of 10 and 20 values and an extra one of 5 give 1000.
  double w = 1;
  for (int32_t i = 0; i < A->FieldCount(); ++i) {
    const TpvxSliceField* f = A->Fields()->GetItem(i)->SliceField();
    const int32_t c = f != nullptr ? D.ColumnOf(f->GetFieldName()) : -1;
    if (c >= 0) w *= static_cast<double>(D.Columns[static_cast<size_t>(c)].Values.size());
  }
  if (AExtra >= 0) w *= static_cast<double>(D.Columns[static_cast<size_t>(AExtra)].Values.size());
  // The cap keeps the result bounded however many fields there are; it lies far above the limits
  // AddField compares with, so it changes no decision there.
  return std::min(w, 1e9);
}

// Draws a column, date parts included, then a target: two in five each for columns and rows, one
// in five for the filter area.
std::string AddField(TStepContext& C) {
  const int32_t col = C.R.Int(static_cast<int32_t>(C.D.Columns.size()));
  TpvxSliceField* f = C.S.GetSliceFieldByName(C.D.Columns[static_cast<size_t>(col)].Name);
  const uint64_t where = C.R.Below(5);
  TpvxFieldsContainer* target = where < 2   ? static_cast<TpvxFieldsContainer*>(C.S.XAxisContainer())
                                : where < 4 ? static_cast<TpvxFieldsContainer*>(C.S.YAxisContainer())
                                            : static_cast<TpvxFieldsContainer*>(C.S.PageContainer());
  // One more than the field count, so the place after the last field can be drawn too and an empty
  // container still has position 0.
  const int32_t pos = C.R.Int(target->FieldCount() + 1);
  if (target != C.S.PageContainer()) {
    // Wide axes make grids no check can read: a field goes to an axis
    // only while both axes stay within some thousands of members.
    auto* other = target == C.S.XAxisContainer() ? C.S.YAxisContainer() : C.S.XAxisContainer();
    // The target is measured with the new field, the other axis as it stands. With 2000 members on
    // the other axis, 60 here give 120000 and pass, while 80 give 160000 and are refused. The
    // filter area adds no members to the grid and is not measured.
    const double mine = AxisWidth(C.D, target, col), theirs = AxisWidth(C.D, other, -1);
    if (mine > 3000 || mine * theirs > 150000) return "(no field: the axis would be too wide)";
  }
  return Act(C, "field " + f->GetFieldName() + " to the " + Name(C.S, target) + " at " + std::to_string(pos), [&] {
    if (target != C.S.PageContainer())
      static_cast<TpvxAxisContainer*>(target)->InsertDimension(f, pos);
    else
      static_cast<TpvxPageContainer*>(target)->InsertFilterField(f, pos, "", "");
  });
}

// One in five goes to the filter area; the rest is split evenly, two in five for each axis. The
// container is chosen before its count is known, so an empty one ends the change even if another
// holds fields.
std::string RemoveField(TStepContext& C) {
  TpvxFieldsContainer* a = C.R.Chance(0.2)   ? static_cast<TpvxFieldsContainer*>(C.S.PageContainer())
                           : C.R.Chance(0.5) ? static_cast<TpvxFieldsContainer*>(C.S.XAxisContainer())
                                             : static_cast<TpvxFieldsContainer*>(C.S.YAxisContainer());
  if (a->FieldCount() == 0) return "(no field to remove)";
  const int16_t i = static_cast<int16_t>(C.R.Int(a->FieldCount()));
  // Copied before the action, since index i no longer means this field once it is removed.
  const std::string name = a->Fields()->GetItem(i)->SliceField()->GetFieldName();
  return Act(C, "field " + name + " out of the " + Name(C.S, a), [&] { a->RemoveFieldByIndex(i); });
}

// The list is drawn from evenly, so a repeated entry is a weight. Integers and other numeric kinds
// without af_Mul have 15 entries, three of them af_Sum, which makes a sum one draw in five; text
// and dates keep to the seven common functions.
std::vector<TpvxAgrFunc> FunctionsOf(TKind AKind) {
  std::vector<TpvxAgrFunc> common = {af_Count,      af_CountOfUnique, af_Min,         af_Max,
                                     af_FirstValue, af_LastValue,     af_ListOfUnique};
  if (AKind == TKind::Text || AKind == TKind::Date) return common;
  for (TpvxAgrFunc f : {af_Sum, af_Sum, af_Sum, af_Avg, af_Variance, af_StdDev, af_VarianceS, af_StdDevS})
    common.push_back(f);
  if (AKind == TKind::Float) common.push_back(af_Mul);
  return common;
}

// A negative column stands for the records themselves or for a field the data has no column for;
// both are counted, and no number is drawn. Otherwise af_None comes up now and then, beside the
// functions that fit the kind of the column.
TpvxAgrFunc AFunction(TStepContext& C, int32_t AColumn) {
  if (AColumn < 0) return af_Count;
  if (C.R.Chance(0.02)) return af_None;
  const std::vector<TpvxAgrFunc> f = FunctionsOf(C.D.Columns[static_cast<size_t>(AColumn)].Kind);
  return f[static_cast<size_t>(C.R.Int(static_cast<int32_t>(f.size())))];
}

std::string AddMeasure(TStepContext& C) {
  TpvxMeasuresContainer* mc = C.S.MeasuresContainer();
  // The limit holds only for measures added here; a layout made by StartLayout begins above it,
  // and then this change adds nothing until enough measures are deleted.
  if (mc->GetCount() >= 5) return "(no measure: five are enough)";
  // A measure of a column of the records (not of a date part).
  const int32_t col = C.R.Chance(0.1) ? -1 : C.R.Int(C.D.RecordColumns());
  TpvxSliceField* f = col < 0 ? nullptr : C.S.GetSliceFieldByName(C.D.Columns[static_cast<size_t>(col)].Name);
  const TpvxAgrFunc func = AFunction(C, col);
  // Named after the step, so measures added by different steps of a run differ in name, and a
  // replayed step gives its measure the same name again.
  const std::string caption = "m" + std::to_string(C.Step);
  // Axis and place of the band are drawn even if the band already stands on an axis and they go
  // unused, so the number of draws does not depend on that.
  TpvxAxisContainer* band = AnAxis(C);
  const int16_t at = static_cast<int16_t>(C.R.Chance(0.5) ? 0 : 99);
  return Act(
      C, "measure " + caption + ": " + EnumToName(func) + " of " + (f != nullptr ? f->GetFieldName() : "records"), [&] {
        // Measure and band are put in place within one update. Whether the band is on an axis is
        // asked after the measure is added, so a band that already has its place is not moved.
        C.S.BeginUpdate();
        mc->AddMeasure(f, caption, caption, func);
        if (!mc->InAxis()) band->InsertMeasuresField(at);
        C.S.EndUpdate();
      });
}

std::string ChangeMeasure(TStepContext& C) {
  TpvxMeasuresContainer* mc = C.S.MeasuresContainer();
  // With no measure there is nothing to change, so one is added from the same stream. ApplyStep
  // gives this change no weight in that state; the test keeps the draw of an index below valid for
  // other callers.
  if (mc->GetCount() == 0) return AddMeasure(C);
  const int16_t i = static_cast<int16_t>(C.R.Int(mc->GetCount()));
  TpvxMeasureField* m = mc->GetMeasure(i);
  // A measure of the records has no slice field and gets -1, which leaves AFunction only af_Count
  // to answer.
  const int32_t col = m->SliceField() != nullptr ? C.D.ColumnOf(m->SliceField()->GetFieldName()) : -1;
  switch (C.R.Below(6)) {
    case 0: return Act(C, "measure " + std::to_string(i) + " deleted", [&] { mc->DeleteMeasure(i); });
    case 1: {
      const TpvxAgrFunc f = AFunction(C, col);
      return Act(C, "measure " + std::to_string(i) + " aggregates by " + EnumToName(f), [&] { m->SetAgrFunc(f); });
    }
    case 2:
    case 3: {
      // Relies on the display modes being numbered from 0 without a gap up to 7; a change to that
      // enumeration has to be followed here.
      const auto d = static_cast<TpvxDisplayAs>(C.R.Below(8));
      return Act(C, "measure " + std::to_string(i) + " shown as " + EnumToName(d), [&] { m->SetDisplayAs(d); });
    }
    case 4:
      return Act(C, "measure " + std::to_string(i) + (m->Visible() ? " hidden" : " shown"),
                 [&] { m->SetVisible(!m->Visible()); });
    default: {
      // May equal i, so a move of a measure onto its own place is tried as well.
      const int16_t to = static_cast<int16_t>(C.R.Int(mc->GetCount()));
      return Act(C, "measure " + std::to_string(i) + " moved to " + std::to_string(to),
                 [&] { mc->MoveMeasure(i, to); });
    }
  }
}

// A field the filter changes usually stands on an axis or in the filter
// area; now and then one that stands nowhere.
TpvxSliceField* AFilteredField(TStepContext& C) {
  // Gathers the fields of both axes and the filter area, then draws one of them in 85 of 100
  // cases. Otherwise, or when nothing is shown, it draws from all columns, which can still hit a
  // field that is shown.
  std::vector<TpvxSliceField*> shown;
  for (TpvxFieldsContainer* a : {static_cast<TpvxFieldsContainer*>(C.S.XAxisContainer()),
                                 static_cast<TpvxFieldsContainer*>(C.S.YAxisContainer()),
                                 static_cast<TpvxFieldsContainer*>(C.S.PageContainer())})
    for (int32_t i = 0; i < a->FieldCount(); ++i) shown.push_back(a->Fields()->GetItem(i)->SliceField());
  if (!shown.empty() && C.R.Chance(0.85))
    return shown[static_cast<size_t>(C.R.Int(static_cast<int32_t>(shown.size())))];
  return C.S.GetSliceFieldByName(
      C.D.Columns[static_cast<size_t>(C.R.Int(static_cast<int32_t>(C.D.Columns.size())))].Name);
}

// Values are told by their index among the unique values of the field, 0 to n - 1. The cases that
// need one value stop when the field has none, since there is no index to draw.
std::string Filter(TStepContext& C) {
  TpvxSliceField* f = AFilteredField(C);
  const int32_t n = f->GetUVCount();
  const std::string name = f->GetFieldName();
  switch (C.R.Below(7)) {
    case 0: return Act(C, "every value of " + name + " passes", [&] { f->SetAllFilter(); });
    case 1: return Act(C, "no value of " + name + " passes", [&] { f->SetNoneFilter(); });
    case 2: return Act(C, "the filter of " + name + " inverted", [&] { f->InverseFilter(); });
    case 3: {
      if (n == 0) return "(no value to leave out)";
      const int32_t v = C.R.Int(n);
      return Act(C, "value " + std::to_string(v) + " of " + name + " out", [&] { f->SetUVFilterOf(v, false); });
    }
    case 4: {
      if (n == 0) return "(no value to keep)";
      const int32_t v = C.R.Int(n);
      return Act(C, "single value " + std::to_string(v) + " of " + name, [&] {
        // The mode is switched before the index is set, so the value is chosen in single-value
        // mode.
        f->SetUVFilterType(uvft_Single);
        f->SetUVSingleIndex(v);
      });
    }
    case 5: return Act(C, "the filter of " + name + " back to a set", [&] { f->SetUVFilterType(uvft_Set); });
    default: {
      // The share of passing values is itself drawn, so one change lets nearly all values pass and
      // another nearly none. The answers are drawn into a list here, outside the action, which
      // then only sets them.
      const double keep = C.R.Real();
      std::vector<bool> pass;
      for (int32_t uv = 0; uv < n; ++uv) pass.push_back(C.R.Chance(keep));
      return Act(C, "some values of " + name + " pass", [&] {
        // Sets the values one by one inside one update of the field's filter, so they belong to a
        // single change.
        f->BeginUpdateFieldFilter();
        for (int32_t uv = 0; uv < n; ++uv) f->SetUVFilterOf(uv, pass[static_cast<size_t>(uv)]);
        f->EndUpdateFieldFilter();
      });
    }
  }
}

// Every filter back to letting every value pass, as the filter area's
// reset does: a long run whose filters let no record pass any more shows
// nothing.
std::string ResetFilters(TStepContext& C) {
  // Runs over all fields of the slice, not only those on an axis or in the filter area, because
  // AFilteredField also filters fields that stand nowhere. The filter manager brackets the loop,
  // so start and stop must stay paired.
  return Act(C, "every filter reset", [&] {
    C.S.FilterManager()->StartChangeExt();
    for (int32_t i = 0; i < C.S.GetSliceFieldCount(); ++i) {
      TpvxSliceField* f = C.S.GetSliceField(i);
      // A field in single-value mode goes back to a set first; only then is every value let
      // through.
      if (f->GetUVFilterType() == uvft_Single) f->SetUVFilterType(uvft_Set);
      f->SetAllFilter();
    }
    C.S.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  });
}

// Without a measure or without a field on the drawn axis there is nothing to rank, so the change
// turns Top-N off instead. It does the same in 15 of 100 cases otherwise, which lets conditions go
// away again during a run.
std::string TopN(TStepContext& C) {
  TpvxMeasuresContainer* mc = C.S.MeasuresContainer();
  TpvxAxisContainer* a = AnAxis(C);
  if (C.R.Chance(0.15) || mc->GetCount() == 0 || a->FieldCount() == 0) {
    return Act(C, "every Top-N off", [&] { C.S.TopNs()->ClearTopN(); });
  }
  TpvxAxisField* f = a->Fields()->GetItem(C.R.Int(a->FieldCount()));
  const int32_t m = C.R.Int(mc->GetCount());
  const TpvxTopType type = C.R.Chance(0.7) ? ttMax : ttMin;
  // From 0 to 3, so a Top-N that keeps no entry is among the cases.
  const int32_t count = C.R.Int(4);
  const bool others = C.R.Chance(0.5);
  return Act(C,
             std::string("Top-N ") + (type == ttMax ? "most " : "least ") + std::to_string(count) + " of " +
                 f->SliceField()->GetFieldName() + " on the " + Name(C.S, a) + " by measure " + std::to_string(m) +
                 (others ? " with others" : ", filtering"),
             [&] { C.S.TopNs()->SetTopN(f, mc->GetMeasure(m), type, count, others); });
}

std::string Group(TStepContext& C) {
  const int32_t col = C.R.Int(C.D.RecordColumns());
  // Only a field backed by a cube field has a dictionary to hold groups; the cast gives null for
  // the other kinds, and for a field that was not found.
  auto* f =
      dynamic_cast<TpvxCommonSliceCubeField*>(C.S.GetSliceFieldByName(C.D.Columns[static_cast<size_t>(col)].Name));
  if (f == nullptr || f->CubeField() == nullptr) return "(no field to group)";
  TpvxBaseUniqueValues* d = f->CubeField()->Dictionary();
  const int32_t n = f->GetUVCount();
  // One value leaves nothing to group, and beyond 60 values a group of at most five would hardly
  // show.
  if (n < 2 || n > 60) return "(no group: " + f->GetFieldName() + " has " + std::to_string(n) + " values)";
  if (C.Announce) C.Announce("groups of " + f->GetFieldName());
  // Grouping is switched on before the manager is asked for, and outside Act, which is why the
  // field is announced on its own above. It stays on even if the change then deletes a group.
  if (!d->WithGroup()) d->SetWithGroup(true);
  TpvxCommonGroupManager* g = d->GetGroupManager();
  // While groups exist, 30 of 100 changes delete one, 14 take a value out (a fifth of the other
  // 70), and 56 make a new group. With no group yet the change makes one without drawing for the
  // other two.
  if (g->GroupCount() > 0 && C.R.Chance(0.3)) {
    const int32_t i = C.R.Int(g->GroupCount());
    return Act(C, "group " + std::to_string(i) + " of " + f->GetFieldName() + " deleted", [&] { g->DeleteGroup(i); });
  }
  if (g->GroupCount() > 0 && C.R.Chance(0.2)) {
    const int32_t v = C.R.Int(n);
    return Act(C, "value " + std::to_string(v) + " of " + f->GetFieldName() + " out of its group",
               [&] { g->RemoveUVFromGroup(v); });
  }
  const std::string caption = "g" + std::to_string(C.Step);
  std::vector<int32_t> values;
  // One to five values, fewer if the field has fewer: n = 3 gives 1 to 3. They are drawn
  // independently, so a value can come twice and the group can hold fewer different values than
  // its text tells.
  const int32_t k = 1 + C.R.Int(std::min(n, 5));
  for (int32_t i = 0; i < k; ++i) values.push_back(C.R.Int(n));
  return Act(C, "group " + caption + " of " + std::to_string(k) + " values of " + f->GetFieldName(), [&] {
    // The index of the new group is known only once it exists, so it is taken inside the action
    // and the values are added after it.
    const int32_t index = g->CreateGroup(caption)->Index;
    for (int32_t v : values) g->AddUVInGroup(v, index);
  });
}

// A header cell of an axis as the grid's menus see it.
bool AHeader(TStepContext& C, TpvxAxisContainer* A, TpvxSliceDrawHeader& AOut) {
  // Gathers the headers of all visible levels and draws one evenly. Without a visible level or
  // node it answers false, leaves AOut as it was and draws nothing.
  std::vector<TpvxSliceDrawHeader> all;
  const int16_t last = static_cast<int16_t>(A->GetVisibleLevelCount() - 1);
  if (last < 0 || A->GetVisibleNodeCount() == 0) return false;
  A->TraverseAxis(0, last, 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
    all.push_back(R);
    // True once more than 4000 headers are gathered, which bounds the list; on a larger axis the
    // draw is therefore among the first ones only.
    return all.size() > 4000;
  });
  if (all.empty()) return false;
  AOut = all[static_cast<size_t>(C.R.Int(static_cast<int32_t>(all.size())))];
  return true;
}

std::string HideOrCollapse(TStepContext& C) {
  TpvxAxisContainer* a = AnAxis(C);
  // Of ten numbers, 0 shows everything hidden, 1 to 3 hide one entry, 4 to 7 expand or collapse
  // one, and 8 and 9 do so for a whole band. All but the first need a header to work on.
  const uint64_t what = C.R.Below(10);
  if (what == 0) {
    return Act(C, std::string("every hidden entry of the ") + Name(C.S, a) + " shown", [&] { a->ShowAllHidden(); });
  }
  TpvxSliceDrawHeader d;
  if (!AHeader(C, a, d)) return "(no header)";
  // The grand total belongs to no band of fields and is addressed as level -1; other headers give
  // the level of their place in the tree.
  const int16_t level = d.CellProperties.Contains(pca_GrandTotal) ? int16_t(-1) : d.TreeRect.Level;
  const std::string which = "'" + d.Text + "' (band " + std::to_string(level) + ", node " +
                            std::to_string(d.NodeIndex) + ", measure " + std::to_string(d.MeasureIndex) + ") of the " +
                            Name(C.S, a);
  if (what < 4) {
    return Act(C, "hide " + which, [&] { a->SetHidden(level, d.NodeIndex, d.MeasureIndex); });
  }
  if (what < 8) {
    // The direction follows the state of the cell: a collapsed one is expanded, and any other is
    // asked to collapse, whether or not it has anything below it.
    const bool expand = d.CellProperties.Contains(pca_Collapsed);
    return Act(C, (expand ? "expand " : "collapse ") + which,
               [&] { a->SetExpanded(level, d.NodeIndex, d.MeasureIndex, expand); });
  }
  // Here only the band of the drawn header counts; its node and measure play no part.
  const bool expand = C.R.Chance(0.5);
  return Act(C,
             (expand ? "expand every node of band " : "collapse every node of band ") + std::to_string(level) +
                 " of the " + Name(C.S, a),
             [&] { a->SetExpandedLevel(level, expand); });
}

// Focuses a data cell, as a click in the grid does.
std::string Focus(TStepContext& C) {
  const int32_t cols = C.S.GetColCount(), rows = C.S.GetRowCount();
  if (cols == 0 || rows == 0) return "(no cell to focus)";
  const int32_t col = C.R.Int(cols), row = C.R.Int(rows);
  TpvxMeasureCell cell;
  // The selection needs the measure the cell shows beside its column and row, so the cell is read
  // first.
  C.S.GetMeasureCell(col, row, cell);
  return Act(C, "focus on cell " + std::to_string(col) + "," + std::to_string(row),
             [&] { C.S.InternalSetSelectedVis(cell.MeasureIndex, col, row); });
}

std::string Sort(TStepContext& C) {
  TpvxAxisContainer* a = AnAxis(C);
  const uint64_t what = C.R.Below(6);
  // Numbers 0 and 1 turn round the order of one field. On an axis without fields they fall through
  // to the sorts of the whole axis below.
  if (what < 2 && a->FieldCount() > 0) {
    TpvxAxisField* f = a->Fields()->GetItem(C.R.Int(a->FieldCount()));
    const TpvxSortDirection d = f->SortDirection() == pvsd_Asc ? pvsd_Desc : pvsd_Asc;
    return Act(C, f->SliceField()->GetFieldName() + (d == pvsd_Desc ? " descending" : " ascending"),
               [&] { f->SetSortDirection(d); });
  }
  // A cell is focused before the sort type is set, as a sort by the selected cell depends on the
  // selection. Focus runs as an action of its own; if there is no cell its text says so, and the
  // sort is still set.
  const std::string focus = Focus(C);
  // Number 2 sorts by axis value, 3 by total, 4 and 5 by the selected cell; 0 and 1 arrive here
  // only from an axis without fields and also sort by axis value.
  const TpvxTypeSortAxis t = what < 3 ? md_tsa_ByAxisValue : what < 4 ? md_tsa_ByTotalValue : md_tsa_BySelected;
  return Act(C, focus + ", then the " + Name(C.S, a) + " sorted " + EnumToName(t), [&] { a->SetDefaultTypeSort(t); });
}

std::string Layout(TStepContext& C) {
  TpvxAxisContainer* a = AnAxis(C);
  switch (C.R.Below(7)) {
    case 0:
    case 1: {
      // Half the draws ask for the front; the rest take any place from 0 to after the last field,
      // so the front comes up more often still.
      const int16_t pos = static_cast<int16_t>(C.R.Chance(0.5) ? 0 : C.R.Int(a->FieldCount() + 1));
      return Act(C, "measures band to the " + std::string(Name(C.S, a)) + " at " + std::to_string(pos),
                 [&] { a->InsertMeasuresField(pos); });
    }
    case 2: {
      const TpvxAxisType t = a->AxisType() == at_Tree ? at_Standard : at_Tree;
      return Act(C, std::string("the ") + Name(C.S, a) + (t == at_Tree ? " tree-like" : " standard"),
                 [&] { a->SetAxisType(t); });
    }
    case 3: {
      if (a->FieldCount() == 0) return "(no field)";
      TpvxAxisField* f = a->Fields()->GetItem(C.R.Int(a->FieldCount()));
      // Relies on the total positions being numbered 0 to 2, as does the grand total below.
      const auto p = static_cast<TpvxTotalPosition>(C.R.Below(3));
      return Act(C, "totals of " + f->SliceField()->GetFieldName() + " " + EnumToName(p),
                 [&] { f->SetTotalPosition(p); });
    }
    case 4: {
      const auto p = static_cast<TpvxTotalPosition>(C.R.Below(3));
      return Act(C, std::string("grand total of the ") + Name(C.S, a) + " " + EnumToName(p),
                 [&] { a->SetGrandTotalPosition(p); });
    }
    case 5:
      return Act(C, std::string("the total of a single value ") + (C.S.HideTotalForSingleValue() ? "shown" : "hidden"),
                 [&] { C.S.SetHideTotalForSingle(!C.S.HideTotalForSingleValue()); });
    default:
      // Clearing throws the whole layout away, so only one in ten of these cases does it and the
      // others transpose.
      if (C.R.Chance(0.1)) return Act(C, "layout cleared", [&] { C.S.Clear(); });
      return Act(C, "transposed", [&] { C.S.Transpose(); });
  }
}

// Saves the layout with its filters, changes a filter, and loads the
// layout back into the running slice: it shows again what it showed at
// the save (the values that pass included, whatever mode the fields'
// filters are in).
std::string LayoutBack(TStepContext& C) {
  // The view is compared with the one before the save, so an active condition would count as a
  // difference. The change is spent on switching Top-N off, and a later one can do the round trip.
  if (C.S.TopNs()->ActiveCount() > 0) {
    // The layout keeps no Top-N condition.
    return Act(C, "every Top-N off", [&] { C.S.TopNs()->ClearTopN(); });
  }
  const TView before = ReadView(C.S, C.D, false);
  TMemoryStream saved;
  if (C.Announce) C.Announce("the layout saved");
  C.S.SaveToStream(&saved, {pvxiss_Filters});
  // The change between save and load comes from the same stream. It may find nothing to do; the
  // layout is loaded back all the same.
  const std::string between = Filter(C);
  if (C.Announce) C.Announce("the layout loaded back after: " + between);
  // After the save the stream stands at its end, and loading from there would find nothing to
  // read.
  saved.SetPosition(0);
  if (!C.S.LoadFromStream(&saved)) throw TMismatch("layout back", "the saved layout does not load");
  TView after = ReadView(C.S, C.D, false);
  // The records the filter manager lets pass against those the fields'
  // filters let pass, counted here from the records.
  int32_t passing = 0;
  // For each column a table by value id, true where the filter leaves the value out. Negative ids
  // in the list stand for no entry of the column and are skipped, as they cannot index the table.
  std::vector<std::vector<bool>> out(C.D.Columns.size());
  for (size_t c = 0; c < out.size(); ++c) {
    out[c].assign(C.D.Columns[c].Values.size(), false);
    for (int32_t id : after.Excluded[c])
      if (id >= 0) out[c][static_cast<size_t>(id)] = true;
  }
  // A record passes only if none of its values, in whatever column, is left out. With ids 0, 1, 0
  // in one column and 0, 0, 1 in another, and id 1 left out of both, only the first record passes
  // and the count is 1.
  for (int32_t r = 0; r < C.D.Rows; ++r) {
    bool pass = true;
    for (size_t c = 0; c < out.size() && pass; ++c)
      pass = !out[c][static_cast<size_t>(C.D.Ids[c][static_cast<size_t>(r)])];
    passing += pass;
  }
  // Checked before the views are compared, so a filter manager that disagrees with the fields'
  // filters is told as such and not as a difference of cells.
  if (C.S.FilterManager()->GetGoodRecCount() != passing)
    throw TMismatch("layout loaded back, records", std::to_string(C.S.FilterManager()->GetGoodRecCount()) +
                                                       " records pass where the filters let " +
                                                       std::to_string(passing) + " pass (after " + between + ")");
  try {
    // What the comparison leaves out goes to a list of its own and is dropped, so it does not
    // reach the list of the run.
    TLeftOut unused;
    CheckReloaded(C.D, before, after, false, unused);
  } catch (const TMismatch& m) {
    // Thrown anew to add which filter change came between save and load; without it the message
    // would not tell what the load had to undo.
    throw TMismatch("layout loaded back, " + m.Check, std::string(m.what()) + " (after " + between + ")");
  }
  return "the layout saved, " + between + ", the layout loaded back";
}

}  // namespace

// Gives data with long rows a fixed layout before the random changes: one field on each axis and
// twelve measures, more than AddMeasure would ever reach. Other data starts as it is. The column
// names must exist in the long-row data.
void StartLayout(TpvxSlice& ASlice, const TData& AData) {
  if (!AData.LongRows) return;
  TpvxMeasuresContainer* mc = ASlice.MeasuresContainer();
  auto field = [&](const char* AName) { return ASlice.GetSliceFieldByName(AName); };
  ASlice.BeginUpdate();
  ASlice.YAxisContainer()->AddDimension(field("Tone"));
  ASlice.XAxisContainer()->AddDimension(field("Grade"));
  const std::pair<const char*, TpvxAgrFunc> measures[] = {
      {"Amount", af_Avg},     {"Shade", af_CountOfUnique}, {"Amount", af_Sum},      {"Ratio", af_Min},
      {"Qty", af_Max},        {"Amount", af_Variance},     {"Ratio", af_StdDev},    {"Qty", af_VarianceS},
      {"Amount", af_StdDevS}, {"Label", af_FirstValue},    {"Shade", af_LastValue}, {nullptr, af_Count}};
  // An entry without a name counts the records and passes no field. Captions are s and the number
  // of measures so far, so they cannot meet the m captions of AddMeasure.
  for (const auto& [name, func] : measures) {
    const std::string caption = std::string("s") + std::to_string(mc->GetCount());
    mc->AddMeasure(name != nullptr ? field(name) : nullptr, caption, caption, func);
  }
  if (!mc->InAxis()) ASlice.XAxisContainer()->InsertMeasuresField(0);
  ASlice.EndUpdate();
}

const std::vector<TKnownFault>& KnownFaults() {
  // None now; an entry names a fault found and not mended yet, and what it
  // does, beside a CheckKnownFault at the check that finds it.
  static const std::vector<TKnownFault> known;
  // The list is a local static, so the reference stays valid for callers after the return.
  return known;
}

// Answers whether the check of a known fault is to run. If not, the fault is noted in ALeftOut, so
// a skipped check still shows in the account of the run.
bool CheckKnownFault(const char* AName, TLeftOut& ALeftOut) {
  const char* v = std::getenv("PV_ORACLE_CHECK");
  const std::string check = v != nullptr ? v : "";
  // Commas around both list and name make only whole names match: in "ab,c" the name c is found
  // and b is not. Spaces are not trimmed, so "ab, c" does not select c.
  if (check == "all" || ("," + check + ",").find("," + std::string(AName) + ",") != std::string::npos) return true;
  ALeftOut.Add(std::string("a known fault left unchecked (PV_ORACLE_CHECK=all checks it): ") + AName);
  return false;
}

std::string ApplyStep(TpvxSlice& ASlice, const TData& AData, uint64_t ASeed, int32_t AStep,
                      const std::function<void(const std::string&)>& AAnnounce, TLeftOut& ALeftOut) {
  // The stream depends on seed and step alone, not on how much earlier steps drew.
  TRng r(ASeed, static_cast<uint64_t>(AStep) + 1);
  TStepContext c{ASlice, AData, r, AStep, AAnnounce, ALeftOut};
  const int32_t fields = ASlice.XAxisContainer()->FieldCount() + ASlice.YAxisContainer()->FieldCount();
  const int32_t measures = ASlice.MeasuresContainer()->GetCount();
  // The weights lean to a layout with fields and measures.
  struct TChoice {
    int Weight;
    std::string (*Apply)(TStepContext&);
  };
  // Weights are read from the slice as it stands before the change. Few fields, no measure or no
  // passing record raise the weight of the change that mends it, and a weight of 0 rules a change
  // out.
  const TChoice choices[] = {
      {fields < 2 ? 30 : 8, AddField},
      {fields > 3 ? 10 : 3, RemoveField},
      {measures == 0 ? 30 : 6, AddMeasure},
      {measures > 0 ? 10 : 0, ChangeMeasure},
      {10, Filter},
      {ASlice.FilterManager()->GetGoodRecCount() == 0 && AData.Rows > 0 ? 40 : 1, ResetFilters},
      {5, TopN},
      {3, Group},
      {9, HideOrCollapse},
      {6, Sort},
      {3, Focus},
      {7, Layout},
      {3, LayoutBack},
  };
  int total = 0;
  for (const TChoice& ch : choices) total += ch.Weight;
  // The pick walks down the list, less each weight it passes. An empty slice with passing records
  // has a total of 110: a pick of 62 becomes 32 after AddField and 29 after RemoveField, which is
  // below 30, so AddMeasure is applied.
  int pick = r.Int(total);
  for (const TChoice& ch : choices) {
    if (pick < ch.Weight) return ch.Apply(c);
    pick -= ch.Weight;
  }
  return "(nothing)";
}

}  // namespace oracle
