// hxRasterStateSource: where the reference device gets the state of each draw from. The
// kernel's render state is one source (hxKernelStateSource); a host that keeps its state
// elsewhere implements this and hands it to hxReferenceDevice::SetStateSource.
#pragma once

#include "hxRasterState.h"

class hxRasterStateSource {
 public:
  // Called once at the start of every draw that gets past the argument checks, on the thread
  // that draws. Texel pointers written into *pState must stay valid, and the texels unchanged,
  // until that draw returns.
  virtual void GetRasterState(hxRasterState* pState) const = 0;

 protected:
  ~hxRasterStateSource() = default;
};
