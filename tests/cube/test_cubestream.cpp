// Cube payloads written and read back: fields, dictionaries, records,
// custom captions, groups and slice layouts at every compression level,
// and damaged payloads refused.
#include <gtest/gtest.h>

#include <random>

#include "cube/pvxcubestream.h"
#include "cube/pvxgroups.h"
#include "cube/pvxslicesmanager.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "support_cube.h"

using enum TCompressionLevel;

namespace {

// Content points to the Cube and Holder beside it, so a copied sample would still refer to the
// members of its source. Cube is declared before Holder because Holder is built from its address.
struct TSample {
  TTestCube Cube;
  TpvxSourceHolder Holder{&Cube};
  TpvxCubeStreamContent Content;

  TSample() {
    Content.Cube = &Cube;
    Content.Holder = &Holder;
  }
  TpvxBaseUniqueValues* Dict(int32_t I) { return Cube.Fields->GetItem(I)->Dictionary(); }
};

// Three fields, 200 records with a null among the texts.
void Fill(TSample& S) {
  TpvxUVField* fs[] = {S.Cube.AddField("Region", pvdt_String), S.Cube.AddField("Qty", pvdt_Integer),
                       S.Cube.AddField("Day", pvdt_Date)};
  // The dictionaries must exist and be in loading mode before the record loop adds values to them.
  for (TpvxUVField* f : fs) {
    f->CreateUVs();
    f->UniqueValues()->SetLoading(true);
  }
  S.Holder.AddFields(3);
  const char* regions[] = {"North", "South", "East", "West"};
  std::mt19937 rng(7);
  // Records 0, 17, ... 187 get a null region, 12 of 200. The fixed seed makes the same cube on
  // each run, which lets tests name values by their index.
  for (int r = 0; r < 200; ++r) {
    PpvxCUVArray rec = S.Holder.AddRecord();
    Variant region = r % 17 == 0 ? Variant() : Variant(regions[rng() % 4]);
    fs[0]->UniqueValues()->AddNewVarValue(region, rec[0]);
    fs[1]->UniqueValues()->AddNewVarValue(Variant(int(rng() % 50)), rec[1]);
    // Offsets 0 to 399 run from 1 January 2020 to 3 February 2021, so the days span two years.
    fs[2]->UniqueValues()->AddNewVarValue(Variant::FromDate(EncodeDate(2020, 1, 1) + rng() % 400), rec[2]);
  }
  // Runs after the last record. Sorting gives the dictionary its final order, with null at index 0
  // and "East" at 1 for the regions, and the tests address values by these indexes.
  for (TpvxUVField* f : fs) {
    TpvxBaseUniqueValues* d = f->UniqueValues();
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    d->Recapacity();
  }
  S.Holder.Recapacity();
  S.Content.Caption = "Orders";
  S.Content.Description = "Sample orders";
}

void ExpectSameCube(TSample& A, TSample& B) {
  EXPECT_EQ(B.Content.Caption, A.Content.Caption);
  EXPECT_EQ(B.Content.Description, A.Content.Description);
  ExpectSameFields(A.Cube.Fields.get(), &A.Holder, B.Cube.Fields.get(), &B.Holder);
}

TEST(CubeStream, RoundTripAtEveryLevel) {
  TSample A;
  Fill(A);
  TpvxBaseUniqueValues* region = A.Dict(0);
  region->SetWithCustomCaption(true);
  region->SetCaption(1, "Eastern");
  region->SetWithGroup(true);
  TpvxCommonGroupManager* g = region->GetGroupManager();
  g->CreateGroup("Cold");
  // One member is added by value and one by dictionary index, which gives the count of 2 checked
  // after loading.
  g->AddUVValueInGroup(Variant("North"), 0);
  g->AddUVInGroup(0, 0);  // the null value
  g->CreateOtherGroup();
  for (TCompressionLevel L : {clNone, clFastest, clDefault, clMax}) {
    TMemoryStream S;
    pvxSaveCubeToStream(&S, L, A.Content);
    S.SetPosition(0);
    // A new sample for each level, so nothing left from the previous load can satisfy the
    // comparison.
    TSample B;
    ASSERT_TRUE(pvxLoadCubeFromStream(&S, B.Content));
    ExpectSameCube(A, B);
    TpvxBaseUniqueValues* rb = B.Dict(0);
    EXPECT_EQ(rb->GetCaption(1), "Eastern");
    ASSERT_TRUE(rb->WithGroup());
    TpvxCommonGroupManager* gb = rb->GetGroupManager();
    ASSERT_GE(gb->GroupCount(), 1);
    EXPECT_EQ(gb->GetCaption(0), "Cold");
    EXPECT_EQ(gb->GetCountInGroup(0), 2);
  }
}

TEST(CubeStream, GroupsOfSavedFieldsLeaveTheGroupsSectionEmpty) {
  TSample A;
  Fill(A);
  A.Dict(1)->SetWithGroup(true);
  A.Dict(1)->GetGroupManager()->CreateGroup("Small");
  A.Dict(1)->GetGroupManager()->AddUVInGroup(0, 0);
  TMemoryStream S;
  // Writes the payload alone, without the frame signature.
  pvxSaveCubePayload(&S, A.Content);
  // The payload ends with the groups byte 0 and the slice count 0.
  const std::string b = StreamBytes(&S);
  ASSERT_GE(b.size(), 5u);
  // One groups byte and a 4-byte slice count make five zero bytes, although field 1 does have a
  // group.
  EXPECT_EQ(b.substr(b.size() - 5), std::string(5, '\0'));
}

TEST(CubeStream, SliceLayoutsTravelWithTheCube) {
  TSample A;
  Fill(A);
  TpvxComponent Owner(nullptr);
  TpvxSlicesManager M(&Owner);
  A.Content.Slices = &M;
  TMemoryStream S;
  pvxSaveCubeToStream(&S, clMax, A.Content);
  S.SetPosition(0);
  TSample B;
  TpvxSlicesManager N(&Owner);
  B.Content.Slices = &N;
  ASSERT_TRUE(pvxLoadCubeFromStream(&S, B.Content));
  // Loading leaves the layouts as stored data in the manager, together with the version of the
  // stream they came from, here "01.02".
  ASSERT_TRUE(N.HasStoredData());
  EXPECT_EQ(N.MajorVersion(), 1);
  EXPECT_EQ(N.MinorVersion(), 2);
}

TEST(CubeStream, EmptyCube) {
  TSample A;
  TMemoryStream S;
  // Fill is not called, so the payload has no fields and no records and must still load.
  pvxSaveCubeToStream(&S, clNone, A.Content);
  S.SetPosition(0);
  TSample B;
  ASSERT_TRUE(pvxLoadCubeFromStream(&S, B.Content));
  EXPECT_EQ(B.Cube.Fields->Count(), 0);
  EXPECT_EQ(B.Holder.RecordsCount(), 0);
}

TEST(CubeStream, OlderFrameAndMinorVersionOne) {
  TSample A;
  Fill(A);
  TMemoryStream S;
  pvxSaveCubeToStream(&S, clNone, A.Content);
  std::string b = StreamBytes(&S);
  // "MDC1" with an uncompressed payload reads like "MDC2".
  std::string old = b;
  // Index 3 is the digit that ends the frame signature.
  old[3] = '1';
  {
    TMemoryStream M;
    M.WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
    M.SetPosition(0);
    TSample B;
    ASSERT_TRUE(pvxLoadCubeFromStream(&M, B.Content));
    ExpectSameCube(A, B);
  }
  // Version 01.01 has no groups section: what follows the records is the
  // slices section. Drop the groups byte (0) before the slice count.
  std::string v11 = b;
  // Index 15 is the last character of "MDC2MDCUB2 01.02", the low digit of the minor version.
  v11[15] = '1';
  // With no slices the file ends in the groups byte and four count bytes, so the groups byte sits
  // at size - 5. Only the slice count remains after the records.
  v11.erase(v11.size() - 5, 1);
  {
    TMemoryStream M;
    M.WriteBuffer(v11.data(), static_cast<int64_t>(v11.size()));
    M.SetPosition(0);
    TSample B;
    TpvxComponent Owner(nullptr);
    TpvxSlicesManager N(&Owner);
    B.Content.Slices = &N;
    ASSERT_TRUE(pvxLoadCubeFromStream(&M, B.Content));
    ExpectSameCube(A, B);
    EXPECT_EQ(N.MinorVersion(), 1);
  }
}

TEST(CubeStream, NotACubeFileReadsNothing) {
  TMemoryStream S;
  S.WriteBuffer("PK\x03\x04 something", 14);
  S.SetPosition(0);
  TSample B;
  // A foreign signature is answered with false, not with an exception.
  EXPECT_FALSE(pvxLoadCubeFromStream(&S, B.Content));
}

TEST(CubeStream, TruncatedOldestLayoutFailsWithAnError) {
  TMemoryStream S;
  S.WriteBuffer("MDC1MDCube 3.6", 14);
  S.SetPosition(0);
  TSample B;
  // Signature and version text are accepted here; the load fails because nothing follows them.
  EXPECT_ANY_THROW(pvxLoadCubeFromStream(&S, B.Content));
}

// Every truncation and a spread of bit flips of a sound file fail with an
// error (or, for flips in harmless bytes, load) and never crash.
TEST(CubeStream, TruncatedAndBitFlippedPayloads) {
  TSample A;
  Fill(A);
  A.Dict(0)->SetWithGroup(true);
  A.Dict(0)->GetGroupManager()->CreateGroup("G");
  A.Dict(0)->GetGroupManager()->AddUVInGroup(1, 0);
  TMemoryStream S;
  pvxSaveCubeToStream(&S, clNone, A.Content);
  const std::string good = StreamBytes(&S);
  // Maps a refusal by result and a refusal by Exception to the same false. An exception of another
  // type leaves the lambda and fails the test.
  auto Try = [](const std::string& Bytes) {
    TMemoryStream M;
    M.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    M.SetPosition(0);
    TSample B;
    try {
      return pvxLoadCubeFromStream(&M, B.Content);
    } catch (const Exception&) {
      return false;
    }
  };
  // Cuts at each length up to 64, where the headers lie, then at 101, 138 and so on.
  for (size_t cut = 0; cut < good.size(); cut += (cut < 64 ? 1 : 37)) EXPECT_FALSE(Try(good.substr(0, cut))) << cut;
  std::mt19937 rng(11);
  for (int k = 0; k < 400; ++k) {
    std::string bad = good;
    // Skips the four signature bytes, so the flip lands in the payload and reaches the code behind
    // the signature check.
    const size_t at = 4 + rng() % (bad.size() - 4);
    bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8)));
    // The result is ignored because a flipped bit may still give a loadable cube.
    Try(bad);
  }
  TMemoryStream Z;
  pvxSaveCubeToStream(&Z, clMax, A.Content);
  const std::string zgood = StreamBytes(&Z);
  // The first cut keeps the signature alone. The payload is then empty and the load still has to
  // fail.
  for (size_t cut = 4; cut < zgood.size(); cut += 13) EXPECT_FALSE(Try(zgood.substr(0, cut))) << cut;
}

}  // namespace
