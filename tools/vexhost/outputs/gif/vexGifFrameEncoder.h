// vexGifFrameEncoder: one frame of an animated GIF as the bytes that go into the file, so that
// frames can be encoded on any thread and still be written in order.
#pragma once

#include <cstdint>
#include <vector>

#include "vexGifLzw.h"
#include "vexQuantize.h"

class vexGifFrameEncoder {
 public:
  // Appends to *pOut the frame's graphic control block (the delay, no transparency, drawn
  // over what was there; it comes first, with the delay at bytes 4 and 5, so that
  // vexGifWriter can set the delay once it is known), an image descriptor over the whole screen
  // with the frame's own colour table (vexQuantize), and its LZW data. The pixels are nWidth x
  // nHeight 0xAARRGGBB, alpha ignored; both sides 1 to 65535. nTolerance above 0 lets the LZW
  // strings take palette colours up to that far from a pixel's true colour, on each channel
  // (vexGifLzw::EncodeLossy); 0 is exact to the palette. The tables are kept for the next
  // frame, so an encoder serves one thread at a time.
  void Encode(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight, unsigned nDelayCs,
              std::vector<std::uint8_t>* pOut, int nTolerance = 0);

 private:
  // With a tolerance: palette colours within it of a more used one give way to that one, so
  // that the LZW strings see fewer colours; no pixel ends further than nTolerance from its
  // true colour for it.
  void MergeNearColours(const std::uint32_t* pPixels, int nTolerance);
  vexQuantizer m_quantizer;
  vexGifLzw m_lzw;
  std::vector<std::uint32_t> m_aPalette;
  std::vector<std::uint8_t> m_aIndices;
  std::vector<std::uint32_t> m_aMerged;
};
