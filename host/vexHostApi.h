// How the module sees the host's libraries: the linkage of every host service. This and the
// module's own export macro (effects/vexEffectExport.h) are the only places where its source
// differs between platforms.
#pragma once

#if defined(_WIN32)
#define VEX_HOST_API __declspec(dllimport)
#else
#define VEX_HOST_API __attribute__((visibility("default")))
#endif
