// hxTexture: level storage, the lock protocol and the traced native interface.
#include "hxTexture.h"

#include <string>

#include "hxKernelInternal.h"
#include "hxTrace.h"
#include "hxTraceNames.h"

// Keeps every mip level in ordinary memory and lends out direct pointers to it, guarded by one
// lock flag per level. Create sizes all levels up front and nothing resizes them later, so pixel
// pointers stay valid as long as the texture lives. The native methods do their work through Lock,
// Unlock, Describe and LevelCount and add a trace line. Unlock advances the content serial; writes
// made through LevelPixels do not, so a reader that watches the serial will not notice them.
std::unique_ptr<hxTexture> hxTexture::Create(UINT nWidth, UINT nHeight, bool bMipChain) {
  if (nWidth < 1 || nHeight < 1 || nWidth > kMaxSide || nHeight > kMaxSide) return nullptr;
  std::unique_ptr<hxTexture> pTexture(new hxTexture());
  UINT nLevels = 1;
  if (bMipChain) {
    // One level for each halving of the longer side, plus level 0: 5 goes to 2, then 1, giving 3
    // levels.
    for (UINT nLargest = nWidth > nHeight ? nWidth : nHeight; nLargest > 1; nLargest >>= 1) {
      ++nLevels;
    }
  }
  pTexture->m_aLevels.reserve(nLevels);
  for (UINT i = 0; i < nLevels; ++i) {
    // The shorter side reaches 0 first and is held at 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x
    // 1.
    const UINT w = (nWidth >> i) > 0 ? (nWidth >> i) : 1;
    const UINT h = (nHeight >> i) > 0 ? (nHeight >> i) : 1;
    pTexture->m_aLevels.push_back(
        MipLevel{w, h, std::vector<DWORD>(static_cast<std::size_t>(w) * h, 0u), false});
  }
  return pTexture;
}

UINT hxTexture::LevelWidth(UINT nLevel) const {
  return nLevel < m_aLevels.size() ? m_aLevels[nLevel].nWidth : 0;
}

UINT hxTexture::LevelHeight(UINT nLevel) const {
  return nLevel < m_aLevels.size() ? m_aLevels[nLevel].nHeight : 0;
}

DWORD* hxTexture::LevelPixels(UINT nLevel) {
  return nLevel < m_aLevels.size() ? m_aLevels[nLevel].aPixels.data() : nullptr;
}

const DWORD* hxTexture::LevelPixels(UINT nLevel) const {
  return nLevel < m_aLevels.size() ? m_aLevels[nLevel].aPixels.data() : nullptr;
}

bool hxTexture::IsLocked(UINT nLevel) const {
  return nLevel < m_aLevels.size() && m_aLevels[nLevel].bLocked;
}

// The caller gets a pointer into the level's own storage, so writes take effect at once and Unlock
// has nothing to copy back.
HRESULT hxTexture::Lock(UINT nLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect) {
  if (nLevel >= m_aLevels.size() || pLocked == nullptr) return D3DERR_INVALIDCALL;
  MipLevel& level = m_aLevels[nLevel];
  if (level.bLocked) return D3DERR_INVALIDCALL;
  LONG nLeft = 0;
  LONG nTop = 0;
  if (pRect != nullptr) {
    // Sides are at most kMaxSide, so they compare safely as LONG.
    const auto w = static_cast<LONG>(level.nWidth);
    const auto h = static_cast<LONG>(level.nHeight);
    // right and bottom are exclusive, so a level 4 wide accepts left 3 with right 4. left < right
    // together with right <= w also bounds left.
    if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right ||
        pRect->top >= pRect->bottom || pRect->right > w || pRect->bottom > h) {
      return D3DERR_INVALIDCALL;
    }
    nLeft = pRect->left;
    nTop = pRect->top;
  }
  // The flag covers the whole level, so a second lock fails even for a rectangle that does not
  // overlap the first.
  level.bLocked = true;
  // The pitch is that of a full level row in bytes, also when pRect is narrower, since rows lie a
  // whole level width apart.
  pLocked->Pitch = static_cast<INT>(level.nWidth * 4);
  // The offset is in pixels: top 2 and left 3 in a level 16 wide give 35 pixels, or 140 bytes.
  pLocked->pBits = level.aPixels.data() + static_cast<std::size_t>(nTop) * level.nWidth + nLeft;
  return D3D_OK;
}

HRESULT hxTexture::Unlock(UINT nLevel) {
  if (nLevel >= m_aLevels.size() || !m_aLevels[nLevel].bLocked) return D3DERR_INVALIDCALL;
  m_aLevels[nLevel].bLocked = false;
  // Advances on each successful unlock, whether or not the holder wrote anything; a failed unlock
  // leaves it alone.
  ++m_nContentSerial;
  return D3D_OK;
}

HRESULT hxTexture::Describe(UINT nLevel, D3DSURFACE_DESC* pDesc) const {
  if (nLevel >= m_aLevels.size() || pDesc == nullptr) return D3DERR_INVALIDCALL;
  const MipLevel& level = m_aLevels[nLevel];
  pDesc->Format = D3DFMT_A8R8G8B8;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = 0;
  pDesc->Pool = D3DPOOL_MANAGED;
  // The size of this level alone, not of the chain.
  pDesc->Size = level.nWidth * level.nHeight * 4;
  pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
  pDesc->Width = level.nWidth;
  pDesc->Height = level.nHeight;
  return D3D_OK;
}

D3DRESOURCETYPE hxTexture::GetType() {
  if (hxTrace_On())
    hxTraceCall("IDirect3DTexture8::GetType").ResultNamed(D3DRTYPE_TEXTURE, g_hxTraceResource);
  return D3DRTYPE_TEXTURE;
}

// Result passes the count through whether or not tracing is on, so no test is needed here.
DWORD hxTexture::GetLevelCount() {
  return static_cast<DWORD>(hxTraceCall("IDirect3DTexture8::GetLevelCount").Result(LevelCount()));
}

HRESULT hxTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  const HRESULT hr = Describe(Level, pDesc);
  if (!hxTrace_On()) return hr;
  std::string sDesc;
  // pDesc is read only after success; on failure it may be null or hold nothing that Describe
  // wrote.
  if (SUCCEEDED(hr)) {
    sDesc = "{" + hxTrace_NameText(pDesc->Format, g_hxTraceFormat) + ", " +
            hxTrace_NameText(pDesc->Type, g_hxTraceResource) + ", " + std::to_string(pDesc->Usage) +
            ", " + hxTrace_NameText(pDesc->Pool, g_hxTracePool) + ", " +
            std::to_string(pDesc->Width) + "x" + std::to_string(pDesc->Height) + "}";
  }
  const std::string sOut = hxTrace_OutText(pDesc, SUCCEEDED(hr), sDesc);
  hxTraceCall("IDirect3DTexture8::GetLevelDesc")
      .Int(Level)
      .Raw(sOut.c_str())
      .ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

HRESULT hxTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                            DWORD Flags) {
  // Flags goes only into the trace line. The lock comes first because that line shows the pitch
  // and bits it returned.
  const HRESULT hr = Lock(Level, pLockedRect, pRect);
  if (!hxTrace_On()) return hr;
  std::string sLocked;
  if (SUCCEEDED(hr)) {
    sLocked = "{" + std::to_string(pLockedRect->Pitch) + ", " +
              hxTrace_PtrText(pLockedRect->pBits, hxTraceKind::kBits) + "}";
  }
  const std::string sOut = hxTrace_OutText(pLockedRect, SUCCEEDED(hr), sLocked);
  std::string sRect = "null";
  if (pRect != nullptr) {
    sRect = "{" + std::to_string(pRect->left) + ", " + std::to_string(pRect->top) + ", " +
            std::to_string(pRect->right) + ", " + std::to_string(pRect->bottom) + "}";
  }
  // Our headers name no lock flags, so any that are passed show in hex.
  static const hxTraceNameTable kNoFlags = {nullptr, 0};
  hxTraceCall("IDirect3DTexture8::LockRect")
      .Int(Level)
      .Raw(sOut.c_str())
      .Raw(sRect.c_str())
      .Flags(Flags, kNoFlags)
      .ResultNamed(hr, g_hxTraceHResult);
  return hr;
}

// Unlock runs as an argument of ResultNamed, so it happens with tracing off as well.
HRESULT hxTexture::UnlockRect(UINT Level) {
  return static_cast<HRESULT>(hxTraceCall("IDirect3DTexture8::UnlockRect")
                                  .Int(Level)
                                  .ResultNamed(Unlock(Level), g_hxTraceHResult));
}
