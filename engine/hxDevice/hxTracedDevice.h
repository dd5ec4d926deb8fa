// hxTracedDevice: the base of the host's devices. It writes the trace line of every call and
// records the pixel shader in the render state, so that each device (the recorder, a rasterizer)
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

  // Where SetPixelShader records the handle of every call that succeeds, for whoever keeps the
  // render state: the kernel installs its own as it is loaded. Null (the start) records nowhere.
  // The place must stay valid while it is installed; not to be changed while a device is used.
  static void RecordPixelShaderIn(DWORD* pShader);

 protected:
  hxTracedDevice() = default;
  ~hxTracedDevice() = default;
  hxTracedDevice(const hxTracedDevice&) = delete;
  hxTracedDevice& operator=(const hxTracedDevice&) = delete;

  // The device's own work. The render state (textures, stages, blending) is wherever the
  // device reads it from; the pixel shader is recorded once DoSetPixelShader has succeeded.
  virtual HRESULT DoSetPixelShader(DWORD nHandle) = 0;
  virtual HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex,
                                  UINT nPrimitiveCount) = 0;
  virtual HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex, UINT nNumVertices,
                                         UINT nStartIndex, UINT nPrimitiveCount) = 0;
};
