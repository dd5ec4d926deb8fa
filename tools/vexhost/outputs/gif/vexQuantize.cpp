// Median cut over a 5-bit histogram: the box whose cells lie the most squared error from its
// mean is split at the pixel-weighted median of its widest channel; then cells left far from
// every colour get colours of their own. Each pixel takes the colour nearest its own value,
// from a table per occupied cell of a 6-bit histogram, which the 5-bit one is summed from.
// The steps live beside this file: vexQuantizeHistogram.cpp, vexQuantizeCut.cpp,
// vexQuantizePalette.cpp, vexQuantizeReserve.cpp and vexQuantizeMap.cpp.
#include "vexQuantize.h"

#include <algorithm>

#include "vexQuantizeParts.h"

using vexQuantizeParts::kCells;
using vexQuantizeParts::kFineCells;
using vexQuantizeParts::kMaxColours;

namespace {

// Twice the colours the exact palette may hold, so that probes stay short.
constexpr unsigned kExactSlots = 512;
constexpr std::uint32_t kUsed = 1u << 24;

// Of a key, colour | kUsed.
unsigned ExactSlotOf(std::uint32_t nKey) { return (nKey * 0x9E3779B1u) >> 23; }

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
  m_aOccupied.clear();
  m_aFineOccupied.clear();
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
  } cleanUp{m_aCells, m_aOccupied, m_aFineSlots, m_aFineOccupied};
  CountFineCells(pPixels, nCount);
  SumCells();

  std::vector<Box> aBoxes;
  aBoxes.reserve(kMaxColours);
  StartCut(&aBoxes);
  CutTo(&aBoxes, kMaxColours);
  Entries entries;
  MakeEntries(aBoxes, {}, &entries);
  KeepRareColours(&aBoxes, &entries);
  entries.CopyTo(pPalette);

  MakeNearestTables(entries);
  MapPixels(pPixels, nCount, pIndices);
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
