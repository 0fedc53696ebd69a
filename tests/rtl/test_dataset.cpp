/*
 * These tests run the base dataset through a small in-memory descendant, then check the date
 * conversions on their own. Each dataset test fills Cols and Rows and calls Open, which builds the
 * fields through InternalOpen and brings in the first row. From there InternalFirst and
 * InternalNext set FPos, and Load writes the cells at that row into the fields. A cell its field
 * cannot take therefore raises out of whichever call loaded the row, and for the first row that is
 * Open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rtl/dataset.h"
#include "rtl/dateutils.h"
#include "rtl/stringlist.h"

namespace {

// A dataset over rows held in memory; a test may replace the float field
// class by a derived one.
class TRowsDataSet : public TDataSet {
public:
  struct Col {
    std::string Name;
    TFieldType Type;
  };
  std::vector<Col> Cols;
  // Load indexes a row by field number, so each row needs a cell for every entry of Cols.
  std::vector<std::vector<Variant>> Rows;
  // Consulted while fields are being created, so a change shows only after the next Open.
  bool DerivedFloat = false;
  int Opens = 0;

  using TDataSet::TDataSet;

protected:
  // Adds no behaviour; a distinct type is enough to make GetFieldClassMatch report a descendant.
  class TMyFloatField : public TFloatField {
  public:
    using TFloatField::TFloatField;
  };

  // Fields are added in the order of Cols, which is what lets Load use one index for both field
  // and cell.
  void InternalOpen() override {
    ++Opens;
    for (const Col& c : Cols) AddField(c.Type, c.Name, 0);
  }
  void InternalClose() override {}
  bool InternalFirst() override {
    FPos = 0;
    return Load();
  }
  // FPos moves before the bounds test, so a call behind the last row just returns false again.
  bool InternalNext() override {
    ++FPos;
    return Load();
  }
  // Only Float columns are switched; a Currency column keeps its usual class even with the flag
  // set.
  TField* CreateField(TFieldType AType, const std::string& AName, int32_t ASize) override {
    if (DerivedFloat && AType == dbft::Float) return new TMyFloatField(this, AName);
    return TDataSet::CreateField(AType, AName, ASize);
  }

private:
  // The setter is picked by the kind of the cell, not of the field, leaving conversion and range
  // checks to the field. Thus "12.34" reaches a Currency field as text, and 40000 reaches a
  // Smallint field as an integer that it must refuse. With no row at FPos the fields are left
  // untouched.
  bool Load() {
    if (FPos >= Rows.size()) return false;
    for (int i = 0; i < FieldCount(); ++i) {
      const Variant& v = Rows[FPos][i];
      TField* f = Fields(i);
      // Null has to be tested first, or it would fall through to the text branch.
      if (v.IsNull())
        f->SetNull();
      else if (v.VType() == varInteger || v.VType() == varInt64)
        f->SetAsInt64(v.AsInt64());
      else if (v.VType() == varDouble)
        f->SetAsDouble(v.AsDouble());
      else
        f->SetAsText(v.AsString());
    }
    return true;
  }
  size_t FPos = 0;
};

TEST(DataSet, WalksRowsForwardAndRewinds) {
  TRowsDataSet ds;
  ds.Cols = {{"Id", dbft::Integer}, {"Name", dbft::String}};
  ds.Rows = {{Variant(1), Variant("a")}, {Variant(2), Variant::MakeNull()}, {Variant(3), Variant("c")}};
  EXPECT_TRUE(ds.Eof());
  ds.Open();
  ASSERT_TRUE(ds.Active());
  std::vector<int64_t> ids;
  std::vector<bool> nulls;
  while (!ds.Eof()) {
    // The column is declared as "Id": lookup ignores case, while GetFieldNames below returns the
    // declared spelling.
    ids.push_back(ds.FieldByName("ID")->AsVariant().AsInt64());
    nulls.push_back(ds.FieldByName("name")->IsNull());
    ds.Next();
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));
  ds.Next();  // behind the end stays there
  EXPECT_TRUE(ds.Eof());
  ds.First();
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.Fields(0)->AsVariant().AsInteger(), 1);
  // FindField answers an unknown name with null, where FieldByName raises.
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_THROW(ds.FieldByName("nope"), EDatabaseError);
  EXPECT_THROW(ds.Fields(2), EListError);
  TStringList names;
  ds.GetFieldNames(&names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[1], "Name");
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(DataSet, EmptyResultIsEofAtOnce) {
  TRowsDataSet ds;
  ds.Cols = {{"Id", dbft::Integer}};
  ds.Open();
  EXPECT_TRUE(ds.Eof());
  // RecNo counts from 1, so 0 means there is no current row.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(ds.FieldCount(), 1);
}

TEST(DataSet, OpenEventsAndFailedOpenLeavesClosed) {
  TRowsDataSet ds;
  ds.Cols = {{"X", dbft::Integer}};
  ds.Rows = {{Variant("not a number")}};
  std::vector<std::string> log;
  ds.BeforeOpen = [&](TObject*) { log.push_back("BeforeOpen"); };
  ds.AfterOpen = [&](TObject*) { log.push_back("AfterOpen"); };
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  // The failure comes between the two events: BeforeOpen has already run, AfterOpen must not, and
  // the fields built so far are gone again.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen"}));
}

TEST(DataSet, NativeBuffersOfEveryKind) {
  TRowsDataSet ds;
  ds.Cols = {{"S", dbft::String}, {"Sm", dbft::Smallint}, {"I", dbft::Integer}, {"L", dbft::Largeint},
             {"F", dbft::Float},  {"C", dbft::Currency},  {"B", dbft::Boolean}, {"D", dbft::Date},
             {"T", dbft::Time},   {"DT", dbft::DateTime}, {"W", dbft::Word}};
  ds.Rows = {{Variant("héllo"), Variant(-7), Variant(123456), Variant(static_cast<long long>(1) << 40), Variant(2.5),
              Variant("12.34"), Variant("yes"), Variant("2024-02-29"), Variant("12:00:00"), Variant("1899-12-31 06:00"),
              Variant(65535)}};
  ds.Open();
  uint8_t buf[64];
  auto get = [&](const char* n) {
    // The fill pattern keeps bytes left by the previous field from passing as this field's result.
    std::memset(buf, 0xCC, sizeof buf);
    TField* f = ds.FieldByName(n);
    EXPECT_TRUE(f->GetData(buf)) << n;
    return f->DataSize();
  };
  // Five characters, but é takes two bytes in UTF-8: 6 bytes plus the closing zero make 7.
  EXPECT_EQ(get("S"), 7);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "héllo");
  EXPECT_EQ(get("Sm"), 2);
  int16_t sm;
  std::memcpy(&sm, buf, 2);
  EXPECT_EQ(sm, -7);
  get("I");
  int32_t i;
  std::memcpy(&i, buf, 4);
  EXPECT_EQ(i, 123456);
  EXPECT_EQ(get("L"), 8);
  int64_t l;
  std::memcpy(&l, buf, 8);
  EXPECT_EQ(l, int64_t(1) << 40);
  get("C");
  double d;
  std::memcpy(&d, buf, 8);
  EXPECT_DOUBLE_EQ(d, 12.34);
  EXPECT_EQ(ds.FieldByName("C")->AsVariant().VType(), varCurrency);
  EXPECT_EQ(get("B"), 2);
  uint16_t b;
  std::memcpy(&b, buf, 2);
  // True is stored as a 16-bit value with all bits set, not as 1.
  EXPECT_EQ(b, 0xFFFF);
  EXPECT_EQ(get("D"), 4);
  std::memcpy(&i, buf, 4);
  EXPECT_EQ(i, DateTimeToTimeStampDate(EncodeDate(2024, 2, 29)));
  get("T");
  std::memcpy(&i, buf, 4);
  // Noon in milliseconds since midnight: 12 * 3600 * 1000 = 43200000.
  EXPECT_EQ(i, 43200000);
  get("DT");
  std::memcpy(&d, buf, 8);
  // The buffer holds milliseconds on the time stamp scale, not a TDateTime. 1899-12-31 is day 1,
  // hence cDateDelta + 1 whole days, plus 6 hours.
  EXPECT_DOUBLE_EQ(d, (cDateDelta + 1.0) * cMSecsPerDay + 6 * 3600000.0);
  get("W");
  std::memcpy(&b, buf, 2);
  EXPECT_EQ(b, 65535);
}

TEST(DataSet, ValuesOutsideTheKindRaiseNamingTheField) {
  struct Case {
    TFieldType Type;
    Variant Value;
  };
  // Each value just misses its kind: 40000 is above the 16-bit limit of 32767, 1 << 33 needs more
  // than 32 bits, 1.5 has a fraction, "1,5" uses a comma, and -1 is below an unsigned range.
  const Case cases[] = {{dbft::Smallint, Variant(40000)},
                        {dbft::Integer, Variant(static_cast<long long>(1) << 33)},
                        {dbft::Integer, Variant("12x")},
                        {dbft::Integer, Variant(1.5)},
                        {dbft::Float, Variant("1,5")},
                        {dbft::Boolean, Variant("maybe")},
                        {dbft::Date, Variant("2024-02-30")},
                        {dbft::DateTime, Variant("yesterday")},
                        {dbft::Word, Variant(-1)}};
  for (const Case& c : cases) {
    TRowsDataSet ds;
    ds.Cols = {{"Col", c.Type}};
    ds.Rows = {{c.Value}};
    try {
      ds.Open();
      ADD_FAILURE() << "accepted " << c.Value.AsString();
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("'Col'"), std::string::npos) << e.what();
    }
  }
}

TEST(DataSet, FieldClassMatch) {
  TRowsDataSet ds;
  ds.Cols = {{"F", dbft::Float}, {"C", dbft::Currency}, {"M", dbft::Memo}, {"B", dbft::Blob}, {"G", dbft::Guid}};
  ds.Rows = {};
  ds.Cols.pop_back();  // no field class for a GUID: Open refuses it below
  ds.Open();
  EXPECT_EQ(GetFieldClassMatch(ds.FieldByName("F")), fcmDefaultClass);
  EXPECT_EQ(GetFieldClassMatch(ds.FieldByName("C")), fcmDefaultClass);
  EXPECT_TRUE(IsBlobField(ds.FieldByName("M")));
  EXPECT_TRUE(IsBlobField(ds.FieldByName("B")));
  EXPECT_FALSE(IsBlobField(ds.FieldByName("F")));
  ds.Close();
  ds.DerivedFloat = true;
  ds.Open();
  EXPECT_EQ(GetFieldClassMatch(ds.FieldByName("F")), fcmDescendant);
  ds.Close();

  TRowsDataSet bad;
  bad.Cols = {{"G", dbft::Guid}};
  EXPECT_THROW(bad.Open(), EDatabaseError);
  EXPECT_FALSE(bad.Active());
}

TEST(DataSet, IsoDateTexts) {
  TDateTime v;
  EXPECT_TRUE(TryISOStrToDateTime("2024-01-02", v));
  EXPECT_DOUBLE_EQ(v, EncodeDate(2024, 1, 2));
  // ".5" is a fraction of a second, so 500 ms, and the trailing Z shifts nothing.
  EXPECT_TRUE(TryISOStrToDateTime("2024-01-02T03:04:05.5Z", v));
  EXPECT_NEAR(v, EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 500), 1e-9);
  EXPECT_TRUE(TryISOStrToDateTime("23:59", v));
  EXPECT_NEAR(v, EncodeTime(23, 59, 0, 0), 1e-9);
  for (const char* bad : {"", "2024-1-2", "2024-13-01", "2024-01-02 25:00", "2024-01-02x", "12:3"})
    EXPECT_FALSE(TryISOStrToDateTime(bad, v)) << bad;
  EXPECT_EQ(DateTimeToISOStr(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 7)), "1999-12-31 23:59:58.007");
  // Before 1899-12-30 the time part counts forward from the day's start.
  EXPECT_EQ(DateTimeToTimeStampTime(-1.25), 6 * 3600000);
  EXPECT_EQ(DateTimeToTimeStampDate(0), cDateDelta);
}

// A date and time field's value as a cube holds it: its time stamp in
// milliseconds, then that count's day and time of day, to the bit; on
// either side of the calendar's day 0, at midnight, at half milliseconds,
// a hair under the next day, and far past the calendar's ends.
TEST(DataSet, DateTimeOfTimeStampMSecsIsTheCountsOwnDateAndTime) {
  auto expect = [](TDateTime V) {
    const TDateTime want = TimeStampToDateTime(MSecsToTimeStamp(DateTimeToTimeStampMSecs(V)));
    const TDateTime got = DateTimeOfTimeStampMSecs(V);
    // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << std::hexfloat << V << ": " << got << " against " << want;
  };
  for (double day : {0.0, -1.0, 1.0, -693593.0, -693594.0, -693595.0, 2958465.0, 99306405.0, 99306406.0, 99306407.0,
                     -1e7, 1e9, 1e12})
    for (double frac : {0.0, 1e-300, 1e-12, 0.25, 0.5, 0.75, 0.5 / 86400000, 1.5 / 86400000, 1.0 - 1e-10, 1.0 - 1e-16,
                        86399999.5 / 86400000}) {
      expect(day + frac);
      expect(day - frac);
      // One representable step further out, to catch rounding that flips right beside a boundary.
      expect(std::nextafter(day + frac, 1e300));
      expect(std::nextafter(day - frac, -1e300));
    }
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(90401);
  for (int i = 0; i < 200000; ++i) {
    // The cast to signed comes before the subtraction, since unsigned arithmetic would wrap for
    // days below zero. Days run from -5000000 to 104999999.
    const double day = static_cast<double>(static_cast<int64_t>(rng() % 110000000) - 5000000);
    // Keeping the top 53 bits and scaling by 2^-53 gives a fraction in [0, 1) that a double holds
    // exactly.
    const double frac = static_cast<double>(rng() >> 11) * 0x1p-53;
    expect(i % 2 ? day + frac : day - frac);
    // Whole milliseconds, and a half one, as texts and sums give them.
    const double ms = static_cast<double>(rng() % 86400000) + (i % 3 == 0 ? 0.5 : 0);
    expect(ComposeDateTime(day, ms / MSecsPerDay));
    // A failed ASSERT leaves only the lambda, so the loop has to stop itself or it could report
    // thousands of failures.
    if (HasFailure()) return;
  }
}

}  // namespace
