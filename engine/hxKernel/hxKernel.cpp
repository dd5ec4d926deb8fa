// The kernel's own settings (the frame-rate display), its built-in console commands and the
// reset of every part.
#include <cstddef>
#include <string>
#include <vector>

#include "hxKernelControl.h"
#include "hxKernelInternal.h"

namespace {

int g_bShowFPS = 0;

// An optional sign and at least one digit. Any non-zero digit means "on", so a long number
// needs no conversion that could overflow.
bool ParseSwitch(const std::string& sWord, int* pbOn) {
  std::size_t i = (!sWord.empty() && (sWord[0] == '+' || sWord[0] == '-')) ? 1 : 0;
  if (i == sWord.size()) return false;
  bool bOn = false;
  for (; i < sWord.size(); ++i) {
    if (sWord[i] < '0' || sWord[i] > '9') return false;
    if (sWord[i] != '0') bOn = true;
  }
  *pbOn = bOn ? 1 : 0;
  return true;
}

// Kernel:ShowFPS <number>: exactly one integer argument; the flag stays as it was otherwise.
LONG ShowFPSCommand(const std::vector<std::string>& aArgs) {
  int bOn = 0;
  if (aArgs.size() != 1 || !ParseSwitch(aArgs[0], &bOn)) return hxConsoleBadArguments;
  g_bShowFPS = bOn;
  return hxConsoleOk;
}

}  // namespace

const hxConsoleBuiltin g_aHxConsoleBuiltins[] = {
    {"Kernel:ShowFPS", ShowFPSCommand},
};
const std::size_t g_nHxConsoleBuiltins =
    sizeof(g_aHxConsoleBuiltins) / sizeof(g_aHxConsoleBuiltins[0]);

int hxKernel_GetShowFPS() { return g_bShowFPS; }

void hxKernel_SetShowFPS(int bShow) { g_bShowFPS = bShow != 0 ? 1 : 0; }

void hxKernel_Reset() {
  hxKernel_Reset3D();
  hxKernel_ResetConsole();
  g_bShowFPS = 0;
}
