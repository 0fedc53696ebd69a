// Source fields: the description of each cube field to build from a data
// source, with the date and time parts to split off it and its attributes
// (further source fields, which may have attributes of their own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxdatafields.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

// Describes cube fields as a tree. A list owns fields, a field owns one properties object chosen
// by its kind, and that object carries the data field to build plus a split property, whose
// attributes are again a list of the same type. Values live in the properties object, so the
// getters of a field forward to it, and a change of kind swaps it. Setters that take an object
// pass it to Assign and leave the held pointer in place.
class TpvxDataSource;
class TpvxSourceField;
class TpvxSplitProperty;

// An ordered, owning list of source fields: the top-level fields of a data
// source or the attributes of a split property.
class TpvxSourceFields : public TPersistent {
public:
  explicit TpvxSourceFields(TpvxDataSource* ADataSource) : FDataSource(ADataSource) {}
  // Each constructor sets one parent and leaves the other nil. A list made here therefore answers
  // false from IsTopLevel and holds attributes.
  explicit TpvxSourceFields(TpvxSplitProperty* ASplitProperty) : FSplitProperty(ASplitProperty) {}
  // The vector holds plain pointers and would not free the fields itself, so the list has to be
  // emptied through Clear before it goes.
  ~TpvxSourceFields() override { Clear(); }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError outside 0 .. Count - 1.
  TpvxSourceField* GetField(int32_t AIndex) const;
  // Same range rule as GetField: with three fields, 0 to 2 are valid and 3 raises.
  TpvxSourceField* operator[](int32_t AIndex) const { return GetField(AIndex); }
  TpvxSourceField* Add();
  void Delete(int32_t AIndex);
  void Clear();
  // First field whose source name matches without case; nil when none.
  TpvxSourceField* GetFieldByName(const std::string& AFieldName) const;
  TpvxDataSource* GetDataSource() const;
  // The data source's fact dataset for the top-level list; nil for attributes.
  TpvxDataSet* GetDataset() const;
  TpvxSplitProperty* SplitProperty() const { return FSplitProperty; }
  // Decided by the data source pointer alone, so a list constructed with a nil data source counts
  // as an attribute list.
  bool IsTopLevel() const { return FDataSource != nullptr; }
  void InitField();
  // The list overrides the receiving side of a copy, while the other classes here override
  // AssignTo, the giving side.
  void Assign(TPersistent* Source) override;

private:
  // Neither parent pointer has a setter, so a list keeps the role its constructor gave it.
  TpvxDataSource* FDataSource = nullptr;
  TpvxSplitProperty* FSplitProperty = nullptr;
  std::vector<TpvxSourceField*> FItems;
};

// The date and time parts to split off one source field, together with the attribute list that
// makes the description recursive: a field in that list has its own properties and so its own
// split property.
class TpvxSplitProperty : public TPersistent {
public:
  explicit TpvxSplitProperty(TpvxSourceField* AField);
  ~TpvxSplitProperty() override;

  TpvxSourceField* Field() const { return FField; }
  TpvxDateTypes DateSplitPaths() const { return FDateSplitPaths; }
  // The none member is taken out before storing, so a set passed as none plus one real part is
  // kept as that part alone, and a set of none alone becomes empty. Code walking the set needs no
  // case for none.
  void SetDateSplitPaths(TpvxDateTypes Value) { FDateSplitPaths = Value.Exclude(odt_None); }
  TpvxTimeTypes TimeSplitPaths() const { return FTimeSplitPaths; }
  void SetTimeSplitPaths(TpvxTimeTypes Value) { FTimeSplitPaths = Value.Exclude(ott_None); }
  TpvxSourceFields* Attributes() const { return FAttributes; }
  // Value goes to Assign and is not adopted: the list object stays the same, so pointers obtained
  // from Attributes remain valid and the caller still owns Value.
  void SetAttributes(TpvxSourceFields* Value) { FAttributes->Assign(Value); }
  TpvxDataSource* GetDataSource() const;
  // The base version accepts everything and leaves the message untouched; a derived class
  // overrides it to add checks.
  virtual bool Test(std::string& /*AMessage*/) { return true; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxSourceField* FField;
  TpvxDateTypes FDateSplitPaths;
  TpvxTimeTypes FTimeSplitPaths;
  TpvxSourceFields* FAttributes;
};

// Common part of the properties of all field kinds. A derived class supplies the data field and
// the source name, and holds the data field under its concrete type.
class TpvxSourceFieldProperties : public TPersistent {
public:
  explicit TpvxSourceFieldProperties(TpvxSourceField* ASourceField);
  ~TpvxSourceFieldProperties() override;

  virtual std::string GetSourceFieldName() const = 0;
  virtual void InitField();
  // Virtual because a kind may refuse the change, as the reference kind does.
  virtual void SetSaved(bool Value) { FSaved = Value; }
  virtual bool Test(std::string& AMessage, bool ASkipFieldsWithError);
  virtual TpvxDataField* DataField() const = 0;

  bool Saved() const { return FSaved; }
  TpvxSourceField* SourceField() const { return FSourceField; }
  bool WithCustomCaption() const { return FWithCustomCaption; }
  void SetWithCustomCaption(bool Value) { FWithCustomCaption = Value; }
  TpvxSplitProperty* SplitProperty() const { return FSplitProperty; }
  void SetSplitProperty(TpvxSplitProperty* Value) { FSplitProperty->Assign(Value); }
  const std::string& CaptionSourceAttribute() const { return FCaptionSourceAttribute; }
  void SetCaptionSourceAttribute(const std::string& Value) { FCaptionSourceAttribute = Value; }
  const std::string& OrderSourceAttribute() const { return FOrderSourceAttribute; }
  void SetOrderSourceAttribute(const std::string& Value) { FOrderSourceAttribute = Value; }

protected:
  void AssignTo(TPersistent* Dest) override;

  // Starts true; the date and time kinds turn it off in their constructors.
  bool FSaved = true;
  TpvxSourceField* FSourceField;
  bool FWithCustomCaption = false;
  TpvxSplitProperty* FSplitProperty;
  std::string FCaptionSourceAttribute;
  std::string FOrderSourceAttribute;
};

class TpvxReferenceSourceFieldProperties : public TpvxSourceFieldProperties {
public:
  explicit TpvxReferenceSourceFieldProperties(TpvxSourceField* ASourceField);
  ~TpvxReferenceSourceFieldProperties() override;

  // Takes the name from the data field's DataFieldName, where the custom, date and time kinds use
  // CubeFieldName. Name lookups thus compare different things depending on the kind.
  std::string GetSourceFieldName() const override { return FDataField->DataFieldName(); }
  void InitField() override;
  // The argument is ignored: a reference field stays saved, even after a call with false.
  void SetSaved(bool) override { FSaved = true; }
  bool Test(std::string& AMessage, bool ASkipFieldsWithError) override;
  TpvxDataField* DataField() const override { return FDataField; }
  TpvxMainReferenceDataField* ReferenceDataField() const { return FDataField; }

  virtual TpvxDataSet* GetDataset() const;
  // Does nothing at this level; the attribute variant overrides it together with GetDataset,
  // because it keeps a dataset of its own.
  virtual void SetDataset(TpvxDataSet*) {}

protected:
  void AssignTo(TPersistent* Dest) override;
  TpvxMainReferenceDataField* FDataField;
};

class TpvxReferenceAttributeSFProperties : public TpvxReferenceSourceFieldProperties {
public:
  explicit TpvxReferenceAttributeSFProperties(TpvxSourceField* ASourceField);
  ~TpvxReferenceAttributeSFProperties() override;

  void InitField() override;
  // Replaces the inherited reference check with plain acceptance, so neither argument is read or
  // written.
  bool Test(std::string&, bool) override { return true; }
  TpvxDataSet* GetDataset() const override { return FDataSet; }
  void SetDataset(TpvxDataSet* Value) override;
  TpvxAddonReferenceDataField* IdField() const { return FIdField; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  // Nil until SetDataset is called, so GetDataset can return nil for an attribute.
  TpvxDataSet* FDataSet = nullptr;
  TpvxAddonReferenceDataField* FIdField;
};

class TpvxCustomSourceFieldProperties : public TpvxSourceFieldProperties {
public:
  explicit TpvxCustomSourceFieldProperties(TpvxSourceField* ASourceField);
  // The data field is deleted here because the base class has no pointer to it and reaches it only
  // through a pure virtual method, which its own destructor could not call.
  ~TpvxCustomSourceFieldProperties() override { delete FDataField; }

  std::string GetSourceFieldName() const override { return FDataField->CubeFieldName(); }
  void InitField() override;
  TpvxDataField* DataField() const override { return FDataField; }
  TpvxMainCustomDataField* CustomDataField() const { return FDataField; }
  bool CalculateAfterAll() const { return FCalculateAfterAll; }
  void SetCalculateAfterAll(bool Value) { FCalculateAfterAll = Value; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxMainCustomDataField* FDataField;
  bool FCalculateAfterAll = false;
};

class TpvxDateSourceFieldProperties : public TpvxSourceFieldProperties {
public:
  explicit TpvxDateSourceFieldProperties(TpvxSourceField* ASourceField)
      : TpvxSourceFieldProperties(ASourceField), FDataField(new TpvxMainDateDataField()) {
    // Set in the body since FSaved belongs to the base class, which has already initialised it to
    // true.
    FSaved = false;
  }
  ~TpvxDateSourceFieldProperties() override { delete FDataField; }
  std::string GetSourceFieldName() const override { return FDataField->CubeFieldName(); }
  TpvxDataField* DataField() const override { return FDataField; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxMainDateDataField* FDataField;
};

class TpvxTimeSourceFieldProperties : public TpvxSourceFieldProperties {
public:
  explicit TpvxTimeSourceFieldProperties(TpvxSourceField* ASourceField)
      : TpvxSourceFieldProperties(ASourceField), FDataField(new TpvxMainTimeDataField()) {
    // Overrides the base default of true, as for the date kind.
    FSaved = false;
  }
  ~TpvxTimeSourceFieldProperties() override { delete FDataField; }
  std::string GetSourceFieldName() const override { return FDataField->CubeFieldName(); }
  TpvxDataField* DataField() const override { return FDataField; }

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  TpvxMainTimeDataField* FDataField;
};

class TpvxSourceField : public TPersistent {
public:
  // A new field is a custom field until its kind is set.
  explicit TpvxSourceField(TpvxSourceFields* ACollection);

  TpvxSourceFields* Collection() const { return FCollection; }
  int32_t Index() const;
  TpvxAttributeType SourceFieldType() const { return FSourceFieldType; }
  // Date and time kinds exist only as attributes; a top-level field
  // ignores them. Changing the kind replaces the properties.
  void SetSourceFieldType(TpvxAttributeType Value);
  // The pointer is borrowed. It dangles once the kind changes, because the properties are then
  // replaced, so fetch it again after SetSourceFieldType.
  TpvxSourceFieldProperties* SourceFieldProperties() const { return FSourceFieldProperties.get(); }
  void SetSourceFieldProperties(TpvxSourceFieldProperties* Value) { FSourceFieldProperties->Assign(Value); }

  // This getter and the next four dereference the properties unchecked, so a field must hold a
  // properties object at all times, also while its kind is being changed.
  TpvxDataField* GetDataField() const { return FSourceFieldProperties->DataField(); }
  TpvxSplitProperty* GetSplitProperty() const { return FSourceFieldProperties->SplitProperty(); }
  bool GetWithCustomCaption() const { return FSourceFieldProperties->WithCustomCaption(); }
  const std::string& GetCaptionSourceAttribute() const { return FSourceFieldProperties->CaptionSourceAttribute(); }
  const std::string& GetOrderSourceAttribute() const { return FSourceFieldProperties->OrderSourceAttribute(); }
  TpvxDataSource* GetDataSource() const { return FCollection->GetDataSource(); }
  std::string GetDisplayName() const;
  // Collects the reference datasets of the attributes, depth first.
  bool TestDataset(std::string& AMessage, std::vector<TpvxDataSet*>* ADataSetList);

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  // Points back to the list that owns this field, so it must not be deleted here. GetDataSource
  // goes through it and needs it set.
  TpvxSourceFields* FCollection;
  std::unique_ptr<TpvxSourceFieldProperties> FSourceFieldProperties;
  TpvxAttributeType FSourceFieldType = pvxsft_Custom;
};
