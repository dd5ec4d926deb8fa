// Host-side controls of hxKernel: what a host (vexhost, the tests, a device) uses to drive and
// inspect the console and the 3D interface. Modules never call these, and they are not traced.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <d3d8.h>
#include <windows.h>

#include "hxEngineApi.h"
#include "hxRenderState.h"

class hxTexture;
class hxRecordingDevice;

// Console results. Handlers may return any value; these are the ones the console itself gives.
constexpr LONG hxConsoleOk = 0;
constexpr LONG hxConsoleUnknownCommand = -1;  // also for a null or blank line
constexpr LONG hxConsoleBadArguments = -2;
constexpr LONG hxConsoleHandlerFailed = -3;  // the handler threw

// A command handler gets the words after the command name.
using hxConsoleHandler = std::function<LONG(const std::vector<std::string>& args)>;

// Registers (or replaces) the command `name`; names match exactly, case included. An empty
// handler removes the command. A name that is empty or holds white space could never be typed
// and is ignored.
HX_API void hxConsole_Register(const std::string& name, hxConsoleHandler h);
// The console keeps only the latest lines it executed, so that a host running for days does
// not grow: at most hxConsoleHistoryLines lines and hxConsoleHistoryBytes bytes of text, the
// oldest going first. The newest line is always kept, however long it is.
constexpr std::size_t hxConsoleHistoryLines = 1024;
constexpr std::size_t hxConsoleHistoryBytes = std::size_t{1} << 20;

// The latest non-null lines given to vexConsole_ExecuteString since start-up or the last
// reset, oldest first, whether or not they named a known command (see the bounds above).
HX_API std::vector<std::string> hxConsole_History();
// Every non-null line executed since start-up or the last reset, counted, the ones the history
// no longer holds included: a host that reads the history now and then can tell from it how
// many new lines there are, even once the history has stopped growing.
HX_API unsigned long long hxConsole_LineTotal();

// The host's frame-rate display flag, which "Kernel:ShowFPS" sets. 0 or 1.
HX_API int hxKernel_GetShowFPS();
HX_API void hxKernel_SetShowFPS(int bShow);

// Back to start-up state, for tests and for a host between runs: destroys every texture (their
// handles become unknown), restores the default render state, the recording device as the
// current device with an empty call list, the built-in console commands only, an empty
// history and the frame-rate display off. Handles are never reissued, even after a reset.
HX_API void hxKernel_Reset();

HX_API const hxRenderState& hxKernel_GetRenderState();

// Installs the device that vex3DAPI_GetDevice hands out. The host keeps ownership and must
// keep it alive until it installs another one; null restores the recording device. A device
// derived from hxTracedDevice is traced and keeps the pixel shader that the render state shows;
// any other device is handed out as it is.
HX_API void hxKernel_SetDevice(IDirect3DDevice8* pDevice);
// The device that is current when no other one is installed; it lives as long as the process.
HX_API hxRecordingDevice& hxKernel_GetRecordingDevice();

HX_API int hxKernel_LiveTextureCount();
// The texture behind a handle, or null for null, unknown or destroyed handles.
HX_API hxTexture* hxKernel_TextureFromHandle(void* hTexture);
