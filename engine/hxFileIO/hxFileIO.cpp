// The file layer's module-facing services (host/hxFileIO.h) over POSIX descriptors; each
// call is one trace line.
#include "hxFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "hxFileTable.h"
#include "hxTrace.h"
#include "hxWindowsName.h"

namespace {

HANDLE Open(const char* pFileName, DWORD nAccess, DWORD nCreation) {
  hxFileTable& table = hxFileTable::Get();
  const std::string sName = pFileName != nullptr ? pFileName : "";
  const bool bRead = nAccess == GENERIC_READ && nCreation == OPEN_EXISTING;
  const bool bWrite = nAccess == GENERIC_WRITE && nCreation == CREATE_ALWAYS;
  const hxResolvedName resolved = hxResolveWindowsName(sName, table.BaseFolder(), bWrite);
  if ((!bRead && !bWrite) || !resolved.bFound) {
    table.SetLastFailure(sName, resolved.sPath);
    return INVALID_HANDLE_VALUE;
  }

  const int nFlags = bRead ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
  int nFd;
  do {
    nFd = open(resolved.sPath.c_str(), nFlags | O_CLOEXEC, 0666);
  } while (nFd < 0 && errno == EINTR);
  // Reading a folder opens fine on POSIX, but a Windows host refuses it.
  struct stat st {};
  if (nFd >= 0 && (fstat(nFd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(nFd);
    nFd = -1;
  }
  if (nFd < 0) {
    table.SetLastFailure(sName, resolved.sPath);
    return INVALID_HANDLE_VALUE;
  }
  return table.Add(nFd, bWrite);
}

int Read(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pRead, void* pOverlapped) {
  if (pRead == nullptr) return 0;
  *pRead = 0;
  const hxOpenFile* pFile = hxFileTable::Get().Find(hFile);
  if (pFile == nullptr || pFile->bWrite || pOverlapped != nullptr) return 0;
  if (pBuffer == nullptr && nBytes > 0) return 0;

  // POSIX may return less than asked before the end, so keep reading until n or EOF.
  DWORD nDone = 0;
  while (nDone < nBytes) {
    const ssize_t nGot = read(pFile->nFd, static_cast<char*>(pBuffer) + nDone, nBytes - nDone);
    if (nGot < 0) {
      if (errno == EINTR) continue;
      *pRead = nDone;
      return 0;
    }
    if (nGot == 0) break;
    nDone += static_cast<DWORD>(nGot);
  }
  *pRead = nDone;
  return 1;
}

DWORD Size(HANDLE hFile, const DWORD* pSizeHigh) {
  const hxOpenFile* pFile = hxFileTable::Get().Find(hFile);
  if (pFile == nullptr || pSizeHigh != nullptr) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(pFile->nFd, &st) != 0) return INVALID_FILE_SIZE;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) >= (std::uint64_t{1} << 32)) {
    return INVALID_FILE_SIZE;
  }
  return static_cast<DWORD>(st.st_size);
}

}  // namespace

extern "C" {

HANDLE vexCreateFile(const char* pFileName, DWORD nAccess, DWORD nShareMode, void* pSecurity,
                     DWORD nCreation, DWORD nFlags, HANDLE hTemplate) {
  hxTraceCall trace("vexCreateFile");
  trace.Str(pFileName)
      .Int(nAccess)
      .Int(nShareMode)
      .Ptr(pSecurity)
      .Int(nCreation)
      .Int(nFlags)
      .Ptr(hTemplate);
  // Sharing, security and flags have no POSIX counterpart worth mapping; they are accepted.
  HANDLE hFile = Open(pFileName, nAccess, nCreation);
  trace.ResultPtr(hFile);
  return hFile;
}

int vexReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pRead, void* pOverlapped) {
  hxTraceCall trace("vexReadFile");
  trace.Ptr(hFile).Ptr(pBuffer).Int(nBytes).Ptr(pRead).Ptr(pOverlapped);
  return static_cast<int>(trace.Result(Read(hFile, pBuffer, nBytes, pRead, pOverlapped)));
}

DWORD vexGetFileSize(HANDLE hFile, DWORD* pSizeHigh) {
  hxTraceCall trace("vexGetFileSize");
  trace.Ptr(hFile).Ptr(pSizeHigh);
  return static_cast<DWORD>(trace.Result(Size(hFile, pSizeHigh)));
}

int vexCloseHandle(HANDLE hFile) {
  hxTraceCall trace("vexCloseHandle");
  trace.Ptr(hFile);
  return static_cast<int>(trace.Result(hxFileTable::Get().Close(hFile) ? 1 : 0));
}

}  // extern "C"
