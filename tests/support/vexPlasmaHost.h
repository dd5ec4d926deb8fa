// The host a plasma effect is made on in tests and test tools: the kernel, the memory tracker
// and the heap reset, every file closed, palette names resolved against one folder; and an
// effect made and configured as a host makes one. No test framework here, so that the
// reference writer (tests/windows) can use it too.
#pragma once

#include <string>

#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexHeapControl.h"
#include "vexaBaseEffect.h"

namespace vextest {

// A fresh host: no texture, no tracked block, no open file, no heap failure armed, and
// palette files read from sPaletteFolder ("" for the working folder).
inline void ResetPlasmaHost(const std::string& sPaletteFolder = "") {
  hxKernel_Reset();
  hxMemLeak_Reset();
  vexHeap_FailAllocation(0);
  hxFileIO_CloseAll();
  hxFileIO_SetBaseFolder(sPaletteFolder);
}

// A new effect configured with sParams (the text is copied: Create may write into it), with
// Create's result in *pResult. Null, with *pResult untouched, when CreateEffect gives none.
inline vexaBaseEffect* CreateConfigured(const std::string& sParams, LONG* pResult) {
  vexaBaseEffect* pEffect = CreateEffect();
  if (pEffect == nullptr) return nullptr;
  std::string sText = sParams;
  *pResult = pEffect->Create(&sText[0]);
  return pEffect;
}

}  // namespace vextest
