// Why the module's latest Create failed, as GetLastFailure hands it to the host: one line in a
// fixed buffer of the module.
#pragma once

#include <windows.h>

#include "vexBoundedText.h"

// Every Create of the module's effects clears it first and, when it fails, says why before it
// returns. The text is "" while the latest Create succeeded or none has run. Like the rest of
// the module it is used from one thread.
class vexLastFailure {
 public:
  // Longer reasons are cut to fit, terminator included.
  static constexpr DWORD kSize = 512;

  static void Clear();
  // Empties the text and returns a writer that appends to it.
  static vexBoundedText Start();
  static const char* Text();

 private:
  static char m_aText[kSize];
};
