// The preview's PNG encoding for the Windows vexpal, through stb_image_write, as the cross
// compiler has no libpng. stb encodes a whole picture at once, so the preview is drawn into
// memory first (768 bytes a pixel row) instead of being streamed as libpng does on Linux.
#include <cerrno>
#include <cstdio>
#include <new>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

#include "vexpalPreview.h"

namespace {

constexpr unsigned kRowBytes = kVexpalPreviewWidth * 3;

struct Sink {
  std::FILE* pFile;
  int nError;  // errno of a failed write, 0 if none
};

void OnWrite(void* pContext, void* pData, int nSize) {
  auto* pSink = static_cast<Sink*>(pContext);
  if (pSink->nError != 0) return;
  const auto nBytes = static_cast<std::size_t>(nSize);
  if (std::fwrite(pData, 1, nBytes, pSink->pFile) != nBytes)
    pSink->nError = errno != 0 ? errno : EIO;
}

}  // namespace

bool vexpalWritePreviewPng(std::FILE* pFile, const std::vector<vexpalRow>& aRows, bool bAlpha,
                           std::uint32_t nHeight, int* pWriteError, std::string* pMessage) {
  *pWriteError = 0;
  std::vector<std::uint8_t> aPicture;
  try {
    aPicture.resize(static_cast<std::size_t>(nHeight) * kRowBytes);
  } catch (const std::bad_alloc&) {
    *pMessage = "out of memory for a picture of " + std::to_string(nHeight) + " rows";
    return false;
  }
  for (std::uint32_t nY = 0; nY < nHeight; ++nY)
    vexpalPreviewScanline(aRows, bAlpha, nY,
                          aPicture.data() + static_cast<std::size_t>(nY) * kRowBytes);
  Sink sink{pFile, 0};
  // The picture is at most kVexpalMaxPreviewHeight rows, well within stb's int sizes.
  if (stbi_write_png_to_func(OnWrite, &sink, static_cast<int>(kVexpalPreviewWidth),
                             static_cast<int>(nHeight), 3, aPicture.data(),
                             static_cast<int>(kRowBytes)) == 0) {
    *pMessage = "out of memory";
    return false;
  }
  if (sink.nError != 0) {
    *pWriteError = sink.nError;
    *pMessage = "write failed";
    return false;
  }
  // The caller's fclose flushes what is still buffered and reports a failure of its own.
  return true;
}
