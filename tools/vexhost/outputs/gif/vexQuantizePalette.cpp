// vexQuantizer's palette: each box's mean, then the colours of their own; each cell's mean
// takes the colour nearest it, which may lie in a neighbouring box: box membership alone
// leaves large errors at box corners.
#include "vexQuantize.h"

#include "vexQuantizeParts.h"

using vexQuantizeParts::Box;
using vexQuantizeParts::Entries;

// Each occupied cell stands for its pixels by their mean; in the order of m_aOccupied, which
// the cut rearranges, so the means are taken again after each cut.
void vexQuantizer::MakeEntries(const std::vector<Box>& aBoxes, const std::vector<Mean>& aOwn,
                               Entries* pEntries) {
  const std::size_t nOccupied = m_aOccupied.size();
  m_aMeans.resize(nOccupied);
  m_aAssigned.resize(nOccupied);
  m_aDistance.resize(nOccupied);
  for (std::size_t i = 0; i < nOccupied; ++i) {
    const Cell& cell = m_aCells[m_aOccupied[i]];
    for (int c = 0; c < 3; ++c) {
      m_aMeans[i].aMean[c] = static_cast<int>((cell.aSum[c] + cell.nCount / 2) / cell.nCount);
    }
  }
  Entries& entries = *pEntries;
  entries.Clear();
  for (const Box& box : aBoxes) {
    std::uint64_t aSum[3] = {0, 0, 0};
    for (std::size_t i = box.nBegin; i < box.nEnd; ++i) {
      const Cell& cell = m_aCells[m_aOccupied[i]];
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
    m_aAssigned[i] = static_cast<std::uint8_t>(entries.Nearest(m_aMeans[i].aMean, &m_aDistance[i]));
  }
}

void vexQuantizeParts::Entries::CopyTo(std::vector<std::uint32_t>* pPalette) const {
  pPalette->clear();
  for (std::size_t e = 0; e < nCount; ++e) {
    pPalette->push_back(static_cast<std::uint32_t>(aRed[e]) << 16 |
                        static_cast<std::uint32_t>(aGreen[e]) << 8 |
                        static_cast<std::uint32_t>(aBlue[e]));
  }
}
