// Data-type processors: tables, hashes, comparison, conversion and the
// bytes of one value in cube files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "cube/pvxbcd.h"
#include "cube/pvxuniquevalue.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxstreams.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "support_cube.h"

namespace {

// Creates a processor that stands alone, with a null pointer passed to Create, and is deleted by
// the unique_ptr. Tests that need a null entry or a case rule take the processor of a dictionary
// or a cube field instead.
std::unique_ptr<TpvxDataTypeProcessor> Make(TpvxDataType T) {
  return std::unique_ptr<TpvxDataTypeProcessor>(cpvProcessorMap(T)->Create(nullptr));
}

std::string Hex(const std::string& S) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte such as C8 would be negative,
  // and c >> 4 would index before the start of the digit table.
  for (unsigned char c : S) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The byte form of one value, through a dictionary entry.
std::string Bytes(TpvxDataType T, const Variant& V) {
  auto p = Make(T);
  // The entry starts without a value and is filled by SetVariantValue, so these tests cover that
  // conversion together with the writing. The entry must be freed by the processor that made it,
  // before the processor itself goes away.
  PpvxCommonUV uv = p->NewUValue(nullptr);
  p->SetVariantValue(uv, V);
  TMemoryStream s;
  p->SaveToStream(uv, &s);
  p->FreeUValue(uv);
  return Hex(StreamBytes(&s));
}

}  // namespace

TEST(Processors, TablesPerDataType) {
  struct Row {
    TpvxDataType Type;
    const char* Class;
    uint16_t Buckets;
    TVarType Var;
    const char* Name;
  } rows[] = {
      {pvdt_Error, "TpvxNotImplementedDTP", 251, varError, "Error"},
      {pvdt_NotImplemented, "TpvxNotImplementedDTP", 251, varError, "NotImplemented"},
      {pvdt_Integer, "TpvxIntegerDTP", 65521, varInteger, "Integer"},
      {pvdt_Byte, "TpvxByteDTP", 256, varByte, "Byte"},
      {pvdt_Word, "TpvxWordDTP", 65521, varWord, "Word"},
      {pvdt_DateTime, "TpvxDateTimeDTP", 65521, varDate, "DateTime"},
      {pvdt_Date, "TpvxDateDTP", 65521, varDate, "Date"},
      {pvdt_Time, "TpvxTimeDTP", 65521, varDate, "Time"},
      {pvdt_SmallInteger, "TpvxSmallIntDTP", 65521, varSmallint, "SmallInteger"},
      {pvdt_LargeInteger, "TpvxLargeIntDTP", 65521, varInt64, "LargeInteger"},
      {pvdt_Double, "TpvxDoubleDTP", 65521, varDouble, "Double"},
      {pvdt_BCD, "TpvxBCDDTP", 65521, varDouble, "BCD"},
      {pvdt_String, "TpvxStringDTP", 65521, varString, "String"},
      {pvdt_WideString, "TpvxWideStringDTP", 65521, varOleStr, "WideString"},
      {pvdt_Boolean, "TpvxBooleanDTP", 65521, varBoolean, "Boolean"},
      {pvdt_Currency, "TpvxCurrencyDTP", 65521, varDouble, "Currency"},
      {pvdt_TimeStamp, "TpvxNotImplementedDTP", 251, varDate, "TimeStamp"},
  };
  // All four tables are indexed by the data type, so a row that is missing or out of place would
  // show up as wrong names and counts for the types after it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_STREQ(cpvProcessorMap(r.Type)->ClassName, r.Class);
    EXPECT_EQ(CHashBucketSize[r.Type], r.Buckets);
    EXPECT_EQ(DataTypeToVarType[r.Type], r.Var);
    EXPECT_STREQ(cpvDataTypeNames[r.Type], r.Name);
    // A dictionary's processor takes its bucket count from the table.
    TpvxBaseUniqueValues uv(nullptr, false, nullptr, r.Type);
    EXPECT_EQ(uv.DataTypeProcessor()->HashBucketSize(), r.Buckets);
  }
}

TEST(Processors, HashesOfTheExamples) {
  // Hash works on a loose value, not on an entry. ToPointer allocates that value and the caller
  // has to release it with pvxFreeValue.
  auto hashOf = [](TpvxDataType T, const Variant& V) {
    auto p = Make(T);
    void* v = p->ToPointer(V);
    uint32_t h = p->Hash(v);
    pvxFreeValue(v);
    return h;
  };
  // Small and large integers hash by their magnitude, so -5 gives 5.
  EXPECT_EQ(hashOf(pvdt_SmallInteger, Variant(-5)), 5u);
  EXPECT_EQ(hashOf(pvdt_LargeInteger, Variant(-5)), 5u);
  // A plain integer is hashed as its unsigned 32-bit pattern instead. 65536 leaves 15 when divided
  // by 65521, so 2^32 leaves 15 * 15 = 225, and one less is 224.
  EXPECT_EQ(hashOf(pvdt_Integer, Variant(-1)), 224u);   // 4294967295 mod 65521
  EXPECT_EQ(hashOf(pvdt_Boolean, Variant(true)), 14u);  // 65535 mod 65521
  // A true flag read from a file (255) compares equal to it and hashes alike.
  {
    auto p = Make(pvdt_Boolean);
    TMemoryStream s;
    WriteByte(&s, 255);
    s.SetPosition(0);
    void* v = p->LoadValueFromStream(&s);
    EXPECT_EQ(p->Hash(v), 14u);
    pvxFreeValue(v);
  }
  // A byte is its own bucket, as there are 256 of them. A word wraps at 65521: 65530 - 65521 = 9.
  EXPECT_EQ(hashOf(pvdt_Byte, Variant(200)), 200u);
  EXPECT_EQ(hashOf(pvdt_Word, Variant(65530)), 9u);
  // Every hash stays below the bucket count.
  for (double d : {1.5, -1e300, 123456.789, -0.25}) EXPECT_LT(hashOf(pvdt_Double, Variant(d)), 65521u);
}

TEST(Processors, BooleanFlagsCompareAsTruthValues) {
  auto p = Make(pvdt_Boolean);
  PpvxCommonUV a = p->NewUValue(nullptr), b = p->NewUValue(nullptr), f = p->NewUValue(nullptr);
  uint16_t one = 1, all = 65535;
  // The value of an entry begins 4 bytes into it. Writing there directly gives two different bit
  // patterns for true, 1 and 65535, which must still compare as equal.
  std::memcpy(reinterpret_cast<uint8_t*>(a) + 4, &one, 2);
  std::memcpy(reinterpret_cast<uint8_t*>(b) + 4, &all, 2);
  EXPECT_EQ(p->Compare(a, b), 0);
  // Nothing was written into f, so it reads as false, and false sorts before true.
  EXPECT_EQ(p->Compare(f, a), -1);
  EXPECT_EQ(p->Compare(a, f), 1);
  for (auto* x : {a, b, f}) p->FreeUValue(x);
}

TEST(Processors, ByteFormOfEveryType) {
  // Numbers are written with the low byte first.
  EXPECT_EQ(Bytes(pvdt_Integer, Variant(0x01020304)), "04 03 02 01");
  EXPECT_EQ(Bytes(pvdt_Byte, Variant(200)), "C8");
  EXPECT_EQ(Bytes(pvdt_Word, Variant(0x1234)), "34 12");
  EXPECT_EQ(Bytes(pvdt_SmallInteger, Variant(-2)), "FE FF");
  // Bit 40 is the lowest bit of the sixth byte, which is why the 01 follows five zero bytes.
  EXPECT_EQ(Bytes(pvdt_LargeInteger, Variant(static_cast<long long>(1) << 40)), "00 00 00 00 00 01 00 00");
  EXPECT_EQ(Bytes(pvdt_Double, Variant(1.5)), "00 00 00 00 00 00 F8 3F");
  // Currency values are doubles in the file, not scaled integers.
  EXPECT_EQ(Bytes(pvdt_Currency, Variant(1.5)), "00 00 00 00 00 00 F8 3F");
  EXPECT_EQ(Bytes(pvdt_DateTime, VarFromDateTime(1.5)), "00 00 00 00 00 00 F8 3F");
  // A date is stored as a whole day number in 4 bytes, and date-time 0.0 is day 693594, or 0A955A
  // in hex.
  EXPECT_EQ(Bytes(pvdt_Date, VarFromDateTime(0.0)), "5A 95 0A 00");  // 693594
  // A time is stored as milliseconds since midnight: half of 86400000 is 43200000, or 02932E00 in
  // hex.
  EXPECT_EQ(Bytes(pvdt_Time, VarFromDateTime(0.5)), "00 2E 93 02");  // 43200000 ms
  // The flag takes a single byte in the file although an entry holds it in two, hence FF and not
  // FF FF.
  EXPECT_EQ(Bytes(pvdt_Boolean, Variant(true)), "FF");
  EXPECT_EQ(Bytes(pvdt_Boolean, Variant(false)), "00");
  // Texts carry a 2-byte length and no terminator, so the empty text still takes two bytes.
  EXPECT_EQ(Bytes(pvdt_String, Variant("ab")), "02 00 61 62");
  EXPECT_EQ(Bytes(pvdt_String, Variant("")), "00 00");
  // The length of a wide text counts characters and not bytes: 2 is followed by four bytes.
  EXPECT_EQ(Bytes(pvdt_WideString, Variant(u"ab")), "02 00 61 00 62 00");
  EXPECT_EQ(Bytes(pvdt_NotImplemented, Variant(5)), "");
  // BCD: precision, sign and places, 32 bytes of packed digits.
  std::string bcd = Bytes(pvdt_BCD, Variant("-12.5"));
  // -12.5 has three digits, hence 03. The second byte joins the sign, 80, with one decimal place,
  // giving 81. The digits are packed two to a byte from the left, so 125 becomes 12 50. Six bytes
  // in hex with blanks between them take 17 characters.
  EXPECT_EQ(bcd.substr(0, 17), "03 81 12 50 00 00");
  // 34 bytes are the two leading ones plus 32 of digits, written here as three characters each
  // except for the last.
  EXPECT_EQ(bcd.size(), 34u * 3 - 1);
}

TEST(Processors, ValuesOfEveryTypeRoundTripThroughTheByteForm) {
  struct Row {
    TpvxDataType Type;
    Variant Value;
  } rows[] = {
      {pvdt_Integer, Variant(-123456789)},
      {pvdt_Integer, Variant(0)},
      {pvdt_Byte, Variant(255)},
      {pvdt_Word, Variant(65535)},
      {pvdt_SmallInteger, Variant(-32768)},
      {pvdt_LargeInteger, Variant(-9000000000000LL)},
      {pvdt_Double, Variant(-2.5e-300)},
      {pvdt_Double, Variant(3.141592653589793)},
      {pvdt_Currency, Variant(1234.5678)},
      {pvdt_DateTime, VarFromDateTime(45000.75)},
      {pvdt_Date, VarFromDateTime(45000.0)},
      {pvdt_Date, VarFromDateTime(-600000.0)},
      {pvdt_Time, VarFromDateTime(0.999)},
      {pvdt_BCD, Variant("123456789012345678.25")},
      {pvdt_BCD, Variant(-7)},
      {pvdt_Boolean, Variant(true)},
      {pvdt_Boolean, Variant(false)},
      {pvdt_String, Variant("Grüße, 世界")},
      {pvdt_String, Variant("")},
      {pvdt_WideString, Variant(u"Ωmega \U0001F600")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(cpvDataTypeNames[r.Type]) + " " + VarToStr(r.Value));
    auto p = Make(r.Type);
    // NewUValue takes over the block from ToPointer, so freeing the entry is enough;
    // NewUValueCopy, used further down, leaves the block with the caller.
    PpvxCommonUV uv = p->NewUValue(p->ToPointer(r.Value));
    TMemoryStream s;
    p->SaveToStream(uv, &s);
    // The value is written twice because it is read back in two ways: once as an entry and once as
    // a loose value.
    p->SaveToStream(uv, &s);
    s.SetPosition(0);
    PpvxCommonUV back = p->LoadFromStream(&s);
    void* loose = p->LoadValueFromStream(&s);
    // Ending exactly at the last byte shows that both ways of reading consume as much as
    // SaveToStream writes.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(p->Compare(uv, back), 0);
    EXPECT_EQ(p->CompareForInsert(uv, loose), 0);
    // A value read from a file must land in the same bucket as the original, or a lookup in the
    // dictionary would miss it.
    EXPECT_EQ(p->Hash(loose), [&] {
      void* orig = p->ToPointer(r.Value);
      uint32_t h = p->Hash(orig);
      pvxFreeValue(orig);
      return h;
    }());
    EXPECT_EQ(VarCompareValue(p->AsVariant(uv), p->AsVariant(back)), vrEqual);
    // The Variant has the type that the table lists for the data type, whatever type the source
    // value had.
    EXPECT_EQ(VarType(p->AsVariant(back)), DataTypeToVarType[r.Type]);
    pvxFreeValue(loose);
    p->FreeUValue(uv);
    p->FreeUValue(back);
  }
}

TEST(Processors, NegativeZeroAndNaNAreOneValueEach) {
  auto p = Make(pvdt_Double);
  double nan = std::numeric_limits<double>::quiet_NaN();
  // This NaN is negated, so its sign bit differs from the first one. Hashing the raw bytes would
  // put the two into different buckets.
  double other_nan = -std::numeric_limits<double>::quiet_NaN();
  void* pz = p->ToPointer(Variant(0.0));
  void* nz = p->ToPointer(Variant(-0.0));
  EXPECT_EQ(p->Hash(pz), p->Hash(nz));
  // The entry is made from -0.0 on purpose, to show that the sign is already gone from the stored
  // value.
  PpvxCommonUV z = p->NewUValue(nz);
  EXPECT_EQ(p->CompareForInsert(z, pz), 0);
  EXPECT_FALSE(std::signbit(p->AsVariant(z).AsDouble()));  // stored as 0.0
  PpvxCommonUV n1 = p->NewUValue(p->ToPointer(Variant(nan)));
  void* n2 = p->ToPointer(Variant(other_nan));
  EXPECT_EQ(p->CompareForInsert(n1, n2), 0);
  EXPECT_EQ(p->Hash(n2), [&] {
    void* x = p->ToPointer(Variant(nan));
    uint32_t h = p->Hash(x);
    pvxFreeValue(x);
    return h;
  }());
  // NaN after every number, consistently from both sides.
  PpvxCommonUV big = p->NewUValue(p->ToPointer(Variant(1e308)));
  // Both NaN < x and NaN > x are false, so a comparison built on these alone would call NaN equal
  // to 1e308 and break the sort order.
  EXPECT_EQ(p->Compare(n1, big), 1);
  EXPECT_EQ(p->Compare(big, n1), -1);
  EXPECT_EQ(p->Compare(n1, z), 1);
  EXPECT_EQ(p->Compare(n1, n1), 0);
  // These two were only compared and hashed, so they are still loose and are released one by one.
  // The blocks given to NewUValue go with their entries.
  pvxFreeValue(pz);
  pvxFreeValue(n2);
  for (auto* x : {z, n1, big}) p->FreeUValue(x);
}

TEST(Processors, TextsThatCompareEqualHashEqual) {
  TTestCube cube;
  // The last argument is the case rule: false makes texts that differ only by case one value, true
  // keeps them apart. Fields of a cube are used here because the processor takes this rule from
  // its field.
  TpvxUVField* ci = cube.AddField("ci", pvdt_String, false);
  TpvxUVField* cs = cube.AddField("cs", pvdt_String, true);
  TpvxUVField* wci = cube.AddField("wci", pvdt_WideString, false);
  // The pairs go beyond plain ASCII case: ß against SS, a ligature, full-width letters and
  // accented letters. "abc" and "abd" are there as texts that really differ.
  struct Pair {
    const char* A;
    const char* B;
  } pairs[] = {
      {"Hello", "hELLO"},        {"straße", "STRASSE"}, {"ﬁsh", "FISH"}, {"Ａｂｃ", "abc"},
      {"e\xCC\x81", "\xC3\xA9"}, {"\xE2\x84\xAA", "K"}, {"abc", "abd"},  {"", ""},
      {"İstanbul", "istanbul"},  {"ǅ", "dž"},
  };
  for (TpvxUVField* f : {ci, cs}) {
    TpvxDataTypeProcessor* p = f->UniqueValues()->DataTypeProcessor();
    for (const Pair& pr : pairs) {
      SCOPED_TRACE(std::string(f->CubeFieldName()) + ": " + pr.A + " / " + pr.B);
      void* a = p->ToPointer(Variant(pr.A));
      void* b = p->ToPointer(Variant(pr.B));
      PpvxCommonUV ea = p->NewUValueCopy(a ? a : nullptr);
      // The rule runs one way: values that compare equal must share a hash, while different values
      // may share one too. Pairs that the field's case rule keeps apart are therefore passed over,
      // as is a text for which ToPointer gives no block.
      if (a && p->CompareForInsert(ea, b) == 0) {
        EXPECT_EQ(p->Hash(a), p->Hash(b));
      }
      p->FreeUValue(ea);
      pvxFreeValue(a);
      pvxFreeValue(b);
    }
  }
  // Without case, texts that differ only by case meet; with case they differ.
  TpvxDataTypeProcessor* pci = ci->UniqueValues()->DataTypeProcessor();
  TpvxDataTypeProcessor* pcs = cs->UniqueValues()->DataTypeProcessor();
  void* lower = pci->ToPointer(Variant("hello"));
  PpvxCommonUV upper = pci->NewUValue(pci->ToPointer(Variant("HELLO")));
  EXPECT_EQ(pci->CompareForInsert(upper, lower), 0);
  PpvxCommonUV lowerEntry = pci->NewUValueCopy(lower);
  // Compare still tells the two entries apart on a field without case; it is CompareForInsert that
  // treats them as one value.
  EXPECT_NE(pci->Compare(upper, lowerEntry), 0);
  pci->FreeUValue(lowerEntry);
  // The entry was made by the other processor. That works because both handle the same kind of
  // text and differ only in the case rule.
  EXPECT_NE(pcs->CompareForInsert(upper, lower), 0);
  EXPECT_NE(pcs->Hash(lower), [&] {
    void* u = pcs->ToPointer(Variant("HELLO"));
    uint32_t h = pcs->Hash(u);
    pvxFreeValue(u);
    return h;
  }());
  pvxFreeValue(lower);
  pci->FreeUValue(upper);
  // Wide texts follow the same rules.
  TpvxDataTypeProcessor* pw = wci->UniqueValues()->DataTypeProcessor();
  void* w1 = pw->ToPointer(Variant(u"GRÜSSE ΣΟΦΊΑ"));
  void* w2 = pw->ToPointer(Variant(u"grüsse σοφία"));
  PpvxCommonUV ew = pw->NewUValueCopy(w1);
  EXPECT_EQ(pw->CompareForInsert(ew, w2), 0);
  EXPECT_EQ(pw->Hash(w1), pw->Hash(w2));
  pw->FreeUValue(ew);
  pvxFreeValue(w1);
  pvxFreeValue(w2);
}

TEST(Processors, ConversionsThatFail) {
  auto bcd = Make(pvdt_BCD);
  PpvxCommonUV b = bcd->NewUValue(bcd->ToPointer(Variant(5)));
  // A value that cannot be converted resets the entry, here from 5 to 0, and does not keep the old
  // number.
  bcd->SetVariantValue(b, Null());
  EXPECT_DOUBLE_EQ(bcd->AsVariant(b).AsDouble(), 0.0);
  EXPECT_EQ(bcd->ToPointer(Variant("not a number")), nullptr);
  bcd->FreeUValue(b);

  auto s = Make(pvdt_String);
  PpvxCommonUV t = s->NewUValue(s->ToPointer(Variant("x")));
  s->SetVariantValue(t, Null());
  // For a text the failed conversion leaves the entry without any block, the same state as a new
  // entry made from a null pointer.
  EXPECT_EQ(TpvxPointerDTP::BlockOf(t), nullptr);
  EXPECT_EQ(s->AsVariant(t).AsString(), "");  // no text reads as the empty text, not Null
  EXPECT_FALSE(s->AsVariant(t).IsNull());
  s->FreeUValue(t);
  PpvxCommonUV none = s->NewUValue(nullptr);
  EXPECT_EQ(TpvxPointerDTP::BlockOf(none), nullptr);
  s->FreeUValue(none);

  auto i = Make(pvdt_Integer);
  // A null pointer is how ToPointer reports failure for integers, for a bad text as well as for
  // Null and Unassigned.
  EXPECT_EQ(i->ToPointer(Variant("abc")), nullptr);
  EXPECT_EQ(i->ToPointer(Null()), nullptr);
  EXPECT_EQ(i->ToPointer(Unassigned()), nullptr);
  PpvxCommonUV iv = i->NewUValue(nullptr);
  i->SetVariantValue(iv, Variant("abc"));
  EXPECT_EQ(i->AsVariant(iv).AsInteger(), 0);
  i->FreeUValue(iv);

  // Dates and times let the conversion error of ToPointer through.
  auto d = Make(pvdt_Date);
  EXPECT_THROW(d->ToPointer(Null()), EVariantTypeCastError);
  PpvxCommonUV dv = d->NewUValue(d->ToPointer(VarFromDateTime(100.0)));
  // SetVariantValue does not pass the error on as ToPointer does. The stored day goes from 693694,
  // which is 693594 + 100, to 0.
  d->SetVariantValue(dv, Null());
  int32_t day = -1;
  // The raw day is read from the entry, because the test is about the stored number and not about
  // its conversion to a date.
  std::memcpy(&day, reinterpret_cast<uint8_t*>(dv) + 4, 4);
  EXPECT_EQ(day, 0);
  d->FreeUValue(dv);
}

TEST(Processors, NotImplementedValues) {
  TpvxBaseUniqueValues uv(nullptr, false, nullptr, pvdt_NotImplemented);
  TpvxDataTypeProcessor* p = uv.DataTypeProcessor();
  PpvxCommonUV a = p->NewUValue(nullptr), b = p->NewUValue(nullptr);
  // These entries carry no value, so any two of them are equal, and writing one adds no bytes to a
  // stream.
  EXPECT_EQ(p->Compare(a, b), 0);
  EXPECT_EQ(p->Hash(nullptr), 0u);
  EXPECT_EQ(p->GetCaption(a), "NotImplementedUniqueValue");
  TMemoryStream s;
  p->SaveToStream(a, &s);
  EXPECT_EQ(s.Size(), 0);
  p->FreeUValue(a);
  p->FreeUValue(b);
  PpvxCommonUV n;
  // Adding a null pointer creates the null entry of the dictionary, and its caption comes from the
  // dictionary instead of the fixed text above.
  uv.AddNewValue(nullptr, n);
  EXPECT_EQ(p->GetCaption(n), uv.GetNullCaption());
}

TEST(Processors, IsNullOnlyForTheDictionarysNullEntry) {
  TpvxBaseUniqueValues uv(nullptr, false, nullptr, pvdt_Integer);
  PpvxCommonUV nullEntry, zero;
  // Null is an entry of its own. It must not be confused with the number 0, which is added next to
  // it as an ordinary value.
  uv.AddNewValue(nullptr, nullEntry);
  uv.AddNewValue(uv.VarValueToPointer(Variant(0)), zero);
  EXPECT_TRUE(uv.DataTypeProcessor()->IsNull(nullEntry));
  EXPECT_FALSE(uv.DataTypeProcessor()->IsNull(zero));
  EXPECT_TRUE(uv.GetValueAsVariant(nullEntry).IsNull());
  EXPECT_EQ(uv.GetValueAsVariant(zero).AsInteger(), 0);
}

TEST(Processors, Helpers) {
  EXPECT_DOUBLE_EQ(TimeToDateTime(43200000), 0.5);
  EXPECT_DOUBLE_EQ(DateToDateTime(693594), 0.0);
  EXPECT_EQ(GetTimeStampDate(0.0), 693594);
  // A quarter of the 86400000 milliseconds of a day is 21600000.
  EXPECT_EQ(GetTimeStampTime(0.25), 21600000);
  EXPECT_EQ(cpvFieldTypeToDataType(ftMemo), pvdt_String);
  EXPECT_EQ(cpvFieldTypeToDataType(ftAutoInc), pvdt_Integer);
  EXPECT_EQ(cpvFieldTypeToDataType(ftTimeStamp), pvdt_DateTime);
  EXPECT_EQ(cpvFieldTypeToDataType(ftFMTBcd), pvdt_BCD);
  EXPECT_EQ(cpvFieldTypeToDataType(ftGuid), pvdt_NotImplemented);
  EXPECT_FALSE(pvFieldTypeRealized(ftBlob));
  EXPECT_TRUE(pvFieldTypeRealized(ftLargeint));
  EXPECT_TRUE(pvFieldClassCanGetData("tFibDateField"));
  EXPECT_FALSE(pvFieldClassCanGetData("TFloatField"));
  // The date-time native buffer holds milliseconds of the time stamp.
  double ms = TimeStampToMSecs(DateTimeToTimeStamp(45000.5));
  // The buffer is rewritten in place: the same 8 bytes go in as milliseconds and come out as the
  // date-time 45000.5.
  TpvxDateTimeDTP::Class()->Prototype()->CorrectBuffer(&ms);
  EXPECT_DOUBLE_EQ(ms, 45000.5);
}

TEST(Processors, OwnDisplayFormatIsDroppedWhenItEqualsTheDefault) {
  auto p = Make(pvdt_Double);
  TpvxFormat* def = p->GetDisplayFormat();
  ASSERT_NE(def, nullptr);
  // The pointers are the same: without a format of its own the processor hands out the shared
  // default and not a copy.
  EXPECT_EQ(def, pvDefaultSettingsStore()->Format()->DefaultFormatByType(pvdt_Double));
  TpvxFormat other;
  other.TypeFormat()->SetKind(fkNumeric);
  other.TypeFormat()->SetFormatStr("%.3f");
  p->SetDisplayFormat(&other);
  EXPECT_TRUE(p->HasOwnDisplayFormat());
  EXPECT_NE(p->GetDisplayFormat(), def);
  EXPECT_FALSE(def->Equal(&other));  // the default stays as it was
  // Setting a format equal to the default removes the own one, so the processor follows the shared
  // default again.
  p->SetDisplayFormat(def);
  EXPECT_FALSE(p->HasOwnDisplayFormat());
  EXPECT_EQ(p->GetDisplayFormat(), def);
}

TEST(Processors, BCDArithmetic) {
  TBCD a, b;
  // Trailing zeros change the precision and the number of places but not the value, so 1.0 and
  // 1.00 must compare as equal.
  ASSERT_TRUE(TryStrToBCD("1.0", a));
  ASSERT_TRUE(TryStrToBCD("1.00", b));
  EXPECT_EQ(BCDCompare(a, b), 0);
  ASSERT_TRUE(TryStrToBCD("-0", a));
  ASSERT_TRUE(TryStrToBCD("0.000", b));
  EXPECT_EQ(BCDCompare(a, b), 0);
  ASSERT_TRUE(TryStrToBCD("-3.5", a));
  ASSERT_TRUE(TryStrToBCD("-3.25", b));
  // The decimal places have to be lined up, 3.50 against 3.25, and for negative numbers the larger
  // magnitude is the smaller value.
  EXPECT_LT(BCDCompare(a, b), 0);
  ASSERT_TRUE(TryStrToBCD("1e3", a));
  EXPECT_EQ(BCDToStr(a), "1000");
  EXPECT_DOUBLE_EQ(BCDToDouble(VarToBCD(Variant(Currency::FromDouble(-12.3456)))), -12.3456);
  EXPECT_FALSE(TryStrToBCD("1.2.3", a));
  // 32 bytes of packed digits hold 64 digits, so a number of 70 digits is refused and not cut off.
  EXPECT_FALSE(TryStrToBCD(std::string(70, '9'), a));
  EXPECT_THROW(VarToBCD(Null()), EVariantTypeCastError);
}
