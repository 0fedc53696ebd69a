// User groups of the values of one dictionary: named groups in order, per
// group its values sorted by value index, per value the group that holds
// it, and the Other group, which always holds every value that is in no
// user group and may be listed among the groups or kept out of sight.
//
// The common manager is blind to what a value is: an entry is pointer-
// sized (a dictionary's value record, or a path value itself) and the
// subclass maps entries to value indexes, captions and document values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pvxalerts.h"
#include "foundation/pvxtypes.h"
#include "rtl/assert.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

class TpvxBaseUniqueValues;
class TpvxXMLItem;

using TpvxGroupEntry = void*;

struct TpvxGroupValue {
  int32_t Index = 0;
  std::string Caption;                 // empty: no caption
  std::vector<TpvxGroupEntry> ListUV;  // sorted by value index
  bool IsOther = false;
  int32_t CountUV() const { return static_cast<int32_t>(ListUV.size()); }
};
using PpvxGroupValue = TpvxGroupValue*;

class TpvxCommonGroupManager : public TObject {
public:
  explicit TpvxCommonGroupManager(TpvxBaseUniqueValues* AUniqueValues);
  ~TpvxCommonGroupManager() override;
  TpvxCommonGroupManager(const TpvxCommonGroupManager&) = delete;
  TpvxCommonGroupManager& operator=(const TpvxCommonGroupManager&) = delete;

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }

  // ---- what the subclass binds
  virtual int32_t UVSCount() const = 0;
  virtual int32_t UVSCapacity() const = 0;
  // The entry of value index AIndex.
  virtual TpvxGroupEntry EntryAt(int32_t AIndex) const = 0;
  virtual int32_t GetIndexFromUV(TpvxGroupEntry AUV) const = 0;
  // Caption of value index AIndex.
  virtual std::string CaptionAt(int32_t AIndex) const = 0;
  // Value index of a value given as a variant, -1 when absent.
  virtual int32_t IndexOfValue(const Variant& AValue) const = 0;
  virtual TpvxVarType XmlVarType() const = 0;
  // One "member" element's value attribute(s) and, reading, the value index
  // it names (-1 when the dictionary lacks it).
  virtual void SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const = 0;
  virtual int32_t IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType AVarType) const = 0;
  // Maps a value index of an appended stream to this dictionary's value
  // index; -1 when it has no counterpart.
  virtual int32_t AppendedIndexToIndex(int32_t AIndex) const { return AIndex; }
  virtual void StartChange() = 0;
  virtual void StopChange(const TpvxChangesInCube& AChanges, int32_t AIndex) = 0;

  // ---- groups
  int32_t GroupCount() const { return static_cast<int32_t>(FListGV.size()); }
  bool ExistsOther() const { return FExistsOther; }
  const std::string& OtherCaption() const { return FOtherCaption; }
  int32_t CountInAllGroups() const { return FCountInAllGroups; }
  PpvxGroupValue Group(int32_t AIndex) const {
    PV_ASSERT(AIndex >= 0 && AIndex < static_cast<int32_t>(FListGV.size()));
    return FListGV[AIndex];
  }
  PpvxGroupValue OtherGroup() const { return FOtherGV; }

  PpvxGroupValue CreateGroup(const std::string& ACaption);
  PpvxGroupValue CreateOtherGroup();
  void DeleteGroup(int32_t AIndex);
  int32_t GetGroupIndex(const std::string& ACaption) const;
  std::string GetCaption(int32_t AIndex) const;
  void SetCaption(int32_t AIndex, const std::string& ACaption);
  void SetOtherCaption(const std::string& ACaption);
  int32_t GetOtherGroupIndex() const;
  int32_t GetCountInGroup(int32_t AIndex) const { return FListGV[AIndex]->CountUV(); }
  int32_t GetCountInNonGroups() const;

  // ---- values
  void AddInGroup(TpvxGroupEntry AUV, PpvxGroupValue AGroup);
  // The values at AIndexes (all below the value count) into AGroup at
  // once, as AddInGroup of each: every list they leave or join is rebuilt
  // once, where moving one value costs the length of the lists.
  void AddManyInGroup(std::vector<int32_t> AIndexes, PpvxGroupValue AGroup);
  void RemoveFromGroup(TpvxGroupEntry AUV);
  void AddUVInGroup(int32_t AIndex, int32_t AGroupIndex);
  void AddUVValueInGroup(const Variant& AValue, int32_t AGroupIndex);
  void RemoveUVFromGroup(int32_t AIndex);
  int32_t GetUVIndexInGroup(int32_t AGroupIndex, int32_t AIndex) const;
  std::string GetCaptionInGroup(int32_t AGroupIndex, int32_t AIndex) const;
  int32_t GetUVIndexInNonGroups(int32_t AIndex) const;
  std::string GetCaptionInNonGroups(int32_t AIndex) const;
  // The group holding value index AUVIndex: its position, -1 when it has
  // none or is in the Other group while that is not listed.
  int32_t GetGroupIndexOfUV(int32_t AUVIndex) const;
  bool IsInOtherGroup(int32_t AUVIndex) const;
  // In a real group, or in the listed Other group.
  bool GetUVInGroup(int32_t AUVIndex) const;

  // ---- dictionary maintenance
  void SetCapacity(bool AClear);
  void Insert(int32_t AIndex);
  void Delete(int32_t AIndex);
  void Clear();
  // Drops every group and leaves the manager as it was made (every value
  // in Other), ready for groups again; Clear leaves no value table.
  void Reset();

  // ---- persistent forms
  void SaveGroupsToXml(TpvxXMLItem* AItem);
  void LoadGroupsFromXml(TpvxXMLItem* AItem);
  void SaveToStream(TStream* AStream) const;
  // Checked against the dictionary: a value index or group position out of
  // range, or a negative count, raises EReadError.
  void LoadFromStream(TStream* AStream);
  void AppendFromStream(TStream* AStream);

protected:
  // Puts every value into the Other group; subclasses call it once their
  // binding is in place.
  void InitOtherGroup();
  void Initialize();

private:
  // Binary search of value index v in AGroup; found: its position, else the
  // insertion position (AFound False).
  int32_t FindInGroup(PpvxGroupValue AGroup, int32_t v, bool& AFound) const;
  void InsertIntoGroup(PpvxGroupValue AGroup, TpvxGroupEntry AUV);
  void RemoveFromList(PpvxGroupValue AGroup, TpvxGroupEntry AUV);
  void Renumber();
  void ReadGroupStream(TStream* AStream, bool AAppend);

  TpvxBaseUniqueValues* FUniqueValues;
  std::vector<PpvxGroupValue> FGroupParentList;  // per value index
  std::vector<PpvxGroupValue> FListGV;           // the listed groups
  PpvxGroupValue FOtherGV = nullptr;
  std::string FOtherCaption = "Other";
  bool FExistsOther = false;
  int32_t FCountInAllGroups = 0;
};
