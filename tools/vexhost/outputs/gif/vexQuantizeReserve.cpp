// vexQuantizer's rare colours. A rare colour weighs next to nothing in the cut, so its cell can
// end up far from every colour (a lone pixel 50 levels off its background). When the full cut
// leaves such cells (more than kFarChannel off in some channel), it is made again as many boxes
// short, up to kReserve, and again with more held back (up to kMaxReserve) while the shorter
// cut leaves more cells far; the worst far cells then get colours of their own, one each, and
// what is left of the reserve goes back to the cut.
#include "vexQuantize.h"

#include <algorithm>
#include <cstdlib>

#include "vexQuantizeParts.h"

using vexQuantizeParts::Box;
using vexQuantizeParts::Entries;
using vexQuantizeParts::kFarChannel;
using vexQuantizeParts::kMaxColours;
using vexQuantizeParts::kMaxReserve;
using vexQuantizeParts::kReserve;

namespace {

int ChannelError(const Entries& entries, std::size_t e, const int aColour[3]) {
  return std::max({std::abs(entries.aRed[e] - aColour[0]), std::abs(entries.aGreen[e] - aColour[1]),
                   std::abs(entries.aBlue[e] - aColour[2])});
}

}  // namespace

void vexQuantizer::KeepRareColours(std::vector<Box>* pBoxes, Entries* pEntries) {
  m_aOwn.clear();
  GiveOwnColours(HoldBackReserve(pBoxes, pEntries), pEntries);
  if (pBoxes->size() + m_aOwn.size() < kMaxColours && pBoxes->size() < m_aOccupied.size()) {
    CutTo(pBoxes, kMaxColours - m_aOwn.size());
    MakeEntries(*pBoxes, m_aOwn, pEntries);
  }
}

// The colours to hold back from the cut, which is made again short of them.
std::size_t vexQuantizer::HoldBackReserve(std::vector<Box>* pBoxes, Entries* pEntries) {
  std::size_t nFar = CountFar(*pEntries, kReserve);
  while (nFar > 0) {
    StartCut(pBoxes);
    CutTo(pBoxes, kMaxColours - nFar);
    MakeEntries(*pBoxes, {}, pEntries);
    const std::size_t nNowFar = CountFar(*pEntries, kMaxReserve);
    if (nNowFar <= nFar || nFar == kMaxReserve) break;
    nFar = std::min(kMaxReserve, nNowFar);
  }
  return nFar;
}

// Up to nFar colours of their own, the worst far cell's mean first; each cell then takes the
// new colour where it is nearer than the one it has.
void vexQuantizer::GiveOwnColours(std::size_t nFar, Entries* pEntries) {
  Entries& entries = *pEntries;
  const std::size_t nOccupied = m_aOccupied.size();
  while (m_aOwn.size() < nFar) {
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
    m_aOwn.push_back(own);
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
}

// The cells far from their colour, counted up to nUpTo.
std::size_t vexQuantizer::CountFar(const Entries& entries, std::size_t nUpTo) const {
  std::size_t nFar = 0;
  for (std::size_t i = 0; i < m_aOccupied.size() && nFar < nUpTo; ++i) {
    if (ChannelError(entries, m_aAssigned[i], m_aMeans[i].aMean) > kFarChannel) ++nFar;
  }
  return nFar;
}
