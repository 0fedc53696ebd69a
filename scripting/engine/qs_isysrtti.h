// The standard library that every script sees: the basic type names, the
// constants True, False, nil and Null, the string and array helpers, the
// exception variables, the standard functions and procedures by category,
// and the variant type codes. It is the first registration module of the
// process, so the global unit holds it once for all scripts.
#pragma once

#include <functional>
#include <string>

#include "scripting/engine/qs_script.h"

class TqsSysFunctions : public TqsRTTIModule {
public:
  explicit TqsSysFunctions(TqsScript* AScript);

  Variant CallMethod1(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod2(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod3(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod4(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod5(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod6(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);
  Variant CallMethod7(TObject* Instance, TqsClassInfo* ClassType, const std::string& MethodName,
                      TqsMethodHelper* Caller);

  std::string FCatConv = "ctConv";
  std::string FCatDate = "ctDate";
  std::string FCatFormat = "ctFormat";
  std::string FCatMath = "ctMath";
  std::string FCatOther = "ctOther";
  std::string FCatStr = "ctString";
};

// The module class of the standard library.
const TqsRTTIModuleClass* qsSysFunctionsClass();

// The script Format routine: Args (a variant array) through the run-time
// library's Format. Never reaches printf-style formatting.
std::string FormatV(const std::string& Fmt, const Variant& Args);

// Shows a message to the user; the host (a desktop front end) replaces it.
// The default writes nothing.
extern std::function<void(const std::string&)> qsShowMessageHandler;
