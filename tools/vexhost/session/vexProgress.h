// vexProgress: the progress bar on a terminal, on standard error, going by wall time.
#pragma once

#include <chrono>

class vexProgress {
 public:
  // The bar shows only when bShowBar and standard error is a terminal, and only once the run
  // has taken half a second: a short run prints nothing but its summary.
  vexProgress(int nFrames, bool bShowBar);
  // Removes the bar, so that an error message after it starts on a clean line.
  ~vexProgress() { End(); }
  vexProgress(const vexProgress&) = delete;
  vexProgress& operator=(const vexProgress&) = delete;

  // Frame nFrame (from 1) is done. Redraws at most ten times a second.
  void Step(int nFrame);
  // Removes the bar. Safe to call twice.
  void End();
  // Seconds since construction.
  double Elapsed() const;

 private:
  int m_nFrames;
  bool m_bBar;
  bool m_bDrawn = false;
  double m_fLastDrawn = 0.0;
  std::chrono::steady_clock::time_point m_start;
};
