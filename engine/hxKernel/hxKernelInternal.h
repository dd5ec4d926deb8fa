// What the parts of hxKernel share among themselves and no one else sees: mutable state for
// the devices, the reset hooks of each part, and the pieces trace lines are made of.
#pragma once

#include <cstdio>
#include <string>

#include "hxRenderState.h"

hxRenderState& hxKernel_MutableRenderState();
void hxKernel_ResetConsole();
void hxKernel_Reset3D();
// Puts "Kernel:ShowFPS" (and any later built-in) into the console's registry.
void hxKernel_RegisterBuiltinCommands();

// A pointer as the trace prints it (the same form as hxTraceCall::Ptr).
inline std::string hxTracePtrText(const void* p) {
  if (p == nullptr) return "null";
  char aHex[32];
  std::snprintf(aHex, sizeof aHex, "%p", p);
  return aHex;
}

// Out-parameters print as `&` and what the call wrote there, `&?` when it wrote nothing, and
// `null` when the caller passed no address, so one line shows both the call and its effect.
inline std::string hxTraceOutText(const void* pOut, bool bWritten, const std::string& sValue) {
  if (pOut == nullptr) return "null";
  return bWritten ? "&" + sValue : std::string("&?");
}
