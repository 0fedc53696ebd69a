// The component set's own exception and its coded, fixed messages, raised
// on misuse of its objects (unsupported operations of a value dictionary,
// nested transactions and the like).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format.h"

enum TpvxError : uint8_t {
  expvError,
  expvCustomCaptionNotSupported,
  expvGroupNotSupported,
  expvAddInOtherGroup,
  expvPathSplitNotSupported,
  expvSplitPath,
  expvDateSplitNotSupported,
  expvTimeSplitNotSupported,
  expvCustomSplitNotSupported,
  expvReferenceSplitNotSupported,
  expvOnlyForLoading,
  expvNotSupportedDuringLoading,
  expvTypeCanNotSplit,
  expvCaptionNotSupported,
  expvOrderNotSupported,
  expvTransactionAlreadyStarted,
};

constexpr int cpvErrorCount = expvTransactionAlreadyStarted + 1;

// One message per code, in code order; some hold Format placeholders.
extern const char* const pvErrorMessages[cpvErrorCount];

class EpvError : public Exception {
public:
  EpvError(int32_t AErrorCode, const std::string& AMessage) : Exception(AMessage), FErrorCode(AErrorCode) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
  int32_t FErrorCode;
};

// Raises EpvError with the code's message formatted with Args. Arguments
// that do not fit the placeholders make Format raise EConvertError instead.
[[noreturn]] void RaisePvError(TpvxError AError, std::initializer_list<TFormatArg> Args = {});
