// Texts of data drawn by the views: a value, a field's caption and a
// measure's caption that look like markup, hold an '&' (the mark of a
// shortcut key to the platform's text drawing) or entities are drawn as
// they are in the pivot grid's headers and field buttons, the flat grid and
// every drop-down, never read as anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "platform/pvrecordingcanvas.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxcubegrid.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxslicegrid.h"

namespace {

const std::vector<std::string> kTexts = {"<img src=\"/dev/zero\">", "<b>bold</b>", "&amp; &lt;i&gt;", "Fish & Chips",
                                         "&File"};

// What each text drawing showed: its lines, joined by blanks where it
// broke them at one.
std::vector<std::string> Shown(const TRecordingCanvas& C) {
  std::vector<std::string> out;
  bool open = false;
  for (const TCanvasCall& call : C.Calls()) {
    if (call.Depth == 0) open = false;
    if (call.Op != "TextRun") continue;
    if (open)
      out.back() += " " + call.Text;
    else
      out.push_back(call.Text);
    open = true;
  }
  return out;
}

// How many texts drawn show AText whole, or a start of it cut with an
// ellipsis.
int Drawn(const TRecordingCanvas& C, const std::string& AText) {
  int n = 0;
  for (const std::string& s : Shown(C)) {
    bool cut = false;
    for (const std::string dots : {"...", "\u2026"})
      cut = cut || (s.size() > dots.size() + 1 && s.compare(s.size() - dots.size(), dots.size(), dots) == 0 &&
                    AText.compare(0, s.size() - dots.size(), s, 0, s.size() - dots.size()) == 0);
    n += s == AText || cut ? 1 : 0;
  }
  return n;
}

class PlainTexts : public ViewsTest {};

TEST_F(PlainTexts, DataTextsAreDrawnAsTheyAre) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    TpvxCube cube;
    OpenTestCube(cube, {{"Region", pvdt_String}, {"Amount", pvdt_Double}},
                 {{Variant(text), Variant(10.0)}, {Variant("South"), Variant(2.0)}});
    TpvxSlice slice;
    slice.SetCube(&cube);
    slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "Region"));
    SliceFieldOf(slice, "Region")->SetCaption(text);
    slice.YAxisContainer()->Fields()->GetItem(0)->SetCaption(text);
    slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", text, af_Sum);
    slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
    {
      SCOPED_TRACE("pivot grid: the row header, the field button and the measure's header");
      TpvxSliceGrid grid;
      grid.SetBounds(0, 0, 900, 600);
      grid.SetSlice(&slice);
      TRecordingCanvas c(900, 600);
      grid.PaintWindow(&c);
      EXPECT_GE(Drawn(c, text), 3) << ::testing::PrintToString(Shown(c));
    }
    {
      SCOPED_TRACE("flat grid");
      TpvxCubeGrid grid;
      grid.SetBounds(0, 0, 900, 600);
      grid.SetCube(&cube);
      TRecordingCanvas c(900, 600);
      grid.PaintWindow(&c);
      EXPECT_GE(Drawn(c, text), 1) << ::testing::PrintToString(Shown(c));
    }
    {
      SCOPED_TRACE("filter drop-down");
      TpvxFilterPopup popup(nullptr);
      popup.SetField(SliceFieldOf(slice, "Region"));
      popup.SetClientSize(300, 300);
      TRecordingCanvas c(400, 400);
      popup.Paint(&c);
      EXPECT_GE(Drawn(c, text), 1) << ::testing::PrintToString(Shown(c));
    }
    {
      SCOPED_TRACE("measures drop-down");
      TpvxMeasurePopup popup(nullptr);
      popup.SetContainer(slice.MeasuresContainer());
      popup.SetClientSize(300, 300);
      TRecordingCanvas c(400, 400);
      popup.Paint(&c);
      EXPECT_GE(Drawn(c, text), 1) << ::testing::PrintToString(Shown(c));
    }
    {
      SCOPED_TRACE("fields drop-down");
      TpvxSliceFieldsPopup popup(nullptr);
      popup.SetSlice(&slice);
      popup.SetClientSize(300, 300);
      TRecordingCanvas c(400, 400);
      popup.Paint(&c);
      EXPECT_GE(Drawn(c, text), 1) << ::testing::PrintToString(Shown(c));
    }
  }
}

}  // namespace
