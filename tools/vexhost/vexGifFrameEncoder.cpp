// The blocks of one GIF frame, laid out byte for byte as giflib writes them.
#include "vexGifFrameEncoder.h"

namespace {

void PutWord(std::vector<std::uint8_t>* pOut, unsigned nValue) {
  pOut->push_back(static_cast<std::uint8_t>(nValue));
  pOut->push_back(static_cast<std::uint8_t>(nValue >> 8));
}

}  // namespace

void vexGifFrameEncoder::Encode(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight,
                                unsigned nDelayCs, std::vector<std::uint8_t>* pOut) {
  m_quantizer.Quantize(pPixels, static_cast<std::size_t>(nWidth) * nHeight, &m_aPalette,
                       &m_aIndices);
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
  m_lzw.Encode(m_aIndices.data(), m_aIndices.size(), nBitsPerPixel, pOut);
}
