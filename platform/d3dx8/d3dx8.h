// Our D3DX: the mip-level filter, compiled into the module as D3DX was a library linked into
// it. Both platforms use this header, over our <d3d8.h> on Linux and the real one on Windows.
#pragma once

#include <d3d8.h>

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)

// Rebuilds every level below SrcLevel from the one above it. Only D3DX_FILTER_BOX on
// A8R8G8B8 textures is supported; anything else returns D3DERR_INVALIDCALL. pPalette is unused.
extern "C" HRESULT WINAPI D3DXFilterTexture(LPDIRECT3DBASETEXTURE8 pBaseTexture,
                                            const PALETTEENTRY* pPalette, UINT SrcLevel,
                                            DWORD Filter);
