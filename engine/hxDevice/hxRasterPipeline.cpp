// hxRasterPipeline: stage set-up per draw, and the per-pixel work of a span in steps over
// whole chunks: depth test, diffuse colour, per stage the texels and the ops, then the blend
// and the write. The steps that have SSE2 code (four pixels at a time) have a scalar sibling
// that gives the same bits; Configure chooses one path, and the steps take its table.
#include "hxRasterPipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hxRasterSimd.h"

namespace {

// Where a stage's arguments are found in the per-pixel table of inputs: the D3DTA values
// DIFFUSE 0, CURRENT 1, TEXTURE 2, TFACTOR 3 and SPECULAR 4 index it directly.
constexpr DWORD kArgCount = 5;
DWORD ArgIndex(DWORD nArg) {
  const DWORD n = nArg & D3DTA_SELECTMASK;
  return n < kArgCount ? n : DWORD{D3DTA_TFACTOR};
}

bool IsKnownOp(DWORD nOp) {
  switch (nOp) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
      return true;
    default:
      return false;
  }
}

bool UsesArg1(DWORD nOp) { return IsKnownOp(nOp) && nOp != D3DTOP_SELECTARG2; }
bool UsesArg2(DWORD nOp) { return IsKnownOp(nOp) && nOp != D3DTOP_SELECTARG1; }

// Which inputs a stage really reads, so that pixels compute only those.
struct StageReads {
  bool bCurrent, bDiffuse, bTexture;
};
StageReads ReadsOf(DWORD nColorOp, DWORD nColorArg1, DWORD nColorArg2, DWORD nAlphaOp,
                   DWORD nAlphaArg1, DWORD nAlphaArg2) {
  StageReads reads = {!IsKnownOp(nColorOp) || !IsKnownOp(nAlphaOp), false, false};
  const auto Note = [&reads](bool bUsed, DWORD nArg) {
    if (!bUsed) return;
    reads.bCurrent |= nArg == D3DTA_CURRENT;
    reads.bDiffuse |= nArg == D3DTA_DIFFUSE;
    reads.bTexture |= nArg == D3DTA_TEXTURE;
  };
  Note(UsesArg1(nColorOp), nColorArg1);
  Note(UsesArg2(nColorOp), nColorArg2);
  Note(UsesArg1(nAlphaOp), nAlphaArg1);
  Note(UsesArg2(nAlphaOp), nAlphaArg2);
  return reads;
}

bool IsKnownBlend(DWORD n) { return n >= D3DBLEND_ZERO && n <= D3DBLEND_SRCALPHASAT; }

constexpr int kChunk = hxRasterPipeline::kChunk;
constexpr int Padded(int n) { return (n + 3) & ~3; }

struct ConstantSpans {
  alignas(16) DWORD aWhite[kChunk];
  alignas(16) DWORD aBlack[kChunk];
  // Pixel offsets 0, 1, 2, ...: the live pixels of a chunk without depth test.
  alignas(16) int aIota[kChunk];
  ConstantSpans() {
    for (int i = 0; i < kChunk; ++i) {
      aWhite[i] = 0xFFFFFFFFu;
      aBlack[i] = 0;
      aIota[i] = i;
    }
  }
};
const ConstantSpans kConstants;

// A channel from an interpolated value, clamped (NaN reads as 0) and rounded to nearest.
inline DWORD ToChannel(float f) {
  const float fClamped = f > 0.0f ? (f < 255.0f ? f : 255.0f) : 0.0f;
  return static_cast<DWORD>(fClamped + 0.5f);
}

// min(255, (x + 127) / 255) for x up to 2 * 255 * 255, in shifts: exact over that range once
// clamped.
inline DWORD Div255Clamped(DWORD x) {
  const DWORD y = x + 128;
  const DWORD r = (y + (y >> 8)) >> 8;
  return r < 255 ? r : 255;
}

// The op of one channel, scalar.
inline DWORD CombineChannel(DWORD nOp, DWORD x, DWORD y) {
  switch (nOp) {
    case D3DTOP_SELECTARG1:
      return x;
    case D3DTOP_SELECTARG2:
      return y;
    case D3DTOP_MODULATE:
      return Div255Clamped(x * y);
    case D3DTOP_MODULATE2X:
      return Div255Clamped(2 * x * y);
    case D3DTOP_MODULATE4X:
      return Div255Clamped(4 * x * y);
    default:  // D3DTOP_ADD
      return std::min<DWORD>(255, x + y);
  }
}

// The factor of one channel (shift 0 blue .. 24 alpha), 0..255.
inline DWORD ChannelFactor(DWORD nBlend, DWORD s, DWORD d, int nShift) {
  switch (nBlend) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_SRCCOLOR:
      return (s >> nShift) & 0xFFu;
    case D3DBLEND_INVSRCCOLOR:
      return 255 - ((s >> nShift) & 0xFFu);
    case D3DBLEND_SRCALPHA:
      return s >> 24;
    case D3DBLEND_INVSRCALPHA:
      return 255 - (s >> 24);
    case D3DBLEND_DESTALPHA:
      return d >> 24;
    case D3DBLEND_INVDESTALPHA:
      return 255 - (d >> 24);
    case D3DBLEND_DESTCOLOR:
      return (d >> nShift) & 0xFFu;
    case D3DBLEND_INVDESTCOLOR:
      return 255 - ((d >> nShift) & 0xFFu);
    case D3DBLEND_SRCALPHASAT:
      return nShift == 24 ? 255 : std::min(s >> 24, 255 - (d >> 24));
    default:  // D3DBLEND_ONE
      return 255;
  }
}

inline DWORD BlendPixel(DWORD nSrcBlend, DWORD nDestBlend, DWORD nSrc, DWORD nDst) {
  DWORD nOut = 0;
  for (int nShift = 0; nShift < 32; nShift += 8) {
    const DWORD x = ((nSrc >> nShift) & 0xFFu) * ChannelFactor(nSrcBlend, nSrc, nDst, nShift) +
                    ((nDst >> nShift) & 0xFFu) * ChannelFactor(nDestBlend, nSrc, nDst, nShift);
    nOut |= Div255Clamped(x) << nShift;
  }
  return nOut;
}

#if HX_RASTER_SSE2

HX_RASTER_INLINE __m128i Load(const void* p) {
  return _mm_load_si128(static_cast<const __m128i*>(p));
}
HX_RASTER_INLINE void Store(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }

// ToChannel of four floats.
HX_RASTER_INLINE __m128i ToChannel4(__m128 f) {
  const __m128 fClamped = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(_mm_add_ps(fClamped, _mm_set1_ps(0.5f)));
}

// The op on two pixels' channels in 16-bit lanes (MODULATE and its multiples) or on four
// pixels' bytes (the others).
HX_RASTER_INLINE __m128i Modulate16(__m128i a, __m128i b, int nDoublings) {
  __m128i x = _mm_mullo_epi16(a, b);
  for (int i = 0; i < nDoublings; ++i) x = _mm_adds_epu16(x, x);
  return hxDiv255(x);
}

HX_RASTER_INLINE __m128i Combine4(DWORD nOp, __m128i a, __m128i b) {
  switch (nOp) {
    case D3DTOP_SELECTARG1:
      return a;
    case D3DTOP_SELECTARG2:
      return b;
    case D3DTOP_ADD:
      return _mm_adds_epu8(a, b);
    default: {
      const int nDoublings = nOp == D3DTOP_MODULATE2X ? 1 : nOp == D3DTOP_MODULATE4X ? 2 : 0;
      return hxPack16(Modulate16(hxLow16(a), hxLow16(b), nDoublings),
                      Modulate16(hxHigh16(a), hxHigh16(b), nDoublings));
    }
  }
}

// A blend factor for two pixels in 16-bit lanes.
HX_RASTER_INLINE __m128i Factor16(DWORD nBlend, __m128i s, __m128i d) {
  const __m128i k255 = _mm_set1_epi16(255);
  switch (nBlend) {
    case D3DBLEND_ZERO:
      return _mm_setzero_si128();
    case D3DBLEND_SRCCOLOR:
      return s;
    case D3DBLEND_INVSRCCOLOR:
      return _mm_sub_epi16(k255, s);
    case D3DBLEND_SRCALPHA:
      return hxAlpha16(s);
    case D3DBLEND_INVSRCALPHA:
      return _mm_sub_epi16(k255, hxAlpha16(s));
    case D3DBLEND_DESTALPHA:
      return hxAlpha16(d);
    case D3DBLEND_INVDESTALPHA:
      return _mm_sub_epi16(k255, hxAlpha16(d));
    case D3DBLEND_DESTCOLOR:
      return d;
    case D3DBLEND_INVDESTCOLOR:
      return _mm_sub_epi16(k255, d);
    case D3DBLEND_SRCALPHASAT: {
      const __m128i f = _mm_min_epi16(hxAlpha16(s), _mm_sub_epi16(k255, hxAlpha16(d)));
      // 255 in each pixel's alpha lane.
      const __m128i kAlphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
      return _mm_or_si128(_mm_andnot_si128(_mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), f),
                          kAlphaLanes);
    }
    default:  // D3DBLEND_ONE
      return k255;
  }
}

HX_RASTER_INLINE __m128i Blend16(DWORD nSrcBlend, DWORD nDestBlend, __m128i s, __m128i d) {
  const __m128i x = _mm_adds_epu16(_mm_mullo_epi16(s, Factor16(nSrcBlend, s, d)),
                                   _mm_mullo_epi16(d, Factor16(nDestBlend, s, d)));
  return hxDiv255(x);
}

// The plasma's blend, and the most common: source alpha over the target. Where all four
// pixels are opaque or all clear the equation gives the source or the target exactly.
// The target is read only when needed: opaque pixels overwrite it unread.
HX_RASTER_INLINE void BlendOver4(__m128i s, DWORD* pDst) {
  const __m128i kAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i a = _mm_and_si128(s, kAlpha);
  __m128i* pTo = reinterpret_cast<__m128i*>(pDst);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, kAlpha)) == 0xFFFF) {
    _mm_storeu_si128(pTo, s);
    return;
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return;
  const __m128i d = _mm_loadu_si128(pTo);
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i sLow = hxLow16(s), sHigh = hxHigh16(s);
  const __m128i fLow = hxAlpha16(sLow), fHigh = hxAlpha16(sHigh);
  const __m128i xLow = _mm_add_epi16(_mm_mullo_epi16(sLow, fLow),
                                     _mm_mullo_epi16(hxLow16(d), _mm_sub_epi16(k255, fLow)));
  const __m128i xHigh = _mm_add_epi16(_mm_mullo_epi16(sHigh, fHigh),
                                      _mm_mullo_epi16(hxHigh16(d), _mm_sub_epi16(k255, fHigh)));
  _mm_storeu_si128(pTo, hxPack16(hxDiv255(xLow), hxDiv255(xHigh)));
}

#endif

// A debugging knob for scripts/conformance.sh, which renders each case again the way a GPU
// estimates the derivatives for the level of detail: HX_RASTER_LOD_QUADS=1 replaces each
// pixel's exact derivatives by the finite differences over its aligned 2 x 2 block (right
// neighbour minus top-left, lower neighbour minus top-left, at pixel centres). Unset, off.
bool SharedDerivatives() {
  static const bool bOn = [] {
    const char* pValue = std::getenv("HX_RASTER_LOD_QUADS");
    return pValue != nullptr && pValue[0] == '1' && pValue[1] == '\0';
  }();
  return bOn;
}

void ShareDerivativesOver2x2(const hxRasterTriangle& t, int x0, int py, const int* pLive, int n,
                             float* pDuDx, float* pDvDx, float* pDuDy, float* pDvDy) {
  const auto UV = [&t](int x, int y, double* pU, double* pV) {
    const double q = t.At(hxAttrQ, x, y);
    *pU = t.At(hxAttrU, x, y) / q;
    *pV = t.At(hxAttrV, x, y) / q;
  };
  for (int j = 0; j < n; ++j) {
    const int x = (x0 + pLive[j]) & ~1;
    const int y = py & ~1;
    double u, v, uRight, vRight, uDown, vDown;
    UV(x, y, &u, &v);
    UV(x + 1, y, &uRight, &vRight);
    UV(x, y + 1, &uDown, &vDown);
    pDuDx[j] = static_cast<float>(uRight - u);
    pDvDx[j] = static_cast<float>(vRight - v);
    pDuDy[j] = static_cast<float>(uDown - u);
    pDvDy[j] = static_cast<float>(vDown - v);
  }
}

float Rho2(float fDuDx, float fDvDx, float fDuDy, float fDvDy, float w, float h) {
  const float xu = fDuDx * w, xv = fDvDx * h;
  const float yu = fDuDy * w, yv = fDvDy * h;
  return std::max(xu * xu + xv * xv, yu * yu + yv * yv);
}

}  // namespace

struct hxRasterChunk {
  const hxRasterTriangle* pTriangle;
  int x0, py;
  // Columns x0 .. x0 + n - 1; m of them pass the depth test, at offsets pLive[0 .. m - 1]
  // from x0, padded to nPad (a multiple of 4) with copies of the last one.
  int n = 0, m = 0, nPad = 0;
  const int* pLive = nullptr;
  // Whether the live pixels are the chunk's columns one after the other.
  bool bContiguous = false;
  // 1 / q, u and v, and their derivatives are computed when a step first needs them.
  bool bHaveInvQ = false;
  bool bHaveUV = false;
  bool bHaveDerivatives = false;
  alignas(16) int aLive[kChunk];
  alignas(16) float aInvQ[kChunk];
  alignas(16) float aU[kChunk];
  alignas(16) float aV[kChunk];
  alignas(16) float aDuDx[kChunk], aDvDx[kChunk], aDuDy[kChunk], aDvDy[kChunk];
  alignas(16) float aRho2[kChunk];
  alignas(16) DWORD aDiffuse[kChunk];
  // Stages sample into one of two buffers, never the one CURRENT may still point at.
  alignas(16) DWORD aTexel[2][kChunk];
  alignas(16) DWORD aCurrent[kChunk];
  alignas(16) DWORD aColor[kChunk];
  alignas(16) DWORD aAlpha[kChunk];

  // Attributes start exactly (in double) at the chunk's first pixel and move by multiples of
  // their step, so float error does not build up along the row.
  float Start(int nAttr) const {
    return static_cast<float>(pTriangle->At(static_cast<hxRasterAttribute>(nAttr), x0, py));
  }
  float Step(int nAttr) const { return static_cast<float>(pTriangle->aPlanes[nAttr].fDx); }
};

namespace {

// The steps that have vector code, each over nPad pixels (a multiple of 4) of a chunk. A
// path is a table of its own version of every one, which the pipeline's steps take as a
// template argument, so that the calls stay direct:
// - pInverseQ: 1 / (fStart + fStep * k) for the live offsets k.
// - pPerspective: (fStart + fStep * k) / q for the live offsets k.
// - pPackColor: pixels from their blue, green, red and alpha channels as interpolated.
// - pDerivatives: du/dx, dv/dx, du/dy, dv/dy of every live pixel, from u, v and 1 / q.
// - pFootprint: squared footprints (see Rho2) in a w x h level 0.
// - pCombine: the op on the channels nMask selects (0x00FFFFFF colour, 0xFF000000 alpha, or
//   all); other channels of the output are 0.
// - pBlend: pDst = blend of pSrc over pDst. pDst may be the target itself, at any alignment.

void InverseQScalar(float fStart, float fStep, const int* pLive, int nPad, float* pOut) {
  for (int j = 0; j < nPad; ++j) pOut[j] = 1.0f / (fStart + fStep * static_cast<float>(pLive[j]));
}

void PerspectiveScalar(float fStart, float fStep, const int* pLive, const float* pInvQ, int nPad,
                       float* pOut) {
  for (int j = 0; j < nPad; ++j)
    pOut[j] = (fStart + fStep * static_cast<float>(pLive[j])) * pInvQ[j];
}

void PackColorScalar(const float (*aChannel)[kChunk], int nPad, DWORD* pOut) {
  for (int j = 0; j < nPad; ++j) {
    pOut[j] = ToChannel(aChannel[0][j]) | (ToChannel(aChannel[1][j]) << 8) |
              (ToChannel(aChannel[2][j]) << 16) | (ToChannel(aChannel[3][j]) << 24);
  }
}

// The screen-space steps of Q, U and V over the triangle, as floats: what both derivative
// routines start from.
struct Slopes {
  float fQDx, fQDy, fUDx, fUDy, fVDx, fVDy;
};

Slopes SlopesOf(const hxRasterTriangle& t) {
  const hxRasterPlane* aPlanes = t.aPlanes;
  return {static_cast<float>(aPlanes[hxAttrQ].fDx), static_cast<float>(aPlanes[hxAttrQ].fDy),
          static_cast<float>(aPlanes[hxAttrU].fDx), static_cast<float>(aPlanes[hxAttrU].fDy),
          static_cast<float>(aPlanes[hxAttrV].fDx), static_cast<float>(aPlanes[hxAttrV].fDy)};
}

// u = U / Q, so du/dx = (dU/dx - u dQ/dx) / Q: exact at every pixel, as a perspective tunnel
// needs.
void DerivativesScalar(hxRasterChunk& c) {
  const Slopes d = SlopesOf(*c.pTriangle);
  const float fQDx = d.fQDx, fQDy = d.fQDy, fUDx = d.fUDx, fUDy = d.fUDy, fVDx = d.fVDx,
              fVDy = d.fVDy;
  for (int j = 0; j < c.nPad; ++j) {
    c.aDuDx[j] = (fUDx - c.aU[j] * fQDx) * c.aInvQ[j];
    c.aDvDx[j] = (fVDx - c.aV[j] * fQDx) * c.aInvQ[j];
    c.aDuDy[j] = (fUDy - c.aU[j] * fQDy) * c.aInvQ[j];
    c.aDvDy[j] = (fVDy - c.aV[j] * fQDy) * c.aInvQ[j];
  }
}

void FootprintScalar(const hxRasterChunk& c, float w, float h, float* pOut) {
  for (int j = 0; j < c.nPad; ++j)
    pOut[j] = Rho2(c.aDuDx[j], c.aDvDx[j], c.aDuDy[j], c.aDvDy[j], w, h);
}

void CombineScalar(DWORD nOp, const DWORD* a, const DWORD* b, DWORD nMask, int nPad, DWORD* pOut) {
  for (int i = 0; i < nPad; ++i) {
    DWORD nOut = 0;
    for (int nShift = 0; nShift < 32; nShift += 8) {
      nOut |= CombineChannel(nOp, (a[i] >> nShift) & 0xFFu, (b[i] >> nShift) & 0xFFu) << nShift;
    }
    pOut[i] = nOut & nMask;
  }
}

void BlendScalar(DWORD nSrcBlend, DWORD nDestBlend, const DWORD* pSrc, int nPad, DWORD* pDst) {
  for (int i = 0; i < nPad; ++i) pDst[i] = BlendPixel(nSrcBlend, nDestBlend, pSrc[i], pDst[i]);
}

struct ScalarKernels {
  static constexpr auto pInverseQ = InverseQScalar;
  static constexpr auto pPerspective = PerspectiveScalar;
  static constexpr auto pPackColor = PackColorScalar;
  static constexpr auto pDerivatives = DerivativesScalar;
  static constexpr auto pFootprint = FootprintScalar;
  static constexpr auto pCombine = CombineScalar;
  static constexpr auto pBlend = BlendScalar;
};

#if HX_RASTER_SSE2

HX_RASTER_INLINE __m128 Offsets4(const int* pLive) { return _mm_cvtepi32_ps(Load(pLive)); }

void InverseQSimd(float fStart, float fStep, const int* pLive, int nPad, float* pOut) {
  const __m128 vStart = _mm_set1_ps(fStart);
  const __m128 vStep = _mm_set1_ps(fStep);
  for (int j = 0; j < nPad; j += 4) {
    _mm_store_ps(pOut + j, _mm_div_ps(_mm_set1_ps(1.0f),
                                      _mm_add_ps(vStart, _mm_mul_ps(vStep, Offsets4(pLive + j)))));
  }
}

void PerspectiveSimd(float fStart, float fStep, const int* pLive, const float* pInvQ, int nPad,
                     float* pOut) {
  const __m128 vStart = _mm_set1_ps(fStart);
  const __m128 vStep = _mm_set1_ps(fStep);
  for (int j = 0; j < nPad; j += 4) {
    _mm_store_ps(pOut + j, _mm_mul_ps(_mm_add_ps(vStart, _mm_mul_ps(vStep, Offsets4(pLive + j))),
                                      _mm_load_ps(pInvQ + j)));
  }
}

void PackColorSimd(const float (*aChannel)[kChunk], int nPad, DWORD* pOut) {
  for (int j = 0; j < nPad; j += 4) {
    const __m128i b = ToChannel4(_mm_load_ps(aChannel[0] + j));
    const __m128i g = ToChannel4(_mm_load_ps(aChannel[1] + j));
    const __m128i r = ToChannel4(_mm_load_ps(aChannel[2] + j));
    const __m128i a = ToChannel4(_mm_load_ps(aChannel[3] + j));
    Store(pOut + j, _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                                 _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24))));
  }
}

// (fPlane - uv * fQ) * invQ, as DerivativesScalar.
HX_RASTER_INLINE __m128 Derivative4(float fPlane, __m128 uv, float fQ, __m128 invQ) {
  return _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(fPlane), _mm_mul_ps(uv, _mm_set1_ps(fQ))), invQ);
}

void DerivativesSimd(hxRasterChunk& c) {
  const Slopes d = SlopesOf(*c.pTriangle);
  const float fQDx = d.fQDx, fQDy = d.fQDy, fUDx = d.fUDx, fUDy = d.fUDy, fVDx = d.fVDx,
              fVDy = d.fVDy;
  for (int j = 0; j < c.nPad; j += 4) {
    const __m128 u = _mm_load_ps(c.aU + j);
    const __m128 v = _mm_load_ps(c.aV + j);
    const __m128 invQ = _mm_load_ps(c.aInvQ + j);
    _mm_store_ps(c.aDuDx + j, Derivative4(fUDx, u, fQDx, invQ));
    _mm_store_ps(c.aDvDx + j, Derivative4(fVDx, v, fQDx, invQ));
    _mm_store_ps(c.aDuDy + j, Derivative4(fUDy, u, fQDy, invQ));
    _mm_store_ps(c.aDvDy + j, Derivative4(fVDy, v, fQDy, invQ));
  }
}

void FootprintSimd(const hxRasterChunk& c, float w, float h, float* pOut) {
  const __m128 vw = _mm_set1_ps(w);
  const __m128 vh = _mm_set1_ps(h);
  for (int j = 0; j < c.nPad; j += 4) {
    const __m128 xu = _mm_mul_ps(_mm_load_ps(c.aDuDx + j), vw);
    const __m128 xv = _mm_mul_ps(_mm_load_ps(c.aDvDx + j), vh);
    const __m128 yu = _mm_mul_ps(_mm_load_ps(c.aDuDy + j), vw);
    const __m128 yv = _mm_mul_ps(_mm_load_ps(c.aDvDy + j), vh);
    // std::max(a, b) is b > a ? b : a, which is maxps with b first.
    _mm_store_ps(pOut + j, _mm_max_ps(_mm_add_ps(_mm_mul_ps(yu, yu), _mm_mul_ps(yv, yv)),
                                      _mm_add_ps(_mm_mul_ps(xu, xu), _mm_mul_ps(xv, xv))));
  }
}

void CombineSimd(DWORD nOp, const DWORD* a, const DWORD* b, DWORD nMask, int nPad, DWORD* pOut) {
  const __m128i vMask = _mm_set1_epi32(static_cast<int>(nMask));
  for (int i = 0; i < nPad; i += 4) {
    Store(pOut + i, _mm_and_si128(Combine4(nOp, Load(a + i), Load(b + i)), vMask));
  }
}

void BlendSimd(DWORD nSrcBlend, DWORD nDestBlend, const DWORD* pSrc, int nPad, DWORD* pDst) {
  const auto LoadDst = [pDst](int j) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDst + j));
  };
  const auto StoreDst = [pDst](int j, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + j), v);
  };
  if (nSrcBlend == D3DBLEND_SRCALPHA && nDestBlend == D3DBLEND_INVSRCALPHA) {
    for (int i = 0; i < nPad; i += 4) BlendOver4(Load(pSrc + i), pDst + i);
    return;
  }
  for (int i = 0; i < nPad; i += 4) {
    const __m128i s = Load(pSrc + i);
    const __m128i d = LoadDst(i);
    StoreDst(i, hxPack16(Blend16(nSrcBlend, nDestBlend, hxLow16(s), hxLow16(d)),
                         Blend16(nSrcBlend, nDestBlend, hxHigh16(s), hxHigh16(d))));
  }
}

struct VectorKernels {
  static constexpr auto pInverseQ = InverseQSimd;
  static constexpr auto pPerspective = PerspectiveSimd;
  static constexpr auto pPackColor = PackColorSimd;
  static constexpr auto pDerivatives = DerivativesSimd;
  static constexpr auto pFootprint = FootprintSimd;
  static constexpr auto pCombine = CombineSimd;
  static constexpr auto pBlend = BlendSimd;
};

#else

using VectorKernels = ScalarKernels;

#endif

// The chunk's 1 / q, and its u and v, once.
template <class K>
void NeedInverseQ(hxRasterChunk& c) {
  if (c.bHaveInvQ) return;
  c.bHaveInvQ = true;
  if (c.pTriangle->bConstantQ) {
    const float fInvQ = 1.0f / c.Start(hxAttrQ);
    for (int j = 0; j < c.nPad; ++j) c.aInvQ[j] = fInvQ;
    return;
  }
  K::pInverseQ(c.Start(hxAttrQ), c.Step(hxAttrQ), c.pLive, c.nPad, c.aInvQ);
}

// Start times step, times 1 / q, for one attribute.
template <class K>
void Perspective(hxRasterChunk& c, int nAttr, float* pOut) {
  NeedInverseQ<K>(c);
  K::pPerspective(c.Start(nAttr), c.Step(nAttr), c.pLive, c.aInvQ, c.nPad, pOut);
}

template <class K>
void NeedUV(hxRasterChunk& c) {
  if (c.bHaveUV) return;
  c.bHaveUV = true;
  Perspective<K>(c, hxAttrU, c.aU);
  Perspective<K>(c, hxAttrV, c.aV);
}

// Screen-space derivatives of u and v, needed with a non-constant rhw only (with one rhw the
// span's are exact).
template <class K>
void NeedDerivatives(hxRasterChunk& c) {
  if (c.bHaveDerivatives) return;
  c.bHaveDerivatives = true;
  NeedUV<K>(c);
  K::pDerivatives(c);
  if (SharedDerivatives()) {
    ShareDerivativesOver2x2(*c.pTriangle, c.x0, c.py, c.pLive, c.nPad, c.aDuDx, c.aDvDx, c.aDuDy,
                            c.aDvDy);
  }
}

// The depth test over the chunk's columns: fills c.aLive with the offsets of the pixels that
// pass, writes their depth, and returns how many passed.
int DepthTest(hxRasterChunk& c, float* pDepthRow) {
  float* pDepth = pDepthRow + c.x0;
  const float fStartZ = c.Start(hxAttrZ);
  const float fStepZ = c.Step(hxAttrZ);
  int m = 0;
  for (int k = 0; k < c.n; ++k) {
    const float z = fStartZ + fStepZ * static_cast<float>(k);
    // Written so that NaN fails.
    if (!(z <= pDepth[k])) continue;
    pDepth[k] = z;
    c.aLive[m++] = k;
  }
  return m;
}

}  // namespace

struct hxRasterPipeline::Span {
  const hxRasterTriangle* pTriangle;
  int py;
  // With one rhw for the whole triangle, u and v are affine: their derivatives.
  float fDuDx, fDvDx, fDuDy, fDvDy;
  // Per stage: whether one choice of level serves the whole span, and which; whether its
  // coordinates walk the row exactly, and where that walk is.
  bool aUniform[hxRasterMaxStages];
  hxRasterSampler::Choice aChoice[hxRasterMaxStages];
  bool aExact[hxRasterMaxStages];
  hxRasterSampler::Row aRows[hxRasterMaxStages];
};

hxRasterPipeline::hxRasterPipeline() : m_pDrawChunk(&hxRasterPipeline::DrawChunk<VectorKernels>) {}

bool hxRasterPipeline::HasVectorPath() { return HX_RASTER_SSE2 != 0; }

void hxRasterPipeline::Configure(const hxRasterState& state, hxRasterPath path) {
  m_pDrawChunk = path == hxRasterPath::kScalar ? &hxRasterPipeline::DrawChunk<ScalarKernels>
                                               : &hxRasterPipeline::DrawChunk<VectorKernels>;
  m_nStages = 0;
  m_bUsesDiffuse = false;
  for (DWORD i = 0; i < hxRasterMaxStages; ++i) {
    const hxRasterStage& in = state.aStages[i];
    if (in.nColorOp == D3DTOP_DISABLE) break;
    Stage& s = m_aStages[m_nStages++];
    s.nColorOp = in.nColorOp;
    s.nColorArg1 = ArgIndex(in.nColorArg1);
    s.nColorArg2 = ArgIndex(in.nColorArg2);
    s.nAlphaOp = in.nAlphaOp;
    s.nAlphaArg1 = ArgIndex(in.nAlphaArg1);
    s.nAlphaArg2 = ArgIndex(in.nAlphaArg2);

    const StageReads reads =
        ReadsOf(s.nColorOp, s.nColorArg1, s.nColorArg2, s.nAlphaOp, s.nAlphaArg1, s.nAlphaArg2);
    if (reads.bDiffuse || (i == 0 && reads.bCurrent)) m_bUsesDiffuse = true;

    s.sampler.Bind(reads.bTexture ? in.texture : hxRasterTexture(), in.nMinFilter, in.nMagFilter,
                   in.nMipFilter);
    // A missing texture reads as a constant, which needs no coordinates.
    s.bSamples = s.sampler.IsBound();
    s.fixed =
        s.bSamples ? s.sampler.Choose(0.0f) : hxRasterSampler::Choice{nullptr, nullptr, 0, false};
  }
  if (m_nStages == 0) m_bUsesDiffuse = true;

  ConfigureBlend(state);
}

void hxRasterPipeline::ConfigureBlend(const hxRasterState& state) {
  m_bBlend = state.bAlphaBlendEnabled;
  m_nSrcBlend = IsKnownBlend(state.nSrcBlend) ? state.nSrcBlend : DWORD{D3DBLEND_ONE};
  m_nDestBlend = IsKnownBlend(state.nDestBlend) ? state.nDestBlend : DWORD{D3DBLEND_ZERO};
  if (state.nSrcBlend == D3DBLEND_BOTHSRCALPHA) {
    m_nSrcBlend = D3DBLEND_SRCALPHA;
    m_nDestBlend = D3DBLEND_INVSRCALPHA;
  } else if (state.nSrcBlend == D3DBLEND_BOTHINVSRCALPHA) {
    m_nSrcBlend = D3DBLEND_INVSRCALPHA;
    m_nDestBlend = D3DBLEND_SRCALPHA;
  }
  // ONE, ZERO is the opaque write; saves reading the target.
  if (m_nSrcBlend == D3DBLEND_ONE && m_nDestBlend == D3DBLEND_ZERO) m_bBlend = false;
  m_bOver = m_bBlend && m_nSrcBlend == D3DBLEND_SRCALPHA && m_nDestBlend == D3DBLEND_INVSRCALPHA;
}

unsigned hxRasterPipeline::DrawSpan(const hxRasterTriangle& t, int py, int nFirst, int nLast,
                                    DWORD* pRow, float* pDepthRow) const {
  Span span;
  span.pTriangle = &t;
  span.py = py;
  span.fDuDx = span.fDvDx = span.fDuDy = span.fDvDy = 0;
  if (t.bConstantQ) {
    const double q = t.aPlanes[hxAttrQ].fValue;
    span.fDuDx = static_cast<float>(t.aPlanes[hxAttrU].fDx / q);
    span.fDvDx = static_cast<float>(t.aPlanes[hxAttrV].fDx / q);
    span.fDuDy = static_cast<float>(t.aPlanes[hxAttrU].fDy / q);
    span.fDvDy = static_cast<float>(t.aPlanes[hxAttrV].fDy / q);
  }
  for (int i = 0; i < m_nStages; ++i) {
    const hxRasterSampler& sampler = m_aStages[i].sampler;
    span.aUniform[i] = !m_aStages[i].bSamples || !sampler.NeedsLod() || t.bConstantQ;
    span.aChoice[i] = hxRasterSampler::Choice{nullptr, nullptr, 0, false};
    span.aExact[i] = false;
    if (!span.aUniform[i] || !m_aStages[i].bSamples) continue;
    if (sampler.NeedsLod()) {
      span.aChoice[i] = sampler.Choose(
          Rho2(span.fDuDx, span.fDvDx, span.fDuDy, span.fDvDy, sampler.Width(), sampler.Height()));
    } else {
      span.aChoice[i] = m_aStages[i].fixed;
    }
    span.aExact[i] = t.bExactUV && sampler.StartRow(span.aChoice[i], t.aExactUV[0], t.aExactUV[1],
                                                    nFirst, py, nLast - nFirst + 1, &span.aRows[i]);
  }
  unsigned nWritten = 0;
  for (int x0 = nFirst; x0 <= nLast; x0 += kChunk) {
    nWritten += (this->*m_pDrawChunk)(span, x0, std::min(kChunk, nLast - x0 + 1), pRow, pDepthRow);
  }
  return nWritten;
}

template <class K>
unsigned hxRasterPipeline::DrawChunk(Span& span, int x0, int n, DWORD* pRow,
                                     float* pDepthRow) const {
  hxRasterChunk c;
  c.pTriangle = span.pTriangle;
  c.x0 = x0;
  c.py = span.py;
  c.n = n;
  c.m = n;
  c.pLive = kConstants.aIota;
  if (pDepthRow != nullptr) {
    c.m = DepthTest(c, pDepthRow);
    if (c.m == 0) {
      SkipExactRows(span, n);
      return 0;
    }
    if (c.m < n) {
      for (int j = c.m; j < Padded(c.m); ++j) c.aLive[j] = c.aLive[c.m - 1];
      c.pLive = c.aLive;
    }
  }
  c.bContiguous = c.pLive == kConstants.aIota;
  c.nPad = Padded(c.m);

  // The stage cascade. CURRENT starts as the diffuse colour.
  const DWORD* pDiffuse = Diffuse<K>(c);
  const DWORD* pCurrent = pDiffuse;
  for (int i = 0; i < m_nStages; ++i) {
    const Stage& s = m_aStages[i];
    const DWORD* pTexel = kConstants.aWhite;
    if (s.bSamples) {
      pTexel = Sample<K>(span, i, c, pCurrent == c.aTexel[0] ? c.aTexel[1] : c.aTexel[0]);
    }
    pCurrent = Combine<K>(s, c, pDiffuse, pCurrent, pTexel);
  }
  return Write<K>(c, pCurrent, pRow);
}

// With no pixel of the chunk drawn, exact row walks still move past its columns.
void hxRasterPipeline::SkipExactRows(Span& span, int n) const {
  for (int i = 0; i < m_nStages; ++i) {
    if (span.aExact[i]) hxRasterSampler::SkipRow(span.aChoice[i], n, &span.aRows[i]);
  }
}

// The diffuse colour of the live pixels, or white where no stage reads it.
template <class K>
const DWORD* hxRasterPipeline::Diffuse(hxRasterChunk& c) const {
  if (!m_bUsesDiffuse) return kConstants.aWhite;
  const hxRasterTriangle& t = *c.pTriangle;
  const bool bFlat = t.bConstantQ && c.Step(hxAttrR) == 0 && c.Step(hxAttrG) == 0 &&
                     c.Step(hxAttrB) == 0 && c.Step(hxAttrA) == 0;
  if (bFlat) {
    // Every pixel gets the same colour; white then lets MODULATE pass its other argument.
    const float q = 1.0f / c.Start(hxAttrQ);
    const DWORD nColor = ToChannel(c.Start(hxAttrB) * q) | (ToChannel(c.Start(hxAttrG) * q) << 8) |
                         (ToChannel(c.Start(hxAttrR) * q) << 16) |
                         (ToChannel(c.Start(hxAttrA) * q) << 24);
    if (nColor == 0xFFFFFFFFu) return kConstants.aWhite;
    for (int j = 0; j < c.nPad; ++j) c.aDiffuse[j] = nColor;
    return c.aDiffuse;
  }
  alignas(16) float aChannel[4][kChunk];
  Perspective<K>(c, hxAttrB, aChannel[0]);
  Perspective<K>(c, hxAttrG, aChannel[1]);
  Perspective<K>(c, hxAttrR, aChannel[2]);
  Perspective<K>(c, hxAttrA, aChannel[3]);
  K::pPackColor(aChannel, c.nPad, c.aDiffuse);
  return c.aDiffuse;
}

// Texels of stage nStage for the live pixels, into pTo.
template <class K>
const DWORD* hxRasterPipeline::Sample(Span& span, int nStage, hxRasterChunk& c, DWORD* pTo) const {
  const hxRasterSampler& sampler = m_aStages[nStage].sampler;
  const hxRasterSampler::Choice& choice = span.aChoice[nStage];
  if (span.aExact[nStage]) {
    // The row walk covers every column of the chunk, so it stays in step with the columns
    // whether or not the depth test kept them.
    if (c.bContiguous) {
      sampler.SampleRow(choice, c.n, &span.aRows[nStage], pTo);
      return pTo;
    }
    alignas(16) DWORD aAll[kChunk];
    sampler.SampleRow(choice, c.n, &span.aRows[nStage], aAll);
    for (int j = 0; j < c.nPad; ++j) pTo[j] = aAll[c.pLive[j]];
    return pTo;
  }
  if (span.aUniform[nStage]) {
    NeedUV<K>(c);
    sampler.SampleSpan(c.m, c.aU, c.aV, nullptr, choice, pTo);
    return pTo;
  }
  NeedDerivatives<K>(c);
  K::pFootprint(c, sampler.Width(), sampler.Height(), c.aRho2);
  sampler.SampleSpan(c.m, c.aU, c.aV, c.aRho2, choice, pTo);
  return pTo;
}

// Stage s's colour and alpha ops on its arguments: the new CURRENT.
template <class K>
const DWORD* hxRasterPipeline::Combine(const Stage& s, hxRasterChunk& c, const DWORD* pDiffuse,
                                       const DWORD* pCurrent, const DWORD* pTexel) const {
  // Indexed by D3DTA_DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR.
  const DWORD* aArgs[kArgCount] = {pDiffuse, pCurrent, pTexel, kConstants.aWhite,
                                   kConstants.aBlack};
  const bool bColorKnown = IsKnownOp(s.nColorOp);
  const bool bAlphaKnown = IsKnownOp(s.nAlphaOp);
  if (!bColorKnown && !bAlphaKnown) return pCurrent;
  if (s.nColorOp == s.nAlphaOp && s.nColorArg1 == s.nAlphaArg1 && s.nColorArg2 == s.nAlphaArg2) {
    return CombineWhole<K>(s, aArgs, c);
  }
  if (bColorKnown) {
    K::pCombine(s.nColorOp, aArgs[s.nColorArg1], aArgs[s.nColorArg2], 0x00FFFFFFu, c.nPad,
                c.aColor);
  } else {
    for (int j = 0; j < c.nPad; ++j) c.aColor[j] = pCurrent[j] & 0x00FFFFFFu;
  }
  if (bAlphaKnown) {
    K::pCombine(s.nAlphaOp, aArgs[s.nAlphaArg1], aArgs[s.nAlphaArg2], 0xFF000000u, c.nPad,
                c.aAlpha);
  } else {
    for (int j = 0; j < c.nPad; ++j) c.aAlpha[j] = pCurrent[j] & 0xFF000000u;
  }
  for (int j = 0; j < c.nPad; ++j) c.aCurrent[j] = c.aColor[j] | c.aAlpha[j];
  return c.aCurrent;
}

// One op on the whole pixel: a selection needs no copy at all, nor does white times anything,
// which is that thing exactly.
template <class K>
const DWORD* hxRasterPipeline::CombineWhole(const Stage& s, const DWORD* const* aArgs,
                                            hxRasterChunk& c) const {
  const DWORD* a = aArgs[s.nColorArg1];
  const DWORD* b = aArgs[s.nColorArg2];
  const bool bModulate = s.nColorOp == D3DTOP_MODULATE;
  if (s.nColorOp == D3DTOP_SELECTARG1 || (bModulate && b == kConstants.aWhite)) return a;
  if (s.nColorOp == D3DTOP_SELECTARG2 || (bModulate && a == kConstants.aWhite)) return b;
  K::pCombine(s.nColorOp, a, b, 0xFFFFFFFFu, c.nPad, c.aCurrent);
  return c.aCurrent;
}

namespace {
// Source alpha over the target gives an opaque source exactly: such chunks are written
// without reading the target.
bool AllOpaque(const DWORD* pColor, int m) {
  DWORD nAlpha = 0xFF000000u;
  for (int j = 0; j < m; ++j) nAlpha &= pColor[j];
  return nAlpha == 0xFF000000u;
}
}  // namespace

// The live pixels into the row, blended or not; returns how many were written.
template <class K>
unsigned hxRasterPipeline::Write(const hxRasterChunk& c, const DWORD* pColor, DWORD* pRow) const {
  DWORD* pOut = pRow + c.x0;
  const int m = c.m;
  if (!m_bBlend || (m_bOver && AllOpaque(pColor, m))) {
    if (c.bContiguous) {
      std::memcpy(pOut, pColor, static_cast<std::size_t>(m) * sizeof(DWORD));
    } else {
      for (int j = 0; j < m; ++j) pOut[c.pLive[j]] = pColor[j];
    }
    return static_cast<unsigned>(m);
  }
  // Whole groups of four in place; the rest (a tail, or the pixels the depth test kept) is
  // gathered into a group of its own and written back.
  int nDone = 0;
  if (c.bContiguous) {
    nDone = m & ~3;
    K::pBlend(m_nSrcBlend, m_nDestBlend, pColor, nDone, pOut);
    if (nDone == m) return static_cast<unsigned>(m);
  }
  alignas(16) DWORD aDst[kChunk];
  const int nRest = m - nDone;
  for (int j = 0; j < nRest; ++j) aDst[j] = pOut[c.pLive[nDone + j]];
  for (int j = nRest; j < Padded(nRest); ++j) aDst[j] = 0;
  K::pBlend(m_nSrcBlend, m_nDestBlend, pColor + nDone, Padded(nRest), aDst);
  for (int j = 0; j < nRest; ++j) pOut[c.pLive[nDone + j]] = aDst[j];
  return static_cast<unsigned>(m);
}
