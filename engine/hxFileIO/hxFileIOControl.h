// Host-side controls of the file layer: the base folder for relative names, name resolution
// for messages, the last failed open and the open handles. Not traced; modules never call
// these (they only see host/hxFileIO.h).
#pragma once

#include <windows.h>

#include <string>

#include "hxEngineApi.h"

// The folder relative names resolve against. "" goes back to the default, the process's
// current directory at the time of each open. The folder itself is a POSIX path, used as is.
HX_API void hxFileIO_SetBaseFolder(const std::string& sFolder);
// The folder set, or the current directory when none is.
HX_API std::string hxFileIO_GetBaseFolder();
HX_API int hxFileIO_OpenHandleCount();
// The name as the caller gave it, of the most recent open that failed ("" before any).
HX_API std::string hxFileIO_LastFailedName();
// The path that failed open tried: the name resolved as far as it exists, the rest as given
// ("" when the name could not be resolved at all, e.g. "C:\x").
HX_API std::string hxFileIO_LastFailedPath();
// The POSIX path an existing file or folder of this Windows name resolves to, or "".
HX_API std::string hxFileIO_ResolvePath(const std::string& sWindowsName);
// Writes nBytes to a handle opened for writing and stores the count in *pWritten. Returns
// non-zero on success. Hosts use it to write through the same name rules modules read with.
HX_API int hxFileIO_WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pWritten);
// Closes every handle still open; earlier handles become unknown.
HX_API void hxFileIO_CloseAll();
