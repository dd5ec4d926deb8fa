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
