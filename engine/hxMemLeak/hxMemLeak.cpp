// The tracker's module-facing services (host/hxMemLeak.h); each call is one trace line.
#include "hxMemLeak.h"

#include "hxMemLeakRegistry.h"
#include "hxTrace.h"

extern "C" {

// Each call does its work first and builds its trace line only when tracing is on.

LONG vexMemLeak_Alloc(void* pBlock, char* pFile, int nLine) {
  LONG nResult = -1;
  if (pBlock != nullptr) nResult = hxMemLeakRegistry::Get().Alloc(pBlock, pFile, nLine) ? 0 : -1;
  if (!hxTrace_On()) return nResult;
  return static_cast<LONG>(hxTraceCall("vexMemLeak_Alloc")
                               .Ptr(pBlock, hxTraceKind::kBlock)
                               .Path(pFile)
                               .Int(nLine)
                               .Result(nResult));
}

LONG vexMemLeak_AllocFailed(DWORD nSize, char* pFile, int nLine) {
  hxMemLeakRegistry::Get().AllocFailed(nSize, pFile, nLine);
  if (!hxTrace_On()) return 0;
  return static_cast<LONG>(
      hxTraceCall("vexMemLeak_AllocFailed").Int(nSize).Path(pFile).Int(nLine).Result(0));
}

LONG vexMemLeak_Free(void* pBlock) {
  // Releasing null is harmless everywhere else, so it is not counted as an unknown block.
  LONG nResult = -1;
  if (pBlock != nullptr) nResult = hxMemLeakRegistry::Get().Free(pBlock) ? 0 : -1;
  if (!hxTrace_On()) return nResult;
  hxTraceCall("vexMemLeak_Free").Ptr(pBlock, hxTraceKind::kBlock).Result(nResult);
  // The address is free for the next block, which must not read as this one.
  if (nResult == 0) hxTrace_Forget(pBlock, pBlock);
  return nResult;
}

LONG vexMemLeak_Comment(char* pText) {
  LONG nResult = -1;
  if (pText != nullptr) {
    hxMemLeakRegistry::Get().Comment(pText);
    nResult = 0;
  }
  if (!hxTrace_On()) return nResult;
  return static_cast<LONG>(hxTraceCall("vexMemLeak_Comment").Str(pText).Result(nResult));
}

}  // extern "C"
