// Palettes from Windows bitmaps: 24-bit, uncompressed, 40-byte info header, 256 pixels wide.
#include "vexMemory.h"
#include "vexPaletteFile.h"
#include "vexPaletteHeader.h"
#include "vexPaletteReaders.h"

namespace {
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kRowBytes = vexPaletteFile::kEntries * 3;
}  // namespace

int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut) {
  vexPaletteFile file(pFileName);
  vexBmpHeader header;
  if (!file.IsOpen() || !vexReadBmpHeader(file, &header)) return 0;

  if (nIndex < 1 || nIndex > header.nHeight) return 0;
  if (header.nInfoSize != kInfoHeader) return 0;
  if (header.nBitCount != 24) return 0;
  if (header.nCompression != 0) return 0;
  if (header.nWidth != vexPaletteFile::kEntries) return 0;

  DWORD nPixelBytes = 0;
  if (!vexByteCount32(static_cast<DWORD>(header.nHeight), kRowBytes, &nPixelBytes)) return 0;
  // A header can claim far more rows than the file holds. The read would come up short, so
  // fail now rather than take a buffer the size the header asks for. The pixel data is read
  // from byte 54 whatever the file header's data offset says.
  const DWORD nFileSize = file.Size();
  if (nFileSize == INVALID_FILE_SIZE ||
      nFileSize < static_cast<unsigned long long>(vexBmpHeader::kBytes) + nPixelBytes)
    return 0;

  unsigned char* pPixels = file.TakeBuffer(nPixelBytes);
  if (pPixels == nullptr || !file.ReadExact(pPixels, nPixelBytes)) return 0;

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
