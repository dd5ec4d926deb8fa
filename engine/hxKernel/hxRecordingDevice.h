// hxRecordingDevice: the device that draws nothing and remembers every call, for hosts that
// need no pixels (traces, tests) and until a rasterizing device is installed.
#pragma once

#include <string>
#include <vector>

#include "hxEngineApi.h"
#include "hxTracedDevice.h"

// One call as the device received it: the method name without the interface
// ("DrawPrimitive") and its arguments in declaration order.
struct hxDeviceCall {
  std::string sName;
  std::vector<long long> aArgs;
};

class HX_API hxRecordingDevice final : public hxTracedDevice {
 public:
  hxRecordingDevice() = default;
  ~hxRecordingDevice() = default;

  const std::vector<hxDeviceCall>& Calls() const { return m_aCalls; }
  void ClearCalls() { m_aCalls.clear(); }

 protected:
  // Each records the call and succeeds.
  HRESULT DoSetPixelShader(DWORD nHandle) override;
  HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex, UINT nPrimitiveCount) override;
  HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex, UINT nNumVertices,
                                 UINT nStartIndex, UINT nPrimitiveCount) override;

 private:
  std::vector<hxDeviceCall> m_aCalls;
};
