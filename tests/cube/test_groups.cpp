/*
 * Exercises value grouping through a test manager whose dictionary is pure arithmetic, so no cube
 * is needed. An entry is its own index and the value is ten times that, which lets expected
 * members be written as plain indexes. Values outside the user groups belong to an Other group
 * that exists even when it is not listed. The tests move values between groups, change the
 * dictionary, then save and reload through stream and XML, using the counters fed by StartChange
 * and StopChange to check notices.
 */
#include <gtest/gtest.h>

#include "cube/pvxgroups.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"

namespace {

// A manager over a numbered dictionary whose values are 10 * index; it
// counts the change brackets it is asked to send.
class TTestGroups : public TpvxCommonGroupManager {
public:
  // Initialize runs in this body, not in the base constructor, because only here do virtual calls
  // reach the overrides below and is Count already set.
  explicit TTestGroups(int32_t ACount) : TpvxCommonGroupManager(nullptr), Count(ACount) { Initialize(); }
  int32_t UVSCount() const override { return Count; }
  int32_t UVSCapacity() const override { return Count; }
  // The entry is the index cast to the entry type, not an address, so it must not be dereferenced.
  // It also does not follow its value when the dictionary shifts.
  TpvxGroupEntry EntryAt(int32_t AIndex) const override {
    return reinterpret_cast<TpvxGroupEntry>(static_cast<intptr_t>(AIndex));
  }
  int32_t GetIndexFromUV(TpvxGroupEntry AUV) const override {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(AUV));
  }
  std::string CaptionAt(int32_t AIndex) const override { return "v" + std::to_string(AIndex * 10); }
  // With Count 4, value 20 gives index 2, while 25 (not a multiple of 10) and 40 (index 4, past
  // the end) give -1.
  int32_t IndexOfValue(const Variant& AValue) const override {
    const int32_t v = AValue.AsInteger();
    return v % 10 == 0 && v / 10 < Count ? v / 10 : -1;
  }
  TpvxVarType XmlVarType() const override { return pvvtOrdinal; }
  void SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const override {
    AMember->SetIntProp("value", GetIndexFromUV(AUV) * 10);
  }
  int32_t IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType) const override {
    return IndexOfValue(Variant(AMember->GetIntProp("value")));
  }
  // AppendMap is indexed by the position in the appended dictionary and holds the index in this
  // one; positions it does not cover give -1.
  int32_t AppendedIndexToIndex(int32_t AIndex) const override {
    return AIndex >= 0 && AIndex < static_cast<int32_t>(AppendMap.size()) ? AppendMap[AIndex] : -1;
  }
  // Depth returns to 0 only when each StartChange has had its StopChange. Notified counts closed
  // brackets, nested ones included, and LastChanges keeps just the latest set.
  void StartChange() override { ++Depth; }
  void StopChange(const TpvxChangesInCube& AChanges, int32_t) override {
    --Depth;
    ++Notified;
    LastChanges = AChanges;
  }

  // The dictionary grows at AIndex and tells its manager.
  void GrowAt(int32_t AIndex) {
    // Count rises before Insert, so a size the manager asks for during the call already includes
    // the new value.
    ++Count;
    Insert(AIndex);
  }

  int32_t Count;
  int Depth = 0;
  int Notified = 0;
  TpvxChangesInCube LastChanges;
  std::vector<int32_t> AppendMap;
};

// Keeps the manager's own order, so comparisons also check that members stay sorted by value
// index.
std::vector<int32_t> Members(const TpvxCommonGroupManager& M, int32_t G) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < M.GetCountInGroup(G); ++i) r.push_back(M.GetUVIndexInGroup(G, i));
  return r;
}

// Comes back empty once Other is listed as a group; its values are then read with Members at its
// position.
std::vector<int32_t> Ungrouped(const TpvxCommonGroupManager& M) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < M.GetCountInNonGroups(); ++i) r.push_back(M.GetUVIndexInNonGroups(i));
  return r;
}

TEST(Groups, FreshManagerHoldsEverythingInOther) {
  TTestGroups M(5);
  EXPECT_EQ(M.GroupCount(), 0);
  EXPECT_EQ(M.GetCountInNonGroups(), 5);
  EXPECT_EQ(M.GetOtherGroupIndex(), -1);
  EXPECT_EQ(M.OtherGroup()->CountUV(), 5);
  EXPECT_EQ(Ungrouped(M), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(M.GetCaptionInNonGroups(2), "v20");
  EXPECT_EQ(M.GetGroupIndexOfUV(2), -1);
  EXPECT_FALSE(M.GetUVInGroup(2));
  EXPECT_EQ(M.Notified, 0);
}

TEST(Groups, OrderOtherLastAndMovingValues) {
  TTestGroups M(5);
  M.CreateGroup("A");
  M.CreateOtherGroup();
  // B is created after Other but is placed before it, which pushes Other from position 1 to 2.
  M.CreateGroup("B");
  ASSERT_EQ(M.GroupCount(), 3);
  EXPECT_EQ(M.GetCaption(0), "A");
  EXPECT_EQ(M.GetCaption(1), "B");
  EXPECT_EQ(M.GetCaption(2), "Other");
  EXPECT_EQ(M.GetOtherGroupIndex(), 2);
  EXPECT_EQ(M.GetCountInNonGroups(), 0);
  EXPECT_EQ(M.GetUVIndexInNonGroups(0), -1);

  M.AddUVInGroup(3, 0);
  // A value sits in one group at a time: adding 3 to B takes it out of A, so the total stays 1.
  M.AddUVInGroup(3, 1);
  EXPECT_EQ(Members(M, 0), std::vector<int32_t>{});
  EXPECT_EQ(Members(M, 1), std::vector<int32_t>{3});
  EXPECT_EQ(M.CountInAllGroups(), 1);
  EXPECT_EQ(M.GetGroupIndexOfUV(3), 1);
  EXPECT_EQ(M.GetGroupIndexOfUV(0), 2);  // the listed Other group
  EXPECT_TRUE(M.GetUVInGroup(0));
  EXPECT_EQ(M.Depth, 0);
  EXPECT_TRUE(M.LastChanges.Contains(chc_GroupsChanged));

  M.AddUVInGroup(1, 1);
  M.AddUVInGroup(0, 0);
  M.DeleteGroup(1);  // B: 1 and 3 go back to Other, in value order
  EXPECT_EQ(M.GroupCount(), 2);
  EXPECT_EQ(Members(M, 1), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(M.OtherGroup()->CountUV(), 4);
  EXPECT_EQ(M.GetOtherGroupIndex(), 1);
  M.DeleteGroup(1);  // the Other group only stops being listed
  EXPECT_EQ(M.GroupCount(), 1);
  EXPECT_EQ(M.GetCountInNonGroups(), 4);
  EXPECT_EQ(Ungrouped(M), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(Groups, ExistingCaptionIsReusedWithoutNotice) {
  TTestGroups M(3);
  PpvxGroupValue A = M.CreateGroup("A");
  // Creating A may already have sent a notice, so later counts are compared with this snapshot,
  // not with zero.
  const int before = M.Notified;
  EXPECT_EQ(M.CreateGroup("A"), A);
  EXPECT_EQ(M.Notified, before);
  // A user group carrying the Other caption stands in for the Other group.
  PpvxGroupValue O = M.CreateGroup("Other");
  EXPECT_EQ(M.CreateOtherGroup(), O);
  EXPECT_FALSE(M.ExistsOther());
}

TEST(Groups, AddingToOtherRaisesBeforeAnyChange) {
  TTestGroups M(3);
  M.CreateGroup("A");
  M.CreateOtherGroup();
  M.AddUVInGroup(1, 0);
  const int before = M.Notified;
  try {
    // Position 1 is the listed Other group. The refusal must come before StartChange, or Depth
    // would stay raised and value 1 could already have left A.
    M.AddUVInGroup(1, 1);
    FAIL() << "no error";
  } catch (const EpvError& E) {
    EXPECT_EQ(E.ErrorCode(), expvAddInOtherGroup);
    EXPECT_STREQ(E.what(), "You can not add a value in the OTHER group");
  }
  EXPECT_EQ(M.Notified, before);
  EXPECT_EQ(M.Depth, 0);
  EXPECT_EQ(M.GetGroupIndexOfUV(1), 0);
}

TEST(Groups, CaptionsAndRemove) {
  TTestGroups M(4);
  M.CreateGroup("");
  EXPECT_EQ(M.GetCaption(0), "No Caption");
  M.SetCaption(0, "X");
  EXPECT_TRUE(M.LastChanges.Contains(chc_Caption));
  EXPECT_EQ(M.GetGroupIndex("X"), 0);
  // Caption lookup is case-sensitive.
  EXPECT_EQ(M.GetGroupIndex("x"), -1);
  M.AddUVValueInGroup(Variant(20), 0);
  M.AddUVValueInGroup(Variant(25), 0);  // no such value
  EXPECT_EQ(Members(M, 0), std::vector<int32_t>{2});
  EXPECT_EQ(M.GetCaptionInGroup(0, 0), "v20");
  // Takes the value's dictionary index, not its place in the group: value 2 is at place 0 of X
  // here.
  M.RemoveUVFromGroup(2);
  EXPECT_EQ(M.GetCountInGroup(0), 0);
  EXPECT_EQ(M.CountInAllGroups(), 0);
  EXPECT_EQ(M.OtherGroup()->CountUV(), 4);
}

TEST(Groups, DictionaryInsertAndDelete) {
  TTestGroups M(4);
  M.CreateGroup("A");
  M.AddUVInGroup(1, 0);
  M.AddUVInGroup(3, 0);
  // A new value at index 2: 3 becomes 4; the newcomer joins Other.
  M.GrowAt(2);
  EXPECT_EQ(M.GetGroupIndexOfUV(2), -1);
  EXPECT_TRUE(M.IsInOtherGroup(2));
  EXPECT_EQ(M.GetGroupIndexOfUV(4), 0);
  // The test dictionary's entries are indexes, so A's list is rebuilt by
  // the remove/insert pair below; the parent entries moved on their own.
  M.Delete(1);  // value 1 leaves A
  // Delete ran while Count was still 5; it drops to 4 afterwards, the reverse of the order in
  // GrowAt.
  --M.Count;
  EXPECT_EQ(M.CountInAllGroups(), 1);
  EXPECT_EQ(M.GetGroupIndexOfUV(3), 0);  // former 4
}

TEST(Groups, StreamLayoutAndReload) {
  TTestGroups M(5);
  M.CreateGroup("A");
  M.CreateGroup("B");
  M.CreateOtherGroup();
  M.AddUVInGroup(1, 0);
  M.AddUVInGroup(4, 0);
  M.AddUVInGroup(2, 1);
  TMemoryStream S;
  M.SaveToStream(&S);
  S.SetPosition(0);
  // The layout is the group count with Other included, the position of Other, the captions, the
  // number of grouped values, then the pairs.
  EXPECT_EQ(ReadInteger(&S), 3);
  EXPECT_EQ(ReadInteger(&S), 2);
  EXPECT_EQ(ReadPvString(&S), "A");
  EXPECT_EQ(ReadPvString(&S), "B");
  EXPECT_EQ(ReadPvString(&S), "Other");
  EXPECT_EQ(ReadInteger(&S), 3);
  // Each pair is a value index and a group position, in rising value order: 1 in A, 2 in B, 4 in
  // A. Members of Other are not written.
  const int32_t pairs[] = {1, 0, 2, 1, 4, 0};
  for (int32_t p : pairs) EXPECT_EQ(ReadInteger(&S), p);
  EXPECT_EQ(S.Position(), S.Size());

  TTestGroups N(5);
  S.SetPosition(0);
  N.LoadFromStream(&S);
  // The stream load does not list Other again, so three saved groups come back as two.
  EXPECT_FALSE(N.ExistsOther());
  ASSERT_EQ(N.GroupCount(), 2);
  EXPECT_EQ(Members(N, 0), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(Members(N, 1), std::vector<int32_t>{2});
}

TEST(Groups, AppendMapsIntoGroupsOfTheSameCaption) {
  TTestGroups Src(3);
  Src.CreateGroup("A");
  Src.AddUVInGroup(0, 0);
  Src.AddUVInGroup(2, 0);
  TMemoryStream S;
  Src.SaveToStream(&S);

  TTestGroups M(6);
  M.CreateGroup("Z");
  M.CreateGroup("A");
  M.AddUVInGroup(1, 1);
  // Source values 0 and 2 become 3 and 5 here. They join A at position 1, found by caption
  // although A was at position 0 in the source, and value 1 stays.
  M.AppendMap = {3, 4, 5};
  S.SetPosition(0);
  M.AppendFromStream(&S);
  EXPECT_EQ(M.GroupCount(), 2);
  EXPECT_EQ(Members(M, 1), (std::vector<int32_t>{1, 3, 5}));
}

TEST(Groups, DamagedStreamsAreFormatErrors) {
  auto Stream = [](std::initializer_list<int32_t> Ints) {
    auto* S = new TMemoryStream;
    for (int32_t i : Ints) WriteInteger(S, i);
    S->SetPosition(0);
    return std::unique_ptr<TMemoryStream>(S);
  };
  struct Case {
    const char* What;
    std::unique_ptr<TMemoryStream> S;
  };
  // Integers follow the stream order. {0, -1, 1, 7, 0} means no groups, no Other, one pair, and
  // value index 7, beyond the 0 to 2 this manager has.
  Case Cases[] = {
      {"negative count", Stream({-1, -1})},
      {"other index beyond count", Stream({0, 0})},
      {"other index below -1", Stream({0, -2})},
      {"captions missing", Stream({1000000, -1})},
      {"negative grouped count", Stream({0, -1, -5})},
      {"pairs missing", Stream({0, -1, 100})},
      {"value index out of range", Stream({0, -1, 1, 7, 0})},
      {"group position out of range", Stream({0, -1, 1, 0, 0})},
  };
  for (Case& C : Cases) {
    TTestGroups M(3);
    EXPECT_THROW(M.LoadFromStream(C.S.get()), EReadError) << C.What;
  }
  // A pair that names the Other group's slot is damage too.
  TMemoryStream S;
  // One group, which is Other at position 0, and one pair (0, 0). Both numbers are in range, so
  // only the check against Other's position can reject it.
  WriteInteger(&S, 1);
  WriteInteger(&S, 0);
  WritePvString(&S, "Other");
  WriteInteger(&S, 1);
  WriteInteger(&S, 0);
  WriteInteger(&S, 0);
  S.SetPosition(0);
  TTestGroups M(3);
  EXPECT_THROW(M.LoadFromStream(&S), EReadError);
}

TEST(Groups, XmlRoundTrip) {
  TTestGroups M(5);
  M.CreateGroup("A");
  M.CreateOtherGroup();
  M.SetOtherCaption("Rest");
  M.AddUVInGroup(3, 0);
  M.AddUVInGroup(1, 0);
  TpvxXMLItem Item;
  Item.SetName("Field");
  M.SaveGroupsToXml(&Item);
  // True is stored as -1.
  EXPECT_EQ(Item.GetProp("ExistsOther"), "-1");
  EXPECT_EQ(Item.GetProp("OtherCaption"), "Rest");
  EXPECT_EQ(Item.GetProp("pvxVarType"), "pvvtOrdinal");
  TpvxXMLItem* groups = Item.GetItems(Item.Count() - 1);
  ASSERT_EQ(groups->Name(), "groups");
  ASSERT_EQ(groups->Count(), 2);
  EXPECT_EQ(groups->GetItems(0)->GetProp("name"), "A");
  ASSERT_EQ(groups->GetItems(0)->Count(), 2);
  // Members are saved by dictionary value in index order, so 10 comes first although index 3 was
  // added before index 1.
  EXPECT_EQ(groups->GetItems(0)->GetItems(0)->GetProp("value"), "10");
  EXPECT_EQ(groups->GetItems(1)->GetProp("name"), "Rest");
  EXPECT_EQ(groups->GetItems(1)->Count(), 0);

  TTestGroups N(5);
  N.LoadGroupsFromXml(&Item);
  // Unlike the stream load, the XML load lists Other again and restores its caption.
  EXPECT_TRUE(N.ExistsOther());
  EXPECT_EQ(N.OtherCaption(), "Rest");
  ASSERT_EQ(N.GroupCount(), 2);
  EXPECT_EQ(Members(N, 0), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(N.GetCaption(1), "Rest");
}

}  // namespace
