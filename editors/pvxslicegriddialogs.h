// Puts the dialogs of this folder behind the pivot grid's field menu,
// status bar and toolbar (the measure, dimension, Top-N, zoom, field list
// and slice information dialogs).
#pragma once

void pvxInstallSliceGridDialogs();
