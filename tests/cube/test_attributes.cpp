/*
 * Checks attributes: dictionaries that hang on a master field's dictionary, with a map from each
 * master value's position to an attribute value's position. The first tests fill a dictionary by
 * hand in CubeWithField, without records or a data source; later ones look values up in a
 * reference table, save and reload a cube through a stream, or load and append rows from SQLite.
 * Custom and reference attributes added by hand are filled by LoadAllAttributes, while the date
 * attribute is filled when it is switched on and source-defined ones when the cube loads. Lookups
 * then go from master value to position, through the map, to a caption.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cube/pvxaddons.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxdatafields.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxsourcefields.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/sysutils.h"
#include "support_cube.h"

namespace {

Variant S(const char* s) { return Variant::FromString(s); }
Variant I(int v) { return Variant::FromInteger(v); }

// A cube with a single field whose dictionary holds the given values, and no records. It serves
// tests that need just the dictionary and its attributes.
struct CubeWithField {
  TpvxCube cube;
  TCubeAlerts alerts;
  // Points into the cube's field list; the cube owns the field.
  TpvxCommonUVField* field = nullptr;

  CubeWithField(const char* AName, TpvxDataType AType, const std::vector<Variant>& AValues) {
    TpvxFieldProperties p;
    p.CubeFieldName = AName;
    p.CubeFieldDisplayLabel = std::string(AName) + " label";
    p.DataType = AType;
    p.CaseSensitive = true;
    p.Saved = true;
    field = static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(cube.Fields()->AddStreamField(p)));
    PpvxCommonUV uv;
    for (const Variant& v : AValues) dict()->AddNewVarValue(v, uv);
    // Settles the order and positions of the values, which the attribute maps are based on.
    dict()->EnsureIndexed();
    // The listener is added last, so building the field leaves no alerts and a test can count its
    // own from zero.
    cube.ListnersManager()->AddListner(&alerts);
  }
  // Members are destroyed in reverse order, alerts before cube, so the listener has to leave the
  // cube's list here.
  ~CubeWithField() { cube.ListnersManager()->RemoveListner(&alerts); }
  TpvxBaseUniqueValues* dict() const { return field->UniqueValues(); }
  TpvxAttributesManager* am() const { return dict()->SplitManager()->AttributesManager(); }
  // The caption of the attribute value that master value v maps to.
  std::string attrOf(int32_t AAttr, const Variant& v) {
    int32_t k = am()->GetAttributeUVIndex(AAttr, dict()->GetUVIndex(v));
    if (k < 0) return "<none>";
    TpvxBaseUniqueValues* a = am()->GetAttribute(AAttr);
    if (a->GetIsNull(k)) return "<null>";
    return a->GetValueAsVariantByIndex(k).AsString();
  }
};

// Leaves Saved at its default; a test that writes the attribute to a stream sets it itself.
TpvxFieldProperties Props(const std::string& AName, TpvxDataType AType) {
  TpvxFieldProperties p;
  p.CubeFieldName = AName;
  p.CubeFieldDisplayLabel = AName;
  p.DataType = AType;
  p.CaseSensitive = true;
  return p;
}

TEST(Attributes, DateAttributeOfADateTimeField) {
  // The fraction is the time of day: d1 is 06:00 and d2 is 18:00 of 5 March, d3 midnight of 1
  // April.
  TDateTime d1 = EncodeDate(2024, 3, 5) + 0.25, d2 = EncodeDate(2024, 3, 5) + 0.75, d3 = EncodeDate(2024, 4, 1);
  CubeWithField c("OrderDate", pvdt_DateTime,
                  {Variant::FromDate(d1), Variant::FromDate(d2), Variant::FromDate(d3), Null()});
  // Adds the attribute and fills its map in one step; LoadAllAttributes is not needed.
  c.am()->SetExistsDateAttribute(true);
  ASSERT_EQ(c.am()->AttributesCount(), 1);
  TpvxCommonUVField* af = c.am()->GetAttributeField(0);
  // Both names derive from the master field: "#Date_" before its name, "Date_" before its display
  // label.
  EXPECT_EQ(af->CubeFieldName(), "#Date_OrderDate");
  EXPECT_EQ(af->CubeFieldDisplayLabel(), "Date_OrderDate label");
  EXPECT_EQ(c.am()->GetAttributeType(0), pvxsft_Date);
  EXPECT_EQ(af->DataType(), pvdt_Date);
  EXPECT_FALSE(af->Saved());
  EXPECT_EQ(af->AttributeIndex(), 0);
  EXPECT_EQ(c.field->Fields()->Count(), 1);
  // Two values of one day share their attribute value; null maps to null.
  int32_t k1 = c.am()->GetAttributeUVIndex(0, c.dict()->GetUVIndex(Variant::FromDate(d1)));
  int32_t k2 = c.am()->GetAttributeUVIndex(0, c.dict()->GetUVIndex(Variant::FromDate(d2)));
  int32_t k3 = c.am()->GetAttributeUVIndex(0, c.dict()->GetUVIndex(Variant::FromDate(d3)));
  EXPECT_EQ(k1, k2);
  EXPECT_NE(k1, k3);
  EXPECT_EQ(c.attrOf(0, Null()), "<null>");
  // Four master values give three dates: 5 March once for d1 and d2, 1 April, and null.
  EXPECT_EQ(c.am()->GetAttribute(0)->Count(), 3);
  ASSERT_EQ(c.alerts.Changes.size(), 1u);
  EXPECT_TRUE(c.alerts.Changes[0].Contains(chc_AddedOneSplit));
  // Names are found without regard to case.
  EXPECT_EQ(c.am()->FindAttribute("#date_ORDERDATE"), 0);

  c.am()->SetExistsDateAttribute(true);  // already there: nothing
  EXPECT_EQ(c.alerts.Changes.size(), 1u);
  c.am()->SetExistsDateAttribute(false);
  EXPECT_EQ(c.am()->AttributesCount(), 0);
  EXPECT_EQ(c.field->Fields()->Count(), 0);
  // Adding sent one alert and removing sends two, one before the attribute goes and one after,
  // which makes three.
  ASSERT_EQ(c.alerts.Changes.size(), 3u);
  EXPECT_TRUE(c.alerts.Changes[1].Contains(chc_DeletingOneSplit));
  EXPECT_TRUE(c.alerts.Changes[2].Contains(chc_DeletedOneSplit));
}

TEST(Attributes, CustomAttributesFromTheCubeEventAndRemoval) {
  CubeWithField c("Code", pvdt_String, {S("b"), S("a"), S("c")});
  // The answer carries the attribute's name, so a value that landed in the wrong attribute's
  // dictionary would show. Returning false gives the master value a null.
  c.cube.OnGetCustomAttributeValue = [](TObject*, const std::string& AMaster, const std::string& AAttr,
                                        const Variant& AValue, Variant& AResult) {
    if (AMaster != "Code") return false;
    std::string v = AValue.AsString();
    if (v == "c") return false;  // no answer: null
    AResult = Variant::FromString(AAttr + ":" + v);
    return true;
  };
  for (const char* n : {"X", "Y", "Z"})
    ASSERT_NE(c.am()->AddAttributeInRuntime(c.field, pvxsft_Custom, Props(n, pvdt_String)), nullptr);
  // A taken name gives the existing dictionary.
  EXPECT_EQ(c.am()->AddAttributeInRuntime(c.field, pvxsft_Custom, Props("y", pvdt_String)), c.am()->GetAttribute(1));
  c.am()->LoadAllAttributes(false);
  EXPECT_EQ(c.attrOf(0, S("a")), "X:a");
  EXPECT_EQ(c.attrOf(1, S("b")), "Y:b");
  // The null is a value of the dictionary too and sorts first: X holds null, "X:a" and "X:b" at
  // positions 0, 1 and 2.
  EXPECT_EQ(c.attrOf(2, S("c")), "<null>");
  // Attribute dictionaries are sorted and numbered.
  EXPECT_EQ(c.am()->GetAttribute(0)->GetValueAsVariantByIndex(1).AsString(), "X:a");

  // Y and Z move from places 1 and 2 to 0 and 1. Their fields have to be renumbered and their maps
  // move with them, or the lookup below would read another attribute's map.
  c.am()->RemoveAttribute(0);
  ASSERT_EQ(c.am()->AttributesCount(), 2);
  EXPECT_EQ(c.am()->GetAttributeField(0)->AttributeIndex(), 0);
  EXPECT_EQ(c.am()->GetAttributeField(1)->AttributeIndex(), 1);
  EXPECT_EQ(c.am()->GetAttributeField(0)->CubeFieldName(), "Y");
  EXPECT_EQ(c.attrOf(0, S("b")), "Y:b");
  // An unknown name is ignored.
  c.am()->RemoveAttribute("nothing");
  EXPECT_EQ(c.am()->AttributesCount(), 2);
}

TEST(Attributes, MapsFollowInsertedMasterValues) {
  CubeWithField c("Code", pvdt_String, {S("m"), S("n")});
  c.cube.OnGetCustomAttributeValue = [](TObject*, const std::string&, const std::string&, const Variant& AValue,
                                        Variant& AResult) {
    AResult = Variant::FromString("up-" + AValue.AsString());
    return true;
  };
  c.am()->AddAttributeInRuntime(c.field, pvxsft_Custom, Props("U", pvdt_String));
  c.am()->LoadAllAttributes(false);
  // LoadAllAttributes is not called again from here on. A value added to the master dictionary
  // gets its attribute value as it is added, and the entries of the values behind it shift: m goes
  // from position 0 to 1 when a arrives.
  PpvxCommonUV uv;
  c.dict()->AddNewVarValue(S("z"), uv);  // at the end
  c.dict()->AddNewVarValue(S("a"), uv);  // at position 0: the others move up
  c.dict()->AddNewVarValue(S("o"), uv);  // in the middle
  for (const char* v : {"a", "m", "n", "o", "z"}) EXPECT_EQ(c.attrOf(0, S(v)), std::string("up-") + v) << v;
}

TEST(Attributes, GroupsOfAttributesWithoutGroupsWriteNothing) {
  CubeWithField c("Code", pvdt_String, {S("a")});
  c.am()->AddAttributeInRuntime(c.field, pvxsft_Custom, Props("U", pvdt_String));
  TpvxXMLItem item;
  // An attribute without groups adds no child item at all, not even an empty one.
  c.am()->SaveGroupsToXML(&item, false);
  EXPECT_EQ(item.Count(), 0);
}

// --------------------------------------------------------- reference lookup

class ReferenceLookup : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::testing::TempDir() + "pv_ref_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(File.c_str());
    TSQLiteDatabase db;
    db.Open(File);
    // Table ref has no row for master value 2, a row for key 4 that no master value has, and a
    // null w for key 3; dup holds key 1 twice; empty has no rows.
    db.ExecuteScript(
        "CREATE TABLE ref (k INTEGER, v TEXT, w TEXT);"
        "INSERT INTO ref VALUES (1, 'A', 'a1');"
        "INSERT INTO ref VALUES (3, 'C', NULL);"
        "INSERT INTO ref VALUES (4, 'D', 'd4');"
        "CREATE TABLE dup (k INTEGER, v TEXT, w TEXT);"
        "INSERT INTO dup VALUES (1, 'A', 'x');"
        "INSERT INTO dup VALUES (1, 'B', 'y');"
        "CREATE TABLE empty (k INTEGER, v TEXT, w TEXT);");
  }
  void TearDown() override { std::remove(File.c_str()); }

  // Master values 1, 2, 3 and reference attributes V (and W) read from the
  // table.
  void Run(const char* ATable, bool ALoadAll, bool ATwo) {
    q.SetDatabaseName(File);
    q.SetTableName(ATable);
    ds.SetDataSet(&q);
    ds.Open();
    // The data fields reach their dataset through this function instead of holding a pointer to it
    // themselves.
    auto get = [this]() -> TpvxDataSet* { return &ds; };
    key = std::make_unique<TpvxAddonReferenceDataField>(get);
    key->SetDataFieldName("k");
    val = std::make_unique<TpvxMainReferenceDataField>(get);
    val->SetDataFieldName("v");
    val2 = std::make_unique<TpvxMainReferenceDataField>(get);
    val2->SetDataFieldName("w");
    c = std::make_unique<CubeWithField>("Id", pvdt_Integer, std::vector<Variant>{I(1), I(2), I(3)});
    // The attributes get plain pointers to the data fields, which the fixture goes on owning. V
    // and W share one key field over one dataset, so a single pass over the rows can fill both.
    c->am()->AddReferenceAttribute(Props("V", pvdt_String), val.get(), key.get(), ALoadAll, false);
    if (ATwo) c->am()->AddReferenceAttribute(Props("W", pvdt_String), val2.get(), key.get(), false, false);
    c->am()->LoadAllAttributes(false);
  }

  std::string File;
  TSQLiteQuery q;
  TpvxDBDataSet ds;
  // The data fields are declared before c and so outlive the cube, which was given pointers to
  // them.
  std::unique_ptr<TpvxAddonReferenceDataField> key;
  std::unique_ptr<TpvxMainReferenceDataField> val, val2;
  std::unique_ptr<CubeWithField> c;
};

TEST_F(ReferenceLookup, KeysFindTheirMasterValues) {
  Run("ref", false, true);
  EXPECT_EQ(c->attrOf(0, I(1)), "A");
  // No row has key 2, so the value maps to null instead of staying unmapped.
  EXPECT_EQ(c->attrOf(0, I(2)), "<null>");
  EXPECT_EQ(c->attrOf(0, I(3)), "C");
  // D belongs to key 4, which is no master value. Without ALoadAll such a value does not enter the
  // attribute's dictionary, and the search gives -1.
  EXPECT_EQ(c->am()->GetAttribute(0)->GetUVIndex(S("D")), -1);
  // The second attribute of the same dataset, filled in the same pass.
  EXPECT_EQ(c->attrOf(1, I(1)), "a1");
  EXPECT_EQ(c->attrOf(1, I(3)), "<null>");
  // The lookup has read the dataset through to its last row.
  EXPECT_TRUE(q.Eof());
}

TEST_F(ReferenceLookup, LoadAllValuesKeepsUnmatchedValues) {
  Run("ref", true, false);
  // With ALoadAll the D of key 4 is kept in the dictionary, although no master value maps to it.
  EXPECT_GE(c->am()->GetAttribute(0)->GetUVIndex(S("D")), 0);
  EXPECT_EQ(c->attrOf(0, I(2)), "<null>");
}

TEST_F(ReferenceLookup, TheLastRecordOfAKeyWins) {
  Run("dup", false, false);
  // The rows (1, A) and (1, B) are read in turn and the second replaces the mapping of the first.
  // A stays in the dictionary with nothing mapped to it.
  EXPECT_EQ(c->attrOf(0, I(1)), "B");
  EXPECT_GE(c->am()->GetAttribute(0)->GetUVIndex(S("A")), 0);
}

TEST_F(ReferenceLookup, AnEmptyDatasetMapsEverythingToNull) {
  Run("empty", false, false);
  for (int k : {1, 2, 3}) EXPECT_EQ(c->attrOf(0, I(k)), "<null>");
}

}  // namespace

// ------------------------------------------------------- cube file round trip

namespace {

class AttributeFile : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::testing::TempDir() + "pv_attrfile_" + std::to_string(::getpid()) + ".db";
    std::remove(File.c_str());
    TSQLiteDatabase db;
    db.Open(File);
    db.ExecuteScript(
        "CREATE TABLE t (code TEXT, day DATETIME, n INTEGER);"
        "INSERT INTO t VALUES ('b', '2024-03-05 06:00:00', 1);"
        "INSERT INTO t VALUES ('a', '2024-03-05 18:00:00', 2);"
        "INSERT INTO t VALUES ('c', '2024-04-01 00:00:00', 3);"
        "INSERT INTO t VALUES ('a', NULL, 4);");
    db.Close();
    // As in the other fixtures, the objects are just linked; the test opens the cube after it has
    // set the attribute event.
    Query.SetDatabaseName(File);
    Query.SetTableName("t");
    DBSet.SetDataSet(&Query);
    Source.SetDataSet(&DBSet);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
  }
  void TearDown() override { std::remove(File.c_str()); }
  TpvxCommonUVField* Field(TpvxCube& C, const char* AName) {
    return dynamic_cast<TpvxCommonUVField*>(C.Fields()->GetItemAtName(AName));
  }
  std::string File;
  TSQLiteQuery Query;
  TpvxDBDataSet DBSet;
  TpvxDataSource Source;
  TpvxCube Cube;
};

// The lookup of CubeWithField::attrOf for a field of any cube, so that loaded, reread and appended
// cubes can be asked the same way.
std::string AttrOf(TpvxCommonUVField* AField, int32_t AAttr, const Variant& v) {
  TpvxAttributesManager* am = AField->UniqueValues()->SplitManager()->AttributesManager();
  int32_t k = am->GetAttributeUVIndex(AAttr, AField->UniqueValues()->GetUVIndex(v));
  if (k < 0) return "<none>";
  TpvxBaseUniqueValues* a = am->GetAttribute(AAttr);
  if (a->GetIsNull(k)) return "<null>";
  return a->GetValueAsVariantByIndex(k).AsString();
}

TEST_F(AttributeFile, AttributeMapsSurviveSaveAndLoad) {
  Cube.OnGetCustomAttributeValue = [](TObject*, const std::string&, const std::string&, const Variant& AValue,
                                      Variant& AResult) {
    AResult = Variant::FromString("name of " + AValue.AsString());
    return true;
  };
  Cube.Open();
  ASSERT_TRUE(Cube.Active());
  TpvxCommonUVField* code = Field(Cube, "code");
  ASSERT_NE(code, nullptr);
  TpvxAttributesManager* am = code->UniqueValues()->SplitManager()->AttributesManager();
  TpvxFieldProperties p = Props("Name", pvdt_String);
  // Props does not set this, and without it the attribute is not marked for saving.
  p.Saved = true;
  am->AddAttributeInRuntime(code, pvxsft_Custom, p);
  am->LoadAllAttributes(false);
  EXPECT_EQ(AttrOf(code, 0, S("a")), "name of a");
  TpvxCommonUVField* day = Field(Cube, "day");
  ASSERT_NE(day, nullptr);
  day->UniqueValues()->SplitManager()->AttributesManager()->SetExistsDateAttribute(true);

  TMemoryStream ms;
  Cube.SaveToStream(&ms);
  ms.SetPosition(0);
  // This cube has no attribute event, so the names it shows can come just from the stream.
  TpvxCube other;
  ASSERT_TRUE(other.LoadFromStream(&ms));
  TpvxCommonUVField* code2 = Field(other, "code");
  ASSERT_NE(code2, nullptr);
  TpvxAttributesManager* am2 = code2->UniqueValues()->SplitManager()->AttributesManager();
  ASSERT_EQ(am2->AttributesCount(), 1);
  EXPECT_EQ(am2->GetAttributeField(0)->CubeFieldName(), "Name");
  for (const char* v : {"a", "b", "c"}) EXPECT_EQ(AttrOf(code2, 0, S(v)), std::string("name of ") + v);
  // The date attribute is not saved: it is computed again after reading.
  TpvxCommonUVField* day2 = Field(other, "day");
  TpvxAttributesManager* dm2 = day2->UniqueValues()->SplitManager()->AttributesManager();
  ASSERT_EQ(dm2->AttributesCount(), 1);
  EXPECT_EQ(dm2->GetAttributeField(0)->CubeFieldName(), "#Date_day");
  // Positions in the sorted dictionary of day: 0 is the null, 1 is 5 March 06:00, 2 is 5 March
  // 18:00 and 3 is 1 April. The two times of 5 March are compared.
  int32_t k1 = dm2->GetAttributeUVIndex(0, 1), k2 = dm2->GetAttributeUVIndex(0, 2);
  EXPECT_GE(k1, 0);
  EXPECT_EQ(k1, k2) << "two times of one day share the date";
}

}  // namespace

// ------------------------------------------------ attributes from a data source

namespace {

// Facts sales(cust, qty) with a reference table customers(id, company):
// the cube's field cust gets the reference attribute Company.
class AttributeSource : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::testing::TempDir() + "pv_attrsrc_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(File.c_str());
    Db.Open(File);
    // Customer 2 is missing from customers, so its company is null. Customers 4 and 5 have no
    // sales yet; they are there for rows appended later.
    Db.ExecuteScript(
        "CREATE TABLE sales (cust INTEGER, qty INTEGER);"
        "INSERT INTO sales VALUES (1, 5); INSERT INTO sales VALUES (2, 6);"
        "INSERT INTO sales VALUES (3, 7); INSERT INTO sales VALUES (1, 8);"
        "CREATE TABLE customers (id INTEGER, company TEXT);"
        "INSERT INTO customers VALUES (1, 'Acme'); INSERT INTO customers VALUES (3, 'Globex');"
        "INSERT INTO customers VALUES (4, 'Initech'); INSERT INTO customers VALUES (5, 'Umbrella');");
    Facts.SetDatabaseName(File);
    Facts.SetTableName("sales");
    Refs.SetDatabaseName(File);
    Refs.SetTableName("customers");
    FactSet.SetDataSet(&Facts);
    RefSet.SetDataSet(&Refs);
    Src.SetDataSet(&FactSet);
    FactSet.Open();
    // Makes the source fields from the fact table's columns, so that cust exists and the attribute
    // can be added under it.
    Src.AddFields();
    TpvxSourceField* cust = Src.Fields()->GetFieldByName("cust");
    ASSERT_NE(cust, nullptr);
    TpvxSourceField* company = cust->GetSplitProperty()->Attributes()->Add();
    // The type comes first: it decides which kind of properties and data field the new source
    // field has, and the static casts below rely on that without checking.
    company->SetSourceFieldType(pvxsft_Reference);
    auto* props = static_cast<TpvxReferenceAttributeSFProperties*>(company->SourceFieldProperties());
    props->SetDataset(&RefSet);
    // Two columns of customers play different parts: company gives the attribute's value, and id,
    // set below, is the key compared with the values of cust.
    static_cast<TpvxReferenceDataField*>(company->GetDataField())->SetDataFieldName("company");
    company->GetDataField()->SetCubeFieldName("Company");
    props->IdField()->SetDataFieldName("id");
  }
  void TearDown() override {
    Db.Close();
    std::remove(File.c_str());
  }
  static TpvxCommonUVField* Cust(TpvxCube& C) {
    return dynamic_cast<TpvxCommonUVField*>(C.Fields()->GetItemAtName("cust"));
  }
  // Needs a cube that has the field cust; the result of Cust is used unchecked.
  static TpvxAttributesManager* Am(TpvxCube& C) { return Cust(C)->UniqueValues()->SplitManager()->AttributesManager(); }
  // The company record R reads through its customer.
  static std::string CompanyOfRecord(TpvxCube& C, int32_t R) {
    return C.SourceHolder()->GetUniqueValueAsVariant(R, Am(C)->GetAttributeField(0)).AsString();
  }
  std::string File;
  TSQLiteDatabase Db;
  TSQLiteQuery Facts, Refs;
  TpvxDBDataSet FactSet, RefSet;
  TpvxDataSource Src;
};

TEST_F(AttributeSource, ReferenceAttributeLoadedWithTheCube) {
  TpvxCube cube;
  cube.SetDataSource(&Src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.Open();
  ASSERT_TRUE(cube.Active());
  TpvxCommonUVField* f = Cust(cube);
  ASSERT_NE(f, nullptr);
  TpvxAttributesManager* am = Am(cube);
  ASSERT_EQ(am->AttributesCount(), 1);
  EXPECT_EQ(am->GetAttributeField(0)->CubeFieldName(), "Company");
  EXPECT_EQ(AttrOf(f, 0, I(1)), "Acme");
  EXPECT_EQ(AttrOf(f, 0, I(2)), "<null>");
  EXPECT_EQ(AttrOf(f, 0, I(3)), "Globex");
  // Records reach the attribute through their master value.
  EXPECT_EQ(CompanyOfRecord(cube, 3), "Acme");
  // Src belongs to the fixture and outlives this local cube, so the link is taken off before the
  // cube goes.
  cube.SetDataSource(nullptr);
}

// Rows appended from the data source bring new customers: their reference
// attributes are looked up as on the first load, both in the cube that
// loaded from the source and in one read back from a stream and linked to
// the source again.
TEST_F(AttributeSource, ReferenceAttributesOfAppendedValues) {
  TpvxCube cube;
  cube.SetDataSource(&Src);
  cube.SetCubeSource(pvcs_DataSource);
  cube.Open();
  ASSERT_TRUE(cube.Active());
  // The old sales are deleted because AppendData reads whatever the source holds now. The three
  // new rows become records 4, 5 and 6, for customers 4, 6 and 3, and make 4 + 3 = 7 records.
  Db.ExecuteScript(
      "DELETE FROM sales; INSERT INTO sales VALUES (4, 9); INSERT INTO sales VALUES (6, 1);"
      "INSERT INTO sales VALUES (3, 2);");
  ASSERT_TRUE(cube.AppendData());
  ASSERT_EQ(cube.RecordCount(), 7);
  TpvxCommonUVField* f = Cust(cube);
  EXPECT_EQ(AttrOf(f, 0, I(4)), "Initech");
  EXPECT_EQ(AttrOf(f, 0, I(6)), "<null>") << "a customer missing from the reference table reads null";
  // Values known before the append keep their companies, although 4 and 6 have joined the
  // dictionary.
  EXPECT_EQ(AttrOf(f, 0, I(1)), "Acme");
  EXPECT_EQ(AttrOf(f, 0, I(2)), "<null>");
  EXPECT_EQ(CompanyOfRecord(cube, 4), "Initech");
  EXPECT_EQ(CompanyOfRecord(cube, 6), "Globex");
  EXPECT_EQ(CompanyOfRecord(cube, 0), "Acme");

  // Read back from a stream, linked to the data source, appended again.
  TMemoryStream ms;
  cube.SaveToStream(&ms);
  ms.SetPosition(0);
  TpvxCube back;
  ASSERT_TRUE(back.LoadFromStream(&ms));
  ASSERT_EQ(Am(back)->AttributesCount(), 1);
  // The cube has no data source at this point, so the company was read from the stream.
  EXPECT_EQ(AttrOf(Cust(back), 0, I(4)), "Initech");
  // The stream brings the data but not the link to the source; AppendData needs both the data
  // source and the source kind set again.
  back.SetDataSource(&Src);
  back.SetCubeSource(pvcs_DataSource);
  Db.ExecuteScript("DELETE FROM sales; INSERT INTO sales VALUES (5, 3); INSERT INTO sales VALUES (7, 1);");
  ASSERT_TRUE(back.AppendData());
  // Seven records from the stream and two appended rows make nine; record 7 is the sale of
  // customer 5.
  ASSERT_EQ(back.RecordCount(), 9);
  // Until here f pointed to the field of the first cube; the checks below are about the second.
  f = Cust(back);
  EXPECT_EQ(AttrOf(f, 0, I(5)), "Umbrella");
  EXPECT_EQ(AttrOf(f, 0, I(7)), "<null>");
  // Company names that came with the stream stay in place next to those looked up during the
  // append.
  EXPECT_EQ(AttrOf(f, 0, I(4)), "Initech");
  EXPECT_EQ(AttrOf(f, 0, I(1)), "Acme");
  EXPECT_EQ(CompanyOfRecord(back, 7), "Umbrella");
  EXPECT_EQ(CompanyOfRecord(back, 4), "Initech");
  EXPECT_TRUE(f->Saved());
  cube.SetDataSource(nullptr);
  back.SetDataSource(nullptr);
}

}  // namespace
