// vexQuantizer's median cut over the 5-bit histogram: the box whose cells lie the most squared
// error from its mean is split at the pixel-weighted median of its widest channel.
#include "vexQuantize.h"

#include <algorithm>

#include "vexQuantizeParts.h"

using vexQuantizeParts::Box;

namespace {

unsigned CellChannel(unsigned nCell, int nChannel) { return (nCell >> (10 - 5 * nChannel)) & 31u; }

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

// The box that costs the most squared error, the first of them on a tie; splitting it gains
// the most. aBoxes.size() when every box is a single cell.
std::size_t CostliestBox(const std::vector<Box>& aBoxes) {
  std::size_t nPick = aBoxes.size();
  double fBestScore = 0;
  for (std::size_t b = 0; b < aBoxes.size(); ++b) {
    if (aBoxes[b].fSpread > fBestScore) {
      fBestScore = aBoxes[b].fSpread;
      nPick = b;
    }
  }
  return nPick;
}

}  // namespace

// The cut depends on the order of the occupied cells, which starts by cell number.
void vexQuantizer::StartCut(std::vector<Box>* pBoxes) {
  std::sort(m_aOccupied.begin(), m_aOccupied.end());
  pBoxes->assign(1, MakeBox(m_aOccupied, m_aCells, 0, m_aOccupied.size()));
}

void vexQuantizer::CutTo(std::vector<Box>* pBoxes, std::size_t nBoxes) {
  std::vector<Box>& aBoxes = *pBoxes;
  std::vector<unsigned>& aOccupied = m_aOccupied;
  while (aBoxes.size() < nBoxes) {
    const std::size_t nPick = CostliestBox(aBoxes);
    if (nPick == aBoxes.size()) break;
    const Box box = aBoxes[nPick];
    const int nChannel = box.WidestChannel();
    std::sort(aOccupied.begin() + static_cast<std::ptrdiff_t>(box.nBegin),
              aOccupied.begin() + static_cast<std::ptrdiff_t>(box.nEnd),
              [nChannel](unsigned a, unsigned b) {
                return CellChannel(a, nChannel) < CellChannel(b, nChannel);
              });
    std::size_t nSplit = box.nBegin;
    for (std::uint64_t nSeen = 0; nSplit < box.nEnd && nSeen * 2 < box.nCount; ++nSplit) {
      nSeen += m_aCells[aOccupied[nSplit]].nCount;
    }
    // Both halves keep at least one cell.
    nSplit = std::min(std::max(nSplit, box.nBegin + 1), box.nEnd - 1);
    aBoxes[nPick] = MakeBox(aOccupied, m_aCells, box.nBegin, nSplit);
    aBoxes.push_back(MakeBox(aOccupied, m_aCells, nSplit, box.nEnd));
  }
}
