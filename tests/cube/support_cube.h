// A minimal owner of fields and records for the tests of the cube parts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxalerts.h"
#include "rtl/classes.h"

class TTestCube : public IpvxCube {
public:
  TTestCube() : Fields(std::make_unique<TpvxMasterFields>(this)) {}
  TpvxMasterFields* GetCubeFields() const override { return Fields.get(); }
  TpvxDefaultFormat* GetFormats() const override { return nullptr; }
  TpvxCubeTimeStat* GetTimeStat() const override { return &Stat; }
  TpvxCubeTimeStat* GetTimeStatStart() const override { return &StatStart; }
  IpvxRecordFilter* GetSaveFilter() const override { return SaveFilter; }

  // Adds a top-level stream field and returns it.
  TpvxUVField* AddField(const std::string& AName, TpvxDataType AType, bool ACaseSensitive = true);

  std::unique_ptr<TpvxMasterFields> Fields;
  mutable TpvxCubeTimeStat Stat;
  mutable TpvxCubeTimeStat StatStart;
  IpvxRecordFilter* SaveFilter = nullptr;
};

// Loads the values into D in loading mode, then sorts and numbers them as a
// load does (AEntries: the entry each value got, in order).
void LoadValues(TpvxBaseUniqueValues* D, const std::vector<Variant>& AValues,
                std::vector<PpvxCommonUV>* AEntries = nullptr);

TpvxFieldProperties FieldProps(const std::string& AName, TpvxDataType AType, bool ACaseSensitive = true);
// The bytes of a stream from its start.
std::string StreamBytes(TStream* S);

// Expects field FB, with its records in HB, to hold what FA holds with its
// records in HA: name, type, every dictionary entry and the entry of every
// ARecordStep-th record.
void ExpectSameField(TpvxCommonField* FA, TpvxSourceHolder* HA, TpvxCommonField* FB, TpvxSourceHolder* HB,
                     int32_t ARecordStep = 1);
// The same for every field, by position.
void ExpectSameFields(TpvxMasterFields* FA, TpvxSourceHolder* HA, TpvxMasterFields* FB, TpvxSourceHolder* HB,
                      int32_t ARecordStep = 1);

// Records the cube alerts a component receives, in order.
class TCubeAlerts : public TComponent {
public:
  TCubeAlerts() : TComponent(nullptr) {}
  bool ExecuteAction(TBasicAction* Action) override {
    if (auto* a = dynamic_cast<TpvxAction*>(Action))
      if (auto* c = dynamic_cast<TpvxCubeChangeAlert*>(a->ChangeAlert())) Changes.push_back(c->ChangesInCube());
    return true;
  }
  // How many of the alerts carry AChange.
  int Count(TpvxChangeInCube AChange) const {
    int n = 0;
    for (const auto& c : Changes) n += c.Contains(AChange) ? 1 : 0;
    return n;
  }
  std::vector<TpvxChangesInCube> Changes;
};
