// hxRasterStateSource: where the reference device gets the state of each draw from. The
// kernel's render state is one source (hxKernelStateSource, on the kernel's side); a host that
// keeps its state elsewhere implements this and hands it to hxReferenceDevice::SetStateSource.
#pragma once

#include "hxEngineApi.h"
#include "hxRasterState.h"

class HX_API hxRasterStateSource {
 public:
  // Called once at the start of every draw that gets past the argument checks, on the thread
  // that draws. Texel pointers written into *pState must stay valid, and the texels unchanged,
  // until that draw returns.
  virtual void GetRasterState(hxRasterState* pState) const = 0;

  // The source of a device that was given none: the one installed last, else the state
  // Direct3D starts with (every stage disabled, no texture, no blending). The kernel installs
  // its render state when its library is loaded, so a device in a host that uses the kernel
  // draws with what the module set through the 3D interface.
  static const hxRasterStateSource& Default();
  // Installs the default source; null restores Direct3D's starting state. The source must stay
  // alive while it is installed. Not to be called while a device draws.
  static void SetDefault(const hxRasterStateSource* pSource);

 protected:
  ~hxRasterStateSource() = default;
};
