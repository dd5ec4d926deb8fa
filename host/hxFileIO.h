// hxFileIO: the host's file access, shaped like the Win32 file functions. Names are Windows
// names: '\' separates folders, letter case need not match, and relative names resolve against
// the host's base folder.
#pragma once

#include <windows.h>

#include "vexHostApi.h"

extern "C" {

// Opens a file. Only GENERIC_READ with OPEN_EXISTING, and GENERIC_WRITE with CREATE_ALWAYS,
// are supported. Returns a handle, or INVALID_HANDLE_VALUE (-1) when the file cannot be opened.
// The caller closes the handle with vexCloseHandle.
VEX_HOST_API HANDLE vexCreateFile(const char* pFileName, DWORD nAccess, DWORD nShareMode,
                                  void* pSecurity, DWORD nCreation, DWORD nFlags, HANDLE hTemplate);
// Reads up to nBytes into pBuffer and stores the count read in *pRead (0 at the end of the
// file). Returns non-zero on success. pOverlapped must be null.
VEX_HOST_API int vexReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pRead,
                             void* pOverlapped);
// The file's size, or INVALID_FILE_SIZE (0xFFFFFFFF) on failure or for a file of 4 GiB or
// more. pSizeHigh must be null.
VEX_HOST_API DWORD vexGetFileSize(HANDLE hFile, DWORD* pSizeHigh);
// Closes a handle from vexCreateFile. Returns non-zero on success.
VEX_HOST_API int vexCloseHandle(HANDLE hFile);

}  // extern "C"
