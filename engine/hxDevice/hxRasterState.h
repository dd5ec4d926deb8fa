// hxRasterState: what a draw of the reference device reads besides its vertices (the
// texture-stage cascade, alpha blending and the texels of the bound textures), in the device's
// own terms, so that the rasterizer does not depend on where a host keeps that state.
#pragma once

#include <d3d8.h>
#include <windows.h>

constexpr DWORD hxRasterMaxStages = 8;
// A 2^15 texel side has 16 levels; longer chains are cut there.
constexpr UINT hxRasterMaxLevels = 16;

// One level: nHeight rows top to bottom, nWidth pixels 0xAARRGGBB each, no padding between rows.
struct hxRasterLevel {
  const DWORD* pPixels = nullptr;
  UINT nWidth = 0;
  UINT nHeight = 0;
};

// A texture as its chain of levels, level 0 the largest. No levels: nothing is bound, and the
// stage reads opaque white.
struct hxRasterTexture {
  UINT nLevels = 0;
  hxRasterLevel aLevels[hxRasterMaxLevels];
};

// One texture stage, with Direct3D's values (D3DTOP_*, D3DTA_*, D3DTEXF_*).
struct hxRasterStage {
  DWORD nColorOp = D3DTOP_DISABLE;
  DWORD nColorArg1 = D3DTA_TEXTURE;
  DWORD nColorArg2 = D3DTA_CURRENT;
  DWORD nAlphaOp = D3DTOP_DISABLE;
  DWORD nAlphaArg1 = D3DTA_TEXTURE;
  DWORD nAlphaArg2 = D3DTA_CURRENT;
  DWORD nMinFilter = D3DTEXF_POINT;
  DWORD nMagFilter = D3DTEXF_POINT;
  DWORD nMipFilter = D3DTEXF_NONE;
  hxRasterTexture texture;
};

struct hxRasterState {
  bool bAlphaBlendEnabled = false;
  DWORD nSrcBlend = D3DBLEND_ONE;
  DWORD nDestBlend = D3DBLEND_ZERO;
  // The cascade ends at the first stage whose colour op is DISABLE; later stages are not read.
  hxRasterStage aStages[hxRasterMaxStages];
};
