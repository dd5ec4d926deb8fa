// The blocks of one GIF frame, laid out byte for byte as giflib writes them.
#include "vexGifFrameEncoder.h"

#include <algorithm>

#include "vexGifNear.h"

namespace {

void PutWord(std::vector<std::uint8_t>* pOut, unsigned nValue) {
  pOut->push_back(static_cast<std::uint8_t>(nValue));
  pOut->push_back(static_cast<std::uint8_t>(nValue >> 8));
}

}  // namespace

void vexGifFrameEncoder::MergeNearColours(const std::uint32_t* pPixels, int nTolerance) {
  // The most used colours first: each colour goes to the first one kept that is near it, or
  // is kept itself.
  const vexGifNear near(nTolerance);
  const std::size_t nColours = m_aPalette.size();
  // Four counts per colour, so that neighbours of one colour do not wait on each other.
  std::uint32_t aCounts[256] = {};
  {
    std::uint32_t aPart[4][256] = {};
    const std::size_t nPixels = m_aIndices.size();
    const std::uint8_t* pIndices = m_aIndices.data();
    std::size_t i = 0;
    for (; i + 4 <= nPixels; i += 4) {
      ++aPart[0][pIndices[i]];
      ++aPart[1][pIndices[i + 1]];
      ++aPart[2][pIndices[i + 2]];
      ++aPart[3][pIndices[i + 3]];
    }
    for (; i < nPixels; ++i) ++aPart[0][pIndices[i]];
    for (std::size_t n = 0; n < 256; ++n) {
      aCounts[n] = aPart[0][n] + aPart[1][n] + aPart[2][n] + aPart[3][n];
    }
  }
  std::uint8_t aOrder[256];
  for (std::size_t i = 0; i < nColours; ++i) aOrder[i] = static_cast<std::uint8_t>(i);
  std::stable_sort(aOrder, aOrder + nColours,
                   [&](std::uint8_t a, std::uint8_t b) { return aCounts[a] > aCounts[b]; });
  std::uint8_t aMerged[256];
  m_aMerged.clear();
  for (std::size_t i = 0; i < nColours; ++i) {
    const std::uint32_t nColour = m_aPalette[aOrder[i]];
    std::size_t k = 0;
    while (k < m_aMerged.size() && !near(m_aMerged[k], nColour)) ++k;
    if (k == m_aMerged.size()) m_aMerged.push_back(nColour);
    aMerged[aOrder[i]] = static_cast<std::uint8_t>(k);
  }
  // A colour the quantizer chose for more colours than a palette holds is not itself the
  // pixel's: where the merged colour is too far from the true one, the pixel keeps its own
  // (an entry of its own at the end). Only colours that gave way add one, so there are never
  // more than before.
  std::int16_t aOwn[256];
  std::fill(aOwn, aOwn + 256, std::int16_t{-1});
  // Per colour: the merged colour, and whether it is the colour itself, which needs no test.
  std::uint32_t aTo[256] = {};
  bool aKept[256] = {};
  for (std::size_t n = 0; n < nColours; ++n) {
    aTo[n] = m_aMerged[aMerged[n]];
    aKept[n] = aTo[n] == m_aPalette[n];
  }
  const std::size_t nPixels = m_aIndices.size();
  std::uint8_t* const pIndices = m_aIndices.data();
  for (std::size_t i = 0; i < nPixels; ++i) {
    const std::uint8_t nIndex = pIndices[i];
    // Both tested, without a branch between them: which of them holds is anyone's guess.
    if (aKept[nIndex] | near(aTo[nIndex], pPixels[i])) {
      pIndices[i] = aMerged[nIndex];
      continue;
    }
    if (aOwn[nIndex] < 0) {
      aOwn[nIndex] = static_cast<std::int16_t>(m_aMerged.size());
      m_aMerged.push_back(m_aPalette[nIndex]);
    }
    pIndices[i] = static_cast<std::uint8_t>(aOwn[nIndex]);
  }
  m_aPalette.swap(m_aMerged);
}

void vexGifFrameEncoder::Encode(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight,
                                unsigned nDelayCs, std::vector<std::uint8_t>* pOut,
                                int nTolerance) {
  m_quantizer.Quantize(pPixels, static_cast<std::size_t>(nWidth) * nHeight, &m_aPalette,
                       &m_aIndices);
  if (nTolerance > 0) MergeNearColours(pPixels, nTolerance);
  // A colour table has a power-of-two size of at least 2.
  int nBitsPerPixel = 1;
  while ((std::size_t{1} << nBitsPerPixel) < m_aPalette.size()) ++nBitsPerPixel;

  // Graphic control: disposal 1 (leave the frame in place), no user input, no transparent
  // index (its byte is then 0xFF, as giflib writes -1).
  const std::uint8_t aControl[] = {0x21, 0xF9, 0x04, 0x04};
  pOut->insert(pOut->end(), aControl, aControl + sizeof aControl);
  PutWord(pOut, nDelayCs);
  pOut->push_back(0xFF);
  pOut->push_back(0x00);

  pOut->push_back(0x2C);
  PutWord(pOut, 0);
  PutWord(pOut, 0);
  PutWord(pOut, nWidth);
  PutWord(pOut, nHeight);
  // A local colour table, not interlaced.
  pOut->push_back(static_cast<std::uint8_t>(0x80 | (nBitsPerPixel - 1)));
  const std::size_t nEntries = std::size_t{1} << nBitsPerPixel;
  for (std::size_t i = 0; i < nEntries; ++i) {
    const std::uint32_t c = i < m_aPalette.size() ? m_aPalette[i] : 0u;
    pOut->push_back(static_cast<std::uint8_t>(c >> 16));
    pOut->push_back(static_cast<std::uint8_t>(c >> 8));
    pOut->push_back(static_cast<std::uint8_t>(c));
  }
  if (nTolerance > 0) {
    m_lzw.EncodeLossy(m_aIndices.data(), pPixels, m_aPalette.data(), m_aIndices.size(),
                      nBitsPerPixel, nTolerance, pOut);
  } else {
    m_lzw.Encode(m_aIndices.data(), m_aIndices.size(), nBitsPerPixel, pOut);
  }
}
