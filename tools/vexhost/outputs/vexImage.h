// vexImage: a 32-bit picture as the host keeps it (pixels 0xAARRGGBB, rows top to bottom),
// the common currency of the image writers, readers and the frame outputs.
#pragma once

#include <cstdint>
#include <vector>

struct vexImage {
  unsigned nWidth = 0;
  unsigned nHeight = 0;
  std::vector<std::uint32_t> aPixels;  // nWidth * nHeight, no padding

  std::uint32_t At(unsigned x, unsigned y) const {
    return aPixels[static_cast<std::size_t>(y) * nWidth + x];
  }
};
