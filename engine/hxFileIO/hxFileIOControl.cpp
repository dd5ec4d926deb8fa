// The file layer's host-side controls (hxFileIOControl.h).
#include "hxFileIOControl.h"
#include "hxHostControl.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "hxFileTable.h"
#include "hxWindowsName.h"

// Forwards host calls to the one hxFileTable, so the C and C++ controls share its base folder and
// handles. Name resolution reads that folder afresh on each call, and a write looks its handle up
// before using the descriptor. Once hxFileIO_CloseAll has run, writes to earlier handles return 0.
void hxFileIO_SetBaseFolder(const std::string& sFolder) {
  hxFileTable::Get().SetBaseFolder(sFolder);
}

std::string hxFileIO_GetBaseFolder() { return hxFileTable::Get().BaseFolder(); }

int hxFileIO_OpenHandleCount() { return hxFileTable::Get().Count(); }

// The C controls of hxHostControl.h, as hxFileIO.dll has them.
extern "C" {

void hxFileIO_SetBase(const char* pFolder) {
  try {
    // Null acts like "", which restores the default of the current directory.
    hxFileIO_SetBaseFolder(pFolder != nullptr ? pFolder : "");
  } catch (const std::bad_alloc&) {
    // The base stays as it was.
  }
}

int hxFileIO_OpenCount(void) { return hxFileIO_OpenHandleCount(); }

}  // extern "C"

std::string hxFileIO_LastFailedName() { return hxFileTable::Get().LastFailedName(); }

std::string hxFileIO_LastFailedPath() { return hxFileTable::Get().LastFailedPath(); }

std::string hxFileIO_ResolvePath(const std::string& sWindowsName) {
  const hxResolvedName resolved =
      hxResolveWindowsName(sWindowsName, hxFileTable::Get().BaseFolder(), false);
  // A failed look-up may still carry a best-attempt path, so bFound decides, not sPath.
  return resolved.bFound ? resolved.sPath : std::string();
}

int hxFileIO_WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pWritten) {
  if (pWritten == nullptr) return 0;
  *pWritten = 0;
  const hxOpenFile* pFile = hxFileTable::Get().Find(hFile);
  if (pFile == nullptr || !pFile->bWrite) return 0;
  if (pBuffer == nullptr && nBytes > 0) return 0;
  DWORD nDone = 0;
  // write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends 6 from offset 4.
  while (nDone < nBytes) {
    const ssize_t nPut =
        write(pFile->nFd, static_cast<const char*>(pBuffer) + nDone, nBytes - nDone);
    if (nPut < 0) {
      // Interrupted before writing anything, so nDone still holds and the same range is retried.
      if (errno == EINTR) continue;
      *pWritten = nDone;
      return 0;
    }
    nDone += static_cast<DWORD>(nPut);
  }
  *pWritten = nDone;
  return 1;
}

void hxFileIO_CloseAll() { hxFileTable::Get().CloseAll(); }
