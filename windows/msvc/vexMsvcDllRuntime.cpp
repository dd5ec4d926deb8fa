// The few runtime pieces an MSVC-ABI DLL needs that no system DLL exports, for builds linked
// with /nodefaultlib: the module has no C++ runtime of its own beyond these.
#include <windows.h>

#include <stdlib.h>

extern "C" {
// Marks that the image uses floating point; the compiler references it from every such object.
int _fltused = 0;

// Nothing to initialise: the module's static data is all constant-initialised.
BOOL WINAPI _DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}

// The deleting destructors of classes without their own operator delete refer to these. The
// module allocates nothing with the global operator new, so they only have to exist.
void operator delete(void* pBlock) noexcept { free(pBlock); }
void operator delete(void* pBlock, size_t) noexcept { free(pBlock); }
