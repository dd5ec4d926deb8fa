// The start-up of an MSVC-ABI console program linked with /nodefaultlib: the arguments come
// from msvcrt's __getmainargs, and main's result goes to exit so that msvcrt flushes stdio.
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
}
