// The plasma effect: an animated palette plasma in a 32-bit texture, updated at a configured
// rate and drawn alpha-blended.
#pragma once

#include "CPlasmaRoutine.h"
#include "vexaBaseEffect.h"

class VEX_EFFECT_API vexaPlasmaEffect : public vexaBaseEffect {
 public:
  vexaPlasmaEffect();
  // Switches the host's frame-rate display off and releases the texture and pixel buffer,
  // whether or not Create ran or succeeded.
  ~vexaPlasmaEffect() override;

  // Keys: width, height (powers of two; default 128), mipmaps (default 0), speed (updates
  // at least 2 / speed time units apart; default 100) and PaletteFromFile ("name number",
  // the palette's row counted from 1; required). E_FAIL on any failure; the effect then can
  // only be destroyed. Runs once: any later call fails and changes nothing, whatever the
  // first call's result.
  LONG Create(char* pParams) override;
  // Updates the image when more than the update interval has passed since the last update,
  // then sets blending, stage 0 and 1 state, filtering and the texture. Always 0.
  LONG PrepareForRender() override;
  void RestoreAfterRender() override;
  void LoadSpecific() override;
  // 1: the plasma may be fogged.
  int IsFogFriendly() override;
  LONG Draw(DWORD nStart, DWORD nNumVertices, DWORD nStartIndex, DWORD nNumIndices) override;

  DWORD m_nWidth;
  DWORD m_nHeight;
  int m_nMipmaps;
  void* m_hTexture;
  float m_fLastUpdate;
  DWORD* m_pPixels;
  DWORD m_nPitch;
  CPlasmaRoutine m_Plasma;
  float m_fInterval;
  // Non-zero once Create has been entered, whether or not it succeeded.
  int m_bCreateCalled;

 private:
  // The next frame into the pixel buffer, then into the texture and its mip levels.
  void RenderTexture();
};
