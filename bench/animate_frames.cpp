// animate_frames W H FRAMES: one generator drawing FRAMES frames of W x H and nothing else, so
// that callgrind can count Animate's instructions per pixel (bench/callgrind-animate.sh).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CPlasmaRoutine.h"

int main(int nArgc, char** ppArgv) {
  if (nArgc != 4) {
    std::fprintf(stderr, "usage: animate_frames W H FRAMES (W and H powers of two)\n");
    return 2;
  }
  const DWORD nWidth = static_cast<DWORD>(std::atol(ppArgv[1]));
  const DWORD nHeight = static_cast<DWORD>(std::atol(ppArgv[2]));
  const int nFrames = std::atoi(ppArgv[3]);
  // On the heap: the generator keeps its per-frame tables inside itself.
  auto pPlasma = std::make_unique<CPlasmaRoutine>();
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0xFF000000u | (k * 0x010101u);
  pPlasma->SetPalette(reinterpret_cast<unsigned char*>(aColours));
  pPlasma->m_nWidth = nWidth;
  pPlasma->m_nHeight = nHeight;
  for (DWORD n = nWidth; n > 1; n >>= 1) ++pPlasma->m_nWidthShift;
  for (DWORD n = nHeight; n > 1; n >>= 1) ++pPlasma->m_nHeightShift;
  pPlasma->m_nWidthShift -= 6;  // the constructor's shifts are those of 64 x 64
  pPlasma->m_nHeightShift -= 6;
  if (pPlasma->InitPlasma() != 1) return 1;
  std::vector<DWORD> aPixels(static_cast<std::size_t>(nWidth) * nHeight);
  for (int n = 0; n < nFrames; ++n) pPlasma->Animate(aPixels.data());
  return aPixels.empty() ? 1 : 0;
}
