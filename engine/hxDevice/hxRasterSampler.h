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
// - Wrap addressing takes u - floor(u) (likewise v); NaN and infinite coordinates, and those
//   of 2^23 or more in size, read as 0.
// - No texture bound reads as 0xFFFFFFFF, opaque white.
// Coordinates reach the filters in one of two ways with the same rules: as floats, one per
// sample, or as exact fractions along a row (a triangle with one rhw), stepped in integers so
// that every sample position is the exact one, ties included.
#pragma once

#include <cstdint>

#include <windows.h>

#include "hxEngineApi.h"
#include "hxRasterState.h"
#include "hxRasterTriangle.h"

class hxRasterSampler {
 public:
  // The most samples one call takes. Every buffer a call reads or writes is 16-byte aligned
  // and holds n rounded up to a multiple of 4 entries, all of them initialised on the way in
  // (padding included): every step works on whole groups of four.
  static constexpr int kMaxSpan = 64;
  // Larger levels are not sampled: the texture then reads as not bound.
  static constexpr UINT kMaxSide = 8192;

  // Filters are D3DTEXF values; NONE and any unknown value count as POINT for min and mag, as
  // NONE for mip. The texels must stay unchanged until the last sample.
  void Bind(const hxRasterTexture& texture, DWORD nMinFilter, DWORD nMagFilter, DWORD nMipFilter);
  bool IsBound() const { return m_nLevels > 0; }

  // Whether the choice of level and filter depends on the footprint: false when min and mag
  // filter agree and no mip level can be chosen, so that derivatives need not be computed.
  bool NeedsLod() const { return m_bNeedsLod; }
  // Level 0's size, to turn uv derivatives into texels.
  float Width() const { return m_fWidth; }
  float Height() const { return m_fHeight; }

  // One level as the filters read it.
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
  // Which level or pair of levels a footprint reads, and with which filter.
  struct Choice {
    const Level* pLevel;
    const Level* pNext;  // null: pLevel alone; else blended nFraction / 256 towards it
    DWORD nFraction;
    bool bLinear;
  };
  // For a bound sampler. fRho2 is the squared length of the longer derivative vector in
  // level-0 texels; without NeedsLod any value gives the same choice.
  Choice Choose(float fRho2) const;
  // The level of detail of a footprint fRho2 > 1 (not NaN) as Choose reads it, from the
  // float's exponent and a table instead of a logarithm per sample, with exactly the results
  // of lod = 0.5f * std::log2(fRho2): LodCode is 256 * floor(lod) plus the fraction snapped
  // to 1/256 (0..256), PointLod floor(lod + 0.5f); both at most 256 * (kMaxLevels - 1) and
  // kMaxLevels - 1, which stand for every level from the last one on.
  HX_API static unsigned LodCode(float fRho2);
  HX_API static int PointLod(float fRho2);

  // Texels of n samples at pU[i], pV[i] (bound samplers only). With pRho2 each sample chooses
  // by its own footprint pRho2[i]; without, all take choice c. NaN coordinates are allowed.
  void SampleSpan(int n, const float* pU, const float* pV, const float* pRho2, const Choice& c,
                  DWORD* pOut) const;
  // A walk along pixels px, px + 1, ... of row py with exact coordinates u, v and choice c,
  // for the filters of each level c reads: per axis the sample position and the remainder of
  // its fraction.
  struct RowAxis {
    std::int64_t nPos, nRest, nPosStep, nRestStep, nDen, nPeriod;
    // The step of four samples at once, for walks in four lanes.
    std::int64_t nPosStep4, nRestStep4;
  };
  struct Row {
    RowAxis aAxes[2][2];  // [level: c.pLevel, c.pNext][u, v]
  };
  // Starts *pRow at pixel px of row py for nCount samples. False where u or v leaves the range
  // in which wrapping reads positions (2^23 and beyond read 0): SampleSpan with float
  // coordinates then takes the row.
  bool StartRow(const Choice& c, const hxRasterExactPlane& u, const hxRasterExactPlane& v, int px,
                int py, int nCount, Row* pRow) const;
  // Texels of the next n samples of the row, which moves on by n.
  void SampleRow(const Choice& c, int n, Row* pRow, DWORD* pOut) const;
  // Moves the row on by n samples without reading them.
  static void SkipRow(const Choice& c, int n, Row* pRow);

 private:
  enum { kMipNone, kMipPoint, kMipLinear };
  // What a footprint's choice depends on: kMagnified, or else 0 (no mip filter), the level
  // (mip POINT) or the LodCode (mip LINEAR). Equal keys give equal choices.
  static constexpr unsigned kMagnified = 0xFFFFFFFFu;
  unsigned KeyOf(float fRho2) const;
  Choice ChooseKey(unsigned nKey) const;
  void RunsOf(int n, const float* pRho2, int* pRun, DWORD* pFraction) const;
  static constexpr int kMaxLevels = static_cast<int>(hxRasterMaxLevels);

  Level m_aLevels[kMaxLevels];
  int m_nLevels = 0;
  float m_fWidth = 1.0f;
  float m_fHeight = 1.0f;
  bool m_bMinLinear = false;
  bool m_bMagLinear = false;
  int m_nMip = kMipNone;
  bool m_bNeedsLod = false;
  // The squared footprint's factor of the conformance knob HX_RASTER_LOD_BIAS; 1 without it.
  float m_fLodScale = 1.0f;
};
