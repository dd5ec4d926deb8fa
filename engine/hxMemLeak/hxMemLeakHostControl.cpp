// The tracker's C controls (hxHostControl.h) over its registry, the same source in the Linux
// library and in hxMemLeak.dll, so a host written once for both reads the same counts.
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "hxHostControl.h"
#include "hxMemLeakRegistry.h"

extern "C" {

LONG hxMemLeak_LiveCount(void) { return hxMemLeakRegistry::Get().LiveBlockCount(); }

LONG hxMemLeak_ProblemCount(void) {
  const hxMemLeakRegistry& registry = hxMemLeakRegistry::Get();
  return registry.FailedAllocCount() + registry.UnknownFreeCount();
}

int hxMemLeak_CopyReport(char* pBuffer, int nSize) {
  std::string sReport;
  try {
    sReport = hxMemLeakRegistry::Get().Report();
  } catch (...) {
    if (pBuffer != nullptr && nSize > 0) pBuffer[0] = '\0';
    return -1;
  }
  if (pBuffer != nullptr && nSize > 0) {
    const std::size_t nRoom = static_cast<std::size_t>(nSize) - 1;  // <windows.h> has a min macro
    const std::size_t nCopied = sReport.size() < nRoom ? sReport.size() : nRoom;
    std::memcpy(pBuffer, sReport.data(), nCopied);
    pBuffer[nCopied] = '\0';
  }
  return sReport.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(sReport.size());
}

}  // extern "C"
