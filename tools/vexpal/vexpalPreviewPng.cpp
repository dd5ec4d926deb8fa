// The preview's PNG encoding through libpng. Its classic interface is used instead of the
// simplified one because it takes the picture a row at a time; its errors arrive by longjmp,
// so the function that calls it holds nothing that needs a destructor.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "vexpalPreview.h"

namespace {

constexpr unsigned kWidth = kVexpalPreviewWidth;

struct PngSink {
  std::FILE* pFile;
  int nError;  // errno of a failed write, 0 if none
  char aMessage[200];
};

void OnPngError(png_structp pPng, png_const_charp pMessage) {
  auto* pSink = static_cast<PngSink*>(png_get_error_ptr(pPng));
  std::snprintf(pSink->aMessage, sizeof pSink->aMessage, "%s", pMessage);
  png_longjmp(pPng, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp pPng, png_bytep pData, png_size_t nBytes) {
  auto* pSink = static_cast<PngSink*>(png_get_io_ptr(pPng));
  if (std::fwrite(pData, 1, nBytes, pSink->pFile) != nBytes) {
    pSink->nError = errno != 0 ? errno : EIO;
    png_error(pPng, "write failed");
  }
}

void OnPngFlush(png_structp pPng) {
  auto* pSink = static_cast<PngSink*>(png_get_io_ptr(pPng));
  if (std::fflush(pSink->pFile) != 0) {
    pSink->nError = errno != 0 ? errno : EIO;
    png_error(pPng, "write failed");
  }
}

// False with pSink's message or error set when libpng gives up. pLine holds one pixel row.
bool WritePng(PngSink* pSink, const std::vector<vexpalRow>& aRows, bool bAlpha,
              std::uint32_t nHeight, png_bytep pLine) {
  png_structp pPng =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, pSink, OnPngError, OnPngWarning);
  if (pPng == nullptr) {
    std::snprintf(pSink->aMessage, sizeof pSink->aMessage, "out of memory");
    return false;
  }
  png_infop pInfo = png_create_info_struct(pPng);
  if (pInfo == nullptr) {
    png_destroy_write_struct(&pPng, nullptr);
    std::snprintf(pSink->aMessage, sizeof pSink->aMessage, "out of memory");
    return false;
  }
  // Nothing below changes pPng or pInfo, so they keep their values across the longjmp.
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_write_struct(&pPng, &pInfo);
    return false;
  }
  png_set_write_fn(pPng, pSink, OnPngWrite, OnPngFlush);
  png_set_IHDR(pPng, pInfo, kWidth, nHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(pPng, pInfo);
  for (std::uint32_t nY = 0; nY < nHeight; ++nY) {
    vexpalPreviewScanline(aRows, bAlpha, nY, pLine);
    png_write_row(pPng, pLine);
  }
  png_write_end(pPng, pInfo);
  png_destroy_write_struct(&pPng, &pInfo);
  return true;
}

}  // namespace

bool vexpalWritePreviewPng(std::FILE* pFile, const std::vector<vexpalRow>& aRows, bool bAlpha,
                           std::uint32_t nHeight, int* pWriteError, std::string* pMessage) {
  std::vector<png_byte> aLine(kWidth * 3);
  PngSink sink{pFile, 0, {}};
  const bool bWritten = WritePng(&sink, aRows, bAlpha, nHeight, aLine.data());
  *pWriteError = sink.nError;
  *pMessage = sink.aMessage;
  return bWritten;
}
