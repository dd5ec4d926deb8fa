// The bounded header reader and the two header layouts.
#include "vexPaletteHeader.h"

// Turns raw header bytes into named fields. Both parsers first insist on a whole header, then read
// through Field, which builds values byte by byte, so neither alignment nor the machine's byte
// order matters. The values themselves are not judged here.
DWORD vexHeaderBytes::Field(DWORD nOffset, DWORD nBytes) const {
  // The first test keeps the subtraction from wrapping; comparing nOffset + nBytes instead could
  // overflow.
  if (nOffset > m_nSize || m_nSize - nOffset < nBytes) return 0;
  DWORD nValue = 0;
  // Goes from the highest byte down: the bytes 00 01 give 1, then 1 * 256 + 0 = 256.
  for (DWORD n = nBytes; n-- > 0;) nValue = (nValue << 8) | m_pBytes[nOffset + n];
  return nValue;
}

bool vexParseBmpHeader(const unsigned char* pBytes, std::size_t nSize, vexBmpHeader* pHeader,
                       vexPaletteFailure* pFailure) {
  if (nSize < vexBmpHeader::kBytes) {
    vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortHeader, vexBmpHeader::kBytes);
    return false;
  }
  vexHeaderBytes bytes(pBytes, nSize);
  // The info header starts after the 14-byte file header.
  pHeader->nInfoSize = bytes.U32(14);
  pHeader->nWidth = static_cast<LONG>(bytes.U32(18));
  // The cast turns 0xFFFFFFFF into -1, which the rules need to recognise top-down rows.
  pHeader->nHeight = static_cast<LONG>(bytes.U32(22));
  pHeader->nBitCount = bytes.U16(28);
  pHeader->nCompression = bytes.U32(30);
  return true;
}

bool vexParseTgaHeader(const unsigned char* pBytes, std::size_t nSize, vexTgaHeader* pHeader,
                       vexPaletteFailure* pFailure) {
  if (nSize < vexTgaHeader::kBytes) {
    vexPaletteFailure_Set(pFailure, vexPaletteFault::kShortHeader, vexTgaHeader::kBytes);
    return false;
  }
  vexHeaderBytes bytes(pBytes, nSize);
  pHeader->nIdLength = bytes.U8(0);
  pHeader->nColourMapType = bytes.U8(1);
  pHeader->nImageType = bytes.U8(2);
  pHeader->nWidth = bytes.U16(12);
  pHeader->nHeight = bytes.U16(14);
  pHeader->nDepth = bytes.U8(16);
  return true;
}
