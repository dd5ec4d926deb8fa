// The box mip filter: every level below the source becomes the 2 x 2 average of the level
// above it, each channel rounded to nearest. A side that has reached 1 stays 1, so the
// average is then over 2 x 1 (or 1 x 2) texels.
#include <d3dx8.h>

#include <cstddef>

namespace {

// Locks a level for the length of a scope.
class LockedLevel {
 public:
  LockedLevel(IDirect3DTexture8* pTexture, UINT nLevel) : m_pTexture(pTexture), m_nLevel(nLevel) {
    m_bLocked = SUCCEEDED(pTexture->GetLevelDesc(nLevel, &m_desc)) &&
                SUCCEEDED(pTexture->LockRect(nLevel, &m_rect, nullptr, 0));
  }
  ~LockedLevel() {
    if (m_bLocked) m_pTexture->UnlockRect(m_nLevel);
  }
  LockedLevel(const LockedLevel&) = delete;
  LockedLevel& operator=(const LockedLevel&) = delete;

  bool IsLocked() const { return m_bLocked; }
  UINT Width() const { return m_desc.Width; }
  UINT Height() const { return m_desc.Height; }
  D3DFORMAT Format() const { return m_desc.Format; }
  DWORD* Row(UINT y) const {
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(m_rect.pBits) +
                                    static_cast<std::size_t>(y) * static_cast<UINT>(m_rect.Pitch));
  }

 private:
  IDirect3DTexture8* m_pTexture;
  UINT m_nLevel;
  bool m_bLocked;
  D3DSURFACE_DESC m_desc{};
  D3DLOCKED_RECT m_rect{};
};

// Averages four or two texels channel by channel, rounding halves up. The channels are summed
// in pairs held apart in 16-bit lanes, so one pass covers blue with red and green with alpha.
inline DWORD Average4(DWORD a, DWORD b, DWORD c, DWORD d) {
  constexpr DWORD kLanes = 0x00FF00FFu;
  const DWORD nLow = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
  const DWORD nHigh = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) +
                      ((d >> 8) & kLanes) + 0x00020002u;
  return ((nLow >> 2) & kLanes) | (((nHigh >> 2) & kLanes) << 8);
}

inline DWORD Average2(DWORD a, DWORD b) {
  constexpr DWORD kLanes = 0x00FF00FFu;
  const DWORD nLow = (a & kLanes) + (b & kLanes) + 0x00010001u;
  const DWORD nHigh = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + 0x00010001u;
  return ((nLow >> 1) & kLanes) | (((nHigh >> 1) & kLanes) << 8);
}

HRESULT BoxDown(const LockedLevel& src, const LockedLevel& dst) {
  if (src.Format() != D3DFMT_A8R8G8B8 || dst.Format() != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  const UINT nStepX = src.Width() > 1 ? 2 : 1;
  const UINT nStepY = src.Height() > 1 ? 2 : 1;
  if (dst.Width() * nStepX > src.Width() || dst.Height() * nStepY > src.Height())
    return D3DERR_INVALIDCALL;
  for (UINT y = 0; y < dst.Height(); ++y) {
    const DWORD* pTop = src.Row(y * nStepY);
    const DWORD* pBottom = src.Row(y * nStepY + nStepY - 1);
    DWORD* pOut = dst.Row(y);
    if (nStepX == 2 && nStepY == 2) {
      for (UINT x = 0; x < dst.Width(); ++x)
        pOut[x] = Average4(pTop[2 * x], pTop[2 * x + 1], pBottom[2 * x], pBottom[2 * x + 1]);
    } else if (nStepX == 2) {
      for (UINT x = 0; x < dst.Width(); ++x) pOut[x] = Average2(pTop[2 * x], pTop[2 * x + 1]);
    } else {
      for (UINT x = 0; x < dst.Width(); ++x) pOut[x] = Average2(pTop[x], pBottom[x]);
    }
  }
  return D3D_OK;
}

}  // namespace

extern "C" HRESULT WINAPI D3DXFilterTexture(LPDIRECT3DBASETEXTURE8 pBaseTexture,
                                            const PALETTEENTRY* /*pPalette*/, UINT SrcLevel,
                                            DWORD Filter) {
  if (pBaseTexture == nullptr || pBaseTexture->GetType() != D3DRTYPE_TEXTURE)
    return D3DERR_INVALIDCALL;
  if (Filter != D3DX_DEFAULT && (Filter & 0xFFu) != D3DX_FILTER_BOX) return D3DERR_INVALIDCALL;
  if (SrcLevel == D3DX_DEFAULT) SrcLevel = 0;

  auto* pTexture = static_cast<IDirect3DTexture8*>(pBaseTexture);
  const DWORD nLevels = pTexture->GetLevelCount();
  if (SrcLevel >= nLevels) return D3DERR_INVALIDCALL;
  for (UINT nLevel = SrcLevel + 1; nLevel < nLevels; ++nLevel) {
    const LockedLevel src(pTexture, nLevel - 1);
    const LockedLevel dst(pTexture, nLevel);
    if (!src.IsLocked() || !dst.IsLocked()) return D3DERR_INVALIDCALL;
    const HRESULT hr = BoxDown(src, dst);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}
