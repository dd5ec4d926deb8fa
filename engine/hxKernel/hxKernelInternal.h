// What the parts of hxKernel share among themselves and no one else sees: the reset hooks of
// each part and the console's built-in commands.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "hxRenderState.h"

void hxKernel_ResetConsole();
void hxKernel_Reset3D();
// The console's built-in commands ("Kernel:ShowFPS" among them): the console is made with these
// in its registry and gets them back at every reset.
struct hxConsoleBuiltin {
  const char* pName;
  LONG (*pHandler)(const std::vector<std::string>& aArgs);
};
extern const hxConsoleBuiltin g_aHxConsoleBuiltins[];
extern const std::size_t g_nHxConsoleBuiltins;
