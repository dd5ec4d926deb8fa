// hxRasterPipeline: stage set-up per draw, and the per-pixel work of a span in steps over
// whole chunks, four pixels at a time in SSE2 with a scalar fallback that gives the same bits.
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
HX_RASTER_INLINE __m128i BlendOver4(__m128i s, __m128i d) {
  const __m128i kAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i a = _mm_and_si128(s, kAlpha);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, kAlpha)) == 0xFFFF) return s;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return d;
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i sLow = hxLow16(s), sHigh = hxHigh16(s);
  const __m128i fLow = hxAlpha16(sLow), fHigh = hxAlpha16(sHigh);
  const __m128i xLow = _mm_add_epi16(_mm_mullo_epi16(sLow, fLow),
                                     _mm_mullo_epi16(hxLow16(d), _mm_sub_epi16(k255, fLow)));
  const __m128i xHigh = _mm_add_epi16(_mm_mullo_epi16(sHigh, fHigh),
                                      _mm_mullo_epi16(hxHigh16(d), _mm_sub_epi16(k255, fHigh)));
  return hxPack16(hxDiv255(xLow), hxDiv255(xHigh));
}

#endif

// The op on the channels nMask selects (0x00FFFFFF colour, 0xFF000000 alpha, or all) of n
// pixels (a multiple of 4); other channels of the output are 0.
void CombineSpan(DWORD nOp, const DWORD* a, const DWORD* b, DWORD nMask, int n, DWORD* pOut) {
  int i = 0;
#if HX_RASTER_SSE2
  const __m128i vMask = _mm_set1_epi32(static_cast<int>(nMask));
  for (; i < n; i += 4) {
    Store(pOut + i, _mm_and_si128(Combine4(nOp, Load(a + i), Load(b + i)), vMask));
  }
#endif
  for (; i < n; ++i) {
    DWORD nOut = 0;
    for (int nShift = 0; nShift < 32; nShift += 8) {
      nOut |= CombineChannel(nOp, (a[i] >> nShift) & 0xFFu, (b[i] >> nShift) & 0xFFu) << nShift;
    }
    pOut[i] = nOut & nMask;
  }
}

// pDst = blend of pSrc over pDst for n pixels, a multiple of 4. pDst may be the target
// itself, at any alignment.
void BlendSpan(DWORD nSrcBlend, DWORD nDestBlend, const DWORD* pSrc, int n, DWORD* pDst) {
  int i = 0;
#if HX_RASTER_SSE2
  const auto LoadDst = [pDst](int j) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDst + j));
  };
  const auto StoreDst = [pDst](int j, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + j), v);
  };
  if (nSrcBlend == D3DBLEND_SRCALPHA && nDestBlend == D3DBLEND_INVSRCALPHA) {
    for (; i < n; i += 4) StoreDst(i, BlendOver4(Load(pSrc + i), LoadDst(i)));
  } else {
    for (; i < n; i += 4) {
      const __m128i s = Load(pSrc + i);
      const __m128i d = LoadDst(i);
      StoreDst(i, hxPack16(Blend16(nSrcBlend, nDestBlend, hxLow16(s), hxLow16(d)),
                           Blend16(nSrcBlend, nDestBlend, hxHigh16(s), hxHigh16(d))));
    }
  }
#endif
  for (; i < n; ++i) pDst[i] = BlendPixel(nSrcBlend, nDestBlend, pSrc[i], pDst[i]);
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

void hxRasterPipeline::Configure(const hxRasterState& state) {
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

    // Which inputs the stage really reads, so that pixels compute only those.
    bool bReadsCurrent = !IsKnownOp(s.nColorOp) || !IsKnownOp(s.nAlphaOp);
    bool bReadsDiffuse = false;
    bool bReadsTexture = false;
    const auto Note = [&](bool bUsed, DWORD nArg) {
      if (!bUsed) return;
      bReadsCurrent |= nArg == D3DTA_CURRENT;
      bReadsDiffuse |= nArg == D3DTA_DIFFUSE;
      bReadsTexture |= nArg == D3DTA_TEXTURE;
    };
    Note(UsesArg1(s.nColorOp), s.nColorArg1);
    Note(UsesArg2(s.nColorOp), s.nColorArg2);
    Note(UsesArg1(s.nAlphaOp), s.nAlphaArg1);
    Note(UsesArg2(s.nAlphaOp), s.nAlphaArg2);
    if (bReadsDiffuse || (i == 0 && bReadsCurrent)) m_bUsesDiffuse = true;

    s.sampler.Bind(bReadsTexture ? in.texture : hxRasterTexture(), in.nMinFilter, in.nMagFilter,
                   in.nMipFilter);
    // A missing texture reads as a constant, which needs no coordinates.
    s.bSamples = s.sampler.IsBound();
  }
  if (m_nStages == 0) m_bUsesDiffuse = true;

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
}

namespace {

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
    float fRho2 = 0;
    if (sampler.NeedsLod()) {
      fRho2 =
          Rho2(span.fDuDx, span.fDvDx, span.fDuDy, span.fDvDy, sampler.Width(), sampler.Height());
    }
    span.aChoice[i] = sampler.Choose(fRho2);
    span.aExact[i] = t.bExactUV && sampler.StartRow(span.aChoice[i], t.aExactUV[0], t.aExactUV[1],
                                                    nFirst, py, nLast - nFirst + 1, &span.aRows[i]);
  }
  unsigned nWritten = 0;
  for (int x0 = nFirst; x0 <= nLast; x0 += kChunk) {
    nWritten += DrawChunk(span, x0, std::min(kChunk, nLast - x0 + 1), pRow, pDepthRow);
  }
  return nWritten;
}

unsigned hxRasterPipeline::DrawChunk(Span& span, int x0, int n, DWORD* pRow,
                                     float* pDepthRow) const {
  const hxRasterTriangle& t = *span.pTriangle;
  const int py = span.py;
  // Attributes start exactly (in double) at the chunk's first pixel and move by multiples of
  // their step, so float error does not build up along the row. Only the ones a step reads
  // are computed.
  const auto Start = [&t, x0, py](int nAttr) {
    return static_cast<float>(t.At(static_cast<hxRasterAttribute>(nAttr), x0, py));
  };
  const auto Step = [&t](int nAttr) { return static_cast<float>(t.aPlanes[nAttr].fDx); };

  // The offsets (from x0) of the pixels that pass the depth test, in order, padded to whole
  // groups of four with copies of the last one.
  alignas(16) int aLive[kChunk];
  const int* pLive = kConstants.aIota;
  int m = n;
  if (pDepthRow != nullptr) {
    m = 0;
    float* pDepth = pDepthRow + x0;
    const float fStartZ = Start(hxAttrZ);
    const float fStepZ = Step(hxAttrZ);
    for (int k = 0; k < n; ++k) {
      const float z = fStartZ + fStepZ * static_cast<float>(k);
      // Written so that NaN fails.
      if (!(z <= pDepth[k])) continue;
      pDepth[k] = z;
      aLive[m++] = k;
    }
    if (m == 0) {
      // Exact row walks still move past these columns.
      for (int i = 0; i < m_nStages; ++i) {
        if (span.aExact[i]) hxRasterSampler::SkipRow(span.aChoice[i], n, &span.aRows[i]);
      }
      return 0;
    }
    if (m < n) {
      for (int j = m; j < Padded(m); ++j) aLive[j] = aLive[m - 1];
      pLive = aLive;
    }
  }
  // Whether the live pixels are the chunk's columns one after the other.
  const bool bContiguous = pLive == kConstants.aIota;
  const int nPad = Padded(m);

  // 1 / q of every live pixel, and perspective-correct u and v, computed only when a step
  // needs them.
  alignas(16) float aInvQ[kChunk];
  bool bHaveInvQ = false;
  const auto ComputeInvQ = [&]() {
    if (bHaveInvQ) return;
    bHaveInvQ = true;
    if (t.bConstantQ) {
      const float fInvQ = 1.0f / Start(hxAttrQ);
      for (int j = 0; j < nPad; ++j) aInvQ[j] = fInvQ;
      return;
    }
    int j = 0;
#if HX_RASTER_SSE2
    const __m128 vStart = _mm_set1_ps(Start(hxAttrQ));
    const __m128 vStep = _mm_set1_ps(Step(hxAttrQ));
    for (; j < nPad; j += 4) {
      const __m128 k = _mm_cvtepi32_ps(Load(pLive + j));
      _mm_store_ps(aInvQ + j,
                   _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(vStart, _mm_mul_ps(vStep, k))));
    }
#endif
    const float fStartQ = Start(hxAttrQ);
    const float fStepQ = Step(hxAttrQ);
    for (; j < nPad; ++j) aInvQ[j] = 1.0f / (fStartQ + fStepQ * static_cast<float>(pLive[j]));
  };
  // Start times step, times 1 / q, for one attribute.
  const auto Perspective = [&](int nAttr, float* pOut) {
    ComputeInvQ();
    int j = 0;
#if HX_RASTER_SSE2
    const __m128 vStart = _mm_set1_ps(Start(nAttr));
    const __m128 vStep = _mm_set1_ps(Step(nAttr));
    for (; j < nPad; j += 4) {
      const __m128 k = _mm_cvtepi32_ps(Load(pLive + j));
      _mm_store_ps(pOut + j,
                   _mm_mul_ps(_mm_add_ps(vStart, _mm_mul_ps(vStep, k)), _mm_load_ps(aInvQ + j)));
    }
#endif
    const float fStart = Start(nAttr);
    const float fStep = Step(nAttr);
    for (; j < nPad; ++j) pOut[j] = (fStart + fStep * static_cast<float>(pLive[j])) * aInvQ[j];
  };
  alignas(16) float aU[kChunk];
  alignas(16) float aV[kChunk];
  bool bHaveUV = false;
  const auto ComputeUV = [&]() {
    if (bHaveUV) return;
    bHaveUV = true;
    Perspective(hxAttrU, aU);
    Perspective(hxAttrV, aV);
  };

  const DWORD* pDiffuse = kConstants.aWhite;
  alignas(16) DWORD aDiffuse[kChunk];
  if (m_bUsesDiffuse) {
    const bool bFlat = t.bConstantQ && Step(hxAttrR) == 0 && Step(hxAttrG) == 0 &&
                       Step(hxAttrB) == 0 && Step(hxAttrA) == 0;
    if (bFlat) {
      // Every pixel gets the same colour; white then lets MODULATE pass its other argument.
      const float q = 1.0f / Start(hxAttrQ);
      const DWORD nColor = ToChannel(Start(hxAttrB) * q) | (ToChannel(Start(hxAttrG) * q) << 8) |
                           (ToChannel(Start(hxAttrR) * q) << 16) |
                           (ToChannel(Start(hxAttrA) * q) << 24);
      if (nColor != 0xFFFFFFFFu) {
        for (int j = 0; j < nPad; ++j) aDiffuse[j] = nColor;
        pDiffuse = aDiffuse;
      }
    } else {
      alignas(16) float aChannel[4][kChunk];
      Perspective(hxAttrB, aChannel[0]);
      Perspective(hxAttrG, aChannel[1]);
      Perspective(hxAttrR, aChannel[2]);
      Perspective(hxAttrA, aChannel[3]);
      int j = 0;
#if HX_RASTER_SSE2
      for (; j < nPad; j += 4) {
        Store(aDiffuse + j,
              _mm_or_si128(
                  _mm_or_si128(ToChannel4(_mm_load_ps(aChannel[0] + j)),
                               _mm_slli_epi32(ToChannel4(_mm_load_ps(aChannel[1] + j)), 8)),
                  _mm_or_si128(_mm_slli_epi32(ToChannel4(_mm_load_ps(aChannel[2] + j)), 16),
                               _mm_slli_epi32(ToChannel4(_mm_load_ps(aChannel[3] + j)), 24))));
      }
#endif
      for (; j < nPad; ++j) {
        aDiffuse[j] = ToChannel(aChannel[0][j]) | (ToChannel(aChannel[1][j]) << 8) |
                      (ToChannel(aChannel[2][j]) << 16) | (ToChannel(aChannel[3][j]) << 24);
      }
      pDiffuse = aDiffuse;
    }
  }

  // Screen-space derivatives of u and v, needed with a non-constant rhw only (with one rhw
  // the span's are exact). u = U / Q, so du/dx = (dU/dx - u dQ/dx) / Q: exact at every pixel,
  // as a perspective tunnel needs.
  alignas(16) float aDuDx[kChunk], aDvDx[kChunk], aDuDy[kChunk], aDvDy[kChunk];
  bool bHaveDerivatives = false;
  const auto ComputeDerivatives = [&]() {
    if (bHaveDerivatives) return;
    bHaveDerivatives = true;
    ComputeUV();
    const float fQDx = static_cast<float>(t.aPlanes[hxAttrQ].fDx);
    const float fQDy = static_cast<float>(t.aPlanes[hxAttrQ].fDy);
    const float fUDx = static_cast<float>(t.aPlanes[hxAttrU].fDx);
    const float fUDy = static_cast<float>(t.aPlanes[hxAttrU].fDy);
    const float fVDx = static_cast<float>(t.aPlanes[hxAttrV].fDx);
    const float fVDy = static_cast<float>(t.aPlanes[hxAttrV].fDy);
    int j = 0;
#if HX_RASTER_SSE2
    const auto D = [](float fPlane, __m128 uv, float fQ, __m128 invQ) {
      return _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(fPlane), _mm_mul_ps(uv, _mm_set1_ps(fQ))), invQ);
    };
    for (; j < nPad; j += 4) {
      const __m128 u = _mm_load_ps(aU + j);
      const __m128 v = _mm_load_ps(aV + j);
      const __m128 invQ = _mm_load_ps(aInvQ + j);
      _mm_store_ps(aDuDx + j, D(fUDx, u, fQDx, invQ));
      _mm_store_ps(aDvDx + j, D(fVDx, v, fQDx, invQ));
      _mm_store_ps(aDuDy + j, D(fUDy, u, fQDy, invQ));
      _mm_store_ps(aDvDy + j, D(fVDy, v, fQDy, invQ));
    }
#endif
    for (; j < nPad; ++j) {
      aDuDx[j] = (fUDx - aU[j] * fQDx) * aInvQ[j];
      aDvDx[j] = (fVDx - aV[j] * fQDx) * aInvQ[j];
      aDuDy[j] = (fUDy - aU[j] * fQDy) * aInvQ[j];
      aDvDy[j] = (fVDy - aV[j] * fQDy) * aInvQ[j];
    }
    if (SharedDerivatives())
      ShareDerivativesOver2x2(t, x0, py, pLive, nPad, aDuDx, aDvDx, aDuDy, aDvDy);
  };

  // The stage cascade. CURRENT starts as the diffuse colour. Stages sample into one of two
  // buffers, never the one CURRENT may still point at.
  const DWORD* pCurrent = pDiffuse;
  alignas(16) DWORD aCurrent[kChunk];
  alignas(16) DWORD aTexel[2][kChunk];
  alignas(16) DWORD aColor[kChunk];
  alignas(16) DWORD aAlpha[kChunk];
  alignas(16) float aRho2[kChunk];
  for (int i = 0; i < m_nStages; ++i) {
    const Stage& s = m_aStages[i];
    const DWORD* pTexel = kConstants.aWhite;
    if (s.bSamples) {
      DWORD* pTo = pCurrent == aTexel[0] ? aTexel[1] : aTexel[0];
      if (span.aExact[i]) {
        // The row walk covers every column of the chunk, so it stays in step with the
        // columns whether or not the depth test kept them.
        if (bContiguous) {
          s.sampler.SampleRow(span.aChoice[i], n, &span.aRows[i], pTo);
        } else {
          alignas(16) DWORD aAll[kChunk];
          s.sampler.SampleRow(span.aChoice[i], n, &span.aRows[i], aAll);
          for (int j = 0; j < nPad; ++j) pTo[j] = aAll[pLive[j]];
        }
      } else if (span.aUniform[i]) {
        ComputeUV();
        s.sampler.SampleSpan(m, aU, aV, nullptr, span.aChoice[i], pTo);
      } else {
        ComputeDerivatives();
        const float w = s.sampler.Width();
        const float h = s.sampler.Height();
        int j = 0;
#if HX_RASTER_SSE2
        const __m128 vw = _mm_set1_ps(w);
        const __m128 vh = _mm_set1_ps(h);
        for (; j < nPad; j += 4) {
          const __m128 xu = _mm_mul_ps(_mm_load_ps(aDuDx + j), vw);
          const __m128 xv = _mm_mul_ps(_mm_load_ps(aDvDx + j), vh);
          const __m128 yu = _mm_mul_ps(_mm_load_ps(aDuDy + j), vw);
          const __m128 yv = _mm_mul_ps(_mm_load_ps(aDvDy + j), vh);
          // std::max(a, b) is b > a ? b : a, which is maxps with b first.
          _mm_store_ps(aRho2 + j, _mm_max_ps(_mm_add_ps(_mm_mul_ps(yu, yu), _mm_mul_ps(yv, yv)),
                                             _mm_add_ps(_mm_mul_ps(xu, xu), _mm_mul_ps(xv, xv))));
        }
#endif
        for (; j < nPad; ++j) aRho2[j] = Rho2(aDuDx[j], aDvDx[j], aDuDy[j], aDvDy[j], w, h);
        s.sampler.SampleSpan(m, aU, aV, aRho2, span.aChoice[i], pTo);
      }
      pTexel = pTo;
    }
    // Indexed by D3DTA_DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR.
    const DWORD* aArgs[kArgCount] = {pDiffuse, pCurrent, pTexel, kConstants.aWhite,
                                     kConstants.aBlack};
    const bool bColorKnown = IsKnownOp(s.nColorOp);
    const bool bAlphaKnown = IsKnownOp(s.nAlphaOp);
    if (!bColorKnown && !bAlphaKnown) continue;
    if (s.nColorOp == s.nAlphaOp && s.nColorArg1 == s.nAlphaArg1 && s.nColorArg2 == s.nAlphaArg2) {
      // One op on the whole pixel: a selection needs no copy at all.
      const DWORD* a = aArgs[s.nColorArg1];
      const DWORD* b = aArgs[s.nColorArg2];
      if (s.nColorOp == D3DTOP_SELECTARG1) {
        pCurrent = a;
      } else if (s.nColorOp == D3DTOP_SELECTARG2) {
        pCurrent = b;
      } else if (s.nColorOp == D3DTOP_MODULATE && a == kConstants.aWhite) {
        // White times anything is that thing, exactly.
        pCurrent = b;
      } else if (s.nColorOp == D3DTOP_MODULATE && b == kConstants.aWhite) {
        pCurrent = a;
      } else {
        CombineSpan(s.nColorOp, a, b, 0xFFFFFFFFu, nPad, aCurrent);
        pCurrent = aCurrent;
      }
      continue;
    }
    if (bColorKnown) {
      CombineSpan(s.nColorOp, aArgs[s.nColorArg1], aArgs[s.nColorArg2], 0x00FFFFFFu, nPad, aColor);
    } else {
      for (int j = 0; j < nPad; ++j) aColor[j] = pCurrent[j] & 0x00FFFFFFu;
    }
    if (bAlphaKnown) {
      CombineSpan(s.nAlphaOp, aArgs[s.nAlphaArg1], aArgs[s.nAlphaArg2], 0xFF000000u, nPad, aAlpha);
    } else {
      for (int j = 0; j < nPad; ++j) aAlpha[j] = pCurrent[j] & 0xFF000000u;
    }
    for (int j = 0; j < nPad; ++j) aCurrent[j] = aColor[j] | aAlpha[j];
    pCurrent = aCurrent;
  }

  DWORD* pOut = pRow + x0;
  if (!m_bBlend) {
    if (bContiguous) {
      std::memcpy(pOut, pCurrent, static_cast<std::size_t>(m) * sizeof(DWORD));
    } else {
      for (int j = 0; j < m; ++j) pOut[pLive[j]] = pCurrent[j];
    }
    return static_cast<unsigned>(m);
  }
  // Whole groups of four in place; the rest (a tail, or the pixels the depth test kept) is
  // gathered into a group of its own and written back.
  int nDone = 0;
  if (bContiguous) {
    nDone = m & ~3;
    BlendSpan(m_nSrcBlend, m_nDestBlend, pCurrent, nDone, pOut);
    if (nDone == m) return static_cast<unsigned>(m);
  }
  alignas(16) DWORD aDst[kChunk];
  const int nRest = m - nDone;
  for (int j = 0; j < nRest; ++j) aDst[j] = pOut[pLive[nDone + j]];
  for (int j = nRest; j < Padded(nRest); ++j) aDst[j] = 0;
  BlendSpan(m_nSrcBlend, m_nDestBlend, pCurrent + nDone, Padded(nRest), aDst);
  for (int j = 0; j < nRest; ++j) pOut[pLive[nDone + j]] = aDst[j];
  return static_cast<unsigned>(m);
}
