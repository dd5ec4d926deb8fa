// vexProgress: the progress bar on a terminal and the closing summary line, both on
// standard error.
#pragma once

#include <chrono>
#include <string>

class vexProgress {
 public:
  // The bar shows only when bShowBar, standard error is a terminal and the run is longer than
  // a second of host time (more frames than frames per second).
  vexProgress(int nFrames, double fFramesPerSecond, bool bShowBar);
  // Removes the bar, so that an error message after it starts on a clean line.
  ~vexProgress() { End(); }
  vexProgress(const vexProgress&) = delete;
  vexProgress& operator=(const vexProgress&) = delete;

  // Frame nFrame (from 1) is done.
  void Step(int nFrame);
  // Removes the bar. Safe to call twice.
  void End();
  // Seconds since construction.
  double Elapsed() const;

  // "vexhost: 150 frames, 75 image updates, 1.20 s[, 125.0 fps][ -> out/plasma.gif]".
  static std::string Summary(int nFrames, int nUpdates, double fSeconds, bool bShowFps,
                             const std::string& sOutput);

 private:
  int m_nFrames;
  bool m_bBar;
  bool m_bDrawn = false;
  int m_nLastPercent = -1;
  std::chrono::steady_clock::time_point m_start;
};
