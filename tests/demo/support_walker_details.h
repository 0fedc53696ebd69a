// The drill-through window a double click on a data cell opens: its cell
// checked against the records it lists, then its exports and buttons used
// in random order, and the window closed.
#pragma once

#include "tests/demo/support_walker_exports.h"
#include "tests/demo/support_walker_state.h"

class QWidget;

namespace walk {

class TWalkDetails : public TWalkPart {
public:
  TWalkDetails(TWalkState& AState, TWalkExports& AExports) : TWalkPart(AState), FExports(AExports) {}

  // The drill-through window: exports and buttons in random order, then
  // closed (from its own event loop, as a user's clicks there).
  void AnswerDetails(QWidget* AWindow);

private:
  // The double-clicked cell's value is what its measure's aggregate gives
  // over the records the drill-through window lists (their values read
  // from the cube's records by the window's record numbers).
  void CheckDetails(QWidget* AWindow);

  TWalkExports& FExports;
};

}  // namespace walk
