// Test and host controls of the stand-in global heap. Not part of Win32: nothing in the
// module may call these.
#pragma once

#include <cstddef>

#include "vexPlatformExport.h"

extern "C" {
// Makes the nCount-th GlobalAlloc from now fail (1 = the next one); 0 switches failures off.
// Only one failure is armed at a time; it fires once.
VEX_PLATFORM_API void vexHeap_FailAllocation(int nCount);
// Makes every GlobalAlloc from the nCount-th on fail, until vexHeap_FailAllocation(0).
VEX_PLATFORM_API void vexHeap_FailFrom(int nCount);
// Number of GlobalAlloc calls since the process started (failed ones included).
VEX_PLATFORM_API long vexHeap_AllocationCount();
// Number of blocks currently allocated and not freed.
VEX_PLATFORM_API long vexHeap_LiveBlocks();
}
