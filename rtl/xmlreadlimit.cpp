/*
 * Turns bytes read into a memory limit, under a thread-local cap that scopes lower and must
 * restore in reverse order.
 */
#include "rtl/xmlreadlimit.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>

namespace {

thread_local int64_t tXMLReadCap = INT64_MAX;

}  // namespace

int64_t pvxXMLReadLimit(int64_t ARead) {
  const int64_t bytes = std::max<int64_t>(ARead, 0);
  // Dividing first avoids overflow in the product below.
  if (bytes > (INT64_MAX - pvxXMLReadFloor) / pvxXMLReadMultiple) return INT64_MAX;
  // Up to 1 MB read the floor decides; 2 MB read gives 32 MB.
  return std::max(pvxXMLReadFloor, bytes * pvxXMLReadMultiple);
}

std::string pvxXMLTooLargeMessage(int64_t ALimit) {
  const std::string bound =
      ALimit >= (int64_t{1} << 20) ? std::to_string(ALimit >> 20) + " MB" : std::to_string(ALimit) + " bytes";
  return "The XML document would take more than " + bound + " of memory and was not read";
}

TXMLReadBudget::TXMLReadBudget() : FCap(TXMLReadCap::Current()) {}

// The minimum keeps an inner scope from raising the outer cap.
TXMLReadCap::TXMLReadCap(int64_t ABytes) : FOuter(tXMLReadCap) { tXMLReadCap = std::min(FOuter, ABytes); }

TXMLReadCap::~TXMLReadCap() { tXMLReadCap = FOuter; }

int64_t TXMLReadCap::Current() { return tXMLReadCap; }

void pvxReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}
