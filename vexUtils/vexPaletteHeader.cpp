// The bounded header reader and the two header layouts.
#include "vexPaletteHeader.h"

DWORD vexHeaderBytes::Field(DWORD nOffset, DWORD nBytes) {
  if (nOffset > m_nSize || m_nSize - nOffset < nBytes) {
    m_bWhole = false;
    return 0;
  }
  DWORD nValue = 0;
  for (DWORD n = nBytes; n-- > 0;) nValue = (nValue << 8) | m_pBytes[nOffset + n];
  return nValue;
}

bool vexReadBmpHeader(vexPaletteFile& file, vexBmpHeader* pHeader) {
  unsigned char aBytes[vexBmpHeader::kBytes];
  if (!file.ReadExact(aBytes, sizeof aBytes)) return false;
  vexHeaderBytes bytes(aBytes, sizeof aBytes);
  // The info header starts after the 14-byte file header.
  pHeader->nInfoSize = bytes.U32(14);
  pHeader->nWidth = static_cast<LONG>(bytes.U32(18));
  pHeader->nHeight = static_cast<LONG>(bytes.U32(22));
  pHeader->nBitCount = bytes.U16(28);
  pHeader->nCompression = bytes.U32(30);
  return bytes.IsWhole();
}

bool vexReadTgaHeader(vexPaletteFile& file, vexTgaHeader* pHeader) {
  unsigned char aBytes[vexTgaHeader::kBytes];
  if (!file.ReadExact(aBytes, sizeof aBytes)) return false;
  vexHeaderBytes bytes(aBytes, sizeof aBytes);
  pHeader->nIdLength = bytes.U8(0);
  pHeader->nColourMapType = bytes.U8(1);
  pHeader->nImageType = bytes.U8(2);
  pHeader->nWidth = bytes.U16(12);
  pHeader->nHeight = bytes.U16(14);
  pHeader->nDepth = bytes.U8(16);
  return bytes.IsWhole();
}
