// PNG writing and reading with libpng's simplified API, which does all the format work and
// reports errors as text instead of longjmp.
#include "vexPng.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "vexOutputFile.h"

namespace {

// Converts between 0xAARRGGBB pixels and PNG files, with libpng's png_image holding the state of
// each conversion. Writing unpacks the pixels to bytes, encodes them in memory and hands the
// finished bytes to vexOutputFile_WriteWhole, so an encoding failure throws before the output is
// touched. Reading lets libpng convert to RGBA and packs the bytes back into pixels. Both report
// libpng failures through this helper, which copies the message out of the image.
std::runtime_error PngError(const char* pWhat, const std::string& sPath, const png_image& image) {
  return std::runtime_error(std::string(pWhat) + " '" + sPath + "': " + image.message);
}

}  // namespace

void vexPng_Write(const std::string& sPath, const std::uint32_t* pPixels, unsigned nWidth,
                  unsigned nHeight, bool bAlpha, bool bFollowLinks) {
  const unsigned nChannels = bAlpha ? 4 : 3;
  std::vector<png_byte> aBytes(static_cast<std::size_t>(nWidth) * nHeight * nChannels);
  png_byte* pOut = aBytes.data();
  for (std::size_t i = 0, n = static_cast<std::size_t>(nWidth) * nHeight; i < n; ++i) {
    // Shifts rather than a memory copy give R, G, B, A order whatever the machine's byte order:
    // 0x80FF0010 becomes FF 00 10 80.
    const std::uint32_t c = pPixels[i];
    *pOut++ = static_cast<png_byte>(c >> 16);
    *pOut++ = static_cast<png_byte>(c >> 8);
    *pOut++ = static_cast<png_byte>(c);
    if (bAlpha) *pOut++ = static_cast<png_byte>(c >> 24);
  }
  png_image image;
  // libpng expects the structure zeroed, with the version set, before its first use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = nWidth;
  image.height = nHeight;
  image.format = bAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Made in memory first, so that the file is written in one piece through vexOutputFile.
  const png_int_32 nStride = static_cast<png_int_32>(nWidth * nChannels);
  png_alloc_size_t nSize = 0;
  // With a null buffer libpng writes nothing and only stores the size needed in nSize.
  if (!png_image_write_to_memory(&image, nullptr, &nSize, 0, aBytes.data(), nStride, nullptr)) {
    throw PngError("cannot encode", sPath, image);
  }
  std::vector<png_byte> aFile(nSize);
  if (!png_image_write_to_memory(&image, aFile.data(), &nSize, 0, aBytes.data(), nStride,
                                 nullptr)) {
    throw PngError("cannot encode", sPath, image);
  }
  // nSize now holds the count the second call actually wrote.
  vexOutputFile_WriteWhole(sPath, aFile.data(), nSize, bFollowLinks);
}

vexImage vexPng_Read(const std::string& sPath) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, sPath.c_str())) {
    throw PngError("cannot read", sPath, image);
  }
  // The format must be set between the two read calls: PNG_IMAGE_SIZE derives the buffer size from
  // it, and finish_read converts to it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> aBytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, aBytes.data(), 0, nullptr)) {
    // The error is built before the image is released, since its text comes from there.
    const std::runtime_error error = PngError("cannot decode", sPath, image);
    png_image_free(&image);
    throw error;
  }
  vexImage result;
  result.nWidth = image.width;
  result.nHeight = image.height;
  result.aPixels.resize(static_cast<std::size_t>(image.width) * image.height);
  const png_byte* pIn = aBytes.data();
  for (std::uint32_t& c : result.aPixels) {
    // The inverse of the unpacking in vexPng_Write: FF 00 10 80 becomes 0x80FF0010.
    c = static_cast<std::uint32_t>(pIn[3]) << 24 | static_cast<std::uint32_t>(pIn[0]) << 16 |
        static_cast<std::uint32_t>(pIn[1]) << 8 | pIn[2];
    pIn += 4;
  }
  return result;
}
