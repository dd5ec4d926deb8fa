// vexHostDevice: the device vexhost draws the effect's batches with, and what the host needs
// to know of the textures the effect binds. On Linux it is the reference device drawing into
// the host's own buffer (vexHostDeviceReference.cpp); on Windows a real Direct3D 8 device in
// a window that is never shown, read back after each frame (windows/vexhost/).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexImage.h"

struct vexSceneFrame;

class vexHostDevice {
 public:
  // Uninstalls the device. Every effect drawing with it must be deleted before.
  virtual ~vexHostDevice() = default;

  // Starts a frame. *pTarget (the target's size, pixels 0xAARRGGBB, rows top to bottom) holds
  // what the frame starts from, the background, and holds the picture once EndFrame returns.
  // It stays the caller's and must live until then.
  virtual void BeginFrame(std::vector<std::uint32_t>* pTarget) = 0;
  // Copies aBackground into *pTarget, both of the target's size: the clear before a frame
  // that does not start from a target holding the background already. A device may share the
  // copy among its threads.
  virtual void ClearTarget(std::vector<std::uint32_t>* pTarget,
                           const std::vector<std::uint32_t>& aBackground) = 0;
  // The vertex and index lists the frame's batches draw from; they must live until EndFrame.
  virtual void SetGeometry(const vexSceneFrame& frame) = 0;
  // Ends the frame: the picture is in the target BeginFrame was given.
  virtual void EndFrame() = 0;

  // The textures bound to any stage now, each once, as ids that stay the same for a texture.
  virtual void BoundTextures(std::vector<void*>* pTextures) const = 0;
  // How many times the texture's content has been finished (unlocked) since it was made,
  // in *pSerial; false when the texture is gone or is being written now.
  virtual bool TextureSerial(void* hTexture, unsigned long long* pSerial) const = 0;
  // Every level of the texture, the top first; empty when the texture is gone.
  virtual std::vector<vexImage> TextureLevels(void* hTexture) const = 0;
};

// The device of this build for an nWidth x nHeight target, installed as the one the engine
// hands the module. Throws std::runtime_error with the reason when there is none to be had.
std::unique_ptr<vexHostDevice> vexHostDevice_Make(unsigned nWidth, unsigned nHeight);
// What --help calls the device, e.g. "the reference device".
const char* vexHostDevice_Name();
