// The data source: links a cube to its fact dataset and describes, through
// its source fields, the cube fields to build. It opens and checks the
// datasets a load needs, makes a default field list, binds the data fields
// and closes again what it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxdataset.h"
#include "cube/pvxsourcefields.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

using TpvxGetCustomValue = std::function<bool(TObject* Sender, const std::string& ACubeFieldName, Variant& AValue)>;
using TpvxGetCustomAttributeValue =
    std::function<bool(TObject* Sender, const std::string& AMasterFieldName, const std::string& ASplitPathName,
                       const Variant& AMasterValue, Variant& ASplitPathValue)>;

class TpvxDataSource : public TComponent {
public:
  explicit TpvxDataSource(TComponent* AOwner = nullptr);
  ~TpvxDataSource() override;

  TpvxDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TpvxDataSet* Value);
  TpvxSourceFields* Fields() const { return FFields.get(); }
  void SetFields(TpvxSourceFields* Value) { FFields->Assign(Value); }
  TpvxDateTypes DefaultDateSplitPaths() const { return FDefaultDateSplitPaths; }
  void SetDefaultDateSplitPaths(TpvxDateTypes Value) { FDefaultDateSplitPaths = Value.Exclude(odt_None); }
  TpvxTimeTypes DefaultTimeSplitPaths() const { return FDefaultTimeSplitPaths; }
  void SetDefaultTimeSplitPaths(TpvxTimeTypes Value) { FDefaultTimeSplitPaths = Value.Exclude(ott_None); }

  TpvxGetCustomAttributeValue OnGetCustomAttributeValue;
  TpvxGetCustomValue OnGetCustomValue;

  int32_t DBOpenTime() const { return FDBOpenTime; }
  int32_t OpenTime() const { return FOpenTime; }
  int32_t DBCloseTime() const { return FDBCloseTime; }

  // Opens what a load needs. False when a dataset is missing or opening
  // raised; the reason stays in LastOpenError (empty after a success).
  bool Open();
  // Closes what Open opened; only after Open.
  void Close();
  const std::string& LastOpenError() const { return FLastOpenError; }
  bool Test(std::string& AMessage, bool ASkipFieldsWithError);
  bool TestDataset(std::string& AMessage, std::vector<TpvxDataSet*>* AList);
  void AddFields();
  void DeleteFields() { FFields->Clear(); }
  void InitFields(bool ALoaded);
  bool GetCustomValue(const std::string& ACubeFieldName, Variant& AValue);
  bool GetCustomAttributeValue(const std::string& AMasterFieldName, const std::string& ASplitPathName,
                               const Variant& AMasterValue, Variant& ASplitPathValue);
  // After the component's settings were read: binds every data field.
  virtual void Loaded() { InitFields(true); }
  // The datasets the last Open collected (between Open and Close).
  const std::vector<TpvxDataSet*>* DataSetList() const { return FDataSetList.get(); }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void ClearReferenceDataset(TpvxSourceFields* AFields, TComponent* ADataSet);

  int32_t FDBOpenTime = 0;
  int32_t FOpenTime = 0;
  int32_t FDBCloseTime = 0;
  TpvxDataSet* FDataSet = nullptr;
  std::unique_ptr<TpvxSourceFields> FFields;
  std::unique_ptr<std::vector<TpvxDataSet*>> FDataSetList;
  std::vector<bool> FDataSetActived;
  TpvxDateTypes FDefaultDateSplitPaths;
  TpvxTimeTypes FDefaultTimeSplitPaths;
  std::string FLastOpenError;
};
