// hxKernelStateSource: the render state, stage state and textures that modules set through
// the kernel's 3D interface, as the device reads them. The kernel installs it as the device's
// default source (hxRasterStateSource::Default) when its library is loaded (hx3DInterface.cpp).
#pragma once

#include "hxEngineApi.h"
#include "hxRasterStateSource.h"

class HX_API hxKernelStateSource final : public hxRasterStateSource {
 public:
  // The one instance; it holds no state of its own and lives as long as the process.
  static const hxKernelStateSource& Instance();

  // Textures are looked up from their handles now: a handle that is unknown, or whose texture
  // has been destroyed, reads as no texture.
  void GetRasterState(hxRasterState* pState) const override;

 private:
  hxKernelStateSource() = default;
  ~hxKernelStateSource() = default;
};
