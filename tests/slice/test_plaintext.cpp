// Tab-separated header text of a range of positions: column-header lines
// per band, row-header lines per position, spans cut at the range, cloned
// headers, collapsed nodes and the tree layout.
#include <gtest/gtest.h>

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

}  // namespace
