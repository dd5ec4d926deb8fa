// hxRasterPipeline: stage set-up per draw, and the per-pixel work of a span.
#include "hxRasterPipeline.h"

#include <algorithm>

#include "hxKernelControl.h"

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

// a * b / 255 rounded to nearest; exact for all a, b in 0..255.
inline DWORD Mul255(DWORD a, DWORD b) { return (a * b + 127) / 255; }

bool IsKnownBlend(DWORD n) { return n >= D3DBLEND_ZERO && n <= D3DBLEND_SRCALPHASAT; }

// Factors that are one number for all four channels.
bool IsScalarBlend(DWORD n) {
  return n == D3DBLEND_ZERO || n == D3DBLEND_ONE || n == D3DBLEND_SRCALPHA ||
         n == D3DBLEND_INVSRCALPHA || n == D3DBLEND_DESTALPHA || n == D3DBLEND_INVDESTALPHA;
}

inline DWORD ScalarFactor(DWORD nBlend, DWORD s, DWORD d) {
  switch (nBlend) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_SRCALPHA:
      return s >> 24;
    case D3DBLEND_INVSRCALPHA:
      return 255 - (s >> 24);
    case D3DBLEND_DESTALPHA:
      return d >> 24;
    case D3DBLEND_INVDESTALPHA:
      return 255 - (d >> 24);
    default:  // D3DBLEND_ONE
      return 255;
  }
}

// The factor of one channel (shift 0 blue .. 24 alpha), 0..255.
inline DWORD ChannelFactor(DWORD nBlend, DWORD s, DWORD d, int nShift) {
  switch (nBlend) {
    case D3DBLEND_SRCCOLOR:
      return (s >> nShift) & 0xFFu;
    case D3DBLEND_INVSRCCOLOR:
      return 255 - ((s >> nShift) & 0xFFu);
    case D3DBLEND_DESTCOLOR:
      return (d >> nShift) & 0xFFu;
    case D3DBLEND_INVDESTCOLOR:
      return 255 - ((d >> nShift) & 0xFFu);
    case D3DBLEND_SRCALPHASAT:
      return nShift == 24 ? 255 : std::min(s >> 24, 255 - (d >> 24));
    default:
      return ScalarFactor(nBlend, s, d);
  }
}

// min(255, (x + 127) / 255) for x up to 2 * 255 * 255, in shifts: exact over that range once
// clamped.
inline DWORD Div255Clamped(DWORD x) {
  const DWORD y = x + 128;
  const DWORD r = (y + (y >> 8)) >> 8;
  return r < 255 ? r : 255;
}

// Blue and red (or green and alpha) of a pixel, 32 bits apart in one word, so that
// channel * factor sums cannot reach the neighbouring channel.
inline unsigned long long Spread(DWORD n) {
  return (n & 0xFFu) | (static_cast<unsigned long long>(n & 0xFF0000u) << 16);
}

// A channel from an interpolated value, clamped (NaN reads as 0) and rounded to nearest.
inline DWORD ToChannel(float f) {
  const float fClamped = f > 0.0f ? (f < 255.0f ? f : 255.0f) : 0.0f;
  return static_cast<DWORD>(fClamped + 0.5f);
}

}  // namespace

void hxRasterPipeline::Configure(const hxRenderState& state) {
  m_nStages = 0;
  m_bUsesDiffuse = false;
  m_bUsesTexCoords = false;
  m_bNeedsLod = false;
  for (DWORD i = 0; i < hxMaxTextureStages; ++i) {
    const hxStageState& in = state.aStages[i];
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

    const hxTexture* pTexture = bReadsTexture ? hxKernel_TextureFromHandle(in.hTexture) : nullptr;
    s.sampler.Bind(pTexture, in.nMinFilter, in.nMagFilter, in.nMipFilter);
    // A missing texture reads as a constant, which needs no coordinates.
    s.bSamples = pTexture != nullptr;
    m_bUsesTexCoords |= s.bSamples;
    m_bNeedsLod |= s.bSamples && s.sampler.NeedsLod();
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
  m_bScalarBlend = IsScalarBlend(m_nSrcBlend) && IsScalarBlend(m_nDestBlend);
}

void hxRasterPipeline::BeginTriangle(const hxRasterTriangle& t) {
  m_pTriangle = &t;
  if (t.bConstantQ) {
    const double q = t.aPlanes[hxAttrQ].fValue;
    m_fDuDx = static_cast<float>(t.aPlanes[hxAttrU].fDx / q);
    m_fDvDx = static_cast<float>(t.aPlanes[hxAttrV].fDx / q);
    m_fDuDy = static_cast<float>(t.aPlanes[hxAttrU].fDy / q);
    m_fDvDy = static_cast<float>(t.aPlanes[hxAttrV].fDy / q);
  }
}

namespace {

constexpr int kChunk = hxRasterPipeline::kChunk;

struct ConstantSpans {
  DWORD aWhite[kChunk];
  DWORD aBlack[kChunk];
  ConstantSpans() {
    for (int i = 0; i < kChunk; ++i) {
      aWhite[i] = 0xFFFFFFFFu;
      aBlack[i] = 0;
    }
  }
};
const ConstantSpans kConstants;

// The op on the channels nMask selects (0x00FFFFFF colour, 0xFF000000 alpha) of n pixels;
// other channels of the output are 0.
void CombineSpan(DWORD nOp, const DWORD* a, const DWORD* b, DWORD nMask, int n, DWORD* pOut) {
  const auto PerChannel = [&](auto op) {
    for (int i = 0; i < n; ++i) {
      DWORD nOut = 0;
      for (int nShift = 0; nShift < 32; nShift += 8) {
        if (((nMask >> nShift) & 0xFFu) == 0) continue;
        nOut |= op((a[i] >> nShift) & 0xFFu, (b[i] >> nShift) & 0xFFu) << nShift;
      }
      pOut[i] = nOut;
    }
  };
  switch (nOp) {
    case D3DTOP_SELECTARG1:
      for (int i = 0; i < n; ++i) pOut[i] = a[i] & nMask;
      break;
    case D3DTOP_SELECTARG2:
      for (int i = 0; i < n; ++i) pOut[i] = b[i] & nMask;
      break;
    case D3DTOP_MODULATE:
      PerChannel([](DWORD x, DWORD y) { return Mul255(x, y); });
      break;
    case D3DTOP_MODULATE2X:
      PerChannel([](DWORD x, DWORD y) { return std::min<DWORD>(255, (2 * x * y + 127) / 255); });
      break;
    case D3DTOP_MODULATE4X:
      PerChannel([](DWORD x, DWORD y) { return std::min<DWORD>(255, (4 * x * y + 127) / 255); });
      break;
    case D3DTOP_ADD:
      PerChannel([](DWORD x, DWORD y) { return std::min<DWORD>(255, x + y); });
      break;
    default:
      break;
  }
}

void ScalarFactorSpan(DWORD nBlend, const DWORD* s, const DWORD* d, int n, DWORD* pOut) {
  switch (nBlend) {
    case D3DBLEND_ZERO:
      for (int i = 0; i < n; ++i) pOut[i] = 0;
      break;
    case D3DBLEND_SRCALPHA:
      for (int i = 0; i < n; ++i) pOut[i] = s[i] >> 24;
      break;
    case D3DBLEND_INVSRCALPHA:
      for (int i = 0; i < n; ++i) pOut[i] = 255 - (s[i] >> 24);
      break;
    case D3DBLEND_DESTALPHA:
      for (int i = 0; i < n; ++i) pOut[i] = d[i] >> 24;
      break;
    case D3DBLEND_INVDESTALPHA:
      for (int i = 0; i < n; ++i) pOut[i] = 255 - (d[i] >> 24);
      break;
    default:  // D3DBLEND_ONE
      for (int i = 0; i < n; ++i) pOut[i] = 255;
      break;
  }
}

}  // namespace

unsigned hxRasterPipeline::DrawSpan(int py, int nFirst, int nLast, DWORD* pRow,
                                    float* pDepthRow) const {
  unsigned nWritten = 0;
  for (int x0 = nFirst; x0 <= nLast; x0 += kChunk) {
    nWritten += DrawChunk(py, x0, std::min(kChunk, nLast - x0 + 1), pRow, pDepthRow);
  }
  return nWritten;
}

unsigned hxRasterPipeline::DrawChunk(int py, int x0, int n, DWORD* pRow, float* pDepthRow) const {
  const hxRasterTriangle& t = *m_pTriangle;
  // Attributes start exactly (in double) at the chunk's first pixel and move by multiples of
  // their step, so float error does not build up along the row.
  float aStart[hxAttrCount];
  float aStep[hxAttrCount];
  for (int a = 0; a < hxAttrCount; ++a) {
    aStart[a] = static_cast<float>(t.At(static_cast<hxRasterAttribute>(a), x0, py));
    aStep[a] = static_cast<float>(t.aPlanes[a].fDx);
  }

  // The offsets (from x0) of the pixels that pass the depth test, in order.
  int aLive[kChunk];
  int m = 0;
  if (pDepthRow != nullptr) {
    float* pDepth = pDepthRow + x0;
    for (int k = 0; k < n; ++k) {
      const float z = aStart[hxAttrZ] + aStep[hxAttrZ] * static_cast<float>(k);
      // Written so that NaN fails.
      if (!(z <= pDepth[k])) continue;
      pDepth[k] = z;
      aLive[m++] = k;
    }
    if (m == 0) return 0;
  } else {
    for (int k = 0; k < n; ++k) aLive[k] = k;
    m = n;
  }

  float aInvQ[kChunk];
  if (t.bConstantQ) {
    const float fInvQ = 1.0f / aStart[hxAttrQ];
    for (int j = 0; j < m; ++j) aInvQ[j] = fInvQ;
  } else {
    for (int j = 0; j < m; ++j) {
      aInvQ[j] = 1.0f / (aStart[hxAttrQ] + aStep[hxAttrQ] * static_cast<float>(aLive[j]));
    }
  }
  float aU[kChunk];
  float aV[kChunk];
  if (m_bUsesTexCoords) {
    for (int j = 0; j < m; ++j) {
      const float k = static_cast<float>(aLive[j]);
      aU[j] = (aStart[hxAttrU] + aStep[hxAttrU] * k) * aInvQ[j];
      aV[j] = (aStart[hxAttrV] + aStep[hxAttrV] * k) * aInvQ[j];
    }
  }
  DWORD aDiffuse[kChunk];
  if (m_bUsesDiffuse) {
    for (int j = 0; j < m; ++j) {
      const float k = static_cast<float>(aLive[j]);
      const float q = aInvQ[j];
      aDiffuse[j] = ToChannel((aStart[hxAttrB] + aStep[hxAttrB] * k) * q) |
                    (ToChannel((aStart[hxAttrG] + aStep[hxAttrG] * k) * q) << 8) |
                    (ToChannel((aStart[hxAttrR] + aStep[hxAttrR] * k) * q) << 16) |
                    (ToChannel((aStart[hxAttrA] + aStep[hxAttrA] * k) * q) << 24);
    }
  }

  // Screen-space derivatives of u and v, needed with a non-constant rhw only (see
  // BeginTriangle). u = U / Q, so du/dx = (dU/dx - u dQ/dx) / Q: exact at every pixel, as a
  // perspective tunnel needs.
  float aDuDx[kChunk], aDvDx[kChunk], aDuDy[kChunk], aDvDy[kChunk];
  if (m_bNeedsLod && !t.bConstantQ) {
    const float fQDx = static_cast<float>(t.aPlanes[hxAttrQ].fDx);
    const float fQDy = static_cast<float>(t.aPlanes[hxAttrQ].fDy);
    const float fUDx = static_cast<float>(t.aPlanes[hxAttrU].fDx);
    const float fUDy = static_cast<float>(t.aPlanes[hxAttrU].fDy);
    const float fVDx = static_cast<float>(t.aPlanes[hxAttrV].fDx);
    const float fVDy = static_cast<float>(t.aPlanes[hxAttrV].fDy);
    for (int j = 0; j < m; ++j) {
      aDuDx[j] = (fUDx - aU[j] * fQDx) * aInvQ[j];
      aDvDx[j] = (fVDx - aV[j] * fQDx) * aInvQ[j];
      aDuDy[j] = (fUDy - aU[j] * fQDy) * aInvQ[j];
      aDvDy[j] = (fVDy - aV[j] * fQDy) * aInvQ[j];
    }
  }
  const auto Rho2 = [](float fDuDx, float fDvDx, float fDuDy, float fDvDy, float w, float h) {
    const float xu = fDuDx * w, xv = fDvDx * h;
    const float yu = fDuDy * w, yv = fDvDy * h;
    return std::max(xu * xu + xv * xv, yu * yu + yv * yv);
  };

  // The stage cascade. CURRENT starts as the diffuse colour.
  const DWORD* pCurrent = aDiffuse;
  DWORD aCurrent[kChunk];
  DWORD aTexel[kChunk];
  DWORD aColor[kChunk];
  DWORD aAlpha[kChunk];
  float aRho2[kChunk];
  for (int i = 0; i < m_nStages; ++i) {
    const Stage& s = m_aStages[i];
    const DWORD* pTexel = kConstants.aWhite;
    if (s.bSamples) {
      int nRho2Stride = 0;
      if (s.sampler.NeedsLod()) {
        const float w = s.sampler.Width();
        const float h = s.sampler.Height();
        if (t.bConstantQ) {
          aRho2[0] = Rho2(m_fDuDx, m_fDvDx, m_fDuDy, m_fDvDy, w, h);
        } else {
          for (int j = 0; j < m; ++j) aRho2[j] = Rho2(aDuDx[j], aDvDx[j], aDuDy[j], aDvDy[j], w, h);
          nRho2Stride = 1;
        }
      }
      s.sampler.SampleSpan(m, aU, aV, aRho2, nRho2Stride, aTexel);
      pTexel = aTexel;
    }
    // Indexed by D3DTA_DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR.
    const DWORD* aArgs[kArgCount] = {aDiffuse, pCurrent, pTexel, kConstants.aWhite,
                                     kConstants.aBlack};
    if (IsKnownOp(s.nColorOp)) {
      CombineSpan(s.nColorOp, aArgs[s.nColorArg1], aArgs[s.nColorArg2], 0x00FFFFFFu, m, aColor);
    } else {
      for (int j = 0; j < m; ++j) aColor[j] = pCurrent[j] & 0x00FFFFFFu;
    }
    if (IsKnownOp(s.nAlphaOp)) {
      CombineSpan(s.nAlphaOp, aArgs[s.nAlphaArg1], aArgs[s.nAlphaArg2], 0xFF000000u, m, aAlpha);
    } else {
      for (int j = 0; j < m; ++j) aAlpha[j] = pCurrent[j] & 0xFF000000u;
    }
    for (int j = 0; j < m; ++j) aCurrent[j] = aColor[j] | aAlpha[j];
    pCurrent = aCurrent;
  }

  DWORD* pOut = pRow + x0;
  if (!m_bBlend) {
    for (int j = 0; j < m; ++j) pOut[aLive[j]] = pCurrent[j];
    return static_cast<unsigned>(m);
  }
  // Zeroed only so that no compiler suspects the unread tail.
  DWORD aDst[kChunk] = {};
  for (int j = 0; j < m; ++j) aDst[j] = pOut[aLive[j]];
  if (m_bScalarBlend) {
    DWORD aFs[kChunk];
    DWORD aFd[kChunk];
    ScalarFactorSpan(m_nSrcBlend, pCurrent, aDst, m, aFs);
    ScalarFactorSpan(m_nDestBlend, pCurrent, aDst, m, aFd);
    for (int j = 0; j < m; ++j) {
      // Two channels per multiply; each sum stays below 2^17, far from the next channel.
      const unsigned long long rb = Spread(pCurrent[j]) * aFs[j] + Spread(aDst[j]) * aFd[j];
      const unsigned long long ag =
          Spread(pCurrent[j] >> 8) * aFs[j] + Spread(aDst[j] >> 8) * aFd[j];
      pOut[aLive[j]] = Div255Clamped(static_cast<DWORD>(rb & 0xFFFFFFFFu)) |
                       (Div255Clamped(static_cast<DWORD>(rb >> 32)) << 16) |
                       (Div255Clamped(static_cast<DWORD>(ag & 0xFFFFFFFFu)) << 8) |
                       (Div255Clamped(static_cast<DWORD>(ag >> 32)) << 24);
    }
  } else {
    for (int j = 0; j < m; ++j) {
      const DWORD nSrc = pCurrent[j];
      const DWORD nDst = aDst[j];
      DWORD nOut = 0;
      for (int nShift = 0; nShift < 32; nShift += 8) {
        const DWORD x =
            ((nSrc >> nShift) & 0xFFu) * ChannelFactor(m_nSrcBlend, nSrc, nDst, nShift) +
            ((nDst >> nShift) & 0xFFu) * ChannelFactor(m_nDestBlend, nSrc, nDst, nShift);
        nOut |= Div255Clamped(x) << nShift;
      }
      pOut[aLive[j]] = nOut;
    }
  }
  return static_cast<unsigned>(m);
}
