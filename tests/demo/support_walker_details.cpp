/*
 * Recomputes a cell's aggregate from the records its drill-through window lists, then works the
 * window's toolbar and closes it. AnswerDetails runs CheckDetails first, while the list is still
 * as it opened, and queues the presses for the event loop. Both outcomes and choices go into the
 * shared walk state: checks made or left out, entries offered and chosen. W.DetailTarget, when
 * set, replaces the random presses by a single aimed one.
 */
#include "tests/demo/support_walker_details.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "editors/pvxdetailgrid.h"
#include "platform/pvapplication.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_walker_oracle.h"

namespace walk {

void TWalkDetails::CheckDetails(QWidget* AWindow) {
  const auto grids = Controls<TpvxDetailGrid>(AWindow);
  if (grids.empty() || grids[0]->Slice() == nullptr) return LeftOut("drill-through: no detail grid shown");
  TpvxDetailGrid* g = grids[0];
  const TPoint at = g->Position();
  TWalkCell c;
  std::string why;
  if (!WalkCellOf(*g->Slice(), at.X, at.Y, c, why)) return LeftOut("drill-through against its records: " + why);
  const TpvxSliceField* f = c.Measure->SliceField();
  TpvxDetailDataZone* z = g->DataZone();
  const int32_t rows = z->GetRowCount();
  if (rows > 200000) return LeftOut("drill-through against its records: more than 200,000 records");
  int64_t n = 0;
  double sum = 0, lo = 0, hi = 0, squares = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const Variant v = f->GetUVValueFromRec(z->GetRowIndex(r));
    if (v.IsEmptyOrNull()) continue;
    // A count takes values of any type, so it is served before the test for numbers; the other
    // functions need numeric values.
    if (c.Function == af_Count) {
      ++n;
      continue;
    }
    if (!VarIsNumeric(v)) return LeftOut("drill-through against its records: values that are no numbers");
    const double d = v.AsDouble();
    // The first value that is not null sets both bounds, as n is still 0 then. Starting from the
    // initial 0 instead, the values 5 and 8 would give a minimum of 0.
    lo = n == 0 ? d : std::min(lo, d);
    hi = n == 0 ? d : std::max(hi, d);
    sum += d;
    squares += d * d;
    ++n;
  }
  double want = 0;
  if (!WalkAggregateOf(c.Function, n, sum, lo, hi, squares, want, why))
    return LeftOut("drill-through against its records: " + why);
  TpvxMeasureCell cell;
  g->Slice()->GetMeasureCell(at.X, at.Y, cell);
  const bool empty = cell.Value.IsEmptyOrNull();
  // A variance comes from sums of squares, where large terms cancel and digits are lost, so its
  // margin grows with the result: for 2,000,000 it allows about 2.002, for another function about
  // 0.002.
  const double margin = WalkIsVariance(c.Function) ? 1e-6 * std::max(1.0, std::fabs(want)) : 1e-6;
  // An empty cell agrees only when no record had a value; a cell showing something that is no
  // number never agrees.
  const bool agree =
      empty ? n == 0
            : VarIsNumeric(cell.Value) && std::fabs(cell.Value.AsDouble() - want) <= margin + 1e-9 * std::fabs(want);
  if (!agree)
    return Defer("the drill-through window of cell (" + std::to_string(at.X) + "," + std::to_string(at.Y) + ") lists " +
                 std::to_string(rows) + " records giving " + std::to_string(want) + ", the cell shows \"" +
                 (empty ? std::string("nothing") : cell.StrValue) + "\"");
  Checked("drill-through cells against their records");
}

void TWalkDetails::AnswerDetails(QWidget* AWindow) {
  Say("drill-through window");
  CheckDetails(AWindow);
  // A press may close or destroy the window; the pointer then turns null, which the loop and the
  // final close test.
  QPointer<QWidget> w = AWindow;
  QMetaObject::invokeMethod(
      qApp,
      [this, w] {
        // Steered, the first press is the entry steered to.
        const std::string target = W.DetailTarget;
        const std::string prefix = "detail window toolbar / ";
        const int n = target.empty() ? Below(4) : 1;
        for (int k = 0; k < n && w; ++k) {
          std::vector<QToolButton*> buttons;
          // The target "detail window toolbar / Export / Text" begins with the key of its button
          // "Export", so a prefix is enough to find the button; the menu's entry must match in
          // full.
          for (QToolButton* b : w->findChildren<QToolButton*>())
            if (b->isEnabled() && b->isVisible() &&
                (target.empty() || target.rfind(prefix + b->toolTip().toStdString(), 0) == 0))
              buttons.push_back(b);
          if (buttons.empty()) break;
          QToolButton* b = Pick(buttons);
          QMenu* m = b->menu();
          if (m != nullptr) {
            // The menu is never popped up, so the signal is sent by hand for handlers that fill or
            // enable its entries on showing; they must run before the actions are read.
            emit m->aboutToShow();
            std::vector<QAction*> acts;
            for (QAction* a : m->actions())
              if (a->isEnabled() && !a->isSeparator() &&
                  (target.empty() || target == prefix + b->toolTip().toStdString() + " / " + a->text().toStdString()))
                acts.push_back(a);
            // A menu without a usable entry still uses up one of the presses.
            if (acts.empty()) continue;
            QAction* a = Pick(acts);
            const std::string text = a->text().toStdString();
            const std::string key = prefix + b->toolTip().toStdString() + " / " + text;
            W.Chosen.insert(key);
            for (QAction* o : m->actions())
              if (o->isEnabled() && !o->isSeparator())
                W.Offered.insert(prefix + b->toolTip().toStdString() + " / " + o->text().toStdString());
            Say("details: " + text);
            // Noted before the trigger, since the export may run inside that call.
            FExports.NoteExport(exDetail);
            a->trigger();
          } else {
            const std::string key = prefix + b->toolTip().toStdString();
            W.Chosen.insert(key);
            W.Offered.insert(key);
            Say("details: press " + b->toolTip().toStdString());
            b->click();
          }
          // Lets the press take effect before the next round looks for visible and enabled
          // buttons.
          pvxProcessEvents();
        }
        if (w) {
          Say("details: close");
          w->close();
        }
      },
      Qt::QueuedConnection);
}
}  // namespace walk
