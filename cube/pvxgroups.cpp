/*
 * Splits a field's unique values into captioned groups plus one Other group that holds whatever no
 * captioned group took. Membership is kept twice, as a list of values in each group sorted by
 * value index and as a parent pointer per value index in FGroupParentList, and an edit has to
 * change both. The Other group object holds its values even while it is not listed; FExistsOther
 * says whether it also stands in FListGV, where it is then last. Initialize must fill the Other
 * group before values are moved, Insert and Delete follow the dictionary, and edits of groups run
 * between StartChange and StopChange.
 */
#include "cube/pvxgroups.h"

#include <algorithm>
#include <iterator>

#include "foundation/pvxerrors.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"

namespace {

const TpvxChangesInCube kGroupsChanged{chc_GroupsChanged};
const TpvxChangesInCube kCaptionChanged{chc_Caption};

[[noreturn]] void BadGroupStream(const char* AWhat) { throw EReadError(std::string("Invalid group data: ") + AWhat); }

}  // namespace

TpvxCommonGroupManager::TpvxCommonGroupManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {}

TpvxCommonGroupManager::~TpvxCommonGroupManager() { Clear(); }

// Puts all values in the Other group. Captioned groups and FCountInAllGroups are not touched,
// which is why Reset clears first.
void TpvxCommonGroupManager::Initialize() {
  SetCapacity(false);
  const int32_t n = UVSCount();
  for (int32_t i = 0; i < n; ++i) FGroupParentList[i] = nullptr;
  InitOtherGroup();
}

void TpvxCommonGroupManager::InitOtherGroup() {
  if (!FOtherGV) {
    FOtherGV = new TpvxGroupValue;
    FOtherGV->IsOther = true;
  }
  const int32_t n = UVSCount();
  if (static_cast<int32_t>(FGroupParentList.size()) < n) FGroupParentList.resize(n, nullptr);
  FOtherGV->ListUV.clear();
  FOtherGV->ListUV.reserve(n);
  // Walking upward by index leaves the list sorted, as the binary search in FindInGroup requires.
  for (int32_t i = 0; i < n; ++i) {
    FOtherGV->ListUV.push_back(EntryAt(i));
    FGroupParentList[i] = FOtherGV;
  }
}

// ---------------------------------------------------------------- groups

int32_t TpvxCommonGroupManager::GetGroupIndex(const std::string& ACaption) const {
  for (size_t i = 0; i < FListGV.size(); ++i) {
    const PpvxGroupValue g = FListGV[i];
    // The Other group's caption is kept in the manager and not in the group, so it is compared
    // from there. The first match wins.
    if ((g->IsOther ? FOtherCaption : g->Caption) == ACaption) return static_cast<int32_t>(i);
  }
  return -1;
}

void TpvxCommonGroupManager::Renumber() {
  // Index must equal the list position, so this follows every insertion into or erasure from
  // FListGV. An unlisted Other group keeps its last number, which is then meaningless.
  for (size_t i = 0; i < FListGV.size(); ++i) FListGV[i]->Index = static_cast<int32_t>(i);
}

PpvxGroupValue TpvxCommonGroupManager::CreateGroup(const std::string& ACaption) {
  // A caption already in the list yields the existing group, and that may be the Other group;
  // callers that go on to add values have to test IsOther.
  const int32_t i = GetGroupIndex(ACaption);
  if (i >= 0) return FListGV[i];
  StartChange();
  auto* g = new TpvxGroupValue;
  g->Caption = ACaption;
  // Keeps the Other group last: A, Other becomes A, B, Other.
  if (FExistsOther)
    FListGV.insert(FListGV.end() - 1, g);
  else
    FListGV.push_back(g);
  Renumber();
  StopChange(kGroupsChanged, -2);
  return g;
}

PpvxGroupValue TpvxCommonGroupManager::CreateOtherGroup() {
  const int32_t i = GetGroupIndex(FOtherCaption);
  if (i >= 0) return FListGV[i];
  if (FExistsOther) return FOtherGV;
  StartChange();
  // The Other group normally exists unlisted with its values up to date, so listing it moves no
  // value.
  if (!FOtherGV) InitOtherGroup();
  FListGV.push_back(FOtherGV);
  FExistsOther = true;
  Renumber();
  StopChange(kGroupsChanged, -2);
  return FOtherGV;
}

void TpvxCommonGroupManager::DeleteGroup(int32_t AIndex) {
  const PpvxGroupValue g = FListGV[AIndex];
  StartChange();
  if (g->IsOther) {
    // The Other group only leaves the list. Its object and values stay, and the values now count
    // as ungrouped.
    FExistsOther = false;
  } else {
    // Values of a deleted group fall back to the Other group, in its list and in the parent
    // pointers, before the group is freed; no pointer to it may remain.
    for (TpvxGroupEntry uv : g->ListUV) {
      InsertIntoGroup(FOtherGV, uv);
      FGroupParentList[GetIndexFromUV(uv)] = FOtherGV;
    }
    // Reads the list's size, so it has to come before the delete below.
    FCountInAllGroups -= g->CountUV();
  }
  FListGV.erase(FListGV.begin() + AIndex);
  if (!g->IsOther) delete g;
  Renumber();
  StopChange(kGroupsChanged, -2);
}

std::string TpvxCommonGroupManager::GetCaption(int32_t AIndex) const {
  const PpvxGroupValue g = FListGV[AIndex];
  if (g->IsOther) return FOtherCaption;
  // The substitute text is not stored: GetGroupIndex still compares the empty caption.
  return g->Caption.empty() ? std::string("No Caption") : g->Caption;
}

void TpvxCommonGroupManager::SetCaption(int32_t AIndex, const std::string& ACaption) {
  const PpvxGroupValue g = FListGV[AIndex];
  if (g->IsOther) {
    // This caption belongs to the manager, so it outlives Clear, which frees the Other group.
    SetOtherCaption(ACaption);
    return;
  }
  if (g->Caption == ACaption) return;
  StartChange();
  g->Caption = ACaption;
  StopChange(kCaptionChanged, -1);
}

void TpvxCommonGroupManager::SetOtherCaption(const std::string& ACaption) {
  if (FOtherCaption != ACaption) FOtherCaption = ACaption;
}

int32_t TpvxCommonGroupManager::GetOtherGroupIndex() const { return FExistsOther && FOtherGV ? FOtherGV->Index : -1; }

int32_t TpvxCommonGroupManager::GetCountInNonGroups() const {
  // With 10 values, 4 of them in captioned groups, the answer is 6 while the Other group is
  // unlisted and 0 once it is listed.
  return FExistsOther ? 0 : UVSCount() - FCountInAllGroups;
}

// ---------------------------------------------------------------- values

int32_t TpvxCommonGroupManager::FindInGroup(PpvxGroupValue AGroup, int32_t v, bool& AFound) const {
  AFound = false;
  int32_t lo = 0;
  int32_t hi = AGroup->CountUV() - 1;
  // Binary search by value index. On a miss, lo is where the value belongs: for 2, 5, 9 and v = 6
  // the probes are 5 and 9 and the result is 2, between them. An empty list gives 0.
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = GetIndexFromUV(AGroup->ListUV[mid]);
    if (c < v)
      lo = mid + 1;
    else if (c > v)
      hi = mid - 1;
    else {
      AFound = true;
      return mid;
    }
  }
  return lo;
}

void TpvxCommonGroupManager::InsertIntoGroup(PpvxGroupValue AGroup, TpvxGroupEntry AUV) {
  bool found;
  const int32_t at = FindInGroup(AGroup, GetIndexFromUV(AUV), found);
  // A value already present is left alone, so a list never gets a second copy from here.
  if (found) return;
  AGroup->ListUV.insert(AGroup->ListUV.begin() + at, AUV);
}

void TpvxCommonGroupManager::RemoveFromList(PpvxGroupValue AGroup, TpvxGroupEntry AUV) {
  bool found;
  const int32_t at = FindInGroup(AGroup, GetIndexFromUV(AUV), found);
  if (found) AGroup->ListUV.erase(AGroup->ListUV.begin() + at);
}

void TpvxCommonGroupManager::AddInGroup(TpvxGroupEntry AUV, PpvxGroupValue AGroup) {
  const int32_t v = GetIndexFromUV(AUV);
  const PpvxGroupValue parent = FGroupParentList[v];
  // Tested before the Other check, so giving the Other group a value it already holds is a quiet
  // no-op; only a real move into it raises.
  if (parent == AGroup) return;
  // Raised before StartChange, so the error leaves no change open.
  if (AGroup->IsOther) RaisePvError(expvAddInOtherGroup);
  StartChange();
  if (parent) {
    RemoveFromList(parent, AUV);
    // FCountInAllGroups counts values in captioned groups only. A move between two of them takes
    // one off here and adds it back below; a move out of the Other group only adds.
    if (!parent->IsOther) --FCountInAllGroups;
  }
  InsertIntoGroup(AGroup, AUV);
  FGroupParentList[v] = AGroup;
  ++FCountInAllGroups;
  StopChange(kGroupsChanged, -2);
}

// Moves many values under a single change, filtering each list that loses values once instead of
// erasing value by value. Adding 5, 2, 2 to a group with 1, 4 while Other holds 0, 2, 3, 5 leaves
// Other with 0, 3 and the group with 1, 2, 4, 5.
void TpvxCommonGroupManager::AddManyInGroup(std::vector<int32_t> AIndexes, PpvxGroupValue AGroup) {
  if (AGroup->IsOther) RaisePvError(expvAddInOtherGroup);
  // Duplicates must go, or a value would be counted and merged twice; the sorted order is also
  // what the merge below relies on.
  std::sort(AIndexes.begin(), AIndexes.end());
  AIndexes.erase(std::unique(AIndexes.begin(), AIndexes.end()), AIndexes.end());
  // Values already in the target are dropped, so the two merged lists share none.
  AIndexes.erase(
      std::remove_if(AIndexes.begin(), AIndexes.end(), [&](int32_t v) { return FGroupParentList[v] == AGroup; }),
      AIndexes.end());
  if (AIndexes.empty()) return;
  StartChange();
  // The groups that lose values, each noted once. Their lists are filtered after the loop, when
  // all parent pointers are final.
  std::vector<PpvxGroupValue> left;
  for (const int32_t v : AIndexes) {
    const PpvxGroupValue parent = FGroupParentList[v];
    if (parent) {
      if (std::find(left.begin(), left.end(), parent) == left.end()) left.push_back(parent);
      if (!parent->IsOther) --FCountInAllGroups;
    }
    FGroupParentList[v] = AGroup;
    ++FCountInAllGroups;
  }
  // A list keeps the values whose group it still is.
  for (const PpvxGroupValue g : left)
    g->ListUV.erase(std::remove_if(g->ListUV.begin(), g->ListUV.end(),
                                   [&](TpvxGroupEntry e) { return FGroupParentList[GetIndexFromUV(e)] != g; }),
                    g->ListUV.end());
  // Both in value order: merged.
  std::vector<TpvxGroupEntry> joined;
  joined.reserve(AIndexes.size());
  for (const int32_t v : AIndexes) joined.push_back(EntryAt(v));
  std::vector<TpvxGroupEntry> merged;
  merged.reserve(AGroup->ListUV.size() + joined.size());
  std::merge(AGroup->ListUV.begin(), AGroup->ListUV.end(), joined.begin(), joined.end(), std::back_inserter(merged),
             [&](TpvxGroupEntry a, TpvxGroupEntry b) { return GetIndexFromUV(a) < GetIndexFromUV(b); });
  AGroup->ListUV.swap(merged);
  StopChange(kGroupsChanged, -2);
}

void TpvxCommonGroupManager::RemoveFromGroup(TpvxGroupEntry AUV) {
  const int32_t v = GetIndexFromUV(AUV);
  const PpvxGroupValue parent = FGroupParentList[v];
  // A value without a captioned group has nothing to leave.
  if (!parent || parent->IsOther) return;
  StartChange();
  RemoveFromList(parent, AUV);
  --FCountInAllGroups;
  InsertIntoGroup(FOtherGV, AUV);
  FGroupParentList[v] = FOtherGV;
  StopChange(kGroupsChanged, -2);
}

void TpvxCommonGroupManager::AddUVInGroup(int32_t AIndex, int32_t AGroupIndex) {
  AddInGroup(EntryAt(AIndex), FListGV[AGroupIndex]);
}

void TpvxCommonGroupManager::AddUVValueInGroup(const Variant& AValue, int32_t AGroupIndex) {
  const int32_t i = IndexOfValue(AValue);
  // A value the dictionary does not know is ignored.
  if (i >= 0) AddUVInGroup(i, AGroupIndex);
}

void TpvxCommonGroupManager::RemoveUVFromGroup(int32_t AIndex) { RemoveFromGroup(EntryAt(AIndex)); }

int32_t TpvxCommonGroupManager::GetUVIndexInGroup(int32_t AGroupIndex, int32_t AIndex) const {
  return GetIndexFromUV(FListGV[AGroupIndex]->ListUV[AIndex]);
}

std::string TpvxCommonGroupManager::GetCaptionInGroup(int32_t AGroupIndex, int32_t AIndex) const {
  return CaptionAt(GetUVIndexInGroup(AGroupIndex, AIndex));
}

int32_t TpvxCommonGroupManager::GetUVIndexInNonGroups(int32_t AIndex) const {
  // Once the Other group is listed, its values count as grouped and there are no ungrouped ones to
  // number.
  if (FExistsOther || !FOtherGV) return -1;
  return GetIndexFromUV(FOtherGV->ListUV[AIndex]);
}

std::string TpvxCommonGroupManager::GetCaptionInNonGroups(int32_t AIndex) const {
  const int32_t i = GetUVIndexInNonGroups(AIndex);
  return i < 0 ? std::string() : CaptionAt(i);
}

int32_t TpvxCommonGroupManager::GetGroupIndexOfUV(int32_t AUVIndex) const {
  if (AUVIndex < 0 || AUVIndex >= static_cast<int32_t>(FGroupParentList.size())) return -1;
  const PpvxGroupValue p = FGroupParentList[AUVIndex];
  // An unlisted Other group has no position, and its Index may be left over from when it was
  // listed.
  if (!p || (p->IsOther && !FExistsOther)) return -1;
  return p->Index;
}

bool TpvxCommonGroupManager::IsInOtherGroup(int32_t AUVIndex) const {
  if (AUVIndex < 0 || AUVIndex >= static_cast<int32_t>(FGroupParentList.size())) return false;
  const PpvxGroupValue p = FGroupParentList[AUVIndex];
  // True even while the Other group is unlisted, unlike GetUVInGroup, which then answers false for
  // the same value.
  return p && p->IsOther;
}

bool TpvxCommonGroupManager::GetUVInGroup(int32_t AUVIndex) const {
  if (AUVIndex < 0 || AUVIndex >= static_cast<int32_t>(FGroupParentList.size())) return false;
  const PpvxGroupValue p = FGroupParentList[AUVIndex];
  if (!p) return false;
  return !p->IsOther || FExistsOther;
}

// ---------------------------------------------------- dictionary upkeep

void TpvxCommonGroupManager::SetCapacity(bool AClear) {
  // Sized for the larger of capacity and count, so every current value has a slot.
  const size_t n = static_cast<size_t>(std::max(UVSCapacity(), UVSCount()));
  FGroupParentList.resize(n, nullptr);
  if (AClear) {
    const int32_t c = UVSCount();
    for (int32_t i = 0; i < c; ++i) FGroupParentList[i] = nullptr;
  }
}

// Call after the dictionary has taken the value in, since the count and the entry are read from
// it. The new value starts in the Other group.
void TpvxCommonGroupManager::Insert(int32_t AIndex) {
  const size_t need = static_cast<size_t>(std::max(UVSCapacity(), UVSCount()));
  if (FGroupParentList.size() < need) FGroupParentList.resize(need, nullptr);
  const int32_t n = UVSCount();  // already grown by one
  // Runs from the top down so that no slot is overwritten before it is copied. Inserting at 1
  // turns parents A, B, C into A, free, B, C.
  for (int32_t i = n - 1; i > AIndex; --i) FGroupParentList[i] = FGroupParentList[i - 1];
  if (!FOtherGV) {
    FOtherGV = new TpvxGroupValue;
    FOtherGV->IsOther = true;
  }
  FGroupParentList[AIndex] = FOtherGV;
  InsertIntoGroup(FOtherGV, EntryAt(AIndex));
}

// Call while the dictionary still holds the value: its entry is needed to find it in the group's
// list.
void TpvxCommonGroupManager::Delete(int32_t AIndex) {
  const PpvxGroupValue p = FGroupParentList[AIndex];
  if (p) {
    RemoveFromList(p, EntryAt(AIndex));
    if (!p->IsOther) --FCountInAllGroups;
  }
  const int32_t n = static_cast<int32_t>(FGroupParentList.size());
  // Closes the gap over the whole list, spare slots included, so parents keep matching the indexes
  // the values have after the removal.
  for (int32_t i = AIndex; i + 1 < n; ++i) FGroupParentList[i] = FGroupParentList[i + 1];
  if (n > 0) FGroupParentList[n - 1] = nullptr;
}

void TpvxCommonGroupManager::Clear() {
  for (PpvxGroupValue g : FListGV)
    if (!g->IsOther) delete g;
  FListGV.clear();
  delete FOtherGV;
  FOtherGV = nullptr;
  FGroupParentList.clear();
  FGroupParentList.shrink_to_fit();
  FCountInAllGroups = 0;
  FExistsOther = false;
}

void TpvxCommonGroupManager::Reset() {
  Clear();
  Initialize();
}

// ---------------------------------------------------------- documents

void TpvxCommonGroupManager::SaveGroupsToXml(TpvxXMLItem* AItem) {
  AItem->SetBoolProp("ExistsOther", FExistsOther);
  AItem->SetProp("OtherCaption", FOtherCaption);
  AItem->SetProp("pvxVarType", EnumNames<TpvxVarType>()[XmlVarType()]);
  TpvxXMLItem* groups = AItem->Add("groups");
  for (int32_t i = 0; i < GroupCount(); ++i) {
    const PpvxGroupValue g = FListGV[i];
    TpvxXMLItem* gi = groups->Add("group");
    gi->SetProp("name", GetCaption(i));
    // Its members are not written: they are the values that no other group lists.
    if (g->IsOther) continue;
    for (TpvxGroupEntry uv : g->ListUV) SaveMemberToXml(gi->Add("member"), uv);
  }
}

void TpvxCommonGroupManager::LoadGroupsFromXml(TpvxXMLItem* AItem) {
  if (AItem->GetBoolProp("ExistsOther")) CreateOtherGroup();
  // Must be set before the groups are read, so that a group stored under this caption resolves to
  // the listed Other group and not to a new captioned one.
  if (AItem->PropExists("OtherCaption")) SetOtherCaption(AItem->GetProp("OtherCaption"));
  // Stays in force when the stored type name matches no known one.
  TpvxVarType vt = pvvtString;
  const std::string vtName = AItem->GetProp("pvxVarType");
  const auto& names = EnumNames<TpvxVarType>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == vtName) vt = static_cast<TpvxVarType>(i);
  if (AItem->Count() == 0) return;
  TpvxXMLItem* groups = AItem->GetItems(AItem->Count() - 1);
  for (int i = 0; i < groups->Count(); ++i) {
    TpvxXMLItem* gi = groups->GetItems(i);
    if (gi->Name() != "group") continue;
    const PpvxGroupValue g = CreateGroup(gi->GetProp("name"));
    // The Other group holds its values by definition; members written
    // under its caption are nothing to move.
    if (g->IsOther) continue;
    std::vector<int32_t> members;
    for (int j = 0; j < gi->Count(); ++j) {
      TpvxXMLItem* m = gi->GetItems(j);
      if (m->Name() != "member") continue;
      const int32_t v = IndexOfMemberXml(m, vt);
      // Members the dictionary no longer has are skipped, and the rest of the group still loads.
      if (v >= 0 && v < UVSCount()) members.push_back(v);
    }
    AddManyInGroup(std::move(members), g);
  }
}

void TpvxCommonGroupManager::SaveToStream(TStream* AStream) const {
  // Order in the stream: group count, Other position or -1, captions, number of grouped values,
  // then a value index and group position for each of them. ReadGroupStream reads the same order.
  WriteInteger(AStream, GroupCount());
  WriteInteger(AStream, GetOtherGroupIndex());
  for (const PpvxGroupValue g : FListGV) WritePvString(AStream, g->IsOther ? FOtherCaption : g->Caption);
  // The reader takes exactly this many pairs, so it has to equal the number of values with a
  // captioned parent that the loop below writes.
  WriteInteger(AStream, FCountInAllGroups);
  const int32_t n = UVSCount();
  for (int32_t v = 0; v < n; ++v) {
    const PpvxGroupValue p = FGroupParentList[v];
    if (p && !p->IsOther) {
      WriteInteger(AStream, v);
      WriteInteger(AStream, p->Index);
    }
  }
}

void TpvxCommonGroupManager::ReadGroupStream(TStream* AStream, bool AAppend) {
  const int32_t count = ReadInteger(AStream);
  if (count < 0) BadGroupStream("group count");
  const int32_t otherIndex = ReadInteger(AStream);
  if (otherIndex < -1 || otherIndex >= count) BadGroupStream("Other group position");
  // Grown per caption read, so a count the stream does not hold ends at the
  // stream's end instead of reserving memory for it.
  std::vector<PpvxGroupValue> stored;
  for (int32_t i = 0; i < count; ++i) {
    const std::string caption = ReadPvString(AStream);
    if (i == otherIndex) {
      SetOtherCaption(caption);
      // A placeholder that keeps positions in stored equal to those in the stream. A pair that
      // points at it is refused below.
      stored.push_back(nullptr);
    } else {
      // An existing group of that caption is reused, so stream positions can differ from list
      // positions: with A, B present and B, C stored, stream position 0 is the group at index 1.
      // Pairs are therefore resolved through stored.
      stored.push_back(CreateGroup(caption));
    }
  }
  const int32_t grouped = ReadInteger(AStream);
  if (grouped < 0) BadGroupStream("grouped value count");
  const int32_t n = UVSCount();
  for (int32_t k = 0; k < grouped; ++k) {
    int32_t v = ReadInteger(AStream);
    const int32_t gpos = ReadInteger(AStream);
    // Appended data numbers values by its own dictionary, so the index is translated first and the
    // range check applies to the result.
    if (AAppend) v = AppendedIndexToIndex(v);
    if (v < 0 || v >= n) BadGroupStream("value index");
    if (gpos < 0 || gpos >= count || gpos == otherIndex) BadGroupStream("group position");
    const PpvxGroupValue g = stored[gpos];
    // CreateGroup may have returned the Other group for a stored caption equal to the current
    // Other caption; AddInGroup would raise for it, so such values stay where they are.
    if (!g->IsOther) AddInGroup(EntryAt(v), g);
  }
}

void TpvxCommonGroupManager::LoadFromStream(TStream* AStream) { ReadGroupStream(AStream, false); }

void TpvxCommonGroupManager::AppendFromStream(TStream* AStream) { ReadGroupStream(AStream, true); }
