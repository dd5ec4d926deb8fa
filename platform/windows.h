// Win32 stand-in for Linux builds: the 32-bit types the module uses and the global heap
// functions behind tracked allocation. On Windows the real <windows.h> takes its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexPlatformExport.h"

typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::uint16_t WORD;
typedef std::uint8_t BYTE;
typedef int BOOL;
typedef int INT;
typedef LONG HRESULT;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef std::size_t SIZE_T;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define INVALID_HANDLE_VALUE ((HANDLE)(std::intptr_t)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

extern "C" {
// Global heap (libvexWin32). A block is zero-filled when GMEM_ZEROINIT is given. Every block
// is movable: its address comes from GlobalLock, and GlobalHandle maps that address back to
// the block. A null handle fails (null; GlobalFree returns the handle). Handles and addresses
// must come from this heap and be live: a tag in front of each block catches most misuse, but
// reading it through a foreign or freed pointer is not defined.
VEX_PLATFORM_API HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
VEX_PLATFORM_API LPVOID GlobalLock(HGLOBAL hMem);
VEX_PLATFORM_API BOOL GlobalUnlock(HGLOBAL hMem);
VEX_PLATFORM_API HGLOBAL GlobalHandle(const void* pMem);
VEX_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL hMem);
VEX_PLATFORM_API SIZE_T GlobalSize(HGLOBAL hMem);
}
