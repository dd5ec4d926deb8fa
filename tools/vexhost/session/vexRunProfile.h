// vexRunProfile: where the drawing thread's time goes, for --bench. The loop says when each
// part of its work ends; the time since the previous mark is that part's. Switched off, it
// reads no clock.
#pragma once

#include <chrono>
#include <string>

enum class vexRunPart {
  kUpdates,  // PrepareForRender calls that made an image update
  kRaster,   // Draw: the device rasterizing
  kEffect,   // the effect's other calls
  kScene,    // building the scene, clearing the target
  kOutput,   // handing frames to the output, waiting for its workers
  kFinish,   // the output's last frames and closing
  kWindow,   // showing frames and pacing them
  kCount
};

class vexRunProfile {
 public:
  explicit vexRunProfile(bool bOn) : m_bOn(bOn) {}

  // A part begins now; time since the last mark belongs to none.
  void Start() {
    if (m_bOn) m_last = std::chrono::steady_clock::now();
  }
  // The part that ran since the last mark ends now.
  void End(vexRunPart part) { Add(part, Take()); }
  // The time since the last mark, for a part known only later (an image update or not).
  double Take();
  void Add(vexRunPart part, double fSeconds) { m_aSeconds[static_cast<int>(part)] += fSeconds; }
  double Seconds(vexRunPart part) const { return m_aSeconds[static_cast<int>(part)]; }
  // The --bench lines, each part's seconds and share of fTotal; the window's only when it ran.
  std::string Report(double fTotal) const;

 private:
  bool m_bOn;
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
  double m_aSeconds[static_cast<int>(vexRunPart::kCount)] = {};
};
