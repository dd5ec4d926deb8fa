// The injected faults (hxFault.h): one armed call number and one count per kind.
#include "hxFault.h"

namespace {

// Counts the calls of each kind and compares each new count with an armed absolute call number.
// hxFault_Hit does both, hxFault_Arm sets the number, and hxFault_Reset clears counts and faults
// together.
struct hxFaultState {
  long nCalls = 0;
  long nFailAt = 0;  // 0: not armed
  bool bFromThere = false;
};

hxFaultState g_aFaults[static_cast<int>(hxFaultKind::kCount)];

hxFaultState* StateOf(hxFaultKind kind) {
  const int n = static_cast<int>(kind);
  return n >= 0 && n < static_cast<int>(hxFaultKind::kCount) ? &g_aFaults[n] : nullptr;
}

}  // namespace

void hxFault_Arm(hxFaultKind kind, int nCount, bool bFromThere) {
  hxFaultState* pState = StateOf(kind);
  if (pState == nullptr) return;
  // Turns the relative count into an absolute one: after 5 calls, nCount 1 stores 6, so the next
  // call fails.
  pState->nFailAt = nCount > 0 ? pState->nCalls + nCount : 0;
  pState->bFromThere = nCount > 0 && bFromThere;
}

void hxFault_Reset() {
  for (hxFaultState& state : g_aFaults) state = hxFaultState();
}

long hxFault_Calls(hxFaultKind kind) {
  const hxFaultState* pState = StateOf(kind);
  return pState != nullptr ? pState->nCalls : 0;
}

bool hxFault_Hit(hxFaultKind kind) {
  hxFaultState* pState = StateOf(kind);
  if (pState == nullptr) return false;
  const long nThis = ++pState->nCalls;
  if (pState->nFailAt == 0 || nThis < pState->nFailAt) return false;
  // A one-shot fault needs no disarming, because later counts have passed nFailAt.
  if (nThis == pState->nFailAt || pState->bFromThere) return true;
  return false;
}
