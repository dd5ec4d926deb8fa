// vexGifLzw: the LZW compression of a GIF image's colour indices, with the code sequence
// giflib writes, so that vexhost's files are the bytes giflib would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class vexGifLzw {
 public:
  vexGifLzw();

  // Appends a GIF image's data: the minimum code size byte, the codes of nCount indices
  // (each below 1 << nBitsPerPixel, nBitsPerPixel 1 to 8) in sub-blocks of at most 255
  // bytes, and the empty sub-block that ends them. Not thread-safe; one per thread.
  void Encode(const std::uint8_t* pIndices, std::size_t nCount, int nBitsPerPixel,
              std::vector<std::uint8_t>* pOut);
  // The same stream, but a string may go on with a colour that is not the pixel's own: where
  // the table has no string for the pixel's index after the current one, one for another
  // palette colour within nTolerance of the pixel's true colour pPixels[i] (0xAARRGGBB, alpha
  // ignored; on every channel) does as well. Of those it takes the one whose string goes on
  // furthest. Each pixel is then either its own index or within nTolerance of its true
  // colour, never further off for the strings before it. pPalette has 1 << nBitsPerPixel
  // entries (0x00RRGGBB). nTolerance 0 makes what Encode makes.
  void EncodeLossy(const std::uint8_t* pIndices, const std::uint32_t* pPixels,
                   const std::uint32_t* pPalette, std::size_t nCount, int nBitsPerPixel,
                   int nTolerance, std::vector<std::uint8_t>* pOut);

 private:
  // Cuts the packed codes, m_aCodes' first nBytes, into sub-blocks after the code size byte.
  void AppendBlocks(int nMinBits, std::size_t nBytes, std::vector<std::uint8_t>* pOut) const;

  // The strings with a code, hashed by prefix code and next index (key prefix << 8 | index)
  // with linear probing: m_aSlots holds the code, 0 when free (no string ever gets a code
  // below 6), m_aKeys[code] its key. The table is 8 times the largest number of codes, so
  // probes rarely go beyond the first slot; a clear frees only the slots in m_aUsed.
  std::vector<std::uint16_t> m_aSlots;
  std::vector<std::uint32_t> m_aKeys;
  std::vector<std::uint16_t> m_aUsed;
  // EncodeLossy: the strings that go on from each code, as a list through m_aNextSibling
  // (0 ends it), so that the near colours are found without a lookup per palette entry.
  std::vector<std::uint16_t> m_aFirstChild;
  std::vector<std::uint16_t> m_aNextSibling;
  std::vector<std::uint8_t> m_aCodes;  // the packed code stream before it is cut into blocks
};
