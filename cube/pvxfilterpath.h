// What a filter reads from a date or time path field.
#pragma once

#include <cstdint>

#include "rtl/variant.h"

// The values of a date or time path field as its filter reads them. A path
// field implements it; a field that does not has no filterable values.
class IpvxFilterPathValues {
public:
  virtual ~IpvxFilterPathValues() = default;
  virtual int32_t FilterPathValueCount() const = 0;
  // The path value (an integer) at a position.
  virtual Variant FilterPathValueAt(int32_t AIndex) const = 0;
  // Position of a path value, -1 when absent.
  virtual int32_t FilterPathValueIndex(const Variant& AValue) const = 0;
};
