// The file layer's module-facing services (host/hxFileIO.h) over POSIX descriptors; each
// call is one trace line. Only regular files open, and reads and size queries take the
// injected faults of hxFault.h.
#include "hxFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "hxFault.h"
#include "hxFileTable.h"
#include "hxTrace.h"
#include "hxTraceNames.h"
#include "hxWindowsName.h"

namespace {

// Opens a regular file and nothing else, without ever blocking: a Windows host's file layer
// opens files, not streams, and opening a FIFO or a device here could wait forever (a FIFO
// with no writer) or hand the module a read that never ends (/dev/zero). The name is checked
// before the open so that a device is never opened at all; the open is non-blocking, and the
// descriptor is checked again, since the name may have changed between the two. A file to
// write is emptied only once it is known to be a file.
int OpenRegular(const std::string& sPath, bool bWrite) {
  struct stat st {};
  // Only a file to write may be absent, and then it is made.
  if (stat(sPath.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : !(bWrite && errno == ENOENT)) {
    return -1;
  }
  const int nMode = bWrite ? (O_WRONLY | O_CREAT) : O_RDONLY;
  const int nFlags = nMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int nFd;
  do {
    nFd = open(sPath.c_str(), nFlags, 0666);
  } while (nFd < 0 && errno == EINTR);
  if (nFd < 0) return -1;
  const int nStatus = fcntl(nFd, F_GETFL);
  if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) || nStatus < 0 ||
      fcntl(nFd, F_SETFL, nStatus & ~O_NONBLOCK) != 0 || (bWrite && ftruncate(nFd, 0) != 0)) {
    close(nFd);
    return -1;
  }
  return nFd;
}

HANDLE Open(const char* pFileName, DWORD nAccess, DWORD nCreation) {
  hxFileTable& table = hxFileTable::Get();
  const std::string sName = pFileName != nullptr ? pFileName : "";
  const bool bRead = nAccess == GENERIC_READ && nCreation == OPEN_EXISTING;
  const bool bWrite = nAccess == GENERIC_WRITE && nCreation == CREATE_ALWAYS;
  const hxResolvedName resolved = hxResolveWindowsName(sName, table.BaseFolder(), bWrite);
  const int nFd = (bRead || bWrite) && resolved.bFound ? OpenRegular(resolved.sPath, bWrite) : -1;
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

// Each call does its work first and builds its trace line only when tracing is on.

HANDLE vexCreateFile(const char* pFileName, DWORD nAccess, DWORD nShareMode, void* pSecurity,
                     DWORD nCreation, DWORD nFlags, HANDLE hTemplate) {
  // Sharing, security and flags have no POSIX counterpart worth mapping; they are accepted.
  HANDLE hFile = Open(pFileName, nAccess, nCreation);
  if (!hxTrace_On()) return hFile;
  // A name under the parameter folder prints relative to it in stable mode, so that a run
  // from another folder gives the same line.
  std::string sName = pFileName != nullptr ? pFileName : "";
  const std::string sBase = hxFileTable::Get().BaseFolder();
  if (hxTrace_IsStable() && !sBase.empty() && sName.size() > sBase.size() &&
      sName.compare(0, sBase.size(), sBase) == 0 &&
      (sName[sBase.size()] == '/' || sName[sBase.size()] == '\\'))
    sName.erase(0, sBase.size() + 1);
  hxTraceCall("vexCreateFile")
      .Str(pFileName != nullptr ? sName.c_str() : nullptr)
      .Flags(nAccess, g_hxTraceFileAccess)
      .Flags(nShareMode, g_hxTraceFileShare)
      .Ptr(pSecurity)
      .Named(nCreation, g_hxTraceFileCreation)
      .Int(nFlags)
      .Ptr(hTemplate, hxTraceKind::kSerial)
      .ResultPtr(hFile, hxTraceKind::kSerial);
  return hFile;
}

int vexReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pRead, void* pOverlapped) {
  // Every call counts for both faults, whatever its arguments, so that a test can count a
  // scenario's reads once and then fail each of them in turn.
  const bool bFail = hxFault_Hit(hxFaultKind::kFileRead);
  const bool bShort = hxFault_Hit(hxFaultKind::kFileShortRead);
  int nResult = 0;
  if (bFail) {
    if (pRead != nullptr) *pRead = 0;
  } else {
    const DWORD nAsked = bShort && nBytes > 0 ? nBytes - 1 : nBytes;
    nResult = Read(hFile, pBuffer, nAsked, pRead, pOverlapped);
  }
  if (!hxTrace_On()) return nResult;
  return static_cast<int>(hxTraceCall("vexReadFile")
                              .Ptr(hFile, hxTraceKind::kSerial)
                              .Ptr(pBuffer)
                              .Int(nBytes)
                              .Ptr(pRead)
                              .Ptr(pOverlapped)
                              .Result(nResult));
}

DWORD vexGetFileSize(HANDLE hFile, DWORD* pSizeHigh) {
  const DWORD nSize =
      hxFault_Hit(hxFaultKind::kFileSize) ? INVALID_FILE_SIZE : Size(hFile, pSizeHigh);
  if (!hxTrace_On()) return nSize;
  return static_cast<DWORD>(
      hxTraceCall("vexGetFileSize").Ptr(hFile, hxTraceKind::kSerial).Ptr(pSizeHigh).Result(nSize));
}

int vexCloseHandle(HANDLE hFile) {
  const int nResult = hxFileTable::Get().Close(hFile) ? 1 : 0;
  if (!hxTrace_On()) return nResult;
  return static_cast<int>(
      hxTraceCall("vexCloseHandle").Ptr(hFile, hxTraceKind::kSerial).Result(nResult));
}

}  // extern "C"
