// What an icon row of the continuous rule frame shows to the user: the
// image its chooser paints. Shared by the rule dialog's tests and the
// demo's walker, which both check a choice made in the drop-down.
#pragma once

#include <cstdint>

#include "platform/pvrecordingcanvas.h"
#include "views/pvximagespopup.h"

// The index of the image the chooser paints; -1 when it paints none (it
// writes its "no icon" text instead).
inline int32_t PaintedIcon(TpvxImageCombo& ACombo) {
  TRecordingCanvas c(ACombo.Width(), ACombo.Height());
  ACombo.Paint(&c);
  const auto images = c.Find("DrawImage");
  return images.empty() ? -1 : static_cast<int32_t>(images.back()->Kind);
}
