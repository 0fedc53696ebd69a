/*
 * Checks the conditions that decide whether a cell value matches, first singly and then joined in
 * a collection. A TpvxRange is set up through its setters and asked with Match; TpvxRanges hands
 * out conditions through Add, combines their answers with the operators held between neighbours,
 * and reports its own changes through OnChange. Copying, the readable text and the XML form are
 * covered as well. Tests that alter the process-wide FormatSettings save it first and put it back
 * as their last step, because later tests read the same settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/pvxrange.h"
#include "foundation/pvxxml.h"
#include "rtl/sysutils.h"

namespace {

// Adds a value condition to rs and returns the pointer that Add gave. Callers do not delete it,
// and several ignore it and reach the condition by index.
TpvxRange* MakeValue(TpvxRanges& rs, TpvxRangeValueCondition c, double lo, double hi) {
  TpvxRange* r = rs.Add();
  r->SetCompareObject(rcoValue);
  r->SetValueCondition(c);
  r->SetLowRange(lo);
  r->SetHighRange(hi);
  return r;
}

}  // namespace

// The fresh bounds run from minus to plus infinity, so whatever counts as a number lies inside
// them. Null, Unassigned, booleans and dates count as numbers here; a string does not, even when
// it spells one, as "5" does.
TEST(Range, NewConditionMatchesEveryNumberButNoText) {
  TpvxRange r;
  EXPECT_EQ(r.LowRange(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.HighRange(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.CompareObject(), rcoValue);
  for (const Variant& v :
       {Variant(0), Variant(-1e308), Variant(1e308), Null(), Unassigned(), Variant(true), VarFromDateTime(45000.0)})
    EXPECT_TRUE(r.Match(v)) << VarToStr(v);
  EXPECT_FALSE(r.Match(Variant("5")));
  EXPECT_FALSE(r.Match(Variant(u"5")));
}

// Each row gives condition, low bound, high bound, value and expected answer. Between takes in
// both ends and beyond leaves both out, so 1 and 5 match only the former. The other conditions
// look at the low bound alone: 4 is greater than 3 although the high bound is -100.
TEST(Range, ValueConditionsTable) {
  struct {
    TpvxRangeValueCondition c;
    double lo, hi, v;
    bool match;
  } cases[] = {
      {rvcBetween, 1, 5, 1, true},     {rvcBetween, 1, 5, 5, true},        {rvcBetween, 1, 5, 0.99, false},
      {rvcBetween, 1, 5, 5.01, false}, {rvcBeyond, 1, 5, 1, false},        {rvcBeyond, 1, 5, 5, false},
      {rvcBeyond, 1, 5, 0, true},      {rvcBeyond, 1, 5, 6, true},         {rvcEqual, 3, 7, 3, true},
      {rvcEqual, 3, 7, 7, false},      {rvcNotEqual, 3, 7, 3, false},      {rvcNotEqual, 3, 7, 7, true},
      {rvcGreater, 3, -100, 3, false}, {rvcGreater, 3, -100, 4, true},     {rvcLess, 3, 100, 2, true},
      {rvcLess, 3, 100, 3, false},     {rvcGreaterOrEqual, 3, 0, 3, true}, {rvcGreaterOrEqual, 3, 0, 2, false},
      {rvcLessOrEqual, 3, 0, 3, true}, {rvcLessOrEqual, 3, 0, 4, false},
  };
  for (auto& c : cases) {
    TpvxRange r;
    r.SetValueCondition(c.c);
    r.SetLowRange(c.lo);
    r.SetHighRange(c.hi);
    EXPECT_EQ(r.Match(Variant(c.v)), c.match) << EnumToName(c.c) << " " << c.v;
  }
  // Null is compared as 0, so it equals a low bound of 0. The high bound is left at infinity and
  // plays no part in rvcEqual.
  TpvxRange eq0;
  eq0.SetValueCondition(rvcEqual);
  eq0.SetLowRange(0);
  EXPECT_TRUE(eq0.Match(Null()));
}

TEST(Range, TextDateAndNullObjects) {
  // Text is matched without case, and blanks count: "xxABCyy" contains "abc", "ab c" does not.
  TpvxRange t;
  t.SetCompareObject(rcoText);
  t.SetText("abc");
  EXPECT_TRUE(t.Match(Variant("xxABCyy")));
  EXPECT_FALSE(t.Match(Variant("ab c")));
  t.SetTextCondition(rtcNotContains);
  EXPECT_TRUE(t.Match(Variant("ab c")));
  t.SetTextCondition(rtcStartsWith);
  EXPECT_TRUE(t.Match(Variant("Abcdef")));
  EXPECT_FALSE(t.Match(Variant("xabc")));
  t.SetTextCondition(rtcEndsWith);
  EXPECT_TRUE(t.Match(Variant("xaBC")));
  EXPECT_TRUE(t.Match(Variant(u"XABC")));
  // Ignoring case must also work for letters outside ASCII: "ÄB" is found at the end of "xxäb".
  t.SetText("ÄB");
  EXPECT_TRUE(t.Match(Variant("xxäb")));
  // An empty pattern: no value contains or starts with it, every value ends with it.
  t.SetText("");
  t.SetTextCondition(rtcContains);
  EXPECT_FALSE(t.Match(Variant("abc")));
  t.SetTextCondition(rtcStartsWith);
  EXPECT_FALSE(t.Match(Variant("abc")));
  t.SetTextCondition(rtcEndsWith);
  EXPECT_TRUE(t.Match(Variant("abc")));
  EXPECT_TRUE(t.Match(Null()));
  // Numbers are compared by their text.
  t.SetText("5");
  // The condition is still rtcEndsWith from above, so 125 becomes "125" and ends with "5".
  EXPECT_TRUE(t.Match(Variant(125)));

  TpvxRange d;
  d.SetCompareObject(rcoDate);
  d.SetLowRange(45000);
  d.SetHighRange(45100);
  EXPECT_TRUE(d.Match(VarFromDateTime(45050.5)));
  EXPECT_FALSE(d.Match(VarFromDateTime(45200)));
  // A date condition asks for a date variant, not just a fitting number. 45050.5 lies between
  // 45000 and 45100, yet as a plain double it is refused, and so is a string that spells a date.
  EXPECT_FALSE(d.Match(Variant(45050.5)));
  EXPECT_FALSE(d.Match(Variant("2023-03-15")));

  TpvxRange n;
  n.SetCompareObject(rcoNull);
  EXPECT_TRUE(n.Match(Null()));
  EXPECT_TRUE(n.Match(Unassigned()));
  EXPECT_FALSE(n.Match(Variant(0)));
  n.SetCompareObject(rcoNotNull);
  EXPECT_FALSE(n.Match(Null()));
  // An empty string is a value and not a null, so rcoNotNull accepts it.
  EXPECT_TRUE(n.Match(Variant("")));
  // A compare object outside the enumeration matches nothing and raises nothing.
  n.SetCompareObject(static_cast<TpvxRangeCompareObject>(255));
  EXPECT_FALSE(n.Match(Variant(1)));
}

TEST(Ranges, JoinedLeftToRightWithoutPrecedence) {
  // A matches, B does not, C matches (value 10).
  struct {
    TpvxRangeBinaryOperator op1, op2;
    bool result;
  } cases[] = {{rboOr, rboAnd, true}, {rboAnd, rboOr, true}, {rboAnd, rboAnd, false}, {rboOr, rboOr, true}};
  for (auto& c : cases) {
    TpvxRanges rs;
    MakeValue(rs, rvcGreater, 5, 0);
    MakeValue(rs, rvcLess, 5, 0);
    MakeValue(rs, rvcEqual, 10, 0);
    // Operator i joins condition i with condition i + 1, so three conditions need operators 0 and
    // 1.
    rs.SetOperator(0, c.op1);
    rs.SetOperator(1, c.op2);
    EXPECT_EQ(rs.Match(Variant(10)), c.result);
  }
  TpvxRanges empty;
  EXPECT_TRUE(empty.Match(Variant("anything")));
  // (A or B) and C: false when C fails, whatever A says.
  TpvxRanges rs;
  MakeValue(rs, rvcGreater, 5, 0);
  MakeValue(rs, rvcLess, 5, 0);
  MakeValue(rs, rvcEqual, 11, 0);
  // Operator 1 keeps its default, rboAnd. Joined from the left, (true or false) and false gives
  // false; binding the "and" first would give true or (false and false), which is true, so this
  // case tells the two readings apart.
  rs.SetOperator(0, rboOr);
  EXPECT_FALSE(rs.Match(Variant(10)));
}

TEST(Ranges, ChangeSignalling) {
  TpvxRanges rs;
  int collectionChanges = 0;
  rs.OnChange = [&](TObject*) { ++collectionChanges; };
  // The default has to be set before Add, since a new condition takes its compare object from it.
  // The two calls together count as one change.
  rs.SetDefaultCompareObject(rcoText);
  TpvxRange* r = rs.Add();
  EXPECT_EQ(collectionChanges, 1);
  EXPECT_EQ(r->CompareObject(), rcoText);
  int rangeChanges = 0;
  r->OnChange = [&](TObject*) { ++rangeChanges; };
  r->SetText("a");
  r->SetText("a");
  EXPECT_EQ(rangeChanges, 1);
  // Changes between BeginUpdate and EndUpdate are held back and reported once: two setters run
  // here, and the count goes from 1 to 2.
  r->BeginUpdate();
  r->SetLowRange(1);
  r->SetText("b");
  EXPECT_EQ(rangeChanges, 1);
  r->EndUpdate();
  EXPECT_EQ(rangeChanges, 2);
  EXPECT_EQ(collectionChanges, 1);  // property changes fire only the condition's event
  rs.Add();
  rs.SetOperator(0, rboOr);
  rs.SetOperator(0, rboOr);
  // Add and the first SetOperator bring the count from 1 to 3. The second SetOperator repeats the
  // same value and adds nothing.
  EXPECT_EQ(collectionChanges, 3);
  rs.Delete(1);
  EXPECT_EQ(rs.Count(), 1);
  EXPECT_EQ(collectionChanges, 4);
  EXPECT_THROW(rs.Items(1), EListError);
}

TEST(Ranges, AssignCopiesConditionsWithAndOperators) {
  TpvxRanges src;
  MakeValue(src, rvcBetween, 1, 2);
  TpvxRange* t = src.Add();
  t->SetCompareObject(rcoText);
  t->SetText("x");
  // rboOr differs from the default, so it shows below that Assign leaves the operators behind and
  // the copy joins with rboAnd.
  src.SetOperator(0, rboOr);
  TpvxRanges dst;
  dst.SetDefaultCompareObject(rcoNull);
  int changes = 0;
  dst.OnChange = [&](TObject*) { ++changes; };
  dst.Assign(&src);
  // The whole copy counts as one change, however many conditions it brings. The target also keeps
  // its own default compare object.
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.Operator(0), rboAnd);
  EXPECT_EQ(dst.Items(1)->Text(), "x");
  EXPECT_EQ(dst.Items(0)->HighRange(), 2);
  EXPECT_EQ(dst.DefaultCompareObject(), rcoNull);
}

TEST(Range, AsStringFromTheLocalizedTexts) {
  TFormatSettings saved = FormatSettings();
  // AsString formats numbers with the process-wide settings, so they are pinned to get "1.00" on
  // any machine.
  FormatSettings() = TFormatSettings::Invariant();
  TpvxRanges rs;
  MakeValue(rs, rvcBetween, 1, 5);
  EXPECT_EQ(rs.Items(0)->AsString(), "Cell value between 1.00 and 5.00");
  rs.Items(0)->SetValueCondition(rvcGreaterOrEqual);
  EXPECT_EQ(rs.Items(0)->AsString(), "Cell value >= 1.00");
  TpvxRange* t = rs.Add();
  t->SetCompareObject(rcoText);
  t->SetText("ab");
  EXPECT_EQ(t->AsString(), "Cell text contains 'ab'");
  TpvxRange* n = rs.Add();
  n->SetCompareObject(rcoNull);
  TpvxRange* d = rs.Add();
  d->SetCompareObject(rcoDate);
  EXPECT_EQ(d->AsString(), "");
  // The texts are joined with nothing between them, and the date condition adds nothing because
  // its own text is empty.
  EXPECT_EQ(rs.AsString(), "Cell value >= 1.00Cell text contains 'ab'Cell value is null");
  FormatSettings() = saved;
}

TEST(Range, XmlRoundTripKeepsEverythingButTheOperator) {
  TFormatSettings saved = FormatSettings();
  for (char sep : {'.', ','}) {
    FormatSettings().DecimalSeparator = sep;
    TpvxRanges rs;
    TpvxRange* r = rs.Add();
    r->SetCompareObject(rcoDate);
    // 0.1 + 0.2 is not the double nearest to 0.3, so a writer that rounds would change its bits
    // and fail the memcmp below.
    r->SetLowRange(0.1 + 0.2);
    r->SetValueCondition(rvcBeyond);
    r->SetTextCondition(rtcEndsWith);
    r->SetText("a \"b\" <c> & d");
    // The second condition gives operator 0 a pair to join, so that it can be set to rboOr before
    // saving.
    rs.Add();
    rs.SetOperator(0, rboOr);
    TpvxXMLItem item;
    r->SaveToXML(&item);
    // rfind with position 0 tests the beginning only, which pins the first two attributes and
    // their order.
    EXPECT_EQ(item.Text().rfind("CompareObject=\"rcoDate\" LowRange=", 0), 0u);
    TpvxRange back;
    int changes = 0;
    back.OnChange = [&](TObject*) { ++changes; };
    back.LoadFromXML(&item);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(back.CompareObject(), rcoDate);
    const double lo = back.LowRange(), want = 0.1 + 0.2;
    EXPECT_EQ(std::memcmp(&lo, &want, sizeof lo), 0);
    EXPECT_EQ(back.HighRange(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(back.ValueCondition(), rvcBeyond);
    EXPECT_EQ(back.TextCondition(), rtcEndsWith);
    EXPECT_EQ(back.Text(), "a \"b\" <c> & d");
    EXPECT_EQ(back.Operator(), rboAnd);
  }
  FormatSettings() = saved;
  // Missing attributes: empty text, zero bounds, enumerations outside their type.
  TpvxXMLItem empty;
  TpvxRange r;
  r.LoadFromXML(&empty);
  EXPECT_EQ(r.LowRange(), 0);
  EXPECT_EQ(r.HighRange(), 0);
  EXPECT_FALSE(EnumIsValid<TpvxRangeCompareObject>(r.CompareObject()));
  // 0 lies within the bounds 0 and 0, so the refusal comes from the invalid compare object alone.
  EXPECT_FALSE(r.Match(Variant(0)));
  EXPECT_EQ(r.AsString(), "");
}
