// Colours compared channel by channel, as pixel tests read them back: a colour is 0xAARRGGBB
// (blue in the low byte), and a match allows each colour channel a tolerance, alpha apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vextest {

// The channel at nShift: 0 blue, 8 green, 16 red, 24 alpha.
inline int Channel(std::uint32_t nColour, int nShift) {
  return static_cast<int>((nColour >> nShift) & 0xFFu);
}

// The largest difference of the red, green and blue channels.
inline int ColourError(std::uint32_t nGot, std::uint32_t nExpected) {
  int nWorst = 0;
  for (int nShift = 0; nShift < 24; nShift += 8) {
    const int nError = std::abs(Channel(nGot, nShift) - Channel(nExpected, nShift));
    if (nError > nWorst) nWorst = nError;
  }
  return nWorst;
}

// Every colour channel within nTolerance of the expected one.
inline bool ColourMatch(std::uint32_t nGot, std::uint32_t nExpected, int nTolerance) {
  return ColourError(nGot, nExpected) <= nTolerance;
}

// Two images of the same pixels compared over their colour channels.
struct ColourErrors {
  int nWorst = 0;            // largest channel difference
  double fMean = 0.0;        // mean difference over every colour channel of every pixel
  std::size_t nWorstAt = 0;  // the first pixel with the largest difference
};

// Pixels beyond the shorter of the two are not compared; tests check the sizes first.
inline ColourErrors CompareColours(const std::vector<std::uint32_t>& aGot,
                                   const std::vector<std::uint32_t>& aExpected) {
  ColourErrors errors;
  const std::size_t nPixels = aGot.size() < aExpected.size() ? aGot.size() : aExpected.size();
  double fSum = 0.0;
  for (std::size_t i = 0; i < nPixels; ++i) {
    for (int nShift = 0; nShift < 24; nShift += 8) {
      const int nError = std::abs(Channel(aGot[i], nShift) - Channel(aExpected[i], nShift));
      fSum += nError;
      if (nError > errors.nWorst) {
        errors.nWorst = nError;
        errors.nWorstAt = i;
      }
    }
  }
  if (nPixels > 0) errors.fMean = fSum / (3.0 * static_cast<double>(nPixels));
  return errors;
}

}  // namespace vextest
