// hxMemLeak: the host's memory-leak tracker. The module reports every block it takes and
// releases; the host names the site of any block left at shutdown. Results are informative
// only (0 done, negative when the call made no sense, such as freeing an unknown block).
#pragma once

#include <windows.h>

#include "vexHostApi.h"

extern "C" {

// A block was taken at pFile:nLine.
VEX_HOST_API LONG vexMemLeak_Alloc(void* pBlock, char* pFile, int nLine);
// A request for nSize bytes at pFile:nLine could not be met.
VEX_HOST_API LONG vexMemLeak_AllocFailed(DWORD nSize, char* pFile, int nLine);
// A block is about to be released.
VEX_HOST_API LONG vexMemLeak_Free(void* pBlock);
// Attaches a text to the tracker's report. The tracker keeps its own copy.
VEX_HOST_API LONG vexMemLeak_Comment(char* pText);

}  // extern "C"
