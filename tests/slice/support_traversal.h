// Helpers of the visible-node and header-traversal tests: a cube of years
// and quarters, the visible entries and the traversed header cells as
// short texts, and direct access to node state bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"

// Years Y1 .. Y3, each with quarters Q1 .. Q4 (one record each, Amount 1
// .. 12), and a Color field (red for the first two quarters, blue after).
void OpenYearsCube(TpvxCube& ACube);

// The visible entries of an axis as "cell", "cell/m" (measure) and
// "cell+a" (additional total) texts.
std::vector<std::string> VisibleEntries(TpvxAxisContainer* AAxis);

// One header cell as "band.bands:position+positions text {properties}".
std::string DescribeHeader(const TpvxSliceDrawHeader& ARec);

// The header cells of a traversal from AStart; the callback stops after
// AStopAfter cells when that is not negative.
std::vector<TpvxSliceDrawHeader> Traverse(TpvxAxisContainer* AAxis, int32_t AStart = 0, int AStopAfter = -1);
std::vector<std::string> Describe(const std::vector<TpvxSliceDrawHeader>& ACells);

// Checks that a traversal from every visible entry reports what the full
// traversal reports from that position on: the cells that reach it, in
// the same order, with their positions cut to the start.
void ExpectEverySuffix(TpvxAxisContainer* AAxis);

// Checks that the header cells of a full traversal cover every (band,
// position) of the header grid exactly once, and that the cell reaching
// the last band at each position names that position's visible entry.
void ExpectHeaderGrid(TpvxAxisContainer* AAxis);

// Sets bits of a node's state byte (fails the test when the level has no
// such slot).
void SetState(TpvxAxisContainer* AAxis, TpvxNodePropKind AKind, int16_t ALevel, int32_t ANode, int32_t ASlot,
              uint8_t ABits);
// Refills the visible nodes of both axes.
void RefillVisible(TpvxSlice& ASlice);

// A slice over the years cube, with the axes and measures at hand and the
// common layouts the visible-node and traversal tests start from.
class YearsSliceTest : public ::testing::Test {
protected:
  void SetUp() override;
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  TpvxSliceField* Field(const char* AName) { return SliceFieldOf(Slice, AName); }
  // X shows Year and Quarter (cells: 0 root, 1 Y1, 2..5, 6 Y2, 7..10, 11
  // Y3, 12..15).
  void YearQuarter();
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxAxisContainer* X = nullptr;
  TpvxAxisContainer* Y = nullptr;
};
