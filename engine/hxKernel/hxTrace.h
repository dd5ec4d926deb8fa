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
// Non-zero while a sink is installed; only hxTrace_SetSink changes it. Read it through
// hxTrace_On(), so that a call with tracing off pays one load and one branch.
HX_API extern int g_bHxTraceOn;
}

inline bool hxTrace_On() { return g_bHxTraceOn != 0; }

// Builds one trace line. With tracing off, every method is an inline test and nothing else;
// a call that traces should still test hxTrace_On() first, so that it does not even gather
// its arguments' text.
class HX_API hxTraceCall {
 public:
  explicit hxTraceCall(const char* pName) : m_bOn(hxTrace_On()) {
    if (m_bOn) Begin(pName);
  }
  hxTraceCall& Int(long long nValue) {
    if (m_bOn) AppendInt(nValue);
    return *this;
  }
  hxTraceCall& Str(const char* pText) {  // null prints as null
    if (m_bOn) AppendStr(pText);
    return *this;
  }
  hxTraceCall& Ptr(const void* p) {
    if (m_bOn) AppendPtr(p);
    return *this;
  }
  hxTraceCall& Float(double fValue) {
    if (m_bOn) AppendFloat(fValue);
    return *this;
  }
  hxTraceCall& Raw(const char* pText) {  // printed as it stands
    if (m_bOn) AppendRaw(pText);
    return *this;
  }
  // Ends the line with ` = result` and writes it; returns nResult so calls can be wrapped.
  long long Result(long long nResult) {
    if (m_bOn) EndInt(nResult);
    return nResult;
  }
  const void* ResultPtr(const void* pResult) {
    if (m_bOn) EndPtr(pResult);
    return pResult;
  }
  void ResultVoid() {
    if (m_bOn) EndVoid();
  }

 private:
  void Begin(const char* pName);
  void Sep();
  void AppendInt(long long nValue);
  void AppendStr(const char* pText);
  void AppendPtr(const void* p);
  void AppendFloat(double fValue);
  void AppendRaw(const char* pText);
  void EndInt(long long nResult);
  void EndPtr(const void* pResult);
  void EndVoid();

  bool m_bOn;
  bool m_bFirst = true;
  std::string m_sLine;
};
