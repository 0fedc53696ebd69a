// Puts the dialogs of this folder behind the pivot grid's field menu,
// status bar and toolbar (the measure, dimension, Top-N, custom filter,
// zoom, field list and slice information dialogs) and the drill-through
// window behind its data cells.
#pragma once

void pvxInstallSliceGridDialogs();
