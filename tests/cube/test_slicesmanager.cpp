/*
 * Checks how stored slice layouts are written and handed back to the slices attached to a cube.
 * Slices are reached by way of listeners: the cube lists its filter managers, and each of those
 * lists its slices, which gives the order used for both saving and loading. Stored data is first
 * put into the manager and then applied by LoadFromStream, which uses it up. A fake slice records
 * each layout and selection it receives, so the tests can see who got what, including for two
 * older layouts and for damaged data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubefile.h"
#include "cube/pvxslicesmanager.h"
#include "foundation/pvxstreams.h"

namespace {

// A slice whose layout is one text; it records what it was given.
class TFakeSlice : public TpvxAbstractSlice {
public:
  explicit TFakeSlice(std::string ALayout) : TpvxAbstractSlice(nullptr), Layout(std::move(ALayout)) {}
  // Keeps the first three numbers of the selection; the last two are ignored.
  void InternalSetSelected(int32_t M, int32_t C, int32_t R, int32_t, int32_t) override { Selected = {M, C, R}; }
  void SaveToStream(TStream* S, TpvxItemsForStoreWithSlice) override { WritePvString(S, Layout); }
  bool LoadFromStream(TStream* S) override {
    Loaded.push_back(ReadPvString(S));
    return true;
  }
  bool CubeIsEqual(TObject*) override { return false; }
  void ClearFilterManager() override {}

  std::string Layout;
  std::vector<std::string> Loaded;
  std::vector<int32_t> Selected;
};

struct Fixture {
  TpvxComponent Cube{nullptr};
  TpvxComponent Filter1{nullptr};
  TpvxComponent Filter2{nullptr};
  std::vector<std::unique_ptr<TFakeSlice>> Slices;
  TpvxSlicesManager Manager{&Cube};

  // The cube has to know its filter managers as listeners, because the manager finds the slices
  // through them.
  Fixture() {
    Cube.ListnersManager()->AddListner(&Filter1);
    Cube.ListnersManager()->AddListner(&Filter2);
  }
  TFakeSlice* Attach(TpvxComponent& AFilter, const std::string& ALayout) {
    Slices.push_back(std::make_unique<TFakeSlice>(ALayout));
    AFilter.ListnersManager()->AddListner(Slices.back().get());
    return Slices.back().get();
  }
  // Slices are taken off both filter managers before they are destroyed, as the fixture does not
  // record which one each slice was attached to.
  ~Fixture() {
    for (auto& S : Slices) {
      Filter1.ListnersManager()->RemoveListner(S.get());
      Filter2.ListnersManager()->RemoveListner(S.get());
    }
  }
};

std::unique_ptr<TMemoryStream> Saved(Fixture& F) {
  auto S = std::make_unique<TMemoryStream>();
  F.Manager.SaveToStream(S.get(), TpvxItemsForStoreWithSlice{});
  // Rewinds the stream so that the next reader starts at the slice count.
  S->SetPosition(0);
  return S;
}

TEST(SlicesManager, OrderAcrossFilterManagersAndSection) {
  Fixture F;
  F.Attach(F.Filter2, "c");
  F.Attach(F.Filter1, "a");
  F.Attach(F.Filter1, "b");
  ASSERT_EQ(F.Manager.GetCount(), 3);
  // "c" was attached first but comes last: the order follows the filter managers, and within one
  // of them the order of attachment.
  EXPECT_EQ(static_cast<TFakeSlice*>(F.Manager.GetSlice(0))->Layout, "a");
  EXPECT_EQ(static_cast<TFakeSlice*>(F.Manager.GetSlice(2))->Layout, "c");
  EXPECT_EQ(F.Manager.GetSlice(3), nullptr);
  auto S = Saved(F);
  EXPECT_EQ(ReadInteger(S.get()), 3);
  EXPECT_EQ(ReadInteger(S.get()), 3);  // block: 2-byte length + "a"
  EXPECT_EQ(ReadPvString(S.get()), "a");
}

TEST(SlicesManager, AppliesOnceToAttachedSlices) {
  Fixture Src;
  Src.Attach(Src.Filter1, "x");
  auto S = Saved(Src);

  Fixture F;
  TFakeSlice* A = F.Attach(F.Filter1, "");
  TFakeSlice* B = F.Attach(F.Filter2, "");
  F.Manager.SetStoredData(std::move(S), 1, 2, false);
  F.Manager.LoadFromStream();
  EXPECT_EQ(A->Loaded, std::vector<std::string>{"x"});
  // One stored layout goes to the first slice, and the second slice is left alone.
  EXPECT_TRUE(B->Loaded.empty());
  EXPECT_FALSE(F.Manager.HasStoredData());
  F.Manager.LoadFromStream();  // consumed
  EXPECT_EQ(A->Loaded.size(), 1u);
}

TEST(SlicesManager, TooFewSlicesAsksAndAppliesNothing) {
  Fixture Src;
  Src.Attach(Src.Filter1, "x");
  Src.Attach(Src.Filter1, "y");
  Fixture F;
  TFakeSlice* A = F.Attach(F.Filter1, "");
  int32_t asked = 0;
  F.Manager.OnNeedSlice = [&](TObject*, int32_t N) { asked = N; };
  F.Manager.SetStoredData(Saved(Src), 1, 2, false);
  F.Manager.LoadFromStream();
  // The handler gets the number of layouts stored, 2, and not the number of slices still needed.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(A->Loaded.empty());
}

TEST(SlicesManager, EmptyAndDamagedStoredData) {
  Fixture Empty;
  auto S = Saved(Empty);
  EXPECT_EQ(S->Size(), 4);  // the count 0

  Fixture F;
  TFakeSlice* A = F.Attach(F.Filter1, "");
  auto Short = std::make_unique<TMemoryStream>();
  Short->WriteBuffer("\x01\x00", 2);  // ends before the count
  F.Manager.SetStoredData(std::move(Short), 1, 2, false);
  // Data too short to hold a count is passed over without an exception, unlike the bad block
  // below.
  F.Manager.LoadFromStream();
  EXPECT_TRUE(A->Loaded.empty());

  auto Bad = std::make_unique<TMemoryStream>();
  WriteInteger(Bad.get(), 1);
  WriteInteger(Bad.get(), 1000);  // block longer than the data
  // Only these 4 bytes follow, although the block claims 1000.
  WriteInteger(Bad.get(), 0);
  F.Manager.SetStoredData(std::move(Bad), 1, 2, false);
  EXPECT_THROW(F.Manager.LoadFromStream(), EpvxCubeFileError);
  // The stored data is dropped even though loading threw, so a second call would not fail on it
  // again.
  EXPECT_FALSE(F.Manager.HasStoredData());
}

TEST(SlicesManager, OldLayouts) {
  // Version 1: the rest is the single slice's layout, with its selection.
  Fixture F;
  TFakeSlice* A = F.Attach(F.Filter1, "");
  auto V1 = std::make_unique<TMemoryStream>();
  WritePvString(V1.get(), "one");
  // This layout has no count and no selection of its own, so the selection is handed over
  // separately and must reach the slice as 2, 3, 4.
  F.Manager.SetOldSelection(2, 3, 4);
  F.Manager.SetStoredData(std::move(V1), 1, 3, true);
  F.Manager.LoadFromStream();
  EXPECT_EQ(A->Loaded, std::vector<std::string>{"one"});
  EXPECT_EQ(A->Selected, (std::vector<int32_t>{2, 3, 4}));

  // Version 2: layouts one after the other without byte counts.
  TFakeSlice* B = F.Attach(F.Filter1, "");
  auto V2 = std::make_unique<TMemoryStream>();
  WriteInteger(V2.get(), 2);
  WritePvString(V2.get(), "p");
  WritePvString(V2.get(), "q");
  F.Manager.SetStoredData(std::move(V2), 2, 1, true);
  F.Manager.LoadFromStream();
  // The last element is checked because this slice still holds "one" from the first load.
  EXPECT_EQ(A->Loaded.back(), "p");
  EXPECT_EQ(B->Loaded.back(), "q");
}

}  // namespace
