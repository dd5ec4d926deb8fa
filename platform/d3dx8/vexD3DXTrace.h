// How our D3DX shows up in the host's call trace. D3DX runs inside the module, so the host
// sees only the texture calls it makes; these two calls, which the host's kernel implements,
// name the D3DX call those texture calls belong to. With tracing off they do nothing.
#pragma once

#include <d3d8.h>

#include "vexHostApi.h"

extern "C" {
// As D3DXFilterTexture starts: the host holds the trace lines of the calls that follow.
VEX_HOST_API void vexD3DX_TraceFilterBegin();
// As it returns, with its own arguments and result: the host writes them as one heading line
// above the calls it held.
VEX_HOST_API void vexD3DX_TraceFilterEnd(const void* pTexture, const void* pPalette, UINT SrcLevel,
                                         DWORD Filter, HRESULT hr);
}
