// Progress bar.
#include "vexProgress.h"

#include <unistd.h>

#include <cstdio>

namespace {
constexpr int kBarWidth = 40;
constexpr double kFirstDraw = 0.5;  // seconds before the bar appears
constexpr double kRedraw = 0.1;     // seconds between redraws
}  // namespace

vexProgress::vexProgress(int nFrames, bool bShowBar)
    : m_nFrames(nFrames),
      m_bBar(bShowBar && isatty(STDERR_FILENO) && nFrames > 1),
      m_start(std::chrono::steady_clock::now()) {}

void vexProgress::Step(int nFrame) {
  if (!m_bBar) return;
  const double fElapsed = Elapsed();
  // The first draw waits for half a second of run time. After that the last frame skips the 0.1 s
  // gap, so the bar ends full.
  if (fElapsed < kFirstDraw || (fElapsed - m_fLastDrawn < kRedraw && nFrame < m_nFrames)) return;
  m_fLastDrawn = fElapsed;
  // The long long factor keeps the product from overflowing int in long runs. Frame 30 of 120
  // after 2 s gives 25%, 10 of 40 cells filled and 2 * 90 / 30 = 6 s left.
  const int nPercent = static_cast<int>(100LL * nFrame / m_nFrames);
  const int nFilled = static_cast<int>(static_cast<long long>(kBarWidth) * nFrame / m_nFrames);
  char aBar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) aBar[i] = i < nFilled ? '#' : '.';
  aBar[kBarWidth] = '\0';
  // Assumes the remaining frames take the average time so far; nFrame is the divisor, so it must
  // not be 0.
  const double fLeft = fElapsed * (m_nFrames - nFrame) / nFrame;
  std::fprintf(stderr, "\r[%s] %3d%%  frame %d/%d  %.1f s, %.1f s left ", aBar, nPercent, nFrame,
               m_nFrames, fElapsed, fLeft);
  std::fflush(stderr);
  m_bDrawn = true;
}

void vexProgress::End() {
  if (!m_bDrawn) return;
  // Clear the line, so that what follows starts on a clean one.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_bDrawn = false;
}

double vexProgress::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}
