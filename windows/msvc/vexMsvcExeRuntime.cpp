// The start-up of an MSVC-ABI console program linked with /nodefaultlib: the arguments come
// from msvcrt's __getmainargs, and main's result goes to exit so that msvcrt flushes stdio.
// It also gives the one function the C runtime headers name that msvcrt.dll lacks. It runs no
// C++ dynamic initializers, so a program built on it keeps its globals constant-initialized.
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
#define VEX_ACRT_IOB_IMPORT "__imp____acrt_iob_func"
#else
#define VEX_ACRT_IOB_IMPORT "__imp___acrt_iob_func"
#endif
typedef FILE*(__cdecl* vexAcrtIobFn)(unsigned);
vexAcrtIobFn vexAcrtIobFuncImport __asm__(VEX_ACRT_IOB_IMPORT) = vexAcrtIobFunc;
}
