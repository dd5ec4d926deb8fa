// hxFileIO.dll: the module's file services (host/hxFileIO.h) on the Win32 file functions, and
// the host's controls of them (hxHostControl.h). Only regular disk files are ever opened, and
// only handles opened here are ever used. Not traced.
#include <cstddef>
#include <new>
#include <set>
#include <string>

#include "hxFileIO.h"
#include "hxHostControl.h"

namespace {

struct hxFileState {
  std::string sBase;         // "" means the current directory
  std::set<HANDLE> handles;  // opened by vexCreateFile and not yet closed
};

hxFileState& State() {
  static hxFileState s_State;
  return s_State;
}

bool IsOpen(HANDLE hFile) { return State().handles.count(hFile) != 0; }

// A name with a drive letter ("C:...") or a leading separator is used as it is.
bool IsRelative(const char* pName) {
  const char c = pName[0];
  if (c == '\\' || c == '/') return false;
  const bool bLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return !(bLetter && pName[1] == ':');
}

std::string FullName(const char* pName) {
  const std::string& sBase = State().sBase;
  if (sBase.empty() || !IsRelative(pName)) return pName;
  const char cLast = sBase.back();
  return sBase + (cLast == '\\' || cLast == '/' ? "" : "\\") + pName;
}

// Folders, pipes, consoles and other devices are refused, even when they open.
bool IsRegularDiskFile(HANDLE hFile) {
  if (GetFileType(hFile) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(hFile, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE Open(const char* pFileName, DWORD nAccess, DWORD nShareMode, DWORD nCreation) {
  const bool bRead = nAccess == GENERIC_READ && nCreation == OPEN_EXISTING;
  const bool bWrite = nAccess == GENERIC_WRITE && nCreation == CREATE_ALWAYS;
  if (pFileName == nullptr || (!bRead && !bWrite)) return INVALID_HANDLE_VALUE;
  const std::string sPath = FullName(pFileName);
  // The module's security, flags and template are not passed on: overlapped, backup or
  // delete-on-close semantics are not what this layer's reads expect.
  const DWORD nShare = nShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  HANDLE hFile = CreateFileA(sPath.c_str(), nAccess, nShare, nullptr, nCreation,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  if (!IsRegularDiskFile(hFile)) {
    CloseHandle(hFile);
    return INVALID_HANDLE_VALUE;
  }
  try {
    State().handles.insert(hFile);
  } catch (const std::bad_alloc&) {
    CloseHandle(hFile);
    return INVALID_HANDLE_VALUE;
  }
  return hFile;
}

}  // namespace

extern "C" {

HANDLE vexCreateFile(const char* pFileName, DWORD nAccess, DWORD nShareMode, void* /*pSecurity*/,
                     DWORD nCreation, DWORD /*nFlags*/, HANDLE /*hTemplate*/) {
  try {
    return Open(pFileName, nAccess, nShareMode, nCreation);
  } catch (const std::bad_alloc&) {  // building the path
    return INVALID_HANDLE_VALUE;
  }
}

int vexReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pRead, void* pOverlapped) {
  if (pRead == nullptr) return 0;
  *pRead = 0;
  if (pOverlapped != nullptr || !IsOpen(hFile)) return 0;
  if (pBuffer == nullptr && nBytes > 0) return 0;
  return ReadFile(hFile, pBuffer, nBytes, pRead, nullptr) != 0 ? 1 : 0;
}

DWORD vexGetFileSize(HANDLE hFile, DWORD* pSizeHigh) {
  if (pSizeHigh != nullptr || !IsOpen(hFile)) return INVALID_FILE_SIZE;
  DWORD nHigh = 0;
  const DWORD nLow = GetFileSize(hFile, &nHigh);  // INVALID_FILE_SIZE on failure too
  return nHigh == 0 ? nLow : INVALID_FILE_SIZE;
}

int vexCloseHandle(HANDLE hFile) {
  std::set<HANDLE>& handles = State().handles;
  const auto it = handles.find(hFile);
  if (it == handles.end()) return 0;
  // The handle is gone even when CloseHandle reports an error, so it leaves the set too.
  handles.erase(it);
  return CloseHandle(hFile) != 0 ? 1 : 0;
}

void hxFileIO_SetBase(const char* pFolder) {
  try {
    State().sBase = pFolder != nullptr ? pFolder : "";
  } catch (const std::bad_alloc&) {
    // The base stays as it was.
  }
}

int hxFileIO_OpenCount(void) { return static_cast<int>(State().handles.size()); }

}  // extern "C"
