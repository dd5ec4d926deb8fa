// Visibility of the platform stand-in libraries (libvexWin32, the engine's libraries).
#pragma once

#if defined(_WIN32)
#define VEX_PLATFORM_API __declspec(dllimport)
#else
#define VEX_PLATFORM_API __attribute__((visibility("default")))
#endif
