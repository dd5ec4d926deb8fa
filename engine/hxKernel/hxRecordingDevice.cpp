// hxRecordingDevice: the call list.
#include "hxRecordingDevice.h"

#include <initializer_list>
#include <new>

namespace {
// The module sees a device that cannot fail; a recorder that ran out of memory only loses
// the record, never the call.
void Record(std::vector<hxDeviceCall>& aCalls, const char* pName,
            std::initializer_list<long long> aArgs) {
  try {
    aCalls.push_back(hxDeviceCall{pName, std::vector<long long>(aArgs)});
  } catch (const std::bad_alloc&) {
  }
}
}  // namespace

HRESULT hxRecordingDevice::DoSetPixelShader(DWORD nHandle) {
  Record(m_aCalls, "SetPixelShader", {nHandle});
  return D3D_OK;
}

HRESULT hxRecordingDevice::DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex,
                                           UINT nPrimitiveCount) {
  Record(m_aCalls, "DrawPrimitive", {nType, nStartVertex, nPrimitiveCount});
  return D3D_OK;
}

HRESULT hxRecordingDevice::DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex,
                                                  UINT nNumVertices, UINT nStartIndex,
                                                  UINT nPrimitiveCount) {
  Record(m_aCalls, "DrawIndexedPrimitive",
         {nType, nMinIndex, nNumVertices, nStartIndex, nPrimitiveCount});
  return D3D_OK;
}
