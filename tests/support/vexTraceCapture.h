// Collects the trace lines of every host call made while it is alive: the sink is set when the
// capture is made and removed when it goes (or at Stop), so a failed assertion in between never
// leaves a sink pointing at a dead vector. Header-only: its users link the kernel already.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hxTrace.h"

namespace vextest {

class TraceCapture {
 public:
  // fnEachLine, when given, runs for every line as it arrives (after the line is kept), for
  // tests that need the state of the world at each call rather than the text alone.
  explicit TraceCapture(std::function<void(const char*)> fnEachLine = nullptr)
      : m_fnEachLine(std::move(fnEachLine)) {
    hxTrace_SetSink(&TraceCapture::Sink, this);
  }
  ~TraceCapture() { Stop(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Removes the sink; the lines stay. Removing it also ends stable mode and writes a group
  // left open, as it always does.
  void Stop() {
    if (!m_bActive) return;
    m_bActive = false;
    hxTrace_SetSink(nullptr, nullptr);
  }

  // Sets the sink again, keeping the lines: to the trace a new sink, whose ids start from 1,
  // without the gap of a removal (which would end stable mode).
  void Restart() {
    m_bActive = true;
    hxTrace_SetSink(&TraceCapture::Sink, this);
  }

  const std::vector<std::string>& Lines() const { return m_aLines; }
  // The lines without those that start with sPrefix (e.g. the device look-ups between calls).
  std::vector<std::string> LinesWithout(const std::string& sPrefix) const {
    std::vector<std::string> aOut;
    for (const std::string& sLine : m_aLines) {
      if (sLine.rfind(sPrefix, 0) != 0) aOut.push_back(sLine);
    }
    return aOut;
  }
  void Clear() { m_aLines.clear(); }

 private:
  static void Sink(const char* pLine, void* pUser) {
    auto* pCapture = static_cast<TraceCapture*>(pUser);
    pCapture->m_aLines.emplace_back(pLine);
    if (pCapture->m_fnEachLine) pCapture->m_fnEachLine(pLine);
  }

  std::function<void(const char*)> m_fnEachLine;
  std::vector<std::string> m_aLines;
  bool m_bActive = true;
};

}  // namespace vextest
