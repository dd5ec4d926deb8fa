// Progress bar and summary.
#include "vexProgress.h"

#include <unistd.h>

#include <cstdio>

namespace {
constexpr int kBarWidth = 40;
}

vexProgress::vexProgress(int nFrames, double fFramesPerSecond, bool bShowBar)
    : m_nFrames(nFrames),
      m_bBar(bShowBar && isatty(STDERR_FILENO) && nFrames > fFramesPerSecond),
      m_start(std::chrono::steady_clock::now()) {}

void vexProgress::Step(int nFrame) {
  if (!m_bBar) return;
  // 100LL makes the product 64-bit, so a high frame number cannot overflow it. The division is by
  // a positive count, as the bar needs more frames than the frame rate.
  const int nPercent = static_cast<int>(100LL * nFrame / m_nFrames);
  // Redraw only when the figure changes: a terminal is slow next to a small frame.
  if (nPercent == m_nLastPercent) return;
  m_nLastPercent = nPercent;
  // Rounds down: frame 75 of 150 fills 20 of 40 cells, and the last cell fills only on the last
  // frame.
  const int nFilled = kBarWidth * nFrame / m_nFrames;
  char aBar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) aBar[i] = i < nFilled ? '#' : '.';
  aBar[kBarWidth] = '\0';
  // Mean time per finished frame times the frames left: 30 of 120 done after 2 s gives 2 * 90 / 30
  // = 6 s. nFrame must not be 0.
  const double fLeft = Elapsed() * (m_nFrames - nFrame) / nFrame;
  std::fprintf(stderr, "\r[%s] %3d%%  frame %d/%d  %.1f s left ", aBar, nPercent, nFrame, m_nFrames,
               fLeft);
  std::fflush(stderr);
  m_bDrawn = true;
}

void vexProgress::End() {
  // m_bDrawn makes a repeated call, such as the destructor's, print nothing.
  if (!m_bDrawn) return;
  // Clear the line, so that what follows starts on a clean one.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_bDrawn = false;
}

double vexProgress::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

std::string vexProgress::Summary(int nFrames, int nUpdates, double fSeconds, bool bShowFps,
                                 const std::string& sOutput) {
  char aLine[256];
  std::snprintf(aLine, sizeof aLine, "vexhost: %d frame%s, %d image update%s, %.2f s", nFrames,
                nFrames == 1 ? "" : "s", nUpdates, nUpdates == 1 ? "" : "s", fSeconds);
  std::string sLine = aLine;
  if (bShowFps) {
    // aLine can be reused because sLine already holds a copy of its first text.
    std::snprintf(aLine, sizeof aLine, ", %.1f fps", fSeconds > 0.0 ? nFrames / fSeconds : 0.0);
    sLine += aLine;
  }
  if (!sOutput.empty()) sLine += " -> " + sOutput;
  return sLine;
}
