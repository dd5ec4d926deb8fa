// The call trace: every call a module makes into the host can be written as one text line,
// `name(arg, ...) = result`, to a sink the host installs. Integers are decimal, Direct3D and
// Win32 constants print by name (hxTraceNames.h), strings are in double quotes (with \" \\ and
// \xNN escapes), null pointers are `null` and other pointers hex, or `kind#n` in stable mode.
// A line that starts with `#` is a remark of the host's (a frame mark, the heading of a group),
// not a call. The trace is made on one thread, the one the module calls the host from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <d3d8.h>

#include "hxEngineApi.h"

extern "C" {
typedef void (*hxTraceSink)(const char* pLine, void* pUser);
// Installs the sink that receives every line; null switches tracing off. An open group is
// first written to the sink it was collected for. Either way the stable ids start again from
// 1, and removing the sink also ends stable mode.
HX_API void hxTrace_SetSink(hxTraceSink pSink, void* pUser);
HX_API int hxTrace_IsEnabled();
// Writes one line, or holds it while a group is open.
HX_API void hxTrace_Write(const char* pLine);
// Stable mode, for traces that two runs must reproduce byte for byte: every pointer prints as
// `kind#n` (block#3, device#1, texture#1, bits#2 ...), n counting from 1 per kind in order of
// first appearance, and a source path prints relative to pSourceRoot when it lies under it
// (null: no root), else as its last two parts. Switching the mode starts the ids again.
HX_API void hxTrace_SetStable(int bStable, const char* pSourceRoot);
HX_API int hxTrace_IsStable();
// The addresses [pBegin, pEnd) no longer name what they named (a released block, the levels
// of a destroyed texture): the next one to appear gets a new id. pEnd == pBegin forgets the
// one address pBegin.
HX_API void hxTrace_Forget(const void* pBegin, const void* pEnd);
// Non-zero while a sink is installed; only hxTrace_SetSink changes it. Read it through
// hxTrace_On(), so that a call with tracing off pays one load and one branch.
HX_API extern int g_bHxTraceOn;
}

inline bool hxTrace_On() { return g_bHxTraceOn != 0; }

// What a pointer is, which in stable mode picks the word of its id.
enum class hxTraceKind : unsigned char {
  kPointer,    // ptr#n: an address of no particular kind, such as a caller's buffer
  kBlock,      // block#n: a block handed to the memory tracker
  kDevice,     // device#n
  kTexture,    // texture#n: a module's texture handle
  kInterface,  // itexture#n: the IDirect3DTexture8 behind a handle
  kBits,       // bits#n: texels a lock handed out
  kSerial,     // a serial number the engine issued (a file handle): the same in both modes
};

// One named value of a constant family, and a whole family.
struct hxTraceName {
  long long nValue;
  const char* pName;
};
struct hxTraceNameTable {
  const hxTraceName* pNames;
  std::size_t nCount;
};

// The pieces lines are made of, for arguments that need building (out-parameters, structures).
// A pointer: `null`, hex, or its id in stable mode. An address the stable ids already know
// keeps its id whatever kind is asked for, so a block passed as a buffer still reads block#n.
HX_API std::string hxTrace_PtrText(const void* p, hxTraceKind kind);
// The value's name in the family, or the value in decimal.
HX_API std::string hxTrace_NameText(long long nValue, const hxTraceNameTable& names);
// Flags joined by `|` in the family's order, bits without a name in hex at the end; 0 is `0`.
HX_API std::string hxTrace_FlagsText(unsigned long long nValue, const hxTraceNameTable& flags);
// A string in quotes; in stable mode a path shortened as hxTrace_SetStable says.
HX_API std::string hxTrace_StrText(const char* pText);
HX_API std::string hxTrace_PathText(const char* pPath);
// Out-parameters print as `&` and what the call wrote there, `&?` when it wrote nothing, and
// `null` when the caller passed no address, so one line shows both the call and its effect.
inline std::string hxTrace_OutText(const void* pOut, bool bWritten, const std::string& sValue) {
  if (pOut == nullptr) return "null";
  return bWritten ? "&" + sValue : std::string("&?");
}

// A group: the calls a library linked into the module makes into the host (the texture calls
// of D3DXFilterTexture) are held from hxTrace_BeginGroup on, and hxTrace_EndGroup writes them,
// indented by two spaces, under a heading that can show the library call's result. Lines
// written while a group is open all belong to it; a group does not nest (a new one ends the
// open one without a heading), and removing the sink writes what it held without one.
HX_API void hxTrace_BeginGroup();
// pHeading is written first as it stands (it should start with "# "); null writes none.
HX_API void hxTrace_EndGroup(const char* pHeading);
HX_API int hxTrace_IsGroupOpen();
// The hooks a host hands a module's D3DX (see vexD3DXTrace.h): the filter's texture calls
// become a group headed "# D3DXFilterTexture(...) = result". They do nothing with tracing off.
HX_API void hxTrace_D3DXFilterBegin();
HX_API void hxTrace_D3DXFilterEnd(const void* pTexture, const void* pPalette, UINT SrcLevel,
                                  DWORD Filter, HRESULT hr);

// Runs makeLine, which builds and writes one trace line, out of line and on the cold side. An
// entry point is its work and then one trace line:
//   const LONG nResult = ...;
//   if (hxTrace_On()) hxTrace_Line([=] { hxTraceCall("name").Int(n).Result(nResult); });
//   return nResult;
// so that with tracing off nothing of the line's making sits in the way of the work.
template <typename MakeLine>
[[gnu::cold]] [[gnu::noinline]] void hxTrace_Line(const MakeLine& makeLine) {
  makeLine();
}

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
  // A source file name (__FILE__), shortened in stable mode.
  hxTraceCall& Path(const char* pPath) {
    if (m_bOn) AppendPath(pPath);
    return *this;
  }
  hxTraceCall& Ptr(const void* p, hxTraceKind kind = hxTraceKind::kPointer) {
    if (m_bOn) AppendPtr(p, kind);
    return *this;
  }
  hxTraceCall& Named(long long nValue, const hxTraceNameTable& names) {
    if (m_bOn) AppendNamed(nValue, names);
    return *this;
  }
  hxTraceCall& Flags(unsigned long long nValue, const hxTraceNameTable& flags) {
    if (m_bOn) AppendFlags(nValue, flags);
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
  long long ResultNamed(long long nResult, const hxTraceNameTable& names) {
    if (m_bOn) EndNamed(nResult, names);
    return nResult;
  }
  const void* ResultPtr(const void* pResult, hxTraceKind kind = hxTraceKind::kPointer) {
    if (m_bOn) EndPtr(pResult, kind);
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
  void AppendPath(const char* pPath);
  void AppendPtr(const void* p, hxTraceKind kind);
  void AppendNamed(long long nValue, const hxTraceNameTable& names);
  void AppendFlags(unsigned long long nValue, const hxTraceNameTable& flags);
  void AppendFloat(double fValue);
  void AppendRaw(const char* pText);
  void EndInt(long long nResult);
  void EndNamed(long long nResult, const hxTraceNameTable& names);
  void EndPtr(const void* pResult, hxTraceKind kind);
  void EndVoid();
  void End(const std::string& sResult);

  bool m_bOn;
  bool m_bFirst = true;
  std::string m_sLine;
};
