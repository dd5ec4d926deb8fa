// The console: a registry of named commands, the line splitter and the bounded history of
// executed lines.
#include <cctype>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxKernelInternal.h"
#include "hxTrace.h"

namespace {

struct hxConsoleState {
  hxConsoleState() { RestoreBuiltins(); }

  std::map<std::string, hxConsoleHandler> commands;
  std::deque<std::string> history;
  std::size_t nHistoryBytes = 0;
  unsigned long long nLineTotal = 0;

  void Remember(const char* pLine) {
    history.emplace_back(pLine);
    nHistoryBytes += history.back().size();
    ++nLineTotal;
    while (history.size() > 1 &&
           (history.size() > hxConsoleHistoryLines || nHistoryBytes > hxConsoleHistoryBytes)) {
      nHistoryBytes -= history.front().size();
      history.pop_front();
    }
  }
  // The registry as it starts: the built-in commands alone.
  void RestoreBuiltins() {
    commands.clear();
    for (std::size_t i = 0; i < g_nHxConsoleBuiltins; ++i) {
      commands.emplace(g_aHxConsoleBuiltins[i].pName, g_aHxConsoleBuiltins[i].pHandler);
    }
  }
  void Forget() {
    history.clear();
    nHistoryBytes = 0;
    nLineTotal = 0;
  }
};

// Never destroyed, like the 3D interface's state: an effect deleted from a static destructor
// still sends its console command.
hxConsoleState& State() {
  static hxConsoleState* const pState = new hxConsoleState();
  return *pState;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> SplitWords(const char* pLine) {
  std::vector<std::string> aWords;
  const char* p = pLine;
  while (*p != '\0') {
    while (*p != '\0' && IsSpace(*p)) ++p;
    const char* pStart = p;
    while (*p != '\0' && !IsSpace(*p)) ++p;
    if (p != pStart) aWords.emplace_back(pStart, p);
  }
  return aWords;
}

LONG Execute(const char* pLine) {
  if (pLine == nullptr) return hxConsoleUnknownCommand;
  hxConsoleState& state = State();
  state.Remember(pLine);
  std::vector<std::string> aWords = SplitWords(pLine);
  if (aWords.empty()) return hxConsoleUnknownCommand;
  const auto it = state.commands.find(aWords.front());
  if (it == state.commands.end()) return hxConsoleUnknownCommand;
  // A copy, so that a handler may re-register or remove its own command while it runs.
  const hxConsoleHandler handler = it->second;
  aWords.erase(aWords.begin());
  return handler(aWords);
}

}  // namespace

void hxConsole_Register(const std::string& name, hxConsoleHandler h) {
  if (name.empty()) return;
  for (char c : name) {
    if (IsSpace(c)) return;
  }
  hxConsoleState& state = State();
  if (h) {
    state.commands[name] = std::move(h);
  } else {
    state.commands.erase(name);
  }
}

std::vector<std::string> hxConsole_History() {
  const hxConsoleState& state = State();
  return std::vector<std::string>(state.history.begin(), state.history.end());
}

unsigned long long hxConsole_LineTotal() { return State().nLineTotal; }

void hxKernel_ResetConsole() {
  hxConsoleState& state = State();
  state.RestoreBuiltins();
  state.Forget();
}

extern "C" LONG vexConsole_ExecuteString(const char* pCommand) {
  LONG nResult;
  // Handlers are host code and may throw; nothing may cross back into the module.
  try {
    nResult = Execute(pCommand);
  } catch (...) {
    nResult = hxConsoleHandlerFailed;
  }
  if (!hxTrace_On()) return nResult;
  return static_cast<LONG>(hxTraceCall("vexConsole_ExecuteString").Str(pCommand).Result(nResult));
}
