// The computation of the cell matrix from the passing records: the shape
// the matrix reads off an axis tree, and the measures region's CreateMatrix
// (pvxcomputation.cpp, its steps in the pvxcompute*.cpp files beside it,
// their shared state in pvxmatrixcomputation.h), which creates the cells,
// reads the records once per step of the first pass, computes totals from
// deeper totals in the later passes and runs the script steps of
// calculated measures and measure filters.
#pragma once

#include "slice/pvxcellmatrix.h"

class TpvxAxisContainer;

// The shape of an axis' current tree as the cell matrix reads it: node
// counts and parent links of every level, and the functions of the
// additional totals of every level (the axis' additional grand totals for
// level -1).
TpvxMatrixAxisShape pvxMatrixAxisShape(const TpvxAxisContainer& AAxis);
