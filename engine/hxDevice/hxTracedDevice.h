// hxTracedDevice: the base of the host's devices. It writes the trace line of every call and
// keeps the pixel shader that was last set, so that each device (the recorder, a rasterizer)
// only does its own work and no device can forget either duty.
#pragma once

#include <d3d8.h>
#include <windows.h>

#include "hxEngineApi.h"

class HX_API hxTracedDevice : public IDirect3DDevice8 {
 public:
  HRESULT SetPixelShader(DWORD Handle) final;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                        UINT PrimitiveCount) final;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex, UINT NumVertices,
                               UINT startIndex, UINT primCount) final;

  // The handle of the last SetPixelShader that succeeded on any traced device, 0 (fixed
  // function) at start-up and after ResetPixelShader. A module draws on one device at a time,
  // so the shader is one per process, as the rest of the render state is; the kernel's render
  // state shows it.
  static DWORD CurrentPixelShader();
  static void ResetPixelShader();

 protected:
  hxTracedDevice() = default;
  ~hxTracedDevice() = default;
  hxTracedDevice(const hxTracedDevice&) = delete;
  hxTracedDevice& operator=(const hxTracedDevice&) = delete;

  // The device's own work. The render state (textures, stages, blending) is wherever the
  // device reads it from, and the pixel shader, once DoSetPixelShader has succeeded, is
  // CurrentPixelShader().
  virtual HRESULT DoSetPixelShader(DWORD nHandle) = 0;
  virtual HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex,
                                  UINT nPrimitiveCount) = 0;
  virtual HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex, UINT nNumVertices,
                                         UINT nStartIndex, UINT nPrimitiveCount) = 0;
};
