// The 3D interface of hxKernel.dll on a real Direct3D 8 device: the module's texture handles
// over IDirect3DTexture8 objects, and the render calls passed on to the device the host
// installed. Not traced. Every call fails (E_FAIL, or null) while no device is installed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "hxHostControl.h"
#include "hxKernel.h"
#include "hxKernelInternal.h"
#include "hxTextureFormat.h"

namespace {

// A texture the module made, with what a host can tell of its content from the calls.
struct hxD3D8Texture {
  IDirect3DTexture8* pTexture;  // holds one reference
  LONG nUnlocks = 0;            // vex3DAPI_UnlockTexture calls that finished a lock
  bool bLocked = false;         // between vex3DAPI_LockTexture and its unlock
};

struct hxD3D8State {
  // Handles are serial numbers, never reused: a handle that outlives its texture can never
  // name a newer one that happens to get the same address.
  std::map<std::uintptr_t, hxD3D8Texture> textures;
  std::uintptr_t nNextHandle = 1;
  void* aStageHandles[hxMaxTextureStages] = {};  // as last bound with vex3DAPI_SetTexture
  IDirect3DDevice8* pDevice = nullptr;           // the host's; no reference held
};

// Destroyed only when the DLL is unloaded, after every module that imports it.
hxD3D8State& State() {
  static hxD3D8State s_State;
  return s_State;
}

hxD3D8Texture* FindEntry(void* hTexture) {
  auto& textures = State().textures;
  const auto it = textures.find(reinterpret_cast<std::uintptr_t>(hTexture));
  return it == textures.end() ? nullptr : &it->second;
}

IDirect3DTexture8* Find(void* hTexture) {
  const hxD3D8Texture* pEntry = FindEntry(hTexture);
  return pEntry != nullptr ? pEntry->pTexture : nullptr;
}

// Gives every level its first content: the caller's image (nTopBytes, rows packed) on the top
// level when pData is given, transparent black everywhere else.
HRESULT FillLevels(IDirect3DTexture8* pTexture, const void* pData) {
  const DWORD nLevels = pTexture->GetLevelCount();
  for (DWORD nLevel = 0; nLevel < nLevels; ++nLevel) {
    D3DSURFACE_DESC desc;
    HRESULT hr = pTexture->GetLevelDesc(nLevel, &desc);
    if (FAILED(hr)) return hr;
    if (desc.Format != D3DFMT_A8R8G8B8) return E_FAIL;
    D3DLOCKED_RECT locked;
    hr = pTexture->LockRect(nLevel, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    const std::size_t nRowBytes = static_cast<std::size_t>(desc.Width) * 4;
    const auto* pSource = static_cast<const unsigned char*>(nLevel == 0 ? pData : nullptr);
    for (UINT y = 0; y < desc.Height; ++y) {
      unsigned char* pRow =
          static_cast<unsigned char*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
      if (pSource != nullptr) {
        std::memcpy(pRow, pSource + y * nRowBytes, nRowBytes);
      } else {
        std::memset(pRow, 0, nRowBytes);
      }
    }
    hr = pTexture->UnlockRect(nLevel);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

LONG CreateTexture(DWORD nWidth, DWORD nHeight, const char* pFormat, void** phTexture, int bMipmaps,
                   const void* pData, LONG nDataSize) {
  if (phTexture == nullptr) return E_FAIL;
  *phTexture = nullptr;
  hxD3D8State& state = State();
  if (state.pDevice == nullptr || !hxIsA8R8G8B8Name(pFormat) || nWidth < 1 || nHeight < 1) {
    return E_FAIL;
  }
  const std::uint64_t nTopBytes = std::uint64_t{nWidth} * nHeight * 4;
  if (pData != nullptr ? nDataSize < 0 || static_cast<std::uint64_t>(nDataSize) != nTopBytes
                       : nDataSize != 0) {
    return E_FAIL;
  }

  IDirect3DTexture8* pTexture = nullptr;
  HRESULT hr = state.pDevice->CreateTexture(nWidth, nHeight, bMipmaps != 0 ? 0 : 1, 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture);
  if (FAILED(hr) || pTexture == nullptr) return FAILED(hr) ? hr : E_FAIL;
  // The caller's image is exactly nWidth x nHeight, so the top level must be too.
  D3DSURFACE_DESC top;
  hr = pTexture->GetLevelDesc(0, &top);
  if (SUCCEEDED(hr) && (top.Width != nWidth || top.Height != nHeight)) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = FillLevels(pTexture, pData);
  if (FAILED(hr)) {
    pTexture->Release();
    return hr;
  }
  try {
    const std::uintptr_t nHandle = state.nNextHandle++;
    state.textures.emplace(nHandle, hxD3D8Texture{pTexture});
    *phTexture = reinterpret_cast<void*>(nHandle);
  } catch (const std::bad_alloc&) {
    pTexture->Release();
    return E_FAIL;
  }
  return S_OK;
}

// Takes the texture off every stage that holds it, on the device and in the record, so
// that releasing it really frees it and no stage names a dead handle.
void Unbind(hxD3D8State& state, void* hTexture, IDirect3DTexture8* pTexture) {
  for (DWORD nStage = 0; nStage < hxMaxTextureStages; ++nStage) {
    if (state.aStageHandles[nStage] == hTexture) state.aStageHandles[nStage] = nullptr;
    if (state.pDevice == nullptr) continue;
    IDirect3DBaseTexture8* pBound = nullptr;
    if (FAILED(state.pDevice->GetTexture(nStage, &pBound)) || pBound == nullptr) continue;
    const bool bHeld = pBound == static_cast<IDirect3DBaseTexture8*>(pTexture);
    pBound->Release();  // GetTexture added a reference
    if (bHeld) state.pDevice->SetTexture(nStage, nullptr);
  }
}

LONG DestroyTexture(void** phTexture) {
  hxD3D8State& state = State();
  if (state.pDevice == nullptr) return E_FAIL;
  if (phTexture == nullptr || *phTexture == nullptr) return S_OK;
  const auto it = state.textures.find(reinterpret_cast<std::uintptr_t>(*phTexture));
  if (it == state.textures.end()) return E_FAIL;
  Unbind(state, *phTexture, it->second.pTexture);
  it->second.pTexture->Release();
  state.textures.erase(it);
  *phTexture = nullptr;
  return S_OK;
}

// The device, or null when the host has installed none.
IDirect3DDevice8* Device() { return State().pDevice; }

}  // namespace

// Called by hxKernel_Reset (hxKernel.cpp): every texture goes, and every binding with it.
void hxKernel_Reset3D() {
  hxD3D8State& state = State();
  for (const auto& [nHandle, entry] : state.textures) {
    Unbind(state, reinterpret_cast<void*>(nHandle), entry.pTexture);
    entry.pTexture->Release();
  }
  state.textures.clear();
  for (void*& hTexture : state.aStageHandles) hTexture = nullptr;
}

extern "C" {

LONG vex3DAPI_CreateTextureFromMemory(DWORD nWidth, DWORD nHeight, char* pFormat, int /*nUnknown*/,
                                      void** phTexture, int bMipmaps, char* /*pName*/, void* pData,
                                      LONG nDataSize) {
  return CreateTexture(nWidth, nHeight, pFormat, phTexture, bMipmaps, pData, nDataSize);
}

LONG vex3DAPI_DestroyTexture(void** phTexture) { return DestroyTexture(phTexture); }

LONG vex3DAPI_LockTexture(void* hTexture, void** ppBits, LONG* pPitch, LONG /*nFlags*/) {
  hxD3D8Texture* pEntry = Device() != nullptr ? FindEntry(hTexture) : nullptr;
  if (pEntry == nullptr || ppBits == nullptr || pPitch == nullptr) return E_FAIL;
  D3DLOCKED_RECT locked;
  const HRESULT hr = pEntry->pTexture->LockRect(0, &locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  pEntry->bLocked = true;
  *ppBits = locked.pBits;
  *pPitch = locked.Pitch;
  return S_OK;
}

LONG vex3DAPI_UnlockTexture(void* hTexture, LONG /*nFlags*/) {
  hxD3D8Texture* pEntry = Device() != nullptr ? FindEntry(hTexture) : nullptr;
  if (pEntry == nullptr) return E_FAIL;
  const HRESULT hr = pEntry->pTexture->UnlockRect(0);
  if (SUCCEEDED(hr) && pEntry->bLocked) {
    pEntry->bLocked = false;
    ++pEntry->nUnlocks;
  }
  return hr;
}

IDirect3DTexture8* vex3DAPI_GetTextureInterface(void* hTexture) {
  return Device() != nullptr ? Find(hTexture) : nullptr;
}

IDirect3DDevice8* vex3DAPI_GetDevice() { return Device(); }

LONG vex3DAPI_SetAlphaBlendEnabled(int bEnabled) {
  IDirect3DDevice8* pDevice = Device();
  if (pDevice == nullptr) return E_FAIL;
  return pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bEnabled != 0 ? TRUE : FALSE);
}

LONG vex3DAPI_SetupBlending(DWORD nSrcBlend, DWORD nDestBlend) {
  IDirect3DDevice8* pDevice = Device();
  if (pDevice == nullptr) return E_FAIL;
  const HRESULT hr = pDevice->SetRenderState(D3DRS_SRCBLEND, nSrcBlend);
  if (FAILED(hr)) return hr;
  return pDevice->SetRenderState(D3DRS_DESTBLEND, nDestBlend);
}

LONG vex3DAPI_SetupShading(DWORD nStage, DWORD nColorArg1, DWORD nColorArg2, DWORD nColorOp,
                           DWORD nAlphaArg1, DWORD nAlphaArg2, DWORD nAlphaOp) {
  IDirect3DDevice8* pDevice = Device();
  if (pDevice == nullptr || nStage >= hxMaxTextureStages) return E_FAIL;
  const struct {
    D3DTEXTURESTAGESTATETYPE nType;
    DWORD nValue;
  } aStates[] = {{D3DTSS_COLORARG1, nColorArg1}, {D3DTSS_COLORARG2, nColorArg2},
                 {D3DTSS_COLOROP, nColorOp},     {D3DTSS_ALPHAARG1, nAlphaArg1},
                 {D3DTSS_ALPHAARG2, nAlphaArg2}, {D3DTSS_ALPHAOP, nAlphaOp}};
  for (const auto& state : aStates) {
    const HRESULT hr = pDevice->SetTextureStageState(nStage, state.nType, state.nValue);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

LONG vex3DAPI_SetTexFiltering(DWORD nStage, DWORD nMinFilter, DWORD nMagFilter, DWORD nMipFilter) {
  IDirect3DDevice8* pDevice = Device();
  if (pDevice == nullptr || nStage >= hxMaxTextureStages) return E_FAIL;
  HRESULT hr = pDevice->SetTextureStageState(nStage, D3DTSS_MINFILTER, nMinFilter);
  if (SUCCEEDED(hr)) hr = pDevice->SetTextureStageState(nStage, D3DTSS_MAGFILTER, nMagFilter);
  if (SUCCEEDED(hr)) hr = pDevice->SetTextureStageState(nStage, D3DTSS_MIPFILTER, nMipFilter);
  return hr;
}

LONG vex3DAPI_SetTexture(DWORD nStage, void* hTexture) {
  IDirect3DDevice8* pDevice = Device();
  if (pDevice == nullptr || nStage >= hxMaxTextureStages) return E_FAIL;
  IDirect3DTexture8* pTexture = hTexture != nullptr ? Find(hTexture) : nullptr;
  if (hTexture != nullptr && pTexture == nullptr) return E_FAIL;
  const HRESULT hr = pDevice->SetTexture(nStage, pTexture);
  if (SUCCEEDED(hr)) State().aStageHandles[nStage] = hTexture;
  return hr;
}

// Host-side controls (hxHostControl.h).

void hxKernel_InstallDevice(IDirect3DDevice8* pDevice) { State().pDevice = pDevice; }

int hxKernel_TextureCount(void) { return static_cast<int>(State().textures.size()); }

IDirect3DTexture8* hxKernel_StageTexture(DWORD nStage) {
  return nStage < hxMaxTextureStages ? Find(State().aStageHandles[nStage]) : nullptr;
}

LONG hxKernel_TextureSerial(IDirect3DTexture8* pTexture) {
  if (pTexture == nullptr) return -1;
  for (const auto& item : State().textures) {
    if (item.second.pTexture == pTexture) return item.second.bLocked ? -1 : item.second.nUnlocks;
  }
  return -1;
}

}  // extern "C"
