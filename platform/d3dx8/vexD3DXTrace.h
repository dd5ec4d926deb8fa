// How our D3DX shows up in a host's call trace. D3DX runs inside the module, so a host sees
// only the texture calls it makes. A host that wants those named hands the module two
// functions through the module's optional export SetD3DXTraceHooks; until it does (and in
// any host that does not know the export) D3DX calls nothing more than its own work needs,
// so the module imports nothing new from any host.
#pragma once

#include <d3d8.h>

// As D3DXFilterTexture starts.
typedef void (*vexD3DXTraceBeginFn)();
// As it returns, with its own arguments and result.
typedef void (*vexD3DXTraceEndFn)(const void* pTexture, const void* pPalette, UINT SrcLevel,
                                  DWORD Filter, HRESULT hr);

// Both or neither: a null in either switches the hooks off.
void vexD3DX_SetTraceHooks(vexD3DXTraceBeginFn pBegin, vexD3DXTraceEndFn pEnd);
