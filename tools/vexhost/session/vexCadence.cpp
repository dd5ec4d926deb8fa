// Update cadence from the gaps between the frames that carried an update.
#include "vexCadence.h"

#include <algorithm>
#include <cstdio>

namespace {

// Counts frames and measures the gaps between those that carried an update, from which Describe
// words the summary. Frame must be called for each frame shown, updated or not, because gaps are
// counted in calls.
std::string Ordinal(int n) {
  const int nTens = n % 100;
  const char* pSuffix = "th";
  if (nTens < 11 || nTens > 13) {
    if (n % 10 == 1) pSuffix = "st";
    if (n % 10 == 2) pSuffix = "nd";
    if (n % 10 == 3) pSuffix = "rd";
  }
  return std::to_string(n) + pSuffix;
}

}  // namespace

void vexCadence::Frame(bool bUpdated) {
  ++m_nFrames;
  if (!bUpdated) return;
  if (m_nUpdates == 0) {
    m_nFirstUpdate = m_nFrames;
  } else {
    const int nGap = m_nFrames - m_nLastUpdate;
    // The second update gives the first gap, which must replace the initial 0, or std::min would
    // keep that 0.
    m_nShortestGap = m_nUpdates == 1 ? nGap : std::min(m_nShortestGap, nGap);
    m_nLongestGap = std::max(m_nLongestGap, nGap);
  }
  m_nLastUpdate = m_nFrames;
  ++m_nUpdates;
}

std::string vexCadence::Describe() const {
  if (m_nUpdates == 0) return "";
  if (m_nUpdates == 1) return "in frame " + std::to_string(m_nFirstUpdate) + " only";
  if (m_nShortestGap == m_nLongestGap) {
    return m_nShortestGap == 1 ? "every frame" : "every " + Ordinal(m_nShortestGap) + " frame";
  }
  char aText[96];
  // Updates in frames 1, 2 and 4 give (4 - 1) / 2 = 1.50, with gaps 1 to 2.
  std::snprintf(aText, sizeof aText, "every %.2f frames on average, gaps %d to %d: uneven",
                static_cast<double>(m_nLastUpdate - m_nFirstUpdate) / (m_nUpdates - 1),
                m_nShortestGap, m_nLongestGap);
  return aText;
}
