/*
 * Scales a double to Currency's four decimals, raising EOverflow for NaN, infinity or anything
 * beyond 64 bits.
 */
#include "rtl/types.h"

#include <cmath>

#include "rtl/exceptions.h"

Currency Currency::FromDouble(double v) {
  double scaled = v * static_cast<double>(Scale);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18) throw EOverflow("Floating point overflow");
  return Currency{static_cast<int64_t>(std::nearbyint(scaled))};
}
