// The sampler's level of detail by table against the logarithm it replaces, on every float
// from 1 up past the last level: mip choices, and with them pictures, must not change by a bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hxRasterSampler.h"

namespace {

constexpr int kTop = static_cast<int>(hxRasterMaxLevels) - 1;

float FromBits(std::uint32_t n) {
  float f;
  std::memcpy(&f, &n, sizeof f);
  return f;
}

// The per-sample arithmetic of the mip choice as it was written with the logarithm.
unsigned LogCode(float fRho2) {
  const float fLod = 0.5f * std::log2(fRho2);
  if (!(fLod < static_cast<float>(kTop))) return 256u * kTop;
  const int nLevel = static_cast<int>(fLod);
  return 256u * static_cast<unsigned>(nLevel) +
         static_cast<unsigned>((fLod - static_cast<float>(nLevel)) * 256.0f + 0.5f);
}
int LogPoint(float fRho2) {
  const float fLevel = 0.5f * std::log2(fRho2) + 0.5f;
  return fLevel < static_cast<float>(kTop) ? static_cast<int>(fLevel) : kTop;
}

}  // namespace

// Every float above 1 whose lod is below the last level, and the exponents just past it, where
// the tables stop and everything reads the last level.
TEST(hxRasterLod, EveryFootprintMatchesTheLogarithm) {
  const std::uint32_t nFirst = 0x3F800001u;  // just above 1
  const std::uint32_t nEnd = (127u + 2u * static_cast<std::uint32_t>(kTop) + 3u) << 23;  // 2^33
  std::uint64_t nCodeMisses = 0;
  std::uint64_t nPointMisses = 0;
  for (std::uint32_t n = nFirst; n < nEnd; ++n) {
    const float f = FromBits(n);
    const unsigned nCode = hxRasterSampler::LodCode(f);
    const int nPoint = hxRasterSampler::PointLod(f);
    if (nCode != LogCode(f) && nCodeMisses++ < 5) {
      ADD_FAILURE() << "LodCode(" << f << ") = " << nCode << ", the logarithm gives " << LogCode(f);
    }
    if (nPoint != LogPoint(f) && nPointMisses++ < 5) {
      ADD_FAILURE() << "PointLod(" << f << ") = " << nPoint << ", the logarithm gives "
                    << LogPoint(f);
    }
  }
  EXPECT_EQ(nCodeMisses, 0u);
  EXPECT_EQ(nPointMisses, 0u);
}

// The ends: the largest finite float and infinity read the last level; the steps the tables
// hold are where the arithmetic puts them (a fraction of 1/256 needs lod 0.5 / 256 and more).
TEST(hxRasterLod, Ends) {
  const float aLarge[] = {std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity()};
  for (float f : aLarge) {
    EXPECT_EQ(hxRasterSampler::LodCode(f), 256u * kTop) << f;
    EXPECT_EQ(hxRasterSampler::PointLod(f), kTop) << f;
  }
  EXPECT_EQ(hxRasterSampler::LodCode(std::nextafter(1.0f, 2.0f)), 0u);
  // lod = 1 + 0.5 / 256, where the fraction rounds up to 1, at rho^2 = 4 * 2^(1 / 256).
  const float fStep = 4.0f * std::exp2(1.0f / 256.0f);
  EXPECT_EQ(hxRasterSampler::LodCode(fStep * 0.9999f), 256u);
  EXPECT_EQ(hxRasterSampler::LodCode(fStep * 1.0001f), 257u);
  // Level 2 of POINT from lod 1.5, rho^2 = 8.
  EXPECT_EQ(hxRasterSampler::PointLod(7.99f), 1);
  EXPECT_EQ(hxRasterSampler::PointLod(8.01f), 2);
}
