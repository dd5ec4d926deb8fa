// The module's optional entry points, the same on every platform: looked up by name when
// asked for, so that a module without them loads and runs as before.
#include "vexModule.h"

namespace {

template <typename Fn>
Fn As(void* pAddress) {
  return reinterpret_cast<Fn>(pAddress);
}

}  // namespace

const char* vexModule::DescribeParameters() const {
  const auto pDescribe = As<vexDescribeParametersFn>(Find("DescribeParameters"));
  return pDescribe != nullptr ? pDescribe() : nullptr;
}

const char* vexModule::LastFailure() const {
  const auto pLastFailure = As<vexGetLastFailureFn>(Find("GetLastFailure"));
  if (pLastFailure == nullptr) return nullptr;
  const char* pText = pLastFailure();
  return pText != nullptr ? pText : "";
}

bool vexModule::SetD3DXTraceHooks(void (*pBegin)(), void (*pEnd)(const void*, const void*, UINT,
                                                                 DWORD, HRESULT)) const {
  const auto pSet = As<vexSetD3DXTraceHooksFn>(Find("SetD3DXTraceHooks"));
  if (pSet == nullptr) return false;
  pSet(pBegin, pEnd);
  return true;
}

unsigned vexModule::AnimationPeriod() const {
  const auto pPeriod = As<vexGetAnimationPeriodFn>(Find("GetAnimationPeriod"));
  return pPeriod != nullptr ? pPeriod() : 0;
}
