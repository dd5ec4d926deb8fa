// The blocks of one GIF frame, laid out byte for byte as giflib writes them.
#include "vexGifFrameEncoder.h"

#include <algorithm>

namespace {

void PutWord(std::vector<std::uint8_t>* pOut, unsigned nValue) {
  pOut->push_back(static_cast<std::uint8_t>(nValue));
  pOut->push_back(static_cast<std::uint8_t>(nValue >> 8));
}

bool IsNear(std::uint32_t nA, std::uint32_t nB, int nTolerance) {
  for (int nShift = 0; nShift < 24; nShift += 8) {
    const int nDiff =
        static_cast<int>((nA >> nShift) & 0xFFu) - static_cast<int>((nB >> nShift) & 0xFFu);
    if (nDiff > nTolerance || nDiff < -nTolerance) return false;
  }
  return true;
}

}  // namespace

void vexGifFrameEncoder::MergeNearColours(const std::uint32_t* pPixels, int nTolerance) {
  // The most used colours first: each colour goes to the first one kept that is near it, or
  // is kept itself.
  const std::size_t nColours = m_aPalette.size();
  std::uint32_t aCounts[256] = {};
  for (std::uint8_t n : m_aIndices) ++aCounts[n];
  std::uint8_t aOrder[256];
  for (std::size_t i = 0; i < nColours; ++i) aOrder[i] = static_cast<std::uint8_t>(i);
  std::stable_sort(aOrder, aOrder + nColours,
                   [&](std::uint8_t a, std::uint8_t b) { return aCounts[a] > aCounts[b]; });
  std::uint8_t aMerged[256];
  m_aMerged.clear();
  for (std::size_t i = 0; i < nColours; ++i) {
    const std::uint32_t nColour = m_aPalette[aOrder[i]];
    std::size_t k = 0;
    while (k < m_aMerged.size() && !IsNear(m_aMerged[k], nColour, nTolerance)) ++k;
    if (k == m_aMerged.size()) m_aMerged.push_back(nColour);
    aMerged[aOrder[i]] = static_cast<std::uint8_t>(k);
  }
  // A colour the quantizer chose for more colours than a palette holds is not itself the
  // pixel's: where the merged colour is too far from the true one, the pixel keeps its own
  // (an entry of its own at the end). Only colours that gave way add one, so there are never
  // more than before.
  std::int16_t aOwn[256];
  std::fill(aOwn, aOwn + 256, std::int16_t{-1});
  const std::size_t nPixels = m_aIndices.size();
  for (std::size_t i = 0; i < nPixels; ++i) {
    const std::uint8_t nIndex = m_aIndices[i];
    const std::uint32_t nMerged = m_aMerged[aMerged[nIndex]];
    if (nMerged == m_aPalette[nIndex] || IsNear(nMerged, pPixels[i], nTolerance)) {
      m_aIndices[i] = aMerged[nIndex];
      continue;
    }
    if (aOwn[nIndex] < 0) {
      aOwn[nIndex] = static_cast<std::int16_t>(m_aMerged.size());
      m_aMerged.push_back(m_aPalette[nIndex]);
    }
    m_aIndices[i] = static_cast<std::uint8_t>(aOwn[nIndex]);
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
