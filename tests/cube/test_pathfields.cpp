/*
 * Tests the path fields that a date or date-time cube field gains when it is split into parts such
 * as year, month, week or hour. Synthetic days feed a cube through event handlers, and loading
 * turns each distinct date into an entry of the master field. Each path field then maps those
 * entries to its own sorted members. The tests follow that mapping from master entry to path
 * member after loading, run-time changes, reordering, saving, appending and reopening. Filters and
 * groups that rest on path members are taken through their documents as well. Filter checks count
 * rejected records, so a record flag of true means left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cube/pvxaddons.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxfilters.h"
#include "cube/pvxpaths.h"
#include "cube/pvxuniquevalues.h"
#include "filter_fixture.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"

namespace {

// One row per day of a year, from event handlers: the date and a number.
struct TDays {
  int Year;
  // Zero-based cursor shared by the handlers; it doubles as the number of days since 1 January of
  // Year.
  int Row = 0;
  int Days = 0;
  bool Open = false;

  explicit TDays(int AYear) : Year(AYear) {
    // Dates are day counts, so the difference of two New Year's Days is the length of the year:
    // 366 for 2024, 365 for 2023.
    Days = static_cast<int>(EncodeDate(AYear + 1, 1, 1) - EncodeDate(AYear, 1, 1));
  }
  // The handlers capture this object's address, so it must stay in place and outlive every use of
  // the data set.
  void Attach(TpvxUserDataSet* ds) {
    ds->Fields()->Clear();
    for (const char* n : {"Day", "Qty"}) ds->Fields()->Add(n);
    ds->OnOpen = [this](TObject*) {
      Open = true;
      // Opening rewinds as well, so a cube that is closed and opened again reads from 1 January.
      Row = 0;
    };
    ds->OnClose = [this](TObject*) { Open = false; };
    ds->OnFirst = [this](TObject*) { Row = 0; };
    ds->OnNext = [this](TObject*) { ++Row; };
    // The last valid Row is Days - 1; for 2024 the end is reported once Row reaches 366.
    ds->OnEof = [this](TObject*) { return Row >= Days; };
    ds->OnActive = [this](TObject*) { return Open; };
    ds->OnDataFieldAt = [](TObject*, int32_t i, TpvxDataFieldPropery& p) {
      // An index other than 0 or 1 leaves the caller's property record untouched.
      if (i < 0 || i > 1) return;
      p.FieldType = i == 0 ? ftDate : ftInteger;
      p.FieldName = i == 0 ? "Day" : "Qty";
    };
    ds->OnGetVarData = [this](TObject*, int32_t i, Variant& v) {
      if (i == 0)
        v = Variant::FromDate(EncodeDate(Year, 1, 1) + Row);
      else if (i == 1)
        v = Variant(Row % 5);
      else
        return false;
      return true;
    };
  }
};

// Records the splits alerts of a cube.
class TSplitLog : public TComponent {
public:
  TSplitLog() : TComponent(nullptr) {}
  // Takes in only split alerts: the action must be a TpvxAction and the alert it carries a
  // TpvxCubeSplitsChangeAlert. Other actions return false and leave no entry, so the tests can
  // count entries exactly.
  bool ExecuteAction(TBasicAction* Action) override {
    auto* a = dynamic_cast<TpvxAction*>(Action);
    auto* s = a ? dynamic_cast<TpvxCubeSplitsChangeAlert*>(a->ChangeAlert()) : nullptr;
    if (!s) return false;
    std::string t;
    // Goes through the four split kinds in a fixed order and drops the four characters of "chc_"
    // from each name found. An alert carrying several kinds would give their names run together in
    // one entry.
    for (TpvxChangeInCube c : {chc_AddedOneSplit, chc_DeletingOneSplit, chc_DeletedOneSplit, chc_ChangedSplits})
      if (s->ChangesInCube().Contains(c)) t += EnumToName(c).substr(4);
    // Builds an entry such as "AddedOneSplit #0 2 m": the kind, the field index, the split's
    // index, and "m" if the alert names a master field.
    Log.push_back(t + " #" + std::to_string(s->FieldIndex()) + " " + std::to_string(s->SplitFieldIndex()) +
                  (s->MasterField() ? " m" : ""));
    return true;
  }
  // Entries in order of arrival; tests clear it between steps so that each step is counted from
  // zero.
  std::vector<std::string> Log;
};

// The path values (members) of a path field, in order.
std::vector<int> Members(TpvxCommonField* f) {
  std::vector<int> out;
  // The cast gives null both for a null field and for a field that is not a path, so a failed
  // lookup ends as an empty list and a failed comparison instead of a crash.
  auto* p = dynamic_cast<TpvxCommonStdPathField*>(f);
  if (!p) return out;
  for (int32_t i = 0; i < p->PathProcessor()->CountUV(); ++i) out.push_back(p->PathProcessor()->GetValueAtIndex(i));
  return out;
}

// Both ends are included: Range(1, 4) gives 1, 2, 3, 4. The result is empty when a is greater than
// b.
std::vector<int> Range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// A cube loaded from a year of days, the day field split by date.
struct LoadedCube {
  // The constructor's initializer replaces this 2024 with AYear. Declared before ds, days is
  // destroyed after it, so the handlers never outlive the object they point to.
  TDays days{2024};
  TpvxUserDataSet ds;
  TpvxDataSource src;
  TpvxCube cube;
  TSplitLog log;
  // Stays null if the cube has no unique-value field called "Day"; dm() and sub() use it
  // unchecked.
  TpvxCommonUVField* day = nullptr;

  explicit LoadedCube(TpvxDateTypes APaths, int AYear = 2024) : days(AYear) {
    days.Attach(&ds);
    src.SetDataSet(&ds);
    // The default paths have to be set before the cube is activated, because the split is made
    // during the load.
    src.SetDefaultDateSplitPaths(APaths);
    cube.SetDataSource(&src);
    cube.SetCubeSource(pvcs_DataSource);
    cube.SetActive(true);
    day = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Day"));
    // Registered only after activation, so alerts sent by the load itself are not in the log and a
    // test starts with an empty one.
    cube.ListnersManager()->AddListner(&log);
  }
  // log is the last member declared and so the first destroyed; it must leave the listener list
  // while both it and the cube still exist.
  ~LoadedCube() { cube.ListnersManager()->RemoveListner(&log); }
  TpvxDatePathsManager* dm() const { return day->UniqueValues()->SplitManager()->GetDatePathsManager(); }
  TpvxCommonField* sub(const std::string& n) const { return day->Fields()->GetItemAtName(n); }
};

// The member of a path field for the master entry holding date d.
Variant PathValueOf(TpvxCommonUVField* master, TpvxCommonField* path, TDateTime d) {
  // Two lookups in a row: the date gives an entry index in the master, and that entry gives a
  // member index in the path. If either is negative the result is Unassigned, so an unknown date
  // can't pass for a real member.
  int32_t e = master->UniqueValues()->GetUVIndex(Variant::FromDate(d));
  int32_t m = e < 0 ? -1 : path->GetIndexAtMasterUVIndex(e);
  return m < 0 ? Unassigned() : path->GetValueAsVariantAtIndex(m);
}

TEST(PathFields, DateSplitOfADataSourceFieldMakesPathFieldsOnLoad) {
  LoadedCube c({odt_Year, odt_Quarter, odt_Month, odt_WeekNumber, odt_DayOfWeek});
  ASSERT_TRUE(c.cube.Active());
  ASSERT_NE(c.day, nullptr);
  EXPECT_EQ(c.day->UniqueValues()->Count(), 366);
  ASSERT_TRUE(c.day->UniqueValues()->SplitManager()->UseDateSplit());
  EXPECT_FALSE(c.day->UniqueValues()->SplitManager()->UseTimeSplit());
  EXPECT_EQ(c.dm()->Count(), 5);
  // Slots in kind order: year, month, weekday, quarter, week.
  ASSERT_EQ(c.day->Fields()->Count(), 5);
  const char* names[] = {"#Year_Day", "#Month_Day", "#DayOfWeeek_Day", "#Quarter_Day", "#WeekNumber_Day"};
  // The set above names quarter before month, yet the fields come out in another order, so code
  // that needs a given part should look it up by name or kind and not by position in the request.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.day->Fields()->GetItem(i)->CubeFieldName(), names[i]);

  TpvxCommonField* year = c.sub("#Year_Day");
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->DataType(), pvdt_Word);
  EXPECT_FALSE(year->Saved());
  EXPECT_EQ(year->Level(), 1);
  EXPECT_EQ(year->MasterField(), c.day);
  EXPECT_EQ(year->CubeFieldDisplayLabel(), pvxResources()->Get("SYearPrefix") + c.day->CubeFieldDisplayLabel());
  EXPECT_EQ(year->NullStr(), c.day->NullStr());
  EXPECT_EQ(year->CaseSensitive(), c.day->CaseSensitive());
  EXPECT_EQ(c.dm()->GetDatePathField(odt_Year), year);

  EXPECT_EQ(Members(year), std::vector<int>{2024});
  EXPECT_EQ(Members(c.sub("#Quarter_Day")), Range(1, 4));
  EXPECT_EQ(Members(c.sub("#Month_Day")), Range(1, 12));
  EXPECT_EQ(Members(c.sub("#DayOfWeeek_Day")), Range(1, 7));
  // 2024-01-01 is a Monday (week 1); 30 and 31 December belong to week 1
  // of 2025.
  std::vector<int> weeks = Range(101, 152);
  // The 366 days split into 52 full weeks from Monday 1 January to Sunday 29 December, members 101
  // to 152, and two days left over that share member 200. That makes 53 members.
  weeks.push_back(200);
  EXPECT_EQ(Members(c.sub("#WeekNumber_Day")), weeks);

  TpvxCommonField* month = c.sub("#Month_Day");
  EXPECT_EQ(PathValueOf(c.day, month, EncodeDate(2024, 7, 14)).AsInteger(), 7);
  EXPECT_EQ(PathValueOf(c.day, c.sub("#WeekNumber_Day"), EncodeDate(2024, 12, 31)).AsInteger(), 200);
  // 1 April is the first day of the second quarter, so an error of one month at the boundary would
  // show here.
  EXPECT_EQ(PathValueOf(c.day, c.sub("#Quarter_Day"), EncodeDate(2024, 4, 1)).AsInteger(), 2);
  EXPECT_FALSE(month->GetCaptionValueAtIndex(0).empty());
}

TEST(PathFields, NoSplitPathsLeaveTheSplitOff) {
  LoadedCube c({});
  ASSERT_TRUE(c.cube.Active());
  EXPECT_FALSE(c.day->UniqueValues()->SplitManager()->UseDateSplit());
  EXPECT_EQ(c.day->Fields()->Count(), 0);
}

TEST(PathFields, AddingAndRemovingAPathAtRunTimeSendsTheSplitAlerts) {
  LoadedCube c({odt_Year, odt_Month});
  ASSERT_EQ(c.day->Fields()->Count(), 2);
  // The middle part of an expected log entry, taken from the field's real index so that the test
  // does not depend on where "Day" stands in the cube.
  const std::string fi = " #" + std::to_string(c.day->Index()) + " ";

  c.cube.AddDatePath(c.day, odt_Day);
  ASSERT_EQ(c.log.Log.size(), 1u);
  // Year and month hold indexes 0 and 1, so the new path is appended at 2.
  EXPECT_EQ(c.log.Log[0], "AddedOneSplit" + fi + "2 m");
  TpvxCommonField* dayOfMonth = c.sub("#Day_Day");
  ASSERT_NE(dayOfMonth, nullptr);
  EXPECT_EQ(dayOfMonth->Index(), 2);
  EXPECT_EQ(Members(dayOfMonth), Range(1, 31));
  EXPECT_EQ(PathValueOf(c.day, dayOfMonth, EncodeDate(2024, 2, 29)).AsInteger(), 29);
  // Present already: nothing happens.
  c.cube.AddDatePath(c.day, odt_Day);
  EXPECT_EQ(c.log.Log.size(), 1u);

  c.log.Log.clear();
  c.cube.RemoveDatePath(c.day, odt_Month);
  // One removal sends two alerts, before and after the path goes. Both carry the index it had, 1,
  // which after the removal belongs to the next path.
  ASSERT_EQ(c.log.Log.size(), 2u);
  EXPECT_EQ(c.log.Log[0], "DeletingOneSplit" + fi + "1 m");
  EXPECT_EQ(c.log.Log[1], "DeletedOneSplit" + fi + "1 m");
  EXPECT_EQ(c.sub("#Month_Day"), nullptr);
  EXPECT_FALSE(c.dm()->GetUseDatePath(odt_Month));
  EXPECT_EQ(c.dm()->Count(), 2);
  EXPECT_EQ(c.day->Fields()->Count(), 2);
  // Removing the path at index 1 moves the later one down from 2 to 1; indexes kept from before a
  // removal are out of date.
  EXPECT_EQ(dayOfMonth->Index(), 1);
  // Absent: nothing happens.
  c.cube.RemoveDatePath(c.day, odt_Month);
  EXPECT_EQ(c.log.Log.size(), 2u);

  c.log.Log.clear();
  // Replaces the set {year, day} by {quarter, year} in one call: year stays, day goes and quarter
  // comes. A listener gets a single alert with split index -1 and no master field, so it has to
  // reread the whole set.
  c.cube.SetDatePaths(c.day->Index(), TpvxDateTypes{odt_Quarter, odt_Year});
  ASSERT_EQ(c.log.Log.size(), 1u);
  EXPECT_EQ(c.log.Log[0], "ChangedSplits" + fi + "-1");
  EXPECT_EQ(c.dm()->Count(), 2);
  ASSERT_EQ(c.day->Fields()->Count(), 2);
  EXPECT_EQ(Members(c.sub("#Year_Day")), std::vector<int>{2024});
  EXPECT_EQ(Members(c.sub("#Quarter_Day")), Range(1, 4));

  // A time path on a date-only field: the time split is off, nothing runs.
  c.log.Log.clear();
  c.cube.AddTimePath(c.day, ott_Hour);
  EXPECT_TRUE(c.log.Log.empty());
}

TEST(PathFields, TimePathsOfADateTimeFieldAndTheirNullMember) {
  TpvxCube cube;
  TpvxFieldProperties p;
  p.CubeFieldName = "At";
  p.CubeFieldDisplayLabel = "At";
  p.DataType = pvdt_DateTime;
  p.Saved = true;
  auto* f = static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(cube.Fields()->AddStreamField(p)));
  PpvxCommonUV uv;
  for (Variant v : {Variant::FromDate(EncodeDate(2024, 1, 1) + EncodeTime(9, 30, 0, 0)),
                    Variant::FromDate(EncodeDate(2024, 1, 2) + EncodeTime(17, 5, 0, 0)), Null()})
    f->UniqueValues()->AddNewVarValue(v, uv);
  // The new values must be indexed before paths are built on them, since a path finds its members
  // through master entry indexes.
  f->UniqueValues()->EnsureIndexed();
  TSplitLog log;
  cube.ListnersManager()->AddListner(&log);
  // The time split has to be on before a path is added; with it off, AddTimePath does nothing.
  f->UniqueValues()->SplitManager()->SetUseTimeSplit(true);
  cube.AddTimePath(f, ott_Hour);
  cube.AddTimePath(f, ott_Minute);
  EXPECT_EQ(log.Log.size(), 2u);
  // The null value has a member of its own, -1, because 0 is a real hour. It sorts before 9 and
  // 17.
  EXPECT_EQ(Members(f->Fields()->GetItemAtName("#Hour_At")), (std::vector<int>{-1, 9, 17}));
  // Members are sorted by value and not by source record: 30 comes from 9:30, the first value, and
  // 5 from 17:05, the second.
  EXPECT_EQ(Members(f->Fields()->GetItemAtName("#Minute_At")), (std::vector<int>{-1, 5, 30}));
  TpvxTimePathsManager* tm = f->UniqueValues()->SplitManager()->GetTimePathsManager();
  EXPECT_EQ(tm->GetCaptionAtIndex(ott_Hour, 0), f->NullStr());
  cube.RemoveTimePath(f, ott_Hour);
  // Two alerts came from the two additions and two more from this removal.
  EXPECT_EQ(log.Log.size(), 4u);
  EXPECT_EQ(f->Fields()->Count(), 1);
  EXPECT_EQ(tm->Count(), 1);
  // log is declared after cube and is destroyed first, so it must be taken off the list here.
  cube.ListnersManager()->RemoveListner(&log);
}

TEST(PathFields, ACubeWithPathFieldsSurvivesSaveAndLoad) {
  TMemoryStream saved;
  {
    LoadedCube c({odt_Year, odt_Month, odt_WeekNumber});
    // The week path keeps its values in the file; the others are rebuilt.
    c.sub("#WeekNumber_Day")->SetSaved(true);
    c.cube.SaveToStream(&saved);
  }
  // Writing leaves the stream at its end; loading has to start from the beginning.
  saved.SetPosition(0);
  TpvxCube back;
  ASSERT_TRUE(back.LoadFromStream(&saved)) << back.LastError();
  auto* day = dynamic_cast<TpvxCommonUVField*>(back.Fields()->GetItemAtName("Day"));
  ASSERT_NE(day, nullptr);
  ASSERT_TRUE(day->UniqueValues()->SplitManager()->UseDateSplit());
  TpvxDatePathsManager* dm = day->UniqueValues()->SplitManager()->GetDatePathsManager();
  EXPECT_EQ(dm->Count(), 3);
  ASSERT_EQ(day->Fields()->Count(), 3);
  TpvxCommonField* week = day->Fields()->GetItemAtName("#WeekNumber_Day");
  ASSERT_NE(week, nullptr);
  EXPECT_TRUE(week->Saved());
  EXPECT_FALSE(day->Fields()->GetItemAtName("#Month_Day")->Saved());
  EXPECT_EQ(dm->GetDatePathField(odt_WeekNumber), week);
  EXPECT_EQ(Members(day->Fields()->GetItemAtName("#Year_Day")), std::vector<int>{2024});
  EXPECT_EQ(Members(day->Fields()->GetItemAtName("#Month_Day")), Range(1, 12));
  std::vector<int> weeks = Range(101, 152);
  weeks.push_back(200);
  EXPECT_EQ(Members(week), weeks);
  // 8 January 2024 is the Monday that opens week 2, hence 102. This checks the entry-to-member
  // links read from the file, which the member list alone would not show.
  EXPECT_EQ(PathValueOf(day, week, EncodeDate(2024, 1, 8)).AsInteger(), 102);
  EXPECT_EQ(PathValueOf(day, day->Fields()->GetItemAtName("#Month_Day"), EncodeDate(2024, 11, 3)).AsInteger(), 11);

  // A run-time path added after the load works on the read values.
  back.AddDatePath(day, odt_Quarter);
  EXPECT_EQ(Members(day->Fields()->GetItemAtName("#Quarter_Day")), Range(1, 4));
}

// Ten records (January 1..5 and March 1..5 of 2023) in a filter test cube
// whose day field has a month path.
TpvxCommonField* MonthCube(TTestFilterCube& cube) {
  TpvxCommonUVField* day = cube.AddField("Day", pvdt_Date);
  std::vector<std::vector<Variant>> rows;
  for (int m : {1, 3})
    for (int d = 1; d <= 5; ++d) rows.push_back({Variant::FromDate(EncodeDate(2023, m, d))});
  cube.AddRows(rows);
  TpvxSplitManager* sm = day->UniqueValues()->SplitManager();
  sm->SetUseDateSplit(true);
  sm->GetDatePathsManager()->SetDatePaths(TpvxDateTypes{odt_Month});
  // Fills the month path from the master's values, so it comes after the rows are added and the
  // path set is chosen. The members here are 1 and 3.
  day->UniqueValues()->LoadAddons();
  cube.Open();
  return day->Fields()->GetItemAtName("#Month_Day");
}

TEST(PathFields, APathFilterGoesThroughTheFiltersDocument) {
  TMemoryStream doc;
  {
    TTestFilterCube cube;
    TpvxCommonField* month = MonthCube(cube);
    TpvxFilterManager fm;
    fm.SetCube(&cube);
    // Unticks January; the count that follows is of rejected records, the five January ones.
    fm.GetUVFilter()->GetCubeFieldFilter(month)->NewFilterArray()->SetFilterByValue(Variant(1), false);
    EXPECT_EQ(fm.FilterRecCount(), 5);
    fm.SaveToStream(&doc);
  }
  const std::string text(reinterpret_cast<const char*>(doc.Memory()), static_cast<size_t>(doc.Size()));
  EXPECT_NE(text.find("\"datepathfield\""), std::string::npos) << text;
  TTestFilterCube cube;
  TpvxCommonField* month = MonthCube(cube);
  TpvxFilterManager fm;
  // This cube and manager share nothing with the first pair, so the state found below can only
  // come from the document.
  fm.SetCube(&cube);
  doc.SetPosition(0);
  ASSERT_TRUE(fm.LoadFromStream(&doc));
  TpvxNewFilterArray* a = fm.GetUVFilter()->GetCubeFieldFilter(month)->NewFilterArray();
  EXPECT_FALSE(a->GetFilterByValue(Variant(1)));
  EXPECT_TRUE(a->GetFilterByValue(Variant(3)));
  EXPECT_EQ(fm.FilterRecCount(), 5);
  // Record 0 is 1 January and is rejected; record 9 is 5 March and passes.
  EXPECT_TRUE(fm.GetRecFilter(0));
  EXPECT_FALSE(fm.GetRecFilter(9));
}

// The empty date's member of a time part (its null marker, -1) left out
// and the filters document written and read back: the same member is left
// out again, and the midnight hour (0) still passes; the same for a date
// part, whose null marker is 0. Four records: 1 March 2023 at 00:30 and
// 13:00, and two without a date.
TEST(PathFields, TheEmptyDatesMemberOfAPartGoesThroughTheFiltersDocument) {
  auto make = [](TTestFilterCube& ACube, bool ATime) {
    TpvxCommonUVField* day = ACube.AddField("Day", pvdt_DateTime);
    const double first = EncodeDate(2023, 3, 1);
    // Times are fractions of a day: 0.5 / 24 is 00:30 and 13.0 / 24 is 13:00. The dated records
    // are 0 and 2, the empty ones 1 and 3.
    ACube.AddRows({{Variant::FromDate(first + 0.5 / 24)}, {Null()}, {Variant::FromDate(first + 13.0 / 24)}, {Null()}});
    TpvxSplitManager* sm = day->UniqueValues()->SplitManager();
    if (ATime) {
      sm->SetUseTimeSplit(true);
      sm->GetTimePathsManager()->SetTimePaths(TpvxTimeTypes{ott_Hour});
    } else {
      sm->SetUseDateSplit(true);
      sm->GetDatePathsManager()->SetDatePaths(TpvxDateTypes{odt_Month});
    }
    day->UniqueValues()->LoadAddons();
    ACube.Open();
    return day->Fields()->GetItemAtName(ATime ? "#Hour_Day" : "#Month_Day");
  };
  for (bool time : {true, false}) {
    SCOPED_TRACE(time ? "hour" : "month");
    TMemoryStream doc;
    {
      TTestFilterCube cube;
      TpvxCommonField* part = make(cube, time);
      TpvxFilterManager fm;
      fm.SetCube(&cube);
      TpvxNewFilterArray* a = fm.GetUVFilter()->GetCubeFieldFilter(part)->NewFilterArray();
      // Hour has the members -1, 0 and 13; month has 0 and 3. The null marker is at index 0 in
      // both, which lets one test body serve both parts.
      ASSERT_EQ(a->UniqueValuesCount(), time ? 3 : 2);
      a->SetFilter(0, false);  // the null marker comes first
      ASSERT_EQ(fm.FilterRecCount(), 2);
      fm.SaveToStream(&doc);
    }
    TTestFilterCube cube;
    TpvxCommonField* part = make(cube, time);
    TpvxFilterManager fm;
    fm.SetCube(&cube);
    doc.SetPosition(0);
    ASSERT_TRUE(fm.LoadFromStream(&doc));
    TpvxNewFilterArray* a = fm.GetUVFilter()->GetCubeFieldFilter(part)->NewFilterArray();
    EXPECT_FALSE(a->GetFilter(0));
    // For the hour part index 1 is midnight; it would be unticked here if the null marker had been
    // read back as 0.
    for (int32_t i = 1; i < a->UniqueValuesCount(); ++i) EXPECT_TRUE(a->GetFilter(i)) << i;
    EXPECT_EQ(fm.FilterRecCount(), 2);
    // (A record a filter rejects reads true.)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(fm.GetRecFilter(r), r % 2 == 1) << r;
  }
}

TEST(PathFields, APathFieldCanBeFiltered) {
  TTestFilterCube cube;
  TpvxCommonUVField* day = cube.AddField("Day", pvdt_Date);
  std::vector<std::vector<Variant>> rows;
  // Ten records: January 1..5 and March 1..5.
  for (int m : {1, 3})
    for (int d = 1; d <= 5; ++d) rows.push_back({Variant::FromDate(EncodeDate(2023, m, d))});
  cube.AddRows(rows);
  TpvxSplitManager* sm = day->UniqueValues()->SplitManager();
  sm->SetUseDateSplit(true);
  sm->GetDatePathsManager()->SetDatePaths(TpvxDateTypes{odt_Month});
  day->UniqueValues()->LoadAddons();
  TpvxCommonField* month = day->Fields()->GetItemAtName("#Month_Day");
  ASSERT_NE(month, nullptr);

  // The filter code can reach a path's members through this interface: their count, a value by
  // index, and an index by value, with -1 for a value that is absent, such as February.
  auto* values = dynamic_cast<IpvxFilterPathValues*>(month);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->FilterPathValueCount(), 2);
  EXPECT_EQ(values->FilterPathValueAt(1).AsInteger(), 3);
  EXPECT_EQ(values->FilterPathValueIndex(Variant(3)), 1);
  EXPECT_EQ(values->FilterPathValueIndex(Variant(2)), -1);

  cube.Open();
  TpvxFilterManager fm;
  fm.SetCube(&cube);
  TpvxCubeFieldFilter* ff = fm.GetUVFilter()->GetCubeFieldFilter(month);
  ASSERT_NE(ff, nullptr);
  TpvxNewFilterArray* a = ff->NewFilterArray();
  EXPECT_EQ(a->UniqueValuesCount(), 2);
  a->SetFilterByValue(Variant(3), false);
  EXPECT_EQ(fm.FilterRecCount(), 5);
  // Records 0 to 4 are January and 5 to 9 March, so leaving out member 3 rejects exactly the
  // second half.
  for (int r = 0; r < 10; ++r) EXPECT_EQ(fm.GetRecFilter(r), r >= 5) << r;
  a->SetFilterByValue(Variant(3), true);
  EXPECT_EQ(fm.FilterRecCount(), 0);
}

// A split removed from its field while some of its values are unticked
// takes its filter along: the records only it rejected pass again, and
// what the other split's filter rejects stays rejected. The days of 2024,
// March and every first of a month unticked; each record's verdict is
// judged by its date.
TEST(PathFields, ARemovedPathLetsPassWhatOnlyItsFilterRejected) {
  LoadedCube c({odt_Month, odt_Day});
  TpvxFilterManager fm;
  fm.SetCube(&c.cube);
  // Looks the field and its filter up again at each call, so no pointer is held across the
  // removals below.
  auto filterOf = [&](const char* AName) {
    return fm.GetUVFilter()->GetCubeFieldFilter(c.sub(AName))->NewFilterArray();
  };
  filterOf("#Month_Day")->SetFilterByValue(Variant(3), false);
  filterOf("#Day_Day")->SetFilterByValue(Variant(1), false);
  // The records whose verdict differs from AReject's for their date.
  auto wrong = [&](const std::function<bool(int AMonth, int ADay)>& AReject) {
    std::vector<int> r;
    for (int i = 0; i < c.days.Days; ++i) {
      uint16_t y, m, d;
      // The source gives one row per day in order, so record i is 1 January plus i days; record 60
      // is 1 March.
      DecodeDate(EncodeDate(2024, 1, 1) + i, y, m, d);
      // Collects the record numbers that disagree instead of stopping at the first, so a failure
      // prints which days went wrong.
      if (fm.GetRecFilter(i) != AReject(m, d)) r.push_back(i);
    }
    return r;
  };
  using TNone = std::vector<int>;
  // 42 records are rejected: 31 days of March and 12 firsts, with 1 March counted once. That day
  // is rejected by both filters and must stay out when the day path goes.
  ASSERT_EQ(wrong([](int m, int d) { return m == 3 || d == 1; }), TNone());
  c.cube.RemoveDatePath(c.day, odt_Day);
  EXPECT_EQ(wrong([](int m, int) { return m == 3; }), TNone());
  EXPECT_EQ(fm.FilterRecCount(), 31);
  c.cube.RemoveDatePath(c.day, odt_Month);
  EXPECT_EQ(wrong([](int, int) { return false; }), TNone());
  EXPECT_EQ(fm.FilterRecCount(), 0);
}

TEST(PathFields, AValueAddedToTheMasterAfterTheLoadReachesItsPaths) {
  LoadedCube c({odt_Year, odt_Month});
  TpvxBaseUniqueValues* d = c.day->UniqueValues();
  PpvxCommonUV uv;
  d->AddNewVarValue(Variant::FromDate(EncodeDate(2026, 5, 1)), uv);
  d->AddNewVarValue(Null(), uv);
  // Both additions are made first and indexed together; lookups by index are valid only after
  // this.
  d->EnsureIndexed();
  TpvxCommonField* year = c.sub("#Year_Day");
  // A null date gives year 0, which sorts first. Member 2024 thereby moves from index 0 to 1, and
  // the links of the entries already loaded have to move with it, as the 2024 lookup below checks.
  EXPECT_EQ(Members(year), (std::vector<int>{0, 2024, 2026}));
  EXPECT_EQ(PathValueOf(c.day, year, EncodeDate(2026, 5, 1)).AsInteger(), 2026);
  EXPECT_EQ(PathValueOf(c.day, year, EncodeDate(2024, 12, 31)).AsInteger(), 2024);
  EXPECT_EQ(year->GetIndexAtMasterUVIndex(d->GetUVIndex(Null())), 0);
}

TEST(PathFields, GroupsOfAPathGoIntoADatePathsElement) {
  LoadedCube c({odt_Year, odt_Quarter});
  TpvxSplitManager* sm = c.day->UniqueValues()->SplitManager();
  TpvxXMLDocument doc;
  TpvxXMLItem* root = doc.Root();
  root->SetName("Field");
  // No groups anywhere: no element at all.
  sm->SaveGroupsToXML(root, false);
  EXPECT_EQ(root->Count(), 0);

  TpvxCommonField* quarter = c.sub("#Quarter_Day");
  quarter->SetCanGroup(true);
  TpvxCommonGroupManager* g = quarter->GetGroupManager();
  g->CreateGroup("First half");
  // The first argument is the member index and the second the group: members 0 and 1 are quarters
  // 1 and 2.
  g->AddUVInGroup(0, 0);
  g->AddUVInGroup(1, 0);
  sm->SaveGroupsToXML(root, false);
  ASSERT_EQ(root->Count(), 1);
  TpvxXMLItem* paths = root->GetItems(0);
  EXPECT_EQ(paths->Name(), "DatePaths");
  ASSERT_EQ(paths->Count(), 1);
  EXPECT_EQ(paths->GetItems(0)->GetProp("name"), "#Quarter_Day");
  EXPECT_EQ(paths->GetItems(0)->GetProp("DateType"), "odt_Quarter");

  // Read back into fresh groups; an unknown kind and an absent path are
  // passed over.
  TpvxXMLItem* stray = paths->Add();
  stray->SetName("field");
  stray->SetProp("DateType", "odt_Nonsense");
  TpvxXMLItem* absent = paths->Add();
  absent->SetName("field");
  absent->SetProp("DateType", "odt_Month");
  // Grouping is switched off so that the groups found after the read come from the XML and not
  // from memory.
  quarter->SetCanGroup(false);
  sm->LoadGroupsFromXML(root);
  ASSERT_TRUE(quarter->GetCanGroup());
  // Fetched again, because grouping was switched off and on since g was last set.
  g = quarter->GetGroupManager();
  ASSERT_EQ(g->GroupCount(), 1);
  EXPECT_EQ(g->GetCaption(0), "First half");
  EXPECT_EQ(g->GetCountInGroup(0), 2);
  EXPECT_FALSE(c.sub("#Year_Day")->GetCanGroup());
}

TEST(PathFields, PathsFollowAMasterReorderedByItsOrderAttribute) {
  TpvxCube cube;
  TpvxFieldProperties p;
  p.CubeFieldName = "Day";
  p.CubeFieldDisplayLabel = "Day";
  p.DataType = pvdt_Date;
  p.Saved = true;
  auto* f = static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(cube.Fields()->AddStreamField(p)));
  TpvxBaseUniqueValues* d = f->UniqueValues();
  PpvxCommonUV uv;
  for (int y : {2024, 2023, 2025}) d->AddNewVarValue(Variant::FromDate(EncodeDate(y, 3, 1)), uv);
  d->EnsureIndexed();
  // The rank puts the later years first.
  cube.OnGetCustomAttributeValue = [](TObject*, const std::string&, const std::string&, const Variant& AValue,
                                      Variant& AResult) {
    uint16_t y, m, dd;
    DecodeDate(AValue.AsDateTime(), y, m, dd);
    // The lower rank sorts first: 2025 gives 975, 2024 gives 976 and 2023 gives 977.
    AResult = Variant(3000 - y);
    return true;
  };
  TpvxFieldProperties rank;
  rank.CubeFieldName = "Rank";
  rank.CubeFieldDisplayLabel = "Rank";
  rank.DataType = pvdt_Integer;
  TpvxAttributesManager* am = d->SplitManager()->AttributesManager();
  ASSERT_NE(am->AddAttributeInRuntime(f, pvxsft_Custom, rank), nullptr);
  // The attribute must exist and hold its values before it is named as the sort source and Sort
  // uses it.
  am->LoadAllAttributes(false);
  d->SetOrderSourceAttribute("Rank");
  d->SplitManager()->SetUseDateSplit(true);
  d->SplitManager()->GetDatePathsManager()->SetDatePaths(TpvxDateTypes{odt_Year});
  d->LoadAddons();
  ASSERT_TRUE(d->Sort(false));
  // The sort moves the entries, so their indexes are set anew before anything is looked up by
  // index.
  d->SetIndex();
  EXPECT_EQ(d->GetValueAsVariantByIndex(0).AsDateTime(), EncodeDate(2025, 3, 1));
  TpvxCommonField* year = f->Fields()->GetItemAtName("#Year_Day");
  // The entries are out of value order now: each is read in place.
  for (int32_t i = 0; i < d->Count(); ++i) {
    uint16_t y, m, dd;
    DecodeDate(d->GetValueAsVariantByIndex(i).AsDateTime(), y, m, dd);
    // A link that assumed ascending dates would give entry 0 the year 2023, while it now holds
    // 2025.
    EXPECT_EQ(year->GetValueAsVariantAtIndex(year->GetIndexAtMasterUVIndex(i)).AsInteger(), y) << i;
  }
}

TEST(PathFields, AppendingACubeStreamExtendsThePaths) {
  TMemoryStream saved;
  {
    LoadedCube c({odt_Year, odt_WeekNumber}, 2023);
    c.sub("#WeekNumber_Day")->SetSaved(true);
    c.cube.SaveToStream(&saved);
  }
  LoadedCube c({odt_Year, odt_WeekNumber}, 2024);
  c.sub("#WeekNumber_Day")->SetSaved(true);
  saved.SetPosition(0);
  ASSERT_TRUE(c.cube.AppendFromStream(&saved)) << c.cube.LastError();
  // The two years have no date in common, so the appended entries add up to 731 with none merged.
  EXPECT_EQ(c.day->UniqueValues()->Count(), 365 + 366);
  EXPECT_EQ(Members(c.sub("#Year_Day")), (std::vector<int>{2023, 2024}));
  TpvxCommonField* week = c.sub("#WeekNumber_Day");
  // 2023-01-01 is a Sunday: the last week of 2022.
  EXPECT_EQ(PathValueOf(c.day, week, EncodeDate(2023, 1, 1)).AsInteger(), 52);
  // 1 June 2023 lies in week 22, hence 122. A day that belongs to the year before keeps the bare
  // week number, as 52 above.
  EXPECT_EQ(PathValueOf(c.day, week, EncodeDate(2023, 6, 1)).AsInteger(), 122);
  EXPECT_EQ(PathValueOf(c.day, week, EncodeDate(2024, 12, 31)).AsInteger(), 200);
  EXPECT_EQ(PathValueOf(c.day, c.sub("#Year_Day"), EncodeDate(2023, 6, 1)).AsInteger(), 2023);
}

TEST(PathFields, AppendReadsThePathSectionsTheStreamHolds) {
  // Saved in the stream, not here; then the other way round.
  for (bool savedInStream : {true, false}) {
    TMemoryStream saved;
    {
      LoadedCube c({odt_Year, odt_WeekNumber}, 2023);
      c.sub("#WeekNumber_Day")->SetSaved(savedInStream);
      c.cube.SaveToStream(&saved);
    }
    LoadedCube c({odt_Year, odt_WeekNumber}, 2024);
    // The flag is set on exactly one side in each round, so the stream either holds a path section
    // this cube did not ask for or lacks one it expects.
    if (!savedInStream) c.sub("#WeekNumber_Day")->SetSaved(true);
    saved.SetPosition(0);
    ASSERT_TRUE(c.cube.AppendFromStream(&saved)) << c.cube.LastError() << " " << savedInStream;
    EXPECT_TRUE(c.cube.Active());
    EXPECT_EQ(c.cube.RecordCount(), 365 + 366);
    EXPECT_EQ(Members(c.sub("#Year_Day")), (std::vector<int>{2023, 2024}));
    EXPECT_EQ(PathValueOf(c.day, c.sub("#WeekNumber_Day"), EncodeDate(2023, 1, 1)).AsInteger(), 52);
  }
}

TEST(PathFields, GroupsOfAnUnsavedPathComeBackWithTheCubeFile) {
  TMemoryStream saved;
  {
    LoadedCube c({odt_Quarter});
    TpvxCommonField* quarter = c.sub("#Quarter_Day");
    quarter->SetCanGroup(true);
    TpvxCommonGroupManager* g = quarter->GetGroupManager();
    g->CreateGroup("Summer");
    // Member indexes 1 and 2 are quarters 2 and 3. The path itself is not marked as saved, so
    // these indexes must still fit the members rebuilt on loading.
    g->AddUVInGroup(1, 0);
    g->AddUVInGroup(2, 0);
    c.cube.SaveToStream(&saved);
  }
  saved.SetPosition(0);
  TpvxCube back;
  ASSERT_TRUE(back.LoadFromStream(&saved)) << back.LastError();
  auto* day = dynamic_cast<TpvxCommonUVField*>(back.Fields()->GetItemAtName("Day"));
  ASSERT_NE(day, nullptr);
  TpvxCommonField* quarter = day->Fields()->GetItemAtName("#Quarter_Day");
  ASSERT_NE(quarter, nullptr);
  EXPECT_EQ(Members(quarter), Range(1, 4));
  ASSERT_TRUE(quarter->GetCanGroup());
  TpvxCommonGroupManager* g = quarter->GetGroupManager();
  ASSERT_EQ(g->GroupCount(), 1);
  EXPECT_EQ(g->GetCountInGroup(0), 2);
  EXPECT_EQ(g->GetGroupIndexOfUV(1), 0);
  // -1 means the member is in no group; index 3 is the fourth quarter.
  EXPECT_EQ(g->GetGroupIndexOfUV(3), -1);
}

TEST(PathFields, ReopeningTheCubeRebuildsThePathsOnce) {
  LoadedCube c({odt_Year, odt_Month});
  c.cube.SetActive(false);
  c.cube.SetActive(true);
  ASSERT_TRUE(c.cube.Active());
  // The field is looked up again after reopening, since dm() and sub() work through this pointer
  // and the old one may no longer be the cube's field.
  c.day = dynamic_cast<TpvxCommonUVField*>(c.cube.Fields()->GetItemAtName("Day"));
  ASSERT_NE(c.day, nullptr);
  // Two paths and not four: the reload must not add a second set to the one made by the first
  // load.
  EXPECT_EQ(c.dm()->Count(), 2);
  EXPECT_EQ(c.day->Fields()->Count(), 2);
  EXPECT_EQ(Members(c.sub("#Month_Day")), Range(1, 12));
}

}  // namespace
