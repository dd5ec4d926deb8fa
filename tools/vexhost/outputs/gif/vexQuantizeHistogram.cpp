// vexQuantizer's histograms: the pixels counted in cells of 6 bits per channel, and the cells
// of 5 bits that the cut works on summed from those.
#include "vexQuantize.h"

#include "vexQuantizeParts.h"

using vexQuantizeParts::CellOfFine;
using vexQuantizeParts::FineCellOf;

// The fine cells in use, in the order they were first met, and where each is (from 1): far
// fewer than there are fine cells, so that their sums stay in the cache.
void vexQuantizer::CountFineCells(const std::uint32_t* pPixels, std::size_t nCount) {
  std::vector<Cell>& aFineCells = m_aFineCells;
  std::vector<unsigned>& aFineOccupied = m_aFineOccupied;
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
}

// The occupied cells in the order they were first met; StartCut sorts them.
void vexQuantizer::SumCells() {
  for (std::size_t f = 0; f < m_aFineOccupied.size(); ++f) {
    const Cell& fine = m_aFineCells[f];
    const unsigned nCell = CellOfFine(m_aFineOccupied[f]);
    Cell& cell = m_aCells[nCell];
    if (cell.nCount == 0) m_aOccupied.push_back(nCell);
    cell.nCount += fine.nCount;
    for (int c = 0; c < 3; ++c) cell.aSum[c] += fine.aSum[c];
  }
}
