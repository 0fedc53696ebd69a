/*
 * Checks appending to an open cube, from a saved cube file or stream and from the cube's own data
 * source. The fixture gives each test a fresh three-row table; most tests open Cube over it, then
 * replace the table's rows and either save them through a second cube or call AppendData. The
 * results are read from the record count, the sorted dictionaries with the positions records hold
 * in them, and the alerts collected once Listen is called. Input refused by the first checks
 * leaves the three records as they were, while damage met during the merge closes the cube.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cube/pvxaddons.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "rtl/sqlite_dataset.h"
#include "support_cube.h"

using enum TCompressionLevel;

namespace {

// A cube over an SQLite table t(region TEXT, qty INTEGER).
class Append : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name go into the path, so test runs side by side do not share
    // files.
    Base = ::testing::TempDir() + "pv_append_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    File = Base + ".db";
    // A file left by an earlier run would still hold table t, and the script's CREATE TABLE would
    // fail on it.
    std::remove(File.c_str());
    Db.Open(File);
    Db.ExecuteScript(
        "CREATE TABLE t (region TEXT, qty INTEGER);"
        "INSERT INTO t VALUES ('North', 1);"
        "INSERT INTO t VALUES ('South', 2);"
        "INSERT INTO t VALUES ('North', 3);"
        "CREATE TABLE other (name TEXT, qty INTEGER);"
        "INSERT INTO other VALUES ('x', 1);");
    // The chain from query to cube is linked but not opened: each test decides when Cube loads,
    // and AnInactiveCubeAppendsNothing needs it closed.
    Query.SetDatabaseName(File);
    Query.SetTableName("t");
    DBSet.SetDataSet(&Query);
    Source.SetDataSet(&DBSet);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
  }
  void TearDown() override {
    // Alerts is declared after Cube and so is destroyed before it; it has to leave the listener
    // list first. This runs even in tests that did not call Listen.
    Cube.ListnersManager()->RemoveListner(&Alerts);
    Db.Close();
    std::remove(File.c_str());
    for (const std::string& f : Made) std::remove(f.c_str());
  }
  // Gives null when the name is unknown or the field is of another class.
  TpvxCommonUVField* Field(TpvxCube& C, const char* AName) {
    return dynamic_cast<TpvxCommonUVField*>(C.Fields()->GetItemAtName(AName));
  }
  // The suffix keeps several files of one test apart, and Made remembers each path so that
  // TearDown deletes it.
  std::string SaveCube(TpvxCube& C, const std::string& ASuffix) {
    std::string f = Base + ASuffix + ".mdc";
    C.SaveToFile(f);
    Made.push_back(f);
    return f;
  }
  // Called after Cube.Open in the tests that open the cube, so the alert of the opening is not
  // among those counted.
  void Listen() { Cube.ListnersManager()->AddListner(&Alerts); }
  // Every record of every top-level field refers to an entry.
  void ExpectNoEmptySlots(TpvxCube& C) {
    for (int32_t r = 0; r < C.RecordCount(); ++r)
      for (int32_t j = 0; j < C.Fields()->Count(); ++j) EXPECT_NE(C.SourceHolder()->GetSourceRec(r)[j], nullptr) << r;
  }
  std::string Base, File;
  std::vector<std::string> Made;
  TSQLiteDatabase Db;
  TSQLiteQuery Query;
  TpvxDBDataSet DBSet;
  TpvxDataSource Source;
  TpvxCube Cube;
  TCubeAlerts Alerts;
};

TEST_F(Append, TheSameCubeFileTwiceDoublesTheRecords) {
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  std::string f = SaveCube(Cube, "");
  Listen();
  ASSERT_TRUE(Cube.AppendFromFile(f));
  ASSERT_TRUE(Cube.AppendFromFile(f));
  EXPECT_TRUE(Cube.Active());
  // The file was saved before the first append, so each append brings the same three records: 3 +
  // 3 + 3 = 9. Both regions are known already, and the dictionary stays at two entries.
  EXPECT_EQ(Cube.RecordCount(), 9);
  EXPECT_EQ(Field(Cube, "region")->UniqueValues()->Count(), 2);
  EXPECT_EQ(Alerts.Count(chc_AppendedData), 2);
  EXPECT_EQ(Cube.CubeSource(), pvcs_DataSource) << "the source settings come back";
  // Record 3 is the first appended one: region North.
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueAsVariant(3, Field(Cube, "region")).AsString(), "North");
  ExpectNoEmptySlots(Cube);
}

TEST_F(Append, NewValuesMergeIntoTheSortedDictionaries) {
  Cube.Open();
  TpvxCube other;
  // Both cubes read through the same Source. Cube has loaded its three rows already, so replacing
  // the table's rows changes what other loads and leaves Cube as it is.
  Db.ExecuteScript("DELETE FROM t; INSERT INTO t VALUES ('East', 7); INSERT INTO t VALUES ('West', 8);");
  other.SetDataSource(&Source);
  other.SetCubeSource(pvcs_DataSource);
  other.Open();
  ASSERT_TRUE(other.Active());
  std::string f = SaveCube(other, "b");
  TpvxCommonUVField* region = Field(Cube, "region");
  EXPECT_EQ(region->UniqueValues()->GetUVIndex(Variant::FromString("North")), 0);
  ASSERT_TRUE(Cube.AppendFromFile(f));
  EXPECT_EQ(Cube.RecordCount(), 5);
  TpvxBaseUniqueValues* d = region->UniqueValues();
  ASSERT_EQ(d->Count(), 4);
  // The dictionary North, South becomes East, North, South, West. North moves from 0 to 1, and
  // record 0, which holds North, has to give the new position.
  EXPECT_EQ(d->GetUVIndex(Variant::FromString("East")), 0);
  EXPECT_EQ(d->GetUVIndex(Variant::FromString("North")), 1) << "existing values move behind new smaller ones";
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueIndex(0, region), 1);
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueAsVariant(4, region).AsString(), "West");
  ExpectNoEmptySlots(Cube);
}

// Columns of the store read before an append are read again after it: the
// new records are there and the old ones moved behind the new values.
TEST_F(Append, SlotColumnsFollowTheAppend) {
  Cube.Open();
  TpvxCube other;
  Db.ExecuteScript("DELETE FROM t; INSERT INTO t VALUES ('East', 0); INSERT INTO t VALUES ('West', 8);");
  other.SetDataSource(&Source);
  other.SetCubeSource(pvcs_DataSource);
  other.Open();
  std::string f = SaveCube(other, "b");
  TpvxSourceHolder* h = Cube.SourceHolder();
  // Fetches the columns anew on each call, as the append in between changes them. A failing ASSERT
  // leaves just this lambda, and the test goes on after it.
  auto expectColumns = [&] {
    for (const char* name : {"region", "qty"}) {
      SCOPED_TRACE(name);
      TpvxCommonUVField* field = Field(Cube, name);
      const TpvxSlotColumn* c = h->IndexColumn(field);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(c->Count(), Cube.RecordCount());
      // A column's code is the dictionary position plus one: North at position 0 has code 1, and
      // code 2 once East stands before it.
      for (int32_t r = 0; r < Cube.RecordCount(); ++r) EXPECT_EQ(c->Code(r) - 1, h->GetUniqueValueIndex(r, field)) << r;
    }
  };
  // This first call makes the store build its columns before the append; without it the test could
  // not tell a refreshed column from one built for the first time.
  expectColumns();
  EXPECT_EQ(h->IndexColumn(Field(Cube, "region"))->Code(0), 1) << "North";
  ASSERT_TRUE(Cube.AppendFromFile(f));
  expectColumns();
  EXPECT_EQ(h->IndexColumn(Field(Cube, "region"))->Code(0), 2) << "North behind East";
  // The quantities 1, 2, 3 become 0, 1, 2, 3, 8. Record 3 is the appended East with quantity 0, so
  // its position is 0 and its code 1.
  EXPECT_EQ(h->IndexColumn(Field(Cube, "qty"))->Code(3), 1) << "the appended 0 first";
}

TEST_F(Append, MismatchedDefinitionsAppendNothingAndFail) {
  Cube.Open();
  TpvxCube other;
  TSQLiteQuery q2;
  q2.SetDatabaseName(File);
  // Table other has as many columns as t and shares qty with it; the first column's name, name
  // instead of region, is what differs.
  q2.SetTableName("other");
  TpvxDBDataSet ds2;
  ds2.SetDataSet(&q2);
  TpvxDataSource src2;
  src2.SetDataSet(&ds2);
  other.SetDataSource(&src2);
  other.SetCubeSource(pvcs_DataSource);
  other.Open();
  ASSERT_TRUE(other.Active());
  std::string f = SaveCube(other, "other");
  Listen();
  EXPECT_FALSE(Cube.AppendFromFile(f));
  EXPECT_TRUE(Cube.Active()) << "nothing was merged: the cube keeps its data";
  EXPECT_EQ(Cube.RecordCount(), 3);
  EXPECT_EQ(Field(Cube, "region")->UniqueValues()->Count(), 2);
  EXPECT_TRUE(Alerts.Changes.empty());
  EXPECT_FALSE(Cube.LastError().empty());
}

TEST_F(Append, AWrongSignatureIsAFailure) {
  Cube.Open();
  std::string f = Base + "bad.mdc";
  Made.push_back(f);
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the append reads it.
  std::ofstream(f) << "XXXX not a cube file";
  Listen();
  EXPECT_FALSE(Cube.AppendFromFile(f));
  EXPECT_FALSE(Cube.AppendFromFile(Base + "missing.mdc"));
  EXPECT_TRUE(Cube.Active());
  EXPECT_EQ(Cube.RecordCount(), 3);
  EXPECT_TRUE(Alerts.Changes.empty());
}

TEST_F(Append, DamageAfterTheChecksClosesTheCubeProperly) {
  // Stored uncompressed, the stream ends in plain record data, and dropping its last 30 bytes cuts
  // into the records.
  Cube.SetCubeFileCompressionLevel(clNone);
  Cube.Open();
  TMemoryStream full;
  Cube.SaveToStream(&full);
  // Cut inside the records: header and definitions are sound.
  TMemoryStream cut;
  cut.Write(full.Memory(), full.Size() - 30);
  // Writing leaves the position at the end; the append reads from the current position.
  cut.SetPosition(0);
  Listen();
  EXPECT_FALSE(Cube.AppendFromStream(&cut));
  // Unlike a refused definition, this failure comes when merging has begun, so the old three
  // records are not kept either.
  EXPECT_FALSE(Cube.Active());
  EXPECT_EQ(Alerts.Count(chc_AfterClose), 1) << "listeners hear the close";
  EXPECT_EQ(Alerts.Count(chc_AppendedData), 0);
  EXPECT_EQ(Cube.Fields()->Count(), 0) << "no half-merged cube stays behind";
}

TEST_F(Append, AnInactiveCubeAppendsNothing) {
  Listen();
  EXPECT_FALSE(Cube.AppendData());
  EXPECT_TRUE(Alerts.Changes.empty());
}

TEST_F(Append, RowsFromTheDataSourceWithCalculatedFields) {
  // Answers for any calculated field with ten times the record's qty; true says that a value was
  // given. It is set before AddCFields, and the appended record is computed through it too.
  Cube.OnGetCalcValue = [](TpvxCube*, const std::string&, TpvxSourceRecord* ASourceRecord, Variant& AValue) {
    AValue = Variant::FromInteger(ASourceRecord->GetValue("qty").AsInteger() * 10);
    return true;
  };
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  TpvxCFieldProperties calc;
  calc.FieldProperties.CubeFieldName = "Ten";
  calc.FieldProperties.DataType = pvdt_Integer;
  calc.CFieldType = pvft_Event;
  Cube.AddCFields({calc});
  TpvxCommonUVField* ten = Field(Cube, "Ten");
  ASSERT_NE(ten, nullptr);
  // AppendData reads all rows the source gives now, so the old ones are deleted first: 3 + 1 = 4
  // records, and the new one's Ten is 5 * 10 = 50.
  Db.ExecuteScript("DELETE FROM t; INSERT INTO t VALUES ('East', 5);");
  Listen();
  ASSERT_TRUE(Cube.AppendData());
  EXPECT_EQ(Cube.RecordCount(), 4);
  EXPECT_EQ(Alerts.Count(chc_AppendedData), 1);
  ExpectNoEmptySlots(Cube);
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueAsVariant(3, ten).AsInteger(), 50);
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueAsVariant(3, Field(Cube, "region")).AsString(), "East");

  // No rows: the append completes and is announced.
  Db.ExecuteScript("DELETE FROM t;");
  ASSERT_TRUE(Cube.AppendData());
  EXPECT_EQ(Cube.RecordCount(), 4);
  EXPECT_EQ(Alerts.Count(chc_AppendedData), 2);
}

TEST_F(Append, TheFilterManagerFollowsAnAppend) {
  Cube.Open();
  std::string f = SaveCube(Cube, "");
  TpvxFilterManager fm;
  fm.SetCube(&Cube);
  ASSERT_TRUE(fm.Opened());
  TpvxCubeFieldFilter* ff = fm.GetUVFilter()->GetCubeFieldFilter(Field(Cube, "region"));
  ff->SetFilterByValue(Variant::FromString("North"), false);
  // The false takes North out of the passing values: of North, South, North one record is left.
  EXPECT_EQ(fm.GoodRecCount(), 1);
  ASSERT_TRUE(Cube.AppendFromFile(f));
  EXPECT_EQ(fm.RecCount(), 6);
  EXPECT_EQ(fm.GoodRecCount(), 6) << "reopened over the new records, filters reset";
  // The filter is fetched again because the manager reopened. Six records hold four of North, so
  // two of South pass.
  ff = fm.GetUVFilter()->GetCubeFieldFilter(Field(Cube, "region"));
  ff->SetFilterByValue(Variant::FromString("North"), false);
  EXPECT_EQ(fm.GoodRecCount(), 2);
  // Saving through the manager writes only the passing records.
  TMemoryStream ms;
  Cube.SaveToStream(&ms, &fm);
  ms.SetPosition(0);
  TpvxCube copy;
  ASSERT_TRUE(copy.LoadFromStream(&ms));
  EXPECT_EQ(copy.RecordCount(), 2);
}

}  // namespace

namespace {

TEST_F(Append, AttributeMapsFollowAppendedValues) {
  Cube.OnGetCustomAttributeValue = [](TObject*, const std::string&, const std::string&, const Variant& AValue,
                                      Variant& AResult) {
    AResult = Variant::FromString("of " + AValue.AsString());
    return true;
  };
  Cube.Open();
  TpvxCommonUVField* region = Field(Cube, "region");
  TpvxAttributesManager* am = region->UniqueValues()->SplitManager()->AttributesManager();
  TpvxFieldProperties p;
  p.CubeFieldName = "Label";
  p.DataType = pvdt_String;
  p.CaseSensitive = true;
  p.Saved = true;
  am->AddAttributeInRuntime(region, pvxsft_Custom, p);
  am->LoadAllAttributes(false);
  // A second cube with a value that sorts first.
  TpvxCube other;
  other.OnGetCustomAttributeValue = Cube.OnGetCustomAttributeValue;
  Db.ExecuteScript("DELETE FROM t; INSERT INTO t VALUES ('Central', 4);");
  other.SetDataSource(&Source);
  other.SetCubeSource(pvcs_DataSource);
  other.Open();
  TpvxCommonUVField* r2 = Field(other, "region");
  // The second cube gets the same attribute with the same properties, so region is defined alike
  // in the file and in Cube.
  r2->UniqueValues()->SplitManager()->AttributesManager()->AddAttributeInRuntime(r2, pvxsft_Custom, p);
  r2->UniqueValues()->SplitManager()->AttributesManager()->LoadAllAttributes(false);
  std::string f = SaveCube(other, "c");
  ASSERT_TRUE(Cube.AppendFromFile(f));
  TpvxBaseUniqueValues* d = region->UniqueValues();
  ASSERT_EQ(d->Count(), 3);
  for (const char* v : {"Central", "North", "South"}) {
    // Goes from the master value's position to the attribute value's position. Central takes
    // position 0 and pushes North and South to 1 and 2, so a map that had not moved along would
    // give the wrong label.
    int32_t k = am->GetAttributeUVIndex(0, d->GetUVIndex(Variant::FromString(v)));
    ASSERT_GE(k, 0) << v;
    EXPECT_EQ(am->GetAttribute(0)->GetValueAsVariantByIndex(k).AsString(), std::string("of ") + v);
  }
  TpvxCommonField* label = am->GetAttributeField(0);
  // Record 3 is the appended Central; its label is reached through the record's region.
  EXPECT_EQ(Cube.SourceHolder()->GetUniqueValueAsVariant(3, label).AsString(), "of Central");
}

}  // namespace
