// The console and frame-rate controls of hxHostControl.h over the kernel's own C++ controls,
// the same source in the Linux library and in hxKernel.dll. The device and texture controls
// are in each platform's 3D interface, with the state they read (hx3DInterface.cpp here,
// hx3DInterfaceD3D8.cpp on Windows).
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "hxHostControl.h"
#include "hxKernelControl.h"
#include "hxKernelInternal.h"

namespace {

// The history as handed out so far. A deque, because growing it never moves the strings that
// are already in it: a pointer from hxConsole_Line stays valid until its line drops out.
std::deque<std::string>& Lines() {
  static std::deque<std::string> s_Lines;
  return s_Lines;
}

// Lines the console had executed when Lines() last caught up with it.
unsigned long long& Seen() {
  static unsigned long long s_nSeen = 0;
  return s_nSeen;
}

// Catches up with the lines executed since the last look. The console keeps only its latest
// lines, so what is new is the tail of its history; this copy keeps as many as it does.
void CatchUp() {
  const unsigned long long nTotal = hxConsole_LineTotal();
  if (nTotal == Seen()) return;
  std::vector<std::string> history = hxConsole_History();
  const unsigned long long nNew = nTotal - Seen();
  const std::size_t nTake = nNew < history.size() ? static_cast<std::size_t>(nNew) : history.size();
  std::deque<std::string>& lines = Lines();
  for (std::size_t i = history.size() - nTake; i < history.size(); ++i) {
    lines.push_back(std::move(history[i]));
  }
  while (lines.size() > hxConsoleHistoryLines) lines.pop_front();
  Seen() = nTotal;
}

}  // namespace

extern "C" {

int hxKernel_FrameRateShown(void) { return hxKernel_GetShowFPS(); }

int hxConsole_LineCount(void) {
  try {
    CatchUp();
  } catch (...) {
    // Out of memory: the lines known so far are still right, only incomplete.
  }
  return static_cast<int>(Lines().size());
}

const char* hxConsole_Line(int nIndex) {
  if (nIndex < 0) return nullptr;
  const auto nLine = static_cast<std::size_t>(nIndex);
  try {
    if (nLine >= Lines().size()) CatchUp();
  } catch (...) {
    return nullptr;
  }
  return nLine < Lines().size() ? Lines()[nLine].c_str() : nullptr;
}

void hxConsole_Clear(void) {
  Lines().clear();
  Seen() = 0;
  try {
    hxKernel_ResetConsole();  // puts the built-in commands back, so it may allocate
  } catch (...) {
  }
  hxKernel_SetShowFPS(0);
}

}  // extern "C"
