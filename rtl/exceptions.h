// The exception hierarchy of the run-time layer: one class per kind of
// failure (conversion, list index, arithmetic, variant, stream), grouped
// under common bases, so a caller catches exactly the kinds it handles.
#pragma once

#include <stdexcept>
#include <string>

// Carries an error text from the throw to the handler that picks it by class. The root holds the
// only state, the message, and the macro below stamps out subclasses that add nothing but a type,
// so a handler for a base also takes what derives from it. Catch by reference: a copy into a base
// loses the derived type.
class Exception : public std::exception {
public:
  explicit Exception(std::string msg) : FMessage(std::move(msg)) {}
  ~Exception() override = default;
  // The pointer looks into FMessage, so it lasts only until SetMessage or the object's end. Read
  // as a C string, a text with an embedded zero byte stops there; Message() gives it whole.
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string msg) { FMessage = std::move(msg); }

private:
  std::string FMessage;
};

// Inheriting the constructors lets EConvertError("x") pass its text up to Exception. The expansion
// ends in its own semicolon, so uses take none.
#define PV_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
  public:                                \
    using Base::Base;                    \
  };

// A base must be declared above its subclasses. EDivByZero is caught as EIntError, EExternal or
// Exception, but EZeroDivide comes through EMathError, so an EIntError handler misses it.
PV_DECLARE_EXCEPTION(EAbort, Exception)
PV_DECLARE_EXCEPTION(EConvertError, Exception)
PV_DECLARE_EXCEPTION(EListError, Exception)
PV_DECLARE_EXCEPTION(EStringListError, Exception)
PV_DECLARE_EXCEPTION(EAbstractError, Exception)
PV_DECLARE_EXCEPTION(EInvalidOperation, Exception)
PV_DECLARE_EXCEPTION(EInvalidPointer, Exception)
PV_DECLARE_EXCEPTION(EInvalidCast, Exception)
PV_DECLARE_EXCEPTION(EOutOfMemory, Exception)
PV_DECLARE_EXCEPTION(EComponentError, Exception)
PV_DECLARE_EXCEPTION(ENotSupportedException, Exception)
PV_DECLARE_EXCEPTION(EArgumentException, Exception)
PV_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)

// Arithmetic
PV_DECLARE_EXCEPTION(EExternal, Exception)
PV_DECLARE_EXCEPTION(EIntError, EExternal)
PV_DECLARE_EXCEPTION(EDivByZero, EIntError)
PV_DECLARE_EXCEPTION(ERangeError, EIntError)
PV_DECLARE_EXCEPTION(EIntOverflow, EIntError)
PV_DECLARE_EXCEPTION(EMathError, EExternal)
PV_DECLARE_EXCEPTION(EInvalidOp, EMathError)
PV_DECLARE_EXCEPTION(EZeroDivide, EMathError)
PV_DECLARE_EXCEPTION(EOverflow, EMathError)
PV_DECLARE_EXCEPTION(EUnderflow, EMathError)

// Variants
PV_DECLARE_EXCEPTION(EVariantError, Exception)
PV_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantArrayBoundsError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError)
PV_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError)

// Streams and files
PV_DECLARE_EXCEPTION(EStreamError, Exception)
PV_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
PV_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
PV_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
PV_DECLARE_EXCEPTION(EFilerError, EStreamError)
PV_DECLARE_EXCEPTION(EReadError, EFilerError)
PV_DECLARE_EXCEPTION(EWriteError, EFilerError)
PV_DECLARE_EXCEPTION(EInOutError, Exception)
PV_DECLARE_EXCEPTION(ECompressionError, EStreamError)
PV_DECLARE_EXCEPTION(EDecompressionError, EStreamError)

// Databases
PV_DECLARE_EXCEPTION(EDatabaseError, Exception)
