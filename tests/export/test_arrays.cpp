// Typed arrays in memory and backed by paged blocks, against std::vector
// and std::sort over long random operation sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "export/storage/pvxarrays.h"
#include "support_kittools.h"

namespace {

// Items are copied out because the pointers are untyped and may be unaligned. Comparing instead of
// subtracting matters because the random tests use the full 32-bit range, where a difference can
// overflow.
int32_t CmpInt(const void* A, const void* B) {
  int32_t a, b;
  std::memcpy(&a, A, 4);
  std::memcpy(&b, B, 4);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Extended items are stored packed, so they are unpacked before comparing.
int32_t CmpExt(const void* A, const void* B) {
  const long double a = UnpackExtended(static_cast<const uint8_t*>(A));
  const long double b = UnpackExtended(static_cast<const uint8_t*>(B));
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<int32_t> Items(TIntArrayBase& A) {
  std::vector<int32_t> r;
  for (int i = 0; i < A.GetCount(); ++i) r.push_back(A.GetItem(i));
  return r;
}

// The array kinds under test, each over its own storage: in memory, blocks
// paged to memory streams and, with Files, blocks paged to temporary files.
struct IntArrays {
  // Declared before the arrays, so the streams are destroyed after the arrays that hold their
  // addresses.
  TMemoryStream data, serv;
  std::vector<std::unique_ptr<TIntArrayBase>> all;
  IntArrays(int Block, bool Files) {
    all.push_back(std::make_unique<TIntArray>());
    all.push_back(std::make_unique<TCachedIntArray>(&data, &serv, Block));
    if (Files) all.push_back(std::make_unique<TCachedIntArray>(Block));
  }
};

}  // namespace

TEST(Arrays, NewItemsFollowTheZeroFlag) {
  TIntArray a;
  EXPECT_FALSE(a.GetZero());
  a.SetCount(2);
  a.SetItem(0, 7);
  a.SetItem(1, 8);
  a.SetCount(5);
  // With the zero flag off, added items have all bits set and read as -1. Setting the flag later
  // affects the items added after it, as index 5 shows.
  EXPECT_EQ(Items(a), (std::vector<int32_t>{7, 8, -1, -1, -1}));
  a.SetZero(true);
  a.SetCount(6);
  EXPECT_EQ(a.GetItem(5), 0);

  TExtArray e;
  e.SetCount(1);
  const uint8_t* p = e.GetItemData(0);
  // A packed extended item is 10 bytes, all 0xFF while it is unset.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0xFF);
  e.SetItem(0, 1.5L);
  e.Append(-2.25L);
  e.Insert(0, 1e300L * 1e300L);  // beyond a double
  EXPECT_EQ(e.GetCount(), 3);
  EXPECT_EQ(e.GetItem(0), 1e300L * 1e300L);
  EXPECT_EQ(e.GetItem(1), 1.5L);
  EXPECT_EQ(e.GetItem(2), -2.25L);

  TCachedIntArray c(4);
  // Cached arrays start with the zero flag on, unlike TIntArray.
  EXPECT_TRUE(c.GetZero());
  c.SetCount(3);
  EXPECT_EQ(Items(c), (std::vector<int32_t>{0, 0, 0}));
}

TEST(Arrays, IndexesAreChecked) {
  IntArrays arrays(4, true);
  for (auto& a : arrays.all) {
    a->SetCount(3);
    EXPECT_THROW(a->GetItem(3), Exception);
    EXPECT_THROW(a->GetItem(-1), Exception);
    EXPECT_THROW(a->SetItem(3, 1), Exception);
    EXPECT_THROW(a->GetItemData(3), Exception);
    EXPECT_THROW(a->Delete(3), Exception);
    EXPECT_THROW(a->Insert(5, 1), Exception);
    EXPECT_THROW(a->Exchange(0, 3), Exception);
    // Sort takes an inclusive last index, so with three items 3 is already out of range.
    EXPECT_THROW(a->Sort(CmpInt, 0, 3), Exception);
    a->Insert(3, 9);  // at the count: appends
    EXPECT_EQ(a->GetItem(3), 9);
    a->Delete(3);  // the last: only shrinks
    EXPECT_EQ(a->GetCount(), 3);
    // The message quotes the valid range with both ends included: three items give [0, 2].
    try {
      a->GetItem(7);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "7 is out of bounds [0, 2]");
    }
  }
}

TEST(Arrays, CachedBlocksAndBlockRecords) {
  TMemoryStream data, serv;
  TCachedArray a(&data, &serv, 4, 4);
  a.SetCount(10);
  // Ten items at four per block need 4 + 4 + 2, so three blocks; shrinking to four gives the spare
  // blocks up.
  EXPECT_EQ(a.GetBlocksCount(), 3);
  a.SetCount(4);
  EXPECT_EQ(a.GetBlocksCount(), 1);
  // Data and service information need separate streams, and a zero size is refused.
  EXPECT_THROW(TCachedArray(&data, &data, 4, 4), Exception);
  EXPECT_THROW(TCachedArray(0, 4), Exception);

  TMemoryStream s;
  TDataBlock empty(0, true);
  DbWrite(&s, &empty);
  // An empty block is written as its 4-byte size alone, and reading that back must still produce a
  // block object.
  ASSERT_EQ(s.Size(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), std::string(4, '\0'));
  s.Seek(0, soBeginning);
  std::unique_ptr<TObject> back(DbRead(&s));
  EXPECT_EQ(static_cast<TDataBlock*>(back.get())->Size, 0);
}

TEST(Arrays, FileBackedArrayOwnsItsFiles) {
  kittest::TempDir tmp;
  const std::string d = tmp.File("data"), s = tmp.File("serv");
  {
    // The inner scope ends the array's life so that the removal of both files can be checked
    // afterwards. The items are stored as 1000 down to 1, so after sorting item i holds i + 1.
    TCachedIntArray a(d, s, 16);
    a.SetCount(1000);
    for (int i = 0; i < 1000; ++i) a.SetItem(i, 1000 - i);
    a.Sort(CmpInt, 0, 999);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.GetItem(i), i + 1);
    EXPECT_TRUE(std::filesystem::exists(d));
    // Compares all permission bits, so any access for group or others fails the test.
    EXPECT_EQ(std::filesystem::status(d).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_FALSE(std::filesystem::exists(d));
  EXPECT_FALSE(std::filesystem::exists(s));
  // An existing file is never taken over.
  kittest::WriteFile(d, "x");
  EXPECT_THROW(TCachedIntArray(d, s, 16), Exception);
}

TEST(Arrays, SortsWholeArraysBlockwiseAndRangesInPlace) {
  IntArrays arrays(4, true);
  const std::vector<int32_t> v = {9, 3, 7, 1, 8, 2, 6, 0, 5, 4};
  for (auto& a : arrays.all) {
    for (int32_t x : v) a->Append(x);
    // Sorts positions 2 to 5 inclusive: 7, 1, 8, 2 become 1, 2, 7, 8 and the items on both sides
    // stay where they are.
    a->Sort(CmpInt, 2, 5);
    EXPECT_EQ(Items(*a), (std::vector<int32_t>{9, 3, 1, 2, 7, 8, 6, 0, 5, 4}));
    a->Sort(CmpInt, 0, 9);
    EXPECT_EQ(Items(*a), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
  // Large file-backed arrays of both types against std::sort, with many
  // repeated values and blocks that page in and out.
  std::mt19937 rng(7);
  // The merge walks the sorted run once per block, so small blocks get
  // small arrays.
  for (const auto& [block, n] : {std::pair{1, 1500}, std::pair{7, 5000}, std::pair{256, 60000}}) {
    TMemoryStream d1, s1, d2, s2;
    TCachedIntArray a(&d1, &s1, block);
    TCachedExtArray e(&d2, &s2, block);
    std::vector<int32_t> ref;
    std::vector<long double> eref;
    for (int i = 0; i < n; ++i) {
      // Values run from -2500 to 2499, so 60000 items hold each value about 12 times.
      const auto x = static_cast<int32_t>(rng() % 5000) - 2500;
      a.Append(x);
      ref.push_back(x);
      // Dividing by 3 keeps the order of the integers but gives fractions that need the full
      // extended precision, so a detour through double would show.
      const long double y = static_cast<long double>(x) / 3;
      e.Append(y);
      eref.push_back(y);
    }
    a.Sort(CmpInt, 0, n - 1);
    e.Sort(CmpExt, 0, n - 1);
    std::sort(ref.begin(), ref.end());
    std::sort(eref.begin(), eref.end());
    ASSERT_EQ(Items(a), ref) << block;
    for (int i = 0; i < n; ++i) ASSERT_EQ(e.GetItem(i), eref[static_cast<size_t>(i)]) << block;
  }
}

// Random operations on every kind of array, checked against a std::vector,
// with whole-array sorts checked against std::sort.
void RunSteps(IntArrays& arrays, int Steps) {
  std::vector<int32_t> ref;
  std::mt19937 rng(20261214);
  for (int step = 0; step < Steps; ++step) {
    const int n = static_cast<int>(ref.size());
    const uint32_t op = rng() % 100;
    const auto v = static_cast<int32_t>(rng());
    // Forces an append while fewer than two items exist, so the later branches never take a
    // remainder by zero.
    if (op < 30 || n < 2) {
      for (auto& a : arrays.all) a->Append(v);
      ref.push_back(v);
    } else if (op < 40) {
      // Index n is allowed here, since inserting at the count appends.
      const int i = static_cast<int>(rng() % static_cast<uint32_t>(n + 1));
      for (auto& a : arrays.all) a->Insert(i, v);
      ref.insert(ref.begin() + i, v);
    } else if (op < 52) {
      const int i = static_cast<int>(rng() % static_cast<uint32_t>(n));
      for (auto& a : arrays.all) a->Delete(i);
      ref.erase(ref.begin() + i);
    } else if (op < 70) {
      const int i = static_cast<int>(rng() % static_cast<uint32_t>(n));
      for (auto& a : arrays.all) a->SetItem(i, v);
      ref[static_cast<size_t>(i)] = v;
    } else if (op < 80) {
      const int i = static_cast<int>(rng() % static_cast<uint32_t>(n)),
                j = static_cast<int>(rng() % static_cast<uint32_t>(n));
      for (auto& a : arrays.all) a->Exchange(i, j);
      std::swap(ref[static_cast<size_t>(i)], ref[static_cast<size_t>(j)]);
    } else if (op < 99) {
      const int i = static_cast<int>(rng() % static_cast<uint32_t>(n));
      for (auto& a : arrays.all) ASSERT_EQ(a->GetItem(i), ref[static_cast<size_t>(i)]) << step;
    } else if (rng() % 20 == 0) {
      // Now and then a shrink, a sort of a range or of the whole array.
      const uint32_t kind = rng() % 3;
      if (kind == 0) {
        const int keep = static_cast<int>(rng() % static_cast<uint32_t>(n));
        for (auto& a : arrays.all) a->SetCount(keep);
        ref.resize(static_cast<size_t>(keep));
      } else {
        int lo = 0, hi = n - 1;
        if (kind == 1) {
          lo = static_cast<int>(rng() % static_cast<uint32_t>(n));
          // Keeps hi between lo and n - 1: with n = 10 and lo = 7, the remainder by 3 gives 7, 8
          // or 9.
          hi = lo + static_cast<int>(rng() % static_cast<uint32_t>(n - lo));
        }
        for (auto& a : arrays.all) a->Sort(CmpInt, lo, hi);
        // std::sort wants an end past the last item, while Sort takes hi itself.
        std::sort(ref.begin() + lo, ref.begin() + hi + 1);
        for (auto& a : arrays.all) ASSERT_EQ(Items(*a), ref) << step;
      }
    }
    // Additions outnumber deletions, so the arrays keep growing; cutting back at 640 items limits
    // them to 40 blocks of 16 and exercises shrinking.
    if (ref.size() > 640) {
      for (auto& a : arrays.all) a->SetCount(320);
      ref.resize(320);
    }
  }
  // Compares everything once more, since most steps check nothing or a single item.
  for (auto& a : arrays.all) EXPECT_EQ(Items(*a), ref);
}

TEST(Arrays, AgreeWithVectorAndSortOverAMillionSteps) {
  IntArrays arrays(16, false);  // up to 40 blocks: more than the 8 kept in memory
  RunSteps(arrays, 1000000);
}

// The same over temporary files, shorter: every page costs file I/O.
TEST(Arrays, AgreeWithVectorOnTemporaryFiles) {
  IntArrays arrays(16, true);
  RunSteps(arrays, 30000);
}
