/*
 * Exercises the object store from its small helpers up to TListCache, a list that holds its
 * objects either in memory or in a short queue backed by a cache stream and an index stream.
 * Ownership is checked through TItem::Live, which is shared by all these tests, so exact counts
 * rely on earlier tests having freed their items. Paging tests call Wire before adding objects,
 * since an object leaving the queue goes through WriteItem and returns through ReadItem as a new
 * instance.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "export/pvxbytes.h"
#include "export/storage/pvxstorage.h"
#include "support_kittools.h"

using namespace kittest;

namespace {

// An object that counts its live instances, serialised as a length-prefixed
// text.
struct TItem : TObject {
  explicit TItem(std::string t) : Text(std::move(t)) { ++Live; }
  ~TItem() override { --Live; }
  std::string Text;
  static int Live;
};
int TItem::Live = 0;

// The count is four bytes in the machine's own byte order, so "hello" takes 4 + 5 = 9 bytes and an
// empty text just 4. ReadItem must consume exactly this many, as the list checks the amount read.
void WriteItem(TStream* S, TObject* O) {
  auto* it = static_cast<TItem*>(O);
  uint32_t n = static_cast<uint32_t>(it->Text.size());
  S->WriteBuffer(&n, 4);
  if (n) S->WriteBuffer(it->Text.data(), n);
}

TObject* ReadItem(TStream* S) {
  uint32_t n = 0;
  S->ReadBuffer(&n, 4);
  std::string t(n, '\0');
  if (n) S->ReadBuffer(t.data(), n);
  return new TItem(t);
}

// Returns a copy, because a later GetObject may push this item out of the queue and free it.
std::string TextAt(TListCache& c, int i) {
  auto* it = static_cast<TItem*>(c.GetObject(i));
  return it ? it->Text : "<nil>";
}

void Wire(TListCache& c) {
  c.WriteObj = WriteItem;
  c.ReadObj = ReadItem;
}

TEST(StorageBasics, BitCountsAndBounds) {
  EXPECT_EQ(NumSetBits[0], 0);
  EXPECT_EQ(NumSetBits[0xFF], 8);
  EXPECT_EQ(NumSetBits[0xA5], 4);
  EXPECT_EQ(CheckBounds(5, 1, 12), 5);
  try {
    CheckBounds(13, 1, 12);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "13 is out of bounds [1, 12]");
  }
}

TEST(StorageBasics, ObjListOwnsItsObjects) {
  {
    TObjList list;
    list.Add(new TItem("a"));
    list.Add(new TItem("b"));
    list.Add(new TItem("c"));
    EXPECT_EQ(TItem::Live, 3);
    list.Delete(0);
    EXPECT_EQ(TItem::Live, 2);
    // Extract hands "b" over without freeing it and "c" moves down to index 0. After Put the two
    // live items are therefore "b", held by out, and "d", held by the list.
    std::unique_ptr<TObject> out(list.Extract(0));
    EXPECT_EQ(list.As<TItem>(0)->Text, "c");
    list.Put(0, new TItem("d"));  // the replaced object is freed
    EXPECT_EQ(TItem::Live, 2);
    EXPECT_THROW(list.Get(5), EListError);
  }
  EXPECT_EQ(TItem::Live, 0);
}

TEST(StorageBasics, HashTableKeepsFirstValueAndSharesBuckets) {
  TListHashTable t;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(t.SetValue(7, &a), nullptr);
  EXPECT_EQ(t.SetValue(7, &b), &a);  // taken: reports what it holds
  EXPECT_EQ(t.GetValue(7), &a);
  // Same low 16 bits: same chain.
  EXPECT_EQ(t.SetValue(7 + 0x10000, &b), nullptr);
  // -65529 is -65536 + 7, so its low 16 bits are 7 as well. Three keys now share a chain, and the
  // lookup of 7 + 0x20000 shows that the full key is compared.
  EXPECT_EQ(t.SetValue(-65529, &c), nullptr);  // 0xFFFF0007
  EXPECT_EQ(t.GetValue(7 + 0x10000), &b);
  EXPECT_EQ(t.GetValue(-65529), &c);
  EXPECT_EQ(t.GetValue(7 + 0x20000), nullptr);
  EXPECT_TRUE(t.SelfTest(12345, 20000));
}

TEST(StorageBasics, BlockStream) {
  // The argument is the exponent of the block size, so 4 stands for 1 << 4 = 16 bytes; 0 and 13
  // are refused.
  EXPECT_THROW(TBlockStream(0), Exception);
  EXPECT_THROW(TBlockStream(13), Exception);
  TBlockStream s(4);  // 16-byte blocks
  EXPECT_EQ(s.GetBlocksCount(), 0);
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.GetCurrentBlock(), 0);
  EXPECT_EQ(s.GetBlocksCount(), 1);
  EXPECT_EQ(s.GetBlockSize(0), 10);
  s.EndBlock(0xFF);
  EXPECT_EQ(s.Size(), 16);
  EXPECT_EQ(s.GetBlockData(0)[15], 0xFF);
  s.EndBlock(0xEE);  // already on a boundary
  EXPECT_EQ(s.Size(), 16);
  // Writes the low three bytes, lowest first: 44 33 22, dropping 0x11. The returned pointer goes
  // into the stream's own memory, so use it before the next write, which may move that memory.
  uint8_t* p = s.Imm(0x11223344, 3);
  EXPECT_EQ(s.Size(), 19);
  EXPECT_EQ(p[0], 0x44);
  EXPECT_EQ(p[2], 0x22);
  p[0] = 0x99;  // patched in place
  EXPECT_EQ(s.GetBlockData(1)[0], 0x99);
  EXPECT_EQ(s.GetBlockSize(1), 3);
  EXPECT_THROW(s.GetBlockData(2), Exception);
  EXPECT_THROW(s.Imm(1, 5), Exception);
  // A patch by offset stays right after the stream's memory has moved.
  const int64_t at = s.ImmOffset(0, 4);
  s.Fill(0x11, 100000);
  s.Patch(at, 0xA1B2C3D4, 4);
  EXPECT_EQ(GetLE32(s.Memory() + at), 0xA1B2C3D4u);
  EXPECT_THROW(s.Patch(s.Size() - 3, 1, 4), Exception);
  EXPECT_THROW(s.Patch(-1, 1, 1), Exception);
  EXPECT_THROW(s.Fill(0, 0), Exception);
}

TEST(ListCache, InMemoryListOwnsObjects) {
  {
    TListCache c;
    EXPECT_FALSE(c.IsCaching());
    c.Add(new TItem("a"));
    // Setting past the end grows the list: entries 1 and 2 become empty and the count is 4.
    // Reading past the end, as with index 9, gives null and raises nothing.
    c.SetObject(3, new TItem("d"));
    EXPECT_EQ(c.GetObjectsCount(), 4);
    EXPECT_EQ(c.GetObject(1), nullptr);
    EXPECT_EQ(c.GetObject(9), nullptr);
    EXPECT_EQ(TextAt(c, 3), "d");
    c.Exchange(0, 3);
    EXPECT_EQ(TextAt(c, 0), "d");
    c.SetObjectsCount(1);
    EXPECT_EQ(TItem::Live, 1);
  }
  EXPECT_EQ(TItem::Live, 0);
}

TEST(ListCache, PagesObjectsThroughStreams) {
  TMemoryStream cache, index;
  {
    TListCache c(TLCCreateParams{&cache, &index, 2});
    Wire(c);
    EXPECT_TRUE(c.IsCaching());
    for (int k = 0; k < 10; ++k) c.Add(new TItem("item" + std::to_string(k)));
    EXPECT_EQ(c.GetObjectsCount(), 10);
    // Ten entries of 16 bytes each; the later cut to five entries leaves 80.
    EXPECT_EQ(index.Size(), 160);
    EXPECT_LE(TItem::Live, 2);  // only the queue lives in memory
    for (int k = 9; k >= 0; --k) EXPECT_EQ(TextAt(c, k), "item" + std::to_string(k));
    EXPECT_LE(TItem::Live, 2);

    // A change made while the object is queued is saved when it leaves.
    static_cast<TItem*>(c.GetObject(4))->Text = "changed";
    // Three other objects pass through a queue of two, so object 4 must leave it, and TextAt has
    // to load it again from the stream.
    c.GetObject(0);
    c.GetObject(1);
    c.GetObject(2);
    EXPECT_EQ(TextAt(c, 4), "changed");

    c.Exchange(0, 9);
    EXPECT_EQ(TextAt(c, 0), "item9");
    EXPECT_EQ(TextAt(c, 9), "item0");

    c.SetObject(15, nullptr);  // grows with empty entries
    EXPECT_EQ(c.GetObjectsCount(), 16);
    EXPECT_EQ(c.GetObject(12), nullptr);
    c.SetObjectsCount(5);
    EXPECT_EQ(c.GetObjectsCount(), 5);
    EXPECT_EQ(index.Size(), 80);
    EXPECT_EQ(c.Last(), c.GetObject(4));
    c.Clear();
    EXPECT_EQ(c.GetObjectsCount(), 0);
    EXPECT_EQ(cache.Size(), 0);
    c.Add(new TItem("again"));
    EXPECT_EQ(TextAt(c, 0), "again");
  }
  EXPECT_EQ(TItem::Live, 0);  // queued objects are freed with the list
}

TEST(ListCache, ProtectStaticSizeAndErrors) {
  TMemoryStream cache, index;
  TListCache c(TLCCreateParams{&cache, &index, 1});
  Wire(c);
  c.Protect = true;
  c.Add(new TItem("abc"));
  c.Add(new TItem("def"));  // pushes "abc" out to the stream
  // A refused object stays the caller's.
  std::unique_ptr<TItem> refused(new TItem("x"));
  EXPECT_THROW(c.SetObject(0, refused.get()), Exception);
  refused.reset();
  EXPECT_EQ(TItem::Live, 1);
  EXPECT_THROW(c.SetObject(-1, nullptr), Exception);

  // Static size: an object is rewritten in place.
  c.StaticSize = true;
  static_cast<TItem*>(c.GetObject(0))->Text = "ABC";
  // Taken after GetObject(0) has pushed "def" out, so both items already have their place in the
  // stream and rewriting three letters with three adds nothing.
  const int64_t before = cache.Size();
  c.GetObject(1);
  EXPECT_EQ(cache.Size(), before);
  EXPECT_EQ(TextAt(c, 0), "ABC");
  // ... and a grown object that would overwrite its neighbour is refused.
  static_cast<TItem*>(c.GetObject(0))->Text = "ABCD";
  // The four-letter text needs 8 bytes where 7 were stored. The error surfaces on access to
  // another index, because that is when item 0 is saved.
  EXPECT_THROW(c.GetObject(1), Exception);

  // A reader that reads the wrong amount is caught.
  TMemoryStream cache2, index2;
  TListCache d(TLCCreateParams{&cache2, &index2, 1});
  Wire(d);
  d.Add(new TItem("hello"));
  d.Add(new TItem("world"));
  d.ReadObj = [](TStream* S) -> TObject* {
    uint32_t n;
    S->ReadBuffer(&n, 4);
    return new TItem("");
  };
  EXPECT_THROW(d.GetObject(0), Exception);

  TMemoryStream same;
  EXPECT_THROW(TListCache(TLCCreateParams{&same, &same, 4}), Exception);
}

TEST(ListCache, NamedFilesAreExclusiveOwnerOnlyAndRemoved) {
  TempDir td;
  const std::string a = td.File("cache.bin"), b = td.File("objs.bin");
  {
    TListCache c(a, b, 2);
    Wire(c);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (int k = 0; k < 20; ++k) c.Add(new TItem(std::string(100, char('a' + k))));
    EXPECT_EQ(TextAt(c, 3), std::string(100, 'd'));
    EXPECT_GT(std::filesystem::file_size(a), 1000u);
  }
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));

  // An existing file (or a planted symbolic link) is never opened.
  WriteFile(a, "someone else's");
  std::filesystem::create_symlink(td.File("target"), b);
  // The second name is already taken, so the constructor must not leave "fresh" behind when it
  // raises.
  EXPECT_THROW(TListCache(td.File("fresh"), a, 2), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(td.File("fresh")));
  // The link's target does not exist; a plain create would follow the link and make it.
  EXPECT_THROW(TListCache(td.File("fresh"), b, 2), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(td.File("target")));
  EXPECT_EQ(ReadFile(a), "someone else's");
}

TEST(ListCache, AnonymousTemporaryFiles) {
  TempDir td;
  setenv("TMPDIR", td.Path().c_str(), 1);
  {
    TListCache c(3);
    Wire(c);
    for (int k = 0; k < 50; ++k) c.Add(new TItem("n" + std::to_string(k)));
    for (int k = 0; k < 50; ++k) ASSERT_EQ(TextAt(c, k), "n" + std::to_string(k));
    // Nothing visible in the folder: the files are unlinked at creation.
    EXPECT_TRUE(std::filesystem::is_empty(td.Path()));
  }
  unsetenv("TMPDIR");
  EXPECT_EQ(TItem::Live, 0);
}

}  // namespace
