// Palettes from Truevision TGA files: uncompressed true colour, 24 or 32 bits, 256 pixels wide.
#include "vexPaletteHeader.h"
#include "vexPaletteReaders.h"
#include "vexPaletteRules.h"

// Takes row nIndex through open, header read, parse, rule check and row read, each step feeding
// the next, and stops at the first that fails.
int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kCannotOpen);
  unsigned char aBytes[vexTgaHeader::kBytes];
  std::size_t nWhole = 0;
  if (!vexReadPaletteHeader(file, aBytes, sizeof aBytes, &nWhole, pFailure)) return 0;
  vexTgaHeader header;
  vexPaletteSpan span;
  // The order matters: the check reads the header that parsing fills, and span is set only once
  // the check passes.
  if (!vexParseTgaHeader(aBytes, nWhole, &header, pFailure) ||
      !vexCheckTgaHeader(header, nIndex, &span, pFailure)) {
    return 0;
  }
  return vexReadPaletteRow(file, span, pOut, pFailure);
}
