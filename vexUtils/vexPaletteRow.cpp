// The file side of the readers: the header's bytes, and the wanted row once they have passed.
#include "vexPaletteReaders.h"

// Does the file work on either side of the header rules: fetching the header bytes, then the pixel
// rows. ReadFailed is asked right after each ReadExact to tell a failed read from a short one.
// pOut is written only after the last check.
bool vexReadPaletteHeader(vexPaletteFile& file, unsigned char* pBytes, DWORD nBytes,
                          std::size_t* pWhole, vexPaletteFailure* pFailure) {
  const bool bWhole = file.ReadExact(pBytes, nBytes);
  if (file.ReadFailed()) {
    vexPaletteFailure_Set(pFailure, vexPaletteFault::kReadFailed);
    return false;
  }
  // A short read leaves nothing the parser may count on.
  *pWhole = bWhole ? nBytes : 0;
  // A short file also gets here; the size of 0 makes the parser report kShortHeader.
  return true;
}

int vexReadPaletteRow(vexPaletteFile& file, const vexPaletteSpan& span, unsigned char* pOut,
                      vexPaletteFailure* pFailure) {
  const DWORD nFileSize = file.Size();
  if (nFileSize == INVALID_FILE_SIZE) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoSize);
  }
  // Comes before the buffer is taken, so a header claiming more rows than the file holds costs no
  // allocation.
  if (!vexCheckPaletteFileSize(span, nFileSize, pFailure)) return 0;

  unsigned char* pData = file.TakeBuffer(span.nReadBytes);
  if (pData == nullptr) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoMemory, span.nReadBytes);
  }
  if (!file.ReadExact(pData, span.nReadBytes)) {
    return vexPaletteFailure_Set(
        pFailure, file.ReadFailed() ? vexPaletteFault::kReadFailed : vexPaletteFault::kShortRead);
  }

  // In a 10-row BMP, index 1 has nRowAt = 9 * 768 = 6912, the last row stored.
  const unsigned char* pRow = pData + span.nRowAt;
  for (int n = 0; n < vexPaletteFile::kEntries; ++n) {
    const unsigned char* pPixel = pRow + n * span.nPixelBytes;
    pOut[4 * n + 0] = pPixel[0];
    pOut[4 * n + 1] = pPixel[1];
    pOut[4 * n + 2] = pPixel[2];
    pOut[4 * n + 3] = span.nPixelBytes == 4 ? pPixel[3] : 255;
  }
  return 1;
}
