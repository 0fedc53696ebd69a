// The record store, the flat view's columns and the load timers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxstreams.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "support_cube.h"

namespace {

// Records (Letter, Number) with the dictionaries loaded and sorted.
struct TFixture {
  TTestCube Cube;
  TpvxUVField* Letter;
  TpvxUVField* Number;
  std::unique_ptr<TpvxSourceHolder> Store;

  explicit TFixture(const std::vector<std::pair<const char*, int>>& ARows) {
    Letter = Cube.AddField("Letter", pvdt_String);
    Number = Cube.AddField("Number", pvdt_Integer);
    Store = std::make_unique<TpvxSourceHolder>(&Cube);
    Letter->UniqueValues()->SetLoading(true);
    Number->UniqueValues()->SetLoading(true);
    for (const auto& r : ARows) {
      PpvxCUVArray rec = Store->AddRecord();
      Letter->UniqueValues()->AddNewVarValue(Variant(r.first), rec[0]);
      Number->UniqueValues()->AddNewVarValue(Variant(r.second), rec[1]);
    }
    for (TpvxUVField* f : {Letter, Number}) {
      f->UniqueValues()->Sort(true);
      f->UniqueValues()->SetIndex();
      f->UniqueValues()->SetLoading(false);
    }
    Store->Recapacity();
  }
};

class TPassFilter : public IpvxRecordFilter {
public:
  explicit TPassFilter(std::vector<bool> APass) : Pass(std::move(APass)) {}
  int32_t GetGoodRecCount() const override {
    int32_t n = 0;
    for (bool b : Pass) n += b ? 1 : 0;
    return n;
  }
  bool GetRecFilter(int32_t ARecIndex) const override { return !Pass[static_cast<size_t>(ARecIndex)]; }
  std::vector<bool> Pass;
};

}  // namespace

TEST(SourceHolder, GrowthSteps) {
  TTestCube cube;
  cube.AddField("A", pvdt_Integer);
  TpvxSourceHolder s(&cube);
  EXPECT_EQ(s.BaseFieldsCount(), 1);
  for (int i = 0; i < 10001; ++i) s.AddRecord();
  EXPECT_EQ(s.Capacity(), 20000);
  s.Recapacity();
  EXPECT_EQ(s.Capacity(), 10001);
  s.AddRecords(25000);  // full: grows by the request
  EXPECT_EQ(s.Capacity(), 35001);
  s.Recapacity();
  s.AddRecords(5);  // full: grows by 10000
  EXPECT_EQ(s.Capacity(), 45001);
  EXPECT_EQ(s.RecordsCount(), 35006);
  EXPECT_EQ(s.GetSourceRec(35005)[0], nullptr);
  s.AddRecords(0);
  s.AddRecords(-3);
  EXPECT_EQ(s.RecordsCount(), 35006);
}

// Large stores live in pages of their own and are grown, restrided and
// trimmed across the size where the store leaves the heap: every record
// keeps its slots.
TEST(SourceHolder, LargeStoresKeepTheirRecordsThroughGrowthAndTrims) {
  TTestCube cube;
  TpvxSourceHolder s(&cube);
  s.AddFields(2);
  TpvxCommonUV v[7] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
  auto check = [&](int32_t AFrom, int32_t ATo, int32_t ASlot) {
    for (int32_t r = AFrom; r < ATo; ++r)
      if (s.GetSourceRec(r)[ASlot] != &v[r % 7]) return r;
    return -1;
  };
  for (int32_t r = 0; r < 150000; ++r) s.AddRecord()[1] = &v[r % 7];
  EXPECT_EQ(s.Capacity(), 150000);
  EXPECT_EQ(check(0, 150000, 1), -1);
  s.AddField(0);  // 3 slots a record
  EXPECT_EQ(check(0, 150000, 2), -1);
  EXPECT_EQ(s.GetSourceRec(149999)[0], nullptr);
  s.Recapacity();
  s.AddRecords(40000);
  EXPECT_EQ(s.Capacity(), 190000);
  EXPECT_EQ(check(0, 150000, 2), -1);
  EXPECT_EQ(s.GetSourceRec(189999)[2], nullptr);
  s.DeleteField(0);
  s.DeleteField(0);  // 1 slot a record
  EXPECT_EQ(check(0, 150000, 0), -1);
  s.Recapacity();
  EXPECT_EQ(s.Capacity(), 190000);
  EXPECT_EQ(check(0, 150000, 0), -1);
  EXPECT_EQ(s.GetSourceRec(189999)[0], nullptr);
}

// Taking in a large store's pages ahead of the writing keeps the records
// written and leaves the others empty; a store on the heap, or records
// past the capacity, are not taken in.
TEST(SourceHolder, PagesTakenInAheadKeepTheRecordsWritten) {
  TTestCube cube;
  TpvxSourceHolder s(&cube);
  s.AddFields(2);
  EXPECT_FALSE(s.PopulateRecords(0, 0)) << "no store yet";
  s.Reserve(300000);
  ASSERT_EQ(s.Capacity(), 300000);
  TpvxCommonUV v[7] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
  s.AddRecords(100000, false);
  for (int32_t r = 0; r < 100000; ++r) s.GetSourceRec(r)[1] = &v[r % 7];
  const bool taken = s.PopulateRecords(50000, 300000);
  EXPECT_FALSE(s.PopulateRecords(299999, 300001)) << "past the capacity";
  s.AddRecords(200000, false);
  for (int32_t r = 0; r < 300000; ++r) {
    ASSERT_EQ(s.GetSourceRec(r)[0], nullptr) << r;
    ASSERT_EQ(s.GetSourceRec(r)[1], r < 100000 ? &v[r % 7] : nullptr) << r << (taken ? " (taken in)" : "");
  }
  TpvxSourceHolder small(&cube);
  small.AddFields(2);
  small.Reserve(100);
  EXPECT_FALSE(small.PopulateRecords(0, 100)) << "a store on the heap";
}

TEST(SourceHolder, FieldSlotsAreInsertedAndRemovedInEveryRecord) {
  TTestCube cube;
  TpvxSourceHolder s(&cube);
  s.AddFields(3);
  s.AddFields(0);
  EXPECT_EQ(s.BaseFieldsCount(), 3);
  TpvxCommonUV a{1}, b{2}, c{3};
  for (int r = 0; r < 3; ++r) {
    PpvxCUVArray rec = s.AddRecord();
    rec[0] = &a;
    rec[1] = &b;
    rec[2] = &c;
  }
  s.AddField(7);  // beyond the end: at the end
  EXPECT_EQ(s.BaseFieldsCount(), 4);
  EXPECT_EQ(s.GetSourceRec(2)[3], nullptr);
  EXPECT_EQ(s.GetSourceRec(2)[2], &c);
  s.AddField(0);
  EXPECT_EQ(s.GetSourceRec(1)[0], nullptr);
  EXPECT_EQ(s.GetSourceRec(1)[1], &a);
  s.DeleteField(0);
  s.DeleteField(3);
  s.DeleteField(1);
  s.DeleteField(9);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(s.GetSourceRec(r)[0], &a);
    EXPECT_EQ(s.GetSourceRec(r)[1], &c);
  }
  EXPECT_EQ(s.BaseFieldsCount(), 2);
}

TEST(SourceHolder, RecordsRoundTripAndSaveThroughAFilter) {
  TFixture f({{"b", 20}, {"a", 10}, {"c", 10}, {"b", 30}, {"a", 20}});
  EXPECT_EQ(f.Store->GetUniqueValueIndex(0, f.Letter), 1);
  EXPECT_EQ(f.Store->GetUniqueValueIndex(0, f.Number), 1);
  EXPECT_EQ(f.Store->GetUniqueValueCaption(2, f.Letter), "c");
  Variant v;
  EXPECT_EQ(f.Store->GetUniqueValueIndexAndAsVariant(3, f.Number, v), 2);
  EXPECT_EQ(v.AsInteger(), 30);
  EXPECT_EQ(f.Store->GetUniqueValueAsVariant(4, f.Letter).AsString(), "a");

  TMemoryStream all;
  f.Store->SaveToStream(&all);
  EXPECT_EQ(all.Size(), 4 + 5 * 2 * 4);
  all.SetPosition(0);
  TpvxSourceHolder back(&f.Cube);
  back.LoadFromStream(&all);
  ASSERT_EQ(back.RecordsCount(), 5);
  for (int r = 0; r < 5; ++r)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(back.GetSourceRec(r)[j], f.Store->GetSourceRec(r)[j]);

  TPassFilter filter({false, true, false, false, true});
  f.Cube.SaveFilter = &filter;
  TMemoryStream some;
  f.Store->SaveToStream(&some);
  f.Cube.SaveFilter = nullptr;
  some.SetPosition(0);
  EXPECT_EQ(ReadInteger(&some), 2);
  EXPECT_EQ(ReadInteger(&some), 0);  // record 1: a, 10
  EXPECT_EQ(ReadInteger(&some), 0);
  EXPECT_EQ(ReadInteger(&some), 0);  // record 4: a, 20
  EXPECT_EQ(ReadInteger(&some), 1);
  EXPECT_EQ(some.Position(), some.Size());
}

TEST(SourceHolder, IndexesStayCurrentAfterInserts) {
  TFixture f({{"m", 1}, {"n", 2}});
  PpvxCommonUV uv;
  for (const char* s : {"a", "b", "c", "o"}) f.Letter->UniqueValues()->AddNewVarValue(Variant(s), uv);
  EXPECT_EQ(f.Store->GetUniqueValueIndex(0, f.Letter), 3);
  EXPECT_EQ(f.Store->GetUniqueValueIndex(1, f.Letter), 4);
  TMemoryStream s;
  f.Store->SaveToStream(&s);
  s.SetPosition(4);
  EXPECT_EQ(ReadInteger(&s), 3);
}

TEST(SourceHolder, DamagedRecordsSectionsLeaveNoRecords) {
  TFixture f({{"a", 1}, {"b", 2}});
  TMemoryStream s;
  f.Store->SaveToStream(&s);
  std::string bytes = StreamBytes(&s);
  // An index past the dictionary.
  std::string bad = bytes;
  bad[4 + 8 + 4] = 9;
  TMemoryStream t;
  t.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  t.SetPosition(0);
  TpvxSourceHolder back(&f.Cube);
  EXPECT_THROW(back.LoadFromStream(&t), EReadError);
  EXPECT_EQ(back.RecordsCount(), 0);
  // Cut short, or a count the stream cannot hold.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TMemoryStream c;
    c.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    c.SetPosition(0);
    TpvxSourceHolder h(&f.Cube);
    EXPECT_THROW(h.LoadFromStream(&c), EReadError) << cut;
    EXPECT_EQ(h.RecordsCount(), 0);
  }
  TMemoryStream huge;
  WriteInteger(&huge, 2000000000);
  huge.SetPosition(0);
  TpvxSourceHolder h(&f.Cube);
  EXPECT_THROW(h.LoadFromStream(&huge), EReadError);
}

TEST(SourceHolder, AppendMapsThroughTheAppendedValues) {
  TFixture f({{"b", 2}, {"d", 4}});
  TMemoryStream values, records;
  TFixture g({{"a", 4}, {"d", 1}});
  g.Letter->UniqueValues()->SaveToStream(&values);
  g.Number->UniqueValues()->SaveToStream(&values);
  g.Store->SaveToStream(&records);
  values.SetPosition(0);
  records.SetPosition(0);
  f.Letter->UniqueValues()->AppendFromStream(&values);
  f.Number->UniqueValues()->AppendFromStream(&values);
  f.Store->AppendFromStream(&records);
  ASSERT_EQ(f.Store->RecordsCount(), 4);
  EXPECT_EQ(f.Store->GetUniqueValueCaption(2, f.Letter), "a");
  EXPECT_EQ(f.Store->GetUniqueValueAsVariant(2, f.Number).AsInteger(), 4);
  EXPECT_EQ(f.Store->GetUniqueValueCaption(3, f.Letter), "d");
  EXPECT_EQ(f.Store->GetSourceRec(3)[0], f.Store->GetSourceRec(1)[0]);  // the same "d" entry
  EXPECT_EQ(f.Store->GetUniqueValueIndex(0, f.Letter), 1);              // "b" after the new "a"
}

TEST(SourceHolder, SubFieldsMapThroughTheirMasters) {
  TFixture f({{"a", 1}});
  f.Letter->Fields()->AddDatePathField(FieldProps("#Year_Letter", pvdt_Integer), odt_Year);
  // Without a paths manager the path has no position yet; never a crash.
  EXPECT_EQ(f.Store->GetUniqueValueIndex(0, f.Letter->Fields()->GetItem(0)), -1);
}

// The column of F's slot against the records read one at a time: the
// position plus one, 0 for an empty slot.
void ExpectColumnOfSlots(TpvxSourceHolder& S, const TpvxCommonField* F) {
  const TpvxSlotColumn* c = S.IndexColumn(F);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Count(), S.RecordsCount());
  EXPECT_FALSE(c->Outside());
  for (int32_t r = 0; r < S.RecordsCount(); ++r) EXPECT_EQ(c->Code(r) - 1, S.GetUniqueValueIndex(r, F)) << r;
}

// A kept column is read again whenever what it was read from changed:
// records added or written, slots re-laid, the dictionary's positions
// moved by an insert or a delete.
TEST(SourceHolder, SlotColumnsFollowEveryChange) {
  TFixture f({{"b", 20}, {"a", 10}, {"c", 10}});
  TpvxBaseUniqueValues* letters = f.Letter->UniqueValues();
  PpvxCommonUV uv = nullptr;
  f.Number->UniqueValues()->AddNewVarValue(Variant(40), f.Store->AddRecord()[1]);  // no letter
  ExpectColumnOfSlots(*f.Store, f.Letter);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Code(3), 0);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Code(0), 2);

  SCOPED_TRACE("a value before every other");
  letters->AddNewVarValue(Variant("0"), uv);
  ExpectColumnOfSlots(*f.Store, f.Letter);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Code(0), 3);

  SCOPED_TRACE("a record added");
  f.Store->AddRecord()[0] = uv;
  ExpectColumnOfSlots(*f.Store, f.Letter);

  SCOPED_TRACE("a slot written in place");
  f.Store->GetSourceRec(1)[0] = letters->GetUValue(letters->GetUVIndex(Variant("c")));
  f.Store->SlotsChanged();
  ExpectColumnOfSlots(*f.Store, f.Letter);

  SCOPED_TRACE("a value deleted");
  f.Store->GetSourceRec(4)[0] = nullptr;
  f.Store->SlotsChanged();
  ExpectColumnOfSlots(*f.Store, f.Letter);
  letters->Delete(letters->GetUVIndex(Variant("0")));
  ExpectColumnOfSlots(*f.Store, f.Letter);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Code(0), 2);

  SCOPED_TRACE("slots re-laid");
  f.Store->IndexColumn(f.Number);
  f.Store->AddField(0);  // the records' slots are now 1 and 2; 0 is empty
  ExpectColumnOfSlots(*f.Store, f.Letter);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Code(0), 0);
  f.Store->DeleteField(0);
  ExpectColumnOfSlots(*f.Store, f.Letter);
  ExpectColumnOfSlots(*f.Store, f.Number);
  EXPECT_EQ(f.Store->IndexColumn(f.Number)->Code(0), 2);

  SCOPED_TRACE("records from a stream");
  // Stored records have every slot.
  for (int32_t r = 0; r < f.Store->RecordsCount(); ++r)
    for (TpvxUVField* field : {f.Letter, f.Number})
      if (!f.Store->GetSourceRec(r)[field->Index()])
        f.Store->GetSourceRec(r)[field->Index()] = field->UniqueValues()->GetUValue(0);
  f.Store->SlotsChanged();
  TMemoryStream records;
  f.Store->SaveToStream(&records);
  records.SetPosition(0);
  f.Store->LoadFromStream(&records);
  ExpectColumnOfSlots(*f.Store, f.Letter);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter)->Count(), 10);
}

// Codes take the fewest bytes the dictionary's size allows; a field of
// numbers carries them by position and where its null is.
TEST(SourceHolder, SlotColumnWidthsAndNumbers) {
  for (int32_t values : {3, 254, 255, 300, 65534, 65535, 70000}) {
    SCOPED_TRACE(values);
    TTestCube cube;
    TpvxUVField* n = cube.AddField("N", pvdt_Integer);
    std::vector<Variant> all;
    for (int32_t i = values - 1; i >= 0; --i) all.push_back(Variant(i * 3));
    std::vector<PpvxCommonUV> entries;
    LoadValues(n->UniqueValues(), all, &entries);
    TpvxSourceHolder s(&cube);
    for (int32_t i = 0; i < values; ++i) s.AddRecord()[0] = entries[static_cast<size_t>(i)];
    s.AddRecord();
    const TpvxSlotColumn* c = s.IndexColumn(n, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Width(), values < 255 ? 1 : (values < 65535 ? 2 : 4));
    // The numbers by dictionary position (ascending), as the integers.
    ASSERT_NE(c->Numbers(), nullptr);
    ASSERT_EQ(c->NumberCount(), values);
    EXPECT_EQ(c->NumberType(), varInteger);
    EXPECT_TRUE(c->NarrowSumsFollowTheirEnd()) << "no value below 0";
    for (int32_t p = 0; p < values; ++p) ASSERT_EQ(c->Numbers()[p], 3.0 * p);
    EXPECT_EQ(c->Code(0), values) << "the largest value, read first";
    EXPECT_EQ(c->Code(values - 1), 1);
    EXPECT_EQ(c->Code(values), 0);
    ExpectColumnOfSlots(s, n);
  }

  TTestCube cube;
  TpvxUVField* amount = cube.AddField("Amount", pvdt_Double);
  std::vector<PpvxCommonUV> entries;
  LoadValues(amount->UniqueValues(), {Variant(2.5), Variant(), Variant(-1.0)}, &entries);
  TpvxSourceHolder s(&cube);
  for (PpvxCommonUV e : entries) s.AddRecord()[0] = e;
  EXPECT_EQ(s.IndexColumn(amount)->Numbers(), nullptr) << "not asked for";
  const TpvxSlotColumn* c = s.IndexColumn(amount, true);
  ASSERT_NE(c->Numbers(), nullptr);
  ASSERT_EQ(c->NumberCount(), 3);
  EXPECT_EQ(c->NullPosition(), 0);
  EXPECT_EQ(c->Code(1), 1) << "null first";
  EXPECT_EQ(c->Numbers()[c->Code(0) - 1], 2.5);
  EXPECT_EQ(c->Numbers()[c->Code(2) - 1], -1.0);
  PpvxCommonUV more = nullptr;
  amount->UniqueValues()->AddNewVarValue(Variant(1.0), more);
  c = s.IndexColumn(amount, true);
  EXPECT_EQ(c->NumberCount(), 4) << "the numbers follow the dictionary";
  EXPECT_EQ(c->Numbers()[c->Code(0) - 1], 2.5);
}

// Integers and dates come as numbers only where any sum of their records
// is exact as a double (the absolute values of all records within 2^53);
// a 32-bit column tells whether its sums leave 32 bits exactly when their
// end does (one sign, or every sum within 32 bits).
TEST(SourceHolder, IntegerAndDateNumbersWhereTheirSumsAreExact) {
  struct TCase {
    const char* Name;
    TpvxDataType Type;
    std::vector<Variant> Records;
    TVarType Expect;  // varEmpty: no numbers
    bool Narrow;
  };
  const int64_t p52 = int64_t{1} << 52;
  const TCase cases[] = {
      {"one sign past 2^31", pvdt_Integer, {Variant(2000000000), Variant(2000000000), Variant(7)}, varInteger, true},
      {"both signs within 2^31", pvdt_Integer, {Variant(-5), Variant(1000), Variant(-5)}, varInteger, true},
      {"both signs past 2^31",
       pvdt_Integer,
       {Variant(-2000000000), Variant(2000000000), Variant(1)},
       varInteger,
       false},
      {"64-bit within 2^53",
       pvdt_LargeInteger,
       {Variant::FromInt64(p52), Variant::FromInt64(-p52 + 1)},
       varInt64,
       false},
      {"64-bit past 2^53 together",
       pvdt_LargeInteger,
       {Variant::FromInt64(p52), Variant::FromInt64(p52 + 2)},
       varEmpty,
       false},
      {"64-bit value past 2^53", pvdt_LargeInteger, {Variant::FromInt64(int64_t{1} << 60)}, varEmpty, false},
      {"days", pvdt_Date, {Variant::FromDate(45000.0), Variant::FromDate(45001.0)}, varDate, false},
      {"date-times", pvdt_DateTime, {Variant::FromDate(45000.25), Variant::FromDate(45001.5)}, varDate, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TTestCube cube;
    TpvxUVField* f = cube.AddField("N", k.Type);
    std::vector<PpvxCommonUV> entries;
    LoadValues(f->UniqueValues(), k.Records, &entries);
    TpvxSourceHolder s(&cube);
    for (PpvxCommonUV e : entries) s.AddRecord()[0] = e;
    const TpvxSlotColumn* c = s.IndexColumn(f, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->NumberType(), k.Expect);
    if (k.Expect == varEmpty) {
      EXPECT_EQ(c->Numbers(), nullptr);
      continue;
    }
    ASSERT_NE(c->Numbers(), nullptr);
    for (size_t r = 0; r < k.Records.size(); ++r)
      EXPECT_EQ(c->Numbers()[c->Code(static_cast<int32_t>(r)) - 1], k.Records[r].AsDouble()) << r;
    if (k.Expect == varInteger) {
      EXPECT_EQ(c->NarrowSumsFollowTheirEnd(), k.Narrow);
    }
  }
}

// Each record's number comes with the column only when every record holds
// one; a reader holding the column keeps it whole when the store lets its
// columns go.
TEST(SourceHolder, RecordNumbersOnlyWhereEveryRecordHoldsOne) {
  TTestCube cube;
  TpvxUVField* amount = cube.AddField("Amount", pvdt_Double);
  std::vector<PpvxCommonUV> entries;
  LoadValues(amount->UniqueValues(), {Variant(2.5), Variant(-1.0), Variant(), Variant(7.0)}, &entries);
  TpvxSourceHolder s(&cube);
  for (PpvxCommonUV e : {entries[0], entries[1], entries[0], entries[3]}) s.AddRecord()[0] = e;
  std::shared_ptr<const TpvxSlotColumn> c = s.RecordNumbersColumn(amount);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->RecordNumbers(), nullptr);
  EXPECT_EQ(std::vector<double>(c->RecordNumbers(), c->RecordNumbers() + 4),
            (std::vector<double>{2.5, -1.0, 2.5, 7.0}));
  EXPECT_EQ(s.IndexColumn(amount), c.get()) << "kept as the field's column";
  s.SlotsChanged();
  EXPECT_EQ(c->RecordNumbers()[3], 7.0) << "still whole for its holder";
  EXPECT_EQ(c->Code(1), entries[1]->Index + 1);

  // A null or an empty slot: no numbers per record.
  s.AddRecord()[0] = entries[2];
  EXPECT_EQ(s.RecordNumbersColumn(amount)->RecordNumbers(), nullptr);
  TpvxSourceHolder empty(&cube);
  empty.AddRecord()[0] = entries[0];
  empty.AddRecord();
  EXPECT_EQ(empty.RecordNumbersColumn(amount)->RecordNumbers(), nullptr);
  // Not a double field: nothing.
  TpvxUVField* n = cube.AddField("N", pvdt_Integer);
  EXPECT_EQ(empty.RecordNumbersColumn(n), nullptr) << "no slot in a store made before the field";
}

// Columns asked for together are read in one pass and are the ones asked
// for one at a time; a field asked twice gets its one column.
TEST(SourceHolder, SeveralSlotColumnsAtOnce) {
  TFixture f({{"b", 20}, {"a", 10}, {"c", 30}, {"a", 30}});
  f.Store->IndexColumn(f.Number);  // current already: kept as it is
  const std::vector<const TpvxSlotColumn*> got = f.Store->IndexColumns({f.Letter, nullptr, f.Number, f.Letter});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(got[0], got[3]);
  EXPECT_EQ(got[0], f.Store->IndexColumn(f.Letter));
  EXPECT_EQ(got[2], f.Store->IndexColumn(f.Number));
  ExpectColumnOfSlots(*f.Store, f.Letter);
  ExpectColumnOfSlots(*f.Store, f.Number);
  // Past one block of records.
  TFixture big({});
  for (int32_t i = 0; i < 10000; ++i) {
    PpvxCUVArray rec = big.Store->AddRecord();
    big.Letter->UniqueValues()->AddNewVarValue(Variant(std::string(1, static_cast<char>('a' + i % 26))), rec[0]);
    big.Number->UniqueValues()->AddNewVarValue(Variant(i % 300), rec[1]);
  }
  big.Store->IndexColumns({big.Number, big.Letter});
  ExpectColumnOfSlots(*big.Store, big.Letter);
  ExpectColumnOfSlots(*big.Store, big.Number);
  EXPECT_EQ(big.Store->IndexColumn(big.Number)->Width(), 2);
}

// A record whose entry lies outside its dictionary reads as empty and the
// column says so; a field without a slot in the store has no column.
TEST(SourceHolder, SlotColumnsOfDisagreeingStores) {
  TFixture f({{"a", 1}, {"b", 2}});
  TpvxCommonUV stray{7};
  f.Store->GetSourceRec(1)[0] = &stray;
  f.Store->SlotsChanged();
  const TpvxSlotColumn* c = f.Store->IndexColumn(f.Letter);
  EXPECT_TRUE(c->Outside());
  EXPECT_EQ(c->Code(0), 1);
  EXPECT_EQ(c->Code(1), 0);
  TpvxSourceHolder narrow(&f.Cube, 1);
  EXPECT_EQ(narrow.IndexColumn(f.Number), nullptr);
  EXPECT_EQ(narrow.IndexColumn(nullptr), nullptr);
  f.Letter->Fields()->AddDatePathField(FieldProps("#Year_Letter", pvdt_Integer), odt_Year);
  EXPECT_EQ(f.Store->IndexColumn(f.Letter->Fields()->GetItem(0)), nullptr) << "a sub-field";
}

TEST(CubeDataColumns, UpdateFromTheFieldTree) {
  TTestCube cube;
  TpvxUVField* a = cube.AddField("A", pvdt_Date);
  a->Fields()->AddDatePathField(FieldProps("#Year_A", pvdt_Integer), odt_Year);
  TpvxUVField* b = cube.AddField("B", pvdt_String);
  TpvxCubeDataColumns cols;
  cols.Update(&cube);
  ASSERT_EQ(cols.GetCount(), 3);
  EXPECT_EQ(cols.GetAbsItem(0)->Field, a);
  EXPECT_EQ(cols.GetAbsItem(1)->Field, a->Fields()->GetItem(0));
  EXPECT_EQ(cols.GetAbsItem(2)->Field, b);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cols.GetAbsItem(i)->Visible);
    EXPECT_EQ(cols.GetAbsItem(i)->Width, 0);
  }
  cols.GetAbsItem(0)->Visible = false;
  cols.GetAbsItem(1)->Visible = false;
  EXPECT_EQ(cols.GetVisibleCount(), 1);
  EXPECT_EQ(cols.GetVisItem(0), cols.GetAbsItem(2));
  EXPECT_EQ(cols.GetVisItem(1), nullptr);
  EXPECT_EQ(cols.GetFieldItem(b), cols.GetAbsItem(2));
  TTestCube other;
  EXPECT_EQ(cols.GetFieldItem(other.AddField("X", pvdt_Integer)), nullptr);
  cols.Update(nullptr);
  EXPECT_EQ(cols.GetCount(), 0);
}

TEST(CubeDataColumns, CountAndSharing) {
  TpvxCubeDataColumns cols;
  cols.SetCount(3);
  cols.GetAbsItem(0)->Width = 50;
  cols.SetCount(5);
  EXPECT_EQ(cols.GetAbsItem(0)->Width, 50);
  EXPECT_EQ(cols.GetAbsItem(4)->Width, 0);
  EXPECT_TRUE(cols.GetAbsItem(4)->Visible);
  cols.SetCount(1);
  EXPECT_EQ(cols.GetCount(), 1);
  TpvxCubeDataColumns copy;
  copy.Assign(cols);
  copy.GetAbsItem(0)->Width = 77;  // the same columns
  EXPECT_EQ(cols.GetAbsItem(0)->Width, 77);
  copy.SetCount(2);  // now apart
  copy.GetAbsItem(0)->Width = 5;
  EXPECT_EQ(cols.GetAbsItem(0)->Width, 77);
  EXPECT_EQ(cols.GetCount(), 1);
}

// Every change of one list's count ends the sharing: the other list keeps
// its columns, whichever of the two changes and however.
TEST(CubeDataColumns, ACountChangeOfEitherListLeavesTheOtherWhole) {
  struct TCase {
    const char* Name;
    bool ChangeSource;
    std::function<void(TpvxCubeDataColumns&)> Change;
  };
  const TCase cases[] = {
      {"Clear of the copy", false, [](TpvxCubeDataColumns& L) { L.Clear(); }},
      {"Clear of the source", true, [](TpvxCubeDataColumns& L) { L.Clear(); }},
      {"SetCount(0)", false, [](TpvxCubeDataColumns& L) { L.SetCount(0); }},
      {"SetCount(5)", false, [](TpvxCubeDataColumns& L) { L.SetCount(5); }},
      {"Update(nil)", false, [](TpvxCubeDataColumns& L) { L.Update(nullptr); }},
      {"Unshare", false, [](TpvxCubeDataColumns& L) { L.Unshare(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxCubeDataColumns source, copy;
    source.SetCount(3);
    source.GetAbsItem(1)->Width = 40;
    source.GetAbsItem(2)->Visible = false;
    copy.Assign(source);
    TpvxCubeDataColumns& changed = c.ChangeSource ? source : copy;
    TpvxCubeDataColumns& kept = c.ChangeSource ? copy : source;
    c.Change(changed);
    ASSERT_EQ(kept.GetCount(), 3);
    EXPECT_EQ(kept.GetAbsItem(1)->Width, 40);
    EXPECT_EQ(kept.GetVisibleCount(), 2);
    // Apart for good: a change through either list stays in it.
    if (changed.GetCount() > 0) {
      changed.GetAbsItem(0)->Width = 9;
      EXPECT_EQ(kept.GetAbsItem(0)->Width, 0);
    }
  }
}

TEST(CubeTimeStat, ClearZeroesEveryCounter) {
  TpvxCubeTimeStat t;
  t.FullTime = t.DBOpenTime = t.DBCloseTime = t.OpenTime = t.DBMoveTime = t.DBGetDataTime = t.ConvertTime = t.SortTime =
      9;
  t.Clear();
  EXPECT_EQ(t.FullTime + t.DBOpenTime + t.DBCloseTime + t.OpenTime + t.DBMoveTime + t.DBGetDataTime + t.ConvertTime +
                t.SortTime,
            0u);
}
