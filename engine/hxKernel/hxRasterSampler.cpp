// hxRasterSampler: the per-draw binding of a texture and its filters, and the filters.
#include "hxRasterSampler.h"

#include <cmath>

#include <d3d8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hxTexture.h"

// The filters must inline into the span loops; as calls they cost more than their arithmetic.
#if defined(__GNUC__)
#define HX_RASTER_INLINE inline __attribute__((always_inline))
#else
#define HX_RASTER_INLINE inline
#endif

namespace {

using Level = hxRasterSampler::Level;

// The position inside one period, [0, 1); NaN and infinities read as 0. Floors by truncation:
// without SSE4.1 std::floor is a long sequence, and this runs twice per texel.
HX_RASTER_INLINE float Wrap(float f) {
  // From 2^23 on every float is an integer, and the position is 0.
  if (!(std::fabs(f) < 8388608.0f)) return 0.0f;
  float fFloor = static_cast<float>(static_cast<int>(f));
  if (fFloor > f) fFloor -= 1.0f;
  // Exact, except that a tiny negative f rounds up to 1: it lies just before the end of the
  // period, so it takes the last position below 1.
  const float fWrapped = f - fFloor;
  return fWrapped < 1.0f ? fWrapped : 0.99999994f;
}

HX_RASTER_INLINE DWORD Point(const Level& l, float u, float v) {
  int x = static_cast<int>(Wrap(u) * l.fWidth);
  int y = static_cast<int>(Wrap(v) * l.fHeight);
  // A wrapped value just below 1 can round up to the full size.
  if (x >= l.nWidth) x = l.nWidth - 1;
  if (y >= l.nHeight) y = l.nHeight - 1;
  return l.pPixels[y * l.nWidth + x];
}

#if defined(__SSE2__)
// Horizontal weights pair up each channel of t00 with the same channel of t10 (pmaddwd; both
// sides fit 16 bits); the vertical pass runs in float, where every sum of texel * weight
// (below 2^24) is an exact integer. Same result as the scalar formula, bit for bit.
HX_RASTER_INLINE DWORD Bilinear(DWORD t00, DWORD t10, DWORD t01, DWORD t11, DWORD fx, DWORD fy) {
  const __m128i kZero = _mm_setzero_si128();
  const __m128i row0 =
      _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t00)),
                                          _mm_cvtsi32_si128(static_cast<int>(t10))),
                        kZero);
  const __m128i row1 =
      _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t01)),
                                          _mm_cvtsi32_si128(static_cast<int>(t11))),
                        kZero);
  const __m128i wx = _mm_set1_epi32(static_cast<int>((fx << 16) | (256 - fx)));
  const __m128 h0 = _mm_cvtepi32_ps(_mm_madd_epi16(row0, wx));
  const __m128 h1 = _mm_cvtepi32_ps(_mm_madd_epi16(row1, wx));
  const __m128 sum = _mm_add_ps(_mm_mul_ps(h0, _mm_set1_ps(static_cast<float>(256 - fy))),
                                _mm_mul_ps(h1, _mm_set1_ps(static_cast<float>(fy))));
  const __m128i r = _mm_srli_epi32(_mm_add_epi32(_mm_cvttps_epi32(sum), _mm_set1_epi32(32768)), 16);
  const __m128i r16 = _mm_packs_epi32(r, r);
  return static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(r16, r16)));
}
#else
// Blue and red (or green and alpha) 32 bits apart, so that no weighted sum reaches the
// neighbouring channel.
HX_RASTER_INLINE unsigned long long Spread(DWORD t) {
  return (t & 0xFFu) | (static_cast<unsigned long long>(t & 0xFF0000u) << 16);
}

HX_RASTER_INLINE DWORD Bilinear(DWORD t00, DWORD t10, DWORD t01, DWORD t11, DWORD fx, DWORD fy) {
  const DWORD w00 = (256 - fx) * (256 - fy);
  const DWORD w10 = fx * (256 - fy);
  const DWORD w01 = (256 - fx) * fy;
  const DWORD w11 = fx * fy;
  const unsigned long long kRound = 0x0000800000008000ull;
  const unsigned long long rb =
      Spread(t00) * w00 + Spread(t10) * w10 + Spread(t01) * w01 + Spread(t11) * w11 + kRound;
  const unsigned long long ag = Spread(t00 >> 8) * w00 + Spread(t10 >> 8) * w10 +
                                Spread(t01 >> 8) * w01 + Spread(t11 >> 8) * w11 + kRound;
  return static_cast<DWORD>(((rb >> 16) & 0xFFu) | ((rb >> 32) & 0xFF0000u) |
                            ((ag >> 8) & 0xFF00u) | ((ag >> 24) & 0xFF000000u));
}
#endif

HX_RASTER_INLINE DWORD Linear(const Level& l, float u, float v) {
  const int su = static_cast<int>(Wrap(u) * l.fScaleU + l.fOffsetU);
  const int sv = static_cast<int>(Wrap(v) * l.fScaleV + l.fOffsetV);
  // su >> 8 lies in [w - 1, 2w - 1]: one period too far, or -1 wrapped to w - 1.
  int x0 = su >> 8;
  int y0 = sv >> 8;
  if (x0 >= l.nWidth) x0 -= l.nWidth;
  if (y0 >= l.nHeight) y0 -= l.nHeight;
  const int x1 = x0 + 1 == l.nWidth ? 0 : x0 + 1;
  const int y1 = y0 + 1 == l.nHeight ? 0 : y0 + 1;
  const DWORD* pRow0 = l.pPixels + y0 * l.nWidth;
  const DWORD* pRow1 = l.pPixels + y1 * l.nWidth;
  return Bilinear(pRow0[x0], pRow0[x1], pRow1[x0], pRow1[x1], static_cast<DWORD>(su & 255),
                  static_cast<DWORD>(sv & 255));
}

HX_RASTER_INLINE DWORD Filter(const Level& l, bool bLinear, float u, float v) {
  return bLinear ? Linear(l, u, v) : Point(l, u, v);
}

// a * (256 - f) + b * f per channel, rounded to nearest, ties up; f in 1..255.
HX_RASTER_INLINE DWORD Lerp(DWORD a, DWORD b, DWORD f) {
  const DWORD g = 256 - f;
  const DWORD rb = ((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8;
  const DWORD ag = ((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u;
  return (rb & 0xFF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace

void hxRasterSampler::Bind(const hxTexture* pTexture, DWORD nMinFilter, DWORD nMagFilter,
                           DWORD nMipFilter) {
  m_nLevels = 0;
  m_bNeedsLod = false;
  m_fWidth = m_fHeight = 1.0f;
  if (pTexture == nullptr || pTexture->LevelCount() == 0) return;
  m_bMinLinear = nMinFilter == D3DTEXF_LINEAR;
  m_bMagLinear = nMagFilter == D3DTEXF_LINEAR;
  m_nMip = nMipFilter == D3DTEXF_POINT    ? kMipPoint
           : nMipFilter == D3DTEXF_LINEAR ? kMipLinear
                                          : kMipNone;
  UINT nLevels = pTexture->LevelCount();
  if (nLevels > static_cast<UINT>(kMaxLevels)) nLevels = kMaxLevels;
  for (UINT i = 0; i < nLevels; ++i) {
    Level& l = m_aLevels[i];
    l.pPixels = pTexture->LevelPixels(i);
    l.nWidth = static_cast<int>(pTexture->LevelWidth(i));
    l.nHeight = static_cast<int>(pTexture->LevelHeight(i));
    l.fWidth = static_cast<float>(l.nWidth);
    l.fHeight = static_cast<float>(l.nHeight);
    l.fScaleU = l.fWidth * 256.0f;
    l.fOffsetU = l.fScaleU - 127.5f;
    l.fScaleV = l.fHeight * 256.0f;
    l.fOffsetV = l.fScaleV - 127.5f;
  }
  m_nLevels = static_cast<int>(nLevels);
  // Without a chain the mip filter has nothing to choose from.
  if (m_nLevels == 1) m_nMip = kMipNone;
  m_fWidth = m_aLevels[0].fWidth;
  m_fHeight = m_aLevels[0].fHeight;
  m_bNeedsLod = m_bMinLinear != m_bMagLinear || m_nMip != kMipNone;
}

hxRasterSampler::Choice hxRasterSampler::Choose(float fRho2) const {
  // Written so that NaN counts as magnification.
  if (!(fRho2 > 1.0f)) return Choice{&m_aLevels[0], nullptr, 0, m_bMagLinear};
  if (m_nMip == kMipNone) return Choice{&m_aLevels[0], nullptr, 0, m_bMinLinear};
  const float fLod = 0.5f * std::log2(fRho2);
  const int nLast = m_nLevels - 1;
  if (m_nMip == kMipPoint) {
    const float fLevel = fLod + 0.5f;
    const int nLevel = fLevel < static_cast<float>(nLast) ? static_cast<int>(fLevel) : nLast;
    return Choice{&m_aLevels[nLevel], nullptr, 0, m_bMinLinear};
  }
  if (!(fLod < static_cast<float>(nLast))) {
    return Choice{&m_aLevels[nLast], nullptr, 0, m_bMinLinear};
  }
  const int nLevel = static_cast<int>(fLod);
  const DWORD nFraction = static_cast<DWORD>((fLod - static_cast<float>(nLevel)) * 256.0f + 0.5f);
  if (nFraction == 0) return Choice{&m_aLevels[nLevel], nullptr, 0, m_bMinLinear};
  if (nFraction >= 256) return Choice{&m_aLevels[nLevel + 1], nullptr, 0, m_bMinLinear};
  return Choice{&m_aLevels[nLevel], &m_aLevels[nLevel + 1], nFraction, m_bMinLinear};
}

void hxRasterSampler::SampleSpan(int n, const float* pU, const float* pV, const float* pRho2,
                                 int nRho2Stride, DWORD* pOut) const {
  if (m_nLevels == 0) {
    for (int i = 0; i < n; ++i) pOut[i] = 0xFFFFFFFFu;
    return;
  }
  Choice c{&m_aLevels[0], nullptr, 0, m_bMagLinear};
  if (m_bNeedsLod) {
    if (nRho2Stride != 0) {
      for (int i = 0; i < n; ++i) {
        const Choice ci = Choose(pRho2[i]);
        const DWORD a = Filter(*ci.pLevel, ci.bLinear, pU[i], pV[i]);
        pOut[i] = ci.pNext == nullptr
                      ? a
                      : Lerp(a, Filter(*ci.pNext, ci.bLinear, pU[i], pV[i]), ci.nFraction);
      }
      return;
    }
    c = Choose(pRho2[0]);
  }
  // One choice for the whole span: tight loops with the filter decided once.
  const auto Run = [&](const Level& l, DWORD* pTo) {
    if (c.bLinear) {
      for (int i = 0; i < n; ++i) pTo[i] = Linear(l, pU[i], pV[i]);
    } else {
      for (int i = 0; i < n; ++i) pTo[i] = Point(l, pU[i], pV[i]);
    }
  };
  Run(*c.pLevel, pOut);
  if (c.pNext == nullptr) return;
  DWORD aNext[kMaxSpan];
  for (int i0 = 0; i0 < n; i0 += kMaxSpan) {
    const int nPart = n - i0 < kMaxSpan ? n - i0 : kMaxSpan;
    const Level& l = *c.pNext;
    if (c.bLinear) {
      for (int i = 0; i < nPart; ++i) aNext[i] = Linear(l, pU[i0 + i], pV[i0 + i]);
    } else {
      for (int i = 0; i < nPart; ++i) aNext[i] = Point(l, pU[i0 + i], pV[i0 + i]);
    }
    for (int i = 0; i < nPart; ++i) pOut[i0 + i] = Lerp(pOut[i0 + i], aNext[i], c.nFraction);
  }
}
