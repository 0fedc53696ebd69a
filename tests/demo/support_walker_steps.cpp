/*
 * Plays one user action at a time on the demo form: opening examples, selecting cells, dragging
 * fields, working drop-downs, double-clicking cells. DoStep chooses the action, and the step then
 * draws its own target, logs it with Say and drives the controls through their mouse, key and
 * popup calls. Most steps first switch to the page they need, because an earlier step may have
 * left another one active. A drag is split in parts that share state: StepDrag picks the source,
 * DropPoint or SteerOthersTopN the target, and DropAt moves and drops, reading FDragIsField and
 * FDropOnHeaders on the way. Steered steps take their entry from W.Forced or draw from W.RngSteer
 * instead of waiting for chance.
 */
#include "tests/demo/support_walker_steps.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "editors/pvxfieldlist.h"
#include "platform/native/pvinputwidget.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "views/pvxcubegrid.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxpopupwindow.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

namespace walk {

namespace {

// The order must match kWeights, which is indexed by these values. skCount only sizes that table
// and is no step of its own.
enum TStepKind : uint8_t {
  skExample,
  skAppend,
  skContext,
  skToolbar,
  skMainMenu,
  skSelect,
  skDrag,
  skPopup,
  skZoom,
  skDetails,
  skExport,
  skPage,
  skFieldList,
  skEdit,
  skCount
};
// How often each kind is drawn.
const int kWeights[skCount] = {4, 2, 30, 14, 3, 10, 8, 10, 2, 4, 6, 2, 3, 0};

// The scripted mouse state of a drag, installed for one step; gone again
// however the step ends.
struct TInputScope {
  TInputScope() {
    // The drags here move the mouse 10 pixels, well past this threshold.
    State.Threshold = 4;
    pvxSetInputState(&State);
  }
  ~TInputScope() { pvxSetInputState(nullptr); }
  // The installed pointer refers to this object's own State, and a copy's destructor would
  // uninstall it while the first scope is still in use.
  TInputScope(const TInputScope&) = delete;
  TInputScope& operator=(const TInputScope&) = delete;
  TScriptedInputState State;
};


}  // namespace

// Tries the sources of a step in a fixed order: a forced final entry, the steered steps, a one in
// ten chance of an edit, and last the weighted draw. The first that applies is the whole step.
void TWalkSteps::DoStep() {
  // A step of the final phase (or its replay) names its entry.
  if (!W.Forced.empty() && W.Forced.front().rfind("final:", 0) == 0) {
    // Skips the six characters of "final:", so "final:abc" gives "abc". The entry is removed
    // before StepFinal runs, so one that is offered nowhere is used up as well.
    const std::string key = W.Forced.front().substr(6);
    W.Forced.erase(W.Forced.begin());
    Say("steer to \"final:" + key + "\" (steered)");
    if (!StepFinal(key)) Say("offered nowhere");
    return;
  }
  // A steering method returns true when it has used up the step, even if it found nothing to work
  // on. The later ones are then not asked.
  if (SteerToFocusedSort() || SteerToDescending() || SteerToOthersTopN()) return;
  {
    // The scope spans the draw and, on a hit, the whole of StepEdit. It has ended by the time the
    // kind is rolled.
    TLaterStream later(W);
    if (Chance(0.1)) return StepEdit();
  }
  int total = 0;
  for (int w : kWeights) total += w;
  // The weights cut the range of the roll into stretches: 0 to 3 is an example, 4 and 5 an append,
  // 6 to 35 a context step. A roll of 5 loses 4 for the first kind, and the remaining 1 is below
  // the 2 of skAppend. A weight of 0, as skEdit has, is never hit, so edits come from the chance
  // above.
  int roll = Below(total);
  int kind = 0;
  while (roll >= kWeights[kind]) roll -= kWeights[kind++];
  switch (static_cast<TStepKind>(kind)) {
    case skExample: StepExample(); break;
    case skAppend: StepAppend(); break;
    case skContext: StepContext(); break;
    case skToolbar: StepToolbar(false); break;
    case skMainMenu: StepMainMenu(); break;
    case skSelect: StepSelect(); break;
    case skDrag: StepDrag(); break;
    case skPopup: StepPopup(); break;
    case skZoom: StepZoom(); break;
    case skDetails:
      StepDetails();
      // Runs even when StepDetails found no cell to click, and then works from whatever selection
      // the grid has.
      DetailsShown();
      break;
    case skExport: StepToolbar(true); break;
    case skPage: StepPage(); break;
    case skFieldList: StepFieldList(); break;
    case skEdit: StepEdit(); break;
    case skCount: break;
  }
}

// Adds a node before its children, at every depth, so branches as well as leaves can be picked as
// examples.
void TWalkSteps::CollectNodes(TTreeNode* ANode, std::vector<TTreeNode*>& AOut) {
  AOut.push_back(ANode);
  for (int32_t i = 0; i < TTreeView::ChildCount(ANode); ++i) CollectNodes(TTreeView::Child(ANode, i), AOut);
}

void TWalkSteps::StepExample() {
  std::vector<TTreeNode*> nodes;
  for (int32_t i = 0; i < W.Form->Tree->TopCount(); ++i) CollectNodes(W.Form->Tree->TopNode(i), nodes);
  if (nodes.empty()) return Say("no example");
  // The click on the tree takes the activation from an open drop-down,
  // which closes first.
  CloseDropDowns();
  // Both marks are cleared before the new node is selected. A press that lands on the headers in
  // StepDrag sets NodeStatesByHand again.
  W.HidByHand = false;
  W.NodeStatesByHand = false;
  TTreeNode* n = Pick(nodes);
  Say("open example \"" + TTreeView::NodeText(n) + "\"");
  W.Form->SelectNode(n);
  pvxProcessEvents();
}

// Only buttons that are visible and enabled are candidates, since a user could press no others.
void TWalkSteps::StepAppend() {
  std::vector<TButton*> buttons;
  for (TButton* b : {W.Form->Button1.get(), W.Form->Button2.get(), W.Form->Button3.get(), W.Form->Button4.get(),
                     W.Form->Button5.get(), W.Form->Button6.get(), W.Form->Button7.get(), W.Form->Button8.get()})
    if (b != nullptr && b->Visible() && b->Enabled()) buttons.push_back(b);
  if (buttons.empty()) return Say("no append button shown");
  TButton* b = Pick(buttons);
  Say("press \"" + b->Caption() + "\"");
  W.Form->Pages->SetActivePageIndex(0);
  b->Click();
}

// Picks a random header cell and gives a point just inside its corner, in grid coordinates.
// Returns false when the zone has no cells or the point cannot be seen; in the second case P and
// AText are already filled. The layout is brought up to date first because the cells are read from
// it.
bool TWalkSteps::HeaderPoint(TpvxSliceCustomAxisZone* Z, TPoint& P, std::string& AText) {
  Z->EnsureLayout();
  if (Z->Cells().Count() == 0) return false;
  const TpvxCellInfo* c = Z->Cells().Items(Below(Z->Cells().Count()));
  const TRect cb = Z->GetClientBounds();
  // Cell rectangles count from the zone's client area: with the client area at 100 and the cell at
  // 40, X becomes 143.
  P = {cb.Left + c->BoundingRect().Left + 3, cb.Top + c->BoundingRect().Top + 3};
  AText = c->Data.Text;
  const TpvxSliceGrid* g = W.Form->MDGrid.get();
  // The point must lie in the zone and in the grid, because a zone can reach past the grid's edge.
  if (Z->BoundingRect().Contains(P) && TRect(0, 0, g->Width(), g->Height()).Contains(P)) return true;
  Say(std::string(Z == g->XAxisZone() ? "column" : "row") + " header \"" + Shorten(AText) + "\" not on the screen");
  return false;
}

// Gives a random data cell and a point 3 pixels inside it. Returns false when there are no cells
// or the chosen one has no width.
bool TWalkSteps::DataPoint_(TPoint& P, int32_t& ACol, int32_t& ARow) {
  TpvxSliceDataZone* d = W.Form->MDGrid->DataZone();
  if (d->GetColCount() <= 0 || d->GetRowCount() <= 0) return false;
  // Draws from the first 12 columns and 20 rows at most: 5 columns give 0 to 4, 300 columns give 0
  // to 11.
  ACol = Below(std::min(d->GetColCount(), 12));
  ARow = Below(std::min(d->GetRowCount(), 20));
  const TRect r = d->DataPointToRect(DataPoint(ACol, ARow));
  const TRect cb = d->GetClientBounds();
  if (r.Right <= r.Left) return false;
  P = {cb.Left + r.Left + 3, cb.Top + r.Top + 3};
  return true;
}

// The zones come in the order rows, columns, filters.
std::vector<TpvxSliceItemsZone*> TWalkSteps::ItemZones() {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  return {g->YDimsZone(), g->XDimsZone(), g->PageDimsZone()};
}

// The item rectangle is relative to the zone's client area; the result is in grid coordinates, 5
// pixels inside the button, as the grid's mouse methods are given it.
TPoint TWalkSteps::ItemPoint(TpvxSliceCustomItemsZone* AZone, int32_t AIndex) {
  const TRect r = AZone->GetItemRect(AIndex);
  const TRect cb = AZone->GetClientBounds();
  return {cb.Left + r.Left + 5, cb.Top + r.Top + 5};
}

// Selects in one of five equally likely ways: a cell, a block, a column, a row or everything.
// Sometimes the selection is then copied.
void TWalkSteps::StepSelect() {
  W.Form->Pages->SetActivePageIndex(0);
  TpvxSliceDataZone* d = W.Form->MDGrid->DataZone();
  const int32_t cols = d->GetColCount(), rows = d->GetRowCount();
  if (cols <= 0 || rows <= 0) return Say("nothing to select");
  const int how = Below(5);
  if (how == 0) {
    const int32_t c = Below(cols), r = Below(rows);
    Say("select cell (" + std::to_string(c) + "," + std::to_string(r) + ")");
    d->SelectCell(c, r, true);
  } else if (how == 1) {
    const int32_t c = Below(std::min(cols, 10)), r = Below(std::min(rows, 20));
    // The block grows by up to 3 columns and 5 rows, one focus move at a time. A draw of 0 and 0
    // makes no move and leaves the start cell.
    const int32_t dx = Below(4), dy = Below(6);
    Say("select from (" + std::to_string(c) + "," + std::to_string(r) + ") by " + std::to_string(dx) + "," +
        std::to_string(dy));
    d->StartSelectionAt(c, r, false);
    for (int32_t i = 0; i < dx; ++i) d->CellFocusedMove(1, 0, true);
    for (int32_t i = 0; i < dy; ++i) d->CellFocusedMove(0, 1, true);
  } else if (how == 2) {
    const int32_t c = Below(cols);
    Say("select column " + std::to_string(c));
    d->SelectCol(c);
  } else if (how == 3) {
    const int32_t r = Below(rows);
    Say("select row " + std::to_string(r));
    d->SelectRow(r);
  } else {
    Say("select all");
    d->SelectAll();
  }
  // Now and then the selection copied as a user copies it.
  TLaterStream later(W);
  if (!Chance(0.25)) return;
  Say("Ctrl+C");
  W.MarkClipboard();
  uint16_t key = 'C';
  d->KeyDown(key, ssCtrl);
}

// Of six equal draws two go to a field button or an empty area, and one each to the row headers,
// the column headers, below the last row and off the grid. A header draw without a visible header
// also ends off the grid. FDropOnHeaders tells DropAt whether a header was hit.
TPoint TWalkSteps::DropPoint(std::string& AWhere) {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  const int where = Below(6);
  FDropOnHeaders = false;
  if (where <= 1) {
    std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
    for (TpvxSliceItemsZone* z : ItemZones()) {
      for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
      // An empty zone enters with index -1 so that it can still receive a field. Each zone thus
      // adds at least one entry, and Pick has something to choose from.
      if (z->GetItemCount() == 0) items.emplace_back(z, -1);
    }
    auto [z, i] = Pick(items);
    if (i < 0) {
      const TRect cb = z->GetClientBounds();
      AWhere = "an empty button area";
      return {cb.Left + 10, (cb.Top + cb.Bottom) / 2};
    }
    const TPoint p = ItemPoint(z, i);
    AWhere = "field button " + std::to_string(i);
    // ItemPoint lies 5 pixels inside the button, and the shift runs from -10 to 19. The drop
    // therefore falls between 5 pixels left of the button's edge and 24 pixels right of it, which
    // covers places before, on and after a narrow button.
    return {p.X + Below(30) - 10, p.Y};
  }
  TPoint p;
  std::string text;
  if (where == 2 && HeaderPoint(g->YAxisZone(), p, text)) {
    AWhere = "row header \"" + Shorten(text) + "\"";
    FDropOnHeaders = true;
    return p;
  }
  if (where == 3 && HeaderPoint(g->XAxisZone(), p, text)) {
    AWhere = "column header \"" + Shorten(text) + "\"";
    FDropOnHeaders = true;
    return p;
  }
  if (where == 4) {
    AWhere = "below the last row";
    return {40, g->Height() - 40};
  }
  AWhere = "off the grid";
  // DropAt takes a negative X as a drop with no target control.
  return {-500, -500};
}

// Moves the running drag to the point, lets events run and then drops. The move comes first so
// that Accepted already speaks for this target when the header check reads it.
void TWalkSteps::DropAt(TPoint P, const std::string& AWhere) {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  Say("drop on " + AWhere);
  TControl* target = P.X < 0 ? nullptr : static_cast<TControl*>(g);
  const TPoint sp = P.X < 0 ? TPoint{-500, -500} : g->ClientToScreen(P);
  DragManager()->MouseMove(sp, target);
  pvxProcessEvents();
  // Handling events can end the drag, and there is then no item left to drop.
  if (DragManager()->Item() == nullptr) return Say("the drag ended before the drop");
  // The header cells take a field as its band does, after the last level.
  if (FDropOnHeaders && FDragIsField && !DragManager()->Accepted())
    Defer("a field dragged over the " + AWhere + " is refused");
  DragManager()->Drop(sp, target);
}

namespace {

// A field of an axis or the filter area with a Top-N that keeps an
// "others" member.
bool HasOthersTopN(TpvxSliceItemsZone* AZone, int32_t AIndex) {
  // An item that is no axis field, such as the measures, gives a null pointer here and so the
  // answer false.
  const TpvxAxisField* f = pvxFieldItemAs<TpvxAxisField>(pvxFieldItemOf(AZone->GetItem(AIndex)));
  const TpvxTopNProcessor* p = f != nullptr ? f->TopNProcessor() : nullptr;
  return p != nullptr && p->Active() && p->CreateOthers();
}

}  // namespace

// Gives the largest number of plain members any single parent has on the level: parents with 3 and
// 5 members give 5. A level missing from either tree, or one with groups, gives 0, which the
// caller treats as nothing to limit.
int32_t WalkMostMembersUnderOneParent(const TpvxAxisContainer* AAxis, int16_t ALevel) {
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  if (source == nullptr || ALevel >= tree.LevelCount() || ALevel >= source->LevelCount()) return 0;
  const TpvxSourceTreeLevel& s = source->Level(ALevel);
  if (s.LevelType == pvATLT_HasGroup) return 0;
  std::map<int32_t, int32_t> perParent;
  int32_t most = 0;
  // Only simple value nodes count, so totals and other node types do not raise the figure.
  for (const TpvxAxisTreeNode& n : tree.Level(ALevel).Nodes)
    if (s.NodeType[static_cast<size_t>(n.SSelfNode)] == pvATNT_SimpleValue)
      most = std::max(most, ++perParent[n.IndParent]);
  return most;
}

bool TWalkSteps::SteerToOthersTopN() {
  // A Top-N with its others member on a level of more members than it
  // keeps: the others' cells are then judged against SQL. A walk reaches
  // one only now and then by itself, so while no axis shows one, now and
  // then a step sets one.
  static const std::string kKind = "an others Top-N on an axis";
  // With Options.Only set nothing is drawn: the step runs only when its own entry is at the front
  // of W.Forced, and any other entry stays for its owner.
  if (!W.Options.Only.empty()) {
    if (W.Forced.empty() || W.Forced.front() != kKind) return false;
    W.Forced.erase(W.Forced.begin());
  } else {
    // With steering off the condition stops before the draw, so RngSteer does not advance.
    if (!W.Options.Steer || std::uniform_real_distribution<double>(0, 1)(W.RngSteer) >= 0.05) return false;
    TpvxSliceGrid* g = W.Form->MDGrid.get();
    for (TpvxSliceItemsZone* z : {g->YDimsZone(), g->XDimsZone()})
      for (int32_t i = 0; i < z->GetItemCount(); ++i)
        if (HasOthersTopN(z, i)) return false;
  }
  Say("steer to \"" + kKind + "\" (steered)");
  W.Form->Pages->SetActivePageIndex(0);
  std::vector<std::tuple<TpvxAxisField*, int32_t>> fields;
  for (TpvxAxisContainer* ax : {W.Form->MDSlice.YAxisContainer(), W.Form->MDSlice.XAxisContainer()})
    for (int16_t l = 0; l < ax->AxisTree().LevelCount(); ++l) {
      TpvxAxisField* f = ax->FieldOfLevel(l);
      const TpvxSliceField* sf = f != nullptr ? f->SliceField() : nullptr;
      if (sf == nullptr || sf->GetGroupCount() > 0) continue;
      const int32_t most = WalkMostMembersUnderOneParent(ax, l);
      // Neighbouring levels of the same field make one entry, with the count from the first of
      // them that has more than one member.
      if (most > 1 && (fields.empty() || std::get<0>(fields.back()) != f)) fields.emplace_back(f, most);
    }
  if (fields.empty() || !pvxSliceGridDialogs().ShowTopN) {
    Say("no level with more than one member");
    return true;
  }
  const auto& [f, most] = Pick(fields);
  // Gives 1 to most - 1, so the largest parent always has at least one member left for the others:
  // 5 members allow 1 to 4, and 2 members allow only 1. This relies on the test for more than one
  // member above.
  W.SteerTopNCount = 1 + Below(most - 1);
  Say("Top-N of field \"" + f->SliceField()->GetFieldName() + "\", " + std::to_string(W.SteerTopNCount) + " of up to " +
      std::to_string(most) + " members");
  pvxSliceGridDialogs().ShowTopN(W.Form->MDGrid.get(), f);
  // The count is set only while ShowTopN runs, so a Top-N dialog opened by a later step does not
  // find it.
  W.SteerTopNCount = 0;
  return true;
}

// Replaces the button StepDrag picked with one that has an others Top-N, and returns where to drop
// it. Without a result AZone and AIndex are untouched, and the random choice stands.
std::optional<std::pair<TPoint, std::string>> TWalkSteps::SteerOthersTopN(TpvxSliceItemsZone*& AZone, int32_t& AIndex) {
  // A field with an "others" Top-N moved to the filter area keeps it, and
  // brings it back when it returns: now and then such a move, each way.
  static const std::string kToFilters = "an others Top-N to the filter area", kBack = "an others Top-N back";
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  std::string kind;
  if (!W.Options.Only.empty()) {
    if (W.Forced.empty() || (W.Forced.front() != kToFilters && W.Forced.front() != kBack)) return std::nullopt;
    kind = W.Forced.front();
    // The entry is consumed here, even if no button turns out to match.
    W.Forced.erase(W.Forced.begin());
  } else {
    // Six in ten drags go on to look for such a button, and half of those look in each direction.
    if (!W.Options.Steer || std::uniform_real_distribution<double>(0, 1)(W.RngSteer) >= 0.6) return std::nullopt;
    kind = std::uniform_real_distribution<double>(0, 1)(W.RngSteer) < 0.5 ? kToFilters : kBack;
  }
  TpvxSliceItemsZone* const from[] = {g->YDimsZone(), g->XDimsZone()};
  // Toward the filters, rows are searched before columns and the first match wins. On the way back
  // only the filter area is searched, and the field goes to the rows.
  for (TpvxSliceItemsZone* z : kind == kToFilters ? std::vector<TpvxSliceItemsZone*>(from, from + 2)
                                                  : std::vector<TpvxSliceItemsZone*>{g->PageDimsZone()})
    for (int32_t i = 0; i < z->GetItemCount(); ++i) {
      if (!HasOthersTopN(z, i)) continue;
      AZone = z;
      AIndex = i;
      Say("steer to \"" + kind + "\" (steered)");
      TpvxSliceItemsZone* to = kind == kToFilters ? g->PageDimsZone() : g->YDimsZone();
      const TRect cb = to->GetClientBounds();
      if (to->GetItemCount() == 0)
        return std::make_pair(TPoint{cb.Left + 10, (cb.Top + cb.Bottom) / 2}, "an empty button area");
      const int32_t last = to->GetItemCount() - 1;
      const TPoint p = ItemPoint(to, last);
      return std::make_pair(TPoint{p.X + 10, p.Y}, "field button " + std::to_string(last));
    }
  return std::nullopt;
}

// Starts a drag from a field button or from a row of the fields drop-down, then drops it at a
// steered or random place. Each way out clears the scripted input first and closes drop-downs
// where one may be open, so the next step starts from a quiet grid.
void TWalkSteps::StepDrag() {
  W.Form->Pages->SetActivePageIndex(0);
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  TInputScope scope;
  TScriptedInputState& input = scope.State;
  std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
  for (TpvxSliceItemsZone* z : ItemZones())
    for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
  // With no buttons at all the chance is not drawn and the drag comes from the drop-down.
  const bool fromButtons = !items.empty() && Chance(0.6);
  // Stays false for a drag from the drop-down, so DropAt does not report a refusal by the headers
  // for it.
  FDragIsField = false;
  std::optional<std::pair<TPoint, std::string>> steeredDrop;
  if (fromButtons) {
    auto [z, i] = Pick(items);
    // z and i are passed by reference, so everything below works on the steered button when there
    // is one.
    steeredDrop = SteerOthersTopN(z, i);
    FDragIsField = dynamic_cast<TpvxMeasuresContainer*>(z->GetItem(i)) == nullptr;
    const TPoint p = ItemPoint(z, i);
    Say("drag field button " + std::to_string(i) + " of " +
        (z == g->YDimsZone()   ? "rows"
         : z == g->XDimsZone() ? "columns"
                               : "filters"));
    input.Shift = ssLeft;
    g->MouseDown(mbLeft, ssLeft, p.X, p.Y);
    // Zoomed far out a button may lie past its zone's edge: the press
    // lands on the zone beside it. On the headers the click (let go below)
    // may collapse or expand a node, a state no layout holds.
    if (TZone* at = g->LastMouseZone(); at != z) {
      const bool headers = at == g->XAxisZone() || at == g->YAxisZone();
      Say(std::string("the button lies off its zone: the press lands on ") +
          (headers ? "the headers" : "the zone beside it"));
      W.NodeStatesByHand |= headers;
    }
    g->MouseMove(ssLeft, p.X + 10, p.Y);
    // The button counts as released only after the move, because the drag has to start while it is
    // held.
    input.Shift = 0;
    pvxProcessEvents();
    // Where no drag starts the user lets the button go, which ends the
    // grid's capture of the mouse (a sizing, a press on a button).
    if (DragManager()->Item() == nullptr) g->MouseUp(mbLeft, 0, p.X + 10, p.Y);
  } else {
    // From the fields drop-down of the field list button.
    g->FieldsZone()->DropDown(0);
    pvxProcessEvents();
    auto* popup = dynamic_cast<TpvxCustomNodePopup*>(g->FieldsZone()->PopupWindow());
    if (popup == nullptr) {
      pvxSetInputState(nullptr);
      return Say("the fields drop-down did not open");
    }
    W.Dialogs.insert("popup: fields");
    const int32_t rows = popup->GetRowCount();
    if (rows == 0) {
      // True closes as a cancel, the same value PlayWithPopup passes for one.
      popup->CloseUp(true);
      pvxSetInputState(nullptr);
      return Say("no field to drag");
    }
    const int32_t row = Below(rows);
    const TRect rr = popup->GetRowRect(row);
    Say("drag row " + std::to_string(row) + " of the fields drop-down");
    const int32_t x = rr.Left + 30, y = (rr.Top + rr.Bottom) / 2;
    input.Shift = ssLeft;
    popup->MouseDown(mbLeft, ssLeft, x, y);
    popup->MouseMove(ssLeft, x + 10, y);
    input.Shift = 0;
  }
  pvxProcessEvents();
  if (DragManager()->Item() == nullptr) {
    pvxSetInputState(nullptr);
    CloseDropDowns();
    return Say("no drag started");
  }
  std::string where;
  // DropPoint is called only when the target is not steered, so a steered drop makes none of its
  // random draws.
  const TPoint at = steeredDrop ? steeredDrop->first : DropPoint(where);
  DropAt(at, steeredDrop ? steeredDrop->second : where);
  // An item still present after DropAt would carry the drag into the next step.
  if (DragManager()->Item()) DragManager()->Cancel();
  pvxSetInputState(nullptr);
  CloseDropDowns();
}

// Opens the field list window, picks one of its nodes and either adds it by button, one time in
// three, or drags it to a random point. Half the time the window stays open for the steps that
// follow.
void TWalkSteps::StepFieldList() {
  W.Form->Pages->SetActivePageIndex(0);
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  if (!pvxSliceGridDialogs().ShowFieldList) return Say("no field list");
  Say("show the field list");
  pvxSliceGridDialogs().ShowFieldList(g);
  W.Dialogs.insert("window: field list");
  TpvxFieldEditor* e = pvxFieldEditorOf(g);
  pvxProcessEvents();
  if (e == nullptr || e->Form() == nullptr) return Say("no field list window");
  TpvxFieldForm* f = e->Form();
  const std::vector<std::string> texts = f->NodeTexts();
  if (texts.empty()) return Say("empty field list");
  // Node texts can start with spaces, which are stripped before the text is looked up.
  std::string pick = Pick(texts);
  while (!pick.empty() && pick.front() == ' ') pick.erase(pick.begin());
  f->SelectByText(pick);
  const int how = Below(3);
  if (how == 0) {
    // Its add button, to a random area.
    if (f->AreaList->Count() > 0) f->AreaList->SetItemIndex(Below(f->AreaList->Count()));
    Say("add \"" + Shorten(pick) + "\" to area " + std::to_string(f->AreaList->ItemIndex()));
    f->AddBtnClick();
  } else {
    TInputScope scope;
    Say("drag \"" + Shorten(pick) + "\" from the field list");
    // False means the node cannot be dragged, and no drop point is drawn for it.
    if (f->FieldTreeStartDrag(true)) {
      std::string where;
      const TPoint at = DropPoint(where);
      DropAt(at, where);
    } else {
      Say("no drag (not a field)");
    }
    if (DragManager()->Item()) DragManager()->Cancel();
  }
  if (Chance(0.5)) {
    Say("hide the field list");
    e->Hide();
  }
}

// Closes every drop-down of the slice grid, its status band and the sources table as cancelled, so
// none of them applies a pending change. Without a form there is nothing to close.
void TWalkSteps::CloseDropDowns() {
  if (!W.Form) return;
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  for (TpvxSliceCustomItemsZone* z :
       {static_cast<TpvxSliceCustomItemsZone*>(g->YDimsZone()), static_cast<TpvxSliceCustomItemsZone*>(g->XDimsZone()),
        static_cast<TpvxSliceCustomItemsZone*>(g->PageDimsZone()),
        static_cast<TpvxSliceCustomItemsZone*>(g->FieldsZone())})
    if (z->PopupWindow() != nullptr) z->PopupWindow()->CloseUp(true);
  if (g->StatusZone()->PopupWindow() != nullptr) g->StatusZone()->PopupWindow()->CloseUp(true);
  if (W.Form->CubeGrid->DataZone()->PopupWindow() != nullptr)
    W.Form->CubeGrid->DataZone()->PopupWindow()->CloseUp(true);
  pvxProcessEvents();
}

// Works an open popup as a user might: up to three changes to its nodes, perhaps a footer button,
// then OK or, three times in ten, cancel. For a field's filter the model is told of each action,
// so that at the end it can judge the filter left behind.
void TWalkSteps::PlayWithPopup(TpvxPopupWindow* APopup, const std::string& AName) {
  if (APopup == nullptr) return Say(AName + " did not open");
  W.Dialogs.insert("popup: " + AName);
  pvxProcessEvents();
  // Becomes null once the popup's widget is destroyed. Any action below may close the popup, so
  // this is tested before APopup is used again.
  QPointer<QWidget> alive = pvxQt(APopup->Widget());
  // A field's filter drop-down: its clicks make the filter it must leave.
  std::optional<TWalkFilterDropDown> model;
  if (auto* fp = dynamic_cast<TpvxFilterPopup*>(APopup); fp != nullptr && AName == "filter")
    model.emplace(W, fp->Field());
  if (auto* np = dynamic_cast<TpvxCustomNodePopup*>(APopup)) {
    TpvxCustomNodeProvider* p = np->DataProvider();
    const int32_t n = p != nullptr ? p->GetVisibleNodeCount() : 0;
    const int32_t changes = n == 0 ? 0 : Below(4);
    for (int32_t k = 0; k < changes && alive; ++k) {
      const TpvxPopupNode node = p->GetVisibleByIndex(Below(n));
      if (node.IsEmpty()) continue;
      const TpvxNodeKind kind = p->GetNodeKind(node);
      const std::string text = p->GetNodeText(node);
      if (kind == nkCheck) {
        const bool on = p->GetNodeState(node) == cbChecked;
        Say(std::string(on ? "uncheck" : "check") + " \"" + Shorten(text, 30) + "\"");
        // The model hears of the change before the popup makes it, using the text read beforehand.
        if (model) model->Toggle(text, !on);
        p->SetNodeState(node, on ? cbUnchecked : cbChecked);
      } else if (kind == nkRadio) {
        Say("choose \"" + Shorten(text, 30) + "\"");
        if (model) model->Choose(text);
        p->SetSingleCheck(node);
      } else if (p->IsTreeLike() && Chance(0.5)) {
        Say("expand \"" + Shorten(text, 30) + "\"");
        p->SetNodeExpanded(node, !p->GetNodeExpanded(node));
      } else if (Chance(0.3)) {
        Say("default action on \"" + Shorten(text, 30) + "\"");
        if (model) model->Off("a default action on a value");
        p->PerformDefaultNodeAction(node);
        pvxProcessEvents();
      }
    }
  }
  if (alive && !APopup->Closed() && !APopup->FooterControls().empty() && Chance(0.5)) {
    const int32_t i = Below(static_cast<int32_t>(APopup->FooterControls().size()));
    if (auto* b = dynamic_cast<TpvxPopupButton*>(APopup->FooterControls()[static_cast<size_t>(i)].get())) {
      Say("footer button \"" + b->Hint + "\"");
      if (model) model->Footer(b->Hint);
      b->DoClick();
      pvxProcessEvents();
    }
  }
  bool cancel = false;
  // A popup that an earlier action closed gets neither OK nor cancel; the model is told so through
  // open.
  const bool open = alive && !APopup->Closed();
  if (open) {
    cancel = Chance(0.3);
    Say(cancel ? "cancel" : "OK");
    APopup->CloseUp(cancel);
  }
  pvxProcessEvents();
  if (model) model->Closed(cancel, open);
}

// Two of the five draws open the Top-N list, and one each opens a field button, the field list
// button and the fields of the sources table.
void TWalkSteps::StepPopup() {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  W.Form->Pages->SetActivePageIndex(0);
  const int which = Below(5);
  if (which == 0) {
    std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
    for (TpvxSliceItemsZone* z : ItemZones())
      for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
    if (items.empty()) return Say("no field button to drop down");
    auto [z, i] = Pick(items);
    const bool measures = dynamic_cast<TpvxMeasuresContainer*>(z->GetItem(i)) != nullptr;
    Say(std::string("drop down ") + (measures ? "the measures" : "a field's filter") + " (button " + std::to_string(i) +
        ")");
    z->DropDown(i);
    pvxProcessEvents();
    TpvxPopupWindow* w = z->PopupWindow();
    // (The chance is drawn only where a menu is there, as a replay does.)
    bool menu = measures && w != nullptr && w->PopupMenu != nullptr && Chance(0.3);
    // Steering is asked only when the popup has a menu and the chance above did not choose it.
    if (!menu && measures && w != nullptr && w->PopupMenu != nullptr && SteerToMenu("measure popup menu")) {
      menu = true;
      Say("open \"measure popup menu\" (steered)");
    }
    if (menu) {
      auto* mp = dynamic_cast<TpvxMeasurePopup*>(w);
      if (mp != nullptr && mp->DataProvider()->GetVisibleNodeCount() > 0) {
        W.Dialogs.insert("popup: measures");
        // The menu is prepared for a random visible measure before it is shown.
        mp->PreparePopupMenuFor(
            mp->DataProvider()->GetVisibleByIndex(Below(mp->DataProvider()->GetVisibleNodeCount())));
        FMenuSource = "measure popup menu";
        mp->Menu()->Popup(0, 0);
        pvxProcessEvents();
        // The menu command may have closed the popup or put another in its place, so the pointer
        // is read again instead of keeping w.
        if (z->PopupWindow() == nullptr) return;
        w = z->PopupWindow();
      }
    }
    PlayWithPopup(w, measures ? "measures" : "filter");
  } else if (which == 1) {
    Say("drop down the field list button");
    g->FieldsZone()->DropDown(0);
    PlayWithPopup(g->FieldsZone()->PopupWindow(), "fields");
  } else if (which == 2) {
    W.Form->Pages->SetActivePageIndex(2);
    Say("drop down the sources table's fields");
    W.Form->CubeGrid->DataZone()->DropDown();
    PlayWithPopup(W.Form->CubeGrid->DataZone()->PopupWindow(), "cube fields");
  } else {
    Say("drop down the Top-N list of the status bar");
    g->StatusZone()->DropDown();
    PlayWithPopup(g->StatusZone()->PopupWindow(), "Top-N");
  }
}

// Clicks the scale button of the status band, turning the scale on first if it is off.
void TWalkSteps::StepZoom() {
  TpvxSliceGrid* g = W.Form->MDGrid.get();
  W.Form->Pages->SetActivePageIndex(0);
  TpvxSliceStatusZone* s = g->StatusZone();
  if (!s->HasScale()) {
    Say("status bar shows no scale; scale on");
    s->SetHasScale(true);
  }
  // The section rectangles are read only after a repaint, since the scale may just have been
  // switched on.
  g->Invalidate();
  pvxProcessEvents();
  if (s->SectionRects().size() < 3) return Say("no scale section");
  const TRect r = s->SectionRects()[2];
  const TPoint p{r.Left + 5, (r.Top + r.Bottom) / 2};
  Say("click the scale button");
  s->MouseMove(0, p.X, p.Y);
  s->MouseDown(mbLeft, ssLeft, p.X, p.Y);
  s->MouseUp(mbLeft, 0, p.X, p.Y);
}

// Double-clicks the middle of a random data cell after checking that this cell really lies under
// the point. The point DataPoint_ gives is not used, only its column and row.
void TWalkSteps::StepDetails() {
  W.Form->Pages->SetActivePageIndex(0);
  TpvxSliceDataZone* d = W.Form->MDGrid->DataZone();
  TPoint p;
  int32_t c, r;
  if (!DataPoint_(p, c, r)) return Say("no data cell to double-click");
  // Selecting scrolls the cell into view: its point is taken after that,
  // or the double click lands where another cell (or none) now is.
  d->SelectCell(c, r, true);
  // The selection is read back, so the cell clicked and counted is the one the grid really
  // selected.
  c = d->Selection().Start.X;
  r = d->Selection().Start.Y;
  const TRect at = d->DataPointToRect(DataPoint(c, r)), cb = d->GetClientBounds();
  // Its middle: zoomed out, a cell may be only a few pixels high. Zoomed
  // in, the headers may leave the cells no room: nothing to click then.
  p = {cb.Left + (at.Left + at.Right) / 2, cb.Top + (at.Top + at.Bottom) / 2};
  // The zone's methods take coordinates relative to the zone: with the zone at 200, a grid X of
  // 250 becomes 50. A different cell under the point means the chosen one is hidden.
  const TDataPoint hit = d->PointToDataPoint({p.X - d->Left(), p.Y - d->Top()});
  if (hit.X != c || hit.Y != r)
    return Say("data cell (" + std::to_string(c) + "," + std::to_string(r) + ") not shown to double-click");
  // Counted before the double click, for the same cell.
  W.DetailRecords = W.Form->MDSlice.GetDetailRecordsCount(c, r);
  Say("double-click data cell (" + std::to_string(c) + "," + std::to_string(r) + ") of " +
      std::to_string(W.DetailRecords) + " records");
  d->DblClick(p.X - d->Left(), p.Y - d->Top());
}

// Takes the record count again from the selection as it stands after the step, and corrects the
// expected row count when the pending export is of the details.
void TWalkSteps::DetailsShown() {
  const TDataPoint at = W.Form->MDGrid->DataZone()->Selection().Start;
  W.DetailRecords = W.Form->MDSlice.GetDetailRecordsCount(at.X, at.Y);
  if (FExports.Expect.Source == exDetail) FExports.Expect.Rows = W.DetailRecords;
}

// Any page may be left active here, which is why the other steps choose their own.
void TWalkSteps::StepPage() {
  const int32_t i = Below(W.Form->Pages->PageCount());
  Say("show page " + std::to_string(i));
  W.Form->Pages->SetActivePageIndex(i);
}
}  // namespace walk
