// What the cube's parts (fields, field lists, dictionaries, the record
// store) need of the cube that owns them. The cube component implements it;
// the parts hold an IpvxCube and never reach further into the cube.
#pragma once

#include <cstdint>

#include "foundation/pvxalerts.h"

class TpvxMasterFields;
class TpvxCubeTimeStat;
class TpvxDefaultFormat;
class TpvxSourceHolder;

// A record filter as the cube-file writer sees it: which records pass.
class IpvxRecordFilter {
public:
  virtual ~IpvxRecordFilter() = default;
  virtual int32_t GetGoodRecCount() const = 0;
  // True when record ARecIndex is filtered out.
  virtual bool GetRecFilter(int32_t ARecIndex) const = 0;
};

class IpvxCube {
public:
  virtual ~IpvxCube() = default;
  // The top-level field list; its positions are the record slots.
  virtual TpvxMasterFields* GetCubeFields() const = 0;
  // The cube's default display formats; nil for the process-wide ones.
  virtual TpvxDefaultFormat* GetFormats() const = 0;
  // Load timers: sums and start marks. nil when the cube keeps none.
  virtual TpvxCubeTimeStat* GetTimeStat() const = 0;
  virtual TpvxCubeTimeStat* GetTimeStatStart() const = 0;
  // The filter through which a cube file is being written, or nil.
  virtual IpvxRecordFilter* GetSaveFilter() const = 0;
  // The cube's change bracket, for parts that change the cube (value
  // groups): the outermost stop recomputes and alerts. AFieldIndex is the
  // changed field's position, -1 for none.
  virtual void CubeStartChange() {}
  virtual void CubeStopChange(const TpvxChangesInCube& /*AChanges*/, int32_t /*AFieldIndex*/) {}
};
