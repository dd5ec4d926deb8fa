// Faults the tests inject into the host's services, to walk every failure path of a module:
// the N-th call of one kind from now fails (1 = the next), once or from then on. Each kind also
// counts its calls, so a test can first count a scenario's calls and then fail each in turn.
// Host-side controls: modules never call these, and they are not traced.
#pragma once

#include "hxEngineApi.h"

enum class hxFaultKind {
  kTextureCreate,  // vex3DAPI_CreateTextureFromMemory fails with E_FAIL, *phTexture null
  kTextureLock,    // vex3DAPI_LockTexture fails with E_FAIL and writes nothing
  kFileRead,       // vexReadFile fails (returns 0, *pRead 0)
  kFileShortRead,  // vexReadFile succeeds with one byte fewer than asked (0 when asked for 0)
  kFileSize,       // vexGetFileSize returns INVALID_FILE_SIZE
  kCount
};

// Arms a fault: the nCount-th call of the kind from now fails (nCount >= 1), and with
// bFromThere every later call too. 0 disarms the kind. Arming replaces what was armed.
HX_API void hxFault_Arm(hxFaultKind kind, int nCount, bool bFromThere);
// Disarms every kind and sets every count to 0.
HX_API void hxFault_Reset();
// Calls of the kind since start-up or the last hxFault_Reset, faulted ones included.
HX_API long hxFault_Calls(hxFaultKind kind);
// For the services: counts one call of the kind and says whether it is to fail.
HX_API bool hxFault_Hit(hxFaultKind kind);
