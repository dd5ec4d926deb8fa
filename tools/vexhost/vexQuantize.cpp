// Median cut: boxes of histogram cells are split at the pixel-weighted median of their
// longest side until there are 256 or no box can be split.
#include "vexQuantize.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxColours = 256;
constexpr unsigned kCells = 1u << 15;

unsigned CellOf(std::uint32_t c) {
  return ((c >> 19) & 31u) << 10 | ((c >> 11) & 31u) << 5 | ((c >> 3) & 31u);
}

unsigned CellChannel(unsigned nCell, int nChannel) { return (nCell >> (10 - 5 * nChannel)) & 31u; }

// The exact palette when there are few enough colours; false when there are too many.
bool QuantizeExact(const std::uint32_t* pPixels, std::size_t nCount,
                   std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices) {
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  index.reserve(kMaxColours * 2);
  pPalette->clear();
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i] & 0xFFFFFFu;
    const auto it = index.find(c);
    if (it != index.end()) {
      (*pIndices)[i] = it->second;
      continue;
    }
    if (pPalette->size() == kMaxColours) return false;
    const auto n = static_cast<std::uint8_t>(pPalette->size());
    index.emplace(c, n);
    pPalette->push_back(c);
    (*pIndices)[i] = n;
  }
  return true;
}

struct Cell {
  std::uint64_t nCount = 0;
  std::uint64_t aSum[3] = {0, 0, 0};
};

struct Box {
  std::size_t nBegin;  // range of the occupied-cell list
  std::size_t nEnd;
  std::uint64_t nCount;
  unsigned aLow[3];
  unsigned aHigh[3];

  int LongestChannel() const {
    int nBest = 0;
    for (int c = 1; c < 3; ++c) {
      if (aHigh[c] - aLow[c] > aHigh[nBest] - aLow[nBest]) nBest = c;
    }
    return nBest;
  }
  unsigned LongestSide() const {
    const int c = LongestChannel();
    return aHigh[c] - aLow[c];
  }
};

Box MakeBox(const std::vector<unsigned>& aOccupied, const std::vector<Cell>& aCells,
            std::size_t nBegin, std::size_t nEnd) {
  Box box{nBegin, nEnd, 0, {31, 31, 31}, {0, 0, 0}};
  for (std::size_t i = nBegin; i < nEnd; ++i) {
    const unsigned nCell = aOccupied[i];
    box.nCount += aCells[nCell].nCount;
    for (int c = 0; c < 3; ++c) {
      box.aLow[c] = std::min(box.aLow[c], CellChannel(nCell, c));
      box.aHigh[c] = std::max(box.aHigh[c], CellChannel(nCell, c));
    }
  }
  return box;
}

void QuantizeMedianCut(const std::uint32_t* pPixels, std::size_t nCount,
                       std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices) {
  std::vector<Cell> aCells(kCells);
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i];
    Cell& cell = aCells[CellOf(c)];
    ++cell.nCount;
    cell.aSum[0] += (c >> 16) & 0xFFu;
    cell.aSum[1] += (c >> 8) & 0xFFu;
    cell.aSum[2] += c & 0xFFu;
  }
  std::vector<unsigned> aOccupied;
  for (unsigned n = 0; n < kCells; ++n) {
    if (aCells[n].nCount != 0) aOccupied.push_back(n);
  }

  std::vector<Box> aBoxes{MakeBox(aOccupied, aCells, 0, aOccupied.size())};
  while (aBoxes.size() < kMaxColours) {
    // Population times extent: a big crowded box costs the most error.
    std::size_t nPick = aBoxes.size();
    std::uint64_t nBestScore = 0;
    for (std::size_t b = 0; b < aBoxes.size(); ++b) {
      const std::uint64_t nScore = aBoxes[b].nCount * aBoxes[b].LongestSide();
      if (nScore > nBestScore) {
        nBestScore = nScore;
        nPick = b;
      }
    }
    if (nPick == aBoxes.size()) break;  // every box is a single cell
    const Box box = aBoxes[nPick];
    const int nChannel = box.LongestChannel();
    std::sort(aOccupied.begin() + static_cast<std::ptrdiff_t>(box.nBegin),
              aOccupied.begin() + static_cast<std::ptrdiff_t>(box.nEnd),
              [nChannel](unsigned a, unsigned b) {
                return CellChannel(a, nChannel) < CellChannel(b, nChannel);
              });
    std::size_t nSplit = box.nBegin;
    for (std::uint64_t nSeen = 0; nSplit < box.nEnd && nSeen * 2 < box.nCount; ++nSplit) {
      nSeen += aCells[aOccupied[nSplit]].nCount;
    }
    // Both halves keep at least one cell.
    nSplit = std::min(std::max(nSplit, box.nBegin + 1), box.nEnd - 1);
    aBoxes[nPick] = MakeBox(aOccupied, aCells, box.nBegin, nSplit);
    aBoxes.push_back(MakeBox(aOccupied, aCells, nSplit, box.nEnd));
  }

  pPalette->clear();
  std::vector<std::array<int, 3>> aEntries;
  for (const Box& box : aBoxes) {
    std::uint64_t aSum[3] = {0, 0, 0};
    for (std::size_t i = box.nBegin; i < box.nEnd; ++i) {
      const Cell& cell = aCells[aOccupied[i]];
      for (int c = 0; c < 3; ++c) aSum[c] += cell.aSum[c];
    }
    std::array<int, 3> aEntry{};
    for (int c = 0; c < 3; ++c) {
      aEntry[c] = static_cast<int>((aSum[c] + box.nCount / 2) / box.nCount);
    }
    aEntries.push_back(aEntry);
    pPalette->push_back(static_cast<std::uint32_t>(aEntry[0]) << 16 |
                        static_cast<std::uint32_t>(aEntry[1]) << 8 |
                        static_cast<std::uint32_t>(aEntry[2]));
  }
  // Each cell takes the palette colour nearest its own mean, which may lie in a neighbouring
  // box: box membership alone leaves large errors at box corners.
  std::vector<std::uint8_t> aCellIndex(kCells, 0);
  for (unsigned nCell : aOccupied) {
    const Cell& cell = aCells[nCell];
    int aMean[3];
    for (int c = 0; c < 3; ++c) {
      aMean[c] = static_cast<int>((cell.aSum[c] + cell.nCount / 2) / cell.nCount);
    }
    int nBest = 0;
    int nBestDistance = 1 << 30;
    for (std::size_t e = 0; e < aEntries.size(); ++e) {
      const int dr = aEntries[e][0] - aMean[0];
      const int dg = aEntries[e][1] - aMean[1];
      const int db = aEntries[e][2] - aMean[2];
      const int nDistance = dr * dr + dg * dg + db * db;
      if (nDistance < nBestDistance) {
        nBestDistance = nDistance;
        nBest = static_cast<int>(e);
      }
    }
    aCellIndex[nCell] = static_cast<std::uint8_t>(nBest);
  }
  for (std::size_t i = 0; i < nCount; ++i) (*pIndices)[i] = aCellIndex[CellOf(pPixels[i])];
}

}  // namespace

void vexQuantize(const std::uint32_t* pPixels, std::size_t nCount,
                 std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices) {
  pIndices->assign(nCount, 0);
  if (nCount == 0) {
    pPalette->assign(1, 0);
    return;
  }
  if (QuantizeExact(pPixels, nCount, pPalette, pIndices)) return;
  QuantizeMedianCut(pPixels, nCount, pPalette, pIndices);
}
