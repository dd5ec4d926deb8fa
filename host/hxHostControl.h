// Host-side controls of the engine libraries (hxKernel, hxFileIO, hxMemLeak; the .so files on
// Linux, the DLLs on Windows): what an engine or a test host uses to hand over its device and to
// inspect the services. C linkage and plain types only, so hosts of either C++ ABI, and hosts
// written once for both platforms, can call them. Modules never do.
#pragma once

#include <windows.h>

#include <d3d8.h>

#if !defined(_WIN32)
#define HXW_API __attribute__((visibility("default")))
#elif defined(HX_BUILDING_WINDOWS_HOST)
#define HXW_API __declspec(dllexport)
#else
#define HXW_API __declspec(dllimport)
#endif

extern "C" {

// hxKernel ----------------------------------------------------------------------------------------

// The device vex3DAPI_GetDevice hands out and textures are created on. The host keeps its
// reference and must keep the device alive until it installs another one or null. Installing
// a device does not touch textures made on an earlier one.
HXW_API void hxKernel_InstallDevice(IDirect3DDevice8* pDevice);
// Textures created through vex3DAPI_CreateTextureFromMemory and not yet destroyed.
HXW_API int hxKernel_TextureCount(void);
// The texture last bound to a stage with vex3DAPI_SetTexture (null when none, or for a stage
// of 8 or more). Owned by the kernel; valid until the texture is destroyed.
HXW_API IDirect3DTexture8* hxKernel_StageTexture(DWORD nStage);
// A count that rises whenever the module rewrites the texture, the way a host tells that it
// did: on Windows the locks of its top level through vex3DAPI_LockTexture finished by
// vex3DAPI_UnlockTexture, on Linux the unlocks of any of its levels. -1 while it is locked,
// and for null or a texture the kernel did not make.
HXW_API LONG hxKernel_TextureSerial(IDirect3DTexture8* pTexture);
// The frame-rate display flag that "Kernel:ShowFPS" sets: 0 or 1.
HXW_API int hxKernel_FrameRateShown(void);
// The latest lines given to vexConsole_ExecuteString (as many as the console keeps, 1024),
// oldest first. A line stays valid until it drops out or hxConsole_Clear.
HXW_API int hxConsole_LineCount(void);
HXW_API const char* hxConsole_Line(int nIndex);
// Forgets the console's history and switches the frame-rate display off.
HXW_API void hxConsole_Clear(void);

// hxFileIO ----------------------------------------------------------------------------------------

// The folder relative names resolve against (a path in the platform's own form: a Windows path
// on Windows, a POSIX path on Linux); null or "" means the process's current directory.
HXW_API void hxFileIO_SetBase(const char* pFolder);
// Handles from vexCreateFile not yet closed.
HXW_API int hxFileIO_OpenCount(void);

// hxMemLeak ---------------------------------------------------------------------------------------

// Blocks reported taken and not yet released.
HXW_API LONG hxMemLeak_LiveCount(void);
// Failed allocations and releases of unknown blocks, together.
HXW_API LONG hxMemLeak_ProblemCount(void);
// Copies the leak report ("" when nothing is wrong) into pBuffer, cut to nSize - 1 characters
// and terminated; returns the report's full length, or -1 (and "") when there was no memory to
// build it.
HXW_API int hxMemLeak_CopyReport(char* pBuffer, int nSize);

}  // extern "C"
