// Linear interpolation between stops, in integers so that the result never depends on how a
// compiler rounds floating point.
#include "vexpalInterpolate.h"

#include <cstddef>

namespace {

std::uint8_t Blend(int nFrom, int nTo, int nOffset, int nSpan) {
  // nFrom + (nTo - nFrom) * nOffset / nSpan, rounded half up; the numerator is never negative
  // because the blend stays between two bytes.
  const int nNumerator = nFrom * nSpan + (nTo - nFrom) * nOffset;
  return static_cast<std::uint8_t>((2 * nNumerator + nSpan) / (2 * nSpan));
}

}  // namespace

vexpalRow vexpalInterpolate(const std::vector<vexpalStop>& aStops) {
  vexpalRow row;
  std::size_t nStop = 0;
  for (int nEntry = 0; nEntry < 256; ++nEntry) {
    // The last stop at or before this entry: at a hard edge that is the second of the pair.
    while (nStop + 1 < aStops.size() && aStops[nStop + 1].nPosition <= nEntry) ++nStop;
    const vexpalStop& from = aStops[nStop];
    if (from.nPosition == nEntry || nStop + 1 == aStops.size()) {
      row[nEntry] = from.colour;
      continue;
    }
    const vexpalStop& to = aStops[nStop + 1];
    const int nSpan = to.nPosition - from.nPosition;
    const int nOffset = nEntry - from.nPosition;
    row[nEntry] = {Blend(from.colour.r, to.colour.r, nOffset, nSpan),
                   Blend(from.colour.g, to.colour.g, nOffset, nSpan),
                   Blend(from.colour.b, to.colour.b, nOffset, nSpan),
                   Blend(from.colour.a, to.colour.a, nOffset, nSpan)};
  }
  return row;
}
