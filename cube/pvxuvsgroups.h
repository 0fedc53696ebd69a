// The group manager of a field dictionary: the common group manager bound
// to the dictionary's entries (a group holds the entries themselves).
#pragma once

#include "cube/pvxgroups.h"

class TpvxBaseUniqueValues;

class TpvxUVSGroupManager : public TpvxCommonGroupManager {
public:
  explicit TpvxUVSGroupManager(TpvxBaseUniqueValues* AUniqueValues);

  int32_t UVSCount() const override;
  int32_t UVSCapacity() const override;
  TpvxGroupEntry EntryAt(int32_t AIndex) const override;
  int32_t GetIndexFromUV(TpvxGroupEntry AUV) const override;
  std::string CaptionAt(int32_t AIndex) const override;
  int32_t IndexOfValue(const Variant& AValue) const override;
  TpvxVarType XmlVarType() const override;
  void SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const override;
  int32_t IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType AVarType) const override;
  int32_t AppendedIndexToIndex(int32_t AIndex) const override;
  void StartChange() override;
  void StopChange(const TpvxChangesInCube& AChanges, int32_t AIndex) override;
};
