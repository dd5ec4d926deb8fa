/*
 * Measures the time between successive marks and formats the totals per part as the text that
 * --bench prints.
 */
#include "vexRunProfile.h"

#include <cstdio>

double vexRunProfile::Take() {
  if (!m_bOn) return 0.0;
  // One clock reading both closes this interval and opens the next, so no time is lost between two
  // parts.
  const auto now = std::chrono::steady_clock::now();
  const double f = std::chrono::duration<double>(now - m_last).count();
  m_last = now;
  return f;
}

std::string vexRunProfile::Report(double fTotal) const {
  struct Row {
    const char* pName;
    vexRunPart part;
  };
  static const Row kRows[] = {
      {"image updates (PrepareForRender that updated)", vexRunPart::kUpdates},
      {"rasterizing (Draw)", vexRunPart::kRaster},
      {"the effect's other calls", vexRunPart::kEffect},
      {"scene and clearing", vexRunPart::kScene},
      {"handing frames to the output", vexRunPart::kOutput},
      {"finishing the output", vexRunPart::kFinish},
      {"window and pacing", vexRunPart::kWindow}};
  char aText[128];
  std::snprintf(aText, sizeof aText, "vexhost: --bench: %.3f s on the drawing thread:", fTotal);
  std::string sLines = aText;
  for (const Row& row : kRows) {
    const double fSeconds = Seconds(row.part);
    // Only the window row is dropped at zero; the others still print 0.000 s.
    if (fSeconds <= 0.0 && row.part == vexRunPart::kWindow) continue;
    // A part of 1.5 s in a total of 6 s prints 25.0%; a zero total prints 0.0% instead of
    // dividing.
    std::snprintf(aText, sizeof aText, "\n  %-46s %8.3f s %5.1f%%", row.pName, fSeconds,
                  fTotal > 0.0 ? 100.0 * fSeconds / fTotal : 0.0);
    sLines += aText;
  }
  return sLines;
}
