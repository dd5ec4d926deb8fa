// vexCadence: how regularly the effect's image updates fall on the frames shown, for the
// summary: every frame, every 4th frame, or an irregular mix that a viewer sees as judder.
#pragma once

#include <string>

class vexCadence {
 public:
  // The next frame shown; bUpdated when the effect rewrote its image in it.
  void Frame(bool bUpdated);
  // "every frame", "every 4th frame", "every 1.82 frames on average, gaps 1 to 2: uneven",
  // or "" before any update.
  std::string Describe() const;

 private:
  int m_nFrames = 0;
  int m_nUpdates = 0;
  int m_nLastUpdate = 0;  // the frame of the last update, from 1
  int m_nShortestGap = 0;
  int m_nLongestGap = 0;
  int m_nFirstUpdate = 0;
};
