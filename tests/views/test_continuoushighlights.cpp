// The continuous highlight rule: scale colours, bars and icons worked out
// from the row's or column's numbers (a stub collection answers the
// requests here; the pivot grid test at the end asks the real slice), the
// icon sets, the rule's persistence and its forgiving reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include "foundation/pvxxml.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_highlights.h"
#include "support_views.h"
#include "tests/pv_readers.h"
#include "tools/samplegen.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxiconsets.h"
#include "views/pvxpaintstyles.h"
#include "views/pvxslicegrid.h"

namespace {

// A collection that answers for one row of values: the cell's own value,
// the row's extremes and its percentiles (linear between ranks).
class TRowRules : public TpvxCustomHighlights {
public:
  // Row needs at least one value before an extreme or a percentile is asked for, since both read
  // elements straight from it.
  explicit TRowRules(std::vector<double> ARow = {}) : Row(std::move(ARow)) {}
  // The untyped pointer is the TpvxMeasureCell the test built with Cell(). An empty or null value
  // is answered as 0 and not converted.
  double RequestValue(const void* AValue) override {
    const Variant& v = static_cast<const TpvxMeasureCell*>(AValue)->Value;
    return v.IsEmptyOrNull() ? 0 : v.AsDouble();
  }
  // Both directions get the same answer from Row, so Asked is the only trace of whether a rule
  // asked by row or by column. Tests of value types check that log.
  double RequestMinMax(const void*, bool AMax, bool ByCol) override {
    Asked.push_back(ByCol ? "col" : "row");
    return AMax ? *std::max_element(Row.begin(), Row.end()) : *std::min_element(Row.begin(), Row.end());
  }
  // The percentile is a position between sorted ranks. For {0, 200} and 25 the position is 0.25,
  // which gives 0 + 200 * 0.25 = 50; for {0, 10, 100} and 50 it is exactly 1, which gives 10. The
  // direction is ignored and not logged.
  double RequestPercentile(const void*, double APercentile, bool) override {
    std::vector<double> s = Row;
    std::sort(s.begin(), s.end());
    const double pos = APercentile / 100 * double(s.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(pos));
    // At the 100th percentile lo is already the last rank, so hi is held there to stay inside the
    // vector.
    const size_t hi = std::min(lo + 1, s.size() - 1);
    return s[lo] + (s[hi] - s[lo]) * (pos - double(lo));
  }
  std::vector<double> Row;
  // Filled by RequestMinMax alone, one entry per request in the order asked; value and percentile
  // requests leave no entry.
  std::vector<std::string> Asked;
};

TpvxMeasureCell Cell(Variant AValue) {
  TpvxMeasureCell c;
  c.Value = std::move(AValue);
  return c;
}

TpvxContinuousHighlight* AddRule(TpvxCustomHighlights& ARules) {
  // The collection hands back its general rule type. The cast is unchecked and relies on the
  // registered name creating this class, which the registration test confirms with a dynamic cast.
  return static_cast<TpvxContinuousHighlight*>(ARules.Add("TpvxContinuousHighlight"));
}

// A rule of one kind whose points are the fixed numbers given.
TpvxContinuousHighlight* AddNumberRule(TpvxCustomHighlights& ARules, TpvxContinuousHighlightKind AKind, double AMin,
                                       double AMax) {
  auto* r = AddRule(ARules);
  r->SetKind(AKind);
  r->SetMinValueType(chvNumber);
  r->SetMidValueType(chvNumber);
  r->SetMaxValueType(chvNumber);
  r->SetMinValue(AMin);
  // The middle point sits halfway, so a rule from 0 to 100 turns at 50. Only the three colour
  // scale tests depend on it.
  r->SetMidValue((AMin + AMax) / 2);
  r->SetMaxValue(AMax);
  return r;
}

// Merges the rules into a white style and returns the fill that results. It also expects that no
// rule is left over for drawing, so it suits colour scales; a bar or icon rule would fail the
// expectation here.
TColor FillFor(TpvxCustomHighlights& ARules, double AValue) {
  TTestStyle s(clWhite, clBlack);
  const TpvxMeasureCell c = Cell(AValue);
  EXPECT_TRUE(pvxMergeHighlightStyles(&ARules, c, s).empty());
  return s.FillColor();
}

// Draws the rules of one cell as the painter does: into the cell inset by
// one pixel, flags first True.
struct TDrawn {
  // Starts as the whole cell and comes back as what the rules left for the text. An icon moves
  // Left; a bar leaves it alone.
  TRect Rect;
  // Both flags go in True and are cleared by a rule that hides the cell's own value.
  bool Image = true;
  bool Text = true;
};
TDrawn DrawCell(TpvxCustomHighlights& ARules, TRecordingCanvas& ACanvas, double AValue, TRect ARect,
                int32_t AScale = 100) {
  TTestStyle s(clWhite, clBlack);
  const TpvxMeasureCell c = Cell(AValue);
  // Merging must come first: it picks the rules that paint for themselves, and only those are
  // passed on to the drawing call, which changes the rectangle and both flags in place.
  auto drawn = pvxMergeHighlightStyles(&ARules, c, s);
  TDrawn d;
  d.Rect = ARect;
  pvxDrawCustomHighlights(drawn, &ACanvas, AScale, d.Rect, c, d.Image, d.Text);
  return d;
}

class ContinuousHighlights : public ViewsTest {};

// ------------------------------------------------------------ the rule

TEST_F(ContinuousHighlights, NewRuleIsARedToGreenScaleOverTheRowWithIconSetZero) {
  TpvxContinuousHighlight r;
  EXPECT_EQ(r.Kind(), chkTwoColorScale);
  // The middle point is prepared although the default kind does not use it: with the percentile
  // type below it means the median of the row.
  EXPECT_EQ(r.MidValue(), 50);
  EXPECT_EQ(r.MinValue(), 0);
  EXPECT_EQ(r.MaxValue(), 0);
  EXPECT_EQ(r.MinValueType(), chvBoundByRow);
  EXPECT_EQ(r.MaxValueType(), chvBoundByRow);
  EXPECT_EQ(r.MidValueType(), chvPercentileByRow);
  EXPECT_EQ(r.MinValueColor(), clRed);
  EXPECT_EQ(r.MidValueColor(), clYellow);
  EXPECT_EQ(r.MaxValueColor(), clGreen);
  EXPECT_EQ(r.FrameColor(), clRed);
  EXPECT_TRUE(r.ShowCellValue());
  EXPECT_TRUE(r.GradientDraw());
  EXPECT_EQ(r.IconSet(), 0);
  ASSERT_EQ(r.GetImageCount(), 3);
  EXPECT_EQ(r.ApplyTo(), pvxApplyToBit(hatCells));
  // Brushes are made by painting a bar, so a rule that has not painted yet holds neither of them.
  EXPECT_FALSE(r.HasSolidBrush());
  EXPECT_FALSE(r.HasFrameBrush());

  // What the kinds mean to the painter.
  const std::pair<TpvxContinuousHighlightKind, const char*> kinds[] = {{chkTwoColorScale, "Two color scale"},
                                                                       {chkThreeColorScale, "Three color scale"},
                                                                       {chkBarChart, "Bar"},
                                                                       {chkIconSet, "Icon set"}};
  for (const auto& [kind, text] : kinds) {
    r.SetKind(kind);
    EXPECT_EQ(r.AsString(), text);
    // The scales act through the cell's fill colour alone, while bars and icons need a drawing
    // call of their own. This split decides which rules the merge returns for drawing.
    EXPECT_EQ(r.CustomDrawn(), kind == chkBarChart || kind == chkIconSet);
  }
  EXPECT_EQ(r.GetCaptionForEditor(), "Highlight all cells dependent on value");
  EXPECT_FALSE(r.HideValue());
  // The rule is still an icon set here, the last kind of the loop above.
  r.SetShowCellValue(false);
  EXPECT_TRUE(r.HideValue());

  // Every value but an empty or null one, text included.
  EXPECT_FALSE(r.AcceptValue(Variant()));
  EXPECT_FALSE(r.AcceptValue(Variant::MakeNull()));
  EXPECT_TRUE(r.AcceptValue(Variant("text")));
  EXPECT_TRUE(r.AcceptValue(Variant(0)));
}

TEST_F(ContinuousHighlights, RegisteredFirstSoANewRuleIsContinuous) {
  const auto names = pvxRegisteredHighlights();
  // Further rule classes may be registered behind these two, so only the order of the first two is
  // fixed.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "TpvxContinuousHighlight");
  EXPECT_EQ(names[1], "TpvxRangeHighlight");
  auto rule = pvxCreateHighlight("TpvxContinuousHighlight");
  EXPECT_NE(dynamic_cast<TpvxContinuousHighlight*>(rule.get()), nullptr);
}

// Counts notices through the collection's OnChange, which shows that a rule passes its changes on
// to the collection that holds it.
TEST_F(ContinuousHighlights, SettersNotifyOncePerChangeAndTheStyleNotAtAll) {
  TpvxCustomHighlights rules;
  auto* r = AddRule(rules);
  int changes = 0;
  rules.OnChange = [&](TObject*) { ++changes; };
  r->SetMinValue(0);  // unchanged
  r->SetKind(chkTwoColorScale);
  r->SetIconSet(0);
  // Setting a property to the value it already has must stay silent; all three calls above repeat
  // a default.
  EXPECT_EQ(changes, 0);
  r->SetMinValue(5);
  r->SetKind(chkBarChart);
  r->SetFrameColor(clNone);
  r->SetImageValue(1, 40);
  r->SetImageValue(1, 40);
  // Five calls but four changes, because the second SetImageValue repeats 40. A colour of clNone
  // counts as a change like any other.
  EXPECT_EQ(changes, 4);
  // The rule writes its style's fill colour while painting.
  r->Style()->SetFillColor(clBlue);
  // Were this write to notify, each paint would report a change of the rule.
  EXPECT_EQ(changes, 4);
}

// ------------------------------------------------------------ scales

TEST_F(ContinuousHighlights, TwoColourScaleRunsFromRedToGreenOverTheRow) {
  // The default bound types take the ends of the scale from the row, here 10 and 30, so 20 lies
  // exactly halfway.
  TRowRules rules({10, 20, 30});
  AddRule(rules);
  EXPECT_EQ(FillFor(rules, 10), clRed);
  EXPECT_EQ(FillFor(rules, 30), clGreen);
  // 255 + Round(-127.5) = 127 (halves to even); 0 + Round(64) = 64.
  EXPECT_EQ(FillFor(rules, 20), RGBToColor(127, 64, 0));
  // Values beyond the ends are held at the end colours and not extrapolated: 5 is below 10 and
  // stays red, 99 is above 30 and stays green.
  EXPECT_EQ(FillFor(rules, 5), clRed);
  EXPECT_EQ(FillFor(rules, 99), clGreen);
  // No number at all counts as the lowest.
  EXPECT_EQ(FillFor(rules, std::numeric_limits<double>::quiet_NaN()), clRed);
  // The default value types must ask along the row, not the column.
  EXPECT_EQ(rules.Asked.front(), "row");
}

TEST_F(ContinuousHighlights, ThreeColourScaleMeetsTheMiddleColourAtTheMiddlePoint) {
  // The points are fixed numbers in this first part, so the row plays no role in the colours
  // expected.
  TRowRules rules({0, 100});
  AddNumberRule(rules, chkThreeColorScale, 0, 100);
  EXPECT_EQ(FillFor(rules, 50), clYellow);
  // Halfway from yellow (255, 255, 0) to green (0, 128, 0).
  EXPECT_EQ(FillFor(rules, 75), RGBToColor(127, 191, 0));
  // Halfway from red (255, 0, 0) to yellow.
  EXPECT_EQ(FillFor(rules, 25), RGBToColor(255, 128, 0));
  // Outside the points the end colours hold, as with two colours; the upper end itself is already
  // the full green.
  EXPECT_EQ(FillFor(rules, -1), clRed);
  EXPECT_EQ(FillFor(rules, 100), clGreen);

  // The default middle point is the row's 50th percentile.
  TRowRules row({0, 10, 100});
  auto* d = AddRule(row);
  d->SetKind(chkThreeColorScale);
  // With {0, 10, 100} the 50th percentile is rank 1, the value 10, and not the midpoint 50 of the
  // range.
  EXPECT_EQ(FillFor(row, 10), clYellow);
  // A bound type for the middle point means the number itself.
  d->SetMidValueType(chvBoundByCol);
  d->SetMidValue(20);
  EXPECT_EQ(FillFor(row, 20), clYellow);
  // A middle point outside the range is taken as it is, and never divides
  // by zero.
  d->SetMidValueType(chvNumber);
  d->SetMidValue(500);
  // The scale from red to yellow now runs from 0 to 500, so 50 is a tenth of the way: green is
  // Round(25.5) = 26 with halves to even, and red stays 255. The yellow to green half is not
  // reached within the row.
  EXPECT_EQ(FillFor(row, 50), RGBToColor(255, 26, 0));
}

TEST_F(ContinuousHighlights, ColumnValueTypesAskByColumnAndPercentsFollowTheRange) {
  // A row from 0 to 200 keeps percents, percentiles and plain numbers apart, since 50 percent
  // gives 100 and not 50.
  TRowRules rules({0, 200});
  auto* r = AddRule(rules);
  r->SetMinValueType(chvPercentByCol);
  r->SetMinValue(50);  // 100
  r->SetMaxValueType(chvNumber);
  r->SetMaxValue(150);
  TpvxMeasureCell c = Cell(120);
  // Percent of the range: 0 + (200 - 0) * 50 / 100 = 100.
  EXPECT_DOUBLE_EQ(r->GetMinValue(&c), 100);
  EXPECT_DOUBLE_EQ(r->GetMaxValue(&c), 150);
  // Two entries from two reads: the percent needs both the smallest and the largest value, while a
  // maximum given as a plain number asks for nothing.
  EXPECT_EQ(rules.Asked, (std::vector<std::string>{"col", "col"}));
  r->SetMinValueType(chvPercentileByRow);
  r->SetMinValue(25);
  // The 25th percentile between 0 and 200 is 50, worked out by RequestPercentile above.
  EXPECT_DOUBLE_EQ(r->GetMinValue(&c), 50);
  // A free-standing rule has nobody to ask: every request is 0.
  TpvxContinuousHighlight alone;
  EXPECT_EQ(alone.GetValue(&c), 0);
  // The default maximum is bound to the row, yet without a collection the answer is 0, not an
  // error.
  EXPECT_EQ(alone.GetMaxValue(&c), 0);
}

// ------------------------------------------------------------ bars

TEST_F(ContinuousHighlights, DataBarsTakeATenthAtLeastAndTheRestByValue) {
  TRowRules rules({0, 100});
  auto* r = AddNumberRule(rules, chkBarChart, 0, 100);
  // Without a frame and without a gradient a bar is one plain FillRect over its whole width, which
  // makes the width easy to read off.
  r->SetFrameColor(clNone);
  r->SetGradientDraw(false);
  r->SetMinValueColor(clBlue);
  // Width is in pixels of a cell 100 wide: a tenth is always filled and the other 90 follow the
  // value. So 50 gives 10 + 45 = 55, and 1 gives 10.9, rounded to 11. Values past either end are
  // held, so -5 draws like 0 and 250 like 100.
  struct Case {
    double Value;
    int32_t Width;
  } cases[] = {{-5, 10}, {0, 10}, {50, 55}, {100, 100}, {250, 100}, {1, 11}};
  for (const Case& k : cases) {
    TRecordingCanvas canvas;
    const TDrawn d = DrawCell(rules, canvas, k.Value, TRect(1, 1, 101, 19));
    const auto fills = TopCalls(canvas, "FillRect");
    // Stops the test before fills[0] is read from an empty list.
    ASSERT_EQ(fills.size(), 1u) << k.Value;
    EXPECT_EQ(fills[0]->Rect, TRect(1, 1, 1 + k.Width, 19)) << k.Value;
    EXPECT_EQ(fills[0]->Color, clBlue);
    // The bar leaves the rectangle and the cell's text alone.
    EXPECT_EQ(d.Rect, TRect(1, 1, 101, 19));
    EXPECT_TRUE(d.Text && d.Image);
    // The brush of the canvas is as it was.
    EXPECT_EQ(canvas.Brush().Color, clWhite);
  }
}

TEST_F(ContinuousHighlights, DataBarsWithAFrameFillInsideItAndFadeToWhite) {
  TRowRules rules({0, 100});
  auto* r = AddNumberRule(rules, chkBarChart, 0, 100);
  r->SetFrameColor(clNavy);
  TRecordingCanvas canvas;
  DrawCell(rules, canvas, 50, TRect(1, 1, 101, 19));
  const auto frames = TopCalls(canvas, "FrameRect");
  ASSERT_EQ(frames.size(), 1u);
  // The same 55 pixels as for an unframed bar, from 1 to 56; the frame lies within the bar's width
  // and adds nothing to it.
  EXPECT_EQ(frames[0]->Rect, TRect(1, 1, 56, 19));
  EXPECT_EQ(frames[0]->Color, clNavy);
  const auto grads = TopCalls(canvas, "GradientFill");
  ASSERT_EQ(grads.size(), 1u);
  ASSERT_EQ(grads[0]->Vertices.size(), 2u);
  // The fill starts one pixel inside the frame on each side: the frame (1, 1, 56, 19) leaves (2,
  // 2, 55, 18). Filling the full bar would paint over the frame or be covered by it.
  EXPECT_EQ(grads[0]->Vertices[0].x, 2);
  EXPECT_EQ(grads[0]->Vertices[0].y, 2);
  EXPECT_EQ(grads[0]->Vertices[1].x, 55);
  EXPECT_EQ(grads[0]->Vertices[1].y, 18);
  // The bar's colour is the minimum colour, red by default, and it fades to white from left to
  // right.
  EXPECT_EQ(TriVertexColor(grads[0]->Vertices[0]), clRed);
  EXPECT_EQ(TriVertexColor(grads[0]->Vertices[1]), clWhite);
  EXPECT_EQ(grads[0]->Kind, GRADIENT_FILL_RECT_H);

  // Without the cell value only the bar shows.
  r->SetShowCellValue(false);
  const TDrawn d = DrawCell(rules, canvas, 50, TRect(1, 1, 101, 19));
  // Hiding the value clears both flags, so the painter adds neither text nor image over the bar.
  EXPECT_FALSE(d.Text);
  EXPECT_FALSE(d.Image);
}

TEST_F(ContinuousHighlights, BarBrushesAreKeptUntilTheirColourChanges) {
  TRowRules rules({0, 100});
  auto* r = AddRule(rules);
  r->SetKind(chkBarChart);
  r->SetGradientDraw(false);
  TRecordingCanvas canvas;
  DrawCell(rules, canvas, 50, TRect(0, 0, 100, 18));
  // Painting made both brushes: the plain fill needs one, and the default red frame the other.
  EXPECT_TRUE(r->HasSolidBrush());
  EXPECT_TRUE(r->HasFrameBrush());
  r->SetMaxValueColor(clBlue);  // not a bar colour
  EXPECT_TRUE(r->HasSolidBrush());
  r->SetFrameColor(clBlack);
  // Each brush depends on one colour alone, so a new frame colour drops the frame brush and leaves
  // the fill brush.
  EXPECT_FALSE(r->HasFrameBrush());
  EXPECT_TRUE(r->HasSolidBrush());

  // Copying in a rule of another bar colour repaints the bars in it.
  TpvxContinuousHighlight other;
  // Starting from a copy of r leaves the minimum colour as the only difference, so whatever Assign
  // drops below is due to that colour.
  other.Assign(r);
  other.SetMinValueColor(clTeal);
  r->Assign(&other);
  // Assign has to drop the brush when the bar colour differs; a kept one would go on painting the
  // old colour.
  EXPECT_FALSE(r->HasSolidBrush());
  canvas.Clear();
  // This draw makes the brush again in teal, and that is the brush the last check of the test
  // expects to survive.
  DrawCell(rules, canvas, 50, TRect(0, 0, 100, 18));
  const auto fills = TopCalls(canvas, "FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->Color, clTeal);
  // A copy of the same colour keeps the brush.
  r->Assign(&other);
  EXPECT_TRUE(r->HasSolidBrush());
}

// ------------------------------------------------------------ icons

TEST_F(ContinuousHighlights, IconsFollowTheirThresholdsFromTheTopDown) {
  // With a row from 0 to 100 the default percent thresholds 0, 33 and 66 equal the cell values, so
  // the cases read directly.
  TRowRules rules({0, 100});
  auto* r = AddRule(rules);
  r->SetKind(chkIconSet);
  // Set 0: red arrow down (1), yellow arrow right (2), green arrow up (0).
  struct Case {
    // The thresholds are tried from the highest icon down and the first one met wins. 65.9 misses
    // 66 but meets 33, so it gets icon 1, image 2. -3 meets none and still gets the lowest icon,
    // so no value goes without one.
    double Value;
    int32_t Image;
  } cases[] = {{70, 0}, {66, 0}, {65.9, 2}, {50, 2}, {33, 2}, {10, 1}, {0, 1}, {-3, 1}};
  for (const Case& k : cases) {
    TRecordingCanvas canvas;
    const TDrawn d = DrawCell(rules, canvas, k.Value, TRect(1, 1, 101, 21));
    const auto* img = canvas.Last("DrawImage");
    ASSERT_NE(img, nullptr) << k.Value;
    // For image calls the recorded Kind is the index of the image in the strip, not the position
    // of the icon in its set.
    EXPECT_EQ(static_cast<int32_t>(img->Kind), k.Image) << k.Value;
    // A 16 pixel icon at the left edge, centred in height: 1 + (20 - 16) / 2 = 3. The text then
    // begins where the icon ends, at 17.
    EXPECT_EQ(img->Rect, TRect(1, 3, 17, 19));
    EXPECT_EQ(d.Rect.Left, 17);
    EXPECT_TRUE(d.Text);
  }
  // Strictly above: 66 no longer reaches the top icon.
  r->SetImageValueGE(2, false);
  TRecordingCanvas canvas;
  DrawCell(rules, canvas, 66, TRect(1, 1, 101, 21));
  // The value 66 falls through to icon 1, whose threshold of 33 it meets, hence image 2.
  EXPECT_EQ(canvas.Last("DrawImage")->Kind, 2u);
  // A bound threshold stands for the row's largest value.
  r->SetImageValueType(1, chvBoundByRow);
  canvas.Clear();
  DrawCell(rules, canvas, 99, TRect(1, 1, 101, 21));
  // The top icon is tried before icon 1, and 99 is above its 66, so the raised threshold of icon 1
  // is not consulted.
  EXPECT_EQ(canvas.Last("DrawImage")->Kind, 0u);
  canvas.Clear();
  DrawCell(rules, canvas, 100, TRect(1, 1, 101, 21));
  EXPECT_EQ(canvas.Last("DrawImage")->Kind, 0u);
}

TEST_F(ContinuousHighlights, IconsScaleWithTheGridAndAMissingImageStillTakesItsPlace) {
  TRowRules rules({0, 100});
  auto* r = AddRule(rules);
  r->SetKind(chkIconSet);
  TRecordingCanvas canvas;
  TDrawn d = DrawCell(rules, canvas, 80, TRect(10, 0, 110, 20), 50);
  const auto* img = canvas.Last("StretchImage");
  ASSERT_NE(img, nullptr);
  // At half scale the icon is 8 pixels, centred at (20 - 8) / 2 = 6. A scaled icon goes through
  // StretchImage, where the unscaled ones used DrawImage.
  EXPECT_EQ(img->Rect, TRect(10, 6, 18, 14));
  EXPECT_EQ(d.Rect.Left, 18);
  canvas.Clear();
  d = DrawCell(rules, canvas, 80, TRect(10, 0, 110, 40), 200);
  // Double scale gives 32 pixels: 10 + 32 = 42 for the right edge and (40 - 32) / 2 = 4 for the
  // top.
  EXPECT_EQ(canvas.Last("StretchImage")->Rect, TRect(10, 4, 42, 36));
  EXPECT_EQ(d.Rect.Left, 42);

  // The value 80 meets the top threshold of 66, so icon 2 is the one that has to lose its image
  // for this check.
  r->SetImageIndex(2, -1);
  canvas.Clear();
  d = DrawCell(rules, canvas, 80, TRect(10, 0, 110, 20));
  EXPECT_EQ(canvas.Last("DrawImage"), nullptr);
  // Nothing is drawn, yet Left still moves from 10 to 26, so the texts of a column stay aligned
  // when one icon has no image.
  EXPECT_EQ(d.Rect.Left, 26);

  // Hiding the value works the same when the icon has no image to draw.
  r->SetShowCellValue(false);
  d = DrawCell(rules, canvas, 80, TRect(10, 0, 110, 20));
  EXPECT_FALSE(d.Text);
  EXPECT_FALSE(d.Image);
}

// The painter's hook runs the cell's drawing rules, as the data zone does.
class TRulesHook : public IpvxDrawDataCellHook {
public:
  // The rules are merged once, before any painting; the colours merged into the local style are
  // dropped, as only the drawing rules matter here. The hook keeps pointers to rules and a
  // reference to the cell, so ARules and ACell must outlive it.
  TRulesHook(TpvxCustomHighlights& ARules, const TpvxMeasureCell& ACell, int32_t AScale)
      : FCell(ACell), FScale(AScale) {
    TTestStyle s(clWhite, clBlack);
    FDrawn = pvxMergeHighlightStyles(&ARules, FCell, s);
  }
  void DrawDataCellHook(void*, TpvxCustomPainter*, TCanvas* ACanvas, TRect& ARect, bool& CanDrawImage,
                        bool& CanDrawText) override {
    // The rectangle and both flags are the painter's own variables, so what the rules leave in
    // them governs how the painter goes on with the text.
    pvxDrawCustomHighlights(FDrawn, ACanvas, FScale, ARect, FCell, CanDrawImage, CanDrawText);
  }

private:
  const TpvxMeasureCell& FCell;
  int32_t FScale;
  std::vector<TpvxStyledHighlight*> FDrawn;
};

TEST_F(ContinuousHighlights, AnIconPushesTheCellsTextRightByItsWidth) {
  TRowRules rules({0, 100});
  AddRule(rules)->SetKind(chkIconSet);
  // A collection without rules gives the baseline. Comparing against it cancels the painter's own
  // padding, which this test need not know.
  TRowRules none({0, 100});
  auto painter = CreateGridPainter(psFlat);
  TTestStyle style(clWhite, clBlack);
  const TpvxMeasureCell cell = Cell(50);
  // Where the painter puts a left-aligned text, with the rules of ARules.
  auto textLeft = [&](TpvxCustomHighlights& ARules, int32_t AScale) {
    TRecordingCanvas canvas;
    TRulesHook hook(ARules, cell, AScale);
    painter->DrawDataCell(&canvas, TRect(0, 0, 120, 20), "50", taLeftJustify, {}, style, AScale, nullptr, -1, &hook);
    const auto runs = canvas.Find("TextRun");
    EXPECT_EQ(runs.size(), 1u);
    // Avoids reading the first element of an empty list; the expectation above has already
    // reported the failure.
    return runs.empty() ? -1000 : runs[0]->Rect.Left;
  };
  // The shift is exactly the icon's width at each scale: 16 pixels at 100 and 8 at 50.
  EXPECT_EQ(textLeft(rules, 100) - textLeft(none, 100), 16);
  EXPECT_EQ(textLeft(rules, 50) - textLeft(none, 50), 8);
}

TEST_F(ContinuousHighlights, TakingAnIconSetResetsTheIconsToEvenSteps) {
  TpvxContinuousHighlight r;
  // Three icons split 100 into steps kept as whole numbers, 33 and 66, not 33.33 and 66.67.
  const std::vector<double> three = {0, 33, 66};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.GetImageValue(i), three[size_t(i)]);
  EXPECT_EQ(r.GetImageIndex(0), 1);
  EXPECT_EQ(r.GetImageIndex(2), 0);
  r.SetImageValue(1, 12);
  // Taking another set discards the edited 12: all the icons are rebuilt from the new set with
  // even steps.
  r.SetIconSet(15);
  ASSERT_EQ(r.GetImageCount(), 5);
  const int32_t images[] = {1, 4, 2, 3, 0};
  for (int32_t i = 0; i < 5; ++i) {
    // Five icons step by 100 / 5 = 20, so the thresholds are 0, 20, 40, 60 and 80.
    EXPECT_EQ(r.GetImageValue(i), 20 * i);
    EXPECT_EQ(r.GetImageValueType(i), chvPercentByRow);
    EXPECT_TRUE(r.GetImageValueGE(i));
    EXPECT_EQ(r.GetImageIndex(i), images[i]);
  }
  r.SetIconSet(12);
  // Set 12 has four icons, so the last threshold is 3 * 25 = 75.
  EXPECT_EQ(r.GetImageValue(3), 75);

  // Out of range: the list error, and nothing changes.
  int changes = 0;
  r.OnChange = [&](TObject*) { ++changes; };
  // 20 counts as out of range only while nothing beyond the built-in sets 0 to 19 is registered.
  // The test that registers a set of its own therefore removes it again.
  for (int32_t bad : {-1, 20, 1000}) EXPECT_THROW(r.SetIconSet(bad), EListError) << bad;
  EXPECT_EQ(r.IconSet(), 12);
  EXPECT_EQ(r.GetImageCount(), 4);
  // Four icons are in place now, so 4 is the first position past the end.
  for (int32_t bad : {-1, 4}) {
    EXPECT_THROW(r.SetImageIndex(bad, 3), EListError);
    EXPECT_THROW(r.SetImageValue(bad, 3), EListError);
    EXPECT_THROW(r.SetImageValueGE(bad, false), EListError);
    EXPECT_THROW(r.SetImageValueType(bad, chvNumber), EListError);
    EXPECT_THROW(r.GetImageValue(bad), EListError);
  }
  try {
    r.SetImageValue(7, 1);
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index (7) out of bounds");
  }
  // The check comes before the change, so a refused call neither alters the rule nor notifies.
  EXPECT_EQ(changes, 0);
}

TEST_F(ContinuousHighlights, IconConditionTextsReadFromTheNextIcon) {
  TpvxContinuousHighlight r;
  // The highest icon has no icon above it and so no upper limit to show.
  EXPECT_EQ(r.GetImageInfo(2), "if value");
  // The upper limit of an icon is the threshold of the next one. Icon 2 takes values from 66 up,
  // so icon 1 ends strictly below 66; the "and" leads on to its own condition.
  EXPECT_EQ(r.GetImageInfo(1), "if < 66 and");
  EXPECT_EQ(r.GetImageInfo(0), "if < 33");
  r.SetImageValueGE(1, false);
  r.SetImageValue(1, 12.5);
  // Icon 1 now takes only values above 12.5, so 12.5 itself belongs to icon 0 and the sign turns
  // to "<=".
  EXPECT_EQ(r.GetImageInfo(0), "if <= 12.5");
  EXPECT_THROW(r.GetImageInfo(3), EListError);
}

TEST_F(ContinuousHighlights, TwentyBuiltInSetsOfTheIconStrip) {
  TpvxContinuousHighlightIconSets* sets = pvxRegisteredIconSets();
  // At least, not exactly, since the registry also accepts sets of one's own.
  ASSERT_GE(sets->Count(), pvxBuiltInIconSetCount);
  const int32_t counts[20] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(sets->Items(i).Count(), counts[i]) << i;
    for (int32_t image : sets->Items(i).Images) {
      EXPECT_GE(image, 0);
      EXPECT_LT(image, pvxIconImageCount);
    }
  }
  EXPECT_EQ(sets->Items(13).Images, (std::vector<int32_t>{21, 20, 19, 18}));
  EXPECT_EQ(sets->Items(19).Images, (std::vector<int32_t>{27, 26, 25, 24, 23}));
  // The strip holds every icon.
  EXPECT_EQ(pvxIconSetImages()->Count(), pvxIconImageCount);
  EXPECT_EQ(pvxIconSetImages()->Width(), 16);

  // A set of one's own goes at the end and can be taken.
  const int32_t mine = pvxRegisterIconSet({46, 40});
  // The registry is shared by the whole process, so the set must go again even if an assertion
  // leaves the test early; the destructor sees to that. The rule below is declared later and thus
  // destroyed first, before the set it uses is deleted.
  struct Forget {
    int32_t Index;
    ~Forget() { pvxRegisteredIconSets()->Delete(Index); }
  } forget{mine};
  TpvxContinuousHighlight r;
  r.SetIconSet(mine);
  EXPECT_EQ(r.GetImageCount(), 2);
  // Two icons split 100 into halves, so the second starts at 50.
  EXPECT_EQ(r.GetImageValue(1), 50);
}

TEST_F(ContinuousHighlights, IconSetRowsAndSamplesPlaceTheirIcons) {
  TRecordingCanvas canvas;
  TpvxContinuousHighlight::DrawIconSet(&canvas, TRect(0, 0, 200, 20), 13);
  const auto images = canvas.Find("DrawImage");
  ASSERT_EQ(images.size(), 4u);
  // The first icon starts 5 pixels in, and each next one follows 19 further: 16 for the icon and 3
  // for the gap.
  const int32_t xs[] = {5, 24, 43, 62};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i]->Rect.Left, xs[i]);
    EXPECT_EQ(images[i]->Rect.Top, 2);
    // Set 13 runs backwards through the strip, from image 21 down to 18.
    EXPECT_EQ(images[i]->Kind, static_cast<uint32_t>(21 - int(i)));
  }
  canvas.Clear();
  // For drawing, an unregistered set is simply blank, whereas SetIconSet throws on it.
  TpvxContinuousHighlight::DrawIconSet(&canvas, TRect(0, 0, 200, 20), 99);
  EXPECT_TRUE(canvas.Calls().empty());

  // The samples of the four kinds.
  TpvxContinuousHighlight r;
  r.DrawExample(&canvas, TRect(0, 0, 100, 20));
  auto g = TopCalls(canvas, "GradientFill");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[0]), clRed);
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[1]), clGreen);

  canvas.Clear();
  r.SetKind(chkThreeColorScale);
  r.DrawExample(&canvas, TRect(0, 0, 100, 20));
  g = TopCalls(canvas, "GradientFill");
  // Two gradients meet at the middle of the sample, x = 50, and share yellow there.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]->Vertices[1].x, 50);
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[1]), clYellow);
  EXPECT_EQ(g[1]->Vertices[0].x, 50);
  EXPECT_EQ(TriVertexColor(g[1]->Vertices[1]), clGreen);

  canvas.Clear();
  r.SetKind(chkBarChart);
  r.DrawExample(&canvas, TRect(0, 0, 100, 20));
  const auto frames = TopCalls(canvas, "FrameRect");
  // The first frame surrounds the sample in grey; the second belongs to the bar itself, inset by 2
  // pixels and in the default red.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->Rect, TRect(0, 0, 100, 20));
  EXPECT_EQ(frames[0]->Color, clGray);
  EXPECT_EQ(frames[1]->Rect, TRect(2, 2, 98, 18));
  EXPECT_EQ(frames[1]->Color, clRed);
  ASSERT_EQ(TopCalls(canvas, "GradientFill").size(), 1u);
  // One pixel inside the bar's frame, which starts at 2, just as in a cell.
  EXPECT_EQ(TopCalls(canvas, "GradientFill")[0]->Vertices[0].x, 3);

  canvas.Clear();
  r.SetKind(chkIconSet);
  r.DrawExample(&canvas, TRect(4, 0, 100, 20));
  const auto icons = canvas.Find("DrawImage");
  ASSERT_EQ(icons.size(), 3u);
  // The sample puts its first icon right at the given edge, without the 5 pixel margin of
  // DrawIconSet, but keeps the step of 19: 4 + 19 = 23.
  EXPECT_EQ(icons[0]->Rect.Left, 4);
  EXPECT_EQ(icons[1]->Rect.Left, 23);
  EXPECT_EQ(icons[0]->Kind, 1u);
}

// ------------------------------------------------------------ XML

// Every setting away from its default, the icons edited one by one.
void MakeUnusual(TpvxContinuousHighlight& R) {
  R.SetApplyTo(pvxApplyToBit(hatTotals) | pvxApplyToBit(hatGrandTotal));
  R.SetKind(chkIconSet);
  R.SetMinValue(-2.5);
  R.SetMaxValue(1e9);
  // A tenth has no exact binary form, so it shows whether the number survives being written as
  // text and read back.
  R.SetMidValue(0.1);
  R.SetMinValueType(chvPercentileByCol);
  R.SetMaxValueType(chvNumber);
  R.SetMidValueType(chvPercentByCol);
  R.SetMinValueColor(clTeal);
  R.SetMaxValueColor(clBtnFace);  // a system colour: a negative number
  R.SetMidValueColor(clPurple);
  R.SetGradientDraw(false);
  R.SetFrameColor(clNone);
  R.SetShowCellValue(false);
  // Has to come before the four icon edits below, because taking a set resets all its icons. Set
  // 17 has five of them, so position 4 is the last.
  R.SetIconSet(17);
  R.SetImageIndex(4, 46);
  R.SetImageValue(3, 61.25);
  R.SetImageValueType(2, chvPercentileByRow);
  R.SetImageValueGE(1, false);
}

// Compares the settings one by one, numbers exactly and without tolerance. The style is not
// compared; callers that care check it themselves.
void ExpectSame(const TpvxContinuousHighlight& A, const TpvxContinuousHighlight& B) {
  EXPECT_EQ(A.ApplyTo(), B.ApplyTo());
  EXPECT_EQ(A.Kind(), B.Kind());
  EXPECT_EQ(A.MinValue(), B.MinValue());
  EXPECT_EQ(A.MaxValue(), B.MaxValue());
  EXPECT_EQ(A.MidValue(), B.MidValue());
  EXPECT_EQ(A.MinValueType(), B.MinValueType());
  EXPECT_EQ(A.MaxValueType(), B.MaxValueType());
  EXPECT_EQ(A.MidValueType(), B.MidValueType());
  EXPECT_EQ(A.MinValueColor(), B.MinValueColor());
  EXPECT_EQ(A.MaxValueColor(), B.MaxValueColor());
  EXPECT_EQ(A.MidValueColor(), B.MidValueColor());
  EXPECT_EQ(A.GradientDraw(), B.GradientDraw());
  EXPECT_EQ(A.FrameColor(), B.FrameColor());
  EXPECT_EQ(A.ShowCellValue(), B.ShowCellValue());
  EXPECT_EQ(A.IconSet(), B.IconSet());
  // Ends the helper when the counts differ, so the loop does not ask B for an icon it lacks.
  ASSERT_EQ(A.GetImageCount(), B.GetImageCount());
  for (int32_t i = 0; i < A.GetImageCount(); ++i) {
    EXPECT_EQ(A.GetImageIndex(i), B.GetImageIndex(i)) << i;
    EXPECT_EQ(A.GetImageValue(i), B.GetImageValue(i)) << i;
    EXPECT_EQ(A.GetImageValueType(i), B.GetImageValueType(i)) << i;
    EXPECT_EQ(A.GetImageValueGE(i), B.GetImageValueGE(i)) << i;
  }
}

TEST_F(ContinuousHighlights, RulesRoundTripThroughHighlightsXml) {
  TpvxCustomHighlights rules;
  auto* a = AddRule(rules);
  MakeUnusual(*a);
  a->Style()->SetTextColor(clMaroon);
  // A rule of another class between two continuous ones shows that classes and order both survive
  // the round trip.
  auto* range = static_cast<TpvxRangeHighlight*>(rules.Add("TpvxRangeHighlight"));
  range->Range()->SetLowRange(3);
  AddRule(rules);  // a default one

  const std::string text = SaveHighlightsText(rules);
  // The layout: attributes in order, the style before the icon set.
  const size_t applyTo = text.find("ApplyTo=\"6\""), kind = text.find("Kind=\"chkIconSet\""),
               shows = text.find("ShowCellValue=\"0\""), style = text.find("<STYLE"),
               set = text.find("<ICONSET Value=\"17\"");
  ASSERT_NE(set, std::string::npos) << text;
  EXPECT_LT(applyTo, kind);
  EXPECT_LT(kind, shows);
  EXPECT_LT(style, set);
  // A system colour is written as a signed decimal number, so the expected text is built from the
  // same conversion.
  EXPECT_NE(text.find("MaxValueColor=\"" + std::to_string(int32_t(clBtnFace)) + "\""), std::string::npos);
  EXPECT_NE(text.find("ImageValueType=\"chvPercentileByRow\""), std::string::npos);

  TpvxCustomHighlights read;
  LoadHighlightsText(read, text);
  ASSERT_EQ(read.Count(), 3);
  // The dynamic casts check that the reader created the right class, not merely the right number
  // of rules.
  auto* ra = dynamic_cast<TpvxContinuousHighlight*>(read.Items(0));
  auto* rc = dynamic_cast<TpvxContinuousHighlight*>(read.Items(2));
  ASSERT_TRUE(ra && rc);
  ExpectSame(*ra, *a);
  EXPECT_EQ(ra->Style()->TextColor(), clMaroon);
  // A rule left at its defaults must come back equal to a newly made one, so the defaults have to
  // be written in a form that reads back as themselves.
  ExpectSame(*rc, TpvxContinuousHighlight());
  EXPECT_NE(dynamic_cast<TpvxRangeHighlight*>(read.Items(1)), nullptr);
  // And the text it writes again is the same.
  EXPECT_EQ(SaveHighlightsText(read), text);

  // A copy is as deep, in one notice.
  TpvxContinuousHighlight copy;
  int changes = 0;
  // Attached before Assign so that the copying is counted. Assign changes many settings but must
  // report them as one change.
  copy.OnChange = [&](TObject*) { ++changes; };
  copy.Assign(a);
  EXPECT_EQ(changes, 1);
  ExpectSame(copy, *a);
}

TEST_F(ContinuousHighlights, HighlightsDocumentsAreWellFormedToXmllint) {
  // The test needs an outside program and is skipped where the shell cannot find it.
  PV_SKIP_WITHOUT_READER(std::system("command -v xmllint >/dev/null 2>&1") == 0, "xmllint");
  TpvxCustomHighlights rules;
  MakeUnusual(*AddRule(rules));
  AddRule(rules)->SetKind(chkBarChart);
  const std::string path = ::testing::TempDir() + "continuous_highlights.xml";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // xmllint opens it.
  std::ofstream(path, std::ios::binary) << SaveHighlightsText(rules);
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  std::remove(path.c_str());
}

TEST_F(ContinuousHighlights, ReaderKeepsWhatItCannotReadAndNeverReachesPastTheIcons) {
  // Left open after ApplyTo, so each case can add its own attributes before closing the element.
  const std::string head = "<?xml version=\"1.0\"?><HIGHLIGHTS><TpvxContinuousHighlight ApplyTo=\"1\" ";
  // Unknown or missing enumeration names keep the rule's values; missing
  // numbers read as 0, missing colours as black, missing flags as False.
  TpvxCustomHighlights rules;
  LoadHighlightsText(rules, head + "Kind=\"chkPieChart\" MinValueType=\"\" MidValueType=\"chvNumber\"/></HIGHLIGHTS>");
  ASSERT_EQ(rules.Count(), 1);
  auto* r = static_cast<TpvxContinuousHighlight*>(rules.Items(0));
  EXPECT_EQ(r->Kind(), chkTwoColorScale);
  EXPECT_EQ(r->MinValueType(), chvBoundByRow);
  EXPECT_EQ(r->MaxValueType(), chvBoundByRow);
  EXPECT_EQ(r->MidValueType(), chvNumber);
  // A new rule has 50 here. The missing attribute overwrites it with 0, unlike a missing value
  // type, which leaves the rule's value in place.
  EXPECT_EQ(r->MidValue(), 0);
  EXPECT_EQ(r->MinValueColor(), clBlack);
  EXPECT_EQ(r->FrameColor(), clBlack);
  EXPECT_FALSE(r->ShowCellValue());
  EXPECT_FALSE(r->GradientDraw());
  // No ICONSET: set 0 as it comes.
  EXPECT_EQ(r->IconSet(), 0);
  ASSERT_EQ(r->GetImageCount(), 3);
  EXPECT_EQ(r->GetImageValue(2), 66);

  // Fewer ICON children than icons, one of another name, an unknown type
  // name; more children than icons are left alone.
  LoadHighlightsText(
      rules, head +
                 "Kind=\"chkIconSet\"><ICONSET Value=\"10\">"
                 "<ICON ImageIndex=\"40\" ImageValue=\"5\" ImageValueType=\"chvNumber\" ImageValueGE=\"0\"/>"
                 "<NOTANICON ImageIndex=\"41\"/>"
                 "<ICON ImageIndex=\"42\" ImageValue=\"7\" ImageValueType=\"chvSomething\" ImageValueGE=\"-1\"/>"
                 "</ICONSET></TpvxContinuousHighlight></HIGHLIGHTS>");
  // Loading replaces the rules of the collection, so the pointer has to be fetched again after
  // each load.
  r = static_cast<TpvxContinuousHighlight*>(rules.Items(0));
  EXPECT_EQ(r->Kind(), chkIconSet);
  ASSERT_EQ(r->GetImageCount(), 4);
  EXPECT_EQ(r->GetImageIndex(0), 40);
  EXPECT_EQ(r->GetImageValueType(0), chvNumber);
  EXPECT_FALSE(r->GetImageValueGE(0));
  // Children are matched by position: the element of another name uses up position 1 without
  // changing it, and the ICON after it goes to position 2.
  EXPECT_EQ(r->GetImageIndex(1), 4);  // the set's own
  EXPECT_EQ(r->GetImageIndex(2), 42);
  EXPECT_EQ(r->GetImageValue(2), 7);
  // The unknown type name leaves the type that the icon set gave.
  EXPECT_EQ(r->GetImageValueType(2), chvPercentByRow);
  EXPECT_EQ(r->GetImageIndex(3), 0);  // no child: the set's own
  // Set 10 has four icons, so the untouched last one keeps 3 * 25 = 75.
  EXPECT_EQ(r->GetImageValue(3), 75);

  std::string many = head + "><ICONSET Value=\"0\">";
  for (int i = 0; i < 9; ++i) many += "<ICON ImageIndex=\"" + std::to_string(43 + i) + "\"/>";
  LoadHighlightsText(rules, many + "</ICONSET></TpvxContinuousHighlight></HIGHLIGHTS>");
  r = static_cast<TpvxContinuousHighlight*>(rules.Items(0));
  ASSERT_EQ(r->GetImageCount(), 3);
  // The third child carries 43 + 2 = 45; the six after it have no icon to go to.
  EXPECT_EQ(r->GetImageIndex(2), 45);

  // A set that is not registered is passed over without an error; the
  // rules after it are read.
  for (const char* bad : {"99", "-1", "2147483647", "x"}) {
    LoadHighlightsText(rules, head + "><ICONSET Value=\"" + bad +
                                  "\"><ICON ImageIndex=\"7\"/></ICONSET>"
                                  "</TpvxContinuousHighlight><TpvxContinuousHighlight ApplyTo=\"2\"/></HIGHLIGHTS>");
    ASSERT_EQ(rules.Count(), 2) << bad;
    r = static_cast<TpvxContinuousHighlight*>(rules.Items(0));
    // "x" reads as 0, a registered set.
    EXPECT_EQ(r->IconSet(), 0) << bad;
    EXPECT_EQ(r->GetImageCount(), 3) << bad;
    EXPECT_EQ(r->GetImageIndex(0), 7) << bad;
    // The second rule proves that reading went on after the bad set.
    EXPECT_EQ(rules.Items(1)->ApplyTo(), pvxApplyToBit(hatTotals));
  }
}

TEST_F(ContinuousHighlights, DamagedDocumentsGiveAClearErrorOrRulesNeverACrash) {
  TpvxCustomHighlights good;
  MakeUnusual(*AddRule(good));
  AddRule(good)->SetKind(chkBarChart);
  const std::string text = SaveHighlightsText(good);
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  uint32_t seed = 20261214;
  auto next = [&seed] {
    // The product wraps around in 32 bits, as this kind of generator intends. Its low bits repeat
    // after short cycles, so they are shifted out before use.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const char bytes[] = "<>\"=/ 0-9aZ\x01\xff";
  int read = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bad = text;
    // Between one and four edits per round: one byte replaced, up to 12 erased, or one inserted.
    for (int k = 1 + int(next() % 4); k > 0; --k) {
      const size_t at = next() % bad.size();
      switch (next() % 3) {
        case 0: bad[at] = bytes[next() % (sizeof(bytes) - 1)]; break;
        case 1: bad.erase(at, 1 + next() % 12); break;
        default: bad.insert(at, 1, bytes[next() % (sizeof(bytes) - 1)]); break;
      }
      // The next edit takes a remainder by the size, so the text must not become empty.
      if (bad.empty()) bad = "<";
    }
    TpvxCustomHighlights rules;
    try {
      LoadHighlightsText(rules, bad);
      ++read;
    } catch (const Exception&) {
      continue;  // "Invalid file format" and the like
    }
    // Whatever was read is a whole rule with as many icons as its set.
    for (int32_t i = 0; i < rules.Count(); ++i)
      if (auto* r = dynamic_cast<TpvxContinuousHighlight*>(rules.Items(i))) {
        // Has to hold before the next line looks the set up by this number.
        ASSERT_TRUE(pvxRegisteredIconSets()->Valid(r->IconSet()));
        EXPECT_EQ(r->GetImageCount(), pvxRegisteredIconSets()->Items(r->IconSet()).Count());
        EXPECT_TRUE(EnumIsValid<TpvxContinuousHighlightKind>(r->Kind()));
      }
  }
  // Guards against a test that passes because every damaged document was refused and no rule was
  // ever checked.
  EXPECT_GT(read, 0);
}

// ------------------------------------------------------------ in the grid

class ContinuousHighlightsInTheGrid : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // A failed assertion in SetUp keeps the test body from running, so Paint is not reached
    // without data.
    ASSERT_TRUE(pvsample::OpenOrders(Cube, 2000));
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    // The fields and the measure are set between BeginUpdate and EndUpdate, so the slice takes
    // them as one change.
    Slice.BeginUpdate();
    // Regions down, years across: every row has several values.
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
    // The field for the columns is found by its place, directly after the one named "Date", so it
    // depends on the order of the slice's fields.
    for (int32_t i = 0; i < f->Count(); ++i)
      if (f->GetItem(i)->FieldName() == "Date") Slice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
    auto* m = Slice.MeasuresContainer();
    m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    // One measure was added, so it is number 0. The pointer is borrowed and valid only while the
    // slice keeps that measure.
    Amount = m->GetMeasure(0);
    Grid.SetBounds(0, 0, 900, 600);
    Grid.SetSlice(&Slice);
  }
  void TearDown() override {
    // The grid lets go of the slice before the base class tears down what the views share.
    Grid.SetSlice(nullptr);
    ViewsTest::TearDown();
  }
  // A new canvas for each paint keeps the calls of one state of the rule apart from those of the
  // next.
  std::unique_ptr<TRecordingCanvas> Paint() {
    auto c = std::make_unique<TRecordingCanvas>(Grid.Width(), Grid.Height());
    Grid.PaintWindow(c.get());
    return c;
  }
  // Declared in order of dependence: members are destroyed in reverse, so the grid goes before the
  // slice it shows, and the slice before its cube.
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
  TpvxMeasureField* Amount = nullptr;
};

TEST_F(ContinuousHighlightsInTheGrid, ScalesBarsAndIconsAskTheSlicesRows) {
  // The rule sits in the measure's own collection, so its requests are answered from the slice and
  // not by a stub.
  auto* rule = static_cast<TpvxContinuousHighlight*>(Amount->Highlights()->Add("TpvxContinuousHighlight"));
  ASSERT_NE(rule, nullptr);
  // Every row's lowest cell is red and its highest green.
  auto scaled = Paint();
  int red = 0, green = 0;
  for (const TCanvasCall* f : TopCalls(*scaled, "FillRect")) {
    // Each comparison adds 0 or 1, so these are counts of fills in exactly the end colours;
    // blended cells in between count for neither.
    red += f->Color == clRed;
    green += f->Color == clGreen;
  }
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 0);

  // Icons: one per ordinary cell with a value, each a coloured arrow, and
  // the text pushed past it.
  rule->SetKind(chkIconSet);
  auto icons = Paint();
  // Only the cells' icons count: the field buttons draw glyphs of their own.
  const TRect cells = Grid.DataZone()->GetClientBounds();
  std::vector<const TCanvasCall*> drawn;
  for (const TCanvasCall* c : icons->Find("DrawImage")) {
    TRect r = c->Rect;
    // Calls are recorded relative to the window origin in force at the time, so that origin is
    // subtracted before comparing with the bounds of the data zone.
    OffsetRect(r, -c->WindowOrg.X, -c->WindowOrg.Y);
    if (cells.Contains(r.TopLeft())) drawn.push_back(c);
  }
  ASSERT_FALSE(drawn.empty());
  std::set<uint32_t> seen;
  for (const TCanvasCall* c : drawn) seen.insert(c->Kind);
  // Image 0 is the green arrow for the top third and image 1 the red one for the bottom third, so
  // both have to occur.
  EXPECT_TRUE(seen.count(0) && seen.count(1)) << "the rows' highest and lowest cells";
  for (uint32_t k : seen) EXPECT_TRUE(k <= 2);

  // Bars: the rows' highest cells fill their width.
  rule->SetKind(chkBarChart);
  rule->SetFrameColor(clNone);
  rule->SetShowCellValue(false);
  auto bars = Paint();
  // At least one bar for each icon counted before, since both kinds draw in the same cells. Bars
  // are gradients here because GradientDraw is still on.
  EXPECT_GE(TopCalls(*bars, "GradientFill").size(), drawn.size());
  Amount->Highlights()->Clear();
}

}  // namespace
