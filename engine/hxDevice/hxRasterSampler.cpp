// hxRasterSampler: the per-draw binding of a texture and its filters, and the filters, four
// samples at a time in SSE2 (16-bit lanes for the texel arithmetic) with a scalar fallback
// that gives the same bits.
#include "hxRasterSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <d3d8.h>

#include "hxRasterSimd.h"

namespace {

using Level = hxRasterSampler::Level;
using Choice = hxRasterSampler::Choice;
constexpr int kMaxSpan = hxRasterSampler::kMaxSpan;

// The position inside one period, [0, 1); NaN and infinities read as 0. Floors by truncation:
// without SSE4.1 std::floor is a long sequence.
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

// Sample positions as the filters take them: for LINEAR in 1/256 texel from the centre of
// texel 0, wrapped into [0, 256 * width); for POINT the texel, in [0, width). Per axis.
// Both from a coordinate already wrapped.
HX_RASTER_INLINE int LinearPosition(float f, float fScale, float fOffset, int nPeriod) {
  const int n = static_cast<int>(f * fScale + fOffset);
  // n lies in [period - 128, 2 * period - 128]: one period too far, or -1/2 texel wrapped.
  return n >= nPeriod ? n - nPeriod : n;
}

HX_RASTER_INLINE int PointPosition(float f, float fSize, int nSize) {
  const int n = static_cast<int>(f * fSize);
  // A wrapped value just below 1 can round up to the full size.
  return n >= nSize ? nSize - 1 : n;
}

// (sum of texel * weight + 32768) >> 16 per channel, wx = fx / 256 towards t10 and t11.
HX_RASTER_INLINE DWORD Bilinear(DWORD t00, DWORD t10, DWORD t01, DWORD t11, DWORD fx, DWORD fy) {
  const DWORD w00 = (256 - fx) * (256 - fy);
  const DWORD w10 = fx * (256 - fy);
  const DWORD w01 = (256 - fx) * fy;
  const DWORD w11 = fx * fy;
  DWORD nOut = 0;
  for (int nShift = 0; nShift < 32; nShift += 8) {
    const DWORD n = ((t00 >> nShift) & 0xFFu) * w00 + ((t10 >> nShift) & 0xFFu) * w10 +
                    ((t01 >> nShift) & 0xFFu) * w01 + ((t11 >> nShift) & 0xFFu) * w11;
    nOut |= ((n + 32768) >> 16) << nShift;
  }
  return nOut;
}

HX_RASTER_INLINE DWORD LinearTexel(const Level& l, int su, int sv) {
  const int x0 = su >> 8;
  const int y0 = sv >> 8;
  const int x1 = x0 + 1 == l.nWidth ? 0 : x0 + 1;
  const int y1 = y0 + 1 == l.nHeight ? 0 : y0 + 1;
  const DWORD* pRow0 = l.pPixels + y0 * l.nWidth;
  const DWORD* pRow1 = l.pPixels + y1 * l.nWidth;
  return Bilinear(pRow0[x0], pRow0[x1], pRow1[x0], pRow1[x1], static_cast<DWORD>(su & 255),
                  static_cast<DWORD>(sv & 255));
}

// a * (256 - f) + b * f per channel, rounded to nearest, ties up; f in 0..256.
HX_RASTER_INLINE DWORD Lerp(DWORD a, DWORD b, DWORD f) {
  const DWORD g = 256 - f;
  const DWORD rb = ((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8;
  const DWORD ag = ((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u;
  return (rb & 0xFF00FFu) | (ag & 0xFF00FF00u);
}

// Rounds n up to whole groups of four.
constexpr int Padded(int n) { return (n + 3) & ~3; }

#if HX_RASTER_SSE2

// Wrap of four floats, the same bits as Wrap.
HX_RASTER_INLINE __m128 Wrap4(__m128 f) {
  const __m128 kAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 kOne = _mm_set1_ps(1.0f);
  const __m128 bInRange = _mm_cmplt_ps(_mm_and_ps(f, kAbs), _mm_set1_ps(8388608.0f));
  __m128 fFloor = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
  fFloor = _mm_sub_ps(fFloor, _mm_and_ps(_mm_cmpgt_ps(fFloor, f), kOne));
  const __m128 fWrapped = _mm_sub_ps(f, fFloor);
  const __m128 bBelowOne = _mm_cmplt_ps(fWrapped, kOne);
  const __m128 fOut = _mm_or_ps(_mm_and_ps(bBelowOne, fWrapped),
                                _mm_andnot_ps(bBelowOne, _mm_set1_ps(0.99999994f)));
  return _mm_and_ps(fOut, bInRange);
}

#endif

// Wrap of n coordinates (n a multiple of 4 with SSE2).
void WrapAll(int n, const float* pF, float* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  for (; i < n; i += 4) _mm_store_ps(pOut + i, Wrap4(_mm_load_ps(pF + i)));
#endif
  for (; i < n; ++i) pOut[i] = Wrap(pF[i]);
}

// Positions of n samples from wrapped float coordinates, for one axis of one level.
void LinearPositions(int n, const float* pF, float fScale, float fOffset, int nPeriod, int* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  const __m128 vScale = _mm_set1_ps(fScale);
  const __m128 vOffset = _mm_set1_ps(fOffset);
  const __m128i vPeriod = _mm_set1_epi32(nPeriod);
  const __m128i vLast = _mm_set1_epi32(nPeriod - 1);
  for (; i < n; i += 4) {
    const __m128 f = _mm_load_ps(pF + i);
    const __m128i p = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, vScale), vOffset));
    const __m128i bOver = _mm_cmpgt_epi32(p, vLast);
    _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i),
                    _mm_sub_epi32(p, _mm_and_si128(bOver, vPeriod)));
  }
#endif
  for (; i < n; ++i) pOut[i] = LinearPosition(pF[i], fScale, fOffset, nPeriod);
}

void PointPositions(int n, const float* pF, float fSize, int nSize, int* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  const __m128 vSize = _mm_set1_ps(fSize);
  const __m128i vLast = _mm_set1_epi32(nSize - 1);
  for (; i < n; i += 4) {
    const __m128i p = _mm_cvttps_epi32(_mm_mul_ps(_mm_load_ps(pF + i), vSize));
    const __m128i bOver = _mm_cmpgt_epi32(p, vLast);
    _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i),
                    _mm_or_si128(_mm_andnot_si128(bOver, p), _mm_and_si128(bOver, vLast)));
  }
#endif
  for (; i < n; ++i) pOut[i] = PointPosition(pF[i], fSize, nSize);
}

using RowAxis = hxRasterSampler::RowAxis;

#if HX_RASTER_EXACT_UV
// Floor division and the remainder in [0, nDen), nDen > 0.
void DivideFloor(hxRasterInt128 n, std::int64_t nDen, hxRasterInt128* pQuotient,
                 std::int64_t* pRest) {
  hxRasterInt128 q = n / nDen;
  hxRasterInt128 r = n - q * nDen;
  if (r < 0) {
    r += nDen;
    q -= 1;
  }
  *pQuotient = q;
  *pRest = static_cast<std::int64_t>(r);
}

std::int64_t Modulo(hxRasterInt128 n, std::int64_t nPeriod) {
  hxRasterInt128 r = n % nPeriod;
  if (r < 0) r += nPeriod;
  return static_cast<std::int64_t>(r);
}

// Positions floor(value * nScale + nOffset / 2) in a period of nScale along the row from px,
// value = p at (px + i, py): (nScale * N * 2 + nOffset * nDen) / (2 * nDen), N = nA px + ...
// The caller has checked that the value stays below 2^23, so nothing here overflows.
RowAxis SetUpRowAxis(const hxRasterExactPlane& p, int px, int py, std::int64_t nScale,
                     int nOffset) {
  const hxRasterInt128 n = p.nA * px + p.nB * py + p.nC;
  const std::int64_t nDen = 2 * p.nDen;
  hxRasterInt128 q;
  RowAxis a;
  DivideFloor(2 * nScale * n + static_cast<hxRasterInt128>(nOffset) * p.nDen, nDen, &q, &a.nRest);
  a.nPos = Modulo(q, nScale);
  DivideFloor(2 * nScale * p.nA, nDen, &q, &a.nRestStep);
  a.nPosStep = Modulo(q, nScale);
  DivideFloor(8 * nScale * p.nA, nDen, &q, &a.nRestStep4);
  a.nPosStep4 = Modulo(q, nScale);
  a.nDen = nDen;
  a.nPeriod = nScale;
  return a;
}
#endif

// One sample on: the remainder's overflow carries into the position. Branch-free, since the
// carry follows the fraction and no predictor guesses it.
HX_RASTER_INLINE void Step(RowAxis& r) {
  r.nRest += r.nRestStep;
  const std::int64_t nCarry = r.nRest >= r.nDen ? 1 : 0;
  r.nRest -= r.nDen & -nCarry;
  r.nPos += r.nPosStep + nCarry;
  r.nPos -= r.nPeriod & -static_cast<std::int64_t>(r.nPos >= r.nPeriod);
}

// n samples on at once, for small denominators (n * step then fits easily).
HX_RASTER_INLINE void Advance(RowAxis& r, int n) {
  const std::int64_t nRest = r.nRest + n * r.nRestStep;
  r.nRest = nRest % r.nDen;
  r.nPos = (r.nPos + n * r.nPosStep + nRest / r.nDen) % r.nPeriod;
}

// Below this a remainder plus a step stays below 2^31: signed 32-bit lanes compare it.
constexpr std::int64_t kSmallDen = std::int64_t{1} << 30;

// n positions along a row axis, which moves on by n; nPad - n more follow for padding.
void RowPositions(int n, int nPad, RowAxis* pAxis, int* pOut) {
  RowAxis& a = *pAxis;
  if (a.nPosStep == 0 && a.nRestStep == 0) {
    // Constant along the row (a quad's v, for one).
    for (int i = 0; i < nPad; ++i) pOut[i] = static_cast<int>(a.nPos);
    return;
  }
#if HX_RASTER_SSE2
  if (a.nDen < kSmallDen) {
    // Four walks side by side, lane j on samples j, j + 4, ..., each stepping four at once.
    alignas(16) int aPos[4];
    alignas(16) int aRest[4];
    RowAxis r = a;
    for (int j = 0; j < 4; ++j) {
      aPos[j] = static_cast<int>(r.nPos);
      aRest[j] = static_cast<int>(r.nRest);
      Step(r);
    }
    const __m128i vDen = _mm_set1_epi32(static_cast<int>(a.nDen));
    const __m128i vDenLast = _mm_set1_epi32(static_cast<int>(a.nDen - 1));
    const __m128i vPeriod = _mm_set1_epi32(static_cast<int>(a.nPeriod));
    const __m128i vPeriodLast = _mm_set1_epi32(static_cast<int>(a.nPeriod - 1));
    const __m128i vRestStep = _mm_set1_epi32(static_cast<int>(a.nRestStep4));
    const __m128i vPosStep = _mm_set1_epi32(static_cast<int>(a.nPosStep4));
    const auto Next = [&](__m128i& pos, __m128i& rest) {
      rest = _mm_add_epi32(rest, vRestStep);
      const __m128i bCarry = _mm_cmpgt_epi32(rest, vDenLast);
      rest = _mm_sub_epi32(rest, _mm_and_si128(bCarry, vDen));
      pos = _mm_sub_epi32(_mm_add_epi32(pos, vPosStep), bCarry);
      pos = _mm_sub_epi32(pos, _mm_and_si128(_mm_cmpgt_epi32(pos, vPeriodLast), vPeriod));
    };
    __m128i pos = _mm_load_si128(reinterpret_cast<const __m128i*>(aPos));
    __m128i rest = _mm_load_si128(reinterpret_cast<const __m128i*>(aRest));
    // A second walk four samples ahead, so that two carry chains run side by side.
    __m128i pos4 = pos;
    __m128i rest4 = rest;
    Next(pos4, rest4);
    const auto Next8 = [&](__m128i& p8, __m128i& r8) {
      Next(p8, r8);
      Next(p8, r8);
    };
    // Sample n, where the walk goes on next time, is in lane n % 4 of group n / 4.
    const int nLastGroup = n & ~3;
    const auto Keep = [&](int nAt, __m128i p, __m128i q) {
      if (nAt != nLastGroup) return;
      _mm_store_si128(reinterpret_cast<__m128i*>(aPos), p);
      _mm_store_si128(reinterpret_cast<__m128i*>(aRest), q);
    };
    int i = 0;
    for (; i + 8 <= nPad; i += 8) {
      Keep(i, pos, rest);
      Keep(i + 4, pos4, rest4);
      _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i), pos);
      _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i + 4), pos4);
      Next8(pos, rest);
      Next8(pos4, rest4);
    }
    if (i < nPad) {
      Keep(i, pos, rest);
      _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i), pos);
      Next(pos, rest);
      i += 4;
    }
    Keep(i, pos, rest);
    a.nPos = aPos[n & 3];
    a.nRest = aRest[n & 3];
    return;
  }
#endif
  for (int i = 0; i < n; ++i) {
    pOut[i] = static_cast<int>(a.nPos);
    Step(a);
  }
  RowAxis after = a;
  for (int i = n; i < nPad; ++i) {
    pOut[i] = static_cast<int>(after.nPos);
    Step(after);
  }
}

#if HX_RASTER_SSE2
// Horizontal weights by sub-texel position f: 256 - f in four lanes, then f in four.
struct WeightTable {
  alignas(16) short aWeights[256][8];
  WeightTable() {
    for (int f = 0; f < 256; ++f) {
      for (int i = 0; i < 4; ++i) {
        aWeights[f][i] = static_cast<short>(256 - f);
        aWeights[f][4 + i] = static_cast<short>(f);
      }
    }
  }
};
const WeightTable kWeights;

// Bilinear texels of n samples on one texel row pair (sv the same for all): each sample's two
// neighbours are side by side in memory, one 64-bit load per row, and the vertical weights are
// the same for all, so the vertical pass comes first. Same sums, same bits.
void LinearTexelsOnRow(const Level& l, int n, const int* pSu, int sv, DWORD* pOut) {
  const int y0 = sv >> 8;
  const int y1 = y0 + 1 == l.nHeight ? 0 : y0 + 1;
  const DWORD* pRow0 = l.pPixels + y0 * l.nWidth;
  const DWORD* pRow1 = l.pPixels + y1 * l.nWidth;
  const __m128i wy1 = _mm_set1_epi16(static_cast<short>(sv & 255));
  const __m128i wy0 = _mm_sub_epi16(_mm_set1_epi16(256), wy1);
  const __m128i kLow = _mm_set1_epi16(0xFF);
  const int nLast = l.nWidth - 1;
  const auto Columns = [&](int x) {
    const __m128i t0 = hxLow16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pRow0 + x)));
    const __m128i t1 = hxLow16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pRow1 + x)));
    return _mm_add_epi16(_mm_mullo_epi16(t0, wy0), _mm_mullo_epi16(t1, wy1));
  };
  for (int i = 0; i < n; i += 2) {
    const int s0 = pSu[i];
    const int s1 = pSu[i + 1];
    const int x0 = s0 >> 8;
    const int x1 = s1 >> 8;
    if (x0 == nLast || x1 == nLast) {
      // The right neighbour wraps to column 0, elsewhere in memory.
      pOut[i] = LinearTexel(l, s0, sv);
      pOut[i + 1] = LinearTexel(l, s1, sv);
      continue;
    }
    const __m128i v0 = Columns(x0);
    const __m128i v1 = Columns(x1);
    const __m128i w0 =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.aWeights[s0 & 255]));
    const __m128i w1 =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.aWeights[s1 & 255]));
    const __m128i p0 = _mm_mullo_epi16(_mm_srli_epi16(v0, 8), w0);
    const __m128i p1 = _mm_mullo_epi16(_mm_srli_epi16(v1, 8), w1);
    const __m128i q0 = _mm_mullo_epi16(_mm_and_si128(v0, kLow), w0);
    const __m128i q1 = _mm_mullo_epi16(_mm_and_si128(v1, kLow), w1);
    const __m128i p = _mm_add_epi16(_mm_unpacklo_epi64(p0, p1), _mm_unpackhi_epi64(p0, p1));
    const __m128i q = _mm_add_epi16(_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1));
    const __m128i r = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(q, 8)), _mm_set1_epi16(128)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + i), _mm_packus_epi16(r, r));
  }
}
#endif

#if HX_RASTER_SSE2
// Four pixels' texel pairs p[pIndex[j]], p[pIndex[j] + 1], one 8-byte load each: the left
// texels into *pLeft, the right ones into *pRight, in lane order.
HX_RASTER_INLINE void GatherPairs4(const DWORD* p, const int* pIndex, __m128i* pLeft,
                                   __m128i* pRight) {
  const auto Pair = [p](int n) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n)); };
  // l0 l1 r0 r1 and l2 l3 r2 r3.
  const __m128i a = _mm_shuffle_epi32(_mm_unpacklo_epi64(Pair(pIndex[0]), Pair(pIndex[1])), 0xD8);
  const __m128i b = _mm_shuffle_epi32(_mm_unpacklo_epi64(Pair(pIndex[2]), Pair(pIndex[3])), 0xD8);
  *pLeft = _mm_unpacklo_epi64(a, b);
  *pRight = _mm_unpackhi_epi64(a, b);
}
#endif

// Bilinear texels of n samples at positions pSu, pSv (see LinearPosition).
void LinearTexels(const Level& l, int n, const int* pSu, const int* pSv, DWORD* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  const __m128i kByte = _mm_set1_epi32(255);
  const __m128i kOne = _mm_set1_epi32(1);
  const __m128i vWidth = _mm_set1_epi32(l.nWidth);
  const __m128i vHeight = _mm_set1_epi32(l.nHeight);
  const DWORD* p = l.pPixels;
  alignas(16) int aIndex[16];
  for (; i < n; i += 4) {
    const __m128i su = _mm_load_si128(reinterpret_cast<const __m128i*>(pSu + i));
    const __m128i sv = _mm_load_si128(reinterpret_cast<const __m128i*>(pSv + i));
    const __m128i x0 = _mm_srai_epi32(su, 8);
    const __m128i y0 = _mm_srai_epi32(sv, 8);
    __m128i x1 = _mm_add_epi32(x0, kOne);
    __m128i y1 = _mm_add_epi32(y0, kOne);
    x1 = _mm_andnot_si128(_mm_cmpeq_epi32(x1, vWidth), x1);
    y1 = _mm_andnot_si128(_mm_cmpeq_epi32(y1, vHeight), y1);
    // Rows and width are below 2^15, so one 16-bit multiply-add gives y * width.
    const __m128i r0 = _mm_madd_epi16(y0, vWidth);
    const __m128i r1 = _mm_madd_epi16(y1, vWidth);
    _mm_store_si128(reinterpret_cast<__m128i*>(aIndex), _mm_add_epi32(r0, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(aIndex + 8), _mm_add_epi32(r1, x0));
    __m128i t00, t10, t01, t11;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_setzero_si128())) == 0) {
      // No sample wraps to column 0: each row's two texels lie side by side.
      GatherPairs4(p, aIndex, &t00, &t10);
      GatherPairs4(p, aIndex + 8, &t01, &t11);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(aIndex + 4), _mm_add_epi32(r0, x1));
      _mm_store_si128(reinterpret_cast<__m128i*>(aIndex + 12), _mm_add_epi32(r1, x1));
      t00 = hxGather4(p, aIndex);
      t10 = hxGather4(p, aIndex + 4);
      t01 = hxGather4(p, aIndex + 8);
      t11 = hxGather4(p, aIndex + 12);
    }
    const __m128i fx = _mm_and_si128(su, kByte);
    const __m128i fy = _mm_and_si128(sv, kByte);
    _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i), hxBilinear4(t00, t10, t01, t11, fx, fy));
  }
#endif
  for (; i < n; ++i) pOut[i] = LinearTexel(l, pSu[i], pSv[i]);
}

void PointTexels(const Level& l, int n, const int* pX, const int* pY, DWORD* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  const __m128i vWidth = _mm_set1_epi32(l.nWidth);
  alignas(16) int aIndex[4];
  for (; i < n; i += 4) {
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(pX + i));
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(pY + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(aIndex),
                    _mm_add_epi32(_mm_madd_epi16(y, vWidth), x));
    _mm_store_si128(reinterpret_cast<__m128i*>(pOut + i), hxGather4(l.pPixels, aIndex));
  }
#endif
  for (; i < n; ++i) pOut[i] = l.pPixels[pY[i] * l.nWidth + pX[i]];
}

// pOut = Lerp(pOut, pNext, f) for n texels, f per texel (pFraction) or one for all.
void LerpTexels(int n, const DWORD* pNext, const DWORD* pFraction, DWORD nFraction, DWORD* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  for (; i < n; i += 4) {
    const __m128i f = pFraction != nullptr
                          ? _mm_load_si128(reinterpret_cast<const __m128i*>(pFraction + i))
                          : _mm_set1_epi32(static_cast<int>(nFraction));
    __m128i* pTo = reinterpret_cast<__m128i*>(pOut + i);
    _mm_store_si128(pTo, hxLerp4(_mm_load_si128(pTo),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(pNext + i)), f));
  }
#endif
  for (; i < n; ++i) pOut[i] = Lerp(pOut[i], pNext[i], pFraction ? pFraction[i] : nFraction);
}

// Texels of n samples from one level with one filter, from wrapped float coordinates.
void FilterFloat(const Level& l, bool bLinear, int n, const float* pU, const float* pV,
                 DWORD* pOut) {
  alignas(16) int aX[kMaxSpan];
  alignas(16) int aY[kMaxSpan];
  if (bLinear) {
    LinearPositions(n, pU, l.fScaleU, l.fOffsetU, l.nWidth * 256, aX);
    LinearPositions(n, pV, l.fScaleV, l.fOffsetV, l.nHeight * 256, aY);
    LinearTexels(l, n, aX, aY, pOut);
  } else {
    PointPositions(n, pU, l.fWidth, l.nWidth, aX);
    PointPositions(n, pV, l.fHeight, l.nHeight, aY);
    PointTexels(l, n, aX, aY, pOut);
  }
}

// A debugging knob for scripts/conformance.sh, which renders each case again with the level of
// detail moved by a bias that another correct device's estimate may differ by: HX_RASTER_LOD_BIAS
// (levels, |bias| <= 4) multiplies the squared scale factor by 4^bias. Unset, it is 1.
float LodBiasScale() {
  static const float fScale = [] {
    const char* pValue = std::getenv("HX_RASTER_LOD_BIAS");
    if (pValue == nullptr) return 1.0f;
    char* pEnd = nullptr;
    const float fBias = std::strtof(pValue, &pEnd);
    if (pEnd == pValue || *pEnd != '\0' || !(std::fabs(fBias) <= 4.0f)) return 1.0f;
    return std::exp2(2.0f * fBias);
  }();
  return fScale;
}

}  // namespace

void hxRasterSampler::Bind(const hxRasterTexture& texture, DWORD nMinFilter, DWORD nMagFilter,
                           DWORD nMipFilter) {
  m_nLevels = 0;
  m_bNeedsLod = false;
  m_fWidth = m_fHeight = 1.0f;
  m_bMinLinear = nMinFilter == D3DTEXF_LINEAR;
  m_bMagLinear = nMagFilter == D3DTEXF_LINEAR;
  m_nMip = nMipFilter == D3DTEXF_POINT    ? kMipPoint
           : nMipFilter == D3DTEXF_LINEAR ? kMipLinear
                                          : kMipNone;
  UINT nLevels = texture.nLevels < hxRasterMaxLevels ? texture.nLevels : hxRasterMaxLevels;
  for (UINT i = 0; i < nLevels; ++i) {
    const hxRasterLevel& in = texture.aLevels[i];
    // A level the filters cannot address reads the whole texture as not bound.
    if (in.pPixels == nullptr || in.nWidth == 0 || in.nHeight == 0 || in.nWidth > kMaxSide ||
        in.nHeight > kMaxSide) {
      return;
    }
    Level& l = m_aLevels[i];
    l.pPixels = in.pPixels;
    l.nWidth = static_cast<int>(in.nWidth);
    l.nHeight = static_cast<int>(in.nHeight);
    l.fWidth = static_cast<float>(l.nWidth);
    l.fHeight = static_cast<float>(l.nHeight);
    l.fScaleU = l.fWidth * 256.0f;
    l.fOffsetU = l.fScaleU - 127.5f;
    l.fScaleV = l.fHeight * 256.0f;
    l.fOffsetV = l.fScaleV - 127.5f;
  }
  m_nLevels = static_cast<int>(nLevels);
  if (m_nLevels == 0) return;
  // Without a chain the mip filter has nothing to choose from.
  if (m_nLevels == 1) m_nMip = kMipNone;
  m_fWidth = m_aLevels[0].fWidth;
  m_fHeight = m_aLevels[0].fHeight;
  m_bNeedsLod = m_bMinLinear != m_bMagLinear || m_nMip != kMipNone;
  m_fLodScale = LodBiasScale();
}

namespace {

// The level of detail by table. Both results are steps that only ever go up with fRho2, and a
// positive float's bits order as its values do, so each step is the first float bit pattern
// at which std::log2 reaches it, found once by bisection with std::log2 itself: the table
// gives the same bits as the logarithm on whatever library this is built with.
constexpr int kTopLevel = static_cast<int>(hxRasterMaxLevels) - 1;
// Exponents 0 .. kLodExponents - 1 (fRho2 in [1, 2^30)); from 2^30 on lod >= kTopLevel.
constexpr int kLodExponents = 2 * kTopLevel;
constexpr std::uint32_t kOneBits = 0x3F800000u;

inline std::uint32_t Bits(float f) {
  std::uint32_t n;
  std::memcpy(&n, &f, sizeof n);
  return n;
}
inline float FromBits(std::uint32_t n) {
  float f;
  std::memcpy(&f, &n, sizeof f);
  return f;
}

// What Choose computed per sample before the tables: the reference the tables are made from.
unsigned LogLodCode(float fRho2) {
  const float fLod = 0.5f * std::log2(fRho2);
  if (!(fLod < static_cast<float>(kTopLevel))) return 256u * kTopLevel;
  const int nLevel = static_cast<int>(fLod);
  const unsigned nFraction =
      static_cast<unsigned>((fLod - static_cast<float>(nLevel)) * 256.0f + 0.5f);
  return 256u * static_cast<unsigned>(nLevel) + nFraction;
}
int LogPointLod(float fRho2) {
  const float fLevel = 0.5f * std::log2(fRho2) + 0.5f;
  return fLevel < static_cast<float>(kTopLevel) ? static_cast<int>(fLevel) : kTopLevel;
}

struct LodTables {
  // Per exponent and top 8 bits of the mantissa, a bucket in which LodCode steps at most once
  // (the steps lie at least 1/185 of the mantissa apart): the code at its start in the high
  // 16 bits, the low 15 mantissa bits at which it steps up by one in the low 16 (0x8000: no
  // step). kSlow marks a bucket the rule does not fit, which takes the logarithm; none
  // should.
  static constexpr std::uint32_t kSlow = 0xFFFFu;
  std::uint32_t aCode[kLodExponents][256];
  // The first bits at which PointLod reaches n, for n = 0 .. kTopLevel, and one past.
  std::uint32_t aPointFrom[kTopLevel + 2];

  // The first bits in [nLow, nHigh] at which f reaches nTarget; f(nHigh) >= nTarget.
  template <typename F>
  static std::uint32_t FirstAt(F f, std::uint32_t nLow, std::uint32_t nHigh, long nTarget) {
    while (nLow < nHigh) {
      const std::uint32_t nMid = nLow + (nHigh - nLow) / 2;
      if (static_cast<long>(f(FromBits(nMid))) >= nTarget) {
        nHigh = nMid;
      } else {
        nLow = nMid + 1;
      }
    }
    return nLow;
  }

  LodTables() {
    for (int e = 0; e < kLodExponents; ++e) {
      for (std::uint32_t nBucket = 0; nBucket < 256; ++nBucket) {
        const std::uint32_t nFirst =
            ((127u + static_cast<std::uint32_t>(e)) << 23) | (nBucket << 15);
        const std::uint32_t nLast = nFirst | 0x7FFFu;
        const unsigned nCode = LogLodCode(FromBits(nFirst));
        const unsigned nEnd = LogLodCode(FromBits(nLast));
        std::uint32_t nStep = 0x8000u;
        if (nEnd == nCode + 1) {
          nStep = FirstAt(LogLodCode, nFirst, nLast, static_cast<long>(nEnd)) & 0x7FFFu;
        } else if (nEnd != nCode) {
          nStep = kSlow;
        }
        aCode[e][nBucket] = (static_cast<std::uint32_t>(nCode) << 16) | nStep;
      }
    }
    aPointFrom[0] = 0;
    const std::uint32_t nTop = (127u + kLodExponents) << 23;
    for (int n = 1; n <= kTopLevel; ++n) aPointFrom[n] = FirstAt(LogPointLod, kOneBits, nTop, n);
    aPointFrom[kTopLevel + 1] = 0xFFFFFFFFu;
  }
};

HX_RASTER_INLINE const LodTables& Tables() {
  static const LodTables tables;
  return tables;
}

HX_RASTER_INLINE unsigned TableLodCode(float fRho2) {
  const std::uint32_t nBits = Bits(fRho2);
  const std::uint32_t nExponent = (nBits >> 23) - 127u;
  if (nExponent >= static_cast<std::uint32_t>(kLodExponents)) return 256u * kTopLevel;
  const std::uint32_t nEntry = Tables().aCode[nExponent][(nBits >> 15) & 0xFFu];
  const std::uint32_t nStep = nEntry & 0xFFFFu;
  if (nStep == LodTables::kSlow) return LogLodCode(fRho2);
  return (nEntry >> 16) + ((nBits & 0x7FFFu) >= nStep ? 1u : 0u);
}

HX_RASTER_INLINE int TablePointLod(float fRho2) {
  const std::uint32_t nBits = Bits(fRho2);
  const std::uint32_t nExponent = (nBits >> 23) - 127u;
  if (nExponent >= static_cast<std::uint32_t>(kLodExponents)) return kTopLevel;
  // The level changes near the odd exponents, 2^(2n - 1): within one of the neighbour.
  const std::uint32_t* pFrom = Tables().aPointFrom;
  int n = static_cast<int>((nExponent + 1) >> 1);
  if (nBits >= pFrom[n + 1]) {
    ++n;
  } else if (nBits < pFrom[n]) {
    --n;
  }
  return n;
}

}  // namespace

unsigned hxRasterSampler::LodCode(float fRho2) { return TableLodCode(fRho2); }

int hxRasterSampler::PointLod(float fRho2) { return TablePointLod(fRho2); }

HX_RASTER_INLINE unsigned hxRasterSampler::KeyOf(float fRho2) const {
  fRho2 *= m_fLodScale;
  // Written so that NaN counts as magnification.
  if (!m_bNeedsLod || !(fRho2 > 1.0f)) return kMagnified;
  if (m_nMip == kMipNone) return 0;
  if (m_nMip == kMipPoint) return static_cast<unsigned>(TablePointLod(fRho2));
  return TableLodCode(fRho2);
}

HX_RASTER_INLINE hxRasterSampler::Choice hxRasterSampler::ChooseKey(unsigned nKey) const {
  if (nKey == kMagnified) return Choice{&m_aLevels[0], nullptr, 0, m_bMagLinear};
  if (m_nMip == kMipNone) return Choice{&m_aLevels[0], nullptr, 0, m_bMinLinear};
  const int nLast = m_nLevels - 1;
  if (m_nMip == kMipPoint) {
    const int nLevel = std::min(static_cast<int>(nKey), nLast);
    return Choice{&m_aLevels[nLevel], nullptr, 0, m_bMinLinear};
  }
  // A code of 256 * nLast or more is the last level alone: a fraction that rounds up to 256
  // below it reads the next level alone too.
  if (nKey >= 256u * static_cast<unsigned>(nLast)) {
    return Choice{&m_aLevels[nLast], nullptr, 0, m_bMinLinear};
  }
  const int nLevel = static_cast<int>(nKey >> 8);
  const DWORD nFraction = nKey & 0xFFu;
  if (nFraction == 0) return Choice{&m_aLevels[nLevel], nullptr, 0, m_bMinLinear};
  return Choice{&m_aLevels[nLevel], &m_aLevels[nLevel + 1], nFraction, m_bMinLinear};
}

hxRasterSampler::Choice hxRasterSampler::Choose(float fRho2) const {
  return ChooseKey(KeyOf(fRho2));
}

void hxRasterSampler::SampleSpan(int n, const float* pU, const float* pV, const float* pRho2,
                                 const Choice& c, DWORD* pOut) const {
  const int nPad = Padded(n);
  // Wrapped once, for every level the samples read.
  alignas(16) float aU[kMaxSpan];
  alignas(16) float aV[kMaxSpan];
  WrapAll(nPad, pU, aU);
  WrapAll(nPad, pV, aV);
  pU = aU;
  pV = aV;
  alignas(16) DWORD aNext[kMaxSpan];
  if (pRho2 == nullptr) {
    FilterFloat(*c.pLevel, c.bLinear, nPad, pU, pV, pOut);
    if (c.pNext == nullptr) return;
    FilterFloat(*c.pNext, c.bLinear, nPad, pU, pV, aNext);
    LerpTexels(nPad, aNext, nullptr, c.nFraction, pOut);
    return;
  }
  // Each sample its own choice: runs of samples on the same level (and filter) go through the
  // filters together. Within a run every sample is blended towards the next level by its own
  // fraction; one that reads its level alone has fraction 0 there, and the blend gives its
  // texel back unchanged, so a run need not break where the fraction falls to 0.
  alignas(16) DWORD aFraction[kMaxSpan];
  // Per sample: level * 2 + 1 for the linear filter, + 0 for point.
  alignas(16) int aRun[kMaxSpan];
  RunsOf(n, pRho2, aRun, aFraction);
  for (int i = n; i < nPad; ++i) aFraction[i] = 0;
  alignas(16) DWORD aTexels[kMaxSpan];
  const int nLast = m_nLevels - 1;
  for (int i0 = 0; i0 < n;) {
    const int nRun = aRun[i0];
    int i1 = i0 + 1;
    DWORD nAnyFraction = aFraction[i0];
    while (i1 < n && aRun[i1] == nRun) nAnyFraction |= aFraction[i1++];
    const int nLevel = nRun >> 1;
    const bool bLinear = (nRun & 1) != 0;
    // The filters work on whole groups of four, so the run is filtered from the group it
    // starts in. A run that starts a group is written in place: what it writes past its end
    // belongs to runs still to come (or is padding). Otherwise only its own samples are kept.
    const int nBase = i0 & ~3;
    const int nCount = Padded(i1) - nBase;
    DWORD* pTo = (i0 & 3) == 0 ? pOut : aTexels;
    FilterFloat(m_aLevels[nLevel], bLinear, nCount, pU + nBase, pV + nBase, pTo + nBase);
    if (nAnyFraction != 0 && nLevel < nLast) {
      FilterFloat(m_aLevels[nLevel + 1], bLinear, nCount, pU + nBase, pV + nBase, aNext + nBase);
      LerpTexels(nCount, aNext + nBase, aFraction + nBase, 0, pTo + nBase);
    }
    if (pTo != pOut) {
      const int nKeep = i1 == n ? nPad : i1;
      // The filters above wrote these through pTo.
      // cppcheck-suppress uninitvar
      for (int i = i0; i < nKeep; ++i) pOut[i] = aTexels[i];
    }
    i0 = i1;
  }
}

// The run key (see SampleSpan) and blend fraction of n samples by their own footprints, as
// ChooseKey chooses for each.
void hxRasterSampler::RunsOf(int n, const float* pRho2, int* pRun, DWORD* pFraction) const {
  int i = 0;
#if HX_RASTER_SSE2
  if (m_bNeedsLod && m_nMip == kMipLinear) {
    // ChooseKey's choice as lanes of run keys and fractions.
    const int nMag = m_bMagLinear ? 1 : 0;
    const int nMin = m_bMinLinear ? 1 : 0;
    const unsigned nLast = static_cast<unsigned>(m_nLevels - 1);
    // TableLodCode four samples at a time; a group with a bucket the table does not fit (none
    // should have one) is left to the loop below.
    const std::uint32_t* pCode = &Tables().aCode[0][0];
    const __m128 vScale = _mm_set1_ps(m_fLodScale);
    const __m128 vOne = _mm_set1_ps(1.0f);
    const __m128i vExponents = _mm_set1_epi32(kLodExponents);
    const __m128i vTop = _mm_set1_epi32(256 * kTopLevel);
    const __m128i vLastCode = _mm_set1_epi32(static_cast<int>(256 * nLast));
    const __m128i vLast = _mm_set1_epi32(static_cast<int>(nLast));
    const __m128i vMag = _mm_set1_epi32(nMag);
    const __m128i vMin = _mm_set1_epi32(nMin);
    const __m128i vLow15 = _mm_set1_epi32(0x7FFF);
    const __m128i vLow16 = _mm_set1_epi32(0xFFFF);
    const __m128i vByte = _mm_set1_epi32(0xFF);
    const __m128i vSlow = _mm_set1_epi32(static_cast<int>(LodTables::kSlow));
    alignas(16) int aIndex[4];
    for (; i + 4 <= n; i += 4) {
      const __m128 fRho2 = _mm_mul_ps(_mm_loadu_ps(pRho2 + i), vScale);
      // Written so that NaN counts as magnification.
      const __m128i bMin = _mm_castps_si128(_mm_cmpgt_ps(fRho2, vOne));
      const __m128i nBits = _mm_castps_si128(fRho2);
      // Above 1 the exponent is 0 or more; elsewhere the lane is not used.
      const __m128i nExponent = _mm_sub_epi32(_mm_srli_epi32(nBits, 23), _mm_set1_epi32(127));
      const __m128i bTop = _mm_cmpgt_epi32(nExponent, _mm_sub_epi32(vExponents, _mm_set1_epi32(1)));
      const __m128i bTable = _mm_andnot_si128(bTop, bMin);
      const __m128i nBucket = _mm_and_si128(_mm_srli_epi32(nBits, 15), vByte);
      _mm_store_si128(reinterpret_cast<__m128i*>(aIndex),
                      _mm_and_si128(bTable, _mm_add_epi32(_mm_slli_epi32(nExponent, 8), nBucket)));
      const __m128i nEntry =
          _mm_set_epi32(static_cast<int>(pCode[aIndex[3]]), static_cast<int>(pCode[aIndex[2]]),
                        static_cast<int>(pCode[aIndex[1]]), static_cast<int>(pCode[aIndex[0]]));
      const __m128i nStep = _mm_and_si128(nEntry, vLow16);
      if (_mm_movemask_epi8(_mm_and_si128(bTable, _mm_cmpeq_epi32(nStep, vSlow))) != 0) break;
      // The code at the bucket's start, plus one from its step on.
      const __m128i bStepped = _mm_cmpgt_epi32(nStep, _mm_and_si128(nBits, vLow15));
      const __m128i nTableCode =
          _mm_add_epi32(_mm_srli_epi32(nEntry, 16), _mm_andnot_si128(bStepped, _mm_set1_epi32(1)));
      const __m128i nCode =
          _mm_or_si128(_mm_and_si128(bTable, nTableCode), _mm_and_si128(bTop, vTop));
      // A code of 256 * nLast or more is the last level alone; magnification level 0 alone.
      const __m128i bLastAlone =
          _mm_cmpgt_epi32(nCode, _mm_sub_epi32(vLastCode, _mm_set1_epi32(1)));
      const __m128i nLevel =
          _mm_and_si128(bMin, _mm_or_si128(_mm_and_si128(bLastAlone, vLast),
                                           _mm_andnot_si128(bLastAlone, _mm_srli_epi32(nCode, 8))));
      const __m128i nFraction =
          _mm_and_si128(_mm_andnot_si128(bLastAlone, bMin), _mm_and_si128(nCode, vByte));
      const __m128i nFilter = _mm_or_si128(_mm_and_si128(bMin, vMin), _mm_andnot_si128(bMin, vMag));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pRun + i),
                       _mm_add_epi32(_mm_add_epi32(nLevel, nLevel), nFilter));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pFraction + i), nFraction);
    }
  }
#endif
  for (; i < n; ++i) {
    const Choice c = ChooseKey(KeyOf(pRho2[i]));
    pRun[i] = static_cast<int>(c.pLevel - m_aLevels) * 2 + (c.bLinear ? 1 : 0);
    pFraction[i] = c.nFraction;
  }
}

bool hxRasterSampler::StartRow(const Choice& c, const hxRasterExactPlane& u,
                               const hxRasterExactPlane& v, int px, int py, int nCount,
                               Row* pRow) const {
#if HX_RASTER_EXACT_UV
  // The range check on both ends of the row (the values are linear along it); NaN cannot
  // occur in exact planes.
  const auto InRange = [&](const hxRasterExactPlane& p) {
    const double fDen = static_cast<double>(p.nDen);
    const double fFirst = static_cast<double>(p.nA * px + p.nB * py + p.nC) / fDen;
    const double fLast = static_cast<double>(p.nA * (px + nCount - 1) + p.nB * py + p.nC) / fDen;
    return std::fabs(fFirst) < 8388608.0 && std::fabs(fLast) < 8388608.0;
  };
  if (!InRange(u) || !InRange(v)) return false;
  const Level* aLevels[2] = {c.pLevel, c.pNext};
  for (int i = 0; i < 2 && aLevels[i] != nullptr; ++i) {
    const Level& l = *aLevels[i];
    // LINEAR: sub-texels from the centre of texel 0, rounded to nearest, i.e. floor(value *
    // 256 * size - 127.5); POINT: texels, floor(value * size).
    const std::int64_t nScaleU = c.bLinear ? 256 * std::int64_t{l.nWidth} : l.nWidth;
    const std::int64_t nScaleV = c.bLinear ? 256 * std::int64_t{l.nHeight} : l.nHeight;
    const int nOffset = c.bLinear ? -255 : 0;
    pRow->aAxes[i][0] = SetUpRowAxis(u, px, py, nScaleU, nOffset);
    pRow->aAxes[i][1] = SetUpRowAxis(v, px, py, nScaleV, nOffset);
  }
  return true;
#else
  (void)c, (void)u, (void)v, (void)px, (void)py, (void)nCount, (void)pRow;
  return false;
#endif
}

void hxRasterSampler::SkipRow(const Choice& c, int n, Row* pRow) {
  const int nLevels = c.pNext != nullptr ? 2 : 1;
  for (int i = 0; i < nLevels; ++i) {
    for (RowAxis& a : pRow->aAxes[i]) {
      if (a.nDen < kSmallDen) {
        Advance(a, n);
      } else {
        for (int k = 0; k < n; ++k) Step(a);
      }
    }
  }
}

void hxRasterSampler::SampleRow(const Choice& c, int n, Row* pRow, DWORD* pOut) const {
  const int nPad = Padded(n);
  alignas(16) int aX[kMaxSpan];
  alignas(16) int aY[kMaxSpan];
  alignas(16) DWORD aNext[kMaxSpan];
  const Level* aLevels[2] = {c.pLevel, c.pNext};
  DWORD* aTo[2] = {pOut, aNext};
  for (int i = 0; i < 2 && aLevels[i] != nullptr; ++i) {
    RowAxis& v = pRow->aAxes[i][1];
    RowPositions(n, nPad, &pRow->aAxes[i][0], aX);
#if HX_RASTER_SSE2
    if (c.bLinear && v.nPosStep == 0 && v.nRestStep == 0) {
      // v is the same all along the row (a quad's rows, for one).
      LinearTexelsOnRow(*aLevels[i], nPad, aX, static_cast<int>(v.nPos), aTo[i]);
      continue;
    }
#endif
    RowPositions(n, nPad, &v, aY);
    if (c.bLinear) {
      LinearTexels(*aLevels[i], nPad, aX, aY, aTo[i]);
    } else {
      PointTexels(*aLevels[i], nPad, aX, aY, aTo[i]);
    }
  }
  if (c.pNext != nullptr) LerpTexels(nPad, aNext, nullptr, c.nFraction, pOut);
}
