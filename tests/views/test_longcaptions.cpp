// A caption of 10 MB (a value, a field's caption, a measure's caption, a
// cube field's label) is drawn cut to a screen's worth of characters with
// an ellipsis in every drop-down and in the grids' header cells: drawing
// the whole text took most of a minute per drop-down. The data keeps it.
#include <gtest/gtest.h>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "platform/pvcanvas.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/scopeguard.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxcubegrid.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxslicegrid.h"
#include "views/pvxtopnpopup.h"

namespace {

const std::string kHuge = std::string(10 << 20, 'x');
const std::string kEllipsis = "\u2026";

size_t Characters(const std::string& S) {
  size_t n = 0;
  for (const char c : S) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

class LongCaptions : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    OpenTestCube(Cube, {{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}},
                 {{Variant("North"), Variant("Tea"), Variant(10.0)}, {Variant("South"), Variant("Tea"), Variant(2.0)}});
    Cube.Fields()->GetItem(2)->SetCubeFieldDisplayLabel(kHuge);
    TpvxBaseUniqueValues* regions = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(0))->UniqueValues();
    regions->SetWithCustomCaption(true);
    regions->SetCaption(1, kHuge);
    Slice.SetCube(&Cube);
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
    SliceFieldOf(Slice, "Product")->SetCaption(kHuge);
    Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", kHuge, af_Sum);
  }
  // Every text the canvas was given or drew is short; at least one is the
  // huge caption cut, ending in the ellipsis.
  static void ExpectCut(const TRecordingCanvas& C) {
    int cut = 0;
    for (const TCanvasCall& call : C.Calls()) {
      EXPECT_LE(Characters(call.Text), static_cast<size_t>(cShownTextMax)) << call.Op;
      if (Characters(call.Text) == static_cast<size_t>(cShownTextMax) &&
          call.Text.find(kHuge.substr(0, 100)) != std::string::npos &&
          call.Text.compare(call.Text.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0)
        ++cut;
    }
    EXPECT_GT(cut, 0);
  }
  void Paint(TpvxCustomNodePopup& APopup) {
    APopup.SetClientSize(300, 300);
    TRecordingCanvas c(400, 400);
    APopup.Paint(&c);
    ExpectCut(c);
  }
  TpvxCube Cube;
  TpvxSlice Slice;
};

TEST_F(LongCaptions, EveryDropDownDrawsThemCut) {
  {
    SCOPED_TRACE("filter");
    TpvxFilterPopup popup(nullptr);
    popup.SetField(SliceFieldOf(Slice, "Region"));
    Paint(popup);
  }
  {
    SCOPED_TRACE("measures");
    TpvxMeasurePopup popup(nullptr);
    popup.SetContainer(Slice.MeasuresContainer());
    Paint(popup);
    // The data keeps the caption whole.
    EXPECT_EQ(popup.DataProvider()->GetNodeText(popup.DataProvider()->GetFirstNode()), kHuge);
  }
  {
    SCOPED_TRACE("fields");
    TpvxSliceFieldsPopup popup(nullptr);
    popup.SetSlice(&Slice);
    Paint(popup);
  }
  {
    SCOPED_TRACE("Top-N");
    Slice.TopNs()->SetTopN(Slice.YAxisContainer()->Fields()->GetItem(0), Slice.MeasuresContainer()->GetMeasure(0),
                           ttMax, 1, true);
    TpvxTopNPopup popup(nullptr);
    popup.SetSlice(&Slice);
    Paint(popup);
  }
  {
    SCOPED_TRACE("cube fields");
    TpvxCubeFieldsPopup popup(nullptr);
    popup.SetCube(&Cube);
    Paint(popup);
  }
}

TEST_F(LongCaptions, HeaderCellsDrawThemCut) {
  {
    SCOPED_TRACE("pivot grid");
    TpvxSliceGrid grid;
    grid.SetBounds(0, 0, 900, 600);
    grid.SetSlice(&Slice);
    TRecordingCanvas c(900, 600);
    grid.PaintWindow(&c);
    ExpectCut(c);
  }
  {
    SCOPED_TRACE("cube grid");
    TpvxCubeGrid grid;
    grid.SetBounds(0, 0, 900, 600);
    grid.SetCube(&Cube);
    TRecordingCanvas c(900, 600);
    grid.PaintWindow(&c);
    ExpectCut(c);
  }
}

// The row header's label of an empty row area is cut before it is
// measured, not measured whole and cut afterwards.
TEST_F(LongCaptions, TheEmptyRowAreaMeasuresItsLabelCut) {
  TpvxResources* res = pvxResources();
  const std::string before = res->Get("sRowsRegion");
  res->Add("sRowsRegion", kHuge);
  TScopeExit restore([&] { res->Add("sRowsRegion", before); });
  Slice.BeginUpdate();
  Slice.YAxisContainer()->DeleteDimension(0);
  Slice.EndUpdate();
  ASSERT_EQ(Slice.YAxisContainer()->FieldCount(), 0);
  TpvxSliceGrid grid;
  grid.SetBounds(0, 0, 900, 600);
  grid.SetSlice(&Slice);
  TRecordingCanvas c(900, 600);
  grid.PaintWindow(&c);
  EXPECT_LE(c.LongestMeasured(), cShownTextMax);
  // The label is drawn upwards, cut with the ellipsis.
  bool drawn = false;
  for (const TCanvasCall* call : c.Find("DrawText"))
    if (call->FontOrientation == 900 && call->Text.rfind(kHuge.substr(0, 100), 0) == 0) {
      drawn = true;
      EXPECT_EQ(Characters(call->Text), static_cast<size_t>(cShownTextMax));
      EXPECT_EQ(call->Text.substr(call->Text.size() - kEllipsis.size()), kEllipsis);
    }
  EXPECT_TRUE(drawn) << c.Dump().substr(0, 2000);
}

}  // namespace
