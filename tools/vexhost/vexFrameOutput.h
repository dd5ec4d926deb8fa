// vexFrameOutput: writes the rendered frames where -o asked, as they are made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexGif.h"
#include "vexOutputTarget.h"

class vexFrameOutput {
 public:
  // Makes the folders the output goes into and, for a GIF, creates the file, so that a bad
  // place fails before any rendering. Throws std::runtime_error naming the path.
  vexFrameOutput(const vexOutputTarget& target, unsigned nWidth, unsigned nHeight,
                 double fFramesPerSecond);

  // Frame nFrame (from 1) of nWidth x nHeight pixels 0xAARRGGBB; written as opaque RGB.
  void Frame(const std::uint32_t* pPixels, int nFrame);
  // Ends the GIF or writes the last frame's PNG. Throws std::runtime_error naming the path.
  void Finish();
  // The name to report: the file, or the first and last of a sequence.
  std::string Describe() const;

 private:
  vexOutputTarget m_target;
  unsigned m_nWidth;
  unsigned m_nHeight;
  std::unique_ptr<vexGifWriter> m_pGif;
  std::vector<std::uint32_t> m_aLast;
  int m_nFirstFrame = 0;
  int m_nLastFrame = 0;
};
