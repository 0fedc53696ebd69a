#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxloaders.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxservices.h"
#include "rtl/csv_dataset.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/workerpool.h"
#include "support_sqlitecube.h"
#include "tests/pv_address_limit.h"

#include <sqlite3.h>
#include <algorithm>

namespace {

// Collects the messages shown to the user while a test runs.
class TMessageLog {
public:
  TMessageLog() {
    FOld = pvxSetShowMessageProc([this](const std::string& m) { Messages.push_back(m); });
  }
  ~TMessageLog() { pvxSetShowMessageProc(FOld); }
  std::vector<std::string> Messages;

private:
  TpvxShowMessageProc FOld;
};

// A listener that records the alerts it receives.
class TAlertLog : public TComponent {
public:
  std::vector<std::string>* Log = nullptr;
  bool ExecuteAction(TBasicAction* Action) override {
    auto* a = dynamic_cast<TpvxAction*>(Action);
    auto* alert = a ? dynamic_cast<TpvxCubeChangeAlert*>(a->ChangeAlert()) : nullptr;
    if (!alert) return false;
    std::string s = "alert";
    for (TpvxChangeInCube c : {chc_AfterOpen, chc_AfterClose, chc_Caption, chc_AddedFields, chc_DeletedField,
                               chc_FieldsList, chc_AddedOneSplit, chc_ChangedSplits})
      if (alert->ChangesInCube().Contains(c)) s += " " + EnumToName(c).substr(4);
    if (dynamic_cast<TpvxCubeSplitsChangeAlert*>(alert)) s += " (splits)";
    s += " #" + std::to_string(alert->FieldIndex());
    Log->push_back(s);
    return true;
  }
};

// The calendar of one year as event handlers: one row per day.
struct TCalendar {
  int Year;
  int Row = 0;
  int Days = 0;
  bool Open = false;
  int Opens = 0, Closes = 0;

  explicit TCalendar(int AYear) : Year(AYear) {
    Days = static_cast<int>(EncodeDate(AYear + 1, 1, 1) - EncodeDate(AYear, 1, 1));
  }
  void Attach(TpvxUserDataSet* ds) {
    ds->Fields()->Clear();
    for (const char* n : {"Date", "Month", "Weekday", "DayOfYear", "Weekend"}) ds->Fields()->Add(n);
    ds->OnOpen = [this](TObject*) {
      Open = true;
      ++Opens;
      Row = 0;
    };
    ds->OnClose = [this](TObject*) {
      Open = false;
      ++Closes;
    };
    ds->OnFirst = [this](TObject*) { Row = 0; };
    ds->OnNext = [this](TObject*) { ++Row; };
    ds->OnEof = [this](TObject*) { return Row >= Days; };
    ds->OnActive = [this](TObject*) { return Open; };
    ds->OnDataFieldAt = [](TObject*, int32_t i, TpvxDataFieldPropery& p) {
      static const TFieldType types[] = {ftDate, ftString, ftString, ftInteger, ftBoolean};
      static const char* const names[] = {"Date", "Month", "Weekday", "DayOfYear", "Weekend"};
      if (i < 0 || i > 4) return;
      p.FieldType = types[i];
      p.FieldName = names[i];
      p.Size = i == 1 || i == 2 ? 20 : 0;
    };
    ds->OnGetVarData = [this](TObject*, int32_t i, Variant& v) {
      TDateTime d = EncodeDate(Year, 1, 1) + Row;
      uint16_t y, m, dd;
      DecodeDate(d, y, m, dd);
      static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      int dow = DayOfWeek(d) - 1;
      switch (i) {
        case 0: v = Variant::FromDate(d); return true;
        case 1: v = Variant(months[m - 1]); return true;
        case 2: v = Variant(days[dow]); return true;
        case 3: v = Variant(Row + 1); return true;
        case 4: v = Variant(dow == 0 || dow == 6); return true;
      }
      return false;
    };
  }
};

TEST(CubeLoad, CalendarOfAYearFromAUserDataSet) {
  TMessageLog messages;
  TCalendar cal(2024);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  TpvxCube cube;
  cube.SetDataSource(&src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.SetActive(true);
  ASSERT_TRUE(cube.Active());
  EXPECT_TRUE(messages.Messages.empty());
  EXPECT_EQ(cube.RecordCount(), 366);
  ASSERT_EQ(cube.Fields()->Count(), 5);
  auto* month = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("month"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->DataType(), pvdt_String);
  TpvxBaseUniqueValues* uv = month->UniqueValues();
  ASSERT_EQ(uv->Count(), 12);
  for (int i = 1; i < uv->Count(); ++i)
    EXPECT_LT(uv->GetValueAsVariantByIndex(i - 1).AsString(), uv->GetValueAsVariantByIndex(i).AsString());
  auto* date = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Date"));
  EXPECT_EQ(date->DataType(), pvdt_Date);
  EXPECT_EQ(date->UniqueValues()->Count(), 366);
  auto* weekend = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Weekend"));
  EXPECT_EQ(weekend->UniqueValues()->Count(), 2);
  // Record 59 is 29 February.
  EXPECT_EQ(cube.SourceHolder()->GetUniqueValueAsVariant(59, date).AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(cal.Opens, 1);
  EXPECT_EQ(cal.Closes, 1);
  EXPECT_FALSE(cal.Open);
}


// Rows of a user dataset built from the row number, with a log of the
// handler calls: an integer field the cube takes as text, a text field with
// nulls, a double and a custom field from the data source event.
struct TLoggedRows {
  int Rows;
  int Row = 0;
  bool Open = false;
  int ThrowAtRow = -1;
  std::vector<std::string> Log;

  static std::string Text(int r) { return "T" + std::to_string(r % 97); }
  static double Num(int r) { return (r % 1013) / 8.0; }

  TpvxUserDataSet DS;
  TpvxDataSource Source;

  explicit TLoggedRows(int ARows) : Rows(ARows) {
    Attach(&DS);
    Source.SetDataSet(&DS);
    Source.AddFields();
    // The integer column arrives in the cube as text, converted value by value.
    TpvxDataField* id = Source.Fields()->GetField(0)->GetDataField();
    static_cast<TpvxMainReferenceDataField*>(id)->SetConvert(true);
    id->SetCubeFieldType(pvdt_String);
  }
  void Attach(TpvxUserDataSet* ds) {
    for (const char* n : {"Id", "Text", "Num"}) ds->Fields()->Add(n);
    ds->OnOpen = [this](TObject*) { Open = true; };
    ds->OnClose = [this](TObject*) { Open = false; };
    ds->OnFirst = [this](TObject*) { Row = 0; };
    ds->OnNext = [this](TObject*) {
      Log.push_back("next");
      ++Row;
    };
    ds->OnEof = [this](TObject*) { return Row >= Rows; };
    ds->OnActive = [this](TObject*) { return Open; };
    ds->OnDataFieldAt = [](TObject*, int32_t i, TpvxDataFieldPropery& p) {
      static const TFieldType types[] = {ftInteger, ftString, ftFloat};
      static const char* const names[] = {"Id", "Text", "Num"};
      if (i < 0 || i > 2) return;
      p.FieldType = types[i];
      p.FieldName = names[i];
    };
    ds->OnGetVarData = [this](TObject*, int32_t i, Variant& v) {
      Log.push_back("get " + std::to_string(i));
      if (Row == ThrowAtRow && i == 2) throw EConvertError("row refused");
      switch (i) {
        case 0: v = Variant(Row); return true;
        case 1:
          if (Row % 5 == 0) return false;
          v = Variant(Text(Row));
          return true;
        case 2: v = Variant(Num(Row)); return true;
      }
      return false;
    };
  }
};

TEST(CubeLoad, EachRowIsReadInFieldOrderAndEveryRecordKeepsItsOwnValues) {
  constexpr int kRows = 25000;  // past the first growth steps of the record store
  TLoggedRows rows(kRows);
  TpvxDataSource& src = rows.Source;
  TpvxSourceField* custom = src.Fields()->Add();
  custom->GetDataField()->SetCubeFieldName("Parity");
  custom->GetDataField()->SetCubeFieldType(pvdt_Integer);
  int customRow = -1;
  src.OnGetCustomValue = [&](TObject*, const std::string&, Variant& v) {
    rows.Log.push_back("custom");
    customRow = rows.Row;
    v = Variant(rows.Row % 2);
    return true;
  };
  TpvxCube cube;
  cube.SetDataSource(&src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.Open();
  ASSERT_TRUE(cube.Active());
  ASSERT_EQ(cube.RecordCount(), kRows);
  EXPECT_EQ(customRow, kRows - 1);

  // Per row: every field once, in field order, then the move to the next row.
  std::vector<std::string> row = {"get 0", "get 1", "get 2", "custom", "next"};
  ASSERT_EQ(rows.Log.size(), row.size() * kRows);
  for (size_t i = 0; i < rows.Log.size(); ++i) ASSERT_EQ(rows.Log[i], row[i % row.size()]) << "call " << i;

  auto field = [&](const char* n) { return dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName(n)); };
  TpvxCommonUVField *fid = field("Id"), *ftext = field("Text"), *fnum = field("Num"), *fpar = field("Parity");
  ASSERT_TRUE(fid && ftext && fnum && fpar);
  EXPECT_EQ(fid->DataType(), pvdt_String);
  EXPECT_EQ(fid->UniqueValues()->Count(), kRows);
  EXPECT_EQ(ftext->UniqueValues()->Count(), 97 + 1) << "97 texts and the null value";
  EXPECT_EQ(fnum->UniqueValues()->Count(), 1013);
  TpvxSourceHolder* h = cube.SourceHolder();
  for (int r = 0; r < kRows; r += 7) {
    ASSERT_EQ(h->GetUniqueValueAsVariant(r, fid).AsString(), std::to_string(r)) << r;
    if (r % 5 == 0)
      EXPECT_TRUE(h->GetUniqueValueAsVariant(r, ftext).IsNull()) << r;
    else
      EXPECT_EQ(h->GetUniqueValueAsVariant(r, ftext).AsString(), TLoggedRows::Text(r)) << r;
    EXPECT_EQ(h->GetUniqueValueAsVariant(r, fnum).AsDouble(), TLoggedRows::Num(r)) << r;
    EXPECT_EQ(h->GetUniqueValueAsVariant(r, fpar).AsInteger(), r % 2) << r;
  }
}

TEST(CubeLoad, AHandlerFailingHalfwayThroughARowLeavesNothingBehind) {
  // The converted value of the row's first field is already read when its
  // third field fails: the load stops, nothing of it stays in the cube.
  TLoggedRows rows(1000);
  rows.ThrowAtRow = 600;
  TpvxCube cube;
  cube.SetDataSource(&rows.Source);
  cube.SetCubeSource(pvcs_DataSource);
  EXPECT_THROW(cube.Open(), EConvertError);
  EXPECT_EQ(cube.CubeState(), pvst_NotActive);
  EXPECT_EQ(cube.Fields()->Count(), 0);
  EXPECT_EQ(cube.RecordCount(), 0);
  // The same data source loads once the handler stops failing.
  rows.ThrowAtRow = -1;
  cube.Open();
  EXPECT_TRUE(cube.Active());
  EXPECT_EQ(cube.RecordCount(), 1000);
}

class SQLiteCube : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::testing::TempDir() + "pv_cube_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(File.c_str());
    Db.Open(File);
    Query.SetDatabaseName(File);
    DBSet.SetDataSet(&Query);
    Source.SetDataSet(&DBSet);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
  }
  void TearDown() override {
    Db.Close();
    std::remove(File.c_str());
  }
  TpvxCommonUVField* Field(const char* AName) {
    return dynamic_cast<TpvxCommonUVField*>(Cube.Fields()->GetItemAtName(AName));
  }
  std::string File;
  TSQLiteDatabase Db;
  TSQLiteQuery Query;
  TpvxDBDataSet DBSet;
  TpvxDataSource Source;
  TpvxCube Cube;
};

TEST_F(SQLiteCube, TwelveMixedColumnsWithNulls) {
  Db.ExecuteScript(
      "CREATE TABLE sales (region VARCHAR(20), product TEXT, qty INTEGER, units SMALLINT, big BIGINT, price REAL,"
      " amount DECIMAL(12,2), paid BOOLEAN, day DATE, at TIME, stamp DATETIME, note TEXT, pic BLOB)");
  const char* regions[] = {"North", "south", "East", "West"};
  TSQLiteStatement ins = Db.PrepareInsert(
      "sales", {"region", "product", "qty", "units", "big", "price", "amount", "paid", "day", "at", "stamp", "note"});
  Db.StartTransaction();
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    TDateTime day = EncodeDate(2021, 1, 1) + (i % 90);
    Db.InsertPrepared(
        ins, {Variant(regions[i % 4]), i % 7 == 0 ? Variant::MakeNull() : Variant("P" + std::to_string(i % 25)),
              Variant(i % 50), Variant(i % 3 - 1), Variant(static_cast<long long>(i) * 100000000LL), Variant(i * 0.25),
              Variant(std::to_string(i % 40) + ".05"), Variant(i % 2 == 0), Variant::FromDate(day),
              Variant(std::string(i % 2 ? "08:00" : "17:30")), Variant::FromDate(day + 0.5),
              i % 3 ? Variant::MakeNull() : Variant("note")});
  }
  Db.Commit();
  Query.SetTableName("sales");
  TMessageLog messages;
  Cube.Open();
  ASSERT_TRUE(Cube.Active()) << (messages.Messages.empty() ? "" : messages.Messages[0]);
  EXPECT_EQ(Cube.RecordCount(), n);
  EXPECT_EQ(Cube.Fields()->Count(), 12) << "the blob column is left out";
  EXPECT_EQ(Field("pic"), nullptr);
  struct Expect {
    const char* Name;
    TpvxDataType Type;
    int Distinct;
  };
  const Expect expects[] = {{"region", pvdt_String, 4},     {"product", pvdt_String, 26},
                            {"qty", pvdt_LargeInteger, 50}, {"units", pvdt_LargeInteger, 3},
                            {"big", pvdt_LargeInteger, n},  {"price", pvdt_Double, n},
                            {"amount", pvdt_Currency, 40},  {"paid", pvdt_Boolean, 2},
                            {"day", pvdt_Date, 90},         {"at", pvdt_Time, 2},
                            {"stamp", pvdt_DateTime, 90},   {"note", pvdt_String, 2}};
  for (const Expect& e : expects) {
    TpvxCommonUVField* f = Field(e.Name);
    ASSERT_NE(f, nullptr) << e.Name;
    EXPECT_EQ(f->DataType(), e.Type) << e.Name;
    TpvxBaseUniqueValues* uv = f->UniqueValues();
    EXPECT_EQ(uv->Count(), e.Distinct) << e.Name;
    // Sorted, null first, and every entry's Index is its position.
    for (int i = 0; i < uv->Count(); ++i) {
      EXPECT_EQ(uv->GetUValue(i)->Index, i) << e.Name;
      if (i > 0 && !uv->GetIsNull(i - 1)) {
        EXPECT_LT(uv->DataTypeProcessor()->Compare(uv->GetUValue(i - 1), uv->GetUValue(i)), 0) << e.Name << " " << i;
      }
    }
  }
  EXPECT_TRUE(Field("product")->UniqueValues()->GetIsNull(0));
  EXPECT_TRUE(Field("note")->UniqueValues()->GetIsNull(0));
  // Values arrive in their types: record 5.
  TpvxSourceHolder* h = Cube.SourceHolder();
  EXPECT_EQ(h->GetUniqueValueAsVariant(5, Field("region")).AsString(), "south");
  EXPECT_EQ(h->GetUniqueValueAsVariant(5, Field("big")).AsInt64(), 500000000LL);
  EXPECT_DOUBLE_EQ(h->GetUniqueValueAsVariant(5, Field("amount")).AsDouble(), 5.05);
  EXPECT_FALSE(h->GetUniqueValueAsVariant(5, Field("paid")).AsBoolean());
  EXPECT_DOUBLE_EQ(h->GetUniqueValueAsVariant(5, Field("day")).AsDateTime(), EncodeDate(2021, 1, 6));
  EXPECT_NEAR(h->GetUniqueValueAsVariant(5, Field("at")).AsDateTime(), EncodeTime(8, 0, 0, 0), 1e-9);
  EXPECT_NEAR(h->GetUniqueValueAsVariant(5, Field("stamp")).AsDateTime(), EncodeDate(2021, 1, 6) + 0.5, 1e-9);
  EXPECT_TRUE(h->GetUniqueValueAsVariant(7, Field("product")).IsNull());
  // Load timings: the whole covers its parts.
  const TpvxCubeTimeStat* t = Cube.TimeStat();
  EXPECT_GE(t->FullTime, t->DBOpenTime + t->OpenTime + t->DBMoveTime + t->DBGetDataTime + t->DBCloseTime);
  // None wrapped below zero (their sum above is taken modulo 2^32).
  EXPECT_LE(t->DBMoveTime, t->FullTime);
  EXPECT_LE(t->DBGetDataTime, t->FullTime);
  EXPECT_TRUE(messages.Messages.empty());
  EXPECT_FALSE(Query.Active());
}

TEST_F(SQLiteCube, EmptyTableGivesAnActiveCubeWithoutRecords) {
  Db.ExecuteScript("CREATE TABLE e (a TEXT, b INTEGER)");
  Query.SetTableName("e");
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  EXPECT_EQ(Cube.RecordCount(), 0);
  ASSERT_EQ(Cube.Fields()->Count(), 2);
  EXPECT_EQ(Field("a")->UniqueValues()->Count(), 0);
}

TEST_F(SQLiteCube, AFailingSourceLeavesTheCubeInactiveWithOneMessage) {
  Query.SetTableName("no_such_table");
  TMessageLog messages;
  std::vector<std::string> events;
  Cube.AfterOpen = [&](TObject*) { events.push_back("AfterOpen"); };
  Cube.Open();
  EXPECT_FALSE(Cube.Active());
  EXPECT_EQ(Cube.CubeState(), pvst_NotActive);
  ASSERT_EQ(messages.Messages.size(), 1u);
  EXPECT_NE(messages.Messages[0].find("no_such_table"), std::string::npos) << messages.Messages[0];
  EXPECT_EQ(Cube.LastError(), messages.Messages[0]);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Cube.Fields()->Count(), 0);
}

// A database file another connection holds locked is an error of opening
// the source: one message, which LastError holds, and nothing raised; the
// next load, the lock gone, clears it.
TEST_F(SQLiteCube, ALockedFileIsOneMessageOfOpening) {
  Db.ExecuteScript("CREATE TABLE t (k TEXT, n INTEGER); INSERT INTO t VALUES ('a', 1); BEGIN EXCLUSIVE;");
  Query.SetTableName("t");
  {
    TMessageLog messages;
    EXPECT_NO_THROW(Cube.Open());
    EXPECT_FALSE(Cube.Active());
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("locked"), std::string::npos) << messages.Messages[0];
    EXPECT_EQ(Cube.LastError(), messages.Messages[0]);
  }
  Db.ExecuteScript("COMMIT");
  TMessageLog messages;
  Cube.Open();
  EXPECT_TRUE(Cube.Active());
  EXPECT_TRUE(messages.Messages.empty());
  EXPECT_EQ(Cube.LastError(), "");
}

TEST_F(SQLiteCube, ABadValueDuringTheLoopPassesOnAndLeavesNothing) {
  Db.ExecuteScript("CREATE TABLE b (d DATE); INSERT INTO b VALUES ('2020-01-01'), ('2020-02-30');");
  Query.SetTableName("b");
  EXPECT_THROW(Cube.Open(), EDatabaseError);
  EXPECT_EQ(Cube.CubeState(), pvst_NotActive);
  EXPECT_EQ(Cube.Fields()->Count(), 0);
  EXPECT_EQ(Cube.RecordCount(), 0);
}

TEST_F(SQLiteCube, FieldTestFailureShowsOneMessageOrSkipsTheField) {
  Db.ExecuteScript("CREATE TABLE f (a TEXT, b INTEGER); INSERT INTO f VALUES ('x', 1);");
  Query.SetTableName("f");
  for (const char* n : {"a", "gone"}) {
    TpvxSourceField* sf = Source.Fields()->Add();
    sf->SetSourceFieldType(pvxsft_Reference);
    static_cast<TpvxReferenceDataField*>(sf->GetDataField())->SetDataFieldName(n);
  }
  {
    TMessageLog messages;
    Cube.Open();
    EXPECT_FALSE(Cube.Active());
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], "Field gone not exists in DataSet ;\r\n");
  }
  TMessageLog messages;
  Cube.SetSkipFieldsWithError(true);
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  EXPECT_TRUE(messages.Messages.empty());
  ASSERT_EQ(Cube.Fields()->Count(), 1);
  EXPECT_EQ(Cube.Fields()->GetItem(0)->CubeFieldName(), "a");
}

TEST_F(SQLiteCube, QuotedNamesStayNamesFromTableToCubeField) {
  const std::string table = "x\"); DROP TABLE keep; --";
  const std::string column = "Col \"A\"; DELETE FROM keep";
  Db.ExecuteScript("CREATE TABLE keep (k INTEGER); INSERT INTO keep VALUES (1);");
  Db.Execute("CREATE TABLE " + SQLiteQuoteIdentifier(table) + " (" + SQLiteQuoteIdentifier(column) + " TEXT)");
  Db.InsertRow(table, {column}, {Variant("v")});
  Query.SetTableName(table);
  TpvxSourceField* sf = Source.Fields()->Add();
  sf->SetSourceFieldType(pvxsft_Reference);
  static_cast<TpvxReferenceDataField*>(sf->GetDataField())->SetDataFieldName(column);
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  ASSERT_EQ(Cube.Fields()->Count(), 1);
  EXPECT_EQ(Cube.Fields()->GetItem(0)->CubeFieldName(), column);
  EXPECT_EQ(Cube.RecordCount(), 1);
  TSQLiteQuery check;
  check.SetDatabaseName(File);
  check.SetTableName("keep");
  check.Open();
  EXPECT_FALSE(check.Eof());
}

// Every field's entries in order, and every record's positions in them.
std::vector<std::string> CubeContents(TpvxCube& ACube) {
  std::vector<std::string> out;
  TpvxSourceHolder* h = ACube.SourceHolder();
  for (int32_t j = 0; j < ACube.Fields()->Count(); ++j) {
    auto* f = dynamic_cast<TpvxCommonUVField*>(ACube.Fields()->GetItem(j));
    std::string line = f->CubeFieldName() + ":";
    for (int32_t i = 0; i < f->UniqueValues()->Count(); ++i)
      line += f->UniqueValues()->GetIsNull(i) ? std::string("<null>|") : f->GetCaptionValueAtIndex(i) + "|";
    out.push_back(line);
  }
  for (int32_t r = 0; r < ACube.RecordCount(); ++r) {
    std::string line;
    for (int32_t j = 0; j < ACube.Fields()->Count(); ++j)
      line += std::to_string(h->GetUniqueValueIndex(r, ACube.Fields()->GetItem(j))) + ",";
    out.push_back(line);
  }
  return out;
}

// The CubeContents of ACube loaded row by row (setting -1), closed again.
std::vector<std::string> RowByRowContents(TpvxCube& ACube) {
  TLoadWorkersGuard plain(-1);
  ACube.Open();
  EXPECT_TRUE(ACube.Active());
  std::vector<std::string> rows = ACube.Active() ? CubeContents(ACube) : std::vector<std::string>{};
  ACube.Close();
  return rows;
}

// Loading in batches, with threads adding the values to the dictionaries,
// gives the very cube that loading row by row gives: the table is longer
// than a batch, has texts, numbers of several widths, dates and nulls.
TEST_F(SQLiteCube, BatchesOnThreadsGiveTheCubeOfTheRowByRowLoad) {
  Db.ExecuteScript(
      "CREATE TABLE t (name TEXT, code VARCHAR(8), qty INTEGER, small SMALLINT, big BIGINT, price REAL, paid BOOLEAN,"
      " day DATE, amount DECIMAL(12,2))");
  TSQLiteStatement ins =
      Db.PrepareInsert("t", {"name", "code", "qty", "small", "big", "price", "paid", "day", "amount"});
  Db.StartTransaction();
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    const int m = (i * 7919) % 10007;
    Db.InsertPrepared(
        ins, {m % 11 == 0 ? Variant::MakeNull() : Variant("Name " + std::to_string(m % 3001)),
              Variant(std::string(1 + m % 7, static_cast<char>('a' + m % 26))), Variant(m % 500),
              m % 13 == 0 ? Variant::MakeNull() : Variant(m % 200 - 100), Variant(static_cast<long long>(m) << 33),
              Variant(m * 0.125), Variant(m % 3 == 0), Variant::FromDate(EncodeDate(2020, 1, 1) + m % 400),
              Variant(std::to_string(m % 900) + ".25")});
  }
  Db.Commit();
  Query.SetTableName("t");
  const std::vector<std::string> rows = RowByRowContents(Cube);
  std::vector<std::string> batches;
  for (int workers : {1, 3}) {
    TLoadWorkersGuard threads(workers);
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    EXPECT_EQ(Cube.RecordCount(), n);
    batches = CubeContents(Cube);
    Cube.Close();
    ASSERT_EQ(batches.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(batches[i], rows[i]) << "line " << i << ", workers " << workers;
  }
}

// A statement that scans one table is read in rowid ranges by part
// readers on threads and connections of their own, the ranges' batches
// added in range order: the cube is the very cube of the load row by row,
// its records in the statement's row order (checked against SQLite's own
// rows), whatever the gaps and jumps in the rowids.
TEST_F(SQLiteCube, PartsReadOnThreadsGiveTheCubeOfTheRowByRowLoad) {
  Db.ExecuteScript("CREATE TABLE o (day TEXT, name TEXT, qty INTEGER, price REAL, code VARCHAR(4))");
  TSQLiteStatement ins = Db.PrepareInsert("o", {"rowid", "day", "name", "qty", "price", "code"});
  Db.StartTransaction();
  const int n = 70000;
  for (int i = 1; i <= n; ++i) {
    const int m = (i * 7919) % 10007;
    // A run of rowids far apart at the end: ranges of few rows each.
    const long long rowid = i <= 60000 ? i : 60000 + static_cast<long long>(i - 60000) * 1000003;
    Db.InsertPrepared(ins,
                      {Variant(rowid), Variant(std::to_string(2015 + m % 9) + "-03-01"),
                       m % 11 == 0 ? Variant::MakeNull() : Variant("Name " + std::to_string(m % 3001)), Variant(m % 40),
                       Variant(m * 0.25), Variant(std::string(1 + m % 4, static_cast<char>('a' + m % 26)))});
  }
  Db.Execute("DELETE FROM o WHERE rowid % 7 = 3");
  Db.Commit();
  const std::string sql =
      "SELECT name, CAST(substr(day, 1, 4) AS INTEGER) AS y, qty, price, code FROM o WHERE qty <> 3";
  Query.SetSQL(sql);
  {
    TSQLiteQuery probe;
    probe.SetDatabaseName(File);
    probe.SetSQL(sql);
    probe.Open();
    int64_t first = 0, last = 0;
    ASSERT_TRUE(probe.BeginParts(first, last)) << "the statement is not read in parts";
    probe.EndParts();
  }
  const std::vector<std::string> rows = RowByRowContents(Cube);
  for (int workers : {1, 3, 8}) {
    TLoadWorkersGuard threads(workers);
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    const std::vector<std::string> parts = CubeContents(Cube);
    ASSERT_EQ(parts.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(parts[i], rows[i]) << "line " << i << ", workers " << workers;
    // The records against the rows SQLite gives for the statement.
    TSQLiteQuery direct;
    direct.SetDatabaseName(File);
    direct.SetSQL(sql);
    direct.Open();
    TpvxCommonUVField* name = Field("name");
    TpvxCommonUVField* qty = Field("qty");
    int32_t r = 0;
    for (direct.First(); !direct.Eof(); direct.Next(), ++r) {
      ASSERT_LT(r, Cube.RecordCount());
      const int32_t i = Cube.SourceHolder()->GetUniqueValueIndex(r, name);
      if (direct.Fields(0)->IsNull())
        ASSERT_TRUE(name->UniqueValues()->GetIsNull(i)) << "record " << r;
      else
        ASSERT_EQ(name->GetCaptionValueAtIndex(i), direct.Fields(0)->AsString()) << "record " << r;
      ASSERT_EQ(qty->GetCaptionValueAtIndex(Cube.SourceHolder()->GetUniqueValueIndex(r, qty)),
                direct.Fields(2)->AsString())
          << "record " << r;
    }
    EXPECT_EQ(r, Cube.RecordCount());
    Cube.Close();
  }
}

// Every record's values against the rows SQLite gives for ASql, in order:
// integers and reals exactly, texts whole, nulls as nulls. AFields are the
// cube's fields of the statement's columns, in order.
void ExpectRecordsAsSQLite(TpvxCube& ACube, const std::string& AFile, const std::string& ASql,
                           const std::vector<TpvxCommonUVField*>& AFields) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ASql.c_str(), -1, &st, nullptr), SQLITE_OK);
  TpvxSourceHolder* h = ACube.SourceHolder();
  int32_t r = 0;
  for (; sqlite3_step(st) == SQLITE_ROW; ++r) {
    ASSERT_LT(r, ACube.RecordCount());
    for (size_t c = 0; c < AFields.size(); ++c) {
      const Variant v = h->GetUniqueValueAsVariant(r, AFields[c]);
      const int col = static_cast<int>(c);
      switch (sqlite3_column_type(st, col)) {
        case SQLITE_NULL: ASSERT_TRUE(v.IsNull()) << "record " << r << ", column " << c; break;
        case SQLITE_INTEGER: ASSERT_EQ(v.AsInt64(), sqlite3_column_int64(st, col)) << "record " << r; break;
        case SQLITE_FLOAT: ASSERT_EQ(v.AsDouble(), sqlite3_column_double(st, col)) << "record " << r; break;
        default:
          ASSERT_EQ(v.AsString(), std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                              static_cast<size_t>(sqlite3_column_bytes(st, col))))
              << "record " << r << ", column " << c;
      }
    }
  }
  EXPECT_EQ(r, ACube.RecordCount());
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The texts of a table of wide rows: ACount distinct texts of AWidth
// bytes, each starting with its number.
std::vector<Variant> WideTexts(int ACount, size_t AWidth) {
  std::vector<Variant> texts;
  for (int k = 0; k < ACount; ++k) {
    std::string v = std::to_string(k) + ":";
    v.resize(AWidth, static_cast<char>('a' + k % 26));
    texts.emplace_back(v);
  }
  return texts;
}

// Whatever the setting (row by row, one or two threads beside the caller,
// every core, six threads reading in parts) and the width of the rows
// (narrow, 8 KB texts, 1 MB texts), the load gives the cube of the load
// row by row: its dictionaries in order and its records' positions, and
// every record's values as SQLite gives the rows.
TEST_F(SQLiteCube, EverySettingGivesTheRowByRowCubeForNarrowAndWideRows) {
  Db.ExecuteScript(
      "CREATE TABLE narrow (name TEXT, code TEXT, qty INTEGER, big BIGINT, price REAL);"
      "CREATE TABLE wide (n INTEGER, t TEXT); CREATE TABLE huge (n INTEGER, t TEXT)");
  Db.StartTransaction();
  // Fewer rows where the thread sanitizer watches every byte copied.
  const bool watched = pvtest::UnderThreadSanitizer;
  TSQLiteStatement narrow = Db.PrepareInsert("narrow", {"name", "code", "qty", "big", "price"});
  for (int i = 0; i < (watched ? 12000 : 20000); ++i) {
    const int m = (i * 7919) % 10007;
    Db.InsertPrepared(narrow, {m % 11 == 0 ? Variant::MakeNull() : Variant("Name " + std::to_string(m % 3001)),
                               Variant(std::string(1 + m % 5, static_cast<char>('a' + m % 26))), Variant(m % 500),
                               Variant(static_cast<long long>(m) << 35), Variant(m * 0.125)});
  }
  const std::vector<Variant> texts8k = WideTexts(100, 8192), texts1m = WideTexts(6, size_t{1} << 20);
  const int wideRows = watched ? 300 : 2000, hugeRows = watched ? 3 : 12;
  TSQLiteStatement wide = Db.PrepareInsert("wide", {"n", "t"});
  for (int i = 0; i < wideRows; ++i)
    Db.InsertPrepared(wide, {Variant(i % 1000), texts8k[static_cast<size_t>(i * 37 % 100)]});
  TSQLiteStatement huge = Db.PrepareInsert("huge", {"n", "t"});
  for (int i = 0; i < hugeRows; ++i) Db.InsertPrepared(huge, {Variant(i), texts1m[static_cast<size_t>(i * 5 % 6)]});
  Db.Commit();
  for (const std::string table : {"narrow", "wide", "huge"}) {
    SCOPED_TRACE(table);
    Query.SetTableName(table);
    Source.Fields()->Clear();
    const std::vector<std::string> rows = RowByRowContents(Cube);
    for (int setting : {1, 2, 0, 6}) {
      SCOPED_TRACE("setting " + std::to_string(setting));
      TLoadWorkersGuard threads(setting);
      Cube.Open();
      ASSERT_TRUE(Cube.Active());
      if (setting == 6) {
        EXPECT_EQ(pvxLastLoadCounts().Readers, 4) << "read in parts";
      }
      const std::vector<std::string> got = CubeContents(Cube);
      ASSERT_EQ(got.size(), rows.size());
      for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(got[i], rows[i]) << "line " << i;
      std::vector<TpvxCommonUVField*> fields;
      for (int32_t j = 0; j < Cube.Fields()->Count(); ++j)
        fields.push_back(dynamic_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(j)));
      ExpectRecordsAsSQLite(Cube, File, "SELECT * FROM " + table, fields);
      Cube.Close();
    }
  }
}

// Fields whose values are mostly new (a date-time to the second, a running
// number, a price) are added by several threads at once where three or
// more add, each keeping to the values of its own share of the keys, once
// enough rows show that:
// whatever the setting, the dictionaries come out in the order of the
// load row by row, with the same entries (-0.0 and 0.0 one value, nulls
// one entry), and every record holds the values SQLite gives for its row.
TEST_F(SQLiteCube, FieldsOfManyValuesAddedSideBySideGiveTheRowByRowCube) {
  Db.ExecuteScript("CREATE TABLE events (at DATETIME, seq INTEGER, price REAL, kind INTEGER, name TEXT)");
  // Enough rows past the point where a field is split, fewer under the
  // thread sanitizer.
  const int n = pvtest::UnderThreadSanitizer ? 26000 : 70000;
  TSQLiteStatement ins = Db.PrepareInsert("events", {"at", "seq", "price", "kind", "name"});
  Db.StartTransaction();
  for (int i = 0; i < n; ++i) {
    // Mostly ascending times with some out of order and some repeated.
    const int64_t second =
        (static_cast<int64_t>(i) * 37 + (i % 5 == 0 ? 86400 : 0) - (i % 7 == 0 ? 37 : 0)) % (int64_t{400} * 86400);
    char at[32];
    std::snprintf(at, sizeof at, "2023-%02d-%02d %02d:%02d:%02d", static_cast<int>(1 + second / 86400 / 28 % 12),
                  static_cast<int>(1 + second / 86400 % 28), static_cast<int>(second / 3600 % 24),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    const int m = static_cast<int>((static_cast<int64_t>(i) * 7919) % 65521);
    Db.InsertPrepared(ins, {i % 13 == 0 ? Variant::MakeNull() : Variant(std::string(at)),
                            i % 17 == 0 ? Variant::MakeNull() : Variant(static_cast<long long>(m) - 30000),
                            i == 3 ? Variant(-0.0) : Variant((m % 40000 - 20000) * 0.25), Variant(i % 7),
                            Variant("n" + std::to_string(i % 101))});
  }
  Db.Commit();
  Query.SetTableName("events");
  const std::vector<std::string> rows = RowByRowContents(Cube);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto scalar = [&](const char* ASql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ASql, -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  };
  // Distinct values and one null each.
  const int64_t times = scalar("SELECT COUNT(DISTINCT at) + 1 FROM events");
  const int64_t seqs = scalar("SELECT COUNT(DISTINCT seq) + 1 FROM events");
  const int64_t prices = scalar("SELECT COUNT(DISTINCT price + 0.0) FROM events");
  for (int setting : {1, 2, 0, 6, 8}) {
    SCOPED_TRACE("setting " + std::to_string(setting));
    TLoadWorkersGuard threads(setting);
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    // Two adders (2: in batches; 6: two add, four read) split nothing;
    // three (8: three add, five read) split the three fields of many
    // values.
    if (setting == 2 || setting == 6) {
      EXPECT_EQ(pvxLastLoadCounts().SplitFields, 0);
    }
    if (setting == 8) {
      EXPECT_EQ(pvxLastLoadCounts().SplitFields, 3);
    }
    const std::vector<std::string> got = CubeContents(Cube);
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(got[i], rows[i]) << "line " << i;
    EXPECT_EQ(Field("at")->UniqueValues()->Count(), times);
    EXPECT_EQ(Field("seq")->UniqueValues()->Count(), seqs);
    EXPECT_EQ(Field("price")->UniqueValues()->Count(), prices);
    ExpectRecordsAsSQLite(Cube, File, "SELECT seq, price, kind, name FROM events",
                          {Field("seq"), Field("price"), Field("kind"), Field("name")});
    // The times as days since 1899-12-30, to well within a second.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT julianday(at) - 2415018.5 FROM events", -1, &st, nullptr), SQLITE_OK);
    for (int32_t r = 0; sqlite3_step(st) == SQLITE_ROW; ++r) {
      const Variant v = Cube.SourceHolder()->GetUniqueValueAsVariant(r, Field("at"));
      if (sqlite3_column_type(st, 0) == SQLITE_NULL)
        ASSERT_TRUE(v.IsNull()) << "record " << r;
      else
        ASSERT_NEAR(v.AsDouble(), sqlite3_column_double(st, 0), 1e-8) << "record " << r;
    }
    sqlite3_finalize(st);
    Cube.Close();
  }
  sqlite3_close(db);
}

// A table read in parts is read in ranges of about one batch each,
// whatever the width of its rows, so every reader has ranges of its own:
// for narrow rows a reader seldom waits for room for a batch (before, the
// ranges held many batches and the readers of later ranges waited for
// them most of the time), and for 8 KB rows the batches still hold at
// most 512 KB each (the table's texts take at least that many batches).
TEST_F(SQLiteCube, ReadersOfNarrowRowsSeldomWaitAndWideRowsStayInSmallBatches) {
  Db.ExecuteScript(
      "CREATE TABLE narrow (name TEXT, code TEXT, qty INTEGER, price REAL); CREATE TABLE wide (n INTEGER, t TEXT)");
  Db.StartTransaction();
  TSQLiteStatement narrow = Db.PrepareInsert("narrow", {"name", "code", "qty", "price"});
  const int narrowRows = 200000, wideRows = 8000;
  for (int i = 0; i < narrowRows; ++i)
    Db.InsertPrepared(narrow, {Variant("Name " + std::to_string(i % 5003)), Variant("c" + std::to_string(i % 17)),
                               Variant(i % 97), Variant((i % 1000) * 0.5)});
  const std::vector<Variant> texts = WideTexts(100, 8192);
  TSQLiteStatement wide = Db.PrepareInsert("wide", {"n", "t"});
  for (int i = 0; i < wideRows; ++i)
    Db.InsertPrepared(wide, {Variant(i % 1000), texts[static_cast<size_t>(i * 37 % 100)]});
  Db.Commit();
  // Four readers and two threads adding, whatever the machine.
  TLoadWorkersGuard threads(6);
  for (const std::string table : {"narrow", "wide"}) {
    SCOPED_TRACE(table);
    Query.SetTableName(table);
    Source.Fields()->Clear();
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    const TpvxLoadCounts c = pvxLastLoadCounts();
    std::printf("%s rows: %lld batches, %lld ranges, waits for room %lld, for a range %lld (%d readers)\n",
                table.c_str(), static_cast<long long>(c.Batches), static_cast<long long>(c.Ranges),
                static_cast<long long>(c.RoomWaits), static_cast<long long>(c.RangeWaits), c.Readers);
    ASSERT_EQ(c.Readers, 4);
    // Ranges of about one batch each, many more than the readers.
    EXPECT_LE(c.Batches, 2 * c.Ranges);
    EXPECT_GE(c.Ranges, 8 * c.Readers);
    if (table == "narrow") {
      EXPECT_EQ(Cube.RecordCount(), narrowRows);
      EXPECT_LE(c.RoomWaits, 2 * c.Readers);
    } else {
      EXPECT_EQ(Cube.RecordCount(), wideRows);
      EXPECT_GE(c.Batches, int64_t{wideRows} * 8192 / (512 << 10));
    }
    Cube.Close();
  }
}

// The threads of the process now.
int ThreadsNow() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// The most threads the process ran beside those it ran before, while
// ABody ran (sampled from /proc/self/task by a thread of its own).
int MostThreadsBeside(const std::function<void()>& ABody) {
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread sampler([&] {
    while (!done.load()) {
      most.store(std::max(most.load(), ThreadsNow()));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // The sampler is running: the threads of the process before the body.
  const int before = ThreadsNow();
  ABody();
  done = true;
  sampler.join();
  return most.load() - before;
}

// The table w of the thread tests: ARows rows of a name, a code, a
// quantity and a price.
void MakeThreadsTable(TSQLiteDatabase& ADb, int ARows) {
  ADb.ExecuteScript("CREATE TABLE w (name TEXT, code TEXT, qty INTEGER, price REAL)");
  TSQLiteStatement ins = ADb.PrepareInsert("w", {"name", "code", "qty", "price"});
  ADb.StartTransaction();
  for (int i = 0; i < ARows; ++i)
    ADb.InsertPrepared(ins, {Variant("Name " + std::to_string(i % 5003)), Variant("c" + std::to_string(i % 17)),
                             Variant(i % 97), Variant((i % 1000) * 0.5)});
  ADb.Commit();
}

// Every record's quantity of ACube as SQLite gives it, in the table's order.
void ExpectQuantitiesAsSQLite(TpvxCube& ACube, const std::string& AFile, int ARows) {
  auto* qty = dynamic_cast<TpvxCommonUVField*>(ACube.Fields()->GetItemAtName("qty"));
  ASSERT_NE(qty, nullptr);
  TSQLiteQuery direct;
  direct.SetDatabaseName(AFile);
  direct.SetSQL("SELECT qty FROM w");
  direct.Open();
  int32_t r = 0;
  for (direct.First(); !direct.Eof(); direct.Next(), ++r)
    ASSERT_EQ(qty->GetCaptionValueAtIndex(ACube.SourceHolder()->GetUniqueValueIndex(r, qty)),
              direct.Fields(0)->AsString())
        << "record " << r;
  EXPECT_EQ(r, ARows);
}

// One setting decides how many threads a load runs beside the calling
// one, the readers of the parts and the adders together: at most the
// setting, none for a negative one, at most the cores the process may use
// for 0. The cube is the table SQLite holds.
TEST_F(SQLiteCube, TheLoadRunsAtMostTheThreadsItsSettingGives) {
  const int n = 300000;
  MakeThreadsTable(Db, n);
  Query.SetTableName("w");
  const struct {
    int Setting;
    int Most;   // threads beside the caller at most
    int Least;  // and at least, where the setting gives some
  } cases[] = {{-1, 0, 0}, {1, 1, 1}, {2, 2, 1}, {4, 4, 2}, {0, pvxUsableCores(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("setting " + std::to_string(c.Setting));
    TLoadWorkersGuard threads(c.Setting);
    const int seen = MostThreadsBeside([&] { Cube.Open(); });
    ASSERT_TRUE(Cube.Active());
    EXPECT_EQ(Cube.RecordCount(), n);
    EXPECT_LE(seen, c.Most);
    EXPECT_GE(seen, c.Least);
    ExpectQuantitiesAsSQLite(Cube, File, n);
    Cube.Close();
  }
}

// A CSV file's rows cost about what adding them does, so a load in parts
// of one gives half its threads to the adding where an SQLite table's
// gives a third: the readers of 8 threads are four (SQLite: five), of 6
// three (four), of 4 and 3 two for both. At most the setting's threads run
// beside the caller, and the cube holds the rows SQLite holds.
TEST_F(SQLiteCube, ACsvFileReadInPartsGivesHalfItsThreadsToTheAdding) {
  const int n = 100000;
  MakeThreadsTable(Db, n);
  Query.SetTableName("w");
  const std::string csv = File + ".csv";
  {
    // The table's rows as SQLite gives them.
    std::FILE* out = std::fopen(csv.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("name,code,qty,price\n", out);
    TSQLiteQuery rows;
    rows.SetDatabaseName(File);
    rows.SetSQL("SELECT name, code, qty, price FROM w");
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next())
      std::fprintf(out, "%s,%s,%s,%s\n", rows.Fields(0)->AsString().c_str(), rows.Fields(1)->AsString().c_str(),
                   rows.Fields(2)->AsString().c_str(), rows.Fields(3)->AsString().c_str());
    std::fclose(out);
  }
  const TCSVScan scan = CSVScanFile(csv);
  ASSERT_TRUE(scan.LineAligned);
  ASSERT_EQ(scan.Rows, n);
  const struct {
    int Setting;
    int CsvReaders, SQLiteReaders;
  } cases[] = {{8, 4, 5}, {6, 3, 4}, {4, 2, 2}, {3, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("setting " + std::to_string(c.Setting));
    TLoadWorkersGuard threads(c.Setting);
    TCSVDataSet rows;
    rows.SetScan(scan);
    TpvxDBDataSet set;
    set.SetDataSet(&rows);
    TpvxDataSource source;
    source.SetDataSet(&set);
    TpvxCube cube;
    cube.SetDataSource(&source);
    cube.SetCubeSource(pvcs_DataSource);
    const int seen = MostThreadsBeside([&] { cube.Open(); });
    ASSERT_TRUE(cube.Active()) << cube.LastError();
    EXPECT_EQ(pvxLastLoadCounts().Readers, c.CsvReaders);
    EXPECT_LE(seen, c.Setting);
    ExpectQuantitiesAsSQLite(cube, File, n);
    cube.Close();
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    EXPECT_EQ(pvxLastLoadCounts().Readers, c.SQLiteReaders);
    Cube.Close();
  }
  std::remove(csv.c_str());
}

// Restores the record passes' thread setting a test changes.
class TComputeWorkersGuard {
public:
  explicit TComputeWorkersGuard(int ACount) : FOld(pvxComputeWorkers()) { pvxSetComputeWorkers(ACount); }
  ~TComputeWorkersGuard() { pvxSetComputeWorkers(FOld); }

private:
  int FOld;
};

// A cube save deflates its payload on as many threads in all as the
// record passes get: none beside the saving thread for -1 and 1, at most
// one fewer than the cores the process may use for 0. Whatever the
// threads, the file loads back to the table SQLite holds.
TEST_F(SQLiteCube, TheSaveRunsAtMostTheThreadsTheComputeSettingGives) {
  const int n = 300000;
  MakeThreadsTable(Db, n);
  Query.SetTableName("w");
  TLoadWorkersGuard plain(-1);
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  // The fastest level: the threads do not depend on it.
  Cube.SetCubeFileCompressionLevel(TCompressionLevel::clFastest);
  const int cores = pvxUsableCores();
  const struct {
    int Setting;
    int Most, Least;  // threads beside the saving one
  } cases[] = {{-1, 0, 0}, {1, 0, 0}, {0, cores - 1, cores > 1 ? 1 : 0}};
  const std::string saved = File + ".mdc";
  for (const auto& c : cases) {
    SCOPED_TRACE("compute setting " + std::to_string(c.Setting));
    TComputeWorkersGuard compute(c.Setting);
    std::remove(saved.c_str());
    const int seen = MostThreadsBeside([&] { Cube.SaveToFile(saved); });
    EXPECT_LE(seen, c.Most);
    EXPECT_GE(seen, c.Least);
    TpvxCube back;
    ASSERT_TRUE(back.LoadFromFile(saved));
    ASSERT_TRUE(back.Active());
    EXPECT_EQ(back.RecordCount(), n);
    ExpectQuantitiesAsSQLite(back, File, n);
  }
  std::remove(saved.c_str());
}

// Restores the calling thread's processors on the way out.
class TAffinityGuard {
public:
  TAffinityGuard() { FSaved = sched_getaffinity(0, sizeof FOld, &FOld) == 0; }
  ~TAffinityGuard() {
    if (FSaved) sched_setaffinity(0, sizeof FOld, &FOld);
  }
  bool Saved() const { return FSaved; }
  const cpu_set_t& Old() const { return FOld; }

private:
  cpu_set_t FOld;
  bool FSaved = false;
};

// Pinned to two processors, a process's "every core" is two: the load
// under setting 0 runs at most two threads beside the calling one (which
// on two cores reads in batches, not in parts), and the cube is the
// table SQLite holds.
TEST_F(SQLiteCube, ALoadPinnedToTwoCoresRunsAtMostTwoThreadsBeside) {
  TAffinityGuard restore;
  if (!restore.Saved() || CPU_COUNT(&restore.Old()) < 2) GTEST_SKIP() << "fewer than two processors to pin to";
  const int n = 100000;
  MakeThreadsTable(Db, n);
  Query.SetTableName("w");
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &restore.Old())) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  EXPECT_LE(pvxUsableCores(), 2);
  EXPECT_EQ(pvxThreadsOfSetting(0), pvxUsableCores());
  TLoadWorkersGuard threads(0);
  const int seen = MostThreadsBeside([&] { Cube.Open(); });
  ASSERT_TRUE(Cube.Active());
  EXPECT_LE(seen, 2);
  EXPECT_GE(seen, 1);
  EXPECT_EQ(pvxLastLoadCounts().Readers, 0) << "two threads read in batches";
  ExpectQuantitiesAsSQLite(Cube, File, n);
}

// The thread sanitizer's own memory for the threads counts in the
// resident size too.
constexpr int64_t kSanitizerThreadRoom = pvtest::UnderThreadSanitizer ? int64_t{32} << 20 : 0;

// The batches a load holds in flight are bounded by bytes, not rows: for
// rows of any width the load in parts, and the load in batches on one
// connection, take at most 64 MB more than the load row by row (the peak
// of the resident memory of a child process per load). The cube holds
// the rows SQLite holds.
TEST(CubeLoadMemory, TheBatchesInFlightAreBoundedByBytes) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  const struct {
    const char* Name;
    int Rows;
    int TextBytes;  // one text column of this width beside a number; 0: forty number columns
  } tables[] = {
      {"64-byte texts", 150000, 64},
      {"8 KB texts", 40000, 8192},
      {"64 KB texts", 4000, 65536},
      {"forty number columns", 100000, 0},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.Name);
    const std::string file = ::testing::TempDir() + "pv_load_memory_" + std::to_string(::getpid()) + ".db";
    std::remove(file.c_str());
    {
      TSQLiteDatabase db;
      db.Open(file);
      std::vector<std::string> columns{"n"};
      if (t.TextBytes > 0) {
        columns.push_back("t");
        db.ExecuteScript("CREATE TABLE r (n INTEGER, t TEXT)");
      } else {
        std::string ddl = "CREATE TABLE r (n INTEGER";
        for (int c = 1; c < 40; ++c) {
          columns.push_back("c" + std::to_string(c));
          ddl += ", c" + std::to_string(c) + " INTEGER";
        }
        db.ExecuteScript(ddl + ")");
      }
      TSQLiteStatement ins = db.PrepareInsert("r", columns);
      // A hundred distinct texts: the dictionaries stay small, the rows long.
      std::vector<Variant> texts;
      for (int k = 0; k < 100 && t.TextBytes > 0; ++k) {
        std::string v = std::to_string(k) + ":";
        v.resize(static_cast<size_t>(t.TextBytes), static_cast<char>('a' + k % 26));
        texts.emplace_back(v);
      }
      db.StartTransaction();
      for (int i = 0; i < t.Rows; ++i) {
        std::vector<Variant> row{Variant(i % 1000)};
        if (t.TextBytes > 0)
          row.push_back(texts[static_cast<size_t>(i * 37 % 100)]);
        else
          for (int c = 1; c < 40; ++c) row.emplace_back((i + c) % (50 * c));
        db.InsertPrepared(ins, row);
      }
      db.Commit();
      db.Close();
    }
    // The load of one setting in a child: the record count and the peak.
    auto load = [&](int ASetting, bool AOneConnection) {
      return pvtest::RunUnderAddressLimit(int64_t{4} << 30, [&] {
        TSQLiteQuery query;
        query.SetDatabaseName(file);
        query.SetTableName("r");
        TpvxDBDataSet set;
        set.SetDataSet(&query);
        set.SetUseMultiLoad(AOneConnection);
        TpvxDataSource source;
        source.SetDataSet(&set);
        TpvxCube cube;
        cube.SetDataSource(&source);
        cube.SetCubeSource(pvcs_DataSource);
        pvxSetLoadWorkers(ASetting);
        cube.Open();
        return std::to_string(cube.RecordCount());
      });
    };
    const pvtest::TLimitedRun rows = load(-1, false);
    ASSERT_EQ(rows.Text, std::to_string(t.Rows));
    for (const bool oneConnection : {false, true}) {
      const pvtest::TLimitedRun threads = load(0, oneConnection);
      EXPECT_EQ(threads.Text, rows.Text);
      EXPECT_LE(threads.PeakGrowth, rows.PeakGrowth + (int64_t{64} << 20) + kSanitizerThreadRoom)
          << (oneConnection ? "batches" : "parts");
      std::printf("%s: row by row %lld MB, %s %lld MB\n", t.Name, static_cast<long long>(rows.PeakGrowth >> 20),
                  oneConnection ? "batches" : "in parts", static_cast<long long>(threads.PeakGrowth >> 20));
    }
    std::remove(file.c_str());
  }
}

// A cell that its field cannot take, met in a later batch while threads
// add the earlier ones, fails the load as row by row does.
TEST_F(SQLiteCube, ABadValueInALaterBatchLeavesNothing) {
  Db.ExecuteScript("CREATE TABLE b (name TEXT, d DATE)");
  TSQLiteStatement ins = Db.PrepareInsert("b", {"name", "d"});
  Db.StartTransaction();
  for (int i = 0; i < 30000; ++i)
    Db.InsertPrepared(
        ins, {Variant("n" + std::to_string(i % 100)), Variant(std::string(i == 25000 ? "2020-02-30" : "2020-01-01"))});
  Db.Commit();
  Query.SetTableName("b");
  TLoadWorkersGuard threads(2);
  EXPECT_THROW(Cube.Open(), EDatabaseError);
  EXPECT_EQ(Cube.CubeState(), pvst_NotActive);
  EXPECT_EQ(Cube.Fields()->Count(), 0);
  EXPECT_EQ(Cube.RecordCount(), 0);
}

// A record's value of a field of the cube.
Variant RecordValue(TpvxCube& ACube, int32_t ARecord, const char* AField) {
  return ACube.SourceHolder()->GetUniqueValueAsVariant(ARecord, ACube.Fields()->GetItemAtName(AField));
}

// One scalar of SQLite's own, through its C interface.
std::string SQLiteText(const std::string& AFile, const std::string& ASQL) {
  sqlite3* db = nullptr;
  std::string r;
  if (sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, ASQL.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return r;
}

// One odd cell per table, in the first row or a later one, under every
// load setting. An empty or blank text in a number or date column is a
// null, where the text column keeps '' as a member; '1e3', which SQLite
// stores as a number there, is 1000 (a date column reads an integer as
// Unix seconds); any other text that is no value of the column refuses
// the load by an error out of Open that names the column, the value and
// the row's rowid, and LastError holds the same text, cleared by the next
// load. No message box is shown.
TEST_F(SQLiteCube, EmptyCellsAreNullsAndBadCellsAnErrorOutOfOpen) {
  const struct {
    const char* Type;
    const char* Good;
  } columns[] = {{"REAL", "1.5"}, {"INTEGER", "3"}, {"DATE", "'2024-01-15'"}};
  const char* const cells[] = {"''", "'  '", "'abc'", "'2024-02-30'", "'1e3'"};
  int tables = 0;
  for (const auto& col : columns)
    for (const char* cell : cells)
      for (const int64_t bad : {int64_t{101}, int64_t{127}}) {
        const std::string table = "t" + std::to_string(tables++);
        std::string rows;
        for (int64_t rowid = 101; rowid <= 140; ++rowid)
          rows += std::string(rowid > 101 ? ", " : "") + "(" + std::to_string(rowid) + ", " +
                  (rowid == bad ? std::string("''") : "'r" + std::to_string(rowid) + "'") + ", " +
                  (rowid == bad ? cell : col.Good) + ")";
        Db.ExecuteScript("CREATE TABLE " + table + " (k TEXT, n " + col.Type + "); INSERT INTO " + table +
                         " (rowid, k, n) VALUES " + rows);
        const std::string stored =
            SQLiteText(File, "SELECT typeof(n) FROM " + table + " WHERE rowid = " + std::to_string(bad));
        const int32_t record = static_cast<int32_t>(bad - 101);
        for (int setting : {-1, 1, 0}) {
          SCOPED_TRACE(std::string(col.Type) + " " + cell + " in rowid " + std::to_string(bad) + ", load setting " +
                       std::to_string(setting));
          TLoadWorkersGuard workers(setting);
          TMessageLog messages;
          TSQLiteCube c(File, table);
          const std::string error = c.Open();
          EXPECT_TRUE(messages.Messages.empty());
          EXPECT_EQ(c.Cube.LastError(), error);
          if (stored == "text" && std::string(cell).find_first_not_of("' ") != std::string::npos) {
            EXPECT_EQ(error, "'" + std::string(cell).substr(1, std::strlen(cell) - 2) +
                                 "' is not a valid value for field 'n' in the row with rowid " + std::to_string(bad));
            EXPECT_FALSE(c.Cube.Active());
            EXPECT_EQ(c.Cube.RecordCount(), 0);
            continue;
          }
          ASSERT_EQ(error, "");
          ASSERT_TRUE(c.Cube.Active());
          ASSERT_EQ(c.Cube.RecordCount(), 40);
          EXPECT_EQ(RecordValue(c.Cube, record, "k").AsString(), "");
          EXPECT_FALSE(RecordValue(c.Cube, record, "k").IsNull()) << "a text column keeps ''";
          EXPECT_FALSE(RecordValue(c.Cube, record == 0 ? 1 : 0, "n").IsNull());
          const Variant v = RecordValue(c.Cube, record, "n");
          if (stored == "text") {
            EXPECT_TRUE(v.IsNull()) << v.AsString();
          } else if (std::string(col.Type) == "DATE") {
            EXPECT_EQ(stored, "integer");
            EXPECT_DOUBLE_EQ(v.AsDateTime(), EncodeDate(1970, 1, 1));
          } else {
            EXPECT_EQ(SQLiteText(File, "SELECT n FROM " + table + " WHERE rowid = " + std::to_string(bad)),
                      std::string(col.Type) == "REAL" ? "1000.0" : "1000");
            EXPECT_EQ(v.AsDouble(), 1000);
          }
        }
      }
}

// The row a refusal names: of two bad rows one of them, by its rowid; in
// a statement that is no plain scan of one table, by its position in the
// result, counted from 1 as SQLite orders it. A good load afterwards
// clears LastError.
TEST_F(SQLiteCube, ARefusalNamesOneBadRowByRowidOrByPosition) {
  std::string rows;
  for (int64_t rowid = 1001; rowid <= 1040; ++rowid)
    rows += std::string(rowid > 1001 ? ", " : "") + "(" + std::to_string(rowid) + ", 'r', " +
            (rowid == 1005   ? "'abc'"
             : rowid == 1033 ? "'xyz'"
                             : "2.5") +
            ")";
  Db.ExecuteScript("CREATE TABLE t (k TEXT, n REAL); INSERT INTO t (rowid, k, n) VALUES " + rows);
  for (int setting : {-1, 1, 0}) {
    SCOPED_TRACE("load setting " + std::to_string(setting));
    TLoadWorkersGuard workers(setting);
    {
      TSQLiteCube c(File, "t");
      const std::string error = c.Open();
      EXPECT_TRUE(error == "'abc' is not a valid value for field 'n' in the row with rowid 1005" ||
                  error == "'xyz' is not a valid value for field 'n' in the row with rowid 1033")
          << error;
      EXPECT_EQ(c.Cube.LastError(), error);
    }
    {
      const std::string sql = "SELECT k, n FROM t WHERE rowid <> 1005 ORDER BY rowid DESC";
      TSQLiteCube c(File, "", sql);
      const std::string error = c.Open();
      const std::string position = SQLiteText(File, "SELECT count(*) FROM t WHERE rowid <> 1005 AND rowid >= 1033");
      EXPECT_EQ(error, "'xyz' is not a valid value for field 'n' in row " + position + " of the result");
      EXPECT_EQ(c.Cube.LastError(), error);
      // The same cube loads a good statement: the reason is gone.
      c.Cube.Close();
      c.Query.SetSQL("SELECT k, n FROM t WHERE rowid NOT IN (1005, 1033)");
      c.Source.DeleteFields();
      EXPECT_EQ(c.Open(), "");
      EXPECT_TRUE(c.Cube.Active());
      EXPECT_EQ(c.Cube.LastError(), "");
    }
  }
}

// Date and time texts in DATETIME and DATE columns, read from the
// statement: under every setting each record holds the value
// TryISOStrToDateTime gives the text, to the bit (a date field its day);
// blank texts are nulls and numbers keep their meanings (Unix seconds,
// Julian days); a text it refuses is refused with its row named.
TEST_F(SQLiteCube, DateTextsLoadAsTryISOStrToDateTimeReadsThem) {
  Db.ExecuteScript("CREATE TABLE t (k INTEGER, at DATETIME, day DATE)");
  auto two = [](int V) { return std::string(V < 10 ? "0" : "") + std::to_string(V); };
  // Each day of years on either side of the calendar's day 0, leap years
  // and not, and the first and last, in turn written as a date, to the
  // minute, to the second and with fractions of 1 to 7 digits; then the
  // texts that only the general way reads.
  std::vector<std::string> texts;
  for (int y : {1, 4, 1899, 1900, 2000, 2023, 2024, 9999})
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysInAMonth(y, m); ++d) {
        const int k = static_cast<int>(texts.size());
        std::string t =
            std::string(4 - std::to_string(y).size(), '0') + std::to_string(y) + "-" + two(m) + "-" + two(d);
        if (k % 5 >= 1) t += std::string(k % 2 ? " " : "T") + two(k * 7 % 24) + ":" + two(k * 13 % 60);
        if (k % 5 >= 2) t += ":" + two(k * 17 % 60);
        if (k % 5 >= 3) t += "." + std::to_string(1000000 + k * 7919 % 1000000).substr(1, 1 + k % 7);
        if (k % 97 == 0) t = k % 2 ? "23:59:59.999" : "00:00";
        if (k % 89 == 0 && k % 5 >= 1) t += "Z";
        if (k % 83 == 0) t = " " + t + "\t";
        texts.push_back(t);
      }
  Db.StartTransaction();
  TSQLiteStatement ins = Db.PrepareInsert("t", {"k", "at", "day"});
  for (size_t i = 0; i < texts.size(); ++i) {
    const Variant v = i % 101 == 0   ? Variant::MakeNull()
                      : i % 103 == 0 ? Variant(std::string(i % 2 ? "" : "  "))
                      : i % 107 == 0 ? Variant(static_cast<long long>(i) * 86400)
                      : i % 109 == 0 ? Variant(2415018.5 + static_cast<double>(i))
                                     : Variant(texts[i]);
    Db.InsertPrepared(ins, {Variant(static_cast<int>(i)), v, v});
  }
  Db.Commit();
  Query.SetTableName("t");
  for (int setting : {-1, 1, 0, 6}) {
    SCOPED_TRACE("setting " + std::to_string(setting));
    TLoadWorkersGuard threads(setting);
    Cube.Open();
    ASSERT_TRUE(Cube.Active());
    ASSERT_EQ(Cube.RecordCount(), static_cast<int32_t>(texts.size()));
    for (int32_t r = 0; r < Cube.RecordCount(); ++r) {
      const size_t i = static_cast<size_t>(RecordValue(Cube, r, "k").AsInt64());
      SCOPED_TRACE("\"" + texts[i] + "\" in row " + std::to_string(i));
      const Variant at = RecordValue(Cube, r, "at"), day = RecordValue(Cube, r, "day");
      if (i % 101 == 0 || i % 103 == 0) {
        ASSERT_TRUE(at.IsNull() && day.IsNull());
        continue;
      }
      TDateTime want = 0;
      if (i % 107 == 0)
        want = 25569.0 + static_cast<double>(i);
      else if (i % 109 == 0)
        want = static_cast<double>(i);
      else
        ASSERT_TRUE(TryISOStrToDateTime(texts[i], want));
      const TDateTime got = at.AsDateTime();
      ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " against " << want;
      ASSERT_EQ(day.AsDateTime(), std::trunc(want));
    }
    Cube.Close();
  }
  // Refused texts, each in a table of its own.
  for (const char* bad : {"2024-02-30", "2024-01-15 24:00", "2024-01-15T10:00+02:00", "2024-01-15\t10:00", "10:61",
                          "2024-01-15 10:00:00.", "0000-01-01"}) {
    std::string rows;
    for (int64_t rowid = 101; rowid <= 110; ++rowid)
      rows += std::string(rowid > 101 ? ", " : "") + "(" + std::to_string(rowid) + ", " +
              (rowid == 105 ? "'" + std::string(bad) + "'" : "'2024-01-15 10:00'") + ")";
    Db.ExecuteScript(
        "DROP TABLE IF EXISTS bad; CREATE TABLE bad (at DATETIME);"
        "INSERT INTO bad (rowid, at) VALUES " +
        rows);
    for (int setting : {-1, 0}) {
      SCOPED_TRACE(std::string(bad) + ", setting " + std::to_string(setting));
      TLoadWorkersGuard threads(setting);
      TSQLiteCube c(File, "bad");
      EXPECT_EQ(c.Open(), "'" + std::string(bad) + "' is not a valid value for field 'at' in the row with rowid 105");
      EXPECT_FALSE(c.Cube.Active());
    }
  }
}

TEST(Cube, AlertsAndEventsInOrder) {
  TCalendar cal(2023);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  TpvxCube cube;
  std::vector<std::string> log;
  TAlertLog listener;
  listener.Log = &log;
  cube.ListnersManager()->AddListner(&listener);
  cube.BeforeOpen = [&](TObject*) { log.push_back("BeforeOpen " + std::to_string(cube.CubeState())); };
  cube.AfterOpen = [&](TObject*) { log.push_back("AfterOpen " + std::to_string(cube.RecordCount())); };
  cube.BeforeClose = [&](TObject*) { log.push_back("BeforeClose " + std::to_string(cube.RecordCount())); };
  cube.AfterClose = [&](TObject*) { log.push_back("AfterClose " + std::to_string(cube.RecordCount())); };
  cube.OnChanged = [&](TObject*, TpvxChangeAlert*) { log.push_back("OnChanged"); };

  cube.Open();  // no source kind: nothing at all
  cube.SetDataSource(&src);
  cube.Open();
  EXPECT_TRUE(log.empty());
  cube.SetCubeSource(pvcs_DataSource);
  cube.Open();
  cube.Open();  // already active: nothing
  cube.SetCaption("Calendar");
  cube.SetCaption("Calendar");
  cube.Close();
  cube.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen 0", "alert AfterOpen #-1", "OnChanged", "AfterOpen 365",
                                           "alert Caption #-1", "OnChanged", "BeforeClose 365", "alert AfterClose #-1",
                                           "OnChanged", "AfterClose 0"}));
  cube.ListnersManager()->RemoveListner(&listener);
}

TEST(Cube, ChangeBracketChoosesOneAlert) {
  TpvxCube cube;
  std::vector<std::string> log;
  TAlertLog listener;
  listener.Log = &log;
  cube.ListnersManager()->AddListner(&listener);
  int stops = 0;
  cube.OnStopChange = [&](TObject*) { ++stops; };

  cube.StartChange();
  cube.StartChange();
  cube.StopChange(TpvxChangesInCube{chc_AddedOneSplit}, 3, nullptr, 4);
  EXPECT_TRUE(log.empty()) << "the inner close sends nothing";
  cube.StopChange(TpvxChangesInCube{chc_DeletedField}, 2);
  cube.StartChange();
  cube.StopChange(TpvxChangesInCube{chc_AddedOneSplit}, 5, nullptr, 1);
  cube.StartChange();
  cube.StopChange(TpvxChangesInCube{chc_DeletedField}, 6);
  cube.RaiseChangeSemaphore();
  cube.StartChange();
  cube.StopChange(TpvxChangesInCube{chc_DeletedField}, 7);
  cube.LowerChangeSemaphore();
  cube.StartChange();
  cube.StopChange(TpvxChangesInCube{});
  EXPECT_EQ(log, (std::vector<std::string>{"alert DeletedField FieldsList AddedOneSplit #-1",
                                           "alert AddedOneSplit (splits) #5", "alert DeletedField #6",
                                           "alert (splits) #-1"}));
  EXPECT_EQ(stops, 4);
  cube.ListnersManager()->RemoveListner(&listener);
}

// The bracket's closing call raising: alone, its error reaches the caller;
// after a failing body, the body's error does (it is the cause), never a
// terminate. Either way the bracket is closed. The slice's bracket closes
// the same way.
TEST(Cube, ABracketWhoseCloseRaisesPassesOnTheFirstError) {
  struct TBracketCube : TpvxCube {
    using TpvxCube::InBracket;
  } cube;
  cube.OnStopChange = [](TObject*) { throw std::runtime_error("close failed"); };
  const int32_t none = -1;
  for (bool bodyRaises : {false, true}) {
    std::string heard;
    try {
      cube.InBracket(TpvxChangesInCube{chc_Caption}, -1, nullptr, none, [&] {
        if (bodyRaises) throw std::logic_error("body failed");
      });
    } catch (const std::exception& e) {
      heard = e.what();
    }
    EXPECT_EQ(heard, bodyRaises ? "body failed" : "close failed");
    EXPECT_EQ(cube.ChangeCount(), 0) << heard;
  }
}

TEST(Cube, CalculatedFieldsAfterLoadAndAfterAll) {
  TCalendar cal(2024);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  src.AddFields();
  // A custom field computed after the others sees the record's final values.
  TpvxSourceField* quarter = src.Fields()->Add();
  quarter->GetDataField()->SetCubeFieldName("Quarter");
  quarter->GetDataField()->SetCubeFieldType(pvdt_Integer);
  static_cast<TpvxCustomSourceFieldProperties*>(quarter->SourceFieldProperties())->SetCalculateAfterAll(true);
  // A custom field in the row loop asks the data source's event.
  TpvxSourceField* one = src.Fields()->Add();
  one->GetDataField()->SetCubeFieldName("One");
  one->GetDataField()->SetCubeFieldType(pvdt_Integer);
  int rowCalls = 0;
  src.OnGetCustomValue = [&](TObject*, const std::string& name, Variant& v) {
    EXPECT_EQ(name, "One");
    ++rowCalls;
    v = Variant(1);
    return true;
  };
  TpvxCube cube;
  cube.SetDataSource(&src);
  cube.SetCubeSource(pvcs_DataSource);
  std::vector<std::string> seenNames;
  cube.OnGetCalcValue = [&](TpvxCube*, const std::string& name, TpvxSourceRecord* rec, Variant& v) {
    if (rec->RecNo == 0) seenNames.push_back(name);
    if (name == "Quarter") {
      // Only the first-pass custom field goes through the data source event.
      return false;
    }
    if (name == "Weekday2") {
      EXPECT_TRUE(rec->GetValueAt(-1).IsNull());
      EXPECT_TRUE(rec->GetValueAt(rec->FieldCount).IsNull());
      EXPECT_TRUE(rec->GetValue("nope").IsNull());
      v = Variant(rec->GetValue("weekday").AsString() + "!");
      return true;
    }
    if (name == "Odd") return rec->RecNo % 2 == 1 ? (v = Variant(true), true) : false;
    return false;
  };
  // The after-all pass of a data-source custom field reads the data source event.
  src.OnGetCustomValue = [&](TObject*, const std::string& name, Variant& v) {
    if (name == "One") {
      ++rowCalls;
      v = Variant(1);
      return true;
    }
    if (name == "Quarter") {
      v = Variant(3);
      return true;
    }
    return false;
  };
  cube.Open();
  ASSERT_TRUE(cube.Active());
  EXPECT_EQ(rowCalls, 366);
  auto* q = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Quarter"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->UniqueValues()->Count(), 1);

  TpvxCFieldProperties w;
  w.FieldProperties.CubeFieldName = "Weekday2";
  w.FieldProperties.DataType = pvdt_String;
  w.CFieldType = pvft_Event;
  TpvxCFieldProperties odd;
  odd.FieldProperties.CubeFieldName = "Odd";
  odd.FieldProperties.DataType = pvdt_Boolean;
  odd.CFieldType = pvft_Event;
  TpvxCFieldProperties script;
  script.FieldProperties.CubeFieldName = "Script";
  script.FieldProperties.DataType = pvdt_Double;
  script.CFieldType = pvft_Script;
  script.CalcString = "Result := 1;";
  std::vector<std::string> log;
  TAlertLog listener;
  listener.Log = &log;
  cube.ListnersManager()->AddListner(&listener);
  int before = cube.Fields()->Count();
  cube.AddCFields({w, odd, script});
  cube.AddCFields({});
  EXPECT_EQ(log, (std::vector<std::string>{"alert AddedFields #-1"}));
  cube.ListnersManager()->RemoveListner(&listener);
  ASSERT_EQ(cube.Fields()->Count(), before + 3);
  EXPECT_EQ(cube.SourceHolder()->BaseFieldsCount(), before + 3);
  auto* w2 = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Weekday2"));
  EXPECT_EQ(w2->UniqueValues()->Count(), 7);
  EXPECT_EQ(cube.SourceHolder()->GetUniqueValueAsVariant(0, w2).AsString(), "Mon!");
  auto* o = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Odd"));
  EXPECT_EQ(o->UniqueValues()->Count(), 2) << "null and True";
  EXPECT_TRUE(cube.SourceHolder()->GetUniqueValueAsVariant(0, o).IsNull());
  auto* s = dynamic_cast<TpvxCommonUVField*>(cube.Fields()->GetItemAtName("Script"));
  ASSERT_EQ(s->UniqueValues()->Count(), 1);
  EXPECT_TRUE(s->UniqueValues()->GetIsNull(0));
  EXPECT_NE(std::find(seenNames.begin(), seenNames.end(), "Weekday2"), seenNames.end());

  cube.DeleteField("weekday2");
  cube.DeleteFieldAt(-1);
  cube.DeleteField("nope");
  EXPECT_EQ(cube.Fields()->Count(), before + 2);
  EXPECT_EQ(cube.SourceHolder()->BaseFieldsCount(), before + 2);
  EXPECT_EQ(cube.SourceHolder()->GetUniqueValueAsVariant(1, o).AsBoolean(), true);
}

TEST(Cube, FilesAreReadLaterAndSourceSettingsAreRestored) {
  TpvxCube cube;
  cube.SetCubeSource(pvcs_DataSource);
  cube.SetCubeFile("keep.mdc");
  EXPECT_FALSE(cube.LoadFromFile("/nonexistent/file.mdc"));
  EXPECT_EQ(cube.CubeSource(), pvcs_DataSource);
  EXPECT_EQ(cube.CubeFile(), "keep.mdc");
  TMemoryStream empty;
  EXPECT_FALSE(cube.LoadFromStream(&empty));
  EXPECT_EQ(cube.CubeSource(), pvcs_DataSource);
}

TEST(Cube, ActiveWhileStreamingInWaitsForLoaded) {
  TCalendar cal(2020);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  TpvxCube cube;
  cube.BeginLoading();
  cube.SetDataSource(&src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.SetActive(true);
  EXPECT_FALSE(cube.Active());
  cube.Loaded();
  EXPECT_TRUE(cube.Active());
  EXPECT_EQ(cube.RecordCount(), 366);
  // Freeing the data source unlinks it and leaves the cube open.
  src.SetDataSet(nullptr);
}

TEST(Cube, RemovingTheDataSourceKeepsTheCubeOpen) {
  TCalendar cal(2021);
  TpvxUserDataSet ds;
  cal.Attach(&ds);
  TpvxCube cube;
  {
    TpvxDataSource src;
    src.SetDataSet(&ds);
    cube.SetDataSource(&src);
    cube.SetCubeSource(pvcs_DataSource);
    cube.Open();
  }
  EXPECT_EQ(cube.DataSource(), nullptr);
  EXPECT_TRUE(cube.Active());
  EXPECT_EQ(cube.RecordCount(), 365);
}

TEST(Cube, EmptyProgramsAndCommonScript) {
  TStringList code;
  code.Add("x");
  pvxEmptyCode(&code, "pascalscript");
  ASSERT_EQ(code.Count(), 3);
  EXPECT_EQ(code[0], "begin");
  EXPECT_EQ(code[2], "end.");
  pvxEmptyCode(&code, "C++Script");
  EXPECT_EQ(code.Count(), 3);
  EXPECT_EQ(code[0], "{");
  for (const char* lang : {"BasicScript", "JScript", "Unknown"}) {
    code.Add("x");
    pvxEmptyCode(&code, lang);
    EXPECT_EQ(code.Count(), 0) << lang;
  }
  TpvxCube cube;
  ASSERT_EQ(cube.GetCommonScript()->Count(), 3);
  EXPECT_EQ((*cube.GetCommonScript())[2], "end.");
}

TEST(Cube, CustomAttributeValuesAskTheDataSourceFirst) {
  TpvxCube cube;
  TpvxDataSource src;
  cube.SetDataSource(&src);
  Variant v;
  EXPECT_FALSE(cube.GetCustomAttributeValue("m", "a", Variant(1), v));
  cube.OnGetCustomAttributeValue = [](TObject* s, const std::string&, const std::string&, const Variant&, Variant& r) {
    r = Variant(dynamic_cast<TpvxCube*>(s) ? "cube" : "other");
    return true;
  };
  EXPECT_TRUE(cube.GetCustomAttributeValue("m", "a", Variant(1), v));
  EXPECT_EQ(v.AsString(), "cube");
  src.OnGetCustomAttributeValue = [](TObject*, const std::string&, const std::string&, const Variant&, Variant& r) {
    r = Variant("source");
    return true;
  };
  EXPECT_TRUE(cube.GetCustomAttributeValue("m", "a", Variant(1), v));
  EXPECT_EQ(v.AsString(), "source");
}

}  // namespace
