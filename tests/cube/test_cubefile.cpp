// Cube files through the cube component: save and open at every level,
// the damaged sample, unknown payloads, truncated and bit-flipped files,
// far dates, saving through a record filter and groups documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxservices.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/locale_compare.h"
#include "rtl/sqlite_dataset.h"
#include "support_cube.h"
#include "tools/samplegen.h"

using enum TCompressionLevel;

namespace {

// The process id in the name keeps test processes that run at the same time off each other's
// files. Within one process the tag has to differ instead, and each caller removes its file
// itself.
std::string TempName(const char* ATag) { return "/tmp/pv_cubefile_" + std::to_string(getpid()) + "_" + ATag + ".mdc"; }

// Collects the messages the cube code would show, for as long as the object lives. The installed
// lambda holds this object's address, so it must not be moved or copied while it is in place. The
// destructor puts the previous handler back, also when an ASSERT leaves the test early.
struct TMessages {
  std::vector<std::string> Shown;
  TpvxShowMessageProc Old;
  TMessages() {
    Old = pvxSetShowMessageProc([this](const std::string& M) { Shown.push_back(M); });
  }
  ~TMessages() { pvxSetShowMessageProc(Old); }
};

// Replaces the whole file. The length comes from the string's size, so zero bytes inside a cube
// image are written like any others.
void WriteBytes(const std::string& APath, const std::string& ABytes) {
  FILE* f = std::fopen(APath.c_str(), "wb");
  std::fwrite(ABytes.data(), 1, ABytes.size(), f);
  std::fclose(f);
}

void ExpectSameCube(TpvxCube& A, TpvxCube& B) {
  EXPECT_EQ(B.Caption(), A.Caption());
  EXPECT_EQ(B.Description(), A.Description());
  ExpectSameFields(A.Fields(), A.SourceHolder(), B.Fields(), B.SourceHolder(), 7);
}

TEST(CubeFile, SaveAndOpenAtEveryLevel) {
  TpvxCube A;
  pvsample::FillOrders(A, 3000);
  // Only the compression level changes between rounds. The source cube is the same, so a
  // difference found in B comes from how that level is written or read back.
  for (TCompressionLevel L : {clNone, clFastest, clDefault, clMax}) {
    const std::string name = TempName("levels");
    A.SetCubeFileCompressionLevel(L);
    A.SaveToFile(name);
    TpvxCube B;
    ASSERT_TRUE(B.LoadFromFile(name)) << B.LastError();
    EXPECT_TRUE(B.LastError().empty());
    ExpectSameCube(A, B);
    std::remove(name.c_str());
  }
}

TEST(CubeFile, FailedSaveLeavesTheOldFile) {
  TpvxCube A;
  pvsample::FillOrders(A, 20);
  const std::string name = TempName("keep");
  A.SaveToFile(name);
  const std::string dirName = TempName("dir");
  std::filesystem::create_directories(dirName);
  // A target that is a directory cannot be replaced.
  EXPECT_THROW(A.SaveToFile(dirName), Exception);
  // Lists the siblings of the directory and looks for names that begin with the target's name plus
  // a dot. rfind with position 0 can only match at the start, so it gives 0 for such a leftover.
  // The directory itself has no dot after its full name and does not count.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dirName).parent_path()))
    EXPECT_NE(e.path().string().rfind(dirName + ".", 0), 0u) << e.path();  // no temporary file left
  std::filesystem::remove(dirName);
  TpvxCube B;
  EXPECT_TRUE(B.LoadFromFile(name));
  std::remove(name.c_str());
}

// Damage is reported through the return value and LastError only. The message handler stays
// silent, and no fields from a partial read may remain in the cube.
TEST(CubeFile, DamagedSampleLeavesTheCubeInactiveWithAReason) {
  TMessages Msgs;
  TMemoryStream M;
  pvsample::SaveDamagedOrders(&M);
  const std::string name = TempName("damaged");
  WriteBytes(name, StreamBytes(&M));
  TpvxCube B;
  EXPECT_FALSE(B.LoadFromFile(name));
  EXPECT_FALSE(B.Active());
  EXPECT_FALSE(B.LastError().empty());
  EXPECT_TRUE(Msgs.Shown.empty());
  EXPECT_EQ(B.Fields()->Count(), 0);
  std::remove(name.c_str());
}

TEST(CubeFile, UnknownPayloadIsShownOnce) {
  TMessages Msgs;
  TMemoryStream M;
  // The frame around the payload is sound, so signature and decompression succeed and reading gets
  // as far as the payload's own header, which is not a cube's. Unlike damage, this case also shows
  // a message.
  pvxWriteCubeFrame(&M, clMax, [](TStream* P) { P->WriteBuffer("SOMETHING ELSE", 14); });
  const std::string name = TempName("unknown");
  WriteBytes(name, StreamBytes(&M));
  TpvxCube B;
  EXPECT_FALSE(B.LoadFromFile(name));
  // ASSERT rather than EXPECT, because the next line reads element 0.
  ASSERT_EQ(Msgs.Shown.size(), 1u);
  EXPECT_EQ(Msgs.Shown[0], "Unknown cube format!");
  EXPECT_FALSE(B.LastError().empty());
  std::remove(name.c_str());
}

TEST(CubeFile, MissingFileAndOtherSignatures) {
  TMessages Msgs;
  TpvxCube B;
  EXPECT_FALSE(B.LoadFromFile("/nonexistent/dir/none.mdc"));
  EXPECT_FALSE(B.LastError().empty());
  const std::string name = TempName("sig");
  // Starts with the signature of a zip archive, so it is turned away at the signature, before
  // there is any payload to judge. That path shows no message, in contrast to an unknown payload.
  WriteBytes(name, "PK\x03\x04 not a cube");
  EXPECT_FALSE(B.LoadFromFile(name));
  EXPECT_FALSE(B.LastError().empty());
  // Two bytes are fewer than a signature has, which covers a file that ends inside it.
  WriteBytes(name, "MD");
  EXPECT_FALSE(B.LoadFromFile(name));
  EXPECT_TRUE(Msgs.Shown.empty());
  std::remove(name.c_str());
}

TEST(CubeFile, TruncatedAndBitFlippedFilesNeverCrash) {
  TMessages Msgs;
  TpvxCube A;
  pvsample::FillOrders(A, 300);
  // The group puts group data into the saved bytes, so the cuts and flips below can hit that
  // section too and not just fields and records.
  A.Fields()->GetItem(1)->Dictionary()->SetWithGroup(true);
  TpvxCommonGroupManager* g = A.Fields()->GetItem(1)->Dictionary()->GetGroupManager();
  g->CreateGroup("Old World");
  g->AddUVValueInGroup(Variant("Europe"), 0);
  for (TCompressionLevel L : {clNone, clMax}) {
    TMemoryStream M;
    A.SaveToStream(&M, L, nullptr);
    const std::string good = StreamBytes(&M);
    const std::string name = TempName("cut");
    // The step gives at most 150 cuts whatever the file size. With 30000 bytes it is 201, so the
    // cuts are 0, 201, 402 and so on. The first is an empty file, and the full length is never
    // reached, so every load here has to fail.
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 150) {
      WriteBytes(name, good.substr(0, cut));
      TpvxCube B;
      EXPECT_FALSE(B.LoadFromFile(name)) << cut;
      EXPECT_FALSE(B.LastError().empty()) << cut;
    }
    // The fixed seed makes the same flips on each run, so a failure can be repeated. The generator
    // is created inside the level loop and starts over for each level.
    std::mt19937 rng(5);
    for (int k = 0; k < 150; ++k) {
      std::string bad = good;
      for (int j = 0; j < 3; ++j) {
        // Offsets start at 4 to leave the signature intact. Otherwise some of the files would be
        // refused at once and never exercise the payload reader.
        const size_t at = 4 + rng() % (bad.size() - 4);
        // Flips a single bit. Two of the three flips can land on the same bit and cancel out.
        bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8)));
      }
      WriteBytes(name, bad);
      TpvxCube B;
      // A flipped file may still load, for instance when the change only alters a character of
      // some text. So success is accepted, and only a failure must come with a reason.
      if (!B.LoadFromFile(name)) {
        EXPECT_FALSE(B.LastError().empty());
      }
    }
    std::remove(name.c_str());
  }
}

TEST(CubeFile, FarDatesLoadAndSave) {
  TpvxCube A;
  auto* f = static_cast<TpvxUVField*>(A.Fields()->GetItem(A.Fields()->AddStreamField(FieldProps("Due", pvdt_Date))));
  f->CreateUVs();
  TpvxBaseUniqueValues* d = f->UniqueValues();
  // The dictionary is filled by hand in loading mode: values are added unsorted, then sorted and
  // indexed, and only then is the mode switched off.
  d->SetLoading(true);
  // The record store needs its one field before AddRecord is called, since the loop uses slot 0 of
  // each new record.
  A.SourceHolder()->AddFields(1);
  for (TDateTime v : {EncodeDate(9999, 12, 31), EncodeDate(1, 1, 1), EncodeDate(2024, 2, 29)})
    d->AddNewVarValue(Variant::FromDate(v), A.SourceHolder()->AddRecord()[0]);
  // The dates were added as 9999, 1 and 2024. Sorted they become year 1 at index 0, 2024 at 1 and
  // 9999 at 2, so record 0 has to point to index 2 after loading.
  d->Sort(true);
  d->SetIndex();
  d->SetLoading(false);
  TMemoryStream M;
  A.SaveToStream(&M, clMax, nullptr);
  M.SetPosition(0);
  TpvxCube B;
  ASSERT_TRUE(B.LoadFromStream(&M)) << B.LastError();
  TpvxBaseUniqueValues* e = B.Fields()->GetItem(0)->Dictionary();
  ASSERT_EQ(e->Count(), 3);
  EXPECT_EQ(e->GetValueAsVariantByIndex(2).AsDateTime(), EncodeDate(9999, 12, 31));
  EXPECT_EQ(B.SourceHolder()->GetUniqueValueIndex(0, B.Fields()->GetItem(0)), 2);
}

// Keeps records 0, 3, 6 and so on. GetRecFilter answers true for a record to be left out, not for
// one to keep.
class TEveryThird : public IpvxRecordFilter {
public:
  explicit TEveryThird(int32_t N) : Count(N) {}
  // Rounds up and must agree with GetRecFilter. For 10 records (10 + 2) / 3 is 4, matching the
  // kept records 0, 3, 6 and 9.
  int32_t GetGoodRecCount() const override { return (Count + 2) / 3; }
  bool GetRecFilter(int32_t R) const override { return R % 3 != 0; }
  int32_t Count;
};

TEST(CubeFile, SavingThroughAFilterKeepsPassingRecords) {
  TpvxCube A;
  pvsample::FillOrders(A, 10);
  TEveryThird F(10);
  TMemoryStream M;
  A.SaveToStream(&M, clFastest, &F);
  M.SetPosition(0);
  TpvxCube B;
  ASSERT_TRUE(B.LoadFromStream(&M));
  ASSERT_EQ(B.SourceHolder()->RecordsCount(), 4);
  // The filter drops records but no dictionary values. The dictionaries keep their full size, so
  // value indexes mean the same in both cubes, and record 1 of B can be compared directly with
  // record 3 of A, the second one kept.
  for (int32_t i = 0; i < A.Fields()->Count(); ++i) {
    EXPECT_EQ(B.Fields()->GetItem(i)->Dictionary()->Count(), A.Fields()->GetItem(i)->Dictionary()->Count());
    EXPECT_EQ(B.SourceHolder()->GetUniqueValueIndex(1, B.Fields()->GetItem(i)),
              A.SourceHolder()->GetUniqueValueIndex(3, A.Fields()->GetItem(i)));
  }
}

TEST(CubeFile, GroupsDocument) {
  TpvxCube A;
  pvsample::FillOrders(A, 500);
  TpvxBaseUniqueValues* region = A.Fields()->GetItem(1)->Dictionary();
  region->SetWithGroup(true);
  region->GetGroupManager()->CreateGroup("Americas");
  region->GetGroupManager()->AddUVValueInGroup(Variant("North America"), 0);
  region->GetGroupManager()->AddUVValueInGroup(Variant("South America"), 0);
  TMemoryStream Doc;
  A.SaveGroupsToStream(&Doc);
  const std::string text = StreamBytes(&Doc);
  EXPECT_EQ(text.substr(0, 2), "<?");
  EXPECT_NE(text.find("version=\"2\""), std::string::npos);

  // Into a cube whose Country field has a group the document does not name.
  TpvxCube B;
  // The same sample data gives B the same fields and values, so the names in the document can be
  // found there.
  pvsample::FillOrders(B, 500);
  TpvxBaseUniqueValues* country = B.Fields()->GetItem(2)->Dictionary();
  country->SetWithGroup(true);
  country->GetGroupManager()->CreateGroup("X");
  Doc.SetPosition(0);
  EXPECT_TRUE(B.LoadGroupsFromStream(&Doc));
  TpvxBaseUniqueValues* rb = B.Fields()->GetItem(1)->Dictionary();
  // Grouping was never switched on for this field in B, so loading the document must have done it.
  ASSERT_TRUE(rb->WithGroup());
  EXPECT_EQ(rb->GetGroupManager()->GetCaption(0), "Americas");
  EXPECT_EQ(rb->GetGroupManager()->GetCountInGroup(0), 2);
  // Loading replaces the groups of the whole cube: a field the document leaves out loses its own.
  // Either grouping is off or the group list is empty; both count as gone.
  EXPECT_FALSE(country->WithGroup() && country->GetGroupManager()->GroupCount() > 0);

  TMemoryStream One;
  // A document of one character is refused with false, not with an exception.
  One.WriteBuffer("<", 1);
  One.SetPosition(0);
  EXPECT_FALSE(B.LoadGroupsFromStream(&One));
  TpvxXMLItem NotGroups;
  // A well-formed item is refused as well when its name is not that of a groups document.
  NotGroups.SetName("filters");
  EXPECT_FALSE(B.LoadGroupsFromXMLItem(&NotGroups, true));
  // Saving a cube without groups still writes the root with its version.
  TpvxCube C;
  TpvxXMLDocument D;
  C.SaveGroupsToXML(&D);
  EXPECT_EQ(D.Root()->Name(), "groups");
  EXPECT_EQ(D.Root()->GetProp("version"), "2");
  EXPECT_FALSE(D.Root()->GetProp("timestamp").empty());
}

}  // namespace

namespace {

// Sets the inflate limit for one test and restores the default.
struct TPayloadLimit {
  // The destructor passes 0, which selects the default and not the previous value. Nested objects
  // would therefore drop the outer limit.
  explicit TPayloadLimit(int64_t ABytes) { pvxSetCubePayloadLimit(ABytes); }
  ~TPayloadLimit() { pvxSetCubePayloadLimit(0); }
};

// A sound frame whose zlib data inflates to ABytes of one repeated byte
// behind a valid payload header: tiny on disk, huge in memory.
std::string InflateBomb(int64_t ABytes) {
  TMemoryStream S;
  pvxWriteCubeFrame(&S, clMax, [&](TStream* P) {
    pvxWriteCubeStreamHeader(P);
    std::vector<char> zeros(1 << 20, '\0');
    // Writes in 1 MB pieces, the last one shortened by min. For 8 MB less 12 bytes that is seven
    // full pieces and one of 1 MB less 12. The counter may end below zero, which also ends the
    // loop.
    for (int64_t left = ABytes; left > 0; left -= static_cast<int64_t>(zeros.size()))
      P->WriteBuffer(zeros.data(), std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
  });
  // The size is passed along because the frame can contain zero bytes, at which a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

}  // namespace

TEST(CubeFile, PayloadInflatingPastTheLimitIsRefusedBeforeItTakesTheMemory) {
  EXPECT_GE(pvxCubePayloadLimit(), int64_t{1} << 20);  // the default: a quarter of the memory
  const std::string bomb = InflateBomb(int64_t{64} << 20);
  ASSERT_LT(bomb.size(), 200000u);
  TPayloadLimit limit(int64_t{8} << 20);
  EXPECT_EQ(pvxCubePayloadLimit(), int64_t{8} << 20);

  // From a stream: the error reaches the caller, the cube stays inactive
  // with the reason in its last error.
  {
    TMessages msgs;
    TpvxCube C;
    TMemoryStream S;
    S.WriteBuffer(bomb.data(), static_cast<int64_t>(bomb.size()));
    S.SetPosition(0);
    // Here the stream and file paths differ: LoadFromStream throws, while LoadFromFile below
    // returns false for the same bytes. Both leave the reason in LastError.
    EXPECT_THROW(C.LoadFromStream(&S), EpvxCubeFileError);
    EXPECT_FALSE(C.Active());
    EXPECT_NE(C.LastError().find("limit"), std::string::npos) << C.LastError();
    EXPECT_TRUE(msgs.Shown.empty());
  }
  // From a file: silently inactive, the reason kept.
  {
    TMessages msgs;
    const std::string name = TempName("bomb");
    WriteBytes(name, bomb);
    TpvxCube C;
    EXPECT_FALSE(C.LoadFromFile(name));
    EXPECT_FALSE(C.Active());
    EXPECT_NE(C.LastError().find("limit"), std::string::npos) << C.LastError();
    EXPECT_TRUE(msgs.Shown.empty());
    std::remove(name.c_str());
  }
  // Just under the limit inflates; the same bytes uncompressed from a file
  // stream are held to the limit as well.
  for (int64_t size : {(int64_t{8} << 20) - 12, int64_t{8} << 20}) {
    TMemoryStream S;
    const std::string b = InflateBomb(size);
    S.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    S.SetPosition(0);
    // Reading the signature moves the stream on to the payload, where pvxOpenCubePayload expects
    // to start.
    ASSERT_TRUE(pvxReadCubeFileSignature(&S));
    // The payload header takes 12 bytes and counts towards the limit. The first size comes to
    // exactly 8 MB and is accepted, the second to 8 MB plus 12 and is refused.
    if (size + 12 <= (int64_t{8} << 20))
      EXPECT_EQ(pvxOpenCubePayload(&S)->Size(), size + 12);
    else
      EXPECT_THROW(pvxOpenCubePayload(&S), EpvxCubeFileError);
  }
  {
    const std::string name = TempName("plainbig");
    TMemoryStream S;
    pvxWriteCubeFrame(&S, clNone, [](TStream* P) {
      pvxWriteCubeStreamHeader(P);
      // 9 MB without compression, so the file itself is already larger than the 8 MB limit.
      std::vector<char> zeros(9 << 20, '\0');
      P->WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
    });
    WriteBytes(name, std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size())));
    TFileStream F(name, fmOpenRead);
    ASSERT_TRUE(pvxReadCubeFileSignature(&F));
    EXPECT_THROW(pvxOpenCubePayload(&F), EpvxCubeFileError);
    std::remove(name.c_str());
  }
}

namespace {

// Sets the collation for one test and restores the one before.
struct TCollation {
  // The member initializer runs before the constructor body, so this holds the collation from
  // before the switch. Use leaves it alone, and the destructor restores the right one after any
  // number of changes.
  std::string Saved = CollationLocale();
  explicit TCollation(const std::string& AName) { SetCollationLocale(AName); }
  void Use(const std::string& AName) { SetCollationLocale(AName); }
  ~TCollation() { SetCollationLocale(Saved); }
};

}  // namespace

// A file written under a collation that orders its texts differently (here
// Swedish, where Ä and Ö follow Z) is read under the root collation: the
// text dictionary is put in this system's order, so every value is found
// again, records keep their values, and captions and groups stay with
// their values.
TEST(CubeFile, TextDictionariesFromAnotherCollationAreSortedAgain) {
  const std::string db = TempName("collation") + ".db";
  std::remove(db.c_str());
  TSQLiteDatabase sql;
  sql.Open(db);
  sql.ExecuteScript(
      "CREATE TABLE t (word TEXT, n INTEGER);"
      "INSERT INTO t VALUES ('Zebra', 1); INSERT INTO t VALUES ('\xC3\x84rger', 2);"
      "INSERT INTO t VALUES ('Apfel', 3); INSERT INTO t VALUES ('\xC3\x96"
      "dland', 4);"
      "INSERT INTO t VALUES (NULL, 5); INSERT INTO t VALUES ('B\xC3\xA4r', 6);"
      "INSERT INTO t VALUES ('\xF0\x9F\x98\x80 smile', 7); INSERT INTO t VALUES ('\xC3\x84rger', 8);");
  // Six different words for eight rows: one word occurs twice and one row is NULL. The literal for
  // the word with \x96 is split because the d after it is a hex digit and would be read as part of
  // the escape.
  const std::vector<std::string> words = {"Zebra",
                                          "\xC3\x84rger",
                                          "Apfel",
                                          "\xC3\x96"
                                          "dland",
                                          "B\xC3\xA4r",
                                          "\xF0\x9F\x98\x80 smile"};
  TCollation collation("sv");
  TMemoryStream file;
  std::vector<std::string> before;
  {
    TSQLiteQuery q;
    q.SetDatabaseName(db);
    q.SetTableName("t");
    TpvxDBDataSet set;
    set.SetDataSet(&q);
    TpvxDataSource src;
    src.SetDataSet(&set);
    TpvxCube A;
    A.SetDataSource(&src);
    A.SetCubeSource(pvcs_DataSource);
    A.Open();
    ASSERT_TRUE(A.Active());
    TpvxBaseUniqueValues* d = A.Fields()->GetItemAtName("word")->Dictionary();
    ASSERT_NE(d, nullptr);
    // Makes sure the Swedish order is really in effect. Without it the saved order could already
    // be the root order, and the test would pass without any sorting on load.
    ASSERT_GT(d->GetUVIndex(Variant::FromString("\xC3\x84rger")), d->GetUVIndex(Variant::FromString("Zebra")));
    d->SetWithCustomCaption(true);
    d->CustomCaptionManager()->SetCapacity(false);
    // Caption and groups are attached to values that change position. Leaving out NULL and the
    // smiley, Swedish order is Apfel, Bär, Zebra, Ärger, Ödland and root order is Apfel, Ärger,
    // Bär, Ödland, Zebra, so Ärger moves from fourth to second.
    d->CustomCaptionManager()->SetCaption(d->GetUVIndex(Variant::FromString("\xC3\x84rger")), "Anger");
    d->SetWithGroup(true);
    d->GetGroupManager()->CreateGroup("Umlauts");
    d->GetGroupManager()->AddUVValueInGroup(Variant::FromString("\xC3\x96"
                                                                "dland"),
                                            0);
    d->GetGroupManager()->AddUVValueInGroup(Variant::FromString("B\xC3\xA4r"), 0);
    for (int32_t r = 0; r < A.RecordCount(); ++r)
      before.push_back(VarToStr(A.SourceHolder()->GetUniqueValueAsVariant(r, A.Fields()->GetItemAtName("word"))));
    A.SaveToStream(&file, clFastest, nullptr);
    A.Close();
    A.SetDataSource(nullptr);
  }
  // Closed only after the block, when the query and the cube that used the database are gone.
  sql.Close();
  std::remove(db.c_str());

  // The switch has to fall between saving and loading, so that the stored order no longer fits the
  // one in effect.
  collation.Use("");
  file.SetPosition(0);
  TpvxCube B;
  ASSERT_TRUE(B.LoadFromStream(&file)) << B.LastError();
  TpvxCommonField* word = B.Fields()->GetItemAtName("word");
  TpvxBaseUniqueValues* d = word->Dictionary();
  // Six words and NULL; the repeated word shares one entry.
  ASSERT_EQ(d->Count(), 7);
  EXPECT_TRUE(d->GetIsNull(0));
  // Starts at 2 so that the first pair is 1 and 2, because index 0 holds NULL. Strictly less also
  // rules out duplicate entries.
  for (int32_t i = 2; i < d->Count(); ++i)
    EXPECT_LT(AnsiCompareStr(d->GetValueAsVariantByIndex(i - 1).AsString(), d->GetValueAsVariantByIndex(i).AsString()),
              0)
        << i;
  for (const std::string& w : words) {
    const int32_t k = d->GetUVIndex(Variant::FromString(w));
    ASSERT_GE(k, 0) << w;
    EXPECT_EQ(d->GetValueAsVariantByIndex(k).AsString(), w);
    // The position stored in the value itself must have been renewed too, not just the order of
    // the list.
    EXPECT_EQ(d->GetUValue(k)->Index, k);
  }
  ASSERT_EQ(B.RecordCount(), static_cast<int32_t>(before.size()));
  for (int32_t r = 0; r < B.RecordCount(); ++r)
    EXPECT_EQ(VarToStr(B.SourceHolder()->GetUniqueValueAsVariant(r, word)), before[static_cast<size_t>(r)]) << r;
  // Looked up again, since the index from before saving belongs to the old order.
  const int32_t aerger = d->GetUVIndex(Variant::FromString("\xC3\x84rger"));
  EXPECT_EQ(d->CustomCaptionManager()->GetCaption(aerger), "Anger");
  // A caption that stayed at its old index, or was spread over others, could turn up on a word
  // that never had one.
  EXPECT_FALSE(d->CustomCaptionManager()->HasCaption(d->GetUVIndex(Variant::FromString("Apfel"))));
  TpvxCommonGroupManager* g = d->GetGroupManager();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GroupCount(), 1);
  EXPECT_EQ(g->GetCountInGroup(0), 2);
  EXPECT_EQ(g->GetGroupIndexOfUV(d->GetUVIndex(Variant::FromString("\xC3\x96"
                                                                   "dland"))),
            0);
  EXPECT_EQ(g->GetGroupIndexOfUV(d->GetUVIndex(Variant::FromString("B\xC3\xA4r"))), 0);
  // The index -1 means the value is in no group.
  EXPECT_EQ(g->GetGroupIndexOfUV(aerger), -1);
}
