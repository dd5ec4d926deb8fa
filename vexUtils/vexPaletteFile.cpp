// The palette file: reads through the host's file layer, owns the read buffer.
#include "vexPaletteFile.h"

#include "hxFileIO.h"
#include "vexMemory.h"

// Holds one host file handle and at most one tracked buffer while a palette is read. Reads pass no
// offset, so callers must make them in file order.
vexPaletteFile::vexPaletteFile(const char* pFileName)
    : m_hFile(vexCreateFile(pFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr)),
      m_pBuffer(nullptr),
      m_bReadFailed(false) {}

vexPaletteFile::~vexPaletteFile() {
  vexTrackedFree(m_pBuffer);
  if (IsOpen()) vexCloseHandle(m_hFile);
}

bool vexPaletteFile::ReadExact(void* pBuffer, DWORD nBytes) {
  DWORD nRead = 0;
  // Overwritten by every call, so ReadFailed speaks only of the latest read.
  m_bReadFailed = vexReadFile(m_hFile, pBuffer, nBytes, &nRead, nullptr) == 0;
  return !m_bReadFailed && nRead == nBytes;
}

DWORD vexPaletteFile::Size() { return vexGetFileSize(m_hFile, nullptr); }

unsigned char* vexPaletteFile::TakeBuffer(DWORD nBytes) {
  // Pointers from an earlier call are invalid from here on.
  vexTrackedFree(m_pBuffer);
  m_pBuffer = static_cast<unsigned char*>(VEX_ALLOC(nBytes));
  return m_pBuffer;
}
