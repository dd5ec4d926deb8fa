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

 private:
  // The strings with a code, hashed by prefix code and next index (key prefix << 8 | index)
  // with linear probing: m_aSlots holds the code, 0 when free (no string ever gets a code
  // below 6), m_aKeys[code] its key. The table is 8 times the largest number of codes, so
  // probes rarely go beyond the first slot; a clear frees only the slots in m_aUsed.
  std::vector<std::uint16_t> m_aSlots;
  std::vector<std::uint32_t> m_aKeys;
  std::vector<std::uint16_t> m_aUsed;
  std::vector<std::uint8_t> m_aCodes;  // the packed code stream before it is cut into blocks
};
