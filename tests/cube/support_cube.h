// A minimal owner of fields and records for the tests of the cube parts.
#pragma once

#include <memory>
#include <string>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxsourceholder.h"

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

TpvxFieldProperties FieldProps(const std::string& AName, TpvxDataType AType, bool ACaseSensitive = true);
// The bytes of a stream from its start.
std::string StreamBytes(TStream* S);
