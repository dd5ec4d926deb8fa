// The box mip filter: every level below the source becomes the 2 x 2 average of the level
// above it, each channel rounded to nearest. A side that has reached 1 stays 1, so the
// average is then over 2 x 1 (or 1 x 2) texels.
#include <d3dx8.h>

#include <cstddef>

#include "vexD3DXTrace.h"

// x86 and x86-64 builds always have SSE2 (the i686 Windows builds ask for it); any other CPU
// takes the portable path, which gives the same texels. VEX_BOX_FILTER_PORTABLE forces that
// path, so that it can be tested where SSE2 exists.
#if !defined(VEX_BOX_FILTER_PORTABLE) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VEX_BOX_FILTER_SSE2 1
#include <emmintrin.h>
#endif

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

#ifdef VEX_BOX_FILTER_SSE2

// Texels 0, 2, 4, 6 and 1, 3, 5, 7 of the eight in a and b.
inline __m128i EvenTexels(__m128i a, __m128i b) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i OddTexels(__m128i a, __m128i b) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

inline __m128i Load4(const DWORD* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(DWORD* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four output texels from 2 x 2 blocks, exactly (a + b + c + d + 2) >> 2 per byte, without
// leaving bytes. The byte average rounds halves up, so averaging the two columns' averages
// p = avg(a, b) and q = avg(c, d) comes out 1 too high exactly when one of the columns had an
// odd sum and p + q is odd; the low bits of (a ^ b) | (c ^ d) and of p ^ q say when.
inline __m128i Box2x2(const DWORD* pTop, const DWORD* pBottom) {
  const __m128i nTopLeft = Load4(pTop);
  const __m128i nTopRight = Load4(pTop + 4);
  const __m128i nBottomLeft = Load4(pBottom);
  const __m128i nBottomRight = Load4(pBottom + 4);
  // Per texel column: its rounded-up average and whether its sum was odd.
  const __m128i nAverageLeft = _mm_avg_epu8(nTopLeft, nBottomLeft);
  const __m128i nAverageRight = _mm_avg_epu8(nTopRight, nBottomRight);
  const __m128i nOddLeft = _mm_xor_si128(nTopLeft, nBottomLeft);
  const __m128i nOddRight = _mm_xor_si128(nTopRight, nBottomRight);
  const __m128i p = EvenTexels(nAverageLeft, nAverageRight);
  const __m128i q = OddTexels(nAverageLeft, nAverageRight);
  const __m128i nAnyOdd =
      _mm_or_si128(EvenTexels(nOddLeft, nOddRight), OddTexels(nOddLeft, nOddRight));
  const __m128i nTooHigh =
      _mm_and_si128(_mm_and_si128(nAnyOdd, _mm_xor_si128(p, q)), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(p, q), nTooHigh);
}

#endif  // VEX_BOX_FILTER_SSE2

void BoxRow2x2(const DWORD* pTop, const DWORD* pBottom, DWORD* pOut, UINT nOut) {
  UINT x = 0;
#ifdef VEX_BOX_FILTER_SSE2
  for (; x + 4 <= nOut; x += 4) Store4(pOut + x, Box2x2(pTop + 2 * x, pBottom + 2 * x));
#endif
  for (; x < nOut; ++x)
    pOut[x] = Average4(pTop[2 * x], pTop[2 * x + 1], pBottom[2 * x], pBottom[2 * x + 1]);
}

// A level one texel high: pairs side by side.
void BoxRow2x1(const DWORD* pRow, DWORD* pOut, UINT nOut) {
  UINT x = 0;
#ifdef VEX_BOX_FILTER_SSE2
  // The byte average rounds halves up, which is (a + b + 1) >> 1 exactly.
  for (; x + 4 <= nOut; x += 4) {
    const __m128i nLeft = Load4(pRow + 2 * x);
    const __m128i nRight = Load4(pRow + 2 * x + 4);
    Store4(pOut + x, _mm_avg_epu8(EvenTexels(nLeft, nRight), OddTexels(nLeft, nRight)));
  }
#endif
  for (; x < nOut; ++x) pOut[x] = Average2(pRow[2 * x], pRow[2 * x + 1]);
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
      BoxRow2x2(pTop, pBottom, pOut, dst.Width());
    } else if (nStepX == 2) {
      BoxRow2x1(pTop, pOut, dst.Width());
    } else {
      // One texel wide: each row is a single texel, so there is nothing to vectorise.
      for (UINT x = 0; x < dst.Width(); ++x) pOut[x] = Average2(pTop[x], pBottom[x]);
    }
  }
  return D3D_OK;
}

vexD3DXTraceBeginFn g_pTraceBegin = nullptr;
vexD3DXTraceEndFn g_pTraceEnd = nullptr;

HRESULT FilterTexture(LPDIRECT3DBASETEXTURE8 pBaseTexture, UINT SrcLevel, DWORD Filter) {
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

}  // namespace

extern "C" HRESULT WINAPI D3DXFilterTexture(LPDIRECT3DBASETEXTURE8 pBaseTexture,
                                            const PALETTEENTRY* pPalette, UINT SrcLevel,
                                            DWORD Filter) {
  if (g_pTraceBegin == nullptr) return FilterTexture(pBaseTexture, SrcLevel, Filter);
  // A tracing host shows the texture calls below under this call's name.
  g_pTraceBegin();
  const HRESULT hr = FilterTexture(pBaseTexture, SrcLevel, Filter);
  g_pTraceEnd(pBaseTexture, pPalette, SrcLevel, Filter, hr);
  return hr;
}

void vexD3DX_SetTraceHooks(vexD3DXTraceBeginFn pBegin, vexD3DXTraceEndFn pEnd) {
  const bool bBoth = pBegin != nullptr && pEnd != nullptr;
  g_pTraceBegin = bBoth ? pBegin : nullptr;
  g_pTraceEnd = bBoth ? pEnd : nullptr;
}
