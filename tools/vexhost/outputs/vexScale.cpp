// Resampling for --scale. Each axis is a table of source pixels and integer weights per output
// pixel; the weights of one output pixel add up to the source side, so the sum over both axes
// divides by the source's pixel count, and nothing is rounded until the very end.
#include "vexScale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Tap {
  unsigned nSource;
  std::uint64_t nWeight;
};

// For each of nTo output pixels along an axis of nFrom source pixels: aTaps[aFirst[i] ..
// aFirst[i + 1]) with weights adding up to nFrom.
struct Axis {
  std::vector<std::size_t> aFirst;
  std::vector<Tap> aTaps;
};

Axis MakeAxis(unsigned nFrom, unsigned nTo) {
  Axis axis;
  axis.aFirst.reserve(std::size_t{nTo} + 1);
  const std::uint64_t nF = nFrom;
  const std::uint64_t nT = nTo;
  for (std::uint64_t i = 0; i < nT; ++i) {
    axis.aFirst.push_back(axis.aTaps.size());
    if (nTo <= nFrom) {
      // Output pixel i covers [i F, (i + 1) F) and source pixel j covers [j T, (j + 1) T), in
      // units of 1 / T of a source pixel: the overlaps are the weights.
      const std::uint64_t nLow = i * nF;
      const std::uint64_t nHigh = nLow + nF;
      for (std::uint64_t j = nLow / nT; j * nT < nHigh; ++j) {
        const std::uint64_t nWeight = std::min(nHigh, (j + 1) * nT) - std::max(nLow, j * nT);
        axis.aTaps.push_back({static_cast<unsigned>(j), nWeight});
      }
    } else {
      // The source pixel under the output pixel's centre, (i + 1/2) F / T.
      const std::uint64_t j = (2 * i + 1) * nF / (2 * nT);
      axis.aTaps.push_back({static_cast<unsigned>(j), nF});
    }
  }
  axis.aFirst.push_back(axis.aTaps.size());
  return axis;
}

}  // namespace

void vexScale(const std::uint32_t* pFrom, unsigned nFromWidth, unsigned nFromHeight,
              std::uint32_t* pTo, unsigned nToWidth, unsigned nToHeight) {
  if (nFromWidth == nToWidth && nFromHeight == nToHeight) {
    std::memcpy(pTo, pFrom, std::size_t{nFromWidth} * nFromHeight * sizeof *pFrom);
    return;
  }
  const Axis across = MakeAxis(nFromWidth, nToWidth);
  const Axis down = MakeAxis(nFromHeight, nToHeight);
  const std::uint64_t nTotal = std::uint64_t{nFromWidth} * nFromHeight;
  // One output row at a time: each source row it takes is resampled across (sums of at most
  // 255 x 8192), then added in with its weight down (at most 255 x 8192 x 8192, within 64 bits).
  std::vector<std::uint64_t> aRow(std::size_t{nToWidth} * 4);
  std::vector<std::uint64_t> aSum(std::size_t{nToWidth} * 4);
  for (unsigned y = 0; y < nToHeight; ++y) {
    std::fill(aSum.begin(), aSum.end(), 0);
    for (std::size_t t = down.aFirst[y]; t < down.aFirst[y + 1]; ++t) {
      const std::uint32_t* pSource = pFrom + std::size_t{down.aTaps[t].nSource} * nFromWidth;
      std::fill(aRow.begin(), aRow.end(), 0);
      for (unsigned x = 0; x < nToWidth; ++x) {
        std::uint64_t* pChannels = &aRow[std::size_t{x} * 4];
        for (std::size_t s = across.aFirst[x]; s < across.aFirst[x + 1]; ++s) {
          const std::uint32_t nPixel = pSource[across.aTaps[s].nSource];
          const std::uint64_t nWeight = across.aTaps[s].nWeight;
          for (int c = 0; c < 4; ++c) pChannels[c] += (nPixel >> (8 * c) & 0xFF) * nWeight;
        }
      }
      const std::uint64_t nWeight = down.aTaps[t].nWeight;
      for (std::size_t k = 0; k < aSum.size(); ++k) aSum[k] += aRow[k] * nWeight;
    }
    std::uint32_t* pOut = pTo + std::size_t{y} * nToWidth;
    for (unsigned x = 0; x < nToWidth; ++x) {
      std::uint32_t nPixel = 0;
      for (int c = 0; c < 4; ++c) {
        const std::uint64_t nValue = (aSum[std::size_t{x} * 4 + c] + nTotal / 2) / nTotal;
        nPixel |= static_cast<std::uint32_t>(nValue) << (8 * c);
      }
      pOut[x] = nPixel;
    }
  }
}
