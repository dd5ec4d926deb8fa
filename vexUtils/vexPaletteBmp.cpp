// Palettes from Windows bitmaps: 24-bit, uncompressed, 40-byte info header, 256 pixels wide.
#include "vexPaletteHeader.h"
#include "vexPaletteReaders.h"
#include "vexPaletteRules.h"

// Reads the header, lets the parser and the rules turn it into a span, then has the wanted row
// copied out. Each step runs only if the one before it passed, and the local file object cleans up
// on every return.
int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kCannotOpen);
  unsigned char aBytes[vexBmpHeader::kBytes];
  std::size_t nWhole = 0;
  if (!vexReadPaletteHeader(file, aBytes, sizeof aBytes, &nWhole, pFailure)) return 0;
  vexBmpHeader header;
  vexPaletteSpan span;
  if (!vexParseBmpHeader(aBytes, nWhole, &header, pFailure) ||
      !vexCheckBmpHeader(header, nIndex, &span, pFailure)) {
    return 0;
  }
  // Nothing seeks, so no other read may come between the header and this one.
  return vexReadPaletteRow(file, span, pOut, pFailure);
}
