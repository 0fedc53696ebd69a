// The oracle's comparisons beside SQL: the header traversal against the
// visible entries, the clipboard copy against the traversal's headers and
// the cells, two recalculations of one layout bit for bit, and a layout
// loaded into a fresh slice against the screen it was saved from.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "support_oracle_expect.h"

namespace oracle {

namespace {

const char* AxisName(bool AX) { return AX ? "column axis" : "row axis"; }

std::vector<std::string> SplitText(const std::string& AText, char ASeparator) {
  std::vector<std::string> r;
  size_t from = 0;
  while (true) {
    const size_t end = AText.find(ASeparator, from);
    r.push_back(AText.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return r;
}

std::string Quote(const std::string& S) { return "'" + S + "'"; }

// The headers that cover each band and position of an axis' header grid
// (-1 for none); raises on a header outside the grid or a place covered
// twice.
std::vector<std::vector<int32_t>> Cover(const TAxisView& A, bool AX) {
  const int32_t bands = A.VisibleLevels, n = static_cast<int32_t>(A.Entries.size());
  std::vector<std::vector<int32_t>> cover(static_cast<size_t>(std::max(bands, 0)),
                                          std::vector<int32_t>(static_cast<size_t>(n), -1));
  for (size_t i = 0; i < A.Headers.size(); ++i) {
    const THeader& h = A.Headers[i];
    if (h.Bands < 1 || h.Positions < 1 || h.Band < 0 || h.Pos < 0 || h.Band + h.Bands > bands ||
        h.Pos + h.Positions > n)
      throw TMismatch("headers", std::string(AxisName(AX)) + ": header " + Quote(h.Text) + " at band " +
                                     std::to_string(h.Band) + "+" + std::to_string(h.Bands) + ", position " +
                                     std::to_string(h.Pos) + "+" + std::to_string(h.Positions) +
                                     " lies outside the grid of " + std::to_string(bands) + " bands and " +
                                     std::to_string(n) + " positions");
    for (int32_t b = h.Band; b < h.Band + h.Bands; ++b)
      for (int32_t p = h.Pos; p < h.Pos + h.Positions; ++p) {
        int32_t& c = cover[static_cast<size_t>(b)][static_cast<size_t>(p)];
        if (c >= 0)
          throw TMismatch("headers", std::string(AxisName(AX)) + ": band " + std::to_string(b) + ", position " +
                                         std::to_string(p) + " is covered by " +
                                         Quote(A.Headers[static_cast<size_t>(c)].Text) + " and by " + Quote(h.Text));
        c = static_cast<int32_t>(i);
      }
  }
  return cover;
}

// The caption of the member of level ALevel on a path.
std::string MemberCaption(const TView& V, const TAxisView& A, const TPath& APath, int32_t ALevel) {
  if (ALevel < 0) return "Grand total";
  const TKey& key = APath[static_cast<size_t>(ALevel)];
  const int32_t c = A.Fields[static_cast<size_t>(ALevel)].Column;
  switch (key.Type) {
    case TKey::Group: return V.Groups[static_cast<size_t>(c)][static_cast<size_t>(key.Id)].first;
    case TKey::Other: return "Other";
    case TKey::Empty: return "";
    default: return (*V.Captions)[static_cast<size_t>(c)][static_cast<size_t>(key.Id)];
  }
}

// The text a header of the standard layout shows at band ABand over
// entry AEntry: the member of the band's level on the entry's path, the
// measure's caption in the measures band; below the entry's node, when
// the entry shows the node itself (a leaf or a collapsed node), the
// node's caption, or the measure's above the band; when it shows the
// node's total, "Total" ("Grand total" for the root), or the measure's
// caption for a total that starts above the band.
std::string ExpectedText(const TView& V, const TAxisView& A, const TEntry& AEntry, int32_t ABand, bool ABandAxis,
                         bool ALeaf) {
  const int32_t m = ABandAxis ? A.MeasuresLevel : -1;
  const int32_t k = static_cast<int32_t>(AEntry.Path.size()) - 1;
  // A slice without measures has no caption to give.
  static const std::string kNone;
  const size_t mi = static_cast<size_t>(std::max<int16_t>(AEntry.Measure, 0));
  const std::string& measure = mi < V.Measures.size() ? V.Measures[mi].Caption : kNone;
  if (ABandAxis && ABand == m) return measure;
  const int32_t t = ABandAxis && ABand > m ? ABand - 1 : ABand;
  if (t <= k) return MemberCaption(V, A, AEntry.Path, t);
  if (ALeaf) return ABandAxis && k < m ? measure : MemberCaption(V, A, AEntry.Path, k);
  const int32_t own = ABandAxis && k >= m ? k + 1 : k;
  const int32_t start = ABandAxis && k == m - 1 ? m + 1 : own + 1;
  if (ABandAxis && start <= m) return measure;
  return k < 0 ? "Grand total" : "Total";
}

// Whether an entry shows its node itself rather than the node's total:
// a node of the last level, a collapsed node, a measure entry at the band
// without the levels below it.
bool ShowsNode(const TView& V, const TAxisView& A, const TEntry& AEntry, bool ABandAxis,
               const std::map<TPath, const TNodeView*>& ANodes) {
  const int32_t k = static_cast<int32_t>(AEntry.Path.size()) - 1;
  const int32_t levels = static_cast<int32_t>(A.Fields.size());
  auto it = ANodes.find(AEntry.Path);
  if (it == ANodes.end()) return false;
  const TNodeView& n = *it->second;
  auto slot = [](const std::vector<uint8_t>& B, int32_t S) {
    return S >= 0 && S < static_cast<int32_t>(B.size()) ? B[static_cast<size_t>(S)] : uint8_t(0);
  };
  const int32_t mi = std::max<int16_t>(AEntry.Measure, 0);
  const bool collapsed0 = (slot(n.Own, 0) & 1) && !(slot(n.Own, 0) & 4);
  if (!ABandAxis) return k == levels - 1 || (k >= 0 && collapsed0);
  const int32_t m = A.MeasuresLevel;
  if (k >= m) return k == levels - 1 || ((slot(n.Own, mi) & 1) && !(slot(n.Own, mi) & 4));
  if (k == m - 1) return levels == m || (slot(n.Own, 0) & 1) || (slot(n.Measures, mi) & 1);
  (void)V;
  return k >= 0 && collapsed0;
}

void CheckNested(const TData& AData, const TView& V, bool AX, TLeftOut& ALeftOut) {
  const TAxisView& a = AX ? V.X : V.Y;
  const int32_t n = static_cast<int32_t>(a.Entries.size());
  const std::vector<std::vector<int32_t>> cover = Cover(a, AX);
  const bool bandAxis = V.Band == (AX ? 'X' : 'Y');
  const int32_t last = a.VisibleLevels - 1;
  std::map<TPath, const TNodeView*> nodes;
  for (const auto& level : a.Levels)
    for (const TNodeView& node : level) nodes[node.Path] = &node;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t inner = cover[static_cast<size_t>(last)][static_cast<size_t>(p)];
    if (inner < 0)
      throw TMismatch(
          "headers", std::string(AxisName(AX)) + ": position " + std::to_string(p) + " has no header in the last band");
    const THeader& h = a.Headers[static_cast<size_t>(inner)];
    const TEntry& e = a.Entries[static_cast<size_t>(p)];
    if (h.Cell != a.EntryCells[static_cast<size_t>(p)] || h.Total != e.Add ||
        (bandAxis && V.Measures.size() >= 2 && h.Measure != e.Measure))
      throw TMismatch("headers", std::string(AxisName(AX)) + ": the header " + Quote(h.Text) + " over position " +
                                     std::to_string(p) + " names cell " + std::to_string(h.Cell) + " measure " +
                                     std::to_string(h.Measure) + ", the entry is cell " +
                                     std::to_string(a.EntryCells[static_cast<size_t>(p)]) + " measure " +
                                     std::to_string(e.Measure));
    for (int32_t b = 0; b <= last; ++b) {
      const int32_t c = cover[static_cast<size_t>(b)][static_cast<size_t>(p)];
      if (c < 0)
        throw TMismatch("headers", std::string(AxisName(AX)) + ": band " + std::to_string(b) + " of position " +
                                       std::to_string(p) + " has no header");
      const std::string want = ExpectedText(V, a, e, b, bandAxis, ShowsNode(V, a, e, bandAxis, nodes));
      const std::string& got = a.Headers[static_cast<size_t>(c)].Text;
      if (got != want)
        throw TMismatch("headers", std::string(AxisName(AX)) + ": band " + std::to_string(b) + " of position " +
                                       std::to_string(p) + " shows " + Quote(got) + " where its entry " +
                                       PathText(AData, {}, e.Path) + " wants " + Quote(want));
    }
  }
  ALeftOut.Did("header positions against the visible entries", n);
}

// A tree-like axis: one line per position, naming its entry and showing
// its node's caption (or its measure's), and the caption cells beside the
// measure lines of a node.
void CheckTree(const TView& V, bool AX, TLeftOut& ALeftOut) {
  const TAxisView& a = AX ? V.X : V.Y;
  const int32_t n = static_cast<int32_t>(a.Entries.size());
  const bool bandAxis = V.Band == (AX ? 'X' : 'Y');
  std::vector<int32_t> line(static_cast<size_t>(n), -1);
  for (size_t i = 0; i < a.Headers.size(); ++i) {
    const THeader& h = a.Headers[i];
    if (h.Pos < 0 || h.Positions < 1 || h.Pos + h.Positions > n)
      throw TMismatch("headers", std::string(AxisName(AX)) + ": tree line " + Quote(h.Text) + " at position " +
                                     std::to_string(h.Pos) + "+" + std::to_string(h.Positions) + " outside the " +
                                     std::to_string(n) + " positions");
    if (h.TreeWithMeasure) {
      for (int32_t p = h.Pos; p < h.Pos + h.Positions; ++p) {
        const TEntry& e = a.Entries[static_cast<size_t>(p)];
        const std::string want =
            h.NodeLevel < static_cast<int32_t>(e.Path.size()) ? MemberCaption(V, a, e.Path, h.NodeLevel) : "?";
        if (h.Text != want)
          throw TMismatch("headers", std::string(AxisName(AX)) + ": the caption cell " + Quote(h.Text) +
                                         " beside position " + std::to_string(p) + " wants " + Quote(want));
      }
      continue;
    }
    if (h.Positions != 1) continue;
    int32_t& l = line[static_cast<size_t>(h.Pos)];
    if (l >= 0)
      throw TMismatch("headers", std::string(AxisName(AX)) + ": two tree lines at position " + std::to_string(h.Pos) +
                                     ": " + Quote(a.Headers[static_cast<size_t>(l)].Text) + " and " + Quote(h.Text));
    l = static_cast<int32_t>(i);
  }
  for (int32_t p = 0; p < n; ++p) {
    const int32_t l = line[static_cast<size_t>(p)];
    if (l < 0)
      throw TMismatch("headers", std::string(AxisName(AX)) + ": no tree line at position " + std::to_string(p));
    const THeader& h = a.Headers[static_cast<size_t>(l)];
    const TEntry& e = a.Entries[static_cast<size_t>(p)];
    if (h.Cell != a.EntryCells[static_cast<size_t>(p)] || h.Total != e.Add ||
        (bandAxis && V.Measures.size() >= 2 && h.Measure >= 0 && h.Measure != e.Measure))
      throw TMismatch("headers", std::string(AxisName(AX)) + ": the tree line " + Quote(h.Text) + " at position " +
                                     std::to_string(p) + " names cell " + std::to_string(h.Cell) + " measure " +
                                     std::to_string(h.Measure) + ", the entry is cell " +
                                     std::to_string(a.EntryCells[static_cast<size_t>(p)]) + " measure " +
                                     std::to_string(e.Measure));
    const std::string want = h.TreeMeasure ? V.Measures[static_cast<size_t>(std::max<int16_t>(e.Measure, 0))].Caption
                                           : MemberCaption(V, a, e.Path, static_cast<int32_t>(e.Path.size()) - 1);
    if (h.Text != want)
      throw TMismatch("headers", std::string(AxisName(AX)) + ": the tree line at position " + std::to_string(p) +
                                     " shows " + Quote(h.Text) + " where its entry wants " + Quote(want));
  }
  ALeftOut.Did("tree lines against the visible entries", n);
}

// The column-header lines of the copy: a header's text in every line it
// covers, at its first column; on a tree-like axis the lines the grid
// draws it on.
std::vector<std::string> ColumnLines(const TView& V) {
  const TAxisView& a = V.X;
  const int32_t bands = a.VisibleLevels;
  std::vector<std::vector<std::string>> text(static_cast<size_t>(bands),
                                             std::vector<std::string>(static_cast<size_t>(V.Cols)));
  for (const THeader& h : a.Headers) {
    int32_t first = h.Band, end = h.Band + h.Bands - 1;
    if (a.Tree) TreeColumnLines(a, h, first, end);
    for (int32_t b = std::max(first, 0); b <= end && b < bands; ++b)
      if (h.Pos >= 0 && h.Pos < V.Cols) text[static_cast<size_t>(b)][static_cast<size_t>(h.Pos)] = h.Text;
  }
  std::vector<std::string> lines;
  for (int32_t b = 0; b < bands; ++b) {
    std::string l(static_cast<size_t>(V.Y.VisibleLevels), '\t');
    for (int32_t p = 0; p < V.Cols; ++p)
      l += (p > 0 ? "\t" : "") + text[static_cast<size_t>(b)][static_cast<size_t>(p)];
    lines.push_back(l);
  }
  return lines;
}

// The row-header part of each line of the copy, as the row axis' copy
// builds it from the traversal: each header covering the line puts its
// text and a tab per band it spans in front; on a tree-like axis a field
// per header column, a header's text in the first column it covers.
std::vector<std::string> RowLines(const TView& V) {
  std::vector<std::string> lines(static_cast<size_t>(V.Rows));
  // An axis without levels has no header columns.
  if (V.Y.Tree && V.Y.VisibleLevels > 0) {
    const size_t columns = static_cast<size_t>(V.Y.VisibleLevels);
    std::vector<std::vector<std::string>> fields(lines.size(), std::vector<std::string>(columns));
    for (const THeader& h : V.Y.Headers) {
      int32_t first = 0, last = 0;
      TreeRowColumns(V.Y, h, first, last);
      if (last < first) continue;
      for (int32_t r = std::max(h.Pos, 0); r < h.Pos + h.Positions && r < V.Rows; ++r)
        fields[static_cast<size_t>(r)][static_cast<size_t>(first)] = h.Text;
    }
    for (size_t r = 0; r < lines.size(); ++r)
      for (const std::string& f : fields[r]) lines[r] += f + "\t";
    return lines;
  }
  for (const THeader& h : V.Y.Headers)
    for (int32_t r = h.Pos; r < h.Pos + h.Positions && r < V.Rows; ++r) {
      if (r < 0) continue;
      std::string piece = h.Text + std::string(static_cast<size_t>(std::max(h.Bands, 1)), '\t');
      lines[static_cast<size_t>(r)].insert(0, piece);
    }
  return lines;
}

}  // namespace

namespace {

// Whether the node of a tree line stands above the axis' measures level:
// its figures are then its measure lines', under its caption and theirs.
bool AboveMeasures(const TAxisView& AAxis, const THeader& AHeader) {
  if (AAxis.MeasuresLevel < 0 || AHeader.Pos < 0 || AHeader.Pos >= static_cast<int32_t>(AAxis.Entries.size()))
    return false;
  const int32_t depth = static_cast<int32_t>(AAxis.Entries[static_cast<size_t>(AHeader.Pos)].Path.size()) - 1;
  return depth < AAxis.MeasuresLevel;
}

}  // namespace

// What the screen must show above a tree-like column axis' figures: each
// figure right under its own caption (its measure's on a measure line,
// its node's otherwise), a node's caption indented by the node's depth
// (the grand total's and the first level's on the first line) down to the
// figure, or down to the line above the measure lines a node above the
// measures level stands over.
void TreeColumnLines(const TAxisView& AAxis, const THeader& AHeader, int32_t& AFirst, int32_t& ALast) {
  const int32_t last = std::max(AAxis.VisibleLevels - 1, 0);
  AFirst = ALast = last;
  if (AHeader.TreeMeasure) return;
  const int32_t depth = AHeader.Pos >= 0 && AHeader.Pos < static_cast<int32_t>(AAxis.Entries.size())
                            ? static_cast<int32_t>(AAxis.Entries[static_cast<size_t>(AHeader.Pos)].Path.size()) - 1
                            : 0;
  AFirst = std::clamp(depth, 0, last);
  ALast = AboveMeasures(AAxis, AHeader) ? last - 1 : last;
}

// Beside a tree-like row axis' figures: the indentation is drawn inside
// the first column, so a node's caption takes every column, or every
// column before the measure captions of a node above the measures level;
// a measure's caption the last column, next to its figures.
void TreeRowColumns(const TAxisView& AAxis, const THeader& AHeader, int32_t& AFirst, int32_t& ALast) {
  const int32_t last = std::max<int32_t>(AAxis.VisibleLevels - 1, 0);
  AFirst = AHeader.TreeMeasure ? last : 0;
  ALast = !AHeader.TreeMeasure && AboveMeasures(AAxis, AHeader) ? last - 1 : last;
}

void CheckHeadersAndCopy(const TData& AData, const TView& V, TLeftOut& ALeftOut) {
  for (bool x : {true, false}) {
    const TAxisView& a = x ? V.X : V.Y;
    if (a.Entries.empty() || a.VisibleLevels == 0) continue;
    if (a.Tree)
      CheckTree(V, x, ALeftOut);
    else
      CheckNested(AData, V, x, ALeftOut);
  }
  if (V.Rows == 0 || V.Cols == 0) return;
  // The copy of the whole grid with cloned headers: the column-header
  // lines, then per row its headers and its cells' texts.
  std::vector<std::string> want = ColumnLines(V);
  const std::vector<std::string> rows = RowLines(V);
  for (int32_t r = 0; r < V.Rows; ++r) {
    std::string line = rows[static_cast<size_t>(r)];
    for (int32_t p = 0; p < V.Cols; ++p) line += (p > 0 ? "\t" : "") + V.Cell(p, r).Text;
    want.push_back(line);
  }
  std::vector<std::string> got = SplitText(V.PlainText, '\n');
  if (!got.empty() && got.back().empty()) got.pop_back();
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    if (i < want.size() && i < got.size() && want[i] == got[i]) continue;
    throw TMismatch("copy", "the copy of the grid has " + std::to_string(got.size()) + " lines where the headers and " +
                                "cells give " + std::to_string(want.size()) + "; line " + std::to_string(i) + " is " +
                                Quote(i < got.size() ? got[i] : "(none)") + ", wanted " +
                                Quote(i < want.size() ? want[i] : "(none)"));
  }
  ALeftOut.Did("copied lines against the headers and cells", static_cast<int64_t>(want.size()));
}

void CheckSameBits(const TView& A, const TView& B, const std::string& AWhat) {
  auto fail = [&](const std::string& AText) { throw TMismatch("workers", AWhat + ": " + AText); };
  if (A.Cols != B.Cols || A.Rows != B.Rows)
    fail(std::to_string(A.Cols) + " x " + std::to_string(A.Rows) + " cells against " + std::to_string(B.Cols) + " x " +
         std::to_string(B.Rows));
  for (bool x : {true, false}) {
    const TAxisView& a = x ? A.X : A.Y;
    const TAxisView& b = x ? B.X : B.Y;
    if (!(a.Entries == b.Entries)) fail(std::string("the entries of the ") + AxisName(x) + " differ");
    if (a.Headers.size() != b.Headers.size()) fail(std::string("the headers of the ") + AxisName(x) + " differ");
    for (size_t i = 0; i < a.Headers.size(); ++i) {
      const THeader &h = a.Headers[i], &g = b.Headers[i];
      if (h.Text != g.Text || h.Band != g.Band || h.Bands != g.Bands || h.Pos != g.Pos || h.Positions != g.Positions)
        fail(std::string("header ") + std::to_string(i) + " of the " + AxisName(x) + ": " + Quote(h.Text) + " / " +
             Quote(g.Text));
    }
  }
  for (size_t i = 0; i < A.Cells.size() && i < B.Cells.size(); ++i) {
    const TCellView &a = A.Cells[i], &b = B.Cells[i];
    if (Bits(a.Value) != Bits(b.Value) || a.Text != b.Text || a.Measure != b.Measure)
      fail("cell " + std::to_string(i % static_cast<size_t>(std::max(A.Cols, 1))) + "," +
           std::to_string(i / static_cast<size_t>(std::max(A.Cols, 1))) + ": " + Bits(a.Value) + " " + Quote(a.Text) +
           " against " + Bits(b.Value) + " " + Quote(b.Text));
  }
  if (A.PlainText != B.PlainText) fail("the copies differ");
}

void CheckReloaded(const TData& AData, const TView& AScreen, const TView& AFresh, bool ATopNSetAgain,
                   TLeftOut& ALeftOut) {
  // The check's name tells what differs, so that a shortened failure keeps
  // to the same difference.
  auto fail = [&](const std::string& AText) {
    const std::string kind = AText.find("filter of") != std::string::npos ? "filters"
                             : AText.find("cell of") != std::string::npos ? "cells"
                                                                          : "settings";
    throw TMismatch("reload (" + kind + ")", "a fresh slice from the saved layout: " + AText);
  };
  const TView &s = AScreen, &f = AFresh;
  if (s.Measures.size() != f.Measures.size()) fail("another number of measures");
  for (size_t i = 0; i < s.Measures.size(); ++i) {
    const TMeasureView &a = s.Measures[i], &b = f.Measures[i];
    if (a.Column != b.Column || a.Func != b.Func || a.Display != b.Display || a.Visible != b.Visible ||
        a.Caption != b.Caption)
      fail("measure " + std::to_string(i) + " differs");
  }
  if (s.Band != f.Band || s.BandPosition != f.BandPosition) fail("the measures band moved");
  if (s.HideTotalForSingle != f.HideTotalForSingle) fail("the single-value total option differs");
  if (s.Page != f.Page) fail("other fields in the filter area");
  for (bool x : {true, false}) {
    const TAxisView &a = x ? s.X : s.Y, &b = x ? f.X : f.Y;
    if (a.Fields.size() != b.Fields.size()) fail(std::string("other fields on the ") + AxisName(x));
    for (size_t i = 0; i < a.Fields.size(); ++i) {
      const TAxisFieldView &p = a.Fields[i], &q = b.Fields[i];
      if (p.Column != q.Column || p.Direction != q.Direction || p.TotalPosition != q.TotalPosition || p.TopN != q.TopN)
        fail(std::string("field ") + std::to_string(i) + " of the " + AxisName(x) + " differs");
    }
    const bool sortDropped = ATopNSetAgain && a.Sort == md_tsa_BySelected;
    if (sortDropped) ALeftOut.Add("the focused sort after a Top-N set again on the reloaded slice");
    if (a.Tree != b.Tree || a.GrandTotalPosition != b.GrandTotalPosition || (a.Sort != b.Sort && !sortDropped))
      fail(std::string("the settings of the ") + AxisName(x) + " differ: tree " + std::to_string(a.Tree) + "/" +
           std::to_string(b.Tree) + ", grand total " + EnumToName(a.GrandTotalPosition) + "/" +
           EnumToName(b.GrandTotalPosition) + ", sort " + EnumToName(a.Sort) + "/" + EnumToName(b.Sort));
  }
  // The values that pass; the single-value mode is the drop-down's, the
  // layout keeps the values it leaves out.
  for (size_t c = 0; c < s.Excluded.size(); ++c)
    if (s.Excluded[c] != f.Excluded[c])
      fail("the filter of " + AData.Columns[c].Name + " differs (" + std::to_string(s.Excluded[c].size()) + " / " +
           std::to_string(f.Excluded[c].size()) + " values out" + (s.Single[c] ? ", single value" : "") +
           (f.Single[c] ? ", single value after the load" : "") + ")");
  // Every cell both show: the same value and text (when both views hold
  // their cells).
  if (s.Cells.size() != static_cast<size_t>(s.Rows) * static_cast<size_t>(s.Cols) ||
      f.Cells.size() != static_cast<size_t>(f.Rows) * static_cast<size_t>(f.Cols))
    return;
  std::map<std::string, const TCellView*> byKey;
  auto key = [](const TEntry& X, const TEntry& Y) {
    std::ostringstream o;
    for (const TKey& k : X.Path) o << int(k.Type) << ':' << k.Id << ',';
    o << '|' << X.Measure << '|';
    for (const TKey& k : Y.Path) o << int(k.Type) << ':' << k.Id << ',';
    o << '|' << Y.Measure;
    return o.str();
  };
  for (int32_t r = 0; r < s.Rows; ++r)
    for (int32_t c = 0; c < s.Cols; ++c)
      byKey[key(s.X.Entries[static_cast<size_t>(c)], s.Y.Entries[static_cast<size_t>(r)])] = &s.Cell(c, r);
  for (int32_t r = 0; r < f.Rows; ++r)
    for (int32_t c = 0; c < f.Cols; ++c) {
      auto it = byKey.find(key(f.X.Entries[static_cast<size_t>(c)], f.Y.Entries[static_cast<size_t>(r)]));
      if (it == byKey.end()) continue;
      const TCellView& a = *it->second;
      const TCellView& b = f.Cell(c, r);
      // A sum fed in another order (the screen's matrix came another way)
      // may differ in its last bits, and its text with it; beyond rounding
      // the figures must agree.
      if (Bits(a.Value) != Bits(b.Value) && a.Value.VType() == varDouble && b.Value.VType() == varDouble &&
          std::fabs(a.Value.AsDouble() - b.Value.AsDouble()) <=
              1e-12 * std::max(std::fabs(a.Value.AsDouble()), std::fabs(b.Value.AsDouble()))) {
        ALeftOut.Did("reloaded cells within rounding of the screen's (a sum in another order)");
        continue;
      }
      if (Bits(a.Value) != Bits(b.Value) || a.Text != b.Text)
        fail("the cell of " + PathText(AData, {}, f.X.Entries[static_cast<size_t>(c)].Path) + " by " +
             PathText(AData, {}, f.Y.Entries[static_cast<size_t>(r)].Path) + " shows " + Bits(b.Value) + " " +
             Quote(b.Text) + " where the screen showed " + Bits(a.Value) + " " + Quote(a.Text));
    }
}

}  // namespace oracle
