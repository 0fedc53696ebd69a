// Groups over a field's value dictionary: entries follow the dictionary's
// inserts and deletes, the document form writes values by the field's
// value class and the null value as "nullvalue".
#include <gtest/gtest.h>

#include "cube/pvxuniquevalues.h"
#include "cube/pvxuvsgroups.h"
#include "foundation/pvxxml.h"
#include "support_cube.h"

namespace {

// Reads a group back as captions in member order, so a test can compare the whole group at once.
std::vector<std::string> Captions(TpvxCommonGroupManager& M, int32_t G) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < M.GetCountInGroup(G); ++i) r.push_back(M.GetCaptionInGroup(G, i));
  return r;
}

TEST(UVSGroups, FollowsDictionaryInsertsAndDeletes) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&D, {Variant(10), Variant(30), Variant(50)});
  TpvxUVSGroupManager M(&D);
  M.CreateGroup("A");
  M.AddUVValueInGroup(Variant(30), 0);
  M.AddUVValueInGroup(Variant(50), 0);
  EXPECT_EQ(Captions(M, 0), (std::vector<std::string>{"30", "50"}));
  // A value sorted in before the grouped ones shifts their positions.
  PpvxCommonUV uv = nullptr;
  D.AddNewVarValue(Variant(20), uv);
  // The manager is told the position where the dictionary placed 20. That moves its entries for 30
  // and 50 from positions 1 and 2 to 2 and 3.
  M.Insert(1);
  EXPECT_EQ(M.GetGroupIndexOfUV(1), -1);
  EXPECT_EQ(M.GetGroupIndexOfUV(2), 0);
  EXPECT_EQ(M.GetUVIndexInGroup(0, 0), 2);
  // 10 and the new 20 belong to no group.
  EXPECT_EQ(M.GetCountInNonGroups(), 2);
  // Position 2 holds 30. The manager hears of the delete while the dictionary still has the entry,
  // the reverse of the order used for the insert above.
  M.Delete(2);
  D.Delete(2);
  EXPECT_EQ(Captions(M, 0), std::vector<std::string>{"50"});
  // 50 has moved down from position 3 to 2 and is still in the group.
  EXPECT_EQ(M.GetGroupIndexOfUV(2), 0);
  EXPECT_EQ(M.CountInAllGroups(), 1);
}

TEST(UVSGroups, TextFieldWithNullInAGroupRoundTripsThroughXml) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_String);
  LoadValues(&D, {Variant("b"), Variant(), Variant("a"), Variant("c")});
  ASSERT_TRUE(D.HasNull());
  TpvxUVSGroupManager M(&D);
  M.CreateGroup("G");
  // Null sorts before every text, so the dictionary reads null, a, b, c and position 0 is the
  // null.
  M.AddUVInGroup(0, 0);  // the null value
  M.AddUVValueInGroup(Variant("c"), 0);
  TpvxXMLItem Item;
  M.SaveGroupsToXml(&Item);
  EXPECT_EQ(Item.GetProp("pvxVarType"), "pvvtString");
  TpvxXMLItem* g = Item.GetItems(0)->GetItems(0);
  ASSERT_EQ(g->Count(), 2);
  EXPECT_TRUE(g->GetItems(0)->PropExists("nullvalue"));
  EXPECT_EQ(g->GetItems(0)->GetProp("nullvalue"), "");
  EXPECT_EQ(g->GetItems(1)->GetProp("value"), "c");

  TpvxBaseUniqueValues E(nullptr, false, nullptr, pvdt_String);
  // This dictionary has no "b", so "c" is at position 2 here and was at 3 in the saved one. The
  // group can only come back right if members are matched by value.
  LoadValues(&E, {Variant("c"), Variant(), Variant("a")});
  TpvxUVSGroupManager N(&E);
  N.LoadGroupsFromXml(&Item);
  ASSERT_EQ(N.GroupCount(), 1);
  EXPECT_EQ(N.GetCountInGroup(0), 2);
  EXPECT_EQ(N.GetUVIndexInGroup(0, 0), 0);
  EXPECT_EQ(N.GetCaptionInGroup(0, 1), "c");
}

TEST(UVSGroups, MembersThatDoNotConvertAreSkipped) {
  TpvxBaseUniqueValues D(nullptr, false, nullptr, pvdt_Integer);
  LoadValues(&D, {Variant(1), Variant(2)});
  TpvxUVSGroupManager M(&D);
  TpvxXMLItem Item;
  Item.SetProp("pvxVarType", "pvvtOrdinal");
  TpvxXMLItem* g = Item.Add("groups")->Add("group");
  g->SetProp("name", "G");
  g->Add("member")->SetProp("value", "abc");
  g->Add("member")->SetProp("value", "2");
  // 99 converts to an integer but is not in the dictionary, so it is dropped just like "abc",
  // which does not convert. Only 2 remains, at position 1.
  g->Add("member")->SetProp("value", "99");
  M.LoadGroupsFromXml(&Item);
  ASSERT_EQ(M.GroupCount(), 1);
  EXPECT_EQ(M.GetCountInGroup(0), 1);
  EXPECT_EQ(M.GetUVIndexInGroup(0, 0), 1);
}

}  // namespace
