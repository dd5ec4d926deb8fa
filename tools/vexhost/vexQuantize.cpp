// Median cut: boxes of histogram cells are split at the pixel-weighted median of their
// longest side until there are 256 or no box can be split.
#include "vexQuantize.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kMaxColours = 256;
constexpr unsigned kCells = 1u << 15;
// Twice the colours the exact palette may hold, so that probes stay short.
constexpr unsigned kExactSlots = 512;
constexpr std::uint32_t kUsed = 1u << 24;

unsigned CellOf(std::uint32_t c) {
  return ((c >> 19) & 31u) << 10 | ((c >> 11) & 31u) << 5 | ((c >> 3) & 31u);
}

unsigned CellChannel(unsigned nCell, int nChannel) { return (nCell >> (10 - 5 * nChannel)) & 31u; }

unsigned ExactSlotOf(std::uint32_t c) { return (c * 0x9E3779B1u) >> 23; }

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

// A template only because the cell type is private to vexQuantizer.
template <class TCells>
Box MakeBox(const std::vector<unsigned>& aOccupied, const TCells& aCells, std::size_t nBegin,
            std::size_t nEnd) {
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

}  // namespace

vexQuantizer::vexQuantizer()
    : m_aExactKeys(kExactSlots),
      m_aExactIndex(kExactSlots),
      m_aCells(kCells),
      m_aCellIndex(kCells) {
  m_aOccupied.reserve(kCells);
}

// The exact palette when there are few enough colours; false when there are too many.
bool vexQuantizer::QuantizeExact(const std::uint32_t* pPixels, std::size_t nCount,
                                 std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices) {
  std::fill(m_aExactKeys.begin(), m_aExactKeys.end(), 0u);
  pPalette->clear();
  // Neighbours mostly share a colour, so the last one is checked before the table.
  std::uint32_t nLast = 0;
  std::uint8_t nLastIndex = 0;
  bool bLast = false;
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i] & 0xFFFFFFu;
    if (bLast && c == nLast) {
      pIndices[i] = nLastIndex;
      continue;
    }
    unsigned nSlot = ExactSlotOf(c);
    while (m_aExactKeys[nSlot] != 0 && m_aExactKeys[nSlot] != (c | kUsed)) {
      nSlot = (nSlot + 1) & (kExactSlots - 1);
    }
    if (m_aExactKeys[nSlot] == 0) {
      if (pPalette->size() == kMaxColours) return false;
      m_aExactKeys[nSlot] = c | kUsed;
      m_aExactIndex[nSlot] = static_cast<std::uint8_t>(pPalette->size());
      pPalette->push_back(c);
    }
    nLast = c;
    nLastIndex = m_aExactIndex[nSlot];
    bLast = true;
    pIndices[i] = nLastIndex;
  }
  return true;
}

void vexQuantizer::QuantizeMedianCut(const std::uint32_t* pPixels, std::size_t nCount,
                                     std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices) {
  std::vector<Cell>& aCells = m_aCells;
  std::vector<unsigned>& aOccupied = m_aOccupied;
  aOccupied.clear();
  // The next frame counts on a clean histogram, even when this one ends in bad_alloc.
  struct CleanUp {
    std::vector<Cell>& aCells;
    const std::vector<unsigned>& aOccupied;
    ~CleanUp() {
      for (unsigned nCell : aOccupied) aCells[nCell] = Cell();
    }
  } cleanUp{aCells, aOccupied};
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i];
    const unsigned nCell = CellOf(c);
    Cell& cell = aCells[nCell];
    if (cell.nCount == 0) aOccupied.push_back(nCell);
    ++cell.nCount;
    cell.aSum[0] += (c >> 16) & 0xFFu;
    cell.aSum[1] += (c >> 8) & 0xFFu;
    cell.aSum[2] += c & 0xFFu;
  }
  // The cut below depends on the order of the list, which is by cell number.
  std::sort(aOccupied.begin(), aOccupied.end());

  std::vector<Box> aBoxes{MakeBox(aOccupied, aCells, 0, aOccupied.size())};
  aBoxes.reserve(kMaxColours);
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
  // One array per channel, so that the nearest-colour search below vectorises.
  alignas(32) std::array<int, kMaxColours> aRed{};
  alignas(32) std::array<int, kMaxColours> aGreen{};
  alignas(32) std::array<int, kMaxColours> aBlue{};
  const std::size_t nEntries = aBoxes.size();
  for (std::size_t e = 0; e < nEntries; ++e) {
    const Box& box = aBoxes[e];
    std::uint64_t aSum[3] = {0, 0, 0};
    for (std::size_t i = box.nBegin; i < box.nEnd; ++i) {
      const Cell& cell = aCells[aOccupied[i]];
      for (int c = 0; c < 3; ++c) aSum[c] += cell.aSum[c];
    }
    int aEntry[3];
    for (int c = 0; c < 3; ++c) {
      aEntry[c] = static_cast<int>((aSum[c] + box.nCount / 2) / box.nCount);
    }
    aRed[e] = aEntry[0];
    aGreen[e] = aEntry[1];
    aBlue[e] = aEntry[2];
    pPalette->push_back(static_cast<std::uint32_t>(aEntry[0]) << 16 |
                        static_cast<std::uint32_t>(aEntry[1]) << 8 |
                        static_cast<std::uint32_t>(aEntry[2]));
  }
  // Each cell takes the palette colour nearest its own mean, which may lie in a neighbouring
  // box: box membership alone leaves large errors at box corners. On a tie the first entry
  // wins.
  alignas(32) std::array<int, kMaxColours> aDistance{};
  for (unsigned nCell : aOccupied) {
    const Cell& cell = aCells[nCell];
    int aMean[3];
    for (int c = 0; c < 3; ++c) {
      aMean[c] = static_cast<int>((cell.aSum[c] + cell.nCount / 2) / cell.nCount);
    }
    int nBestDistance = 1 << 30;
    for (std::size_t e = 0; e < nEntries; ++e) {
      const int dr = aRed[e] - aMean[0];
      const int dg = aGreen[e] - aMean[1];
      const int db = aBlue[e] - aMean[2];
      aDistance[e] = dr * dr + dg * dg + db * db;
      nBestDistance = std::min(nBestDistance, aDistance[e]);
    }
    std::size_t nBest = 0;
    while (aDistance[nBest] != nBestDistance) ++nBest;
    m_aCellIndex[nCell] = static_cast<std::uint8_t>(nBest);
  }
  // A local pointer: stores through pIndices could otherwise alias the vector's own.
  const std::uint8_t* pCellIndex = m_aCellIndex.data();
  for (std::size_t i = 0; i < nCount; ++i) pIndices[i] = pCellIndex[CellOf(pPixels[i])];
}

void vexQuantizer::Quantize(const std::uint32_t* pPixels, std::size_t nCount,
                            std::vector<std::uint32_t>* pPalette,
                            std::vector<std::uint8_t>* pIndices) {
  // Every index is written below, so the old content needs no clearing.
  pIndices->resize(nCount);
  if (nCount == 0) {
    pPalette->assign(1, 0);
    return;
  }
  if (QuantizeExact(pPixels, nCount, pPalette, pIndices->data())) return;
  QuantizeMedianCut(pPixels, nCount, pPalette, pIndices->data());
}

void vexQuantize(const std::uint32_t* pPixels, std::size_t nCount,
                 std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices) {
  vexQuantizer().Quantize(pPixels, nCount, pPalette, pIndices);
}
