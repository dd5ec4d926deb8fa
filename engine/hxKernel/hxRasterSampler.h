// hxRasterSampler: texture reads for the reference device: wrap addressing, point and
// bilinear filters, mip-level choice from the screen-space footprint of a pixel.
//
// The arithmetic, which tests rely on:
// - Texel centres are at (i + 0.5) / width. POINT takes the texel that contains the sample.
// - LINEAR snaps the sample to 1/256 texel, weights the four neighbours by
//   wx * wy (each 0..256, summing to 65536) and rounds each channel to nearest, ties up:
//   (sum of texel * weight + 32768) >> 16. A sample that lands on a texel centre therefore
//   returns that texel unchanged.
// - The level of detail is log2 of the longer of the two screen-space derivative vectors in
//   level-0 texels. lod <= 0 is magnification: the mag filter on level 0. Otherwise the min
//   filter, on level 0 (mip NONE or no chain), on level floor(lod + 0.5) (mip POINT), or on
//   levels floor(lod) and floor(lod) + 1 blended by the fraction snapped to 1/256 and rounded
//   to nearest, ties up (mip LINEAR). Levels past the last one use the last one.
// - Wrap addressing takes u - floor(u) (likewise v); NaN and infinite coordinates read as 0.
// - No texture bound reads as 0xFFFFFFFF, opaque white.
#pragma once

#include <windows.h>

class hxTexture;

class hxRasterSampler {
 public:
  // pTexture may be null. Filters are D3DTEXF values; NONE and any unknown value count as
  // POINT for min and mag, as NONE for mip.
  void Bind(const hxTexture* pTexture, DWORD nMinFilter, DWORD nMagFilter, DWORD nMipFilter);

  // Whether SampleSpan needs real footprints: false when min and mag filter agree and no mip
  // level can be chosen, so that derivatives need not be computed.
  bool NeedsLod() const { return m_bNeedsLod; }
  // Level 0's size, to turn uv derivatives into texels.
  float Width() const { return m_fWidth; }
  float Height() const { return m_fHeight; }

  // Texels for n samples. pRho2 (read only when NeedsLod) holds the squared length of the
  // longer derivative vector of each sample, in level-0 texels, nRho2Stride floats apart (0:
  // one value for the whole span).
  void SampleSpan(int n, const float* pU, const float* pV, const float* pRho2, int nRho2Stride,
                  DWORD* pOut) const;

  // One level as the filters (in the .cpp) read it.
  struct Level {
    const DWORD* pPixels;
    int nWidth;
    int nHeight;
    float fWidth;
    float fHeight;
    // For LINEAR: sample * 256 - 128 (to texel centres), + one period (to stay positive before
    // truncating) and + 0.5 (to round).
    float fScaleU, fOffsetU, fScaleV, fOffsetV;
  };

 private:
  enum { kMipNone, kMipPoint, kMipLinear };
  // kMaxSide 8192 gives 14 levels.
  static constexpr int kMaxLevels = 16;
  // SampleSpan blends a second level through a buffer of this many texels at a time.
  static constexpr int kMaxSpan = 64;

  // Which level or pair of levels a footprint reads, and with which filter.
  struct Choice {
    const Level* pLevel;
    const Level* pNext;  // null: pLevel alone; else blended nFraction / 256 towards it
    DWORD nFraction;
    bool bLinear;
  };
  Choice Choose(float fRho2) const;

  Level m_aLevels[kMaxLevels];
  int m_nLevels = 0;
  float m_fWidth = 1.0f;
  float m_fHeight = 1.0f;
  bool m_bMinLinear = false;
  bool m_bMagLinear = false;
  int m_nMip = kMipNone;
  bool m_bNeedsLod = false;
};
