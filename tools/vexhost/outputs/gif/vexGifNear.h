// vexGifNear: whether two colours lie within a tolerance of each other on every channel, the
// test the lossy GIF encoding makes for every string it weighs.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#define VEX_GIF_SSE2 1
#include <emmintrin.h>
#else
#define VEX_GIF_SSE2 0
#endif

// Colours are 0x00RRGGBB; the alpha byte is ignored. nTolerance 0 to 255.
class vexGifNear {
 public:
  explicit vexGifNear(int nTolerance)
      : m_nTolerance(nTolerance)
#if VEX_GIF_SSE2
        ,
        m_tolerance(_mm_set1_epi8(static_cast<char>(std::clamp(nTolerance, 0, 255))))
#endif
  {
  }
  bool operator()(std::uint32_t nA, std::uint32_t nB) const {
#if VEX_GIF_SSE2
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(nA));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(nB));
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    return (_mm_cvtsi128_si32(_mm_subs_epu8(diff, m_tolerance)) & 0xFFFFFF) == 0;
#else
    for (int nShift = 0; nShift < 24; nShift += 8) {
      const int nDiff =
          static_cast<int>((nA >> nShift) & 0xFFu) - static_cast<int>((nB >> nShift) & 0xFFu);
      if (nDiff > m_nTolerance || nDiff < -m_nTolerance) return false;
    }
    return true;
#endif
  }

 private:
  int m_nTolerance;
#if VEX_GIF_SSE2
  __m128i m_tolerance;
#endif
};
