// A copy of the pivot's selection against the grid (support_walker_checks.h).
#include "platform/pvwidgets.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_pivot.h"
#include "views/pvxslicegrid.h"

namespace walk {

namespace {

// A text as one field of the copy: its tabs and line breaks are blanks.
std::string CopyField(std::string S) {
  for (char& c : S)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return S;
}

std::vector<std::string> SplitOn(const std::string& S, char ASep) {
  std::vector<std::string> r;
  size_t from = 0;
  for (size_t at = S.find(ASep); at != std::string::npos; at = S.find(ASep, from)) {
    r.push_back(S.substr(from, at - from));
    from = at + 1;
  }
  r.push_back(S.substr(from));
  return r;
}

// The places of a header range, AFirst positions by ABands bands, each
// header's text in the first place it covers.
std::vector<std::vector<std::string>> FirstPlaces(const std::vector<TWalkHead>& AHeads, int32_t ACount,
                                                  int32_t ABands) {
  std::vector<std::vector<std::string>> r(static_cast<size_t>(ACount), std::vector<std::string>(ABands));
  for (const TWalkHead& h : AHeads)
    if (h.Pos >= 0 && h.Pos < ACount && h.Band >= 0 && h.Band < ABands)
      r[static_cast<size_t>(h.Pos)][static_cast<size_t>(h.Band)] = CopyField(h.Text);
  return r;
}

}  // namespace

void TWalkCopyCheck::BeginStep() { W.PivotCopied = false; }

void TWalkCopyCheck::CheckCopy() {
  if (!W.PivotCopied) return;
  W.PivotCopied = false;
  // Read once, after the copy: before it the clipboard got the walker's
  // mark (MarkClipboard), which a copy of nothing leaves.
  const std::string text = pvxClipboardText();
  const std::string& FBefore = W.ClipboardBefore;
  TpvxSlice& s = W.Form->MDSlice;
  const TDataRect sel = W.Form->MDGrid->GetSelection().Rect;
  if (sel.Left < 0 || sel.Top < 0) {
    if (!text.empty() && text != FBefore)
      Fail("a copy without a selection put \"" + Shorten(text) + "\" on the clipboard");
    return;
  }
  // A selection may reach past a grid that became smaller (select all,
  // then a field moved): the places past the grid's cells are empty.
  const int32_t rows = std::min(sel.Bottom, s.GetRowCount() - 1) - sel.Top + 1,
                cols = std::min(sel.Right, s.GetColCount() - 1) - sel.Left + 1;
  if (rows <= 0 || cols <= 0) return LeftOut("copy: a selection outside the grid's cells");
  if (static_cast<int64_t>(rows) * cols > 100000) return LeftOut("copy: a selection of more than 100,000 cells");
  TpvxAxisContainer* x = s.XAxisContainer();
  TpvxAxisContainer* y = s.YAxisContainer();
  const int32_t C = std::max<int32_t>(x->GetVisibleLevelCount(), 0),
                R = std::max<int32_t>(y->GetVisibleLevelCount(), 0);
  // The expected text, line by line and field by field: the column
  // headers' lines (their bands) behind the row headers' corner, then a
  // line per row.
  std::vector<std::vector<std::string>> want;
  const auto colHeads = FirstPlaces(WalkHeadsOf(x, sel.Left, cols), cols, C);
  for (int32_t band = 0; band < C; ++band) {
    std::vector<std::string> line(static_cast<size_t>(R));
    for (int32_t c = 0; c < cols; ++c) line.push_back(colHeads[static_cast<size_t>(c)][static_cast<size_t>(band)]);
    want.push_back(std::move(line));
  }
  const auto rowHeads = FirstPlaces(WalkHeadsOf(y, sel.Top, rows), rows, R);
  for (int32_t r = 0; r < rows; ++r) {
    std::vector<std::string> line = rowHeads[static_cast<size_t>(r)];
    for (int32_t c = 0; c < cols; ++c) {
      TpvxMeasureCell cell;
      s.GetMeasureCell(sel.Left + c, sel.Top + r, cell);
      line.push_back(CopyField(cell.StrValue));
    }
    want.push_back(std::move(line));
  }
  // Read as a spreadsheet pastes it: a missing field at a line's end is
  // an empty one.
  std::vector<std::string> lines = SplitOn(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string where = "the copy of rows " + std::to_string(sel.Top) + "-" + std::to_string(sel.Bottom) +
                            ", columns " + std::to_string(sel.Left) + "-" + std::to_string(sel.Right);
  if (lines.size() < want.size())
    Fail(where + " has " + std::to_string(lines.size()) + " lines, the grid " + std::to_string(want.size()) +
         " (column header bands and rows)");
  want.resize(lines.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const std::vector<std::string> got = SplitOn(lines[i], '\t');
    for (size_t f = 0; f < std::max(got.size(), want[i].size()); ++f) {
      const std::string g = f < got.size() ? got[f] : std::string(),
                        e = f < want[i].size() ? want[i][f] : std::string();
      if (g != e)
        Fail(where + ": line " + std::to_string(i) + " holds \"" + Shorten(g) + "\" in field " + std::to_string(f) +
             ", the grid shows \"" + Shorten(e) + "\" there (" + std::to_string(C) + " column header lines, " +
             std::to_string(R) + " row header fields)");
    }
  }
  Checked(std::string("copies against the grid") +
              (x->AxisType() == at_Tree || y->AxisType() == at_Tree ? " (tree-like axes)" : ""),
          static_cast<int64_t>(rows) * cols);
}

}  // namespace walk
