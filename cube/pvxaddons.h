// What a value dictionary derives from its entries and keeps parallel to
// them: the attributes of a field, its date and time paths and its user
// groups. The dictionary and its split manager pass every change on to
// these managers (an entry inserted, deleted, the arrays resized, the
// entries sorted and renumbered). Here they keep no data of their own yet;
// the attribute, path and group code fills them in behind the same calls.
#pragma once

#include <cstdint>
#include <string>

#include "cube/pvxuniquevalue.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxBaseUniqueValues;
class TpvxXMLItem;
class TpvxCommonField;
// The user groups of a dictionary (value groups code).
class TpvxCommonGroupManager;

// The attributes of one dictionary: per attribute, a dictionary of the
// attribute's values and, per entry of the owner, the entry of the
// attribute's value.
class TpvxAttributesManager : public TObject {
public:
  explicit TpvxAttributesManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {}

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  virtual int32_t AttributesCount() const { return 0; }
  // Position of the attribute of that name, -1 when there is none.
  virtual int32_t FindAttribute(const std::string& /*AName*/) const { return -1; }
  // A sub-field read from a field-definitions document registers itself.
  virtual void AddAttributeSaved(TpvxCommonField* /*AField*/) {}
  // The entry of attribute AAttributeIndex for the owner's entry AUVIndex.
  virtual PpvxCommonUV GetAttributeUV(int32_t /*AAttributeIndex*/, int32_t /*AUVIndex*/) const { return nullptr; }
  // Its position in the attribute's dictionary, -1 when unknown.
  virtual int32_t GetAttributeUVIndex(int32_t AAttributeIndex, int32_t AUVIndex) const;
  // Sets it (read from the attribute map of a values section).
  virtual void SetAttributeUV(int32_t /*AAttributeIndex*/, int32_t /*AUVIndex*/, PpvxCommonUV /*AUValue*/) {}
  // Per-entry arrays of the attributes taken from the master source, moved
  // along when the owner's entries are sorted. nil when there are none.
  virtual void** ListUVOfPath(int32_t /*AAttributeIndex*/) const { return nullptr; }
  virtual bool FromMasterSource(int32_t /*AAttributeIndex*/) const { return false; }
  virtual std::string GetAttributeDisplayValue(int32_t /*AUVIndex*/, int32_t /*AAttributeIndex*/) const { return ""; }

  virtual void AddUValue(PpvxCommonUV, int32_t, bool /*ACalculateAfterAll*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void AddUValueNonReference(PpvxCommonUV, int32_t) {}
  virtual void AddUValueMainReference(PpvxCommonUV, int32_t) {}
  virtual void Insert(int32_t) {}
  virtual void Delete(int32_t) {}
  virtual void SetCapacity(bool /*ASetAllToNil*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void ChangeCapacity() {}
  virtual void Recapacity(bool /*AOnlyForNotSavedFields*/) {}
  virtual void SetIndex(bool /*ACalculateAfterAll*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void Sort(bool /*AFirstStep*/, bool /*ACalculateAfterAll*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void StartLoad(bool /*ACalculateAfterAll*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void StopLoad(bool /*ACalculateAfterAll*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void StartLoadMainReference() {}
  virtual void StopLoadMainReference() {}
  virtual void SortMainReference() {}
  virtual void SetIndexMainReference() {}
  virtual void LoadAttributes(bool /*AOnlyForNotSavedFields*/) {}
  virtual void FillNonSavedUVs() {}
  virtual void SetCaptionAndGroupCapacity(bool /*ACalculateAfterAll*/) {}
  virtual void SaveGroupsToXML(TpvxXMLItem*, bool /*AOnlyForNotSavedFields*/) {}
  virtual void LoadGroupsFromXML(TpvxXMLItem*) {}
  virtual void ClearGroups() {}

protected:
  TpvxBaseUniqueValues* FUniqueValues;
};

// The date paths (year, month, ...) or time paths (hour, minute, ...) of a
// date or time field.
class TpvxCommonPathsManager : public TObject {
public:
  explicit TpvxCommonPathsManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {}

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  virtual int32_t Count() const { return 0; }
  virtual void AddUValue(PpvxCommonUV, int32_t, bool /*AOnlyForNotSavedFields*/) {}
  virtual void InsertUValue(PpvxCommonUV, int32_t, bool /*AOnlyForNotSavedFields*/) {}
  virtual void Insert(int32_t) {}
  virtual void Delete(int32_t) {}
  virtual void SetCapacity(bool /*ASetAllToNil*/, bool /*AOnlyForNotSavedFields*/) {}
  virtual void Recapacity(bool /*AOnlyForNotSavedFields*/) {}
  virtual void CreatePathUVsArray(bool /*AOnlyForNotSavedFields*/) {}
  virtual void SaveGroupsToXML(TpvxXMLItem*, bool /*AOnlyForNotSavedFields*/) {}
  virtual void LoadGroupsFromXML(TpvxXMLItem*) {}
  virtual void ClearGroups() {}

protected:
  TpvxBaseUniqueValues* FUniqueValues;
};

class TpvxDatePathsManager : public TpvxCommonPathsManager {
public:
  using TpvxCommonPathsManager::TpvxCommonPathsManager;
};

class TpvxTimePathsManager : public TpvxCommonPathsManager {
public:
  using TpvxCommonPathsManager::TpvxCommonPathsManager;
};
