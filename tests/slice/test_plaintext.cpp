// Tab-separated header text of a range of positions: column-header lines
// per band, row-header lines per position, spans cut at the range, cloned
// headers, collapsed nodes and the tree layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "slice/pvxsourcetree.h"
#include "support_traversal.h"

namespace {

class PlainTextTest : public ::testing::Test {
protected:
  // Year > Quarter on both axes' candidates: X or Y shows them, totals
  // before (positions in pre-order: grand total, Y1, its quarters, ...).
  void SetUp() override {
    OpenYearsCube(Cube);
    Slice.SetCube(&Cube);
  }
  TpvxAxisContainer* Lay(TpvxAxisContainer* AAxis) {
    Slice.BeginUpdate();
    AAxis->AddDimension(SliceFieldOf(Slice, "Year"));
    AAxis->AddDimension(SliceFieldOf(Slice, "Quarter"));
    Slice.EndUpdate();
    return AAxis;
  }
  TpvxCube Cube;
  TpvxSlice Slice;
};

TEST_F(PlainTextTest, ColumnHeadersAreCutAtTheRange) {
  TpvxAxisContainer* x = Lay(Slice.XAxisContainer());
  // Position 1 is Y1's total, 2 .. 5 its quarters: Y1 spans 1 .. 5.
  EXPECT_EQ(x->GetAsPlainText(2, 2, false), "Y1\nQ1\n") << "one column of a wider header";
  EXPECT_EQ(x->GetAsPlainText(1, 3, false), "Y1\t\t\nTotal\tQ1\tQ2\n")
      << "a range ending among the children still writes the parent";
  EXPECT_EQ(x->GetAsPlainText(0, 0, false), "Grand total\n\n") << "a header over both bands writes its first line";
  EXPECT_EQ(x->GetAsPlainText(0, 0, true), "Grand total\nGrand total\n") << "cloned into every band it covers";
  EXPECT_EQ(x->GetAsPlainText(3, 2, false), "") << "a start after the stop";
  EXPECT_EQ(x->GetAsPlainText(99, 100, false), "");
}

TEST_F(PlainTextTest, RowHeadersPutOuterBandsLeft) {
  TpvxAxisContainer* y = Lay(Slice.YAxisContainer());
  EXPECT_EQ(y->GetAsPlainText(2, 4, false), "Y1\tQ1\n\tQ2\n\tQ3\n");
  EXPECT_EQ(y->GetAsPlainText(2, 4, true), "Y1\tQ1\nY1\tQ2\nY1\tQ3\n");
  // A collapsed year reaches both bands: its text and one empty column.
  SetState(y, npk_Self, 0, 1, 0, pvxNodeCollapsed);
  RefillVisible(Slice);
  EXPECT_EQ(y->GetAsPlainText(6, 7, false), "Y2\t\nY3\tTotal\n");
}

TEST_F(PlainTextTest, TheTreeLayoutGivesOneLinePerNode) {
  TpvxAxisContainer* y = Lay(Slice.YAxisContainer());
  y->SetAxisType(at_Tree);
  // Each line spans every band: its text, then the further bands as empty
  // columns, whatever its indentation.
  EXPECT_EQ(y->GetAsPlainText(0, 2, false), "Grand total\t\nY1\t\nQ1\t\n");
}

// The copy of a rectangle of the grid as the grid shows it: its
// column-header lines (one per header band), then per row its row header
// and figures; each header in the column and on the line the grid draws it,
// each figure under its headers. Laid out independently of the text
// builders from the traversal's header cells (the grid's own cells) and the
// data cells, for standard and tree-like axes with the measures first,
// inner and last on either axis; and each figure of a whole copy, read with
// the headers a reader finds over and beside it, is the records' sum.
class GridCopy : public YearsSliceTest {
protected:
  // The grid's place of a header cell: the lines (first, count) and the
  // columns (first, count) it covers in the copy, inside the rectangle.
  struct TPlace {
    int32_t Line, Lines, Col, Cols;
  };
  static TPlace ColumnPlace(TpvxAxisContainer* AAxis, const TpvxSliceDrawHeader& ARec) {
    const TpvxCellRect& r = ARec.TreeRect;
    if (AAxis->AxisType() != at_Tree) return {r.Level, r.SizeLevel, r.Cell, r.SizeCell};
    // A tree-like column axis is drawn by indentation: a line starts on the
    // header row of its depth (the measures band indents nothing) and
    // reaches the last row; a measure's line is the last row alone, and a
    // node's caption over measure lines ends on the row above them (with
    // the levels below the band folded there is none).
    const int32_t last = AAxis->GetVisibleLevelCount() - 1;
    if (ARec.CellProperties.Contains(pca_TreeMeasureCell)) return {last, 1, r.Cell, r.SizeCell};
    const int16_t m = AAxis->GetMeasuresLevel();
    const int32_t first = r.Level - (m >= 0 && m < r.Level ? 1 : 0);
    const int32_t end = ARec.CellProperties.Contains(pca_TreeCellWithMeasure) ? last - 1 : last;
    return {first, std::max(end - first + 1, 0), r.Cell, r.SizeCell};
  }
  static TPlace RowPlace(TpvxAxisContainer* AAxis, const TpvxSliceDrawHeader& ARec) {
    const TpvxCellRect& r = ARec.TreeRect;
    if (AAxis->AxisType() != at_Tree) return {r.Cell, r.SizeCell, r.Level, r.SizeLevel};
    // A tree-like row's text stands in the first column whatever its depth,
    // its measure's caption in the last.
    const int32_t cols = AAxis->GetVisibleLevelCount();
    if (ARec.CellProperties.Contains(pca_TreeMeasureCell)) return {r.Cell, r.SizeCell, cols - 1, 1};
    return {r.Cell, r.SizeCell, 0, ARec.CellProperties.Contains(pca_TreeCellWithMeasure) ? cols - 1 : cols};
  }

  // The expected copy of rows AR0..AR1 and columns AC0..AC1.
  std::string Expected(int32_t AR0, int32_t AR1, int32_t AC0, int32_t AC1, bool AClone) {
    const int32_t hx = X->GetVisibleLevelCount(), hy = Y->GetVisibleLevelCount();
    const int32_t rows = AR1 - AR0 + 1, cols = AC1 - AC0 + 1;
    std::vector<std::vector<std::string>> t(static_cast<size_t>(hx + rows),
                                            std::vector<std::string>(static_cast<size_t>(hy + cols)));
    // A header's text goes in its first column, on its first line inside
    // the rectangle or, cloned, on every line it spans.
    auto put = [&](TPlace APlace, int32_t ALineLimit, const std::string& AText) {
      // A caption beside measure lines with the measure column the only
      // one has no place.
      if (APlace.Cols <= 0) return;
      for (int32_t l = std::max(APlace.Line, 0); l < APlace.Line + APlace.Lines && l < ALineLimit; ++l)
        if (AClone || l == std::max(APlace.Line, 0)) t[static_cast<size_t>(l)][static_cast<size_t>(APlace.Col)] = AText;
    };
    for (const TpvxSliceDrawHeader& h : Traverse(X, AC0)) {
      if (h.TreeRect.Cell >= cols) continue;
      TPlace p = ColumnPlace(X, h);
      p.Col += hy;
      put(p, hx, h.Text);
    }
    for (const TpvxSliceDrawHeader& h : Traverse(Y, AR0)) {
      if (h.TreeRect.Cell >= rows) continue;
      TPlace p = RowPlace(Y, h);
      p.Line += hx;
      put(p, hx + rows, h.Text);
    }
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        t[static_cast<size_t>(hx + r)][static_cast<size_t>(hy + c)] = Slice.GetMeasureValueCaption(AC0 + c, AR0 + r);
    std::string out;
    for (const std::vector<std::string>& line : t) {
      std::string l;
      for (const std::string& f : line) l += f + "\t";
      l.pop_back();
      out += l + "\n";
    }
    return out;
  }

  // What the headers over or beside a position name, read as a person
  // reads the copy: from one position to the next a name stays until
  // another of its field (or a total above it) replaces it.
  struct TNames {
    std::string Year, Quarter, Color;
    int Measure = -1;
    bool Unknown = false;  // an additional total: a function of the figures
  };
  static void Read(TNames& ANames, const std::vector<std::string>& ATexts) {
    ANames.Unknown = false;
    auto year = [](const std::string& t) { return t.size() == 2 && t[0] == 'Y'; };
    // A total above a field first, whatever the order of the texts; a
    // measure is named wherever it changes.
    if (std::find(ATexts.begin(), ATexts.end(), "Grand total") != ATexts.end())
      ANames = TNames{{}, {}, {}, ANames.Measure};
    for (const std::string& t : ATexts)
      if (year(t)) {
        ANames.Year = t;
        ANames.Quarter.clear();
      }
    for (const std::string& t : ATexts) {
      if (t == "Grand total" || year(t)) continue;
      if (t == "Total")
        ANames.Quarter.clear();
      else if (t.size() == 2 && t[0] == 'Q')
        ANames.Quarter = t;
      else if (t == "red" || t == "blue")
        ANames.Color = t;
      else if (t == "Sum" || t == "Count")
        ANames.Measure = t == "Sum" ? 0 : 1;
      else
        ANames.Unknown = true;
    }
  }
  // The figure of the records the names select ("" for none): the years
  // cube holds one record per quarter, Amount 1 to 12 in order.
  static std::string RecordsFigure(const TNames& ARow, const TNames& ACol) {
    const std::string year = ARow.Year + ACol.Year, quarter = ARow.Quarter + ACol.Quarter,
                      color = ARow.Color + ACol.Color;
    const int measure = std::max(ARow.Measure, ACol.Measure);
    double sum = 0;
    int n = 0;
    for (int y = 1; y <= 3; ++y)
      for (int q = 1; q <= 4; ++q) {
        if (!year.empty() && year != "Y" + std::to_string(y)) continue;
        if (!quarter.empty() && quarter != "Q" + std::to_string(q)) continue;
        if (!color.empty() && color != (q <= 2 ? "red" : "blue")) continue;
        sum += (y - 1) * 4 + q;
        ++n;
      }
    if (n == 0) return "";
    return std::to_string(measure == 1 ? n : static_cast<int>(sum));
  }
  // Each figure of a copy of the whole grid against the records: "" when
  // all agree, else the first differences.
  std::string CheckFigures(const std::string& ACopy) {
    const size_t hx = static_cast<size_t>(X->GetVisibleLevelCount()),
                 hy = static_cast<size_t>(Y->GetVisibleLevelCount());
    std::vector<std::vector<std::string>> t;
    for (size_t from = 0; from < ACopy.size();) {
      const size_t end = ACopy.find('\n', from);
      t.emplace_back();
      for (size_t f = from;;) {
        const size_t tab = std::min(ACopy.find('\t', f), end);
        t.back().push_back(ACopy.substr(f, tab - f));
        if (tab == end) break;
        f = tab + 1;
      }
      from = end + 1;
    }
    const size_t rows = t.size() - hx, cols = t[0].size() - hy;
    std::vector<TNames> colNames(cols), rowNames(rows);
    for (size_t j = 0; j < cols; ++j) {
      std::vector<std::string> texts;
      for (size_t l = 0; l < hx; ++l)
        if (!t[l][hy + j].empty()) texts.push_back(t[l][hy + j]);
      if (j > 0) colNames[j] = colNames[j - 1];
      Read(colNames[j], texts);
    }
    std::string faults;
    for (size_t i = 0; i < rows; ++i) {
      std::vector<std::string> texts;
      for (size_t c = 0; c < hy; ++c)
        if (!t[hx + i][c].empty()) texts.push_back(t[hx + i][c]);
      if (i > 0) rowNames[i] = rowNames[i - 1];
      Read(rowNames[i], texts);
      if (t[hx + i].size() != hy + cols) faults += "line " + std::to_string(hx + i) + " has another field count\n";
      for (size_t j = 0; j < cols && j + hy < t[hx + i].size() && faults.size() < 400; ++j) {
        if (rowNames[i].Unknown || colNames[j].Unknown) continue;
        // The figure as a whole number; a text that is none stays as it is.
        std::string got = t[hx + i][hy + j];
        got.erase(std::remove(got.begin(), got.end(), ','), got.end());
        char* end = nullptr;
        const double v = std::strtod(got.c_str(), &end);
        if (!got.empty() && *end == '\0') got = std::to_string(static_cast<int>(std::lround(v)));
        const std::string want = std::max(rowNames[i].Measure, colNames[j].Measure) < 0
                                     ? std::string("a measure named")
                                     : RecordsFigure(rowNames[i], colNames[j]);
        if (got != want)
          faults += "row " + std::to_string(i) + ", column " + std::to_string(j) + ": \"" + t[hx + i][hy + j] +
                    "\", the records give \"" + want + "\"\n";
      }
    }
    return faults;
  }
};

TEST_F(GridCopy, EachFigureStandsUnderItsHeaders) {
  enum class TBand { Rows, ColumnsLast, ColumnsFirst, ColumnsInner, RowsFirst, RowsInner, RowsLast };
  struct TCase {
    const char* Name;
    TBand Band;
    bool TreeColumns, TreeRows;
    bool FoldBand = false;    // the measures band collapsed from its menu
    bool Additional = false;  // additional totals of the years and the grand total
    bool Collapse = false;    // the first year collapsed
    bool FoldYears = false;   // the years' level collapsed from its field menu: no quarters shown
  };
  const TCase cases[] = {
      {"standard axes", TBand::ColumnsLast, false, false},
      {"tree-like columns, measures on the rows", TBand::Rows, true, false},
      {"tree-like columns, measures last on them", TBand::ColumnsLast, true, false},
      {"tree-like columns, measures first on them", TBand::ColumnsFirst, true, false},
      {"tree-like columns, measures between their fields", TBand::ColumnsInner, true, false},
      {"both axes tree-like, measures on the columns", TBand::ColumnsLast, true, true},
      {"both axes tree-like, measures first on the rows", TBand::RowsFirst, true, true},
      {"both axes tree-like, measures between the row fields", TBand::RowsInner, true, true},
      {"tree-like rows, measures first on the columns", TBand::ColumnsFirst, false, true},
      {"tree-like columns, measures first on them and folded", TBand::ColumnsFirst, true, false, true},
      {"tree-like columns, measures last on them and folded", TBand::ColumnsLast, true, false, true},
      {"tree-like columns, measures between their fields and folded", TBand::ColumnsInner, true, false, true},
      {"tree-like rows, measures last on them", TBand::RowsLast, false, true},
      {"tree-like rows, measures first on them and folded", TBand::RowsFirst, false, true, true},
      {"tree-like rows, measures between their fields and folded", TBand::RowsInner, false, true, true},
      {"tree-like rows, measures last on them and folded", TBand::RowsLast, false, true, true},
      {"both axes tree-like, measures first on the rows and folded", TBand::RowsFirst, true, true, true},
      {"tree-like rows, measures first on them, additional totals", TBand::RowsFirst, false, true, false, true},
      {"tree-like rows, measures first on them and folded, additional totals", TBand::RowsFirst, false, true, true,
       true},
      {"tree-like rows, measures between their fields and folded, additional totals", TBand::RowsInner, false, true,
       true, true},
      {"tree-like rows, measures first on them, a year collapsed", TBand::RowsFirst, false, true, false, false, true},
      {"tree-like rows, measures between their fields, a year collapsed, additional totals", TBand::RowsInner, false,
       true, false, true, true},
      {"tree-like rows, measures last on them, a year collapsed, additional totals", TBand::RowsLast, false, true,
       false, true, true},
      {"tree-like columns, measures first on them, the years folded, additional totals", TBand::ColumnsFirst, true,
       false, false, true, false, true},
      {"tree-like columns, measures last on them, the years folded", TBand::ColumnsLast, true, false, false, false,
       false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxSlice& s = Slice;
    s.SetCube(nullptr);
    s.SetCube(&Cube);
    X = s.XAxisContainer();
    Y = s.YAxisContainer();
    // Year > Quarter on the axis of the measures (on the columns when the
    // measures are on the rows alone), Color on the other.
    const bool yearsOnRows = c.Band == TBand::RowsFirst || c.Band == TBand::RowsInner || c.Band == TBand::RowsLast;
    const bool bandOnRows = c.Band == TBand::Rows || yearsOnRows;
    TpvxAxisContainer* years = yearsOnRows ? Y : X;
    s.BeginUpdate();
    years->AddDimension(Field("Year"));
    years->AddDimension(Field("Quarter"));
    (yearsOnRows ? X : Y)->AddDimension(Field("Color"));
    if (c.Additional) {
      years->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Max});
      years->SetAdditionalGrandTotalFunctions({af_Count});
    }
    M().AddMeasure(Field("Amount"), "sum", "Sum", af_Sum);
    M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
    M().SetContainer(bandOnRows ? Y : X);
    const bool first = c.Band == TBand::ColumnsFirst || c.Band == TBand::RowsFirst;
    const bool inner = c.Band == TBand::ColumnsInner || c.Band == TBand::RowsInner;
    // Last: after both year fields, or after Color alone.
    const int16_t position = first ? 0 : inner ? 1 : c.Band == TBand::Rows ? 1 : 2;
    M().SetPosition(position);
    s.EndUpdate();
    ASSERT_EQ((bandOnRows ? Y : X)->GetMeasuresLevel(), position);
    X = s.XAxisContainer();
    Y = s.YAxisContainer();
    X->SetAxisType(c.TreeColumns ? at_Tree : at_Standard);
    Y->SetAxisType(c.TreeRows ? at_Tree : at_Standard);
    TpvxAxisContainer* band = bandOnRows ? Y : X;
    // The first year, below the measures when they come first on its axis.
    if (c.Collapse) years->SetExpanded(band == years && position == 0 ? 1 : 0, 0, 0, false);
    if (c.FoldBand) band->SetExpandedLevel(band->GetMeasuresLevel(), false);
    if (c.FoldYears) {
      years->SetExpandedLevel(band == years && position == 0 ? 1 : 0, false);
      // Below the measures the quarters' line goes; after them it stays,
      // empty.
      if (first) {
        EXPECT_EQ(years->GetVisibleLevelCount(), years->GetLevelCount()) << "no quarters' line";
      }
    }
    const int32_t rows = s.GetRowCount(), cols = s.GetColCount();
    ASSERT_GE(rows, 2);
    ASSERT_GE(cols, 2);
    for (bool clone : {false, true}) {
      SCOPED_TRACE(clone ? "the whole grid, cloned" : "the whole grid");
      EXPECT_EQ(CheckFigures(s.GetAsPlainText(0, rows - 1, 0, cols - 1, clone)), "");
    }
    struct TRange {
      int32_t R0, R1, C0, C1;
    };
    for (const TRange& r :
         {TRange{0, rows - 1, 0, cols - 1}, TRange{1, std::min(2, rows - 1), 1, std::min(2, cols - 1)},
          TRange{rows - 2, rows - 1, cols - 2, cols - 1}, TRange{0, 0, cols - 1, cols - 1}})
      for (bool clone : {false, true}) {
        SCOPED_TRACE("rows " + std::to_string(r.R0) + ".." + std::to_string(r.R1) + ", columns " +
                     std::to_string(r.C0) + ".." + std::to_string(r.C1) + (clone ? ", cloned" : ""));
        EXPECT_EQ(s.GetAsPlainText(r.R0, r.R1, r.C0, r.C1, clone), Expected(r.R0, r.R1, r.C0, r.C1, clone));
      }
  }
}

}  // namespace
