// The tracker's module-facing services (host/hxMemLeak.h); each call is one trace line.
#include "hxMemLeak.h"

#include "hxMemLeakRegistry.h"
#include "hxTrace.h"

extern "C" {

LONG vexMemLeak_Alloc(void* pBlock, char* pFile, int nLine) {
  hxTraceCall trace("vexMemLeak_Alloc");
  trace.Ptr(pBlock).Str(pFile).Int(nLine);
  LONG nResult = -1;
  if (pBlock != nullptr) nResult = hxMemLeakRegistry::Get().Alloc(pBlock, pFile, nLine) ? 0 : -1;
  return static_cast<LONG>(trace.Result(nResult));
}

LONG vexMemLeak_AllocFailed(DWORD nSize, char* pFile, int nLine) {
  hxTraceCall trace("vexMemLeak_AllocFailed");
  trace.Int(nSize).Str(pFile).Int(nLine);
  hxMemLeakRegistry::Get().AllocFailed(nSize, pFile, nLine);
  return static_cast<LONG>(trace.Result(0));
}

LONG vexMemLeak_Free(void* pBlock) {
  hxTraceCall trace("vexMemLeak_Free");
  trace.Ptr(pBlock);
  // Releasing null is harmless everywhere else, so it is not counted as an unknown block.
  LONG nResult = -1;
  if (pBlock != nullptr) nResult = hxMemLeakRegistry::Get().Free(pBlock) ? 0 : -1;
  return static_cast<LONG>(trace.Result(nResult));
}

LONG vexMemLeak_Comment(char* pText) {
  hxTraceCall trace("vexMemLeak_Comment");
  trace.Str(pText);
  LONG nResult = -1;
  if (pText != nullptr) {
    hxMemLeakRegistry::Get().Comment(pText);
    nResult = 0;
  }
  return static_cast<LONG>(trace.Result(nResult));
}

}  // extern "C"
