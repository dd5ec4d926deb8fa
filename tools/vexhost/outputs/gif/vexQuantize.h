// vexQuantize: the palette of at most 256 colours that an animated GIF frame needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexQuantizeParts {
struct Box;
struct Entries;
}  // namespace vexQuantizeParts

// Chooses at most 256 colours (0x00RRGGBB) for nCount pixels (0xAARRGGBB, alpha ignored) and
// maps each pixel to one of them in *pIndices. A picture with at most 256 distinct colours
// keeps them exactly; a richer one gets a median cut over a 5-bit-per-channel histogram, each
// colour the mean of the pixels it stands for, and a few colours of their own for cells the
// cut leaves far from every colour, so that a rare colour (a lone pixel) is not lost. Each
// pixel then takes the colour nearest its own value. No dithering: a plasma is smooth, and
// dither noise would crawl from frame to frame.
void vexQuantize(const std::uint32_t* pPixels, std::size_t nCount,
                 std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices);

// The same choice as vexQuantize, for a stream of frames: it keeps its histogram and tables
// from one frame to the next, so a frame costs no allocation and no clearing of cells it did
// not use. Not thread-safe; one per thread.
class vexQuantizer {
 public:
  vexQuantizer();
  void Quantize(const std::uint32_t* pPixels, std::size_t nCount,
                std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices);

 private:
  struct Cell {
    std::uint64_t nCount = 0;
    std::uint64_t aSum[3] = {0, 0, 0};
  };

  struct Mean {
    int aMean[3];
  };
  using Box = vexQuantizeParts::Box;
  using Entries = vexQuantizeParts::Entries;

  bool QuantizeExact(const std::uint32_t* pPixels, std::size_t nCount,
                     std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices);
  void QuantizeMedianCut(const std::uint32_t* pPixels, std::size_t nCount,
                         std::vector<std::uint32_t>* pPalette, std::uint8_t* pIndices);

  // The steps of the median cut, each file named after its step.
  // vexQuantizeHistogram.cpp: the pixels counted in the 6-bit histogram, then the 5-bit one.
  void CountFineCells(const std::uint32_t* pPixels, std::size_t nCount);
  void SumCells();
  // vexQuantizeCut.cpp: one box of all occupied cells, then boxes split until there are nBoxes
  // or every box is a single cell.
  void StartCut(std::vector<Box>* pBoxes);
  void CutTo(std::vector<Box>* pBoxes, std::size_t nBoxes);
  // vexQuantizePalette.cpp: the boxes' means and aOwn as the palette, each cell's mean given
  // the entry nearest it.
  void MakeEntries(const std::vector<Box>& aBoxes, const std::vector<Mean>& aOwn,
                   Entries* pEntries);
  // vexQuantizeReserve.cpp: colours of their own for cells the cut leaves far from every
  // colour, and the cut made again around them.
  void KeepRareColours(std::vector<Box>* pBoxes, Entries* pEntries);
  std::size_t HoldBackReserve(std::vector<Box>* pBoxes, Entries* pEntries);
  void GiveOwnColours(std::size_t nFar, Entries* pEntries);
  std::size_t CountFar(const Entries& entries, std::size_t nUpTo) const;
  // vexQuantizeMap.cpp: per occupied fine cell, the entry nearest each of its colours; then
  // each pixel's index from them.
  void MakeNearestTables(const Entries& entries);
  void MapPixels(const std::uint32_t* pPixels, std::size_t nCount, std::uint8_t* pIndices) const;

  std::vector<std::uint32_t> m_aExactKeys;  // open addressing, colour | 1 << 24 when used
  std::vector<std::uint8_t> m_aExactIndex;
  std::vector<Cell> m_aCells;         // 5 bits per channel, all zero between frames
  std::vector<unsigned> m_aOccupied;  // cells with pixels
  // 6 bits per channel: the cells in use, in the order of m_aFineOccupied.
  std::vector<Cell> m_aFineCells;
  std::vector<unsigned> m_aFineOccupied;
  // Per occupied cell, in the order of m_aOccupied: the mean of its pixels, the colour nearest
  // that mean and their squared distance.
  std::vector<Mean> m_aMeans;
  std::vector<std::uint8_t> m_aAssigned;
  std::vector<int> m_aDistance;
  std::vector<Mean> m_aOwn;  // colours of their own for cells far from every other
  // Each occupied cell's place in m_aOccupied; each fine cell's place (from 1) in
  // m_aFineOccupied, 0 between frames. m_aNearest holds per fine cell, in the order of
  // m_aFineOccupied, the palette entry nearest each of its 64 colours.
  std::vector<std::uint32_t> m_aSlots;
  std::vector<std::uint32_t> m_aFineSlots;
  std::vector<std::uint8_t> m_aNearest;
};
