// Palettes from Truevision TGA files: uncompressed true colour, 24 or 32 bits, 256 pixels wide.
#include "vexPaletteReaders.h"

namespace {
constexpr unsigned long long kHeader = 18;
}

int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return 0;
  const DWORD nSize = file.Size();
  if (nSize == INVALID_FILE_SIZE) return 0;

  unsigned char* pData = file.TakeBuffer(nSize);
  if (pData == nullptr || !file.ReadExact(pData, nSize)) return 0;
  if (nSize < kHeader) return 0;

  const int nIdLength = pData[0];
  const int nColourMapType = pData[1];
  const int nImageType = pData[2];
  const int nWidth = ReadLE16(pData + 12);
  const int nHeight = ReadLE16(pData + 14);
  const int nDepth = pData[16];
  if (nIndex < 1 || nIndex > nHeight) return 0;
  if (nImageType != 2 || nColourMapType != 0) return 0;
  if (nDepth != 24 && nDepth != 32) return 0;
  if (nWidth != vexPaletteFile::kEntries) return 0;

  // The image descriptor's origin bits are not consulted: rows are taken as stored bottom-up,
  // so palette 1 is the last stored row.
  const unsigned long long nPixelBytes = static_cast<unsigned long long>(nDepth / 8);
  const unsigned long long nRowBytes = vexPaletteFile::kEntries * nPixelBytes;
  const unsigned long long nRowStart =
      kHeader + static_cast<unsigned long long>(nIdLength) +
      static_cast<unsigned long long>(nHeight - nIndex) * nRowBytes;
  if (nRowStart + nRowBytes > nSize) return 0;

  const unsigned char* pRow = pData + nRowStart;
  for (int n = 0; n < vexPaletteFile::kEntries; ++n) {
    const unsigned char* pPixel = pRow + n * nPixelBytes;
    pOut[4 * n + 0] = pPixel[0];
    pOut[4 * n + 1] = pPixel[1];
    pOut[4 * n + 2] = pPixel[2];
    pOut[4 * n + 3] = nPixelBytes == 4 ? pPixel[3] : 255;
  }
  return 1;
}
