// The start-up of an MSVC-ABI console program linked with /nodefaultlib: the arguments come
// from msvcrt's __getmainargs, and main's result goes to exit so that msvcrt flushes stdio.
// It also gives the one function the C runtime headers name that msvcrt.dll lacks.
#include <stdio.h>
#include <stdlib.h>

// The program's own main, called once as a C runtime's start-up does.
int main(int nArgc, char** ppArgv);

#pragma clang diagnostic ignored "-Wmain"

extern "C" {
int _fltused = 0;

struct vexStartupInfo {
  int nNewMode;
};
__declspec(dllimport) int __cdecl __getmainargs(int* pArgc, char*** pArgv, char*** pEnv,
                                                int nWildcards, vexStartupInfo* pInfo);

int mainCRTStartup() {
  int nArgc = 0;
  char** ppArgv = nullptr;
  char** ppEnv = nullptr;
  vexStartupInfo info = {0};
  if (__getmainargs(&nArgc, &ppArgv, &ppEnv, 0, &info) < 0) exit(255);
  exit(main(nArgc, ppArgv));
}

// The headers reach stdin, stdout and stderr through the universal C runtime's
// __acrt_iob_func(index); msvcrt.dll has the same streams as a table behind __iob_func. The
// headers declare the function imported, so its import pointer is what is defined here.
__declspec(dllimport) FILE* __cdecl __iob_func(void);
static FILE* __cdecl vexAcrtIobFunc(unsigned nIndex) { return __iob_func() + nIndex; }
#if defined(__i386__)
FILE*(__cdecl* vexAcrtIobFuncImport)(unsigned) __asm__("__imp____acrt_iob_func") =
    vexAcrtIobFunc;
#else
FILE*(__cdecl* vexAcrtIobFuncImport)(unsigned) __asm__("__imp___acrt_iob_func") =
    vexAcrtIobFunc;
#endif
}
