// hxTexture: the host's A8R8G8B8 texture, optionally with its full mip chain, as modules and
// the mip filter reach it through IDirect3DTexture8 and as host devices read it directly.
#pragma once

#include <memory>
#include <vector>

#include <d3d8.h>
#include <windows.h>

#include "hxEngineApi.h"

class HX_API hxTexture final : public IDirect3DTexture8 {
 public:
  // Each side is capped so that a level's byte size (w * h * 4, at most 2^28) and its pitch
  // stay well inside the 32-bit quantities Direct3D 8 reports them in.
  static constexpr UINT kMaxSide = 8192;

  // Every pixel starts at 0. With bMipChain, levels halve (never below 1) down to 1 x 1:
  // log2(max(w, h)) + 1 of them. Null when a side is 0 or above kMaxSide. Throws
  // std::bad_alloc when memory runs out.
  static std::unique_ptr<hxTexture> Create(UINT nWidth, UINT nHeight, bool bMipChain);
  ~hxTexture() = default;
  hxTexture(const hxTexture&) = delete;
  hxTexture& operator=(const hxTexture&) = delete;

  // Host-side access: not traced and outside the lock protocol, for devices that sample the
  // texture and for tests. Out-of-range levels give 0 and null.
  UINT LevelCount() const { return static_cast<UINT>(m_aLevels.size()); }
  UINT LevelWidth(UINT nLevel) const;
  UINT LevelHeight(UINT nLevel) const;
  // Rows top to bottom, LevelWidth pixels each, without padding; pixel = 0xAARRGGBB.
  DWORD* LevelPixels(UINT nLevel);
  const DWORD* LevelPixels(UINT nLevel) const;
  bool IsLocked(UINT nLevel) const;
  // Counts the unlocks of any level since creation. A host compares it with an earlier value
  // to learn that the image (or a mip level) may have changed, without knowing who wrote it.
  unsigned long long ContentSerial() const { return m_nContentSerial; }

  // The lock protocol without a trace line, for the host's own calls. A level can be locked
  // once at a time. pRect, when given, must lie inside the level and not be empty; the bits
  // then point at its top-left pixel. D3DERR_INVALIDCALL on any misuse, nothing written.
  HRESULT Lock(UINT nLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect);
  HRESULT Unlock(UINT nLevel);
  HRESULT Describe(UINT nLevel, D3DSURFACE_DESC* pDesc) const;

  // The native interface, each call traced. Flags of LockRect are accepted and ignored: there
  // is no video memory to discard or protect.
  D3DRESOURCETYPE GetType() override;
  DWORD GetLevelCount() override;
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                   DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;

 private:
  struct MipLevel {
    UINT nWidth;
    UINT nHeight;
    std::vector<DWORD> aPixels;
    bool bLocked;
  };
  hxTexture() = default;
  std::vector<MipLevel> m_aLevels;
  unsigned long long m_nContentSerial = 0;
};
