// One of each standard control wrapper (platform/pvwidgets.h) on a form,
// painted onto a bitmap: the platform picture shows it and a test checks
// that it renders.
#pragma once

class TBitmap;

void pvxRenderControlSamples(TBitmap* ABitmap);
