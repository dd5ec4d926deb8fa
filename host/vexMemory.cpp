// Tracked allocation over the global heap.
#include "vexMemory.h"

#include "hxMemLeak.h"

// Keeps each block locked until it is freed, so callers hold a stable address and never see the
// handle.
void* vexTrackedAlloc(DWORD nSize, const char* pFile, int nLine) {
  if (nSize == 0) return nullptr;
  HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nSize);
  void* pBlock = hBlock != nullptr ? GlobalLock(hBlock) : nullptr;
  if (pBlock == nullptr) {
    // Allocated but not lockable: without this the handle would leak.
    if (hBlock != nullptr) GlobalFree(hBlock);
    vexMemLeak_AllocFailed(nSize, const_cast<char*>(pFile), nLine);
    return nullptr;
  }
  vexMemLeak_Alloc(pBlock, const_cast<char*>(pFile), nLine);
  return pBlock;
}

void vexTrackedFree(void* pBlock) {
  if (pBlock == nullptr) return;
  vexMemLeak_Free(pBlock);
  // Recovers the handle from the address; the unlock then balances the allocation's single lock.
  HGLOBAL hBlock = GlobalHandle(pBlock);
  GlobalUnlock(hBlock);
  GlobalFree(hBlock);
}
