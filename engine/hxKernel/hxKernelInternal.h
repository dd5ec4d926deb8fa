// What the parts of hxKernel share among themselves and no one else sees: mutable state for
// the devices and the reset hooks of each part.
#pragma once

#include <cstdio>
#include <string>

#include "hxRenderState.h"

hxRenderState& hxKernel_MutableRenderState();
void hxKernel_ResetConsole();
void hxKernel_Reset3D();
// Puts "Kernel:ShowFPS" (and any later built-in) into the console's registry.
void hxKernel_RegisterBuiltinCommands();
