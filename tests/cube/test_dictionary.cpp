// The value dictionary: loading with hash buckets, the sort with the null
// value first, search, ordered insert, captions, splits and the values
// section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/locale_compare.h"
#include "rtl/streams.h"
#include "support_cube.h"

namespace {

// Entries in order, each Index its position, the null entry first.
void ExpectOrdered(TpvxBaseUniqueValues* D) {
  // Inserts and deletes can leave the Index fields behind the list positions, so they are
  // renumbered before anything below reads them.
  D->EnsureIndexed();
  TpvxDataTypeProcessor* p = D->DataTypeProcessor();
  int32_t start = D->HasNull() ? 1 : 0;
  // The null entry must be the very object NullValue returns, so pointers are compared here, not
  // values.
  if (D->HasNull()) {
    EXPECT_EQ(D->List()[0], D->NullValue());
  }
  for (int32_t i = 0; i < D->Count(); ++i) ASSERT_EQ(D->List()[i]->Index, i);
  // Strictly less, not less or equal, so two entries that compare equal also fail. The loop starts
  // one past the first real value: with a null entry the first pair is (1, 2), without one it is
  // (0, 1), and the null entry never reaches Compare.
  for (int32_t i = start + 1; i < D->Count(); ++i) ASSERT_LT(p->Compare(D->List()[i - 1], D->List()[i]), 0) << i;
}

}  // namespace

TEST(Dictionary, EmptyDictionary) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  // Loading was never switched on, yet Sort returns false instead of raising. With entries present
  // the same call raises, as SortOutsideLoadingIsRefused shows.
  EXPECT_FALSE(d.Sort(true));
  EXPECT_FALSE(d.Sort(false));
  EXPECT_EQ(d.GetUVIndex(Variant(5)), -1);
  // An unassigned value looks for the null entry, and there is none here.
  EXPECT_EQ(d.GetUVIndex(Unassigned()), -1);
}

TEST(Dictionary, LoadingKeepsOneEntryPerValueAndSortsNullFirst) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  // The order of a load is fixed: SetLoading(true), the adds, Sort, SetIndex, SetLoading(false).
  // Positions and searches are used only after that.
  d.SetLoading(true);
  PpvxCommonUV a, b, n1, n2;
  EXPECT_TRUE(d.AddNewVarValue(Variant(7), a));
  EXPECT_TRUE(d.AddNewVarValue(Null(), n1));
  // A repeated value returns false but still hands back the existing entry through the second
  // argument, so callers can use the pointer in either case.
  EXPECT_FALSE(d.AddNewVarValue(Null(), n2));
  EXPECT_EQ(n1, n2);
  EXPECT_FALSE(d.AddNewVarValue(Variant(7), b));
  EXPECT_EQ(a, b);
  // 65521 lands in bucket 0 beside the null value and is still found.
  PpvxCommonUV c1, c2, z;
  EXPECT_TRUE(d.AddNewVarValue(Variant(65521), c1));
  // Zero is a value of its own and must not be merged with the null entry. The four entries are
  // then 7, null, 65521 and 0.
  EXPECT_TRUE(d.AddNewVarValue(Variant(0), z));
  EXPECT_FALSE(d.AddNewVarValue(Variant(65521), c2));
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(d.Count(), 4);
  // The dictionary is still in loading mode here, with unsorted entries, and LoadAttributes has to
  // refuse.
  EXPECT_THROW(d.LoadAttributes(false), EpvError);
  // Sort has to run before loading ends, because it is refused afterwards. SetIndex then stores
  // the positions of the new order: null 0, zero 1, seven 2 and 65521 at 3.
  d.Sort(true);
  d.SetIndex();
  d.SetLoading(false);
  ExpectOrdered(&d);
  EXPECT_EQ(d.List()[0], n1);
  EXPECT_EQ(z->Index, 1);
  EXPECT_EQ(a->Index, 2);
  EXPECT_EQ(c1->Index, 3);
  EXPECT_EQ(d.GetUVIndex(Unassigned()), 0);
  EXPECT_EQ(d.GetUVIndex(Variant(65521)), 3);
  EXPECT_EQ(d.GetUVIndex(Variant(8)), -1);
}

TEST(Dictionary, NullAndUnconvertibleValuesInSearches) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Date);
  // The searches below depend on LoadValues leaving the dictionary sorted and indexed, with null
  // at 0 and the date at 1.
  LoadValues(&d, {Null(), VarFromDateTime(100.0)});
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d.GetUVIndex(Null()), 0);
  EXPECT_EQ(d.GetUVIndex(Unassigned()), 0);
  EXPECT_EQ(d.GetUVIndex(VarFromDateTime(100.0)), 1);
  // A text that is no date finds nothing, not the null entry.
  EXPECT_EQ(d.GetUVIndex(Variant("no date")), -1);
  TpvxBaseUniqueValues i(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&i, {Null(), Variant(1)});
  // The search converts its argument to the dictionary's type first. "abc" cannot become an
  // integer and gives -1, while "1" becomes 1 and is found behind the null entry. A failed
  // conversion treated as null would wrongly return 0.
  EXPECT_EQ(i.GetUVIndex(Variant("abc")), -1);
  EXPECT_EQ(i.GetUVIndex(Variant("1")), 1);
}

TEST(Dictionary, SortOutsideLoadingIsRefused) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  // LoadValues has already ended the loading mode, so the Sort below comes too late.
  LoadValues(&d, {Variant(1), Variant(2)});
  try {
    d.Sort(true);
    // Reached only if nothing was raised. The try block stands in for EXPECT_THROW because the
    // error code and the text are both checked.
    FAIL();
  } catch (const EpvError& e) {
    EXPECT_EQ(e.ErrorCode(), expvOnlyForLoading);
    EXPECT_STREQ(e.what(), "Function is only for data loading");
  }
}

// A million values with fifty thousand distinct ones, per kind: one entry
// per distinct value, in order, null first, every value found again.
TEST(Dictionary, MillionValuesFiftyThousandDistinct) {
  // Each distinct value is drawn about 20 times. The chance that any of the 50000 is never drawn
  // is near 50000 * e^-20, or 0.0001, so the exact counts below can be expected.
  constexpr int kValues = 1000000, kDistinct = 50000;
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  {
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
    d.SetLoading(true);
    std::vector<PpvxCommonUV> seen(kDistinct, nullptr);
    for (int i = 0; i < kValues; ++i) {
      // The cast comes before the arithmetic so that the result can be negative. Values run from
      // -100000 to 49999 * 7919 - 100000 = 395842081, which fits in 32 bits.
      int32_t v = static_cast<int32_t>(rng() % kDistinct) * 7919 - 100000;
      PpvxCommonUV uv;
      // The address of v is good for this round only, so the entry has to hold its own copy of the
      // value.
      d.AddValueCopy(&v, uv);
    }
    PpvxCommonUV n;
    // A null pointer stands for the null value. It adds the one entry beyond kDistinct.
    d.AddNewValue(nullptr, n);
    EXPECT_EQ(d.Count(), kDistinct + 1);
    d.Sort(true);
    d.SetIndex();
    d.SetLoading(false);
    ExpectOrdered(&d);
    // A step of 97 samples 516 of the values. Each must be at 1 or later, since position 0 belongs
    // to the null entry.
    for (int k = 0; k < kDistinct; k += 97) {
      int32_t v = k * 7919 - 100000;
      EXPECT_GE(d.GetUVIndex(Variant(v)), 1);
    }
  }
  {
    // Doubles, with -0.0 and 0.0 as one value.
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Double);
    d.SetLoading(true);
    for (int i = 0; i < kValues; ++i) {
      // Draws of 0 to 49998 become -10000.0 to 14999.0 in steps of 0.5. Draw 20000 gives 0.0, so
      // zero is normally among the values already and the two zeros added below should not raise
      // the count above 49999.
      double v = (static_cast<int>(rng() % (kDistinct - 1)) - 20000) * 0.5;
      PpvxCommonUV uv;
      d.AddValueCopy(&v, uv);
    }
    double nz = -0.0, pz = 0.0;
    PpvxCommonUV a, b;
    // The two zeros differ in their sign bit, so a lookup by raw bytes alone would make two
    // entries of them.
    d.AddValueCopy(&nz, a);
    d.AddValueCopy(&pz, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(d.Count(), kDistinct - 1);
    d.Sort(true);
    d.SetIndex();
    d.SetLoading(false);
    ExpectOrdered(&d);
    EXPECT_EQ(d.GetUVIndex(Variant(-0.0)), d.GetUVIndex(Variant(0.0)));
  }
}

TEST(Dictionary, MillionTextsIgnoringCase) {
  constexpr int kValues = 1000000, kDistinct = 50000;
  TTestCube cube;
  // The last argument switches case sensitivity off. The dictionary comes from a field here
  // because that setting belongs to the field.
  TpvxUVField* f = cube.AddField("Name", pvdt_String, false);
  TpvxBaseUniqueValues* d = f->UniqueValues();
  std::vector<std::string> base(kDistinct);
  for (int k = 0; k < kDistinct; ++k) base[static_cast<size_t>(k)] = "Customer " + std::to_string(k) + " Größe";
  std::mt19937 rng(11);
  d->SetLoading(true);
  for (int i = 0; i < kValues; ++i) {
    // A copy, so that base keeps its original spelling for the searches after the load. In the
    // default C locale std::toupper changes only ASCII letters, byte by byte: "Customer 5 Größe"
    // becomes "CUSTOMER 5 GRößE" and the two-byte letters stay intact.
    std::string s = base[rng() % kDistinct];
    // Every other value arrives in another case.
    if (i & 1)
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PpvxCommonUV uv;
    d->AddValueCopy(s.c_str(), uv);
  }
  // Both spellings of a text must share one entry; otherwise the count would come near twice
  // kDistinct.
  EXPECT_EQ(d->Count(), kDistinct);
  d->Sort(true);
  d->SetIndex();
  d->SetLoading(false);
  ExpectOrdered(d);
  // Position 0 is a valid answer here because no null value was loaded.
  for (int k = 0; k < kDistinct; k += 101) EXPECT_GE(d->GetUVIndex(Variant(base[static_cast<size_t>(k)])), 0);
  EXPECT_GE(d->GetUVIndex(Variant("CUSTOMER 5 GRÖSSE")), -1);  // found or not, never a crash
  // Only the C and the G differ from the stored text, so a search that ignores case has to find
  // it.
  EXPECT_GE(d->GetUVIndex(Variant("customer 5 größe")), 0);
}

TEST(Dictionary, CaseSensitiveTextsStayApart) {
  TTestCube cube;
  TpvxBaseUniqueValues* d = cube.AddField("Name", pvdt_String, true)->UniqueValues();
  // Six values make four entries: "abc" (given twice), "ABC", one é for its two encodings, and
  // null.
  LoadValues(d, {Variant("abc"), Variant("ABC"), Variant("abc"), Variant("e\xCC\x81"), Variant("\xC3\xA9"), Null()});
  // The decomposed and precomposed é are one value; the cases are two.
  EXPECT_EQ(d->Count(), 4);
  ExpectOrdered(d);
}

TEST(Dictionary, InsertOutsideLoading) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  std::vector<PpvxCommonUV> entries;
  LoadValues(&d, {Variant(10), Variant(20), Variant(30)}, &entries);
  PpvxCommonUV n, again;
  // Outside loading an entry is put at its ordered place at once, with no Sort afterwards. Null
  // goes to the front.
  EXPECT_TRUE(d.AddNewVarValue(Null(), n));
  EXPECT_EQ(d.List()[0], n);
  EXPECT_TRUE(d.HasNull());
  EXPECT_TRUE(d.AddedUValues());
  // The null entry pushed 10, 20 and 30 from positions 0, 1 and 2 to 1, 2 and 3. Their pointers
  // from the load stay valid; only Index has to be refreshed.
  d.EnsureIndexed();
  EXPECT_EQ(entries[0]->Index, 1);
  EXPECT_EQ(entries[2]->Index, 3);
  // A value that exists returns false with its old entry, and the positions stay as they were.
  EXPECT_FALSE(d.AddNewVarValue(Variant(20), again));
  EXPECT_EQ(again, entries[1]);
  EXPECT_EQ(again->Index, 2);
}

// Many inserts outside loading give the same dictionary as one load, and
// entries keep their addresses throughout.
TEST(Dictionary, ManyInsertsMatchOneLoad) {
  std::mt19937 rng(3);
  std::vector<Variant> first, later;
  // Both lists draw from 0 to 99999, so values can repeat inside a list and between the two. The
  // inserts therefore meet both new and known values.
  for (int i = 0; i < 3000; ++i) first.push_back(Variant(static_cast<int>(rng() % 100000)));
  for (int i = 0; i < 5000; ++i) later.push_back(Variant(static_cast<int>(rng() % 100000)));
  // The second argument allows custom captions; without it the SetCaption below would raise.
  TpvxBaseUniqueValues d(nullptr, true, nullptr, pvdt_Integer);
  std::vector<PpvxCommonUV> entries;
  LoadValues(&d, first, &entries);
  // SetCaption takes a position, not an entry. Later inserts in front of this entry shift its
  // position, and the caption has to move along with it.
  d.SetCaption(entries[0]->Index, "first value");
  Variant firstValue = d.GetValueAsVariant(entries[0]);
  for (const Variant& v : later) {
    PpvxCommonUV uv;
    d.AddNewVarValue(v, uv);
  }
  // This also renumbers the entries, which the uses of entries[0]->Index further down need.
  ExpectOrdered(&d);
  TpvxBaseUniqueValues all(nullptr, false, nullptr, pvdt_Integer);
  std::vector<Variant> both = first;
  both.insert(both.end(), later.begin(), later.end());
  LoadValues(&all, both);
  // Fatal on purpose: the loop below indexes both dictionaries by the count of one, and would run
  // past the end of a shorter one.
  ASSERT_EQ(d.Count(), all.Count());
  for (int32_t i = 0; i < d.Count(); ++i)
    ASSERT_EQ(VarCompareValue(d.GetValueAsVariantByIndex(i), all.GetValueAsVariantByIndex(i)), vrEqual);
  // The first entry did not move and kept its custom caption.
  EXPECT_EQ(VarCompareValue(d.GetValueAsVariant(entries[0]), firstValue), vrEqual);
  EXPECT_EQ(d.GetCaption(d.GetUValue(entries[0]->Index)->Index), "first value");
  EXPECT_EQ(d.GetUVIndex(firstValue), entries[0]->Index);
}

TEST(Dictionary, DeleteRenumbersAndForgetsTheNullEntry) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&d, {Null(), Variant(1), Variant(2), Variant(3)});
  // Removing the null entry must also clear HasNull and NullValue, or later searches for null
  // would use an entry that is gone.
  d.Delete(0);
  EXPECT_FALSE(d.HasNull());
  EXPECT_EQ(d.NullValue(), nullptr);
  // Positions have already closed up, so the list is now 1, 2, 3 and position 1 is the value 2.
  // What remains is 1 and 3, with 3 at position 1.
  d.Delete(1);
  ExpectOrdered(&d);
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d.GetUVIndex(Variant(3)), 1);
}

TEST(Dictionary, CustomCaptions) {
  TpvxBaseUniqueValues plain(nullptr, false, nullptr, pvdt_Integer);
  // This dictionary was made without custom captions, so setting one is an error and is not
  // silently ignored.
  LoadValues(&plain, {Variant(1)});
  try {
    plain.SetCaption(0, "x");
    FAIL();
  } catch (const EpvError& e) {
    EXPECT_EQ(e.ErrorCode(), expvCustomCaptionNotSupported);
  }
  TpvxBaseUniqueValues d(nullptr, true, nullptr, pvdt_Integer);
  LoadValues(&d, {Variant(1), Variant(3), Variant(5)});
  // The default caption of the value 3, taken before any override exists.
  std::string own = d.GetCaption(1);
  d.SetCaption(1, own);  // equal to the current caption: nothing stored
  EXPECT_FALSE(d.CustomCaptionManager()->HasCaption(1));
  d.SetCaption(1, "three");
  d.SetCaption(2, "");  // an empty caption still overrides
  EXPECT_EQ(d.GetCaption(1), "three");
  EXPECT_EQ(d.GetCaption(2), "");
  PpvxCommonUV uv;
  d.AddNewVarValue(Variant(2), uv);  // lands at 1, before "three"
  // The list is now 1, 2, 3, 5. The overrides stored for positions 1 and 2 have moved to 2 and 3,
  // and the new entry shows its default caption instead of taking over "three".
  EXPECT_EQ(d.GetCaption(1), d.DataTypeProcessor()->GetCaption(uv));
  EXPECT_EQ(d.GetCaption(2), "three");
  EXPECT_EQ(d.GetCaption(3), "");
}

TEST(Dictionary, SplitsByDataType) {
  TpvxBaseUniqueValues s(nullptr, false, nullptr, pvdt_String);
  try {
    s.SplitManager()->SetUseDateSplit(true);
    FAIL();
  } catch (const EpvError& e) {
    EXPECT_EQ(e.ErrorCode(), expvTypeCanNotSplit);
    EXPECT_STREQ(e.what(), "Type String can not be splitted as Date");
  }
  // The refused call must leave the switch off.
  EXPECT_FALSE(s.SplitManager()->UseDateSplit());
  EXPECT_THROW(s.SplitManager()->SetUseTimeSplit(true), EpvError);
  // Asking for the paths manager while the date split is off raises instead of returning null.
  EXPECT_THROW(s.SplitManager()->GetDatePathsManager(), EpvError);

  TpvxBaseUniqueValues dt(nullptr, false, nullptr, pvdt_DateTime);
  dt.SplitManager()->SetUseDateSplit(true);
  TpvxDatePathsManager* m = dt.SplitManager()->GetDatePathsManager();
  // Switching on what is already on keeps the existing manager, so pointers to it stay valid.
  dt.SplitManager()->SetUseDateSplit(true);
  EXPECT_EQ(dt.SplitManager()->GetDatePathsManager(), m);
  dt.SplitManager()->SetUseTimeSplit(true);
  // The two splits are independent: with the time split still on, the date paths manager is gone
  // once the date split is switched off.
  dt.SplitManager()->SetUseDateSplit(false);
  EXPECT_THROW(dt.SplitManager()->GetDatePathsManager(), EpvError);

  TpvxBaseUniqueValues date(nullptr, false, nullptr, pvdt_Date);
  // A date can be split only by date and a time only by time, while the date-time above accepts
  // both and the string neither.
  EXPECT_TRUE(date.SplitManager()->CanUseDateSplit());
  EXPECT_FALSE(date.SplitManager()->CanUseTimeSplit());
  TpvxBaseUniqueValues time(nullptr, false, nullptr, pvdt_Time);
  EXPECT_FALSE(time.SplitManager()->CanUseDateSplit());
  EXPECT_TRUE(time.SplitManager()->CanUseTimeSplit());
}

TEST(Dictionary, GroupsFollowTheEntries) {
  TTestCube cube;
  TpvxUVField* f = cube.AddField("Country", pvdt_String);
  TpvxBaseUniqueValues* d = f->UniqueValues();
  // Before SetCanGroup the manager itself is refused with an error, but the plain queries below
  // answer harmless defaults, -1 and false, so callers need no check first.
  try {
    d->GetGroupManager();
    FAIL();
  } catch (const EpvError& e) {
    EXPECT_EQ(e.ErrorCode(), expvGroupNotSupported);
  }
  EXPECT_EQ(d->GetGroupIndexOfUV(0), -1);
  EXPECT_FALSE(d->GetUVInGroup(0));
  LoadValues(d, {Variant("Denmark"), Variant("Norway"), Variant("Spain"), Null()});
  f->SetCanGroup(true);
  TpvxCommonGroupManager* g = d->GetGroupManager();
  // The first group gets index 0, which is the second argument of the calls that follow. Members
  // are named by value, and null can be one of them.
  g->CreateGroup("North");
  g->AddUVValueInGroup(Variant("Denmark"), 0);
  g->AddUVValueInGroup(Variant("Norway"), 0);
  g->AddUVValueInGroup(Null(), 0);
  EXPECT_EQ(f->GetGroupCount(), 1);
  EXPECT_EQ(f->GetGroupCaption(0), "North");
  EXPECT_EQ(f->GetGroupUVCount(0), 3);
  EXPECT_EQ(d->GetGroupIndexOfUV(d->GetUVIndex(Variant("Norway"))), 0);
  EXPECT_EQ(d->GetGroupIndexOfUV(d->GetUVIndex(Variant("Spain"))), -1);  // Other group, not listed
  // A value inserted later lands in the Other group; the members keep theirs.
  PpvxCommonUV uv;
  // "Finland" sorts between Denmark and Norway, so Norway moves from position 2 to 3. Membership
  // has to follow the entry, not the old position.
  d->AddNewVarValue(Variant("Finland"), uv);
  EXPECT_EQ(d->GetGroupIndexOfUV(d->GetUVIndex(Variant("Finland"))), -1);
  EXPECT_EQ(d->GetGroupIndexOfUV(d->GetUVIndex(Variant("Norway"))), 0);
  // Members are listed in dictionary order: null at 0, Denmark at 1, Norway at 2.
  EXPECT_EQ(f->GetUVCaptionInGroup(0, 1), "Denmark");
  // The two values outside the group are Spain and Finland.
  EXPECT_EQ(f->GetNonGroupUVCount(), 2);

  // The values section carries the groups.
  TMemoryStream s;
  d->SaveToStream(&s);
  // Saving leaves the position at the end, so the stream is rewound before reading.
  s.SetPosition(0);
  TTestCube cube2;
  TpvxUVField* f2 = cube2.AddField("Country", pvdt_String);
  // SetCanGroup is not called on this field; reading a section that holds groups has to be enough
  // to make them available.
  f2->UniqueValues()->LoadFromStream(&s);
  // The reader must stop exactly at the end of the section, or whatever is stored behind it would
  // be read from the wrong place.
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(f2->GetGroupCount(), 1);
  EXPECT_EQ(f2->GetGroupUVCount(0), 3);
  EXPECT_EQ(f2->UniqueValues()->GetGroupIndexOfUV(f2->UniqueValues()->GetUVIndex(Variant("Denmark"))), 0);

  // So does the groups element of the field.
  TpvxXMLItem root;
  d->SaveGroupsToXML(&root, false);
  ASSERT_EQ(root.Count(), 1);
  TpvxXMLItem* el = root.GetItems(0);
  EXPECT_EQ(el->GetProp("name"), "Country");
  TTestCube cube3;
  TpvxUVField* f3 = cube3.AddField("Country", pvdt_String);
  // Sorted, this dictionary is null, Chile, Norway. Group members are matched by value, so the
  // different positions do not matter.
  LoadValues(f3->UniqueValues(), {Variant("Norway"), Null(), Variant("Chile")});
  f3->UniqueValues()->LoadGroupsFromXML(el);
  EXPECT_EQ(f3->GetGroupCount(), 1);
  EXPECT_EQ(f3->GetGroupUVCount(0), 2);                    // Denmark is not in this dictionary
  EXPECT_EQ(f3->UniqueValues()->GetGroupIndexOfUV(0), 0);  // the null value
  // Saving only fields that are not saved skips this saved field's groups.
  TpvxXMLItem none;
  d->SaveGroupsToXML(&none, true);
  EXPECT_EQ(none.Count(), 0);
}

TEST(Dictionary, ValuesSectionRoundTrip) {
  TTestCube cube;
  TpvxBaseUniqueValues* d = cube.AddField("T", pvdt_String)->UniqueValues();
  d->SetWithCustomCaption(true);
  // The order becomes null, "", "apple", "pear". The empty text is a value apart from null, and
  // position 2, captioned below, is "apple".
  LoadValues(d, {Variant("pear"), Null(), Variant("apple"), Variant("")});
  d->SetCaption(2, "Apfel");
  TMemoryStream s;
  d->SaveToStream(&s);
  s.SetPosition(0);
  TTestCube cube2;
  TpvxBaseUniqueValues* e = cube2.AddField("T", pvdt_String)->UniqueValues();
  // Custom captions were not switched on for this field; the section itself carries that setting,
  // as the check of WithCustomCaption below shows.
  e->LoadFromStream(&s);
  EXPECT_EQ(s.Position(), s.Size());
  ASSERT_EQ(e->Count(), 4);
  EXPECT_TRUE(e->HasNull());
  EXPECT_EQ(e->List()[0], e->NullValue());
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(VarCompareValue(d->GetValueAsVariantByIndex(i), e->GetValueAsVariantByIndex(i)), vrEqual) << i;
    // Index is already right after loading, with no EnsureIndexed call in between.
    EXPECT_EQ(e->List()[i]->Index, i);
  }
  EXPECT_TRUE(e->WithCustomCaption());
  EXPECT_EQ(e->GetCaption(2), "Apfel");

  // Appending the same section maps every stored position to the entries.
  s.SetPosition(0);
  // TempList translates positions in the section into entries of this dictionary. All four values
  // exist here, so nothing is added and each slot points to the entry already present.
  e->AppendFromStream(&s);
  ASSERT_EQ(e->TempCount(), 4);
  EXPECT_EQ(e->Count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(e->TempList()[i], e->List()[i]);
}

TEST(Dictionary, ValuesSectionOfAnEmptyField) {
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  TMemoryStream s;
  d.SaveToStream(&s);
  // Four bytes of count, the null flag, the caption flag and one closing byte make 7. The length
  // is given because the text would otherwise end at its first zero byte.
  EXPECT_EQ(StreamBytes(&s), std::string("\0\0\0\0\0\0\0", 7));
  TpvxBaseUniqueValues c(nullptr, true, nullptr, pvdt_Integer);
  TMemoryStream t;
  c.SaveToStream(&t);
  // With custom captions on, the caption flag is 1 and a four-byte caption count follows it, so 7
  // bytes become 11.
  EXPECT_EQ(StreamBytes(&t), std::string("\0\0\0\0\0\1\0\0\0\0\0", 11));
}

TEST(Dictionary, AppendMapsTheNullEntryAndNewValues) {
  TpvxBaseUniqueValues src(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&src, {Null(), Variant(5), Variant(9)});
  TMemoryStream s;
  src.SaveToStream(&s);
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&d, {Variant(9), Variant(1)});
  s.SetPosition(0);
  // Section positions 0, 1, 2 hold null, 5, 9. The dictionary grows from 1, 9 to null, 1, 5, 9, so
  // section position 2 maps to list position 3.
  d.AppendFromStream(&s);
  ExpectOrdered(&d);
  EXPECT_EQ(d.Count(), 4);
  EXPECT_EQ(d.TempList()[0], d.NullValue());
  EXPECT_EQ(d.TempList()[2], d.List()[3]);  // 9 is the entry that was there
}

TEST(Dictionary, DamagedSectionsRaiseWithoutHalfEntries) {
  TpvxBaseUniqueValues src(nullptr, false, nullptr, pvdt_String);
  LoadValues(&src, {Variant("a"), Variant("bb"), Variant("ccc")});
  TMemoryStream s;
  src.SaveToStream(&s);
  std::string bytes = StreamBytes(&s);
  // Every shorter prefix is tried, from no bytes to all but the last, so the cut falls inside each
  // part of the section once.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TMemoryStream t;
    t.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    t.SetPosition(0);
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_String);
    EXPECT_THROW(d.LoadFromStream(&t), EReadError) << cut;
    // Entries read before the failure may stay in the list, but a slot without an entry must not:
    // later code, the destructor included, goes through the list.
    for (int32_t i = 0; i < d.Count(); ++i) EXPECT_NE(d.List()[i], nullptr);
  }
  TMemoryStream neg;
  // A negative count must be refused as a read error, not used as a size.
  WriteInteger(&neg, -5);
  WriteByte(&neg, 0);
  neg.SetPosition(0);
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_String);
  EXPECT_THROW(d.LoadFromStream(&neg), EReadError);
  // Counts the rest of the stream cannot hold are refused before anything
  // is allocated for them.
  for (TpvxDataType type : {pvdt_String, pvdt_Double, pvdt_NotImplemented}) {
    TMemoryStream huge;
    // The stream claims two billion entries but has only four bytes left after the count and the
    // null flag.
    WriteInteger(&huge, 2000000000);
    WriteByte(&huge, 0);
    WriteInteger(&huge, 0);
    huge.SetPosition(0);
    // One dictionary serves both calls, so the load that failed must leave it empty and usable for
    // the append.
    TpvxBaseUniqueValues h(nullptr, false, nullptr, type);
    EXPECT_THROW(h.LoadFromStream(&huge), EReadError);
    huge.SetPosition(0);
    EXPECT_THROW(h.AppendFromStream(&huge), EReadError);
    EXPECT_EQ(h.Count(), 0);
  }
  // A caption of a value that does not exist.
  TMemoryStream bad;
  // One entry without null, the value 7, then the caption flag, one caption, and its position 3.
  // Only position 0 exists.
  WriteInteger(&bad, 1);
  WriteByte(&bad, 0);
  WriteInteger(&bad, 7);
  WriteByte(&bad, 1);
  WriteInteger(&bad, 1);
  WriteInteger(&bad, 3);
  WritePvString(&bad, "x");
  bad.SetPosition(0);
  TpvxBaseUniqueValues e(nullptr, false, nullptr, pvdt_Integer);
  EXPECT_THROW(e.LoadFromStream(&bad), EReadError);
}

TEST(Dictionary, SortTimeGoesToTheCubesCounters) {
  TTestCube cube;
  TpvxBaseUniqueValues* d = cube.AddField("I", pvdt_Integer)->UniqueValues();
  // A start value other than zero shows that the sort adds its time to the counter and does not
  // overwrite it.
  cube.Stat.SortTime = 5;
  cube.StatStart.SortTime = 0xFFFFFFFFu;  // the tick count may well be 0
  LoadValues(d, {Variant(3), Variant(1)});
  // Sorting two values may take less than one tick, so an unchanged 5 is accepted. That the sort
  // ran at all shows in the start mark, which no longer holds the value set above.
  EXPECT_GE(cube.Stat.SortTime, 5u);
  EXPECT_NE(cube.StatStart.SortTime, 0xFFFFFFFFu);
}

TEST(Dictionary, OldValuesSection) {
  // Version 2.0: a caption slot per entry; version 1.1: none.
  for (int minor : {0, 1}) {
    SCOPED_TRACE(minor);
    TMemoryStream s;
    // The count includes the null entry, although no value is written for it. The byte after it
    // says that there is one.
    WriteInteger(&s, 3);
    WriteByte(&s, 1);
    if (minor != 1) WritePChar(&s, nullptr);  // the null entry: no value, no caption
    WriteVariant(&s, Variant(42), varInteger);
    if (minor != 1) WritePChar(&s, "answer");
    WriteVariant(&s, Variant(7), varInteger);
    // A null text means that the entry has no custom caption; the slot itself is still written.
    if (minor != 1) WritePChar(&s, nullptr);
    s.SetPosition(0);
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
    // The pairs tried are major 2 with minor 0 and major 1 with minor 1.
    d.LoadFromOldStream(&s, minor == 1 ? 1 : 2, minor);
    EXPECT_EQ(s.Position(), s.Size());
    ASSERT_EQ(d.Count(), 3);
    EXPECT_TRUE(d.HasNull());
    // The old section keeps its stored order: 42 stays before 7 and is not sorted on loading.
    EXPECT_EQ(d.GetValueAsVariantByIndex(1).AsInteger(), 42);
    EXPECT_EQ(d.GetValueAsVariantByIndex(2).AsInteger(), 7);
    // The dictionary was made without custom captions; a 2.0 section switches them on and a 1.1
    // section leaves them off.
    EXPECT_EQ(d.WithCustomCaption(), minor != 1);
    if (minor != 1) {
      EXPECT_EQ(d.GetCaption(1), "answer");
    }
    EXPECT_EQ(d.List()[2]->Index, 2);
  }
  TMemoryStream bad;
  // A million entries are announced and nothing follows, which must end as a read error.
  WriteInteger(&bad, 1000000);
  WriteByte(&bad, 0);
  bad.SetPosition(0);
  TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Integer);
  EXPECT_THROW(d.LoadFromOldStream(&bad, 2, 0), EReadError);
}

TEST(Dictionary, AppendedCaptionsGoToTheMappedEntries) {
  // The appended section holds 5 and 9; 9 already exists here at position 2.
  TpvxBaseUniqueValues src(nullptr, true, nullptr, pvdt_Integer);
  LoadValues(&src, {Variant(5), Variant(9)});
  src.SetCaption(1, "nine");
  TMemoryStream s;
  src.SaveToStream(&s);
  TpvxBaseUniqueValues d(nullptr, true, nullptr, pvdt_Integer);
  LoadValues(&d, {Variant(1), Variant(3), Variant(9)});
  // This caption belongs to an entry outside the appended section and has to survive the append.
  d.SetCaption(0, "one");
  s.SetPosition(0);
  d.AppendFromStream(&s);
  ASSERT_EQ(d.Count(), 4);             // 1, 3, 5, 9
  EXPECT_EQ(d.GetCaption(3), "nine");  // section position 1 maps to 9, not to entry 1
  EXPECT_EQ(d.GetCaption(0), "one");
  // The value 3 sits at position 1, the number under which the section stores "nine", so it must
  // still show its default caption.
  EXPECT_EQ(d.GetCaption(1), d.DataTypeProcessor()->GetCaption(d.List()[1]));
}

// While loading, a repeated value is found by its bytes (or, for numbers,
// flags and dates, by its one key); a value with other bytes that compares
// equal must still reach the same entry.
// Texts that share a long start, or are the start of one another, or
// differ in one byte anywhere, stay apart; each seen again finds its own
// entry, however long it is.
TEST(Dictionary, TextsSharingTheirStartStayApart) {
  TTestCube cube;
  TpvxBaseUniqueValues* d = cube.AddField("Name", pvdt_String, true)->UniqueValues();
  const std::string base(64, 'x');
  std::vector<std::string> texts;
  // For each length from 0 to 64 this adds the plain text and one variant per changed byte: 65
  // plain texts and 1 + 2 + ... + 64 = 2080 variants, 2145 distinct texts in all.
  for (size_t n = 0; n <= base.size(); ++n) {
    texts.push_back(base.substr(0, n));
    for (size_t at = 0; at < n; ++at) {
      std::string t = base.substr(0, n);
      t[at] = 'y';
      texts.push_back(t);
    }
  }
  d->SetLoading(true);
  std::vector<PpvxCommonUV> first;
  // The first round must create each entry and the second must find that same entry again, still
  // in loading mode and before any sort.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < texts.size(); ++i) {
      PpvxCommonUV uv = nullptr;
      bool isNew = d->AddNewVarValue(Variant(texts[i]), uv);
      EXPECT_EQ(isNew, round == 0) << texts[i];
      if (round == 0)
        first.push_back(uv);
      else
        EXPECT_EQ(uv, first[i]) << texts[i];
    }
  EXPECT_EQ(d->Count(), static_cast<int32_t>(texts.size()));
  d->Sort(true);
  d->SetIndex();
  d->SetLoading(false);
  ExpectOrdered(d);
}

// The first sort of many texts orders them as their comparison does, one
// pair at a time: accents, cases, digits, texts that agree in a long start
// (their collation keys too), that are the start of one another, that are
// long, or that are not valid UTF-8.
TEST(Dictionary, FirstSortOfTextsOrdersThemAsTheirComparison) {
  std::vector<std::string> texts = {"a",
                                    "A",
                                    "\xC3\xA1",
                                    "\xC3\x81",
                                    "e\xCC\x81",
                                    "b",
                                    "\xC3\x9F",
                                    "ss",
                                    "SS",
                                    "\xE6\x97\xA5",
                                    "\xF0\x9F\x98\x80",
                                    "z\xFF",
                                    "z\xC3",
                                    "z\x80z",
                                    "10",
                                    "9",
                                    "-1",
                                    " a",
                                    "a ",
                                    "\t",
                                    "\xD0\x96",
                                    "\xD0\xB6",
                                    "\xEF\xBD\x81"};
  const std::string start = "Customer Customer Customer ";
  // The start is 27 characters long, so k % 27 yields its proper prefixes, the empty text
  // included. From k = 27 on the lengths 0 to 12 come again as duplicates.
  for (int k = 0; k < 40; ++k) {
    texts.push_back(start + std::to_string(k * 7919 % 1000));
    texts.push_back(start + "\xC3\xA9" + std::to_string(k));
    texts.push_back(start.substr(0, static_cast<size_t>(k % 27)));
  }
  // With the final "r" the sizes are 1024, 1025, 1026 and 5001. The filter below lets only the
  // first into round 0, so the sort runs once with no text above 1024 bytes and once with all of
  // them.
  for (size_t n : {1023, 1024, 1025, 5000}) texts.push_back(std::string(n, 'q') + "r");
  for (int withLong = 0; withLong < 2; ++withLong) {
    std::vector<std::string> loaded;
    for (const std::string& t : texts)
      if (withLong || t.size() <= 1024) loaded.push_back(t);
    std::mt19937 rng(5 + withLong);
    // The values arrive in mixed order, so the result cannot owe its order to the input.
    std::shuffle(loaded.begin(), loaded.end(), rng);
    TTestCube cube;
    TpvxBaseUniqueValues* d = cube.AddField("Name", pvdt_String, true)->UniqueValues();
    std::vector<Variant> values;
    for (const std::string& t : loaded) values.push_back(Variant(t));
    values.push_back(Null());
    LoadValues(d, values);
    // The truth: the texts sorted by the collation, compared pair by pair.
    std::vector<std::string> want;
    // Texts the collation calls equal share one entry in the dictionary, so the expected list
    // keeps only one of them too.
    for (const std::string& t : loaded)
      if (std::none_of(want.begin(), want.end(), [&](const std::string& w) { return AnsiCompareStr(w, t) == 0; }))
        want.push_back(t);
    std::sort(want.begin(), want.end(),
              [](const std::string& A, const std::string& B) { return AnsiCompareStr(A, B) < 0; });
    ASSERT_EQ(d->Count(), static_cast<int32_t>(want.size()) + 1);
    ExpectOrdered(d);
    // The null entry holds position 0, hence the + 1. Equality is tested through the collation
    // because the kept spelling of equal texts depends on which arrived first.
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(AnsiCompareStr(d->GetValueAsVariantByIndex(static_cast<int32_t>(i) + 1).AsString(), want[i]), 0) << i;
  }
}

TEST(Dictionary, LoadingFindsEqualValuesWhateverTheirBytes) {
  {
    TTestCube cube;
    TpvxBaseUniqueValues* d = cube.AddField("Name", pvdt_String, false)->UniqueValues();
    d->SetLoading(true);
    // All six spellings are equal when case is ignored. The array below does the same for é,
    // mixing the precomposed and decomposed forms with both cases.
    const char* abc[] = {"abc", "ABC", "Abc", "abc", "ABC", "aBC"};
    const char* e[] = {"e\xCC\x81", "\xC3\xA9", "\xC3\x89", "e\xCC\x81", "\xC3\xA9", "E\xCC\x81"};
    PpvxCommonUV first = nullptr, firstE = nullptr;
    // The first round meets spellings not seen before, the second meets only known ones. Both have
    // to reach the entry made by the first spelling.
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < 6; ++i) {
        PpvxCommonUV uv = nullptr;
        bool isNew = d->AddValueCopy(abc[i], uv);
        EXPECT_EQ(isNew, round == 0 && i == 0) << abc[i];
        if (!first) first = uv;
        EXPECT_EQ(uv, first) << abc[i];
        isNew = d->AddValueCopy(e[i], uv);
        EXPECT_EQ(isNew, round == 0 && i == 0) << i;
        if (!firstE) firstE = uv;
        EXPECT_EQ(uv, firstE) << i;
      }
    EXPECT_EQ(d->Count(), 2);
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    ExpectOrdered(d);
  }
  {
    // Any non-zero flag is true.
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Boolean);
    d.SetLoading(true);
    // 1, 0xFFFF and 255 share the true entry and 0 is the false one, so six flags make two
    // entries.
    const uint16_t flags[] = {1, 0xFFFF, 0, 255, 0, 1};
    std::set<PpvxCommonUV> entries;
    for (uint16_t f : flags) {
      PpvxCommonUV uv = nullptr;
      d.AddValueCopy(&f, uv);
      entries.insert(uv);
    }
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(entries.size(), 2u);
    d.SetLoading(false);
  }
  {
    // Every NaN is one value, -0.0 and 0.0 another.
    TpvxBaseUniqueValues d(nullptr, false, nullptr, pvdt_Double);
    d.SetLoading(true);
    // The NaNs differ in sign or payload and are unequal even to themselves under ==, so plain
    // comparison could not merge them. The three entries are NaN, zero and 1.5.
    const double values[] = {std::nan("1"), -std::nan(""), std::nan("2"), -0.0, 0.0, 1.5, -0.0};
    for (double v : values) {
      PpvxCommonUV uv = nullptr;
      d.AddValueCopy(&v, uv);
    }
    EXPECT_EQ(d.Count(), 3);
    d.Sort(true);
    d.SetIndex();
    d.SetLoading(false);
    ExpectOrdered(&d);
  }
}

// The sort after a load orders numbers by keys made from their bits: the
// order must be the processor's own for signs, extremes, infinities and NaN.
TEST(Dictionary, FirstSortOrdersNumbersLikeTheirComparison) {
  // The cases go to the ends of each type because raw bits do not sort like values: read as
  // unsigned, a negative integer or double would land above all positive ones.
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    TpvxDataType Type;
    std::vector<Variant> Values;
  } cases[] = {
      {pvdt_Integer,
       {Variant(5), Variant(-1), Variant(INT32_MIN), Variant(INT32_MAX), Variant(0), Variant(-7), Null()}},
      {pvdt_LargeInteger,
       {Variant(int64_t(-3)), Variant(INT64_MIN), Variant(INT64_MAX), Variant(int64_t(0)), Variant(int64_t(1) << 40)}},
      {pvdt_SmallInteger, {Variant(int16_t(-300)), Variant(int16_t(300)), Variant(int16_t(-1)), Variant(int16_t(0))}},
      {pvdt_Byte, {Variant(uint8_t(200)), Variant(uint8_t(3)), Variant(uint8_t(255)), Variant(uint8_t(0))}},
      {pvdt_Word, {Variant(uint16_t(65535)), Variant(uint16_t(2)), Variant(uint16_t(40000))}},
      {pvdt_Double,
       {Variant(1.5), Variant(-inf), Variant(std::nan("")), Variant(-0.0), Variant(inf), Variant(-2.25),
        Variant(1e-300), Variant(-1e-300), Variant(-1e300), Null(), Variant(0.0)}},
      {pvdt_Currency, {Variant(-10.5), Variant(3.25), Variant(0.0), Variant(-0.01)}},
      {pvdt_DateTime, {VarFromDateTime(-5.5), VarFromDateTime(40000.25), VarFromDateTime(0.0)}},
  };
  for (const TCase& c : cases) {
    // A copy, since the rounds rotate it while c.Values stays the base of the expected count.
    std::vector<Variant> values = c.Values;
    for (int round = 0; round < 3; ++round) {
      TpvxBaseUniqueValues d(nullptr, false, nullptr, c.Type);
      LoadValues(&d, values);
      // The count expected below is the number of values given, except for doubles: there 11
      // values make 10 entries because the zeros merge.
      ExpectOrdered(&d);
      // -0.0 and 0.0 are one value.
      EXPECT_EQ(d.Count(), static_cast<int32_t>(c.Values.size()) - (c.Type == pvdt_Double ? 1 : 0)) << c.Type;
      // Each round starts one value further on, so the sort and the merging of the zeros are tried
      // with three arrival orders.
      std::rotate(values.begin(), values.begin() + 1, values.end());
    }
  }
}
