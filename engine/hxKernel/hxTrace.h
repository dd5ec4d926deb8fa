// The call trace: every call a module makes into the host can be written as one text line,
// `name(arg, ...) = result`, to a sink the host installs. Integers are decimal, strings are in
// double quotes (with \" \\ and \xNN escapes), null pointers are `null` and other pointers hex.
#pragma once

#include <cstdint>
#include <string>

#include "hxEngineApi.h"

extern "C" {
typedef void (*hxTraceSink)(const char* pLine, void* pUser);
// Installs the sink that receives every line; null switches tracing off.
HX_API void hxTrace_SetSink(hxTraceSink pSink, void* pUser);
HX_API int hxTrace_IsEnabled();
HX_API void hxTrace_Write(const char* pLine);
}

// Builds one trace line. Cheap when tracing is off: every method returns at once.
class HX_API hxTraceCall {
 public:
  explicit hxTraceCall(const char* pName);
  hxTraceCall& Int(long long nValue);
  hxTraceCall& Str(const char* pText);  // null prints as null
  hxTraceCall& Ptr(const void* p);
  hxTraceCall& Float(double fValue);
  hxTraceCall& Raw(const char* pText);  // printed as it stands
  // Ends the line with ` = result` and writes it; returns nResult so calls can be wrapped.
  long long Result(long long nResult);
  const void* ResultPtr(const void* pResult);
  void ResultVoid();

 private:
  void Sep();
  bool m_bOn;
  bool m_bFirst = true;
  std::string m_sLine;
};
