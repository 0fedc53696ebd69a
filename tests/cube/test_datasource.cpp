/*
 * Exercises the layer that supplies a cube with rows: datasets answered by handlers, datasets
 * wrapped around a TDataSet, the data fields bound to them by name, and the source that ties
 * fields and main dataset together. A data field gets its dataset through a callback, finds its
 * column by name and returns values in buffers that the caller frees. Opening goes through the
 * source, which also collects test messages as text ending in CRLF. Datasets may be freed before
 * the objects that link to them, and such links must then become null.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cube/pvxdatasource.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"

namespace {

// A user dataset with the names A and B and every handler assigned.
struct TUserFixture {
  TpvxUserDataSet ds;
  int dataFieldAtCalls = 0;
  std::vector<std::string> calls;
  TUserFixture() {
    ds.Fields()->Add("A");
    ds.Fields()->Add("B");
    // The handlers capture this, so a fixture has to stay where it was built. Handlers in a copy
    // would still write to the source object.
    ds.OnOpen = [this](TObject*) { calls.push_back("Open"); };
    ds.OnClose = [this](TObject*) { calls.push_back("Close"); };
    ds.OnFirst = [this](TObject*) { calls.push_back("First"); };
    ds.OnNext = [this](TObject*) { calls.push_back("Next"); };
    ds.OnEof = [](TObject*) { return true; };
    ds.OnActive = [](TObject*) { return false; };
    // Fills in the name only when it is empty, so a name already set by the caller survives. Index
    // is not touched here, so the value 1 seen for "b" comes from the dataset.
    ds.OnDataFieldAt = [this](TObject*, int32_t i, TpvxDataFieldPropery& p) {
      ++dataFieldAtCalls;
      p.FieldType = i == 0 ? ftInteger : ftString;
      if (p.FieldName.empty()) p.FieldName = i == 0 ? "A" : "B";
    };
    // Field 1 stands for a null: the handler returns false and leaves v as it received it.
    ds.OnGetVarData = [](TObject*, int32_t i, Variant& v) {
      if (i == 1) return false;
      v = Variant(7);
      return true;
    };
  }
};

TEST(UserDataSet, InterfaceAnswers) {
  TUserFixture f;
  EXPECT_TRUE(f.ds.AssignedDataset());
  EXPECT_EQ(f.ds.FieldCount(), 2);
  // Names are matched without regard to case.
  EXPECT_TRUE(f.ds.FieldExists("b"));
  // An unknown name gives index -1 but keeps the name asked for. The zero call count below shows
  // that the handler is not consulted for it.
  TpvxDataFieldPropery c = f.ds.DataFieldByName("c");
  EXPECT_EQ(c.Index, -1);
  EXPECT_EQ(c.FieldName, "c");
  EXPECT_EQ(f.dataFieldAtCalls, 0);
  TpvxDataFieldPropery b = f.ds.DataFieldByName("b");
  EXPECT_EQ(b.Index, 1);
  EXPECT_EQ(b.FieldType, ftString);
  EXPECT_EQ(f.ds.DataFieldClassCategoryAt(0), pvfcc_GetData);
  // Starts at 1 so that clearing is visible, since the handler itself does not touch the value of
  // field 1.
  Variant v(1);
  EXPECT_FALSE(f.ds.GetVarData(1, v));
  EXPECT_TRUE(v.IsEmpty()) << "cleared before the handler runs";

  f.ds.OnNext = nullptr;
  EXPECT_FALSE(f.ds.AssignedDataset()) << "one handler missing";
  // Without these handlers the dataset reports its end and is not active, so a loop over its rows
  // stops at once.
  f.ds.OnEof = nullptr;
  f.ds.OnActive = nullptr;
  EXPECT_TRUE(f.ds.Eof());
  EXPECT_FALSE(f.ds.Active());
  f.ds.OnDataFieldAt = [](TObject*, int32_t, TpvxDataFieldPropery&) {};
  EXPECT_EQ(f.ds.DataFieldClassCategoryAt(0), pvfcc_Error) << "type left at ftUnknown";
  TpvxUserDataSet empty;
  EXPECT_FALSE(empty.AssignedDataset());
  EXPECT_TRUE(empty.Eof());
}

TEST(DataField, NamesCaptionsAndConvert) {
  TUserFixture f;
  // The lambda returns the dataset, and binding by name works through it.
  TpvxMainReferenceDataField df([&]() -> TpvxDataSet* { return &f.ds; });
  EXPECT_FALSE(df.Initialized());
  // Setting the data field name also fills the cube field name while that is empty.
  df.SetDataFieldName("A");
  EXPECT_TRUE(df.Initialized());
  EXPECT_EQ(df.CubeFieldName(), "A");
  EXPECT_EQ(df.CubeFieldType(), pvdt_Integer) << "type follows the dataset field without Convert";
  // Without Convert the explicit type has no visible effect, and the dataset's ftInteger still
  // gives pvdt_Integer.
  df.SetCubeFieldType(pvdt_String);
  EXPECT_EQ(df.CubeFieldType(), pvdt_Integer);
  df.SetCubeFieldName("Amount");
  EXPECT_EQ(df.CubeFieldName(), "Amount");
  df.SetDataFieldName("A");
  EXPECT_EQ(df.CubeFieldName(), "Amount") << "unchanged data field name keeps the cube name";
  // A label equal to the cube field name is stored as empty, and the getter falls back to the
  // name.
  df.SetCubeFieldDisplayLabel("Amount");
  EXPECT_EQ(df.StoredDisplayLabel(), "");
  EXPECT_EQ(df.CubeFieldDisplayLabel(), "Amount");
  df.SetConvert(true);
  df.SetCubeFieldType(pvdt_Double);
  EXPECT_EQ(df.CubeFieldType(), pvdt_Double);

  TpvxMainReferenceDataField copy([&]() -> TpvxDataSet* { return &f.ds; });
  // The copy reports pvdt_Double, which it can only do if Convert was copied along with the type.
  copy.Assign(&df);
  EXPECT_EQ(copy.DataFieldName(), "A");
  EXPECT_EQ(copy.CubeFieldName(), "Amount");
  EXPECT_EQ(copy.StoredDisplayLabel(), "");
  EXPECT_EQ(copy.CubeFieldType(), pvdt_Double);

  void* buf = nullptr;
  // GetData hands over an allocated buffer that the caller releases with pvxFreeValue.
  ASSERT_TRUE(df.GetData(buf));
  ASSERT_NE(buf, nullptr);
  int32_t v;
  // The buffer holds the dataset's 4-byte integer although the cube type is now double, so GetData
  // itself does not convert.
  std::memcpy(&v, buf, 4);
  EXPECT_EQ(v, 7);
  pvxFreeValue(buf);

  TpvxMainReferenceDataField unknown([&]() -> TpvxDataSet* { return &f.ds; });
  unknown.SetDataFieldName("Zed");
  EXPECT_FALSE(unknown.Initialized());
  EXPECT_EQ(unknown.DataFieldIndex(), -1);
  // The result is true although there is no value, so a caller has to check the buffer as well as
  // the result.
  EXPECT_TRUE(unknown.GetData(buf));
  EXPECT_EQ(buf, nullptr) << "an unbound field reads null";
}

TEST(DataField, TestMessages) {
  TUserFixture f;
  f.ds.SetName("Facts");
  TpvxMainReferenceDataField df([&]() -> TpvxDataSet* { return &f.ds; });
  std::string msg = "old";
  EXPECT_FALSE(df.Test("", msg, false));
  // The old text is replaced, not extended. The double space after "Field" is where the empty
  // field name goes.
  EXPECT_EQ(msg, "DataFieldName is empty;\r\nCubeFieldName is empty;\r\nField  not exists in DataSet Facts;\r\n");
  // This also sets the empty cube field name, so two of the three complaints disappear and only
  // the missing column remains.
  df.SetDataFieldName("Nope");
  EXPECT_FALSE(df.Test("Ref", msg, false));
  EXPECT_EQ(msg, "Ref Field Nope not exists in Ref DataSet Facts;\r\n");
  // With true as the last argument the same unbound field passes with an empty message, while
  // TestOK still says false.
  EXPECT_TRUE(df.Test("", msg, true));
  EXPECT_EQ(msg, "");
  EXPECT_FALSE(df.TestOK());
  EXPECT_FALSE(df.Initialized());
}

class SQLiteSource : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time from sharing a file.
    File = ::testing::TempDir() + "pv_src_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // A file left by an aborted run would make CREATE TABLE fail.
    std::remove(File.c_str());
    TSQLiteDatabase db;
    db.Open(File);
    // Row 2 is null in all columns but id, which gives the null case for the readers.
    db.ExecuteScript(
        "CREATE TABLE t (id INTEGER, name TEXT, price REAL, note MEMO, pic BLOB);"
        "INSERT INTO t VALUES (1, 'a', 1.5, 'n', x'00');"
        "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL);");
  }
  void TearDown() override { std::remove(File.c_str()); }
  std::string File;
};

TEST_F(SQLiteSource, DefaultFieldsSkipBlobsAndReadersHandleNull) {
  TSQLiteQuery q;
  q.SetDatabaseName(File);
  q.SetTableName("t");
  TpvxDBDataSet db;
  db.SetDataSet(&q);
  TpvxDataSource src;
  src.SetDataSet(&db);
  ASSERT_TRUE(src.Open()) << src.LastOpenError();
  EXPECT_TRUE(q.Active());
  // A memo column and an unknown name both give pvfcc_Error; the missing column is told apart by
  // its index of -1.
  EXPECT_EQ(db.DataFieldClassCategoryByName("note"), pvfcc_Error);
  EXPECT_EQ(db.DataFieldClassCategoryByName("PRICE"), pvfcc_GetData);
  EXPECT_EQ(db.DataFieldClassCategoryByName("none"), pvfcc_Error);
  EXPECT_EQ(db.DataFieldByName("none").Index, -1);
  EXPECT_EQ(db.DataFieldByName("none").FieldType, ftUnknown);
  src.AddFields();
  // Of the five columns, note and pic are left out. id, name and price remain, so price has index
  // 2.
  ASSERT_EQ(src.Fields()->Count(), 3);
  EXPECT_EQ(src.Fields()->GetField(2)->GetDataField()->CubeFieldName(), "price");
  std::string msg;
  ASSERT_TRUE(src.Test(msg, false)) << msg;
  src.InitFields(false);
  auto* price = static_cast<TpvxReferenceDataField*>(src.Fields()->GetField(2)->GetDataField());
  EXPECT_EQ(price->CubeFieldType(), pvdt_Double);
  db.First();
  void* buf = nullptr;
  ASSERT_TRUE(price->GetData(buf));
  double d;
  // price is a REAL column read as pvdt_Double, so 8 bytes are copied.
  std::memcpy(&d, buf, 8);
  EXPECT_EQ(d, 1.5);
  pvxFreeValue(buf);
  db.Next();
  // For a null in a bound column the result is false and the buffer null, so there is nothing to
  // free.
  EXPECT_FALSE(price->GetData(buf));
  EXPECT_EQ(buf, nullptr);
  src.Close();
  EXPECT_FALSE(q.Active()) << "closed again: it was closed before";
}

TEST_F(SQLiteSource, AnOpenDatasetStaysOpenAndOpenErrorsAreKept) {
  TSQLiteQuery q;
  q.SetDatabaseName(File);
  q.SetTableName("t");
  q.Open();
  TpvxDBDataSet db;
  db.SetDataSet(&q);
  TpvxDataSource src;
  src.SetDataSet(&db);
  ASSERT_TRUE(src.Open());
  // Close restores the state found by Open. The query was already open then, so it stays open.
  src.Close();
  EXPECT_TRUE(q.Active());
  q.Close();

  q.SetTableName("missing");
  // A dataset that fails to open makes Open return false. The error text, with the table name in
  // it, is kept in LastOpenError.
  EXPECT_FALSE(src.Open());
  EXPECT_NE(src.LastOpenError().find("missing"), std::string::npos) << src.LastOpenError();
  // Close must also be accepted after an Open that failed.
  src.Close();

  TpvxDataSource none;
  EXPECT_FALSE(none.Open());
  EXPECT_EQ(none.LastOpenError(), "Main DataSet is not assigned;\r\n");
  none.Close();
  std::string msg;
  EXPECT_FALSE(none.Test(msg, false));
  EXPECT_EQ(msg, "Main DataSet is not assigned;\r\n");
}

TEST(DataSource, DuplicateNamesAndLabels) {
  TUserFixture f;
  TpvxDataSource src;
  src.SetDataSet(&f.ds);
  // Names are compared without case, so "SUM" repeats "Sum". Labels fall back to the names, so the
  // same field is reported again for its label. The message quotes the later field of a pair.
  for (const char* n : {"Sum", "SUM", "X"}) {
    TpvxSourceField* sf = src.Fields()->Add();
    sf->GetDataField()->SetCubeFieldName(n);
  }
  src.Fields()->GetField(2)->GetDataField()->SetCubeFieldDisplayLabel("sum");
  std::string msg;
  EXPECT_FALSE(src.Test(msg, false));
  EXPECT_EQ(msg, "Duplicate Field Name: SUM;\r\nDuplicate Field Label: SUM;\r\nDuplicate Field Label: sum;\r\n");
}

TEST(DataSource, SourceFieldKindsAndSplits) {
  TUserFixture f;
  TpvxDataSource src;
  src.SetDataSet(&f.ds);
  // odt_None is dropped from the set, which leaves year and month.
  src.SetDefaultDateSplitPaths(TpvxDateTypes{odt_None, odt_Year, odt_Month});
  EXPECT_EQ(src.DefaultDateSplitPaths(), (TpvxDateTypes{odt_Year, odt_Month}));
  TpvxSourceField* sf = src.Fields()->Add();
  EXPECT_EQ(sf->SourceFieldType(), pvxsft_Custom);
  EXPECT_FALSE(sf->SourceFieldProperties()->Saved());
  EXPECT_EQ(sf->GetDisplayName(), " (Custom)");
  EXPECT_EQ(sf->GetSplitProperty()->DateSplitPaths(), (TpvxDateTypes{odt_Year, odt_Month}));
  // A field takes its own copy of the default paths when it is added, so this change does not
  // reach sf.
  src.SetDefaultDateSplitPaths(TpvxDateTypes{});
  EXPECT_EQ(sf->GetSplitProperty()->DateSplitPaths(), (TpvxDateTypes{odt_Year, odt_Month}));
  sf->SetSourceFieldType(pvxsft_Date);
  EXPECT_EQ(sf->SourceFieldType(), pvxsft_Custom) << "top-level fields are never dates";
  sf->SetSourceFieldType(pvxsft_Reference);
  // The kind of properties depends on the level: a top-level reference field gets the plain class,
  // a reference attribute the one that has its own dataset.
  EXPECT_NE(dynamic_cast<TpvxReferenceSourceFieldProperties*>(sf->SourceFieldProperties()), nullptr);
  EXPECT_EQ(dynamic_cast<TpvxReferenceAttributeSFProperties*>(sf->SourceFieldProperties()), nullptr);
  // Ignored for a reference field, which stays saved. The custom field above was not saved.
  sf->SourceFieldProperties()->SetSaved(false);
  EXPECT_TRUE(sf->SourceFieldProperties()->Saved());
  static_cast<TpvxReferenceDataField*>(sf->GetDataField())->SetDataFieldName("A");
  sf->SourceFieldProperties()->SetCaptionSourceAttribute("cap");

  TpvxSourceField* attr = sf->GetSplitProperty()->Attributes()->Add();
  attr->SetSourceFieldType(pvxsft_Reference);
  EXPECT_NE(dynamic_cast<TpvxReferenceAttributeSFProperties*>(attr->SourceFieldProperties()), nullptr);
  std::string msg;
  // The attribute has no dataset yet, and the message names its parent field A.
  EXPECT_FALSE(src.TestDataset(msg, nullptr));
  EXPECT_EQ(msg, "Reference DataSet for field A is not assigned;\r\n");

  {
    // ref lives only in this block, so its dataset is freed while attr and the copied attribute
    // still exist.
    TUserFixture ref;
    static_cast<TpvxReferenceAttributeSFProperties*>(attr->SourceFieldProperties())->SetDataset(&ref.ds);
    std::vector<TpvxDataSet*> list;
    msg.clear();
    EXPECT_TRUE(src.TestDataset(msg, &list));
    // The main dataset comes first in the list, followed by the one of the attribute.
    EXPECT_EQ(list, (std::vector<TpvxDataSet*>{&f.ds, &ref.ds}));
    TpvxSourceField* copy = src.Fields()->Add();
    // Assign copies the kind, the source field name and the attributes, but not the caption
    // attribute "cap".
    copy->Assign(sf);
    EXPECT_EQ(copy->SourceFieldType(), pvxsft_Reference);
    EXPECT_EQ(copy->SourceFieldProperties()->GetSourceFieldName(), "A");
    EXPECT_EQ(copy->GetSplitProperty()->Attributes()->Count(), 1);
    EXPECT_EQ(copy->GetCaptionSourceAttribute(), "") << "not copied";
  }
  // The reference dataset is gone: every link to it is cleared.
  EXPECT_EQ(static_cast<TpvxReferenceAttributeSFProperties*>(attr->SourceFieldProperties())->GetDataset(), nullptr);
  // The copied attribute is a separate object, so its link has to be cleared as well.
  TpvxSourceField* copyAttr = src.Fields()->GetField(1)->GetSplitProperty()->Attributes()->GetField(0);
  EXPECT_EQ(static_cast<TpvxReferenceAttributeSFProperties*>(copyAttr->SourceFieldProperties())->GetDataset(), nullptr);
  // The lookup ignores case and returns sf, which stands before its copy.
  EXPECT_EQ(src.Fields()->GetFieldByName("a"), sf);
}

TEST(DataSource, FreeingTheFactDatasetClearsTheLink) {
  TpvxDataSource src;
  {
    TUserFixture f;
    src.SetDataSet(&f.ds);
  }
  // The fixture was destroyed with the block above, while src still referred to its dataset.
  EXPECT_EQ(src.DataSet(), nullptr);
}

// Datasets over rows in memory for the chain tests.
class TMemRows : public TDataSet {
public:
  std::vector<int> Values;
  bool FailOpen = false;
  using TDataSet::TDataSet;

protected:
  void InternalOpen() override {
    // Lets a test make the open itself fail, as a broken link in a chain would.
    if (FailOpen) throw EDatabaseError("cannot open part");
    AddField(dbft::Integer, "v", 0);
  }
  void InternalClose() override {}
  bool InternalFirst() override {
    FPos = 0;
    return Load();
  }
  bool InternalNext() override {
    ++FPos;
    return Load();
  }

private:
  // Loads the current row into field 0, which InternalOpen has added. False past the last value
  // tells the base class that the rows have ended, so an empty Values ends at once.
  bool Load() {
    if (FPos >= Values.size()) return false;
    Fields(0)->SetAsInt64(Values[FPos]);
    return true;
  }
  size_t FPos = 0;
};

TEST(DBDataSet, ChainOfDatasetsIsReadInOrder) {
  TMemRows a, b, c;
  a.Values = {1, 2};
  b.Values = {3};
  c.Values = {4, 5};
  c.Open();  // open before the load: stays open afterwards
  std::vector<TDataSet*> next = {&b, &c};
  size_t k = 0;
  TpvxDBDataSet db;
  db.SetDataSet(&a);
  db.SetUseMultiLoad(true);
  // Hands out b, then c, then answers false, which ends the chain.
  db.OnGetNextDataset = [&](TpvxDBDataSet*, TDataSet*& d) {
    if (k >= next.size()) return false;
    d = next[k++];
    return true;
  };
  db.Open();
  std::vector<int> seen;
  // DataSet() is asked again for each row because it moves from a to b to c. A field pointer kept
  // from a would not follow.
  for (db.First(); !db.Eof(); db.Next())
    seen.push_back(static_cast<int>(db.DataSet()->Fields(0)->AsVariant().AsInteger()));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(b.Active()) << "a chained dataset closed before is closed again";
  db.Close();
  // Close returns to the head of the chain, so the next load starts with a again.
  EXPECT_EQ(db.DataSet(), &a);
  EXPECT_FALSE(a.Active());
  EXPECT_TRUE(c.Active());
}

TEST(DBDataSet, AFailingChainedDatasetRaisesInsteadOfLosingRows) {
  TMemRows a, b;
  a.Values = {1};
  b.FailOpen = true;
  TpvxDBDataSet db;
  db.SetDataSet(&a);
  db.SetUseMultiLoad(true);
  bool given = false;
  db.OnGetNextDataset = [&](TpvxDBDataSet*, TDataSet*& d) {
    if (given) return false;
    given = true;
    d = &b;
    return true;
  };
  db.Open();
  db.First();
  EXPECT_FALSE(db.Eof());
  // Next leaves the last row of a without an error. The following dataset is fetched and opened
  // inside Eof, so that is where its failure comes out.
  db.Next();
  EXPECT_THROW(db.Eof(), EDatabaseError);
  // The failed step leaves a as the current dataset.
  EXPECT_EQ(db.DataSet(), &a);

  // A handler that answers True without a dataset ends the rows.
  TpvxDBDataSet db2;
  TMemRows x;
  db2.SetDataSet(&x);
  db2.SetUseMultiLoad(true);
  // Answers true on each call, so the null dataset itself has to end the loop.
  db2.OnGetNextDataset = [](TpvxDBDataSet*, TDataSet*& d) {
    d = nullptr;
    return true;
  };
  db2.Open();
  EXPECT_TRUE(db2.Eof());
}

TEST(DBDataSet, DerivedFieldClassesReadThroughTheirValue) {
  class TMyFloat : public TFloatField {
  public:
    using TFloatField::TFloatField;
  };
  class TDerived : public TMemRows {
  protected:
    // Ignores the type asked for and always creates a TMyFloat.
    TField* CreateField(TFieldType, const std::string& AName, int32_t) override { return new TMyFloat(this, AName); }
  };
  TDerived d;
  d.Values = {5};
  TpvxDBDataSet db;
  db.SetDataSet(&d);
  db.Open();
  // A class derived from a standard field class is read through its value by default. The switch
  // below makes it read raw data instead.
  EXPECT_EQ(db.DataFieldClassCategoryAt(0), pvfcc_Value);
  db.SetUseGetDataInInheritedClasses(true);
  EXPECT_EQ(db.DataFieldClassCategoryAt(0), pvfcc_GetData);
  {
    TDerived* gone = new TDerived();
    db.SetDataSet(gone);
    // Deleting a dataset that is still set must clear the link, after which no dataset counts as
    // assigned.
    delete gone;
  }
  EXPECT_EQ(db.DataSet(), nullptr);
  EXPECT_FALSE(db.AssignedDataset());
}

}  // namespace
