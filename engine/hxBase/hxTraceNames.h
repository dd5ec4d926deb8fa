// The constant families the trace prints by name: the Direct3D, D3DX and Win32 values that
// cross the host's interfaces, as our platform headers define them. A value outside its
// family prints in decimal (flags: in hex), so a table only has to hold the names we define.
#pragma once

#include "hxEngineApi.h"
#include "hxTrace.h"

HX_API extern const hxTraceNameTable g_hxTraceHResult;  // D3D_OK, D3DERR_INVALIDCALL, E_FAIL
// The host services' results: 0 and up are counts or plain success and stay numbers.
HX_API extern const hxTraceNameTable g_hxTraceHostResult;    // E_FAIL
HX_API extern const hxTraceNameTable g_hxTraceBlend;         // D3DBLEND_*
HX_API extern const hxTraceNameTable g_hxTraceTextureOp;     // D3DTOP_*
HX_API extern const hxTraceNameTable g_hxTraceTextureArg;    // D3DTA_*
HX_API extern const hxTraceNameTable g_hxTraceFilter;        // D3DTEXF_*
HX_API extern const hxTraceNameTable g_hxTraceFormat;        // D3DFMT_*
HX_API extern const hxTraceNameTable g_hxTracePool;          // D3DPOOL_*
HX_API extern const hxTraceNameTable g_hxTraceResource;      // D3DRTYPE_*
HX_API extern const hxTraceNameTable g_hxTracePrimitive;     // D3DPT_*
HX_API extern const hxTraceNameTable g_hxTraceD3DXFilter;    // D3DX_DEFAULT, D3DX_FILTER_*
HX_API extern const hxTraceNameTable g_hxTraceFileAccess;    // GENERIC_* (flags)
HX_API extern const hxTraceNameTable g_hxTraceFileShare;     // FILE_SHARE_* (flags)
HX_API extern const hxTraceNameTable g_hxTraceFileCreation;  // CREATE_NEW ... OPEN_ALWAYS
