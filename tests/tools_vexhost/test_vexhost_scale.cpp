// --scale's resampler: area average where it shrinks, nearest pixel where it grows, exact in
// integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vexScale.h"

namespace {

std::vector<std::uint32_t> Scale(const std::vector<std::uint32_t>& aFrom, unsigned nFromWidth,
                                 unsigned nFromHeight, unsigned nToWidth, unsigned nToHeight) {
  std::vector<std::uint32_t> aTo(std::size_t{nToWidth} * nToHeight, 0xDEADBEEFu);
  vexScale(aFrom.data(), nFromWidth, nFromHeight, aTo.data(), nToWidth, nToHeight);
  return aTo;
}

std::uint32_t Grey(std::uint32_t n) { return 0xFF000000u | n << 16 | n << 8 | n; }

}  // namespace

TEST(VexScale, AConstantImageStaysConstant) {
  // Shrinking and growing, by whole and uneven ratios, one axis each way, down to one pixel.
  struct Case {
    unsigned nFromWidth, nFromHeight, nToWidth, nToHeight;
  };
  const Case aCases[] = {{8, 8, 4, 4}, {7, 5, 3, 2}, {5, 3, 13, 11},  {6, 4, 9, 2},
                         {3, 9, 1, 1}, {1, 1, 7, 3}, {255, 3, 256, 2}};
  for (const Case& c : aCases) {
    const std::uint32_t nColour = 0x80C0FF10u;
    const std::vector<std::uint32_t> aFrom(std::size_t{c.nFromWidth} * c.nFromHeight, nColour);
    const std::vector<std::uint32_t> aTo =
        Scale(aFrom, c.nFromWidth, c.nFromHeight, c.nToWidth, c.nToHeight);
    EXPECT_EQ(aTo, std::vector<std::uint32_t>(aTo.size(), nColour))
        << c.nFromWidth << "x" << c.nFromHeight << " -> " << c.nToWidth << "x" << c.nToHeight;
  }
}

TEST(VexScale, HalvingIsTheTwoByTwoBoxAverage) {
  // Every channel its own pattern, so that a channel mixed into another would show.
  constexpr unsigned kW = 6, kH = 4;
  std::vector<std::uint32_t> aFrom(kW * kH);
  for (unsigned y = 0; y < kH; ++y) {
    for (unsigned x = 0; x < kW; ++x) {
      const std::uint32_t a = (x * 37 + y * 11) & 0xFF, r = (x * x * 13 + y * 71) & 0xFF;
      const std::uint32_t g = (255 - x * 40) & 0xFF, b = (y * 85) & 0xFF;
      aFrom[y * kW + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  const std::vector<std::uint32_t> aTo = Scale(aFrom, kW, kH, kW / 2, kH / 2);
  for (unsigned y = 0; y < kH / 2; ++y) {
    for (unsigned x = 0; x < kW / 2; ++x) {
      std::uint32_t nExpected = 0;
      for (int nShift = 0; nShift < 32; nShift += 8) {
        std::uint32_t nSum = 0;
        for (unsigned dy = 0; dy < 2; ++dy) {
          for (unsigned dx = 0; dx < 2; ++dx) {
            nSum += aFrom[(2 * y + dy) * kW + 2 * x + dx] >> nShift & 0xFF;
          }
        }
        nExpected |= (nSum + 2) / 4 << nShift;  // rounded to nearest, halves up
      }
      EXPECT_EQ(aTo[y * (kW / 2) + x], nExpected) << "pixel " << x << "," << y;
    }
  }
}

TEST(VexScale, UnevenShrinkWeighsThePartsOfPixelsItCovers) {
  // Three pixels into two: each output pixel covers one and a half source pixels, so
  // (2 a + b) / 3 and (b + 2 c) / 3.
  const std::vector<std::uint32_t> aFrom = {Grey(0), Grey(90), Grey(255)};
  EXPECT_EQ(Scale(aFrom, 3, 1, 2, 1), (std::vector<std::uint32_t>{Grey(30), Grey(200)}));
  // The same down a column.
  EXPECT_EQ(Scale(aFrom, 1, 3, 1, 2), (std::vector<std::uint32_t>{Grey(30), Grey(200)}));
  // 0 and 1 in one pixel: a half rounds up, so no colour darkens on the way.
  EXPECT_EQ(Scale({Grey(0), Grey(1)}, 2, 1, 1, 1), (std::vector<std::uint32_t>{Grey(1)}));
}

TEST(VexScale, GrowingRepeatsThePixels) {
  const std::vector<std::uint32_t> aFrom = {0xFF102030u, 0x80405060u, 0x00708090u,
                                            0xFFA0B0C0u, 0x12345678u, 0x9ABCDEF0u};  // 3 x 2
  // Doubled: every pixel becomes a 2 x 2 block of itself.
  const std::vector<std::uint32_t> aDouble = Scale(aFrom, 3, 2, 6, 4);
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 6; ++x) {
      EXPECT_EQ(aDouble[y * 6 + x], aFrom[(y / 2) * 3 + x / 2]) << "pixel " << x << "," << y;
    }
  }
  // By 5/3 across: output pixel i shows source pixel floor((i + 1/2) 3 / 5).
  const std::vector<std::uint32_t> aWide = Scale(aFrom, 3, 2, 5, 2);
  const unsigned aSource[5] = {0, 0, 1, 2, 2};
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 5; ++x) {
      EXPECT_EQ(aWide[y * 5 + x], aFrom[y * 3 + aSource[x]]) << "pixel " << x << "," << y;
    }
  }
  // The same size is a copy.
  EXPECT_EQ(Scale(aFrom, 3, 2, 3, 2), aFrom);
}
