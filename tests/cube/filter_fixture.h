// A small cube for the record filter's tests and benchmarks: fields with
// value dictionaries and a record store, filled from rows of variants, and
// the alerts a cube sends when it opens or changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxcomponents.h"

class TTestFilterCube : public TpvxComponent, public IpvxCube, public IpvxFilterCube {
public:
  TTestFilterCube() : TpvxComponent(nullptr) { FFields = std::make_unique<TpvxMasterFields>(this); }
  ~TTestFilterCube() override {
    FHolder.reset();
    FFields.reset();
  }

  // IpvxCube
  TpvxMasterFields* GetCubeFields() const override { return FFields.get(); }
  TpvxDefaultFormat* GetFormats() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStat() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStatStart() const override { return nullptr; }
  IpvxRecordFilter* GetSaveFilter() const override { return nullptr; }
  // IpvxFilterCube
  bool FilterCubeActive() const override { return FActive; }
  TpvxSourceHolder* FilterCubeSourceHolder() const override { return FHolder.get(); }
  TpvxMasterFields* FilterCubeFields() const override { return FFields.get(); }

  TpvxCommonUVField* AddField(const std::string& AName, TpvxDataType AType) {
    TpvxFieldProperties p;
    p.CubeFieldName = AName;
    p.CubeFieldDisplayLabel = AName;
    p.DataType = AType;
    p.CaseSensitive = true;
    p.Saved = true;
    int32_t i = FFields->AddStreamField(p);
    return static_cast<TpvxCommonUVField*>(FFields->GetItem(i));
  }
  TpvxCommonUVField* Field(int32_t i) const { return static_cast<TpvxCommonUVField*>(FFields->GetItem(i)); }

  // The record store, made when first asked for (after the fields).
  TpvxSourceHolder* Holder() {
    if (!FHolder) FHolder = std::make_unique<TpvxSourceHolder>(this);
    return FHolder.get();
  }

  // Adds the records; each row has one value per top-level field.
  void AddRows(const std::vector<std::vector<Variant>>& ARows) {
    Holder();
    for (const auto& row : ARows) {
      PpvxCUVArray rec = FHolder->AddRecord();
      for (size_t j = 0; j < row.size(); ++j) {
        PpvxCommonUV uv = nullptr;
        Field(static_cast<int32_t>(j))->UniqueValues()->AddNewVarValue(row[j], uv);
        rec = FHolder->GetSourceRec(FHolder->RecordsCount() - 1);
        rec[j] = uv;
      }
    }
    for (int32_t j = 0; j < FFields->Count(); ++j) Field(j)->UniqueValues()->EnsureIndexed();
  }

  // The cube became active with its data: the alert of an open.
  void Open() {
    FActive = true;
    DoChange(new TpvxCubeChangeAlert(ccht_All, {chc_AfterOpen}));
  }
  void Close() {
    FActive = false;
    DoChange(new TpvxCubeChangeAlert(ccht_All, {chc_AfterClose}));
  }
  void Send(TpvxChangeAlert* AAlert) { DoChange(AAlert); }

private:
  std::unique_ptr<TpvxMasterFields> FFields;
  std::unique_ptr<TpvxSourceHolder> FHolder;
  bool FActive = false;
};

// Counts the filters alerts a manager sends.
class TAlertCounter : public TComponent {
public:
  TAlertCounter() : TComponent(nullptr) {}
  bool ExecuteAction(TBasicAction* Action) override {
    auto* a = dynamic_cast<TpvxAction*>(Action);
    if (!a) return false;
    ++Count;
    if (auto* f = dynamic_cast<TpvxFiltersChangeAlert*>(a->ChangeAlert())) {
      ++FiltersAlerts;
      LastType = f->FiltersChangeType();
      LastChanges = f->ChangesInFilters();
    }
    return true;
  }
  int Count = 0;
  int FiltersAlerts = 0;
  TpvxFiltersChangeType LastType = fcht_All;
  TpvxChangesInFilters LastChanges;
};
