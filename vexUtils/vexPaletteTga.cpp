// Palettes from Truevision TGA files: uncompressed true colour, 24 or 32 bits, 256 pixels wide.
#include "vexMemory.h"
#include "vexPaletteFile.h"
#include "vexPaletteHeader.h"
#include "vexPaletteReaders.h"

int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kCannotOpen);
  vexTgaHeader header;
  if (!vexReadTgaHeader(file, &header)) {
    if (file.ReadFailed()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kReadFailed);
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortHeader, vexTgaHeader::kBytes);
  }

  if (nIndex < 1) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kIndexBelowOne, nIndex);
  if (nIndex > header.nHeight) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kIndexPastRows, nIndex,
                                 header.nHeight);
  }
  if (header.nImageType != 2) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kImageType, header.nImageType, 2);
  }
  if (header.nColourMapType != 0) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kColourMap, header.nColourMapType);
  }
  if (header.nDepth != 24 && header.nDepth != 32) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kDepth, header.nDepth);
  }
  if (header.nWidth != vexPaletteFile::kEntries) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kWidth, header.nWidth,
                                 vexPaletteFile::kEntries);
  }

  // The image descriptor's origin bits are not consulted: rows are taken as stored bottom-up,
  // so palette 1 is the last stored row. What is read is everything after the header up to
  // the end of the wanted row: the image id, then the rows below it and the row itself.
  const DWORD nPixelBytes = header.nDepth / 8u;
  const DWORD nRowBytes = vexPaletteFile::kEntries * nPixelBytes;
  DWORD nRowsBytes = 0;
  if (!vexByteCount32(static_cast<DWORD>(header.nHeight - nIndex) + 1u, nRowBytes, &nRowsBytes)) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kTooLarge, header.nHeight);
  }
  const unsigned long long nNeeded = static_cast<unsigned long long>(header.nIdLength) + nRowsBytes;
  // As for bitmaps: a header that claims more than the file holds fails before any buffer.
  const DWORD nFileSize = file.Size();
  if (nFileSize == INVALID_FILE_SIZE) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoSize);
  if (nFileSize < vexTgaHeader::kBytes + nNeeded) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortRows, nFileSize,
                                 static_cast<long long>(vexTgaHeader::kBytes + nNeeded));
  }

  unsigned char* pData = file.TakeBuffer(static_cast<DWORD>(nNeeded));
  if (pData == nullptr) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoMemory,
                                 static_cast<long long>(nNeeded));
  }
  if (!file.ReadExact(pData, static_cast<DWORD>(nNeeded))) {
    return vexPaletteFailure_Set(pFailure, file.ReadFailed() ? vexPaletteFault::kReadFailed
                                                             : vexPaletteFault::kShortRead);
  }

  const unsigned char* pRow = pData + nNeeded - nRowBytes;
  for (int n = 0; n < vexPaletteFile::kEntries; ++n) {
    const unsigned char* pPixel = pRow + n * nPixelBytes;
    pOut[4 * n + 0] = pPixel[0];
    pOut[4 * n + 1] = pPixel[1];
    pOut[4 * n + 2] = pPixel[2];
    pOut[4 * n + 3] = nPixelBytes == 4 ? pPixel[3] : 255;
  }
  return 1;
}
