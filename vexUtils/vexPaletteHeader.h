// The headers of palette files: the fields the readers use, by name, read from the file's
// first bytes by one bounded reader.
#pragma once

#include <windows.h>

#include "vexPaletteFile.h"

// Little-endian fields of a header's bytes. A field that does not lie wholly inside the bytes
// reads as 0 and marks the header short, so no offset can reach past what was read.
class vexHeaderBytes {
 public:
  vexHeaderBytes(const unsigned char* pBytes, DWORD nSize) : m_pBytes(pBytes), m_nSize(nSize) {}

  BYTE U8(DWORD nOffset) { return static_cast<BYTE>(Field(nOffset, 1)); }
  WORD U16(DWORD nOffset) { return static_cast<WORD>(Field(nOffset, 2)); }
  DWORD U32(DWORD nOffset) { return Field(nOffset, 4); }
  // False once any field lay outside the bytes.
  bool IsWhole() const { return m_bWhole; }

 private:
  DWORD Field(DWORD nOffset, DWORD nBytes);

  const unsigned char* m_pBytes;
  DWORD m_nSize;
  bool m_bWhole = true;
};

// A Windows bitmap's file header (14 bytes) and info header (40 bytes, or what its size field
// says it is), as far as a palette needs them.
struct vexBmpHeader {
  static constexpr DWORD kBytes = 54;
  DWORD nInfoSize;
  LONG nWidth;
  LONG nHeight;  // negative for rows stored top-down
  WORD nBitCount;
  DWORD nCompression;
};

// A Truevision TGA header (18 bytes); the image id of nIdLength bytes follows it.
struct vexTgaHeader {
  static constexpr DWORD kBytes = 18;
  BYTE nIdLength;
  BYTE nColourMapType;
  BYTE nImageType;
  WORD nWidth;
  WORD nHeight;
  BYTE nDepth;  // bits per pixel
};

// Each reads the header from the start of an open file; false when the file is shorter.
bool vexReadBmpHeader(vexPaletteFile& file, vexBmpHeader* pHeader);
bool vexReadTgaHeader(vexPaletteFile& file, vexTgaHeader* pHeader);
