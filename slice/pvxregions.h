// The regions of a slice (page, column axis, row axis, measures) and the
// fields placed in them. A slice field stands in at most one of the page,
// column and row regions; InsertField moves it between them. The measures
// pseudo-field (the band of measure captions) is no list entry: the
// measures region keeps its region and position, and the field moves here
// keep that position in step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/pvxlists.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "slice/pvxslicetypes.h"

class TpvxFormat;
class TpvxXMLItem;

// The change flags of a region, indexed by TpvxRegionOfField.
extern const TpvxChangesInSlice REGIONTOCHANGETYPEMAP[5];
extern const TpvxChangeInSlice RegionChangedMap[5];
extern const TpvxChangeInSlice RegionGeneralChangedMap[5];
extern const TpvxChangeInSlice RegionCaptionWidthMap[5];

// The member of a function set at a position, counted in function order;
// af_None beyond the last.
TpvxAgrFunc pvxAgrFuncAt(const TpvxSetAgrFunc& ASet, int32_t AIndex);

// ------------------------------------------------------------ containers

class TpvxSliceContainer : public TObject {
public:
  TpvxSliceContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion) : FSlice(ASlice), FRegion(ARegion) {}
  ~TpvxSliceContainer() override = default;

  TpvxSlice* Slice() const { return FSlice; }
  TpvxRegionOfField Region() const { return FRegion; }
  // The axes exchange their regions when the slice is transposed.
  void SetRegion(TpvxRegionOfField Value) { FRegion = Value; }

  // Names the item after the region.
  virtual void SaveToXML(TpvxXMLItem* AItem);
  virtual void LoadFromXML(TpvxXMLItem* /*AItem*/) {}

protected:
  TpvxSlice* FSlice;
  TpvxRegionOfField FRegion;
};

// A region with an ordered list of fields: the two axes and the page.
class TpvxFieldsContainer : public TpvxSliceContainer {
public:
  TpvxFieldsContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion);
  ~TpvxFieldsContainer() override;

  TpvxAxisFields* Fields() const { return FFields; }
  int32_t FieldCount() const;

  // Where the band stands among the levels of the region; -1 when the
  // region does not report it.
  virtual int16_t GetMeasuresLevel() const = 0;
  virtual int16_t GetMeasuresPosition() const;
  virtual int16_t GetLevelCount() const;

  // Puts the slice field at AIndexInList of this region, taking it out of
  // the region where it stood (the same field object moves along).
  void InsertField(TpvxSliceField* ASliceField, int16_t AIndexInList, const std::string& AName,
                   const std::string& ACaption, bool ABeforeMeasures);
  // InsertField at the count: a new field is appended, one of this
  // region moves to the end. Returns the field's index afterwards.
  int32_t AppendField(TpvxSliceField* ASliceField, const std::string& AName, const std::string& ACaption);
  // The same at a visible position, which counts the band.
  void InsertFieldInPosition(TpvxSliceField* ASliceField, int16_t AVisPosition, const std::string& AName,
                             const std::string& ACaption);
  int32_t VisiblePositionInRegionToIndex(int16_t AVisPosition, bool& ABeforeMeasures) const;
  void RemoveField(TpvxSliceField* ASliceField);
  void RemoveFieldByIndex(int16_t AIndexInList);
  int32_t InsertMeasuresField(int16_t AIndex);
  void InsertMeasuresFieldInPosition(int16_t AVisPosition);
  int32_t AddMeasuresField();
  void DeleteMeasuresField();

  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;

protected:
  // True when the band stands in this region.
  bool HoldsBand() const;
  // True when this region reports the band (its measures level is set).
  bool ReportsBand() const { return GetMeasuresLevel() != -1; }
  // The band's stored position, no further than the end of the fields.
  int16_t BandPosition() const;

  TpvxAxisFields* FFields;
};

class TpvxPageContainer : public TpvxFieldsContainer {
public:
  TpvxPageContainer(TpvxSlice* ASlice, TpvxRegionOfField ARegion) : TpvxFieldsContainer(ASlice, ARegion) {}
  int32_t AddFilterField(TpvxSliceField* ASliceField, const std::string& AName, const std::string& ACaption);
  void InsertFilterField(TpvxSliceField* ASliceField, int32_t AIndex, const std::string& AName,
                         const std::string& ACaption);
  void DeleteFilterField(int32_t AIndex) { RemoveFieldByIndex(static_cast<int16_t>(AIndex)); }
  int16_t GetMeasuresLevel() const override;
};

// ------------------------------------------------------ lists of fields

// The owning list of the fields of one region.
class TpvxCommonFieldsOfRegion : public TObject {
public:
  explicit TpvxCommonFieldsOfRegion(TpvxSliceContainer* AContainer);
  ~TpvxCommonFieldsOfRegion() override;

  TpvxSliceContainer* Container() const { return FContainer; }
  int16_t Add(TpvxCommonFieldOfRegion* AField);
  void Insert(TpvxCommonFieldOfRegion* AField, int16_t AIndex);
  // Frees the field.
  void Delete(int16_t AIndex);
  // Takes the field out without freeing it.
  TpvxCommonFieldOfRegion* Extract(int16_t AIndex);
  void Move(int16_t ACurIndex, int16_t ANewIndex) { FFields.Move(ACurIndex, ANewIndex); }
  void Clear();
  int16_t GetCount() const { return static_cast<int16_t>(FFields.Count()); }
  int16_t Count() const { return GetCount(); }
  TpvxCommonFieldOfRegion* GetItem(int16_t Index) const {
    return static_cast<TpvxCommonFieldOfRegion*>(FFields.List()[Index]);
  }
  int16_t GetIndexOf(const TpvxCommonFieldOfRegion* AField) const {
    return static_cast<int16_t>(FFields.IndexOf(AField));
  }
  int16_t GetIndexByName(const std::string& AFieldName) const;

protected:
  TpvxList FFields;
  TpvxSliceContainer* FContainer;
};

class TpvxAxisFields : public TpvxCommonFieldsOfRegion {
public:
  using TpvxCommonFieldsOfRegion::TpvxCommonFieldsOfRegion;
  TpvxAxisField* GetItem(int32_t Index) const;
  TpvxAxisField* operator[](int32_t Index) const { return GetItem(Index); }
  int32_t FindSliceField(const TpvxSliceField* ASliceField) const;
};

// ------------------------------------------------------- fields of regions

class TpvxCommonFieldOfRegion : public TObject {
public:
  explicit TpvxCommonFieldOfRegion(TpvxCommonFieldsOfRegion* AOwner);
  TpvxCommonFieldOfRegion(TpvxCommonFieldsOfRegion* AOwner, const std::string& AName, const std::string& ACaption);
  ~TpvxCommonFieldOfRegion() override;

  virtual std::string GetCaption() const;
  virtual int16_t GetCaptionWidth() const;
  virtual void SetCaption(const std::string& Value);
  virtual void SetCaptionWidth(int16_t Value);
  virtual void SetName(const std::string& Value) { FName = Value; }
  virtual TpvxFormat* GetDisplayFormat() const = 0;
  virtual void SetDisplayFormat(TpvxFormat* Value) = 0;
  virtual void Changed();
  virtual void GeneralChanged();
  virtual void DoFormatChange(TObject* /*Sender*/) { Changed(); }
  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual void SaveToXML(TpvxXMLItem* AItem);
  virtual void LoadFromXML(TpvxXMLItem* AItem);

  void SetAlignment(TAlignment Value);
  TAlignment Alignment() const { return FAlignment; }
  const std::string& Name() const { return FName; }
  std::string Caption() const { return GetCaption(); }
  TpvxCommonFieldsOfRegion* Owner() const { return FOwner; }
  void SetOwner(TpvxCommonFieldsOfRegion* Value) { FOwner = Value; }
  int32_t GetIndex() const;

  // The slice and the region reached through the owner list; nil and
  // rf_None outside a list.
  TpvxSlice* Slice() const;
  TpvxRegionOfField Region() const;

protected:
  // A slice bracket closing with AChanges (none without a slice).
  void SliceBracket(const TpvxChangesInSlice& AChanges) const;

  TpvxFormat* FFormat = nullptr;
  TpvxCommonFieldsOfRegion* FOwner;
  TAlignment FAlignment = taLeftJustify;
  int16_t FCaptionWidth = 0;
  std::string FCaption;
  std::string FName;
};

// A dimension on an axis or in the page region.
class TpvxAxisField : public TpvxCommonFieldOfRegion {
public:
  explicit TpvxAxisField(TpvxCommonFieldsOfRegion* AOwner);
  TpvxAxisField(TpvxCommonFieldsOfRegion* AOwner, TpvxSliceField* ASliceField, const std::string& AName,
                const std::string& ACaption);
  ~TpvxAxisField() override;

  TpvxFormat* GetDisplayFormat() const override;
  void SetDisplayFormat(TpvxFormat* Value) override;
  virtual void SetSortDirection(TpvxSortDirection Value);
  virtual void SetTotalPosition(TpvxTotalPosition Value);
  virtual void SetUseTotalPositionFromMeasure(bool Value);
  void SetAdditionalTotalFunctions(const TpvxSetAgrFunc& Value);
  bool GetCanGroup() const;
  virtual bool GetHasGroups() const;
  virtual int32_t GetGroupCount() const;
  virtual std::string GetGroupCaption(int32_t AGroupIndex) const;
  // The member of the additional totals at that position, counted in
  // function order; af_None beyond the last.
  TpvxAgrFunc GetAdditionalTotalFunction(int16_t AAdditionalTotalIndex) const;
  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;

  TpvxSliceField* SliceField() const { return FSliceField; }
  void SetSliceField(TpvxSliceField* Value) { FSliceField = Value; }
  TpvxSortDirection SortDirection() const { return FSortDirection; }
  TpvxTotalPosition TotalPosition() const { return FTotalPosition; }
  bool UseTotalPositionFromMeasure() const { return FUseTotalPositionFromMeasure; }
  bool GroupMemberField() const { return FGroupMemberField; }
  const TpvxSetAgrFunc& AdditionalTotalFunctions() const { return FAdditionalTotalFunctions; }
  int16_t CountAdditionalTotalFunctions() const { return FCountAdditionalTotalFunctions; }
  TpvxTopNProcessor* TopNProcessor() const { return FTopNProcessor.get(); }

protected:
  // Stores a setting in a slice bracket closing with the region's flag of
  // that setting.
  template <class T>
  void SetWithFlags(T& AField, const T& Value, TpvxChangeInSlice AX, TpvxChangeInSlice AY);

  TpvxSliceField* FSliceField = nullptr;
  TpvxSortDirection FSortDirection = pvsd_Asc;
  TpvxTotalPosition FTotalPosition = pvtp_Before;
  bool FUseTotalPositionFromMeasure = false;
  bool FGroupMemberField = false;
  TpvxSetAgrFunc FAdditionalTotalFunctions;
  int16_t FCountAdditionalTotalFunctions = 0;
  std::unique_ptr<TpvxTopNProcessor> FTopNProcessor;
};

// An axis field standing for the members of a grouped field.
class TpvxAxisGroupMemberField : public TpvxAxisField {
public:
  TpvxAxisGroupMemberField(TpvxAxisField* AAxisField, const std::string& AName, const std::string& ACaption);
  bool GetHasGroups() const override { return false; }
  int32_t GetGroupCount() const override { return 0; }
  std::string GetGroupCaption(int32_t) const override { return std::string(); }
  TpvxAxisField* ParentAxisField() const { return FParentAxisField; }

private:
  TpvxAxisField* FParentAxisField;
};

inline TpvxAxisField* TpvxAxisFields::GetItem(int32_t Index) const {
  return static_cast<TpvxAxisField*>(static_cast<TpvxCommonFieldOfRegion*>(FFields.List()[Index]));
}
