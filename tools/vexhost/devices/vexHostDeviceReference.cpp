// vexHostDevice on Linux: the reference device, drawing straight into the host's buffer, and
// the kernel's textures with their content serials.
#include <algorithm>

#include "hxKernelControl.h"
#include "hxReferenceDevice.h"
#include "hxTexture.h"
#include "vexHostDevice.h"
#include "vexScene.h"

namespace {

// Registers its own device with the kernel for as long as the object lives. Each frame the caller
// hands over the target, then the geometry, and the device receives the addresses of those arrays,
// which must stay in place while batches are drawn. The texture queries go to the kernel instead:
// bound handles come from its render state, and a handle is looked up afresh on every query.
class vexHostDeviceReference final : public vexHostDevice {
 public:
  vexHostDeviceReference(unsigned nWidth, unsigned nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {
    hxKernel_SetDevice(&m_device);
  }
  // The body runs before m_device is destroyed, so the kernel drops the pointer while the device
  // still exists.
  ~vexHostDeviceReference() override { hxKernel_SetDevice(nullptr); }

  void BeginFrame(std::vector<std::uint32_t>* pTarget) override {
    // The buffer may be another one each frame: the output takes frames and hands back others.
    m_device.SetRenderTarget(pTarget->data(), m_nWidth, m_nHeight, m_nWidth);
  }
  void ClearTarget(std::vector<std::uint32_t>* pTarget,
                   const std::vector<std::uint32_t>& aBackground) override {
    // The draws' worker threads copy the rows; a target the device refuses is copied here.
    m_device.SetRenderTarget(pTarget->data(), m_nWidth, m_nHeight, m_nWidth);
    if (!m_device.CopyToTarget(aBackground.data(), m_nWidth)) {
      // Writes as many pixels as aBackground has without growing the target, so the sizes must
      // match.
      std::copy(aBackground.begin(), aBackground.end(), pTarget->begin());
    }
  }
  void SetGeometry(const vexSceneFrame& frame) override {
    m_device.SetVertexSource(frame.aVertices.data(), static_cast<UINT>(frame.aVertices.size()));
    m_device.SetIndexSource(frame.aIndices.data(), static_cast<UINT>(frame.aIndices.size()));
  }
  void EndFrame() override {}

  void BoundTextures(std::vector<void*>* pTextures) const override {
    pTextures->clear();
    for (const hxStageState& stage : hxKernel_GetRenderState().aStages) {
      // Stages holding A, null, B, A give A, B: empty stages are skipped and a repeat is dropped.
      if (stage.hTexture != nullptr &&
          std::find(pTextures->begin(), pTextures->end(), stage.hTexture) == pTextures->end()) {
        pTextures->push_back(stage.hTexture);
      }
    }
  }
  bool TextureSerial(void* hTexture, unsigned long long* pSerial) const override {
    const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
    // Only the lock of level 0 is tested; on false, *pSerial is left as it was.
    if (pTexture == nullptr || pTexture->IsLocked(0)) return false;
    *pSerial = pTexture->ContentSerial();
    return true;
  }
  std::vector<vexImage> TextureLevels(void* hTexture) const override {
    std::vector<vexImage> aLevels;
    const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
    if (pTexture == nullptr) return aLevels;
    for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
      vexImage level;
      level.nWidth = pTexture->LevelWidth(nLevel);
      level.nHeight = pTexture->LevelHeight(nLevel);
      const std::uint32_t* pPixels = pTexture->LevelPixels(nLevel);
      // Copies the pixels, so the result outlasts later changes to the texture; an 8x4 level takes
      // 32 of them.
      level.aPixels.assign(pPixels,
                           pPixels + static_cast<std::size_t>(level.nWidth) * level.nHeight);
      aLevels.push_back(std::move(level));
    }
    return aLevels;
  }

 private:
  hxReferenceDevice m_device;
  unsigned m_nWidth;
  unsigned m_nHeight;
};

}  // namespace

std::unique_ptr<vexHostDevice> vexHostDevice_Make(unsigned nWidth, unsigned nHeight) {
  return std::make_unique<vexHostDeviceReference>(nWidth, nHeight);
}

const char* vexHostDevice_Name() { return "the reference device"; }
