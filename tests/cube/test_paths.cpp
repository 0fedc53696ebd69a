// Date and time path processors: members from the bulk pass, later
// inserts, the entry values following the master, the path section with
// its checks, and groups of path values.
#include <gtest/gtest.h>

#include "cube/pvxcubefile.h"
#include "cube/pvxdatedecode.h"
#include "cube/pvxpaths.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "support_cube.h"

namespace {

// Builds the date Variant that the master dictionaries are loaded with; the time of day stays at
// zero.
Variant Day(int Y, int M, int Dd) { return Variant::FromDate(EncodeDate(Y, M, Dd)); }

// The bulk pass of the paths manager over every master entry.
void Fill(TpvxBaseUniqueValues& D, TpvxCommonDatePathDTP& P) {
  // The order matters: first the array that holds a value per master entry, then one value for
  // each entry, and last the member list, which is built from those values.
  P.CreatePathValuesArray();
  const TpvxDateTimeConsts iso{true, true};
  for (int32_t i = 0; i < D.Count(); ++i) {
    // Null gets 0, which no year, quarter or month of a real date takes, so the null member stays
    // apart from the dates and sorts first.
    if (D.GetIsNull(i)) {
      P.AddPathValue(0, i);
      continue;
    }
    TpvxDatePaths parts;
    // The third argument is true for the week path alone, so the week part is asked for where the
    // path needs it.
    pvDeCodeDate(D.GetValueAsVariantByIndex(i).AsDateTime(), P.DateType() == odt_WeekNumber, parts, iso);
    P.AddPathValue(pvDatePathValue(parts, P.DateType()), i);
  }
  P.CreatePathUVsArray();
}

// Reads the members in index order, so a comparison with a literal list checks the sorting and the
// absence of duplicates as well as the values.
std::vector<int32_t> Members(const TpvxCommonStdPathDTP& P) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < P.CountUV(); ++i) r.push_back(P.GetValueAtIndex(i));
  return r;
}

TEST(DatePaths, BulkPassMembersAndEntries) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Date);
  LoadValues(&D, {Day(2021, 3, 5), Variant(), Day(2020, 11, 1), Day(2021, 11, 30), Day(9999, 12, 31), Day(1, 1, 1)});
  TpvxCommonDatePathDTP Month(nullptr, &D, odt_Month);
  Fill(D, Month);
  // Six entries give five members: the two November dates share 11, and null adds 0 in front.
  EXPECT_EQ(Members(Month), (std::vector<int32_t>{0, 1, 3, 11, 12}));
  EXPECT_TRUE(Month.HasNull());
  for (int32_t i = 0; i < D.Count(); ++i) {
    // Two routes must agree for each master entry: its value read directly, and its member index
    // turned back into a value.
    const int32_t v = Month.GetValueAtBaseUVIndex(i);
    EXPECT_EQ(Month.GetValueAtIndex(Month.GetIndexAtBaseUVIndex(i)), v);
  }
  TpvxCommonDatePathDTP Year(nullptr, &D, odt_Year);
  Fill(D, Year);
  EXPECT_EQ(Members(Year), (std::vector<int32_t>{0, 1, 2020, 2021, 9999}));
  // A lookup by Variant returns the member index: 9999 is the last of five members, so 4. An
  // unassigned value finds the null member at 0, while an absent year and a text that is no number
  // both give -1.
  EXPECT_EQ(Year.GetUVIndex(Variant(9999)), 4);
  EXPECT_EQ(Year.GetUVIndex(Unassigned()), 0);
  EXPECT_EQ(Year.GetUVIndex(Variant(2022)), -1);
  EXPECT_EQ(Year.GetUVIndex(Variant("abc")), -1);
  int32_t at = -1;
  // A miss still sets the position where the value would go: 2000 belongs after 0 and 1 and before
  // 2020, so 2.
  EXPECT_FALSE(Year.FindIndexAtValue(2000, at));
  EXPECT_EQ(at, 2);
  // The null marker comes back as an empty Variant, not as the number 0.
  EXPECT_TRUE(Year.AsVariant(0).IsEmpty());
  EXPECT_EQ(Year.AsVariant(2020).AsInt64(), 2020);
}

TEST(DatePaths, OnlyNullAndLaterInserts) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Date);
  LoadValues(&D, {Variant()});
  TpvxCommonDatePathDTP Q(nullptr, &D, odt_Quarter);
  Fill(D, Q);
  EXPECT_EQ(Members(Q), std::vector<int32_t>{0});
  EXPECT_EQ(Q.GetUVIndex(Unassigned()), 0);
  // A master insert: the entry values move, the new entry's value is added.
  PpvxCommonUV uv = nullptr;
  D.AddNewVarValue(Day(2022, 8, 1), uv);
  // InsertValue comes first to make room at place 1 of the entry values; InsertPathValue then
  // fills that place with 3, the quarter of August.
  Q.InsertValue(1);
  Q.InsertPathValue(3, 1);
  EXPECT_EQ(Members(Q), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(Q.GetValueAtBaseUVIndex(1), 3);
  Q.InsertPathValue(1, 1);
  EXPECT_EQ(Members(Q), (std::vector<int32_t>{0, 1, 3}));  // 3 stays a member
  // Deleting entry 0, the null, moves entry 1 down, so its value 1 is now read at place 0.
  Q.DeleteValue(0);
  EXPECT_EQ(Q.GetValueAtBaseUVIndex(0), 1);
}

TEST(TimePaths, NullMarkerAndMidnight) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Time);
  LoadValues(&D,
             {Variant(), Variant::FromDate(EncodeTime(0, 0, 0, 0)), Variant::FromDate(EncodeTime(23, 59, 59, 999))});
  TpvxCommonTimePathDTP H(nullptr, &D, ott_Hour);
  TpvxCommonTimePathDTP Ms(nullptr, &D, ott_Millisecond);
  // Fill takes date paths, so the same three steps are repeated here for the time paths.
  for (TpvxCommonTimePathDTP* P : {&H, &Ms}) {
    P->CreatePathValuesArray();
    for (int32_t i = 0; i < D.Count(); ++i) {
      if (D.GetIsNull(i)) {
        // Time paths mark null with -1 because 0 is a real value: midnight has hour 0 and
        // millisecond 0.
        P->AddPathValue(-1, i);
        continue;
      }
      TpvxTimePaths t;
      pvDeCodeTime(D.GetValueAsVariantByIndex(i).AsDateTime(), t);
      P->AddPathValue(pvTimePathValue(t, P->TimeType()), i);
    }
    P->CreatePathUVsArray();
  }
  EXPECT_EQ(Members(H), (std::vector<int32_t>{-1, 0, 23}));
  EXPECT_EQ(Members(Ms), (std::vector<int32_t>{-1, 0, 999}));
  // The result is the index of the null member, 0, and not its value -1.
  EXPECT_EQ(H.GetUVIndex(Unassigned()), 0);
}

TEST(PathSection, RoundTripAndEmptySection) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Date);
  LoadValues(&D, {Day(2021, 3, 5), Variant(), Day(2020, 11, 1), Day(2021, 11, 30)});
  auto* proc = new TpvxCommonDatePathDTP(nullptr, &D, odt_Month);
  TpvxStandardPathUniqueValues PathDict(nullptr, proc);
  Fill(D, *proc);
  PathDict.SetWithGroup(true);
  TpvxCommonGroupManager* g = PathDict.GetGroupManager();
  g->CreateGroup("Autumn");
  // The group takes the path value 11, a month, rather than a member index.
  g->AddUVValueInGroup(Variant(11), 0);
  TMemoryStream S;
  proc->SaveToStream(&S);
  // The section is 40 bytes: a 4-byte count, the members 0, 3 and 11 at one byte each, four
  // one-byte entry values, the groups flag, and 28 bytes of groups, among them the 6 letters of
  // "Autumn" after their 2-byte length.
  EXPECT_EQ(S.Size(), 4 + 3 + 4 + 1 + (4 + 4 + 2 + 6 + 4 + 8));

  auto* proc2 = new TpvxCommonDatePathDTP(nullptr, &D, odt_Month);
  TpvxStandardPathUniqueValues PathDict2(nullptr, proc2);
  // proc2 does not go through Fill, so the members and entry values compared below come from the
  // stream.
  proc2->SetCapacity(false);
  S.SetPosition(0);
  proc2->LoadFromStream(&S);
  // Reading must stop exactly at the end of the section, or whatever follows it in a stream would
  // be read from the wrong place.
  EXPECT_EQ(S.Position(), S.Size());
  EXPECT_EQ(Members(*proc2), Members(*proc));
  for (int32_t i = 0; i < D.Count(); ++i) EXPECT_EQ(proc2->GetValueAtBaseUVIndex(i), proc->GetValueAtBaseUVIndex(i));
  ASSERT_TRUE(PathDict2.WithGroup());
  EXPECT_EQ(PathDict2.GetGroupManager()->GetCaption(0), "Autumn");
  EXPECT_EQ(PathDict2.GetGroupManager()->GetUVIndexInGroup(0, 0), proc2->GetIndexAtValue(11));

  TpvxBaseUniqueValues Empty(nullptr, false, nullptr, pvdt_Date);
  TpvxCommonDatePathDTP E(nullptr, &Empty, odt_Day);
  E.CreatePathUVsArray();
  TMemoryStream Z;
  E.SaveToStream(&Z);
  // Without master entries the count 0 is the whole section; neither entry values nor a groups
  // flag follow.
  EXPECT_EQ(Z.Size(), 4);
}

TEST(PathSection, DamagedSectionsAreRefused) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Date);
  LoadValues(&D, {Day(2021, 3, 5), Day(2020, 11, 1)});
  // For this month path the bytes are a little-endian 4-byte count, one byte per member, one byte
  // for each of the two master entries, and the groups flag. A section that keeps the rules would
  // be 2 0 0 0, 3 11, 3 11, 0. The cases break these rules in turn: entry value 5, for example, is
  // not among the members 3 and 11.
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"count beyond the data", {100, 0, 0, 0, 3}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"member out of range", {1, 0, 0, 0, 200, 200, 200, 0}},
      {"members out of order", {2, 0, 0, 0, 11, 3, 3, 11, 0}},
      {"null not first", {2, 0, 0, 0, 3, 0, 3, 3, 0}},
      {"entry value no member", {2, 0, 0, 0, 3, 11, 3, 5, 0}},
      {"entry values missing", {2, 0, 0, 0, 3, 11, 3}},
      {"bad groups flag", {2, 0, 0, 0, 3, 11, 3, 11, 7}},
      {"groups without a dictionary", {2, 0, 0, 0, 3, 11, 3, 11, 1}},
      {"flag missing", {2, 0, 0, 0, 3, 11, 3, 11}},
  };
  for (const Case& C : Cases) {
    // Each case gets a fresh processor, so a load that failed halfway cannot affect the next one.
    TpvxCommonDatePathDTP P(nullptr, &D, odt_Month);
    TMemoryStream S;
    S.WriteBuffer(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
    S.SetPosition(0);
    EXPECT_THROW(P.LoadFromStream(&S), EReadError) << C.What;
  }
}

TEST(PathGroups, XmlMembersAreNumbers) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Date);
  LoadValues(&D, {Day(2021, 3, 5), Day(2020, 11, 1), Variant()});
  auto* proc = new TpvxCommonDatePathDTP(nullptr, &D, odt_Month);
  TpvxStandardPathUniqueValues PathDict(nullptr, proc);
  Fill(D, *proc);
  PathDict.SetWithGroup(true);
  TpvxCommonGroupManager* g = PathDict.GetGroupManager();
  g->CreateGroup("G");
  g->AddUVValueInGroup(Variant(3), 0);
  // An unassigned value puts the null member into the group.
  g->AddUVValueInGroup(Unassigned(), 0);
  TpvxXMLItem Item;
  g->SaveGroupsToXml(&Item);
  EXPECT_EQ(Item.GetProp("pvxVarType"), "pvvtOrdinal");
  TpvxXMLItem* grp = Item.GetItems(0)->GetItems(0);
  ASSERT_EQ(grp->Count(), 2);
  // Members are written as path values in member order: null, as 0, comes before 3, although 3 was
  // added first.
  EXPECT_EQ(grp->GetItems(0)->GetProp("value"), "0");
  EXPECT_EQ(grp->GetItems(1)->GetProp("value"), "3");

  auto* proc2 = new TpvxCommonDatePathDTP(nullptr, &D, odt_Month);
  TpvxStandardPathUniqueValues PathDict2(nullptr, proc2);
  // The members are built before the groups are loaded, so the XML numbers 0 and 3 have members to
  // refer to.
  Fill(D, *proc2);
  PathDict2.SetWithGroup(true);
  PathDict2.GetGroupManager()->LoadGroupsFromXml(&Item);
  EXPECT_EQ(PathDict2.GetGroupManager()->GetCountInGroup(0), 2);
  EXPECT_EQ(PathDict2.GetGroupIndexOfUV(proc2->GetIndexAtValue(3)), 0);
  EXPECT_FALSE(PathDict2.GetUVInGroup(proc2->GetIndexAtValue(11)));
}

TEST(DatePaths, MasterEntriesDecodedIntoThePresentParts) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_DateTime);
  LoadValues(&D, {Variant(), Variant::FromDate(EncodeDateTime(2008, 12, 31, 10, 30, 0, 0)),
                  Variant::FromDate(EncodeDateTime(2010, 1, 1, 0, 0, 0, 5))});
  TpvxCommonDatePathDTP Week(nullptr, &D, odt_WeekNumber);
  TpvxCommonDatePathDTP Year(nullptr, &D, odt_Year);
  // Each slot stands for one date part, and a null pointer means that the part has no path. Slot 1
  // is the year and slot 6 the week number; in the time array slot 1 is the hour.
  TpvxCommonDatePathDTP* paths[8] = {nullptr, &Year, nullptr, nullptr, nullptr, nullptr, &Week, nullptr};
  TpvxCommonTimePathDTP Hour(nullptr, &D, ott_Hour);
  TpvxCommonTimePathDTP* times[5] = {nullptr, &Hour, nullptr, nullptr, nullptr};
  for (TpvxCommonStdPathDTP* p : std::initializer_list<TpvxCommonStdPathDTP*>{&Week, &Year, &Hour})
    p->CreatePathValuesArray();
  for (int32_t i = 0; i < D.Count(); ++i) {
    // One call serves all the paths present for an entry. Null entries go through the same calls
    // and come out as 0 in the date paths and -1 in the hour path.
    pvxAddDatePathValues(&D, i, paths, false, TpvxDateTimeConsts{true, true});
    pvxAddTimePathValues(&D, i, times, false);
  }
  for (TpvxCommonStdPathDTP* p : std::initializer_list<TpvxCommonStdPathDTP*>{&Week, &Year, &Hour})
    p->CreatePathUVsArray();
  // By ISO rules 1 January 2010 lies in week 53 of 2009, and 31 December 2008 in week 1 of 2009.
  // The latter gets the path value 200 instead of 1, so it sorts after 53 as the last member.
  EXPECT_EQ(Members(Week), (std::vector<int32_t>{0, 53, 200}));
  EXPECT_EQ(Members(Year), (std::vector<int32_t>{0, 2008, 2010}));
  EXPECT_EQ(Members(Hour), (std::vector<int32_t>{-1, 0, 10}));
  EXPECT_EQ(Week.GetValueAtBaseUVIndex(1), 200);
  EXPECT_EQ(Hour.GetValueAtBaseUVIndex(0), -1);
  // No part present: nothing is decoded.
  TpvxCommonDatePathDTP* none[8] = {};
  pvxAddDatePathValues(&D, 1, none, true, TpvxDateTimeConsts{});
}

}  // namespace
