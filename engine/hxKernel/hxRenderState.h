// The render and texture-stage state that the 3D interface records for the device to draw
// with. Values are the Direct3D ones; the defaults are Direct3D 8's documented start-up state.
#pragma once

#include <d3d8.h>
#include <windows.h>

// Direct3D 8 hardware offers at most eight texture stages; a stage index beyond fails.
constexpr DWORD hxMaxTextureStages = 8;

struct hxStageState {
  DWORD nColorArg1 = D3DTA_TEXTURE;
  DWORD nColorArg2 = D3DTA_CURRENT;
  DWORD nColorOp = D3DTOP_DISABLE;
  DWORD nAlphaArg1 = D3DTA_TEXTURE;
  DWORD nAlphaArg2 = D3DTA_CURRENT;
  DWORD nAlphaOp = D3DTOP_DISABLE;
  DWORD nMinFilter = D3DTEXF_POINT;
  DWORD nMagFilter = D3DTEXF_POINT;
  DWORD nMipFilter = D3DTEXF_NONE;
  // The handle as the module bound it (never a dangling one: destroying a texture unbinds
  // it); hxKernel_TextureFromHandle turns it into the texture.
  void* hTexture = nullptr;
};

struct hxRenderState {
  // Stage 0 is the one stage Direct3D enables by default: texture times diffuse for colour,
  // the texture's own alpha.
  hxRenderState() {
    aStages[0].nColorOp = D3DTOP_MODULATE;
    aStages[0].nAlphaOp = D3DTOP_SELECTARG1;
  }

  bool bAlphaBlendEnabled = false;
  DWORD nSrcBlend = D3DBLEND_ONE;
  DWORD nDestBlend = D3DBLEND_ZERO;
  hxStageState aStages[hxMaxTextureStages];
  // As last set through the device; 0 is fixed-function texturing.
  DWORD nPixelShader = 0;
};
