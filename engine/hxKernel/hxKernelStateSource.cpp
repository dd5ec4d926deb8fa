// hxKernelStateSource: the kernel's render state turned into the device's terms.
#include "hxKernelStateSource.h"

#include "hxKernelControl.h"
#include "hxTexture.h"

// Fills a caller's hxRasterState from the kernel's current render state, turning texture handles
// into level pixels and sizes; one index walks both stage arrays, so their lengths must match.
static_assert(hxRasterMaxStages == hxMaxTextureStages, "one device stage per kernel stage");

const hxKernelStateSource& hxKernelStateSource::Instance() {
  // Built on the first call, so static initialisers elsewhere can use it whatever their order.
  static const hxKernelStateSource source;
  return source;
}

void hxKernelStateSource::GetRasterState(hxRasterState* pState) const {
  const hxRenderState& in = hxKernel_GetRenderState();
  hxRasterState& out = *pState;
  out.bAlphaBlendEnabled = in.bAlphaBlendEnabled;
  out.nSrcBlend = in.nSrcBlend;
  out.nDestBlend = in.nDestBlend;
  // Once set it stays set: with stage 1 disabled, stage 2 gets no texture even if its op is
  // MODULATE, though its ops are still copied.
  bool bEnded = false;
  for (DWORD i = 0; i < hxRasterMaxStages; ++i) {
    const hxStageState& s = in.aStages[i];
    hxRasterStage& d = out.aStages[i];
    d.nColorOp = s.nColorOp;
    d.nColorArg1 = s.nColorArg1;
    d.nColorArg2 = s.nColorArg2;
    d.nAlphaOp = s.nAlphaOp;
    d.nAlphaArg1 = s.nAlphaArg1;
    d.nAlphaArg2 = s.nAlphaArg2;
    d.nMinFilter = s.nMinFilter;
    d.nMagFilter = s.nMagFilter;
    d.nMipFilter = s.nMipFilter;
    // Cleared first, so the continue below leaves an empty texture, not a count from an earlier
    // fill.
    d.texture.nLevels = 0;
    // Stages past the end of the cascade are never sampled; their textures need no lookup.
    bEnded = bEnded || s.nColorOp == D3DTOP_DISABLE;
    const hxTexture* pTexture = bEnded ? nullptr : hxKernel_TextureFromHandle(s.hTexture);
    if (pTexture == nullptr) continue;
    UINT nLevels = pTexture->LevelCount();
    if (nLevels > hxRasterMaxLevels) nLevels = hxRasterMaxLevels;
    for (UINT n = 0; n < nLevels; ++n) {
      d.texture.aLevels[n] = hxRasterLevel{pTexture->LevelPixels(n), pTexture->LevelWidth(n),
                                           pTexture->LevelHeight(n)};
    }
    d.texture.nLevels = nLevels;
  }
}
