// Palettes from Windows bitmaps: 24-bit, uncompressed, 40-byte info header, 256 pixels wide.
#include "vexMemory.h"
#include "vexPaletteFile.h"
#include "vexPaletteHeader.h"
#include "vexPaletteReaders.h"

namespace {
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kRowBytes = vexPaletteFile::kEntries * 3;
}  // namespace

int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kCannotOpen);
  vexBmpHeader header;
  if (!vexReadBmpHeader(file, &header)) {
    if (file.ReadFailed()) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kReadFailed);
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortHeader, vexBmpHeader::kBytes);
  }

  if (nIndex < 1) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kIndexBelowOne, nIndex);
  if (nIndex > header.nHeight) {
    // A negative height is a top-down bitmap, whose rows no index reaches.
    if (header.nHeight < 0) {
      return vexPaletteFailure_Set(pFailure, vexPaletteFault::kTopDown, header.nHeight);
    }
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kIndexPastRows, nIndex,
                                 header.nHeight);
  }
  if (header.nInfoSize != kInfoHeader) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kInfoHeader, header.nInfoSize,
                                 kInfoHeader);
  }
  if (header.nBitCount != 24) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kBitCount, header.nBitCount, 24);
  }
  if (header.nCompression != 0) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kCompressed, header.nCompression);
  }
  if (header.nWidth != vexPaletteFile::kEntries) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kWidth, header.nWidth,
                                 vexPaletteFile::kEntries);
  }

  DWORD nPixelBytes = 0;
  if (!vexByteCount32(static_cast<DWORD>(header.nHeight), kRowBytes, &nPixelBytes)) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kTooLarge, header.nHeight);
  }
  // A header can claim far more rows than the file holds. The read would come up short, so
  // fail now rather than take a buffer the size the header asks for. The pixel data is read
  // from byte 54 whatever the file header's data offset says.
  const DWORD nFileSize = file.Size();
  if (nFileSize == INVALID_FILE_SIZE) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoSize);
  const unsigned long long nNeeded = static_cast<unsigned long long>(vexBmpHeader::kBytes) + nPixelBytes;
  if (nFileSize < nNeeded) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortRows, nFileSize,
                                 static_cast<long long>(nNeeded));
  }

  unsigned char* pPixels = file.TakeBuffer(nPixelBytes);
  if (pPixels == nullptr) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoMemory, nPixelBytes);
  }
  if (!file.ReadExact(pPixels, nPixelBytes)) {
    return vexPaletteFailure_Set(pFailure, file.ReadFailed() ? vexPaletteFault::kReadFailed
                                                             : vexPaletteFault::kShortRead);
  }

  // Rows are stored bottom-up, so palette 1, the top row as displayed, is the last in the file.
  const unsigned char* pRow =
      pPixels + static_cast<unsigned long long>(header.nHeight - nIndex) * kRowBytes;
  for (int n = 0; n < vexPaletteFile::kEntries; ++n) {
    pOut[4 * n + 0] = pRow[3 * n + 0];
    pOut[4 * n + 1] = pRow[3 * n + 1];
    pOut[4 * n + 2] = pRow[3 * n + 2];
    pOut[4 * n + 3] = 255;
  }
  return 1;
}
