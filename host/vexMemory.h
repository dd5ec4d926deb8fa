// The module's tracked allocation: every heap block of the module's own objects comes from
// here, zero-filled, and is reported to the host's tracker with its source position.
#pragma once

#include <windows.h>

// Returns a zero-filled block of nSize bytes, or null for a size of 0 (nothing reported) or
// when the heap cannot supply it (reported as a failed allocation at pFile:nLine).
void* vexTrackedAlloc(DWORD nSize, const char* pFile, int nLine);
// Returns a block from vexTrackedAlloc. Null does nothing.
void vexTrackedFree(void* pBlock);

#define VEX_ALLOC(nSize) vexTrackedAlloc((nSize), __FILE__, __LINE__)

// nCount items of nUnit bytes as a 32-bit byte count in *pBytes, the size tracked allocation
// takes; false, with *pBytes untouched, when the product does not fit in 32 bits.
inline bool vexByteCount32(unsigned long long nCount, unsigned long long nUnit, DWORD* pBytes) {
  if (nUnit != 0 && nCount > 0xFFFFFFFFull / nUnit) return false;
  *pBytes = static_cast<DWORD>(nCount * nUnit);
  return true;
}
