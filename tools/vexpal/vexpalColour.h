// Colours and palette rows as vexpal builds them, before they take any file format's shape.
#pragma once

#include <array>
#include <cstdint>

struct vexpalColour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

inline bool operator==(const vexpalColour& x, const vexpalColour& y) {
  return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}
inline bool operator!=(const vexpalColour& x, const vexpalColour& y) { return !(x == y); }

// One palette: the 256 entries of one pixel row of a palette file.
using vexpalRow = std::array<vexpalColour, 256>;
