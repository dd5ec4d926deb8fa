// The palette file holder: an open file of the host's file layer and the tracked buffer read
// from it, both given back when it goes out of scope.
#pragma once

#include <windows.h>

// Every way out of a reader closes the file and releases the buffer.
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
  // After a ReadExact that was false: true when the host's read failed, false when it read
  // fewer bytes than asked.
  bool ReadFailed() const { return m_bReadFailed; }
  // The file's size, or INVALID_FILE_SIZE.
  DWORD Size();
  // Takes the tracked buffer of nBytes (null on failure); the file keeps ownership.
  unsigned char* TakeBuffer(DWORD nBytes);

 private:
  HANDLE m_hFile;
  unsigned char* m_pBuffer;
  bool m_bReadFailed;
};
