// The dataset interface a data source reads rows through, with its two
// implementations: the adapter of a database dataset (optionally a chain of
// them loaded one after another) and the user dataset whose rows come from
// event handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cube/pvxuniquevalue.h"
#include "rtl/classes.h"
#include "rtl/dataset.h"
#include "rtl/stringlist.h"
#include "rtl/variant.h"

// The dataset layer names its field types by position; both must agree.
static_assert(static_cast<int>(ftString) == static_cast<int>(dbft::String) &&
                  static_cast<int>(ftLargeint) == static_cast<int>(dbft::Largeint) &&
                  static_cast<int>(ftFMTBcd) == static_cast<int>(dbft::FMTBcd) &&
                  static_cast<int>(ftWideMemo) == static_cast<int>(dbft::WideMemo),
              "field type positions differ between the dataset layer and the component set");

// The description of one dataset field.
struct TpvxDataFieldPropery {
  std::string FieldName;
  std::string DisplayLabel;
  int32_t Index = -1;
  int32_t Size = 0;
  bool Visible = false;
  TFieldType FieldType = ftUnknown;
};

// How a database field's value can be read (the field-class rule).
TpvxFieldClassCategory pvFieldClassCategory(const TField* AField, bool AUseGetDataInInheritedClasses);

class TpvxDataSet : public TComponent {
public:
  explicit TpvxDataSet(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  // Linked components hear of the removal while this is still a dataset.
  ~TpvxDataSet() override { BeginDestroy(); }

  virtual void GetFieldNames(TStrings* List) = 0;
  virtual bool FieldExists(const std::string& ADataFieldName) = 0;
  virtual bool AssignedDataset() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  virtual bool Active() = 0;
  virtual int32_t FieldCount() { return 0; }
  virtual TpvxDataFieldPropery DataFieldAt(int32_t AFieldIndex) = 0;
  virtual TpvxDataFieldPropery DataFieldByName(const std::string& AFieldName) = 0;
  virtual TpvxFieldClassCategory DataFieldClassCategoryAt(int32_t AFieldIndex) = 0;
  virtual TpvxFieldClassCategory DataFieldClassCategoryByName(const std::string& AFieldName) = 0;
};

class TpvxDBDataSet;
// Hands the adapter the next dataset to load: True with ADataSet set.
using TpvxGetNextDatasetEvent = std::function<bool(TpvxDBDataSet* Sender, TDataSet*& ADataSet)>;

class TpvxDBDataSet : public TpvxDataSet {
public:
  explicit TpvxDBDataSet(TComponent* AOwner = nullptr) : TpvxDataSet(AOwner) {}

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  bool UseMultiLoad() const { return FUseMultiLoad; }
  void SetUseMultiLoad(bool Value) { FUseMultiLoad = Value; }
  bool UseGetDataInInheritedClasses() const { return FUseGetDataInInheritedClasses; }
  void SetUseGetDataInInheritedClasses(bool Value) { FUseGetDataInInheritedClasses = Value; }
  TpvxGetNextDatasetEvent OnGetNextDataset;

  void GetFieldNames(TStrings* List) override;
  bool FieldExists(const std::string& ADataFieldName) override;
  bool AssignedDataset() override { return FDataSet != nullptr; }
  void Open() override;
  void Close() override;
  void First() override { FDataSet->First(); }
  void Next() override { FDataSet->Next(); }
  // At the end of a dataset, when multi-loading, asks for the next one. An
  // error opening it is raised: rows must not be lost without a word.
  bool Eof() override;
  bool Active() override { return FDataSet->Active(); }
  int32_t FieldCount() override { return FDataSet->FieldCount(); }
  TpvxDataFieldPropery DataFieldAt(int32_t AFieldIndex) override;
  TpvxDataFieldPropery DataFieldByName(const std::string& AFieldName) override;
  TpvxFieldClassCategory DataFieldClassCategoryAt(int32_t AFieldIndex) override;
  TpvxFieldClassCategory DataFieldClassCategoryByName(const std::string& AFieldName) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void SetCurrent(TDataSet* Value);

  TDataSet* FFirstDataset = nullptr;
  TDataSet* FDataSet = nullptr;
  bool FUseGetDataInInheritedClasses = false;
  bool FUseMultiLoad = false;
  bool FOldDatasetActive = false;
};

using TpvxBooleanEvent = std::function<bool(TObject* Sender)>;
using TpvxGetDataFieldPropertyAtEvent =
    std::function<void(TObject* Sender, int32_t AFieldIndex, TpvxDataFieldPropery& ADataFieldPropery)>;
using TpvxGetVarDataEvent = std::function<bool(TObject* Sender, int32_t AFieldIndex, Variant& AValue)>;

class TpvxUserDataSet : public TpvxDataSet {
public:
  explicit TpvxUserDataSet(TComponent* AOwner = nullptr);
  ~TpvxUserDataSet() override;

  TStrings* Fields() const { return FFields; }
  void SetFields(TStrings* Value) { FFields->Assign(Value); }

  TNotifyEvent OnOpen, OnClose, OnFirst, OnNext;
  TpvxBooleanEvent OnEof, OnActive;
  TpvxGetDataFieldPropertyAtEvent OnDataFieldAt;
  TpvxGetVarDataEvent OnGetVarData;

  void GetFieldNames(TStrings* List) override;
  bool FieldExists(const std::string& ADataFieldName) override { return FFields->IndexOf(ADataFieldName) >= 0; }
  bool AssignedDataset() override;
  void Open() override {
    if (OnOpen) OnOpen(this);
  }
  void Close() override {
    if (OnClose) OnClose(this);
  }
  void First() override {
    if (OnFirst) OnFirst(this);
  }
  void Next() override {
    if (OnNext) OnNext(this);
  }
  bool Eof() override { return OnEof ? OnEof(this) : true; }
  bool Active() override { return OnActive ? OnActive(this) : false; }
  int32_t FieldCount() override { return FFields->Count(); }
  TpvxDataFieldPropery DataFieldAt(int32_t AFieldIndex) override;
  TpvxDataFieldPropery DataFieldByName(const std::string& AFieldName) override;
  TpvxFieldClassCategory DataFieldClassCategoryAt(int32_t AFieldIndex) override;
  TpvxFieldClassCategory DataFieldClassCategoryByName(const std::string& AFieldName) override;
  // The value of field AFieldIndex in the current row; False for null.
  bool GetVarData(int32_t AFieldIndex, Variant& AValue);

private:
  TStringList* FFields;
};
