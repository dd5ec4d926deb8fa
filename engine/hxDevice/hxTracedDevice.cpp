// hxTracedDevice: tracing and render-state bookkeeping around every device's own work.
#include "hxTracedDevice.h"

#include "hxTrace.h"
#include "hxTraceNames.h"

namespace {
// One pointer for all devices, not one per object, so a handle set through any of them lands in
// the same place.
DWORD* g_pPixelShader = nullptr;
}  // namespace

void hxTracedDevice::RecordPixelShaderIn(DWORD* pShader) { g_pPixelShader = pShader; }

HRESULT hxTracedDevice::SetPixelShader(DWORD Handle) {
  const HRESULT hr = DoSetPixelShader(Handle);
  // A refused handle leaves the recorded one as it was: hxReferenceDevice answers handle 5 with
  // D3DERR_INVALIDCALL, so the earlier value stays.
  if (SUCCEEDED(hr) && g_pPixelShader != nullptr) *g_pPixelShader = Handle;
  hxTraceCall("IDirect3DDevice8::SetPixelShader").Int(Handle).ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

HRESULT hxTracedDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                      UINT PrimitiveCount) {
  // The draw runs before its trace line is built, because the line ends with the result; a failed
  // draw is traced too.
  const HRESULT hr = DoDrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
  hxTraceCall("IDirect3DDevice8::DrawPrimitive")
      .Named(PrimitiveType, g_hxTracePrimitive)
      .Int(StartVertex)
      .Int(PrimitiveCount)
      .ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

HRESULT hxTracedDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex,
                                             UINT NumVertices, UINT startIndex, UINT primCount) {
  // Arguments go through unchecked: range checks are left to the device's own
  // DoDrawIndexedPrimitive.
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
