// What the steps of vexQuantizer's median cut share among themselves and no one else sees: the
// histograms' sizes, the cut's boxes and the palette as the nearest-colour searches read it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexQuantizeParts {

constexpr std::size_t kMaxColours = 256;
constexpr unsigned kCells = 1u << 15;
// The finer histogram: cells of 4 levels per channel, 64 colours each.
constexpr unsigned kFineCells = 1u << 18;
constexpr int kFineWidth = 4;
constexpr unsigned kColoursPerFineCell = 64;

// Colours held back from the median cut for the cells it leaves far from every colour.
constexpr std::size_t kReserve = 16;
// More, when a cut that held kReserve back leaves more cells far (many specks).
constexpr std::size_t kMaxReserve = 64;
// A cell whose mean is more than this many levels off its colour in some channel is far.
constexpr int kFarChannel = 10;

inline unsigned FineCellOf(std::uint32_t c) {
  return ((c >> 18) & 63u) << 12 | ((c >> 10) & 63u) << 6 | ((c >> 2) & 63u);
}

// The cell of the 5-bit histogram that holds a cell of the 6-bit one.
inline unsigned CellOfFine(unsigned nFine) {
  return ((nFine >> 13) & 31u) << 10 | ((nFine >> 7) & 31u) << 5 | ((nFine >> 1) & 31u);
}

struct Box {
  std::size_t nBegin;  // range of the occupied-cell list
  std::size_t nEnd;
  std::uint64_t nCount;
  // Per channel, the squared error of the box's cells, each its pixels' mean weighted by their
  // count, against the box's mean; and the sum of the three. Zero for a single cell.
  double aSpread[3];
  double fSpread;

  int WidestChannel() const {
    int nBest = 0;
    for (int c = 1; c < 3; ++c) {
      if (aSpread[c] > aSpread[nBest]) nBest = c;
    }
    return nBest;
  }
};

// A squared distance (at most 3 * 255^2, 18 bits) with the palette entry in the low byte: the
// least key is the nearest entry, the first one on a tie, and a minimum of keys vectorises
// where a search for the index of the minimum does not.
inline int DistanceKey(int nDistance, std::size_t nEntry) {
  return nDistance << 8 | static_cast<int>(nEntry);
}

// The palette as one array per channel, so that the nearest-colour searches vectorise. They
// run over all kMaxColours, a count the compiler knows; entries not in use lie so far off
// that they are never nearest, yet not so far that a distance key overflows.
struct Entries {
  static constexpr int kUnused = 1000;
  alignas(32) std::array<int, kMaxColours> aRed;
  alignas(32) std::array<int, kMaxColours> aGreen;
  alignas(32) std::array<int, kMaxColours> aBlue;
  std::size_t nCount = 0;

  Entries() { Clear(); }
  void Clear() {
    aRed.fill(kUnused);
    aGreen.fill(kUnused);
    aBlue.fill(kUnused);
    nCount = 0;
  }

  void Set(std::size_t e, const int aColour[3]) {
    aRed[e] = aColour[0];
    aGreen[e] = aColour[1];
    aBlue[e] = aColour[2];
  }
  // The nearest entry to a colour and its squared distance; on a tie the first entry wins.
  std::size_t Nearest(const int aColour[3], int* pDistance) const {
    int nBest = 1 << 30;
    for (std::size_t e = 0; e < kMaxColours; ++e) {
      const int dr = aRed[e] - aColour[0];
      const int dg = aGreen[e] - aColour[1];
      const int db = aBlue[e] - aColour[2];
      nBest = std::min(nBest, DistanceKey(dr * dr + dg * dg + db * db, e));
    }
    *pDistance = nBest >> 8;
    return static_cast<std::size_t>(nBest & 0xFF);
  }
  // The entries in use as 0x00RRGGBB, in place of *pPalette's content.
  void CopyTo(std::vector<std::uint32_t>* pPalette) const;
};

}  // namespace vexQuantizeParts
