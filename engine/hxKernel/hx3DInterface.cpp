// The 3D interface of hxKernel: the texture registry behind the module's handles, the
// recorded render state and the choice of device. Texture creation and lock take the injected
// faults of hxFault.h.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "hxFault.h"
#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxKernelInternal.h"
#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "hxTextureFormat.h"
#include "hxTrace.h"

namespace {

struct hx3DState {
  // Handles are serial numbers, not addresses: a handle that outlives its texture can never
  // name a newer texture that happens to reuse the memory.
  std::unordered_map<std::uintptr_t, std::unique_ptr<hxTexture>> textures;
  std::uintptr_t nNextHandle = 1;
  hxRenderState render;
  hxRecordingDevice recorder;
  IDirect3DDevice8* pDevice = nullptr;  // null: the recorder
};

// Never destroyed: hosts and modules may release textures from their own static destructors,
// which can run after ours would have.
hx3DState& State() {
  static hx3DState* pState = new hx3DState();
  return *pState;
}

hxTexture* Find(void* hTexture) {
  auto& textures = State().textures;
  const auto it = textures.find(reinterpret_cast<std::uintptr_t>(hTexture));
  return it == textures.end() ? nullptr : it->second.get();
}

LONG CreateTexture(DWORD nWidth, DWORD nHeight, const char* pFormat, void** phTexture, int bMipmaps,
                   const void* pData, LONG nDataSize) {
  if (phTexture == nullptr) return E_FAIL;
  *phTexture = nullptr;
  if (!hxIsA8R8G8B8Name(pFormat)) return E_FAIL;
  if (nWidth < 1 || nHeight < 1 || nWidth > hxTexture::kMaxSide || nHeight > hxTexture::kMaxSide) {
    return E_FAIL;
  }
  // Both sides are capped, so the byte count fits in 32 bits.
  const LONG nTopBytes = static_cast<LONG>(nWidth * nHeight * 4);
  if (pData != nullptr ? nDataSize != nTopBytes : nDataSize != 0) return E_FAIL;
  try {
    std::unique_ptr<hxTexture> pTexture = hxTexture::Create(nWidth, nHeight, bMipmaps != 0);
    if (!pTexture) return E_FAIL;
    if (pData != nullptr) std::memcpy(pTexture->LevelPixels(0), pData, nTopBytes);
    hx3DState& state = State();
    const std::uintptr_t nHandle = state.nNextHandle++;
    state.textures.emplace(nHandle, std::move(pTexture));
    *phTexture = reinterpret_cast<void*>(nHandle);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return S_OK;
}

LONG DestroyTexture(void** phTexture) {
  if (phTexture == nullptr || *phTexture == nullptr) return S_OK;
  hx3DState& state = State();
  const auto it = state.textures.find(reinterpret_cast<std::uintptr_t>(*phTexture));
  if (it == state.textures.end()) return E_FAIL;
  // A stage must not keep a handle whose texture is gone.
  for (hxStageState& stage : state.render.aStages) {
    if (stage.hTexture == *phTexture) stage.hTexture = nullptr;
  }
  state.textures.erase(it);
  *phTexture = nullptr;
  return S_OK;
}

LONG LockTexture(void* hTexture, void** ppBits, LONG* pPitch) {
  hxTexture* pTexture = Find(hTexture);
  if (pTexture == nullptr || ppBits == nullptr || pPitch == nullptr) return E_FAIL;
  D3DLOCKED_RECT locked;
  if (FAILED(pTexture->Lock(0, &locked, nullptr))) return E_FAIL;
  *ppBits = locked.pBits;
  *pPitch = locked.Pitch;
  return S_OK;
}

LONG UnlockTexture(void* hTexture) {
  hxTexture* pTexture = Find(hTexture);
  return pTexture != nullptr && SUCCEEDED(pTexture->Unlock(0)) ? S_OK : E_FAIL;
}

}  // namespace

hxRenderState& hxKernel_MutableRenderState() { return State().render; }

void hxKernel_Reset3D() {
  hx3DState& state = State();
  state.textures.clear();
  state.render = hxRenderState();
  state.pDevice = nullptr;
  state.recorder.ClearCalls();
}

const hxRenderState& hxKernel_GetRenderState() { return State().render; }

void hxKernel_SetDevice(IDirect3DDevice8* pDevice) { State().pDevice = pDevice; }

hxRecordingDevice& hxKernel_GetRecordingDevice() { return State().recorder; }

int hxKernel_LiveTextureCount() { return static_cast<int>(State().textures.size()); }

hxTexture* hxKernel_TextureFromHandle(void* hTexture) { return Find(hTexture); }

extern "C" {

LONG vex3DAPI_CreateTextureFromMemory(DWORD nWidth, DWORD nHeight, char* pFormat, int nUnknown,
                                      void** phTexture, int bMipmaps, char* pName, void* pData,
                                      LONG nDataSize) {
  // The name only labels the image for the caller; there is nothing to do with it here.
  // Every call counts for the injected fault, whatever its arguments.
  LONG nResult = E_FAIL;
  if (!hxFault_Hit(hxFaultKind::kTextureCreate)) {
    nResult = CreateTexture(nWidth, nHeight, pFormat, phTexture, bMipmaps, pData, nDataSize);
  } else if (phTexture != nullptr) {
    *phTexture = nullptr;
  }
  if (!hxTrace_IsEnabled()) return nResult;
  const std::string sHandle =
      hxTraceOutText(phTexture, true, phTexture ? hxTracePtrText(*phTexture) : "");
  hxTraceCall("vex3DAPI_CreateTextureFromMemory")
      .Int(nWidth)
      .Int(nHeight)
      .Str(pFormat)
      .Int(nUnknown)
      .Raw(sHandle.c_str())
      .Int(bMipmaps)
      .Str(pName)
      .Ptr(pData)
      .Int(nDataSize)
      .Result(nResult);
  return nResult;
}

LONG vex3DAPI_DestroyTexture(void** phTexture) {
  // The line shows the handle that was released, so read it before it is cleared.
  std::string sHandle;
  if (hxTrace_IsEnabled())
    sHandle = hxTraceOutText(phTexture, true, phTexture ? hxTracePtrText(*phTexture) : "");
  const LONG nResult = DestroyTexture(phTexture);
  hxTraceCall("vex3DAPI_DestroyTexture").Raw(sHandle.c_str()).Result(nResult);
  return nResult;
}

LONG vex3DAPI_LockTexture(void* hTexture, void** ppBits, LONG* pPitch, LONG nFlags) {
  const LONG nResult =
      hxFault_Hit(hxFaultKind::kTextureLock) ? E_FAIL : LockTexture(hTexture, ppBits, pPitch);
  if (!hxTrace_IsEnabled()) return nResult;
  const bool bWritten = SUCCEEDED(nResult);
  // The bits are a heap address that differs between runs, so only their presence shows.
  const std::string sBits = hxTraceOutText(ppBits, bWritten, "bits");
  const std::string sPitch =
      hxTraceOutText(pPitch, bWritten, bWritten ? std::to_string(*pPitch) : "");
  hxTraceCall("vex3DAPI_LockTexture")
      .Ptr(hTexture)
      .Raw(sBits.c_str())
      .Raw(sPitch.c_str())
      .Int(nFlags)
      .Result(nResult);
  return nResult;
}

LONG vex3DAPI_UnlockTexture(void* hTexture, LONG nFlags) {
  return static_cast<LONG>(hxTraceCall("vex3DAPI_UnlockTexture")
                               .Ptr(hTexture)
                               .Int(nFlags)
                               .Result(UnlockTexture(hTexture)));
}

IDirect3DTexture8* vex3DAPI_GetTextureInterface(void* hTexture) {
  IDirect3DTexture8* pTexture = Find(hTexture);
  hxTraceCall("vex3DAPI_GetTextureInterface").Ptr(hTexture).ResultPtr(pTexture);
  return pTexture;
}

IDirect3DDevice8* vex3DAPI_GetDevice() {
  hx3DState& state = State();
  IDirect3DDevice8* pDevice = state.pDevice != nullptr ? state.pDevice : &state.recorder;
  hxTraceCall("vex3DAPI_GetDevice").ResultPtr(pDevice);
  return pDevice;
}

LONG vex3DAPI_SetAlphaBlendEnabled(int bEnabled) {
  State().render.bAlphaBlendEnabled = bEnabled != 0;
  return static_cast<LONG>(hxTraceCall("vex3DAPI_SetAlphaBlendEnabled").Int(bEnabled).Result(S_OK));
}

LONG vex3DAPI_SetupBlending(DWORD nSrcBlend, DWORD nDestBlend) {
  hxRenderState& render = State().render;
  render.nSrcBlend = nSrcBlend;
  render.nDestBlend = nDestBlend;
  return static_cast<LONG>(
      hxTraceCall("vex3DAPI_SetupBlending").Int(nSrcBlend).Int(nDestBlend).Result(S_OK));
}

LONG vex3DAPI_SetupShading(DWORD nStage, DWORD nColorArg1, DWORD nColorArg2, DWORD nColorOp,
                           DWORD nAlphaArg1, DWORD nAlphaArg2, DWORD nAlphaOp) {
  LONG nResult = E_FAIL;
  if (nStage < hxMaxTextureStages) {
    hxStageState& stage = State().render.aStages[nStage];
    stage.nColorArg1 = nColorArg1;
    stage.nColorArg2 = nColorArg2;
    stage.nColorOp = nColorOp;
    stage.nAlphaArg1 = nAlphaArg1;
    stage.nAlphaArg2 = nAlphaArg2;
    stage.nAlphaOp = nAlphaOp;
    nResult = S_OK;
  }
  return static_cast<LONG>(hxTraceCall("vex3DAPI_SetupShading")
                               .Int(nStage)
                               .Int(nColorArg1)
                               .Int(nColorArg2)
                               .Int(nColorOp)
                               .Int(nAlphaArg1)
                               .Int(nAlphaArg2)
                               .Int(nAlphaOp)
                               .Result(nResult));
}

LONG vex3DAPI_SetTexFiltering(DWORD nStage, DWORD nMinFilter, DWORD nMagFilter, DWORD nMipFilter) {
  LONG nResult = E_FAIL;
  if (nStage < hxMaxTextureStages) {
    hxStageState& stage = State().render.aStages[nStage];
    stage.nMinFilter = nMinFilter;
    stage.nMagFilter = nMagFilter;
    stage.nMipFilter = nMipFilter;
    nResult = S_OK;
  }
  return static_cast<LONG>(hxTraceCall("vex3DAPI_SetTexFiltering")
                               .Int(nStage)
                               .Int(nMinFilter)
                               .Int(nMagFilter)
                               .Int(nMipFilter)
                               .Result(nResult));
}

LONG vex3DAPI_SetTexture(DWORD nStage, void* hTexture) {
  LONG nResult = E_FAIL;
  if (nStage < hxMaxTextureStages && (hTexture == nullptr || Find(hTexture) != nullptr)) {
    State().render.aStages[nStage].hTexture = hTexture;
    nResult = S_OK;
  }
  return static_cast<LONG>(
      hxTraceCall("vex3DAPI_SetTexture").Int(nStage).Ptr(hTexture).Result(nResult));
}

}  // extern "C"
