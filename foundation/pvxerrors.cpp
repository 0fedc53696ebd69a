/*
 * Holds the fixed error texts and raises EpvError with the text that belongs to a code.
 */
#include "foundation/pvxerrors.h"

// Indexed by TpvxError, so a new code needs its text at the same position. The size comes from the
// enum: a text left out would leave a null pointer at the end.
const char* const pvErrorMessages[cpvErrorCount] = {
    "Pivora error",
    "Custom Caption is not supported",
    "Group is not supported",
    "You can not add a value in the OTHER group",
    "This is not a splitting path",
    "Path can not be splited",
    "Date splitting is not supported",
    "Time splitting is not supported",
    "Custom spliting is not supported",
    "Reference spliting is not supported",
    "Function is only for data loading",
    "Function is not supported during data loading",
    "Type %s can not be splitted as %s",
    "Caption is not supported",
    "Order is not supported",
    "Transaction is already started",
};

void RaisePvError(TpvxError AError, std::initializer_list<TFormatArg> Args) {
  int code = static_cast<int>(AError);
  // A code outside the table is reported as the general one.
  if (code < 0 || code >= cpvErrorCount) code = expvError;
  // The exception carries the corrected code: 200 arrives as 0.
  throw EpvError(code, Format(pvErrorMessages[code], Args));
}
