// The headers of palette files: the fields the readers use, by name, read from the file's
// first bytes by one bounded reader. Pure: no heap, no host call.
#pragma once

#include <windows.h>

#include <cstddef>

#include "vexPaletteFailure.h"

// Little-endian fields of a header's bytes. A field that does not lie wholly inside the bytes
// reads as 0, so no offset can reach past what was read.
class vexHeaderBytes {
 public:
  vexHeaderBytes(const unsigned char* pBytes, std::size_t nSize)
      : m_pBytes(pBytes), m_nSize(nSize) {}

  BYTE U8(DWORD nOffset) const { return static_cast<BYTE>(Field(nOffset, 1)); }
  WORD U16(DWORD nOffset) const { return static_cast<WORD>(Field(nOffset, 2)); }
  DWORD U32(DWORD nOffset) const { return Field(nOffset, 4); }

 private:
  DWORD Field(DWORD nOffset, DWORD nBytes) const;

  const unsigned char* m_pBytes;
  std::size_t m_nSize;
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

// Each reads the header from the first nSize bytes of a file (pBytes may be null when nSize is
// 0). True with *pHeader filled; false, with kShortHeader in *pFailure when it is not null,
// when the bytes are fewer than the header's.
bool vexParseBmpHeader(const unsigned char* pBytes, std::size_t nSize, vexBmpHeader* pHeader,
                       vexPaletteFailure* pFailure);
bool vexParseTgaHeader(const unsigned char* pBytes, std::size_t nSize, vexTgaHeader* pHeader,
                       vexPaletteFailure* pFailure);
