/*
 * Builds fields for cube tests, fills their dictionaries and compares two field lists with their
 * records. A comparison goes from the list to each field, and there from the dictionary to the
 * records, so record entries can be compared by index once the captions at those indexes have
 * matched.
 */
#include "support_cube.h"

#include <gtest/gtest.h>

TpvxFieldProperties FieldProps(const std::string& AName, TpvxDataType AType, bool ACaseSensitive) {
  TpvxFieldProperties p;
  p.CubeFieldName = AName;
  p.CubeFieldDisplayLabel = AName + " label";
  p.DataType = AType;
  p.CaseSensitive = ACaseSensitive;
  p.NullStr = "(none)";
  p.Saved = true;
  return p;
}

TpvxUVField* TTestCube::AddField(const std::string& AName, TpvxDataType AType, bool ACaseSensitive) {
  int32_t i = Fields->AddStreamField(FieldProps(AName, AType, ACaseSensitive));
  return static_cast<TpvxUVField*>(Fields->GetItem(i));
}

std::string StreamBytes(TStream* S) {
  int64_t pos = S->Position();
  std::string out(static_cast<size_t>(S->Size()), '\0');
  S->SetPosition(0);
  if (!out.empty()) S->ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  // Puts the caller's position back, so a stream can be inspected halfway through its use.
  S->SetPosition(pos);
  return out;
}

void LoadValues(TpvxBaseUniqueValues* D, const std::vector<Variant>& AValues, std::vector<PpvxCommonUV>* AEntries) {
  D->SetLoading(true);
  for (const Variant& v : AValues) {
    PpvxCommonUV uv = nullptr;
    D->AddNewVarValue(v, uv);
    // Appends without clearing, so entries already in the vector stay in front.
    if (AEntries) AEntries->push_back(uv);
  }
  D->Sort(true);
  D->SetIndex();
  D->SetLoading(false);
  D->Recapacity();
}

void ExpectSameField(TpvxCommonField* FA, TpvxSourceHolder* HA, TpvxCommonField* FB, TpvxSourceHolder* HB,
                     int32_t ARecordStep) {
  SCOPED_TRACE(FA->CubeFieldName());
  EXPECT_EQ(FB->CubeFieldName(), FA->CubeFieldName());
  EXPECT_EQ(FB->DataType(), FA->DataType());
  TpvxBaseUniqueValues* da = FA->Dictionary();
  TpvxBaseUniqueValues* db = FB->Dictionary();
  // A fatal mismatch returns here, before the loop indexes both dictionaries by one count.
  ASSERT_EQ(db->Count(), da->Count());
  EXPECT_EQ(db->HasNull(), da->HasNull());
  for (int32_t k = 0; k < da->Count(); ++k) ASSERT_EQ(db->GetCaption(k), da->GetCaption(k)) << k;
  ASSERT_EQ(HB->RecordsCount(), HA->RecordsCount());
  // The step must be positive or the loop cannot advance; step 3 over 10 records checks 0, 3, 6
  // and 9.
  for (int32_t r = 0; r < HA->RecordsCount(); r += ARecordStep)
    ASSERT_EQ(HB->GetUniqueValueIndex(r, FB), HA->GetUniqueValueIndex(r, FA)) << r;
}

void ExpectSameFields(TpvxMasterFields* FA, TpvxSourceHolder* HA, TpvxMasterFields* FB, TpvxSourceHolder* HB,
                      int32_t ARecordStep) {
  ASSERT_EQ(FB->Count(), FA->Count());
  // A fatal failure inside the call ends only that field's comparison; the later fields are still
  // compared.
  for (int32_t i = 0; i < FA->Count(); ++i) ExpectSameField(FA->GetItem(i), HA, FB->GetItem(i), HB, ARecordStep);
}
