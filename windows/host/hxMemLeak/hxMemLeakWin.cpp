// hxMemLeak.dll: the module's memory-leak services (host/hxMemLeak.h) and the host's controls
// (hxWinControl.h) over the tracker's registry. The results are those of the Linux tracker
// (engine/hxMemLeak/hxMemLeak.cpp); nothing is traced. A call the tracker could not record for
// want of memory gives -1.
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "hxMemLeak.h"
#include "hxMemLeakRegistry.h"
#include "hxWinControl.h"

extern "C" {

LONG vexMemLeak_Alloc(void* pBlock, char* pFile, int nLine) {
  if (pBlock == nullptr) return -1;
  try {
    return hxMemLeakRegistry::Get().Alloc(pBlock, pFile, nLine) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

LONG vexMemLeak_AllocFailed(DWORD nSize, char* pFile, int nLine) {
  try {
    hxMemLeakRegistry::Get().AllocFailed(nSize, pFile, nLine);
    return 0;
  } catch (...) {
    return -1;
  }
}

LONG vexMemLeak_Free(void* pBlock) {
  // Releasing null is harmless everywhere else, so it is not counted as an unknown block.
  if (pBlock == nullptr) return -1;
  try {
    return hxMemLeakRegistry::Get().Free(pBlock) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

LONG vexMemLeak_Comment(char* pText) {
  if (pText == nullptr) return -1;
  try {
    hxMemLeakRegistry::Get().Comment(pText);
    return 0;
  } catch (...) {
    return -1;
  }
}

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
