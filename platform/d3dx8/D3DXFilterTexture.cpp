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

// The 64-bit Linux builds also carry 256- and 512-bit rows, taken when the CPU has AVX2 or
// AVX-512BW; the build itself asks only for SSE2, so those rows are compiled for their own
// instruction sets and picked once at run time. Windows builds leave them out: MinGW's GCC
// does not align the stack for spilled 256-bit registers. VEX_BOX_FILTER_WIDEST caps the
// width (128 or 256 bits), so that the narrower rows can be tested on a CPU with wider ones.
#if defined(VEX_BOX_FILTER_SSE2) && defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#ifndef VEX_BOX_FILTER_WIDEST
#define VEX_BOX_FILTER_WIDEST 512
#endif
#if VEX_BOX_FILTER_WIDEST >= 256
#define VEX_BOX_FILTER_AVX2 1
#endif
#if VEX_BOX_FILTER_WIDEST >= 512
#define VEX_BOX_FILTER_AVX512 1
#endif
#include <immintrin.h>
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

// One row of a 2 x 2 level: nOut texels from the rows pTop and pBottom above them.
typedef void (*BoxRowFn)(const DWORD* pTop, const DWORD* pBottom, DWORD* pOut, UINT nOut);

// What is left of a row after the widest steps: four at a time, then one by one.
inline void BoxRow2x2Tail(const DWORD* pTop, const DWORD* pBottom, DWORD* pOut, UINT x, UINT nOut) {
#ifdef VEX_BOX_FILTER_SSE2
  for (; x + 4 <= nOut; x += 4) Store4(pOut + x, Box2x2(pTop + 2 * x, pBottom + 2 * x));
#endif
  for (; x < nOut; ++x)
    pOut[x] = Average4(pTop[2 * x], pTop[2 * x + 1], pBottom[2 * x], pBottom[2 * x + 1]);
}

void BoxRow2x2(const DWORD* pTop, const DWORD* pBottom, DWORD* pOut, UINT nOut) {
  BoxRow2x2Tail(pTop, pBottom, pOut, 0, nOut);
}

#ifdef VEX_BOX_FILTER_AVX2

// Box2x2 over eight output texels at a time. The in-lane shuffles leave them in the order
// 0 1 4 5 2 3 6 7, which one cross-lane permute puts right at the end.
__attribute__((target("avx2"))) void BoxRow2x2Avx2(const DWORD* pTop, const DWORD* pBottom,
                                                   DWORD* pOut, UINT nOut) {
  const __m256i nOnes = _mm256_set1_epi8(1);
  UINT x = 0;
  for (; x + 8 <= nOut; x += 8) {
    const auto* pTop8 = reinterpret_cast<const __m256i*>(pTop + 2 * x);
    const auto* pBottom8 = reinterpret_cast<const __m256i*>(pBottom + 2 * x);
    const __m256i nTopLeft = _mm256_loadu_si256(pTop8);
    const __m256i nTopRight = _mm256_loadu_si256(pTop8 + 1);
    const __m256i nBottomLeft = _mm256_loadu_si256(pBottom8);
    const __m256i nBottomRight = _mm256_loadu_si256(pBottom8 + 1);
    const __m256 nAverageLeft = _mm256_castsi256_ps(_mm256_avg_epu8(nTopLeft, nBottomLeft));
    const __m256 nAverageRight = _mm256_castsi256_ps(_mm256_avg_epu8(nTopRight, nBottomRight));
    const __m256 nOddLeft = _mm256_castsi256_ps(_mm256_xor_si256(nTopLeft, nBottomLeft));
    const __m256 nOddRight = _mm256_castsi256_ps(_mm256_xor_si256(nTopRight, nBottomRight));
    const __m256i p = _mm256_castps_si256(
        _mm256_shuffle_ps(nAverageLeft, nAverageRight, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i q = _mm256_castps_si256(
        _mm256_shuffle_ps(nAverageLeft, nAverageRight, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i nAnyOdd = _mm256_castps_si256(
        _mm256_or_ps(_mm256_shuffle_ps(nOddLeft, nOddRight, _MM_SHUFFLE(2, 0, 2, 0)),
                     _mm256_shuffle_ps(nOddLeft, nOddRight, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m256i nTooHigh =
        _mm256_and_si256(_mm256_and_si256(nAnyOdd, _mm256_xor_si256(p, q)), nOnes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + x),
                        _mm256_permute4x64_epi64(_mm256_sub_epi8(_mm256_avg_epu8(p, q), nTooHigh),
                                                 _MM_SHUFFLE(3, 1, 2, 0)));
  }
  BoxRow2x2Tail(pTop, pBottom, pOut, x, nOut);
}

#endif  // VEX_BOX_FILTER_AVX2

#ifdef VEX_BOX_FILTER_AVX512

// Box2x2 over sixteen output texels: a two-register permute picks the even and the odd texels
// in order, and one ternary-logic step forms (odd sum in either column) & (p ^ q).
__attribute__((target("avx512f,avx512bw"))) void BoxRow2x2Avx512(const DWORD* pTop,
                                                                 const DWORD* pBottom, DWORD* pOut,
                                                                 UINT nOut) {
  const __m512i nEven = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i nOdd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  const __m512i nOnes = _mm512_set1_epi8(1);
  UINT x = 0;
  for (; x + 16 <= nOut; x += 16) {
    const __m512i nTopLeft = _mm512_loadu_si512(pTop + 2 * x);
    const __m512i nTopRight = _mm512_loadu_si512(pTop + 2 * x + 16);
    const __m512i nBottomLeft = _mm512_loadu_si512(pBottom + 2 * x);
    const __m512i nBottomRight = _mm512_loadu_si512(pBottom + 2 * x + 16);
    const __m512i nAverageLeft = _mm512_avg_epu8(nTopLeft, nBottomLeft);
    const __m512i nAverageRight = _mm512_avg_epu8(nTopRight, nBottomRight);
    const __m512i nOddLeft = _mm512_xor_si512(nTopLeft, nBottomLeft);
    const __m512i nOddRight = _mm512_xor_si512(nTopRight, nBottomRight);
    const __m512i p = _mm512_permutex2var_epi32(nAverageLeft, nEven, nAverageRight);
    const __m512i q = _mm512_permutex2var_epi32(nAverageLeft, nOdd, nAverageRight);
    const __m512i nOddEven = _mm512_permutex2var_epi32(nOddLeft, nEven, nOddRight);
    const __m512i nOddOdd = _mm512_permutex2var_epi32(nOddLeft, nOdd, nOddRight);
    // (a | b) & c as a truth table: (0xF0 | 0xCC) & 0xAA.
    const __m512i nTooHigh = _mm512_and_si512(
        _mm512_ternarylogic_epi32(nOddEven, nOddOdd, _mm512_xor_si512(p, q), 0xA8), nOnes);
    _mm512_storeu_si512(pOut + x, _mm512_sub_epi8(_mm512_avg_epu8(p, q), nTooHigh));
  }
  // A row narrower than 16 has at most 8 texels left, which the 128-bit steps finish.
  BoxRow2x2Tail(pTop, pBottom, pOut, x, nOut);
}

#endif  // VEX_BOX_FILTER_AVX512

#if defined(VEX_BOX_FILTER_AVX2)
// The widest 2 x 2 row this CPU runs, picked on first use.
BoxRowFn PickBoxRow2x2() {
#ifdef VEX_BOX_FILTER_AVX512
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    return BoxRow2x2Avx512;
#endif
#ifdef VEX_BOX_FILTER_AVX2
  if (__builtin_cpu_supports("avx2")) return BoxRow2x2Avx2;
#endif
  return BoxRow2x2;
}
#endif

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
#if defined(VEX_BOX_FILTER_AVX2)
  static const BoxRowFn pBoxRow2x2 = PickBoxRow2x2();
#else
  // One row routine for every CPU: no choice to make, and no guarded static (which the
  // Windows builds' runtimes would have to provide).
  const BoxRowFn pBoxRow2x2 = BoxRow2x2;
#endif
  for (UINT y = 0; y < dst.Height(); ++y) {
    const DWORD* pTop = src.Row(y * nStepY);
    const DWORD* pBottom = src.Row(y * nStepY + nStepY - 1);
    DWORD* pOut = dst.Row(y);
    if (nStepX == 2 && nStepY == 2) {
      pBoxRow2x2(pTop, pBottom, pOut, dst.Width());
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
