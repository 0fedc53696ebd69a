// The walker's checks after each step, each against an outside truth: the
// screen's data cells against SQL over the same orders
// (support_walker_sql.cpp), the status band's figures
// (support_walker_status.cpp), the layout saved and loaded into a fresh
// slice against the screen before the save (support_walker_layout.cpp),
// the files left and written outside the walk's folder
// (support_walker_files.cpp), the texts of the messages shown
// (support_walker_messages.cpp) and a copy of the pivot's selection
// (support_walker_copy.cpp). The exported files are checked by
// TWalkExports.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/demo/support_walker_oracle.h"
#include "tests/demo/support_walker_state.h"

class TpvxAxisContainer;
struct TpvxMeasureCell;
class TpvxSlice;
class TpvxTopNProcessor;
struct TWalkPivot;

namespace walk {

class TWalkSqlCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // Every data cell on the screen of a Sum, Count, Min, Max or Average
  // measure of an orders example holds SQL's answer over the example's
  // orders with the screen's filters.
  void CheckCells();
  // The figures of the status band for the selection, each checked when
  // shown: against SQL's answers for the selected cells where it has them
  // all, else against the cells the band reads.
  void CheckStatusBand();
  // The members each active Top-N keeps under each parent (the first
  // parents of its level) are those SQL's ranking of the members' values
  // keeps, and its others member stands for the rest
  // (support_walker_topn.cpp).
  void CheckTopN();
  // After a sort by the focused cell's column (or row): the shown members
  // of a one-field row (column) axis follow SQL's figures of the focused
  // column (row), one way throughout, ties left out.
  void CheckFocusedSort();
  // The members of the first two levels of each axis sorted by values or
  // by totals show, under each parent, in SQL's order of their values
  // (texts where every collation agrees) or of their figures of the
  // sorting measure, ascending or descending as their field says or as a
  // sort entry of its button's menu just chose (support_walker_order.cpp).
  void CheckMemberOrder();

private:
  // A cell shown in a percent or rank display mode: its text against
  // SQL's figure and the figure of its total or the rank among its
  // siblings' figures (support_walker_modes.cpp).
  void CheckDisplayMode(int32_t ACol, int32_t ARow, const TpvxMeasureCell& ACell);
  void CheckTopNOf(TpvxAxisContainer* AAxis, int32_t AField, const TpvxTopNProcessor& P);
  // The data cells on the screen: from the first shown, those the data
  // zone's bounds hold (at most a screenful).
  std::vector<std::pair<int32_t, int32_t>> ShownCells();

  TWalkOracle FOracle;
};

class TWalkLayoutCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // The layout saved with its groups, filters and charts and loaded into a
  // fresh slice over the same cube shows the cells the screen showed
  // before the save; and the save and the load (whose groups go into the
  // shared cube) leave the screen as it was.
  void CheckLayout();
  // The members an answer naming each position's members holds for the
  // exported pivot's tree-like axes: the headers the standard layout of a
  // copy of the slice draws over the position standing for the same node,
  // measure and total; false with why when no copy stands for the screen.
  bool StandardTuples(TWalkPivot& APivot, std::string& AWhy);
  // A layout the walk saved and then loaded into the running slice (over
  // the same example and cube) brings back the screen it was saved from:
  // its cells, headers and page fields' values.
  void CheckLoadedLayout();

private:
  std::string GridText(TpvxSlice& S);
  // The screen as a layout holds it, or "" with why it holds less (a
  // Top-N, entries hidden or expanded by hand, a sort by the selected
  // node).
  std::string LayoutScreen(std::string& AWhy);
  // A layout holds no Top-N: the loaded slice is given the screen's
  // conditions, field by field, before the two are compared (AFor names
  // the check in the step's log).
  void TakeTopNs(TpvxSlice& AFresh, const std::string& AFor);
  // Where two grid texts part, for a failure's message.
  static std::string Difference(const std::string& A, const std::string& B, const char* AName, const char* BName);
};

class TWalkFilesCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // The folders watched, as they are before the walk.
  void Watch(const std::vector<std::string>& AFolders);
  // No temporary file left, and nothing written outside the walk's
  // private folder.
  void CheckPrivate();

private:
  std::vector<std::string> FWatched;
  std::map<std::string, std::map<std::string, uintmax_t>> FWatchedBefore;
};

class TWalkChartCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // Each point of the chart of the screen's slice holds the value of the
  // grid's cell its series and category name: the position whose headers
  // read the series' and the point's captions (the grand total for a
  // "Total"), of the measure the point shows (support_walker_chart.cpp).
  void CheckChart();
};

class TWalkCopyCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // A step begins: no copy yet.
  void BeginStep();
  // A copy of the pivot's selection (its data menu's "Copy", Ctrl+C) holds
  // the selection as the grid shows it: a line per column header band,
  // then a line per row with its row headers and its cells, each text in
  // the first place its header covers, tab-separated.
  void CheckCopy();
};

class TWalkMessagesCheck : public TWalkPart {
public:
  using TWalkPart::TWalkPart;

  // The messages shown in the step are the program's own texts, none of
  // them an internal error's.
  void CheckMessages();
};

}  // namespace walk
