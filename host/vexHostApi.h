// How the module sees the host's libraries: the linkage of every host service. This and the
// module's own export macro (effects/vexEffectExport.h) are the only places where its source
// differs between platforms. A host DLL defines VEX_BUILDING_HOST to export what it implements;
// everyone else imports.
#pragma once

#if defined(_WIN32)
#if defined(VEX_BUILDING_HOST)
#define VEX_HOST_API __declspec(dllexport)
#else
#define VEX_HOST_API __declspec(dllimport)
#endif
#else
#define VEX_HOST_API __attribute__((visibility("default")))
#endif
