// hxDevice: the base of the host's devices. It writes the trace line of every call and keeps
// the pixel shader in the kernel's render state, so that each device (the recorder, a
// rasterizer) only does its own work and no device can forget either duty.
#pragma once

#include <d3d8.h>
#include <windows.h>

#include "hxEngineApi.h"

class HX_API hxDevice : public IDirect3DDevice8 {
 public:
  HRESULT SetPixelShader(DWORD Handle) final;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                        UINT PrimitiveCount) final;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex, UINT NumVertices,
                               UINT startIndex, UINT primCount) final;

 protected:
  hxDevice() = default;
  ~hxDevice() = default;
  hxDevice(const hxDevice&) = delete;
  hxDevice& operator=(const hxDevice&) = delete;

  // The device's own work. The render state (textures, stages, blending, and the pixel
  // shader once DoSetPixelShader has succeeded) is in hxKernel_GetRenderState().
  virtual HRESULT DoSetPixelShader(DWORD nHandle) = 0;
  virtual HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex,
                                  UINT nPrimitiveCount) = 0;
  virtual HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex, UINT nNumVertices,
                                         UINT nStartIndex, UINT nPrimitiveCount) = 0;
};
