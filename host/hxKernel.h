// hxKernel: the host's 3D interface and console, as effects call them. Every function may be
// called only from the host's render thread, between the host's creation of its device and
// its shutdown. Results are 0 or more on success and negative on failure unless noted.
#pragma once

#include <d3d8.h>
#include <windows.h>

#include "vexHostApi.h"

extern "C" {

// Creates a nWidth x nHeight texture in the format named by pFormat ("a8r8g8b8": 32-bit
// pixels, alpha in the high byte) and stores its handle in *phTexture. With bMipmaps non-zero
// the texture has a full mip chain down to 1 x 1. pName, pData and nDataSize give an initial
// image; null, null, 0 leaves every pixel 0. nUnknown is reserved; pass 1. The caller owns the
// handle until vex3DAPI_DestroyTexture. On failure *phTexture is left null.
VEX_HOST_API LONG vex3DAPI_CreateTextureFromMemory(DWORD nWidth, DWORD nHeight, char* pFormat,
                                                   int nUnknown, void** phTexture, int bMipmaps,
                                                   char* pName, void* pData, LONG nDataSize);
// Releases the texture in *phTexture and sets *phTexture to null. A null handle does nothing.
VEX_HOST_API LONG vex3DAPI_DestroyTexture(void** phTexture);
// Gives writable access to the top level: rows top to bottom, *pPitch bytes apart. The bits
// stay valid until vex3DAPI_UnlockTexture. nFlags is reserved; pass 0. On failure *ppBits is
// not written.
VEX_HOST_API LONG vex3DAPI_LockTexture(void* hTexture, void** ppBits, LONG* pPitch, LONG nFlags);
// Ends the access vex3DAPI_LockTexture gave; the written pixels become the texture's content.
VEX_HOST_API LONG vex3DAPI_UnlockTexture(void* hTexture, LONG nFlags);
// The native texture behind a handle, or null for an unknown handle. Owned by the host.
VEX_HOST_API IDirect3DTexture8* vex3DAPI_GetTextureInterface(void* hTexture);
// The native device. Owned by the host; valid until the host shuts down.
VEX_HOST_API IDirect3DDevice8* vex3DAPI_GetDevice();

// Render state. Values are the Direct3D ones (D3DBLEND, D3DTA, D3DTOP, D3DTEXF).
VEX_HOST_API LONG vex3DAPI_SetAlphaBlendEnabled(int bEnabled);
VEX_HOST_API LONG vex3DAPI_SetupBlending(DWORD nSrcBlend, DWORD nDestBlend);
VEX_HOST_API LONG vex3DAPI_SetupShading(DWORD nStage, DWORD nColorArg1, DWORD nColorArg2,
                                        DWORD nColorOp, DWORD nAlphaArg1, DWORD nAlphaArg2,
                                        DWORD nAlphaOp);
// Filters in the order minification, magnification, mip.
VEX_HOST_API LONG vex3DAPI_SetTexFiltering(DWORD nStage, DWORD nMinFilter, DWORD nMagFilter,
                                           DWORD nMipFilter);
// Binds a texture to a stage; null unbinds.
VEX_HOST_API LONG vex3DAPI_SetTexture(DWORD nStage, void* hTexture);

// Runs one console command line such as "Kernel:ShowFPS 1". Negative for an unknown command
// or bad arguments.
VEX_HOST_API LONG vexConsole_ExecuteString(const char* pCommand);

}  // extern "C"
