// The plasma image generator: four summed cosine waves index a 256-colour palette, and two
// more waves shear the picture sideways and vertically. All arithmetic is on 8-bit phases and
// a table of small integers.
#pragma once

#include <windows.h>

#include "vexEffectExport.h"

class VEX_EFFECT_API CPlasmaRoutine {
 public:
  CPlasmaRoutine();
  virtual ~CPlasmaRoutine();

  // Builds the tables and resets the animation. 1 when ready; 0 while no palette has been
  // set (nothing changes, and the call may be repeated). Once it has returned 1, further calls
  // return 1 and leave the animation where it is. The owner sets m_nWidth, m_nHeight and their
  // shifts first; the sizes must be powers of two.
  int InitPlasma();
  // Copies m_nPaletteSize colours (32-bit pixel values) from pColours. The caller keeps its
  // buffer. May be called again at any time; the next frame uses the new colours.
  void SetPalette(unsigned char* pColours);
  // Writes one frame into pDest, W x H pixels row after row, every pixel exactly once, and
  // advances the animation by one frame. Only after InitPlasma has returned 1.
  void Animate(DWORD* pDest);

  int m_bInitialised;
  DWORD m_aPalette[256];
  int m_nPaletteSize;
  BYTE m_aCosTable[256];
  // 0..3 drive the colour waves, 4 the sideways warp, 5 the vertical warp.
  BYTE m_aPhase[6];
  int m_aFrameStep[4];
  int m_aSpatialStep[3];
  int m_nWarpStepX;
  int m_nWarpStepY;
  DWORD m_nWidth;
  DWORD m_nHeight;
  BYTE m_nHeightShift;
  BYTE m_nWidthShift;
  int m_bPaletteSet;

 private:
  BYTE GetCos(BYTE k) const { return m_aCosTable[k]; }
  void MakeCosineTable();
};
