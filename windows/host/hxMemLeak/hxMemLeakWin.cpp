// hxMemLeak.dll: the module's memory-leak services (host/hxMemLeak.h) over the tracker's
// registry; the host's controls are engine/hxMemLeak/hxMemLeakHostControl.cpp, as on Linux. The
// results are those of the Linux tracker (engine/hxMemLeak/hxMemLeak.cpp); nothing is traced. A
// call the tracker could not record for want of memory gives -1.
#include "hxMemLeak.h"
#include "hxMemLeakRegistry.h"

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

}  // extern "C"
