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
#include "hxHostControl.h"
#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxKernelInternal.h"
#include "hxKernelStateSource.h"
#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "hxTextureFormat.h"
#include "hxTrace.h"
#include "hxTraceNames.h"
#include "hxTracedDevice.h"

namespace {

struct hx3DState {
  // Handles are serial numbers, not addresses: a handle that outlives its texture can never
  // name a newer texture that happens to reuse the memory.
  std::unordered_map<std::uintptr_t, std::unique_ptr<hxTexture>> textures;
  std::uintptr_t nNextHandle = 1;
  // The texture found last. A module binds, locks and filters the same few textures batch
  // after batch, and since handles are never reissued the pair stays right until that
  // texture is destroyed.
  std::uintptr_t nLastHandle = 0;
  hxTexture* pLastTexture = nullptr;
  hxRenderState render;
  hxRecordingDevice recorder;
  IDirect3DDevice8* pDevice = nullptr;  // null: the recorder
};

// Never destroyed: hosts and modules may release textures from their own static destructors,
// which can run after ours would have. Made when the library is loaded, ahead of every other
// static object in it (priority 101), so that no call, however early, finds it missing and
// no call needs to check: a batch asks for it a dozen times. The devices are told there where
// to record the pixel shader, and that a device given no state source draws with ours.
hx3DState* g_pState = nullptr;
[[gnu::constructor(101)]] void MakeState() {
  g_pState = new hx3DState();
  hxTracedDevice::RecordPixelShaderIn(&g_pState->render.nPixelShader);
  hxRasterStateSource::SetDefault(&hxKernelStateSource::Instance());
}

hx3DState& State() { return *g_pState; }

hxTexture* LookUp(const hx3DState& state, std::uintptr_t nHandle) {
  if (nHandle == state.nLastHandle && nHandle != 0) return state.pLastTexture;
  const auto it = state.textures.find(nHandle);
  return it == state.textures.end() ? nullptr : it->second.get();
}

[[gnu::noinline]] hxTexture* FindAndRemember(std::uintptr_t nHandle) {
  hx3DState& state = State();
  hxTexture* pTexture = LookUp(state, nHandle);
  if (pTexture != nullptr) {
    state.nLastHandle = nHandle;
    state.pLastTexture = pTexture;
  }
  return pTexture;
}

// For the module's calls, which may remember what they found.
inline hxTexture* Find(void* hTexture) {
  const hx3DState& state = State();
  const auto nHandle = reinterpret_cast<std::uintptr_t>(hTexture);
  if (nHandle == state.nLastHandle && nHandle != 0) return state.pLastTexture;
  return FindAndRemember(nHandle);
}

void ForgetLastFound(hx3DState& state) {
  state.nLastHandle = 0;
  state.pLastTexture = nullptr;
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
  if (state.nLastHandle == it->first) ForgetLastFound(state);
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

[[gnu::always_inline]] inline IDirect3DDevice8* CurrentDevice() {
  hx3DState& state = State();
  return state.pDevice != nullptr ? state.pDevice : &state.recorder;
}

// What the addresses of a texture about to be destroyed named is gone with it: in stable mode
// memory reused later gets new ids.
void ForgetTextureAddresses(void* hTexture) {
  hxTexture* pTexture = LookUp(State(), reinterpret_cast<std::uintptr_t>(hTexture));
  if (pTexture == nullptr) return;
  hxTrace_Forget(pTexture, pTexture);
  for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
    const DWORD* pPixels = pTexture->LevelPixels(nLevel);
    hxTrace_Forget(pPixels, pPixels + pTexture->LevelWidth(nLevel) * pTexture->LevelHeight(nLevel));
  }
}

}  // namespace

void hxKernel_Reset3D() {
  hx3DState& state = State();
  ForgetLastFound(state);
  state.textures.clear();
  state.render = hxRenderState();
  state.pDevice = nullptr;
  state.recorder.ClearCalls();
}

const hxRenderState& hxKernel_GetRenderState() { return State().render; }

void hxKernel_SetDevice(IDirect3DDevice8* pDevice) { State().pDevice = pDevice; }

hxRecordingDevice& hxKernel_GetRecordingDevice() { return State().recorder; }

int hxKernel_LiveTextureCount() { return static_cast<int>(State().textures.size()); }

// The C controls of hxHostControl.h, as hxKernel.dll has them over a real device.
extern "C" {

void hxKernel_InstallDevice(IDirect3DDevice8* pDevice) { hxKernel_SetDevice(pDevice); }

int hxKernel_TextureCount(void) { return hxKernel_LiveTextureCount(); }

IDirect3DTexture8* hxKernel_StageTexture(DWORD nStage) {
  if (nStage >= hxMaxTextureStages) return nullptr;
  return hxKernel_TextureFromHandle(State().render.aStages[nStage].hTexture);
}

LONG hxKernel_TextureSerial(IDirect3DTexture8* pTexture) {
  if (pTexture == nullptr) return -1;
  for (const auto& item : State().textures) {
    const hxTexture& texture = *item.second;
    if (&texture != pTexture) continue;
    for (UINT nLevel = 0; nLevel < texture.LevelCount(); ++nLevel) {
      if (texture.IsLocked(nLevel)) return -1;
    }
    const unsigned long long nSerial = texture.ContentSerial();
    return nSerial > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(nSerial);
  }
  return -1;
}

}  // extern "C"

// Only reads, as a host-side look-up always has: a host may make it from a thread of its own
// while the module is not calling in.
hxTexture* hxKernel_TextureFromHandle(void* hTexture) {
  return LookUp(State(), reinterpret_cast<std::uintptr_t>(hTexture));
}

// The module's calls: each is its work and then its one trace line (hxTrace_Line keeps the
// line's making out of the work's way).
extern "C" {

LONG vex3DAPI_CreateTextureFromMemory(DWORD nWidth, DWORD nHeight, char* pFormat, int nUnknown,
                                      void** phTexture, int bMipmaps, char* pName, void* pData,
                                      LONG nDataSize) {
  // The name only labels the image for the caller; there is nothing to do with it here. Every
  // call counts for the injected fault, whatever its arguments.
  LONG nResult;
  if (!hxFault_Hit(hxFaultKind::kTextureCreate)) {
    nResult = CreateTexture(nWidth, nHeight, pFormat, phTexture, bMipmaps, pData, nDataSize);
  } else {
    if (phTexture != nullptr) *phTexture = nullptr;
    nResult = E_FAIL;
  }
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      const std::string sHandle = hxTrace_OutText(
          phTexture, true, phTexture ? hxTrace_PtrText(*phTexture, hxTraceKind::kTexture) : "");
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
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

LONG vex3DAPI_DestroyTexture(void** phTexture) {
  // The line shows the handle that was released, which the work clears.
  void* const hTexture = phTexture != nullptr ? *phTexture : nullptr;
  if (hxTrace_On() && hxTrace_IsStable()) ForgetTextureAddresses(hTexture);
  const LONG nResult = DestroyTexture(phTexture);
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      const std::string sHandle = hxTrace_OutText(
          phTexture, true, phTexture ? hxTrace_PtrText(hTexture, hxTraceKind::kTexture) : "");
      hxTraceCall("vex3DAPI_DestroyTexture")
          .Raw(sHandle.c_str())
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

LONG vex3DAPI_LockTexture(void* hTexture, void** ppBits, LONG* pPitch, LONG nFlags) {
  const LONG nResult =
      hxFault_Hit(hxFaultKind::kTextureLock) ? E_FAIL : LockTexture(hTexture, ppBits, pPitch);
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      const bool bWritten = SUCCEEDED(nResult);
      const std::string sBits = hxTrace_OutText(
          ppBits, bWritten, bWritten ? hxTrace_PtrText(*ppBits, hxTraceKind::kBits) : "");
      const std::string sPitch =
          hxTrace_OutText(pPitch, bWritten, bWritten ? std::to_string(*pPitch) : "");
      hxTraceCall("vex3DAPI_LockTexture")
          .Ptr(hTexture, hxTraceKind::kTexture)
          .Raw(sBits.c_str())
          .Raw(sPitch.c_str())
          .Int(nFlags)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

LONG vex3DAPI_UnlockTexture(void* hTexture, LONG nFlags) {
  hxTexture* pTexture = Find(hTexture);
  const LONG nResult = pTexture != nullptr && SUCCEEDED(pTexture->Unlock(0)) ? S_OK : E_FAIL;
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_UnlockTexture")
          .Ptr(hTexture, hxTraceKind::kTexture)
          .Int(nFlags)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

IDirect3DTexture8* vex3DAPI_GetTextureInterface(void* hTexture) {
  IDirect3DTexture8* pTexture = Find(hTexture);
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_GetTextureInterface")
          .Ptr(hTexture, hxTraceKind::kTexture)
          .ResultPtr(pTexture, hxTraceKind::kInterface);
    });
  }
  return pTexture;
}

IDirect3DDevice8* vex3DAPI_GetDevice() {
  IDirect3DDevice8* pDevice = CurrentDevice();
  if (hxTrace_On()) {
    hxTrace_Line(
        [=] { hxTraceCall("vex3DAPI_GetDevice").ResultPtr(pDevice, hxTraceKind::kDevice); });
  }
  return pDevice;
}

LONG vex3DAPI_SetAlphaBlendEnabled(int bEnabled) {
  State().render.bAlphaBlendEnabled = bEnabled != 0;
  const LONG nResult = S_OK;
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_SetAlphaBlendEnabled")
          .Int(bEnabled)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

LONG vex3DAPI_SetupBlending(DWORD nSrcBlend, DWORD nDestBlend) {
  hxRenderState& render = State().render;
  render.nSrcBlend = nSrcBlend;
  render.nDestBlend = nDestBlend;
  const LONG nResult = S_OK;
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_SetupBlending")
          .Named(nSrcBlend, g_hxTraceBlend)
          .Named(nDestBlend, g_hxTraceBlend)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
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
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_SetupShading")
          .Int(nStage)
          .Named(nColorArg1, g_hxTraceTextureArg)
          .Named(nColorArg2, g_hxTraceTextureArg)
          .Named(nColorOp, g_hxTraceTextureOp)
          .Named(nAlphaArg1, g_hxTraceTextureArg)
          .Named(nAlphaArg2, g_hxTraceTextureArg)
          .Named(nAlphaOp, g_hxTraceTextureOp)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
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
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_SetTexFiltering")
          .Int(nStage)
          .Named(nMinFilter, g_hxTraceFilter)
          .Named(nMagFilter, g_hxTraceFilter)
          .Named(nMipFilter, g_hxTraceFilter)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

LONG vex3DAPI_SetTexture(DWORD nStage, void* hTexture) {
  LONG nResult = E_FAIL;
  if (nStage < hxMaxTextureStages) {
    hxStageState& stage = State().render.aStages[nStage];
    // A handle a stage holds is live (destroying a texture unbinds it), so binding it again
    // needs no look-up.
    if (hTexture == nullptr || hTexture == stage.hTexture || Find(hTexture) != nullptr) {
      stage.hTexture = hTexture;
      nResult = S_OK;
    }
  }
  if (hxTrace_On()) {
    hxTrace_Line([=] {
      hxTraceCall("vex3DAPI_SetTexture")
          .Int(nStage)
          .Ptr(hTexture, hxTraceKind::kTexture)
          .ResultNamed(nResult, g_hxTraceHostResult);
    });
  }
  return nResult;
}

}  // extern "C"
