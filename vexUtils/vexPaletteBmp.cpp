// Palettes from Windows bitmaps: 24-bit, uncompressed, 40-byte info header, 256 pixels wide.
#include "vexPaletteReaders.h"

namespace {
constexpr DWORD kFileHeader = 14;
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kRowBytes = vexPaletteFile::kEntries * 3;
}  // namespace

int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut) {
  vexPaletteFile file(pFileName);
  if (!file.IsOpen()) return 0;

  unsigned char aFileHeader[kFileHeader];
  unsigned char aInfo[kInfoHeader];
  if (!file.ReadExact(aFileHeader, kFileHeader) || !file.ReadExact(aInfo, kInfoHeader)) return 0;

  const auto nHeight = static_cast<LONG>(ReadLE32(aInfo + 8));
  if (nIndex < 1 || nIndex > nHeight) return 0;
  if (ReadLE32(aInfo + 0) != kInfoHeader) return 0;
  if (ReadLE16(aInfo + 14) != 24) return 0;
  if (ReadLE32(aInfo + 16) != 0) return 0;
  if (static_cast<LONG>(ReadLE32(aInfo + 4)) != vexPaletteFile::kEntries) return 0;

  const unsigned long long nPixelBytes = static_cast<unsigned long long>(nHeight) * kRowBytes;
  if (nPixelBytes > 0xFFFFFFFFull) return 0;
  // A header can claim far more rows than the file holds. The read would come up short, so
  // fail now rather than take a buffer the size the header asks for.
  const DWORD nFileSize = file.Size();
  if (nFileSize == INVALID_FILE_SIZE || nFileSize < kFileHeader + kInfoHeader + nPixelBytes)
    return 0;

  unsigned char* pPixels = file.TakeBuffer(static_cast<DWORD>(nPixelBytes));
  if (pPixels == nullptr || !file.ReadExact(pPixels, static_cast<DWORD>(nPixelBytes))) return 0;

  // Rows are stored bottom-up, so palette 1, the top row as displayed, is the last in the file.
  const unsigned char* pRow =
      pPixels + static_cast<unsigned long long>(nHeight - nIndex) * kRowBytes;
  for (int n = 0; n < vexPaletteFile::kEntries; ++n) {
    pOut[4 * n + 0] = pRow[3 * n + 0];
    pOut[4 * n + 1] = pRow[3 * n + 1];
    pOut[4 * n + 2] = pRow[3 * n + 2];
    pOut[4 * n + 3] = 255;
  }
  return 1;
}
