// vexQuantizer's mapping: each pixel takes the colour nearest its own value. Mapping a whole
// cell, or even an eighth of one, to one colour puts its own spread on top of the palette's
// error. A fine cell holds 64 colours, so each occupied one gets a table of the entry nearest
// each of them.
#include "vexQuantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "vexQuantizeParts.h"

using vexQuantizeParts::CellOfFine;
using vexQuantizeParts::DistanceKey;
using vexQuantizeParts::Entries;
using vexQuantizeParts::FineCellOf;
using vexQuantizeParts::kColoursPerFineCell;
using vexQuantizeParts::kFineWidth;
using vexQuantizeParts::kMaxColours;

namespace {

unsigned FineCellChannel(unsigned nFine, int nChannel) {
  return (nFine >> (12 - 6 * nChannel)) & 63u;
}

// A colour's place among the 64 colours of its fine cell.
unsigned PlaceInFineCell(std::uint32_t c) {
  return ((c >> 16) & 3u) << 4 | ((c >> 8) & 3u) << 2 | (c & 3u);
}

// How far a channel value lies outside a fine cell's range from nLow.
int Outside(int nValue, int nLow) {
  return std::max(0, std::max(nLow - nValue, nValue - nLow - (kFineWidth - 1)));
}

// Per channel, the offsets of a fine cell's colours from its low corner, in the order of
// PlaceInFineCell.
struct FineOffsets {
  alignas(32) std::array<int, kColoursPerFineCell> aOffset[3];
  FineOffsets() {
    for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
      aOffset[0][k] = static_cast<int>(k >> 4);
      aOffset[1][k] = static_cast<int>((k >> 2) & 3u);
      aOffset[2][k] = static_cast<int>(k & 3u);
    }
  }
};

// Only a few entries can be nearest to some colour of a fine cell: those no farther from it
// than its farthest corner is from entry a, the colour the mean of its 5-bit cell took. Puts
// them in pCandidates and returns how many.
std::size_t FindCandidates(const Entries& entries, const int aLow[3], std::size_t a,
                           std::uint8_t* pCandidates) {
  const int aAssigned[3] = {entries.aRed[a], entries.aGreen[a], entries.aBlue[a]};
  int nBound = 0;
  for (int c = 0; c < 3; ++c) {
    const int nCorner = std::max(std::abs(aAssigned[c] - aLow[c]),
                                 std::abs(aAssigned[c] - aLow[c] - (kFineWidth - 1)));
    nBound += nCorner * nCorner;
  }
  alignas(32) std::array<int, kMaxColours> aNear;
  for (std::size_t e = 0; e < kMaxColours; ++e) {
    const int dr = Outside(entries.aRed[e], aLow[0]);
    const int dg = Outside(entries.aGreen[e], aLow[1]);
    const int db = Outside(entries.aBlue[e], aLow[2]);
    aNear[e] = dr * dr + dg * dg + db * db;
  }
  std::size_t nCandidates = 0;
  for (std::size_t e = 0; e < entries.nCount; ++e) {
    pCandidates[nCandidates] = static_cast<std::uint8_t>(e);
    nCandidates += aNear[e] <= nBound ? 1 : 0;
  }
  return nCandidates;
}

// The table of a fine cell whose low corner is aLow: of the candidates, the one nearest each
// of its colours.
void FillNearest(const Entries& entries, const int aLow[3], const std::uint8_t* pCandidates,
                 std::size_t nCandidates, const FineOffsets& offsets, std::uint8_t* pNearest) {
  if (nCandidates == 1) {
    std::fill(pNearest, pNearest + kColoursPerFineCell, pCandidates[0]);
    return;
  }
  alignas(32) std::array<int, kColoursPerFineCell> aBest;
  aBest.fill(1 << 30);
  for (std::size_t n = 0; n < nCandidates; ++n) {
    const std::uint8_t e = pCandidates[n];
    const int r = entries.aRed[e] - aLow[0];
    const int g = entries.aGreen[e] - aLow[1];
    const int b = entries.aBlue[e] - aLow[2];
    for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
      const int dr = r - offsets.aOffset[0][k];
      const int dg = g - offsets.aOffset[1][k];
      const int db = b - offsets.aOffset[2][k];
      aBest[k] = std::min(aBest[k], DistanceKey(dr * dr + dg * dg + db * db, e));
    }
  }
  for (unsigned k = 0; k < kColoursPerFineCell; ++k) {
    pNearest[k] = static_cast<std::uint8_t>(aBest[k] & 0xFF);
  }
}

}  // namespace

void vexQuantizer::MakeNearestTables(const Entries& palette) {
  // A copy of its own: of an object on the stack the compiler knows the arrays are aligned, and
  // reads them straight into the vector operations of the searches below.
  const Entries entries = palette;
  for (std::size_t i = 0; i < m_aOccupied.size(); ++i)
    m_aSlots[m_aOccupied[i]] = static_cast<std::uint32_t>(i);
  m_aNearest.resize(m_aFineOccupied.size() * kColoursPerFineCell);
  const FineOffsets offsets;
  std::array<std::uint8_t, kMaxColours> aCandidates;
  for (std::size_t f = 0; f < m_aFineOccupied.size(); ++f) {
    const unsigned nFine = m_aFineOccupied[f];
    int aLow[3];
    for (int c = 0; c < 3; ++c) aLow[c] = static_cast<int>(FineCellChannel(nFine, c)) * kFineWidth;
    const std::size_t a = m_aAssigned[m_aSlots[CellOfFine(nFine)]];
    const std::size_t nCandidates = FindCandidates(entries, aLow, a, aCandidates.data());
    FillNearest(entries, aLow, aCandidates.data(), nCandidates, offsets,
                m_aNearest.data() + f * kColoursPerFineCell);
  }
}

void vexQuantizer::MapPixels(const std::uint32_t* pPixels, std::size_t nCount,
                             std::uint8_t* pIndices) const {
  // Local pointers: stores through pIndices could otherwise alias the vectors' own.
  const std::uint32_t* const pFineSlots = m_aFineSlots.data();
  const std::uint8_t* const pNearest = m_aNearest.data();
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::uint32_t c = pPixels[i];
    pIndices[i] =
        pNearest[(pFineSlots[FineCellOf(c)] - 1) * kColoursPerFineCell + PlaceInFineCell(c)];
  }
}
