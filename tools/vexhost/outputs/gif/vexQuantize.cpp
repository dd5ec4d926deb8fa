// Median cut over a 5-bit histogram: the box whose cells lie the most squared error from its
// mean is split at the pixel-weighted median of its widest channel; then cells left far from
// every colour get colours of their own. Each pixel takes the colour nearest its own value,
// from a table per occupied cell of a 6-bit histogram, which the 5-bit one is summed from.
#include "vexQuantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxColours = 256;
constexpr unsigned kCells = 1u << 15;
// The finer histogram: cells of 4 levels per channel, 64 colours each.
constexpr unsigned kFineCells = 1u << 18;
constexpr int kFineWidth = 4;
constexpr unsigned kColoursPerFineCell = 64;
// Twice the colours the exact palette may hold, so that probes stay short.
constexpr unsigned kExactSlots = 512;
constexpr std::uint32_t kUsed = 1u << 24;

// Colours held back from the median cut for the cells it leaves far from every colour.
constexpr std::size_t kReserve = 16;
// More, when a cut that held kReserve back leaves more cells far (many specks).
constexpr std::size_t kMaxReserve = 64;
// A cell whose mean is more than this many levels off its colour in some channel is far.
constexpr int kFarChannel = 10;

unsigned CellChannel(unsigned nCell, int nChannel) { return (nCell >> (10 - 5 * nChannel)) & 31u; }

unsigned FineCellOf(std::uint32_t c) {
  return ((c >> 18) & 63u) << 12 | ((c >> 10) & 63u) << 6 | ((c >> 2) & 63u);
}

unsigned FineCellChannel(unsigned nFine, int nChannel) {
  return (nFine >> (12 - 6 * nChannel)) & 63u;
}

// The cell of the 5-bit histogram that holds a cell of the 6-bit one.
unsigned CellOfFine(unsigned nFine) {
  return ((nFine >> 13) & 31u) << 10 | ((nFine >> 7) & 31u) << 5 | ((nFine >> 1) & 31u);
}

// A colour's place among the 64 colours of its fine cell.
unsigned PlaceInFineCell(std::uint32_t c) {
  return ((c >> 16) & 3u) << 4 | ((c >> 8) & 3u) << 2 | (c & 3u);
}

// Of a key, colour | kUsed.
unsigned ExactSlotOf(std::uint32_t nKey) { return (nKey * 0x9E3779B1u) >> 23; }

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

// A squared distance (at most 3 * 255^2, 18 bits) with the palette entry in the low byte: the
// least key is the nearest entry, the first one on a tie, and a minimum of keys vectorises
// where a search for the index of the minimum does not.
int DistanceKey(int nDistance, std::size_t nEntry) {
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
      m_aSlots(kCells),
      m_aFineSlots(kFineCells) {
  m_aOccupied.reserve(kCells);
}

// The exact palette when there are few enough colours; false when there are too many.
bool vexQuantizer::QuantizeExact(const std::uint32_t* pPixels, std::size_t nCount,
                                 std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices) {
  std::fill(m_aExactKeys.begin(), m_aExactKeys.end(), 0u);
  pPalette->clear();
  // No shortcut for a run of one colour: in a smooth picture the colour changes too often for
  // the test to be guessed, and a slot that holds the colour is found at the first probe.
  std::uint32_t* const pKeys = m_aExactKeys.data();
  std::uint8_t* const pIndex = m_aExactIndex.data();
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t nKey = (pPixels[i] & 0xFFFFFFu) | kUsed;
    unsigned nSlot = ExactSlotOf(nKey);
    while (pKeys[nSlot] != nKey) {
      if (pKeys[nSlot] == 0) {
        if (pPalette->size() == kMaxColours) return false;
        pKeys[nSlot] = nKey;
        pIndex[nSlot] = static_cast<std::uint8_t>(pPalette->size());
        pPalette->push_back(nKey & 0xFFFFFFu);
        break;
      }
      nSlot = (nSlot + 1) & (kExactSlots - 1);
    }
    pIndices[i] = pIndex[nSlot];
  }
  return true;
}

void vexQuantizer::QuantizeMedianCut(const std::uint32_t* pPixels, std::size_t nCount,
                                     std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices) {
  std::vector<Cell>& aCells = m_aCells;
  std::vector<unsigned>& aOccupied = m_aOccupied;
  std::vector<unsigned>& aFineOccupied = m_aFineOccupied;
  aOccupied.clear();
  aFineOccupied.clear();
  // The next frame counts on clean histograms, even when this one ends in bad_alloc.
  struct CleanUp {
    std::vector<Cell>& aCells;
    const std::vector<unsigned>& aOccupied;
    std::vector<std::uint32_t>& aFineSlots;
    const std::vector<unsigned>& aFineOccupied;
    ~CleanUp() {
      for (unsigned nCell : aOccupied) aCells[nCell] = Cell();
      for (unsigned nFine : aFineOccupied) aFineSlots[nFine] = 0;
    }
  } cleanUp{aCells, aOccupied, m_aFineSlots, aFineOccupied};
  // The fine cells in use, in the order they were first met, and where each is (from 1): far
  // fewer than there are fine cells, so that their sums stay in the cache.
  std::vector<Cell>& aFineCells = m_aFineCells;
  aFineCells.clear();
  std::uint32_t* const pFineSlots = m_aFineSlots.data();
  // Neighbours mostly share a fine cell: a run of them is summed here and added to its cell
  // once, rather than each waiting on the one before through the cell's memory.
  unsigned nRunCell = FineCellOf(pPixels[0]);
  std::uint64_t nRun = 0;
  std::uint64_t aRun[3] = {0, 0, 0};
  const auto addRun = [&] {
    std::uint32_t nSlot = pFineSlots[nRunCell];
    if (nSlot == 0) {
      aFineCells.emplace_back();
      aFineOccupied.push_back(nRunCell);
      nSlot = static_cast<std::uint32_t>(aFineCells.size());
      pFineSlots[nRunCell] = nSlot;
    }
    Cell& cell = aFineCells[nSlot - 1];
    cell.nCount += nRun;
    for (int c = 0; c < 3; ++c) cell.aSum[c] += aRun[c];
  };
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i];
    const unsigned nFine = FineCellOf(c);
    if (nFine != nRunCell) {
      addRun();
      nRunCell = nFine;
      nRun = 0;
      aRun[0] = aRun[1] = aRun[2] = 0;
    }
    ++nRun;
    aRun[0] += (c >> 16) & 0xFFu;
    aRun[1] += (c >> 8) & 0xFFu;
    aRun[2] += c & 0xFFu;
  }
  addRun();
  for (std::size_t f = 0; f < aFineOccupied.size(); ++f) {
    const unsigned nFine = aFineOccupied[f];
    const Cell& fine = aFineCells[f];
    const unsigned nCell = CellOfFine(nFine);
    Cell& cell = aCells[nCell];
    if (cell.nCount == 0) aOccupied.push_back(nCell);
    cell.nCount += fine.nCount;
    for (int c = 0; c < 3; ++c) cell.aSum[c] += fine.aSum[c];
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
    entries.Clear();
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
  // kReserve, and again with more held back (up to kMaxReserve) while the shorter cut leaves
  // more cells far; the worst far cells then get colours of their own, one each, and what is
  // left of the reserve goes back to the cut.
  cutTo(kMaxColours);
  makeEntries({});
  const auto countFar = [&](std::size_t nUpTo) {
    std::size_t nFar = 0;
    for (std::size_t i = 0; i < nOccupied && nFar < nUpTo; ++i) {
      if (ChannelError(entries, m_aAssigned[i], m_aMeans[i].aMean) > kFarChannel) ++nFar;
    }
    return nFar;
  };
  std::vector<Mean>& aOwn = m_aOwn;
  aOwn.clear();
  std::size_t nFar = countFar(kReserve);
  while (nFar > 0) {
    std::sort(aOccupied.begin(), aOccupied.end());
    aBoxes.assign(1, MakeBox(aOccupied, aCells, 0, aOccupied.size()));
    cutTo(kMaxColours - nFar);
    makeEntries({});
    const std::size_t nNowFar = countFar(kMaxReserve);
    if (nNowFar <= nFar || nFar == kMaxReserve) break;
    nFar = std::min(kMaxReserve, nNowFar);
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
  // of one, to one colour puts its own spread on top of the palette's error. A fine cell holds
  // 64 colours, so each occupied one gets a table of the entry nearest each of them. Only a few
  // entries can be nearest to some point of a fine cell: those no farther from it than its
  // farthest corner is from the colour the mean of its 5-bit cell took.
  const auto outside = [](int nValue, int nLow) {
    return std::max(0, std::max(nLow - nValue, nValue - nLow - (kFineWidth - 1)));
  };
  for (std::size_t i = 0; i < nOccupied; ++i)
    m_aSlots[aOccupied[i]] = static_cast<std::uint32_t>(i);
  m_aNearest.resize(aFineOccupied.size() * kColoursPerFineCell);
  alignas(32) std::array<int, kMaxColours> aNear;
  std::array<std::uint8_t, kMaxColours> aCandidates;
  alignas(32) std::array<int, kColoursPerFineCell> aBest;
  alignas(32) std::array<int, kColoursPerFineCell> aOffset[3];  // from the fine cell's low corner
  for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
    aOffset[0][k] = static_cast<int>(k >> 4);
    aOffset[1][k] = static_cast<int>((k >> 2) & 3u);
    aOffset[2][k] = static_cast<int>(k & 3u);
  }
  for (std::size_t f = 0; f < aFineOccupied.size(); ++f) {
    const unsigned nFine = aFineOccupied[f];
    int aLow[3];
    for (int c = 0; c < 3; ++c) aLow[c] = static_cast<int>(FineCellChannel(nFine, c)) * kFineWidth;
    const std::size_t a = m_aAssigned[m_aSlots[CellOfFine(nFine)]];
    const int aAssigned[3] = {entries.aRed[a], entries.aGreen[a], entries.aBlue[a]};
    int nBound = 0;
    for (int c = 0; c < 3; ++c) {
      const int nCorner = std::max(std::abs(aAssigned[c] - aLow[c]),
                                   std::abs(aAssigned[c] - aLow[c] - (kFineWidth - 1)));
      nBound += nCorner * nCorner;
    }
    for (std::size_t e = 0; e < kMaxColours; ++e) {
      const int dr = outside(entries.aRed[e], aLow[0]);
      const int dg = outside(entries.aGreen[e], aLow[1]);
      const int db = outside(entries.aBlue[e], aLow[2]);
      aNear[e] = dr * dr + dg * dg + db * db;
    }
    std::size_t nCandidates = 0;
    for (std::size_t e = 0; e < entries.nCount; ++e) {
      aCandidates[nCandidates] = static_cast<std::uint8_t>(e);
      nCandidates += aNear[e] <= nBound ? 1 : 0;
    }
    std::uint8_t* pNearest = m_aNearest.data() + f * kColoursPerFineCell;
    if (nCandidates == 1) {
      std::fill(pNearest, pNearest + kColoursPerFineCell, aCandidates[0]);
      continue;
    }
    aBest.fill(1 << 30);
    for (std::size_t n = 0; n < nCandidates; ++n) {
      const std::uint8_t e = aCandidates[n];
      const int r = entries.aRed[e] - aLow[0];
      const int g = entries.aGreen[e] - aLow[1];
      const int b = entries.aBlue[e] - aLow[2];
      for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
        const int dr = r - aOffset[0][k];
        const int dg = g - aOffset[1][k];
        const int db = b - aOffset[2][k];
        aBest[k] = std::min(aBest[k], DistanceKey(dr * dr + dg * dg + db * db, e));
      }
    }
    for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
      pNearest[k] = static_cast<std::uint8_t>(aBest[k] & 0xFF);
    }
  }
  // Local pointers: stores through pIndices could otherwise alias the vectors' own.
  const std::uint8_t* pNearest = m_aNearest.data();
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i];
    pIndices[i] =
        pNearest[(pFineSlots[FineCellOf(c)] - 1) * kColoursPerFineCell + PlaceInFineCell(c)];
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
