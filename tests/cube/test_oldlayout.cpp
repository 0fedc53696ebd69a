// Cube files of the oldest layout ("MDCube "): binary field records whose
// layout depends on the version, old values sections and the records. The
// files are made by a small writer of that layout below and must open with
// the same fields and values as the same data loaded into a current cube.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxcubefile.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"
#include "support_cube.h"

using enum TCompressionLevel;

namespace {

// Dataset field type ordinals the writer uses.
constexpr uint8_t kFtString = 1, kFtInteger = 3, kFtDateTime = 11;

struct TOldField {
  std::string Name, Caption;
  uint8_t FieldType;
  TpvxDateType DateType;
  std::vector<Variant> Values;  // stored order; a leading Null is the null entry
};

// Writes a file of the "MDCube " layout of version Major.Minor.
class TOldCubeWriter {
public:
  TOldCubeWriter(int AMajor, int AMinor) : Ma(AMajor), Mi(AMinor) {}

  std::string Write(const std::string& ACaption, const std::string& ADescription, const std::vector<TOldField>& AFields,
                    const std::vector<std::vector<int32_t>>& ARecords) {
    TMemoryStream& s = S;
    s.WriteBuffer("MDC2MDCube ", 11);
    const char ver[3] = {static_cast<char>('0' + Ma), '.', static_cast<char>('0' + Mi)};
    s.WriteBuffer(ver, 3);
    if (Ma > 1 || Mi >= 4) Str(ACaption);
    if (Ma > 2 || (Ma == 2 && Mi >= 4)) Str(ADescription);
    if (Ma > 2 || (Ma == 2 && Mi >= 3)) WriteInteger(&s, 0);
    WriteInteger(&s, static_cast<int32_t>(AFields.size()));
    for (const TOldField& f : AFields) Field(f);
    for (const TOldField& f : AFields) Values(f);
    WriteInteger(&s, static_cast<int32_t>(ARecords.size()));
    for (const auto& r : ARecords)
      for (int32_t i : r) WriteInteger(&s, i);
    if (Ma == 1 && Mi > 2)
      for (int k = 0; k < 3; ++k) WriteInteger(&s, 0);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  }

private:
  void Str(const std::string& A) {
    WriteWord(&S, static_cast<uint16_t>(A.size()));
    if (!A.empty()) S.WriteBuffer(A.data(), static_cast<int64_t>(A.size()));
  }
  void Field(const TOldField& F) {
    Str(F.Name);
    Str(F.Caption);
    if (Ma > 1 || Mi >= 5)
      WriteInteger(&S, 4);
    else
      Str("4");
    WriteByte(&S, F.FieldType);
    if (Ma == 1 && Mi <= 5) WriteByte(&S, 0);
    WriteByte(&S, static_cast<uint8_t>(F.DateType));
    if ((Ma == 1 && Mi > 1) || (Ma == 2 && Mi < 1)) Str("");
    if (Ma > 2 || (Ma == 2 && Mi > 1)) WriteInteger(&S, 20);
  }
  void Values(const TOldField& F) {
    WriteInteger(&S, static_cast<int32_t>(F.Values.size()));
    const bool hasNull = !F.Values.empty() && VarIsNull(F.Values[0]);
    WriteByte(&S, hasNull ? 1 : 0);
    for (size_t i = 0; i < F.Values.size(); ++i) {
      if (!(i == 0 && hasNull)) {
        if (F.FieldType == kFtString)
          Str(F.Values[i].AsString());
        else if (F.FieldType == kFtInteger)
          WriteInteger(&S, F.Values[i].AsInteger());
        else
          WriteDouble(&S, F.Values[i].AsDouble());
      }
      if (!(Ma <= 1 && Mi == 1)) Str("");  // no custom caption
    }
  }
  int Ma, Mi;
  TMemoryStream S;
};

const double kDay1 = EncodeDate(2023, 3, 15), kDay2 = EncodeDate(2024, 4, 18);

std::vector<TOldField> OldFields() {
  return {
      {"region", "Region", kFtString, odt_None, {Null(), Variant("North"), Variant("South")}},
      {"qty", "Quantity", kFtInteger, odt_None, {Variant(1), Variant(2), Variant(3)}},
      {"day", "Day", kFtDateTime, odt_None, {Variant::FromDate(kDay1), Variant::FromDate(kDay2)}},
      {"#Year_day", "Year of day", kFtInteger, odt_Year, {Variant(2023), Variant(2024)}},
  };
}

// region, qty, day, year of day (indexes into the values above).
const std::vector<std::vector<int32_t>> kRecords = {{1, 0, 0, 0}, {2, 1, 1, 1}, {1, 2, 1, 1}, {0, 0, 0, 0}};

class OldLayout : public ::testing::TestWithParam<std::pair<int, int>> {};

}  // namespace

TEST_P(OldLayout, OpensWithTheFieldsAndValuesOfItsCurrentTwin) {
  const auto [ma, mi] = GetParam();
  const std::string bytes = TOldCubeWriter(ma, mi).Write("Old sales", "Described", OldFields(), kRecords);

  // The twin: the same rows loaded from a data source into a current cube.
  const std::string db = ::testing::TempDir() + "pv_oldlayout_" + std::to_string(::getpid()) + ".db";
  std::remove(db.c_str());
  TSQLiteDatabase sql;
  sql.Open(db);
  sql.ExecuteScript(
      "CREATE TABLE t (region TEXT, qty INTEGER);"
      "INSERT INTO t VALUES ('North', 1); INSERT INTO t VALUES ('South', 2);"
      "INSERT INTO t VALUES ('North', 3); INSERT INTO t VALUES (NULL, 1);");
  TSQLiteQuery q;
  q.SetDatabaseName(db);
  q.SetTableName("t");
  TpvxDBDataSet set;
  set.SetDataSet(&q);
  TpvxDataSource src;
  src.SetDataSet(&set);
  // SQLite's integers load as 64-bit; the old file's quantity is 32-bit.
  q.Open();
  src.AddFields();
  for (int32_t i = 0; i < src.Fields()->Count(); ++i) {
    auto* f = static_cast<TpvxReferenceDataField*>(src.Fields()->GetField(i)->GetDataField());
    if (f->DataFieldName() != "qty") continue;
    f->SetConvert(true);
    f->SetCubeFieldType(pvdt_Integer);
  }
  q.Close();
  TpvxCube twin;
  twin.SetDataSource(&src);
  twin.SetCubeSource(pvcs_DataSource);
  twin.Open();
  ASSERT_TRUE(twin.Active());

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    TMemoryStream file;
    if (compressed)
      pvxWriteCubeFrame(&file, clMax,
                        [&](TStream* P) { P->WriteBuffer(bytes.data() + 4, static_cast<int64_t>(bytes.size() - 4)); });
    else
      file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    file.SetPosition(0);
    TpvxCube old;
    ASSERT_TRUE(old.LoadFromStream(&file)) << old.LastError();
    ASSERT_TRUE(old.Active());
    EXPECT_EQ(old.Caption(), ma > 1 ? "Old sales" : "");
    EXPECT_EQ(old.Description(), "");  // neither version holds one
    // The date-part field became a path of its base field.
    ASSERT_EQ(old.Fields()->Count(), 3);
    ASSERT_EQ(old.RecordCount(), twin.RecordCount());
    for (const char* name : {"region", "qty"}) {
      SCOPED_TRACE(name);
      TpvxCommonField* a = old.Fields()->GetItemAtName(name);
      ASSERT_NE(a, nullptr);
      ExpectSameField(twin.Fields()->GetItemAtName(name), twin.SourceHolder(), a, old.SourceHolder());
    }
    EXPECT_EQ(old.Fields()->GetItemAtName("qty")->CubeFieldDisplayLabel(), "Quantity");
    TpvxCommonField* day = old.Fields()->GetItemAtName("day");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->DataType(), pvdt_DateTime);
    EXPECT_DOUBLE_EQ(old.SourceHolder()->GetUniqueValueAsVariant(1, day).AsDouble(), kDay2);
    TpvxCommonField* year = day->GetAttribute("#Year_day");
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->CubeFieldDisplayLabel(), "Year of day");
    EXPECT_EQ(old.SourceHolder()->GetUniqueValueAsVariant(1, year).AsInteger(), 2024);
    EXPECT_EQ(old.SourceHolder()->GetUniqueValueAsVariant(0, year).AsInteger(), 2023);
  }
  twin.SetDataSource(nullptr);
  sql.Close();
  std::remove(db.c_str());
}

INSTANTIATE_TEST_SUITE_P(Versions, OldLayout, ::testing::Values(std::make_pair(1, 2), std::make_pair(2, 3)));

TEST(OldLayoutRecords, FieldRecordsOfEachVersion) {
  // Version 3.3 carries every item but 3b, 5, 8 and the dataset column.
  TMemoryStream s;
  auto put = [](TStream& S, const std::string& A) {
    WriteWord(&S, static_cast<uint16_t>(A.size()));
    S.WriteBuffer(A.data(), static_cast<int64_t>(A.size()));
  };
  auto str = [&](const std::string& A) { put(s, A); };
  str("amount");
  str("Amount");
  WriteInteger(&s, 0x00010003);  // precision: the low 16 bits
  WriteByte(&s, 6);              // float
  WriteByte(&s, odt_None);
  WriteByte(&s, ott_Hour);
  WriteInteger(&s, 8);
  str("#,##0.00");
  WriteByte(&s, fkNumeric);
  str(",");
  s.SetPosition(0);
  TpvxOldSavedCubeField r = TpvxCommonField::ReadOldFieldBaseProps(&s, 3, 3);
  EXPECT_EQ(r.FieldName, "amount");
  EXPECT_EQ(r.Precision, 3);
  EXPECT_EQ(r.TimeType, ott_Hour);
  EXPECT_EQ(r.DataSize, 8);
  EXPECT_EQ(r.IndexInDataset, -1);
  EXPECT_EQ(r.FormatStr, "#,##0.00");
  EXPECT_EQ(r.FormatKind, fkNumeric);
  EXPECT_EQ(r.DecSeparator, ",");
  EXPECT_FALSE(r.UseDefaultFormat);
  EXPECT_TRUE(r.UseFormatStr);
  EXPECT_EQ(s.Position(), s.Size());

  // A damaged count refuses the file instead of reading on.
  TMemoryStream bad;
  bad.WriteBuffer("MDC2MDCube 2.3", 14);
  put(bad, "x");
  WriteInteger(&bad, 0);
  WriteInteger(&bad, 0x7FFFFFFF);
  bad.SetPosition(0);
  TpvxCube c;
  EXPECT_ANY_THROW(c.LoadFromStream(&bad));
  EXPECT_FALSE(c.Active());

  // Version 0, and a count above 0 in the header, stop the reading.
  for (const char* head : {"MDC2MDCube 0.9", "MDC2MDCube 2.3"}) {
    TMemoryStream stop;
    stop.WriteBuffer(head, 14);
    put(stop, "x");
    WriteInteger(&stop, 1);
    WriteInteger(&stop, 0);
    WriteInteger(&stop, 0);
    stop.SetPosition(0);
    TpvxCube d;
    EXPECT_THROW(d.LoadFromStream(&stop), EpvxCubeFileError) << head;
    EXPECT_FALSE(d.Active());
  }
}

// Every truncation and a spread of byte changes of an old-layout file end
// in an error or a load, never in a crash.
TEST(OldLayoutRecords, TruncatedAndChangedFilesNeverCrash) {
  for (auto [ma, mi] : {std::make_pair(1, 2), std::make_pair(2, 3)}) {
    const std::string bytes = TOldCubeWriter(ma, mi).Write("C", "D", OldFields(), kRecords);
    auto tryLoad = [](const std::string& B) {
      TMemoryStream s;
      s.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
      s.SetPosition(0);
      TpvxCube c;
      try {
        c.LoadFromStream(&s);
      } catch (const std::exception&) {
        EXPECT_FALSE(c.Active());
      }
    };
    for (size_t n = 0; n < bytes.size(); ++n) tryLoad(bytes.substr(0, n));
    for (size_t at = 14; at < bytes.size(); ++at)
      for (uint8_t x : {0x01, 0x80, 0xFF}) {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ x);
        tryLoad(b);
      }
  }
}
