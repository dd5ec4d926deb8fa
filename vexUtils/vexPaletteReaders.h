// The format readers behind LoadPalette, and the file they share.
#pragma once

#include <windows.h>

// An open palette file and the tracked buffer read from it; both are given back when it goes
// out of scope, so every way out of a reader closes the file and releases the buffer.
class vexPaletteFile {
 public:
  static constexpr int kEntries = 256;

  explicit vexPaletteFile(const char* pFileName);
  ~vexPaletteFile();
  vexPaletteFile(const vexPaletteFile&) = delete;
  vexPaletteFile& operator=(const vexPaletteFile&) = delete;

  bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  // True when exactly nBytes were read.
  bool ReadExact(void* pBuffer, DWORD nBytes);
  // The file's size, or INVALID_FILE_SIZE.
  DWORD Size();
  // Takes the tracked buffer of nBytes (null on failure); the file keeps ownership.
  unsigned char* TakeBuffer(DWORD nBytes);

 private:
  HANDLE m_hFile;
  unsigned char* m_pBuffer;
};

// Little-endian fields of a header.
inline DWORD ReadLE32(const unsigned char* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
inline WORD ReadLE16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Each returns 1 with pOut filled, or 0 with pOut untouched.
int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut);
int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut);
