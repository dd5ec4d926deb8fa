// Visibility of the engine libraries' own functions (host-side controls, not module services).
// The Windows host DLLs export only C interfaces (the module services and their own controls),
// so there these stay inside each DLL.
#pragma once

#if defined(_WIN32)
#define HX_API
#else
#define HX_API __attribute__((visibility("default")))
#endif
