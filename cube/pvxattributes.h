// The attributes a value dictionary keeps parallel to its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cube/pvxuniquevalue.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxBaseUniqueValues;
class TpvxXMLItem;
class TpvxCommonField;
// The user groups of a dictionary (value groups code).
class TpvxCommonGroupManager;

class TpvxCommonUVField;
class TpvxReferenceDataField;
class TpvxDataSet;
class TpvxSourceField;

// The attributes of one dictionary: per attribute, a dictionary of the
// attribute's values (owned by the attribute field, a sub-field of the
// master) and a map with, per entry position of the master, the entry of
// the attribute's value. Maps hold room for the master's capacity; nil
// map entries are not filled yet.
class TpvxAttributesManager : public TObject {
public:
  explicit TpvxAttributesManager(TpvxBaseUniqueValues* AUniqueValues);
  ~TpvxAttributesManager() override;

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  TpvxBaseUniqueValues* BaseUniqueValues() const { return FUniqueValues; }
  virtual int32_t AttributesCount() const { return static_cast<int32_t>(FAttrs.size()); }

  // ---- registry
  // Position of the attribute of that name (without case), -1 when none.
  virtual int32_t FindAttribute(const std::string& AName) const;
  TpvxBaseUniqueValues* GetAttribute(int32_t AAttributeIndex) const;
  TpvxBaseUniqueValues* GetAttributeByName(const std::string& AName) const;
  TpvxCommonUVField* GetAttributeField(int32_t AAttributeIndex) const {
    return FAttrs[static_cast<size_t>(AAttributeIndex)].Field;
  }
  TpvxAttributeType GetAttributeType(int32_t AAttributeIndex) const;
  // A sub-field read from a field-definitions document registers itself;
  // its map is made when the master's capacity is set.
  virtual int32_t AddAttributeSaved(TpvxCommonField* AField);
  // An attribute added at run time (or from a document-less description):
  // the existing dictionary when the name is taken.
  TpvxBaseUniqueValues* AddAttributeInRuntime(TpvxCommonUVField* AField, TpvxAttributeType AAttributeType,
                                              const TpvxFieldProperties& AFieldProperties);
  // A reference attribute read through ADataField, its key through
  // AIDDataField (both not owned, nil for none). AFromMasterSource: the
  // values come from the master's own dataset during the main load.
  TpvxBaseUniqueValues* AddReferenceAttribute(const TpvxFieldProperties& AFieldProperties,
                                              TpvxReferenceDataField* ADataField, TpvxReferenceDataField* AIDDataField,
                                              bool ALoadAllValues, bool AFromMasterSource);
  // The attribute a data source describes (an attribute source field of
  // the master's source field AMasterSourceField), with its own attributes;
  // the existing dictionary when the name is taken.
  TpvxBaseUniqueValues* AddAttribute(TpvxSourceField* ASourceField, TpvxSourceField* AMasterSourceField = nullptr);
  void SetDataFields(int32_t AAttributeIndex, TpvxReferenceDataField* ADataField, TpvxReferenceDataField* AIDDataField);
  void RemoveLinksToDataSource();
  void RemoveAttribute(int32_t AAttributeIndex);
  void RemoveAttribute(const std::string& AName);
  void Clear();
  bool GetExistsDateAttribute() const { return ExistsOfType(pvxsft_Date); }
  bool GetExistsTimeAttribute() const { return ExistsOfType(pvxsft_Time); }
  void SetExistsDateAttribute(bool Value) { SetExistsOfType(pvxsft_Date, Value); }
  void SetExistsTimeAttribute(bool Value) { SetExistsOfType(pvxsft_Time, Value); }
  bool LoadAllValues(int32_t AAttributeIndex) const {
    return FAttrs[static_cast<size_t>(AAttributeIndex)].LoadAllValues;
  }

  // ---- maps
  // The entry of attribute AAttributeIndex for the master's entry AUVIndex.
  virtual PpvxCommonUV GetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex) const;
  // Its position in the attribute's dictionary, -1 when unknown.
  virtual int32_t GetAttributeUVIndex(int32_t AAttributeIndex, int32_t AUVIndex) const;
  // Sets it (read from the attribute map of a values section).
  virtual void SetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex, PpvxCommonUV AUValue);
  // The map of an attribute, moved along when the master's entries are
  // sorted. nil when it has none yet.
  virtual void** ListUVOfPath(int32_t AAttributeIndex) const;
  virtual bool FromMasterSource(int32_t AAttributeIndex) const;
  virtual std::string GetAttributeDisplayValue(int32_t AUVIndex, int32_t AAttributeIndex) const;

  // ---- per-value maintenance while the master is built or changed
  virtual void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void AddUValueNull(int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void AddUValueNonReference(PpvxCommonUV AUValue, int32_t AUVIndex);
  void AddUValueNullNonReference(int32_t AUVIndex);
  void AddUValueNullReference(int32_t AUVIndex);
  virtual void AddUValueMainReference(PpvxCommonUV AUValue, int32_t AUVIndex);
  void AddUValueNullMainReference(int32_t AUVIndex);
  void AddUValueOf(PpvxCommonUV AUValue, int32_t AUVIndex, int32_t AAttributeIndex);
  virtual void Insert(int32_t AUVIndex);
  virtual void Delete(int32_t AUVIndex);
  virtual void SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields);
  virtual void ChangeCapacity();
  virtual void Recapacity(bool AOnlyForNotSavedFields);
  virtual void SetIndex(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void Sort(bool AFirstStep, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StartLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StopLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StartLoadMainReference();
  virtual void StopLoadMainReference();
  virtual void SortMainReference();
  virtual void SetIndexMainReference();
  virtual void LoadAttributes(bool AOnlyForNotSavedFields);
  virtual void FillNonSavedUVs();
  virtual void SetCaptionAndGroupCapacity(bool ACalculateAfterAll);
  // Fills every attribute of every master entry: the load phases of the
  // first and the second pass over the master's values.
  void LoadAllAttributes(bool AOnlyForNotSavedFields);

  // ---- reference lookup
  // Fills the attributes listed (indexes, the first supplies the key) from
  // every record of ADataSet, then maps what is left unfilled to null.
  void LoadReferenceSource(TpvxCommonUVField* AFCField, TpvxDataSet* ADataSet,
                           const std::vector<int32_t>& AAttributeManagerArr);
  // The same without the null filling, for data appended to a loaded cube.
  void AppendReferenceSource(TpvxCommonUVField* AFCField, TpvxDataSet* ADataSet,
                             const std::vector<int32_t>& AAttributeManagerArr);
  void AddReferenceValue(TpvxDataSet* ADataSet, const std::vector<int32_t>& AAttributeManagerArr);
  // Maps every master entry without an attribute entry to the null value
  // (of the reference attributes only when AOnlyReference).
  void SetNullForUnreferenced(bool AOnlyReference = false);
  // Every reference attribute with a separate dataset, grouped by dataset
  // in order of first appearance, each group filled in one pass.
  void LoadReferenceAttributes(bool AAppend);

  // ---- groups
  virtual void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
  virtual void LoadGroupsFromXML(TpvxXMLItem* AItem);
  virtual void ClearGroups();

protected:
  struct TAttribute {
    TpvxCommonUVField* Field = nullptr;  // the attribute field (owns the dictionary)
    PpvxCUVArray Map = nullptr;          // room for MapCapacity entries
    int32_t MapCapacity = 0;
    TpvxAttributeType AttributeType = pvxsft_Custom;
    bool FromMasterSource = false;
    bool LoadAllValues = false;
    TpvxReferenceDataField* DataField = nullptr;
    TpvxReferenceDataField* IDDataField = nullptr;
  };

  TpvxBaseUniqueValues* Dict(const TAttribute& A) const;
  void EnsureMap(TAttribute& A, int32_t ACapacity);
  PpvxCommonUV AddNull(TAttribute& A);
  // Computes the attribute value for a master entry and adds it (or finds
  // it) in the attribute's dictionary.
  PpvxCommonUV AddAttributeFrom(TAttribute& A, PpvxCommonUV AUValue);
  bool IsSavedSkip(const TAttribute& A, bool AOnlyForNotSavedFields) const;
  bool PassOf(const TAttribute& A, bool ACalculateAfterAll) const;
  int32_t AppendAttribute(TpvxCommonUVField* AField, TpvxAttributeType AType);
  bool ExistsOfType(TpvxAttributeType AType) const;
  void SetExistsOfType(TpvxAttributeType AType, bool Value);
  void ReadReference(TAttribute& A, bool AKey, void*& APointer, bool& AResult);

  TpvxBaseUniqueValues* FUniqueValues;
  std::vector<TAttribute> FAttrs;
  bool FInLoadAll = false;
};
