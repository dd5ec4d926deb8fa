// hxRasterSimd: the SSE2 pieces the reference device's pixel steps share. Channels travel in
// 16-bit lanes, two pixels (b, g, r, a, b, g, r, a) to a register, where every product of two
// channels or of a channel and a weight of at most 256 fits exactly. Each helper gives the same
// bits as the scalar formula named beside it. Defining HX_RASTER_NO_SIMD builds the scalar
// code alone, on any processor.
#pragma once

#if defined(__GNUC__)
#define HX_RASTER_INLINE inline __attribute__((always_inline))
#else
#define HX_RASTER_INLINE inline
#endif

#if defined(__SSE2__) && !defined(HX_RASTER_NO_SIMD)
#define HX_RASTER_SSE2 1
#include <emmintrin.h>
#else
#define HX_RASTER_SSE2 0
#endif

#if HX_RASTER_SSE2

#include <windows.h>

// Four pixels from p[pIndex[0..3]], in lane order.
HX_RASTER_INLINE __m128i hxGather4(const DWORD* p, const int* pIndex) {
  return _mm_set_epi32(static_cast<int>(p[pIndex[3]]), static_cast<int>(p[pIndex[2]]),
                       static_cast<int>(p[pIndex[1]]), static_cast<int>(p[pIndex[0]]));
}

// Pixels 0, 1 and pixels 2, 3 of four, widened to 16-bit lanes.
HX_RASTER_INLINE __m128i hxLow16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
HX_RASTER_INLINE __m128i hxHigh16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
HX_RASTER_INLINE __m128i hxPack16(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// One value per pixel (four 32-bit lanes, each below 2^15) spread over the four channels of
// its pixel: pixels 0, 1 in *pLow, pixels 2, 3 in *pHigh.
HX_RASTER_INLINE void hxSpread4(__m128i v, __m128i* pLow, __m128i* pHigh) {
  const __m128i v16 = _mm_packs_epi32(v, v);
  const __m128i v2 = _mm_unpacklo_epi16(v16, v16);
  *pLow = _mm_unpacklo_epi32(v2, v2);
  *pHigh = _mm_unpackhi_epi32(v2, v2);
}

// Each pixel's alpha in all four of its lanes.
HX_RASTER_INLINE __m128i hxAlpha16(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// min(255, round(x / 255)) = min(255, (x + 127) / 255) per lane, for x the saturated 16-bit
// sum of exact products: below 255 * 255 the shifts divide exactly, and every larger x, or a
// sum that saturated, gives 255.
HX_RASTER_INLINE __m128i hxDiv255(__m128i x) {
  const __m128i y = _mm_adds_epu16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_adds_epu16(y, _mm_srli_epi16(y, 8)), 8);
}

// Bilinear filtering of two pixels: (t00 * w00 + t10 * w10 + t01 * w01 + t11 * w11 + 32768)
// >> 16 with wx0 + wx1 = wy0 + wy1 = 256. Each row's sum h = t0 * wx0 + t1 * wx1 is at most
// 255 * 256; with h = 256 hi + lo the exact total is 256 (hi0 * wy0 + hi1 * wy1) + (lo0 * wy0
// + lo1 * wy1), two sums that fit 16 bits again, and the rounded shift by 16 splits into
// (P + (Q >> 8) + 128) >> 8 without any carry lost.
HX_RASTER_INLINE __m128i hxBilinear2(__m128i t00, __m128i t10, __m128i t01, __m128i t11,
                                     __m128i wx0, __m128i wx1, __m128i wy0, __m128i wy1) {
  const __m128i kLow = _mm_set1_epi16(0xFF);
  const __m128i h0 = _mm_add_epi16(_mm_mullo_epi16(t00, wx0), _mm_mullo_epi16(t10, wx1));
  const __m128i h1 = _mm_add_epi16(_mm_mullo_epi16(t01, wx0), _mm_mullo_epi16(t11, wx1));
  const __m128i p = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(h0, 8), wy0),
                                  _mm_mullo_epi16(_mm_srli_epi16(h1, 8), wy1));
  const __m128i q = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(h0, kLow), wy0),
                                  _mm_mullo_epi16(_mm_and_si128(h1, kLow), wy1));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(q, 8)), _mm_set1_epi16(128)),
                        8);
}

// Four pixels' bilinear texels from their four neighbours and weights fx, fy (0..255 in
// 32-bit lanes) towards t10, t11 and t01, t11.
HX_RASTER_INLINE __m128i hxBilinear4(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128i fx,
                                     __m128i fy) {
  const __m128i k256 = _mm_set1_epi16(256);
  __m128i wx1Low, wx1High, wy1Low, wy1High;
  hxSpread4(fx, &wx1Low, &wx1High);
  hxSpread4(fy, &wy1Low, &wy1High);
  const __m128i lo =
      hxBilinear2(hxLow16(t00), hxLow16(t10), hxLow16(t01), hxLow16(t11),
                  _mm_sub_epi16(k256, wx1Low), wx1Low, _mm_sub_epi16(k256, wy1Low), wy1Low);
  const __m128i hi =
      hxBilinear2(hxHigh16(t00), hxHigh16(t10), hxHigh16(t01), hxHigh16(t11),
                  _mm_sub_epi16(k256, wx1High), wx1High, _mm_sub_epi16(k256, wy1High), wy1High);
  return hxPack16(lo, hi);
}

// (a * (256 - f) + b * f + 128) >> 8 per channel of four pixels, f (0..256) per pixel.
HX_RASTER_INLINE __m128i hxLerp4(__m128i a, __m128i b, __m128i f) {
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i k128 = _mm_set1_epi16(128);
  __m128i fLow, fHigh;
  hxSpread4(f, &fLow, &fHigh);
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hxLow16(a), _mm_sub_epi16(k256, fLow)),
                                  _mm_mullo_epi16(hxLow16(b), fLow)),
                    k128),
      8);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hxHigh16(a), _mm_sub_epi16(k256, fHigh)),
                                  _mm_mullo_epi16(hxHigh16(b), fHigh)),
                    k128),
      8);
  return hxPack16(lo, hi);
}

#endif
