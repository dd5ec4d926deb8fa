// Median cut over a 5-bit histogram: the box whose cells lie the most squared error from its
// mean is split at the pixel-weighted median of its widest channel; then cells left far from
// every colour get colours of their own, and each pixel takes the colour nearest its own value.
#include "vexQuantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxColours = 256;
// The histogram's bits per channel, and the width of a cell in levels.
#ifndef HEBITS
#define HEBITS 6
#endif
constexpr unsigned kBits = HEBITS;
constexpr unsigned kMask = (1u << kBits) - 1;
constexpr int kWidth = 256 >> kBits;
constexpr unsigned kCells = 1u << (3 * kBits);
// Twice the colours the exact palette may hold, so that probes stay short.
constexpr unsigned kExactSlots = 512;
constexpr std::uint32_t kUsed = 1u << 24;

// Colours held back from the median cut for the cells it leaves far from every colour.
constexpr std::size_t kReserve = 16;
// A cell whose mean is more than this many levels off its colour in some channel is far.
constexpr int kFarChannel = 10;

unsigned CellOf(std::uint32_t c) {
  return ((c >> (24 - kBits)) & kMask) << (2 * kBits) | ((c >> (16 - kBits)) & kMask) << kBits |
         ((c >> (8 - kBits)) & kMask);
}

unsigned CellChannel(unsigned nCell, int nChannel) {
  return (nCell >> (kBits * static_cast<unsigned>(2 - nChannel))) & kMask;
}

unsigned ExactSlotOf(std::uint32_t c) { return (c * 0x9E3779B1u) >> 23; }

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

// A template only because the cell type is private to vexQuantizer.
template <class TCells>
Box MakeBox(const std::vector<unsigned>& aOccupied, const TCells& aCells, std::size_t nBegin,
            std::size_t nEnd) {
  Box box{nBegin, nEnd, 0, {0, 0, 0}, 0};
  double aSum[3] = {0, 0, 0};
  double aSquares[3] = {0, 0, 0};  // sum over cells of count * mean^2
  for (std::size_t i = nBegin; i < nEnd; ++i) {
    const auto& cell = aCells[aOccupied[i]];
    box.nCount += cell.nCount;
    for (int c = 0; c < 3; ++c) {
      const double fSum = static_cast<double>(cell.aSum[c]);
      aSum[c] += fSum;
      aSquares[c] += fSum * fSum / static_cast<double>(cell.nCount);
    }
  }
  if (nEnd - nBegin < 2) return box;
  for (int c = 0; c < 3; ++c) {
    box.aSpread[c] =
        std::max(0.0, aSquares[c] - aSum[c] * aSum[c] / static_cast<double>(box.nCount));
    box.fSpread += box.aSpread[c];
  }
  return box;
}

// The palette as one array per channel, so that the nearest-colour searches vectorise.
struct Entries {
  alignas(32) std::array<int, kMaxColours> aRed{};
  alignas(32) std::array<int, kMaxColours> aGreen{};
  alignas(32) std::array<int, kMaxColours> aBlue{};
  std::size_t nCount = 0;

  void Set(std::size_t e, const int aColour[3]) {
    aRed[e] = aColour[0];
    aGreen[e] = aColour[1];
    aBlue[e] = aColour[2];
  }
  // The nearest entry to a colour and its squared distance; on a tie the first entry wins.
  std::size_t Nearest(const int aColour[3], int* pDistance) const {
    alignas(32) std::array<int, kMaxColours> aDistance;
    int nBest = 1 << 30;
    for (std::size_t e = 0; e < nCount; ++e) {
      const int dr = aRed[e] - aColour[0];
      const int dg = aGreen[e] - aColour[1];
      const int db = aBlue[e] - aColour[2];
      aDistance[e] = dr * dr + dg * dg + db * db;
      nBest = std::min(nBest, aDistance[e]);
    }
    std::size_t nIndex = 0;
    while (aDistance[nIndex] != nBest) ++nIndex;
    *pDistance = nBest;
    return nIndex;
  }
};

int ChannelError(const Entries& entries, std::size_t e, const int aColour[3]) {
  return std::max({std::abs(entries.aRed[e] - aColour[0]), std::abs(entries.aGreen[e] - aColour[1]),
                   std::abs(entries.aBlue[e] - aColour[2])});
}

}  // namespace

vexQuantizer::vexQuantizer()
    : m_aExactKeys(kExactSlots),
      m_aExactIndex(kExactSlots),
      m_aCells(kCells),
      m_aCellMaps(kCells) {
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
  const auto cutTo = [&](std::size_t nBoxes) {
    while (aBoxes.size() < nBoxes) {
      // The box that costs the most squared error; splitting it gains the most.
      std::size_t nPick = aBoxes.size();
      double fBestScore = 0;
      for (std::size_t b = 0; b < aBoxes.size(); ++b) {
        if (aBoxes[b].fSpread > fBestScore) {
          fBestScore = aBoxes[b].fSpread;
          nPick = b;
        }
      }
      if (nPick == aBoxes.size()) break;  // every box is a single cell
      const Box box = aBoxes[nPick];
      const int nChannel = box.WidestChannel();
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
  };

  // Each occupied cell stands for its pixels by their mean; in the order of aOccupied, which
  // the cut rearranges.
  const std::size_t nOccupied = aOccupied.size();
  m_aMeans.resize(nOccupied);
  m_aAssigned.resize(nOccupied);
  m_aDistance.resize(nOccupied);
  Entries entries;
  // The palette: each box's mean, then the colours of their own; each cell's mean takes the
  // colour nearest it, which may lie in a neighbouring box: box membership alone leaves large
  // errors at box corners.
  const auto makeEntries = [&](const std::vector<Mean>& aOwn) {
    for (std::size_t i = 0; i < nOccupied; ++i) {
      const Cell& cell = aCells[aOccupied[i]];
      for (int c = 0; c < 3; ++c) {
        m_aMeans[i].aMean[c] = static_cast<int>((cell.aSum[c] + cell.nCount / 2) / cell.nCount);
      }
    }
    entries.nCount = 0;
    for (const Box& box : aBoxes) {
      std::uint64_t aSum[3] = {0, 0, 0};
      for (std::size_t i = box.nBegin; i < box.nEnd; ++i) {
        const Cell& cell = aCells[aOccupied[i]];
        for (int c = 0; c < 3; ++c) aSum[c] += cell.aSum[c];
      }
      int aEntry[3];
      for (int c = 0; c < 3; ++c) {
        aEntry[c] = static_cast<int>((aSum[c] + box.nCount / 2) / box.nCount);
      }
      entries.Set(entries.nCount++, aEntry);
    }
    for (const Mean& own : aOwn) entries.Set(entries.nCount++, own.aMean);
    for (std::size_t i = 0; i < nOccupied; ++i) {
      m_aAssigned[i] =
          static_cast<std::uint8_t>(entries.Nearest(m_aMeans[i].aMean, &m_aDistance[i]));
    }
  };

  // A rare colour weighs next to nothing in the cut, so its cell can end up far from every
  // colour (a lone pixel 50 levels off its background). When the full cut leaves such cells
  // (more than kFarChannel off in some channel), it is made again as many boxes short, up to
  // kReserve; the worst far cells then get colours of their own, one each, and what is left
  // of the reserve goes back to the cut.
  cutTo(kMaxColours);
  makeEntries({});
  std::size_t nFar = 0;
  for (std::size_t i = 0; i < nOccupied && nFar < kReserve; ++i) {
    if (ChannelError(entries, m_aAssigned[i], m_aMeans[i].aMean) > kFarChannel) ++nFar;
  }
  std::vector<Mean>& aOwn = m_aOwn;
  aOwn.clear();
  if (nFar > 0) {
    std::sort(aOccupied.begin(), aOccupied.end());
    aBoxes.assign(1, MakeBox(aOccupied, aCells, 0, aOccupied.size()));
    cutTo(kMaxColours - nFar);
    makeEntries({});
  }
  while (aOwn.size() < nFar) {
    std::size_t nWorst = nOccupied;
    int nWorstError = kFarChannel;
    for (std::size_t i = 0; i < nOccupied; ++i) {
      const int nError = ChannelError(entries, m_aAssigned[i], m_aMeans[i].aMean);
      if (nError > nWorstError) {
        nWorstError = nError;
        nWorst = i;
      }
    }
    if (nWorst == nOccupied) break;
    const Mean own = m_aMeans[nWorst];
    aOwn.push_back(own);
    const std::size_t e = entries.nCount++;
    entries.Set(e, own.aMean);
    for (std::size_t i = 0; i < nOccupied; ++i) {
      const int dr = own.aMean[0] - m_aMeans[i].aMean[0];
      const int dg = own.aMean[1] - m_aMeans[i].aMean[1];
      const int db = own.aMean[2] - m_aMeans[i].aMean[2];
      const int nDistance = dr * dr + dg * dg + db * db;
      if (nDistance < m_aDistance[i]) {
        m_aDistance[i] = nDistance;
        m_aAssigned[i] = static_cast<std::uint8_t>(e);
      }
    }
  }
  if (aBoxes.size() + aOwn.size() < kMaxColours && aBoxes.size() < nOccupied) {
    cutTo(kMaxColours - aOwn.size());
    makeEntries(aOwn);
  }

  pPalette->clear();
  for (std::size_t e = 0; e < entries.nCount; ++e) {
    pPalette->push_back(static_cast<std::uint32_t>(entries.aRed[e]) << 16 |
                        static_cast<std::uint32_t>(entries.aGreen[e]) << 8 |
                        static_cast<std::uint32_t>(entries.aBlue[e]));
  }

  // Each pixel takes the colour nearest its own value: mapping a whole cell, or even an eighth
  // of one, to one colour puts its own spread on top of the palette's error. Only a few
  // colours can be nearest to some point of a cell: those no farther from the cell than the
  // farthest corner of the cell is from the colour its mean took. A cell with one such colour
  // maps straight to it; the others keep their list, in palette order, for the pixels.
  const auto outside = [](int nValue, int nLow) {
    return std::max(0, std::max(nLow - nValue, nValue - nLow - (kWidth - 1)));
  };
  alignas(32) std::array<int, kMaxColours> aNear;
  m_aCandidates.clear();
  for (std::size_t i = 0; i < nOccupied; ++i) {
    const unsigned nCell = aOccupied[i];
    int aLow[3];
    for (int c = 0; c < 3; ++c) aLow[c] = static_cast<int>(CellChannel(nCell, c)) * kWidth;
    const std::size_t a = m_aAssigned[i];
    const int aAssigned[3] = {entries.aRed[a], entries.aGreen[a], entries.aBlue[a]};
    int nBound = 0;
    for (int c = 0; c < 3; ++c) {
      const int nCorner =
          std::max(std::abs(aAssigned[c] - aLow[c]), std::abs(aAssigned[c] - aLow[c] - (kWidth - 1)));
      nBound += nCorner * nCorner;
    }
    for (std::size_t e = 0; e < entries.nCount; ++e) {
      const int dr = outside(entries.aRed[e], aLow[0]);
      const int dg = outside(entries.aGreen[e], aLow[1]);
      const int db = outside(entries.aBlue[e], aLow[2]);
      aNear[e] = dr * dr + dg * dg + db * db;
    }
    CellMap& map = m_aCellMaps[nCell];
    map.nBegin = static_cast<std::uint32_t>(m_aCandidates.size());
    for (std::size_t e = 0; e < entries.nCount; ++e) {
      if (aNear[e] <= nBound) {
        m_aCandidates.push_back({entries.aRed[e], entries.aGreen[e], entries.aBlue[e],
                                 static_cast<int>(e)});
      }
    }
    map.nCount = static_cast<std::uint32_t>(m_aCandidates.size()) - map.nBegin;
    if (map.nCount == 1) m_aCandidates.pop_back();
    map.nIndex = static_cast<std::uint8_t>(map.nCount == 1 ? a : 0);
  }
  // Local pointers: stores through pIndices could otherwise alias the vectors' own.
  const CellMap* pMaps = m_aCellMaps.data();
  const Candidate* pCandidates = m_aCandidates.data();
  // Neighbours often share a colour, so the last one is checked first.
  std::uint32_t nLast = ~0u;
  std::uint8_t nLastIndex = 0;
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i] & 0xFFFFFFu;
    if (c == nLast) {
      pIndices[i] = nLastIndex;
      continue;
    }
    const CellMap& map = pMaps[CellOf(c)];
    std::uint8_t nIndex = map.nIndex;
    if (map.nCount > 1) {
      const int r = static_cast<int>(c >> 16);
      const int g = static_cast<int>((c >> 8) & 0xFFu);
      const int b = static_cast<int>(c & 0xFFu);
      int nBest = 1 << 30;
      const Candidate* pEnd = pCandidates + map.nBegin + map.nCount;
      for (const Candidate* p = pCandidates + map.nBegin; p != pEnd; ++p) {
        const int dr = p->nRed - r;
        const int dg = p->nGreen - g;
        const int db = p->nBlue - b;
        const int nDistance = dr * dr + dg * dg + db * db;
        if (nDistance < nBest) {
          nBest = nDistance;
          nIndex = static_cast<std::uint8_t>(p->nEntry);
        }
      }
    }
    nLast = c;
    nLastIndex = nIndex;
    pIndices[i] = nIndex;
  }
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
