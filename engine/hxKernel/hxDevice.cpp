// hxDevice: tracing and render-state bookkeeping around every device's own work.
#include "hxDevice.h"

#include "hxKernelInternal.h"
#include "hxTrace.h"
#include "hxTraceNames.h"

// Each public call runs the derived device's Do hook first, then traces the arguments with the
// hook's HRESULT and returns that result unchanged. Only a successful SetPixelShader touches the
// render state, so while its hook runs, and after a failure, the state still holds the previous
// handle.
HRESULT hxDevice::SetPixelShader(DWORD Handle) {
  const HRESULT hr = DoSetPixelShader(Handle);
  if (SUCCEEDED(hr)) hxKernel_MutableRenderState().nPixelShader = Handle;
  hxTraceCall("IDirect3DDevice8::SetPixelShader").Int(Handle).ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

HRESULT hxDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                UINT PrimitiveCount) {
  const HRESULT hr = DoDrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
  // A failed draw is traced just like a successful one, and its code still reaches the caller.
  hxTraceCall("IDirect3DDevice8::DrawPrimitive")
      .Named(PrimitiveType, g_hxTracePrimitive)
      .Int(StartVertex)
      .Int(PrimitiveCount)
      .ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

HRESULT hxDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex,
                                       UINT NumVertices, UINT startIndex, UINT primCount) {
  const HRESULT hr =
      DoDrawIndexedPrimitive(PrimitiveType, minIndex, NumVertices, startIndex, primCount);
  hxTraceCall("IDirect3DDevice8::DrawIndexedPrimitive")
      .Named(PrimitiveType, g_hxTracePrimitive)
      .Int(minIndex)
      .Int(NumVertices)
      .Int(startIndex)
      .Int(primCount)
      .ResultNamed(hr, g_hxTraceHResult);
  return hr;
}
