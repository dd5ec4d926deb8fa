// PNG writing for the Windows vexhost through stb_image_write, as the cross compiler has no
// libpng. Reading PNG back is the Linux build's (vexPng.cpp): the Windows program never does.
#include <stdexcept>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

#include "vexOutputFile.h"
#include "vexPng.h"

namespace {

// Receives the encoder's output through pContext, the vector given to stbi_write_png_to_func.
// Appending keeps the bytes in order however many pieces they come in.
void Append(void* pContext, void* pData, int nSize) {
  auto* pBytes = static_cast<std::vector<unsigned char>*>(pContext);
  const auto* p = static_cast<const unsigned char*>(pData);
  pBytes->insert(pBytes->end(), p, p + nSize);
}

}  // namespace

// Turns 0xAARRGGBB pixels into the R, G, B byte order PNG uses: 0x80112233 becomes 11 22 33 80
// with bAlpha, and 11 22 33 without, the alpha being dropped.
void vexPng_Write(const std::string& sPath, const std::uint32_t* pPixels, unsigned nWidth,
                  unsigned nHeight, bool bAlpha, bool bFollowLinks) {
  const int nChannels = bAlpha ? 4 : 3;
  std::vector<unsigned char> aRows(static_cast<std::size_t>(nWidth) * nHeight * nChannels);
  unsigned char* pOut = aRows.data();
  for (std::size_t n = 0; n < static_cast<std::size_t>(nWidth) * nHeight; ++n) {
    const std::uint32_t nPixel = pPixels[n];
    *pOut++ = static_cast<unsigned char>(nPixel >> 16);
    *pOut++ = static_cast<unsigned char>(nPixel >> 8);
    *pOut++ = static_cast<unsigned char>(nPixel);
    if (bAlpha) *pOut++ = static_cast<unsigned char>(nPixel >> 24);
  }
  std::vector<unsigned char> aFile;
  // The rows are packed, so the stride is just width times channels. A result of 0 means failure,
  // and throwing here comes before anything is written to sPath.
  if (stbi_write_png_to_func(Append, &aFile, static_cast<int>(nWidth), static_cast<int>(nHeight),
                             nChannels, aRows.data(), static_cast<int>(nWidth) * nChannels) == 0) {
    throw std::runtime_error("cannot encode '" + sPath + "' as PNG");
  }
  vexOutputFile_WriteWhole(sPath, aFile.data(), aFile.size(), bFollowLinks);
}
