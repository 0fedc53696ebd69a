/*
 * Exercises highlight rules against measure cells. A collection creates its rules by registered
 * class name. pvxMergeHighlightStyles then tests a cell against them, writes the matching styles
 * into a working style and returns the rules that draw themselves, and pvxDrawCustomHighlights
 * runs those as a second step. The later tests cover the class registry, the XML form, change
 * notices, copies, percent requests and the sample drawing. The class registry outlives a single
 * test, so a class registered here has to be taken out again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/pvxxml.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/streams.h"
#include "slice/pvxslice.h"
#include "support_highlights.h"
#include "support_views.h"
#include "tests/pv_readers.h"
#include "views/pvxhighlight.h"

namespace {

// The two flags are independent, so a caller describing a grand total passes both as true, as the
// ApplyTo table does.
TpvxMeasureCell Cell(Variant AValue, bool ATotal = false, bool AGrand = false) {
  TpvxMeasureCell c;
  c.Value = std::move(AValue);
  c.IsTotal = ATotal;
  c.IsGrandTotal = AGrand;
  return c;
}

// The collection keeps the new rule and the returned pointer is borrowed. The static_cast relies
// on the class name yielding exactly that type. ApplyTo stays as Add leaves it, which is ordinary
// cells, so tests about totals must set it themselves.
TpvxRangeHighlight* AddRange(TpvxCustomHighlights& ARules, TpvxRangeValueCondition ACond, double ALow,
                             double AHigh = 0) {
  auto* r = static_cast<TpvxRangeHighlight*>(ARules.Add("TpvxRangeHighlight"));
  r->Range()->SetCompareObject(rcoValue);
  r->Range()->SetValueCondition(ACond);
  r->Range()->SetLowRange(ALow);
  r->Range()->SetHighRange(AHigh);
  return r;
}

// A rule that draws a bar into the cell: it takes the left half and leaves
// the text out.
class TBarRule : public TpvxStyledHighlight {
public:
  std::string RuleClassName() const override { return "TBarRule"; }
  bool AcceptValue(const Variant&) const override { return true; }
  bool CustomDrawn() const override { return true; }
  // The rectangle and the flags are passed by reference, and that is how a rule tells the caller
  // what remains to be drawn. The image flag is left unnamed and untouched, so it keeps the
  // caller's value.
  void DrawValue(TCanvas* ACanvas, int32_t, TRect& ARect, const void* AValue, bool&, bool& CanDrawText) override {
    Seen = AValue;
    ACanvas->Brush().Color = clBlue;
    ACanvas->FillRect(TRect(ARect.Left, ARect.Top, ARect.Left + ARect.Width() / 2, ARect.Bottom));
    // This must follow the fill, which needs the old Left. With Left 1 and Right 41 the width is
    // 40, so the bar covers 1 to 21 and Left becomes 21.
    ARect.Left += ARect.Width() / 2;
    CanDrawText = false;
  }
  // Holds the address passed to the last DrawValue, for an identity check; it stays null until the
  // rule has drawn.
  const void* Seen = nullptr;
};

class Highlights : public ViewsTest {};

// ------------------------------------------------------------ styles

TEST_F(Highlights, LaterRulesWinForWhatTheySetAndEveryApplyingRuleContributes) {
  TpvxCustomHighlights rules;
  auto* early = AddRange(rules, rvcGreater, 5);
  // pvclNone marks a colour the rule does not set. This rule sets a fill and a text colour, while
  // the later one sets a fill alone, so the merge can be checked colour by colour.
  early->Style()->Update(clRed, pvclNone, clYellow, tgdNone, false);
  auto* late = AddRange(rules, rvcGreater, 8);
  late->Style()->Update(clGreen, pvclNone, pvclNone, tgdNone, false);
  auto* other = AddRange(rules, rvcLess, 0);  // does not match
  other->Style()->Update(clNavy, pvclNone, clWhite, tgdNone, false);

  TTestStyle working(clWhite, clBlack);
  // 10 passes both "greater than 5" and "greater than 8": the fill goes red, then green, and the
  // yellow text survives because the later rule leaves it unset. The result is empty because
  // neither rule draws itself.
  EXPECT_TRUE(pvxMergeHighlightStyles(&rules, Cell(10), working).empty());
  EXPECT_EQ(working.FillColor(), clGreen);
  EXPECT_EQ(working.TextColor(), clYellow);

  TTestStyle only(clWhite, clBlack);
  // 6 is above 5 but not above 8, so the early rule's red stays.
  pvxMergeHighlightStyles(&rules, Cell(6), only);
  EXPECT_EQ(only.FillColor(), clRed);

  TTestStyle none(clWhite, clBlack);
  // 3 is not above 5 or 8 and not below 0, so the working style must come back as it went in.
  pvxMergeHighlightStyles(&rules, Cell(3), none);
  EXPECT_EQ(none.FillColor(), clWhite);
  EXPECT_EQ(none.TextColor(), clBlack);
}

TEST_F(Highlights, ApplyToJudgesEachKindOfCellOnce) {
  TpvxCustomHighlights rules;
  // The cell value is 1 in every case below, so this condition holds throughout and ApplyTo alone
  // decides the outcome.
  auto* r = AddRange(rules, rvcGreater, 0);
  r->Style()->Update(clRed, pvclNone, pvclNone, tgdNone, false);
  struct Case {
    TpvxHighlightApplyTo ApplyTo;
    bool Total, Grand, Applies;
  } cases[] = {
      {pvxApplyToBit(hatTotals), false, false, false},
      {pvxApplyToBit(hatTotals), true, false, true},
      // A grand total is judged as a grand total only, never as a total.
      {pvxApplyToBit(hatTotals), true, true, false},
      {pvxApplyToBit(hatGrandTotal), true, true, true},
      {pvxApplyToBit(hatCells), false, false, true},
      {pvxApplyToBit(hatCells), true, false, false},
      {0, false, false, false},
  };
  for (const Case& c : cases) {
    r->SetApplyTo(c.ApplyTo);
    // A fresh style per case is needed, since red left over from an earlier case would look like a
    // match.
    TTestStyle s(clWhite, clBlack);
    pvxMergeHighlightStyles(&rules, Cell(1, c.Total, c.Grand), s);
    EXPECT_EQ(s.FillColor() == clRed, c.Applies) << int(c.ApplyTo) << c.Total << c.Grand;
  }
}

TEST_F(Highlights, CustomDrawnRulesDrawAfterTheStylesAndNeverIntoEmptyCells) {
  pvxRegisterHighlightClass("TBarRule", [] { return std::make_unique<TBarRule>(); });
  // Unregistering in a destructor also covers an ASSERT that leaves the test early. It is declared
  // before the collection, so the rules are destroyed first and the class is removed after them.
  struct Unregister {
    ~Unregister() { pvxUnregisterHighlightClass("TBarRule"); }
  } unregister;
  TpvxCustomHighlights rules;
  auto* bar = static_cast<TBarRule*>(rules.Add("TBarRule"));
  // The red fill is there to be ignored: if a self-drawing rule were merged like a styled one, the
  // working style would turn red.
  bar->Style()->Update(clRed, pvclNone, pvclNone, tgdNone, false);

  TRecordingCanvas canvas;
  for (const Variant& v : {Variant(), Variant::MakeNull()}) {
    TTestStyle s(clWhite, clBlack);
    const TpvxMeasureCell cell = Cell(v);
    auto drawn = pvxMergeHighlightStyles(&rules, cell, s);
    // The merge still returns the rule for an empty or null value; it is the drawing step that
    // skips it. Hence the untouched canvas and text flag below.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(s.FillColor(), clWhite);  // a drawing rule contributes no style
    TRect r(1, 1, 41, 17);
    bool image = true, text = true;
    pvxDrawCustomHighlights(drawn, &canvas, 100, r, cell, image, text);
    EXPECT_TRUE(canvas.Calls().empty());
    EXPECT_TRUE(text);
  }

  TTestStyle s(clWhite, clBlack);
  const TpvxMeasureCell cell = Cell(12.5);
  auto drawn = pvxMergeHighlightStyles(&rules, cell, s);
  TRect r(1, 1, 41, 17);
  bool image = true, text = true;
  pvxDrawCustomHighlights(drawn, &canvas, 100, r, cell, image, text);
  const auto fills = TopCalls(canvas, "FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->Rect, TRect(1, 1, 21, 17));
  EXPECT_EQ(fills[0]->Color, clBlue);
  EXPECT_EQ(r.Left, 21);
  EXPECT_TRUE(image);
  EXPECT_FALSE(text);
  // The rule receives the address of the cell itself, not of its Value or of a copy.
  EXPECT_EQ(bar->Seen, &cell);
}

// ------------------------------------------------------------ registry

TEST_F(Highlights, RegistryKeepsOneEntryPerClassInOrderAndMatchesNamesExactly) {
  // A snapshot to compare against: registering a known name again must neither add an entry nor
  // move one.
  const auto before = pvxRegisteredHighlights();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(std::count(before.begin(), before.end(), "TpvxRangeHighlight"), 1);
  pvxRegisterViewHighlights();
  pvxRegisterHighlightClass("TpvxRangeHighlight", [] { return std::make_unique<TpvxRangeHighlight>(); });
  EXPECT_EQ(pvxRegisteredHighlights(), before);
  EXPECT_TRUE(pvxFindHighlightClass("TpvxRangeHighlight"));
  EXPECT_FALSE(pvxFindHighlightClass("tpvxrangehighlight"));
  EXPECT_EQ(pvxCreateHighlight("TPVXRANGEHIGHLIGHT"), nullptr);
}

// ------------------------------------------------------------ XML

TEST_F(Highlights, RulesRoundTripThroughTheirXml) {
  TpvxCustomHighlights rules;
  auto* a = AddRange(rules, rvcBetween, 10, 20.5);
  a->SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatGrandTotal));
  a->Style()->Update(clRed, clNavy, clYellow, tgdVertical, false);
  // Font is copied into a local, changed and handed back through SetFont; changing the local alone
  // would leave the rule's style as it was.
  TpvxFont f = a->Style()->Font();
  f.SetStyle(fsBold);
  a->Style()->SetFont(f);
  auto* b = static_cast<TpvxRangeHighlight*>(rules.Add("TpvxRangeHighlight"));
  b->Range()->SetCompareObject(rcoText);
  b->Range()->SetTextCondition(rtcStartsWith);
  // The ampersand, quotes, angle brackets and non-ASCII letter each need correct escaping or
  // encoding to survive the trip.
  b->Range()->SetText("Nord & \"Süd\" <x>");
  b->Style()->Update(clGreen, pvclNone, pvclNone, tgdNone, false);

  const std::string text = SaveHighlightsText(rules);
  EXPECT_NE(text.find("<TpvxRangeHighlight"), std::string::npos);

  // The document is well-formed XML to a reader of our own choosing.
  if (pvtest::ReaderPresent(pvtest::HaveTool("xmllint"), "xmllint")) {
    const std::string path = ::testing::TempDir() + "highlights.xml";
    std::ofstream(path, std::ios::binary) << text;
    // The path is quoted for the shell, and xmllint reports well-formed input with exit status 0.
    // Its messages are discarded, so a failure prints the document instead.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0) << text;
    std::remove(path.c_str());
  }

  TpvxCustomHighlights read;
  LoadHighlightsText(read, text);
  ASSERT_EQ(read.Count(), 2);
  auto* ra = dynamic_cast<TpvxRangeHighlight*>(read.Items(0));
  auto* rb = dynamic_cast<TpvxRangeHighlight*>(read.Items(1));
  // The pointers are used right below, so a rule of the wrong type has to stop the test here.
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->ApplyTo(), a->ApplyTo());
  EXPECT_TRUE(ra->Style()->SameStyle(a->Style()));
  EXPECT_EQ(ra->Range()->ValueCondition(), rvcBetween);
  EXPECT_DOUBLE_EQ(ra->Range()->HighRange(), 20.5);
  EXPECT_EQ(rb->Range()->Text(), "Nord & \"Süd\" <x>");
  EXPECT_EQ(rb->Range()->TextCondition(), rtcStartsWith);
  // Nothing set ApplyTo on the second rule, so this also pins the value a rule gets from Add.
  EXPECT_EQ(rb->ApplyTo(), pvxApplyToBit(hatCells));
  EXPECT_TRUE(rb->AcceptValue(Variant("Nord & \"Süd\" <x> und West")));
  EXPECT_FALSE(rb->AcceptValue(Variant("Ost")));
  EXPECT_EQ(ra->Collection(), &read);
}

TEST_F(Highlights, ReadingIsForgivingAboutNamesAndMissingParts) {
  TpvxCustomHighlights rules;
  // Empty: an empty element, read back as no rules.
  TpvxXMLItem empty;
  rules.SaveToXml(&empty);
  EXPECT_EQ(empty.Name(), "HIGHLIGHTS");
  EXPECT_EQ(empty.Count(), 0);

  // Loading replaces the content: if this rule were kept, the count below would be 3.
  AddRange(rules, rvcEqual, 1);
  // The element's name in any case; an unknown child between two rules.
  LoadHighlightsText(
      rules,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><highlights><TpvxRangeHighlight ApplyTo=\"2\" CompareObject=\"rcoValue\" ValueCondition=\"rvcEqual\" "
      "LowRange=\"4\"/><SomeoneElsesRule ApplyTo=\"1\"/><tpvxrangehighlight ApplyTo=\"1\"/>"
      "<TpvxRangeHighlight/></highlights>");
  // Of the four children two remain. The unknown class is skipped, and so is the lower-case class
  // name, because rule names match exactly while the root element's name does not have to.
  ASSERT_EQ(rules.Count(), 2);
  auto* first = static_cast<TpvxRangeHighlight*>(rules.Items(0));
  EXPECT_EQ(first->ApplyTo(), pvxApplyToBit(hatTotals));
  EXPECT_TRUE(first->AcceptValue(Variant(4)));
  // No ApplyTo: a rule for no cell; no STYLE: the style an empty "STYLE"
  // element gives.
  auto* second = static_cast<TpvxRangeHighlight*>(rules.Items(1));
  EXPECT_EQ(second->ApplyTo(), 0);
  TpvxCustomThemeStyle fromEmpty;
  TpvxXMLItem emptyStyle;
  emptyStyle.SetName("STYLE");
  fromEmpty.LoadFromXML(&emptyStyle);
  EXPECT_TRUE(second->Style()->SameStyle(&fromEmpty));

  // Another element name: no rules.
  LoadHighlightsText(rules, "<?xml version=\"1.0\"?><RULES><TpvxRangeHighlight ApplyTo=\"1\"/></RULES>");
  // The two rules loaded before are gone too, so a foreign root empties the collection rather than
  // leaving it alone.
  EXPECT_EQ(rules.Count(), 0);
}

TEST_F(Highlights, MalformedXmlIsAClearErrorAndChangesNothing) {
  TpvxCustomHighlights rules;
  AddRange(rules, rvcEqual, 1);
  for (const char* bad :
       {"<?xml version=\"1.0\"?><HIGHLIGHTS><TpvxRangeHighlight ApplyTo=\"1\">",
        "<?xml version=\"1.0\"?><HIGHLIGHTS></TpvxRangeHighlight>", "<HIGHLIGHTS", "not xml at all", ""}) {
    try {
      LoadHighlightsText(rules, bad);
      // Reached only if the load did not throw. ADD_FAILURE records the failure without ending the
      // loop, so the remaining inputs are still tried.
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid file format"), std::string::npos) << e.what();
    }
    // The rule added at the start must survive each failed load.
    EXPECT_EQ(rules.Count(), 1) << bad;
  }
}

// ------------------------------------------------------------ copies and notices

TEST_F(Highlights, ChangesNotifyTheCollectionThenTheRuleOncePerBracket) {
  TpvxCustomHighlights rules;
  auto* r = AddRange(rules, rvcEqual, 1);
  // Both listeners write to one log, so it shows the order of the notices as well as their number.
  // They are attached after AddRange, which keeps the setup out of it.
  std::vector<std::string> log;
  rules.OnChange = [&](TObject*) { log.push_back("rules"); };
  r->OnChange = [&](TObject*) { log.push_back("rule"); };

  r->SetApplyTo(r->ApplyTo());  // unchanged: nothing
  EXPECT_TRUE(log.empty());
  r->Style()->SetFillColor(clRed);
  EXPECT_EQ(log, (std::vector<std::string>{"rules", "rule"}));
  log.clear();
  r->Range()->SetLowRange(3);
  // Two entries again, one per listener: a change inside the range part reaches the rule and its
  // collection just as a style change does.
  EXPECT_EQ(log.size(), 2u);

  log.clear();
  r->BeginUpdate();
  r->SetApplyTo(pvxApplyToBit(hatTotals));
  r->Style()->SetFillColor(clGreen);
  r->Range()->SetHighRange(9);
  EXPECT_TRUE(log.empty());
  r->EndUpdate();
  // Three changes to three different parts collapse into one notice for each of the two listeners.
  EXPECT_EQ(log.size(), 2u);

  log.clear();
  r->BeginUpdate();
  r->EndUpdate();  // an empty bracket still notifies
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Highlights, CopiesAreDeepAndNotifyOnce) {
  TpvxCustomHighlights rules;
  auto* r = AddRange(rules, rvcGreater, 7);
  r->SetApplyTo(pvxApplyToBit(hatTotals));
  r->Style()->Update(clRed, pvclNone, clWhite, tgdNone, false);

  TpvxRangeHighlight working;  // an editor's free-standing rule
  int changes = 0;
  working.OnChange = [&](TObject*) { ++changes; };
  working.Assign(r);
  // Assign copies ApplyTo, style and range, yet the listener must hear of it once, not once per
  // part.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(working.ApplyTo(), pvxApplyToBit(hatTotals));
  EXPECT_EQ(working.Style()->FillColor(), clRed);
  EXPECT_DOUBLE_EQ(working.Range()->LowRange(), 7);
  working.Style()->SetFillColor(clGreen);
  // The working copy has just turned green, so red here shows that the two rules do not share a
  // style object.
  EXPECT_EQ(r->Style()->FillColor(), clRed);

  TpvxCustomHighlights copy;
  int copyChanges = 0;
  copy.OnChange = [&](TObject*) { ++copyChanges; };
  copy.Assign(&rules);
  EXPECT_EQ(copyChanges, 1);
  ASSERT_EQ(copy.Count(), 1);
  // The copy holds its own rule object, and that object must point back to the new collection, not
  // to the source.
  EXPECT_NE(copy.Items(0), r);
  EXPECT_EQ(copy.Items(0)->Collection(), &copy);
  EXPECT_EQ(static_cast<TpvxRangeHighlight*>(copy.Items(0))->Style()->FillColor(), clRed);
  EXPECT_EQ(copy.Items(0)->AsString(), r->AsString());
  EXPECT_FALSE(r->AsString().empty());
}

// ------------------------------------------------------------ requests and sample

TEST_F(Highlights, PercentRequestsFollowTheRowsExtremes) {
  // Stands in for a row whose values run from 10 to 30. The row pointer and the last flag are
  // ignored, so null can be passed.
  struct TRowRules : TpvxCustomHighlights {
    double RequestMinMax(const void*, bool AMax, bool) override { return AMax ? 30 : 10; }
  } rules;
  // The percentage is taken along the span from minimum to maximum: 10 + (30 - 10) * 50 / 100 =
  // 20.
  EXPECT_DOUBLE_EQ(rules.RequestPercent(nullptr, 50, false), 20);
  EXPECT_DOUBLE_EQ(rules.RequestPercent(nullptr, 0, false), 10);
  EXPECT_DOUBLE_EQ(rules.RequestPercent(nullptr, 100, true), 30);
}

TEST_F(Highlights, SampleShowsExampleOnTheWindowColourOrTheStylesFill) {
  TRecordingCanvas canvas;
  // Fixed metrics make the centred position computable: 7 by 16 per character gives Left 25,
  // rounded down from 25.5, and Top 7.
  canvas.SetTextMetrics(7, 16);
  // A colour the sample does not use itself, so the check after drawing can tell that the caller's
  // brush was put back.
  canvas.Brush().Color = clYellow;
  TpvxRangeHighlight rule;
  rule.Style()->SetTextColor(clRed);
  rule.DrawExample(&canvas, TRect(0, 0, 100, 30));
  const auto fills = TopCalls(canvas, "FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->Color, ColorToRGB(clWindow));
  const auto* text = canvas.Last("TextOut");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text, "Example");
  EXPECT_EQ(text->FontColor, clRed);
  // "Example" is 7 characters of 7 pixels, one line of 16.
  EXPECT_EQ(text->Rect.Left, (100 - 49) / 2);
  EXPECT_EQ(text->Rect.Top, (30 - 16) / 2);
  EXPECT_EQ(canvas.Brush().Color, clYellow);
  EXPECT_EQ(canvas.Brush().Style, bsSolid);

  // Without clearing, the first fill found below would still be the one from the previous drawing.
  canvas.Clear();
  rule.Style()->SetFillColor(clGreen);
  rule.DrawExample(&canvas, TRect(0, 0, 100, 30));
  ASSERT_FALSE(TopCalls(canvas, "FillRect").empty());
  EXPECT_EQ(TopCalls(canvas, "FillRect")[0]->Color, clGreen);
}

}  // namespace
