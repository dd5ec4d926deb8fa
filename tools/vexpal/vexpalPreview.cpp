// The preview's layout and its PNG writer. libpng's classic interface is used instead of the
// simplified one because it takes the picture a row at a time; its errors arrive by longjmp,
// so the function that calls it holds nothing that needs a destructor.
#include "vexpalPreview.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "vexpalErrors.h"
#include "vexpalSuffix.h"

namespace {

constexpr unsigned kWidth = 256;
constexpr unsigned kHalf = 16;      // pixel rows of each half of a band
constexpr unsigned kSeparator = 2;  // black row, white row
constexpr unsigned kChecker = 8;    // side of a checker square
constexpr std::uint8_t kLight = 0xc0;
constexpr std::uint8_t kDark = 0x40;

unsigned BandHeight(bool bAlpha) { return bAlpha ? 2 * kHalf : kHalf; }

// c over the background, both 0..255, weighted by nAlpha and rounded to nearest; 255 is odd,
// so there is never a half to break.
std::uint8_t Over(unsigned c, unsigned nBackground, unsigned nAlpha) {
  return static_cast<std::uint8_t>((c * nAlpha + nBackground * (255 - nAlpha) + 127) / 255);
}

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

std::uint64_t vexpalPreviewHeight(std::size_t nRows, bool bAlpha) {
  return static_cast<std::uint64_t>(nRows) * (BandHeight(bAlpha) + kSeparator) - kSeparator;
}

void vexpalCheckPreview(const std::string& sPath, std::size_t nRows, bool bAlpha) {
  if (!vexpalHasSuffix(sPath, ".png"))
    throw vexpalInputError("--preview '" + sPath + "': the preview's name must end in .png");
  const std::uint64_t nHeight = vexpalPreviewHeight(nRows, bAlpha);
  if (nHeight > kVexpalMaxPreviewHeight)
    throw vexpalInputError("--preview: " + std::to_string(nRows) + " palettes make a picture " +
                           std::to_string(nHeight) + " pixels tall, more than the " +
                           std::to_string(kVexpalMaxPreviewHeight) + " PNG readers accept");
}

void vexpalPreviewScanline(const std::vector<vexpalRow>& aRows, bool bAlpha, std::uint64_t nY,
                           std::uint8_t* pRgb) {
  const unsigned nBand = BandHeight(bAlpha);
  const std::uint64_t nPitch = nBand + kSeparator;
  const vexpalRow& row = aRows[static_cast<std::size_t>(nY / nPitch)];
  const auto nInBand = static_cast<unsigned>(nY % nPitch);
  if (nInBand >= nBand) {
    std::memset(pRgb, nInBand == nBand ? 0x00 : 0xff, kWidth * 3);
    return;
  }
  for (unsigned x = 0; x < kWidth; ++x) {
    const vexpalColour& c = row[x];
    std::uint8_t* pOut = pRgb + 3 * x;
    if (nInBand < kHalf) {
      pOut[0] = c.r;
      pOut[1] = c.g;
      pOut[2] = c.b;
      continue;
    }
    const unsigned nSquare = x / kChecker + (nInBand - kHalf) / kChecker;
    const unsigned nBackground = nSquare % 2 == 0 ? kLight : kDark;
    pOut[0] = Over(c.r, nBackground, c.a);
    pOut[1] = Over(c.g, nBackground, c.a);
    pOut[2] = Over(c.b, nBackground, c.a);
  }
}

vexpalPreviewFile::vexpalPreviewFile(const std::string& sPath) : m_sPath(sPath) {
  m_pFile = std::fopen(sPath.c_str(), "wb");
  if (m_pFile == nullptr)
    throw vexpalIoError("cannot write preview '" + sPath + "': " + std::strerror(errno));
}

vexpalPreviewFile::~vexpalPreviewFile() {
  if (m_pFile != nullptr) std::fclose(m_pFile);
  if (!m_bDone) std::remove(m_sPath.c_str());
}

void vexpalPreviewFile::Write(const std::vector<vexpalRow>& aRows, bool bAlpha) {
  const std::uint64_t nHeight = vexpalPreviewHeight(aRows.size(), bAlpha);
  std::vector<png_byte> aLine(kWidth * 3);
  PngSink sink{m_pFile, 0, {}};
  errno = 0;
  const bool bWritten =
      WritePng(&sink, aRows, bAlpha, static_cast<std::uint32_t>(nHeight), aLine.data());
  // fclose flushes, so a full disk may only show up here.
  const int nCloseError = std::fclose(m_pFile) == 0 ? 0 : (errno != 0 ? errno : EIO);
  m_pFile = nullptr;
  const std::string sPrefix = "cannot write preview '" + m_sPath + "': ";
  if (!bWritten)
    throw vexpalIoError(sPrefix + (sink.nError != 0 ? std::strerror(sink.nError) : sink.aMessage));
  if (nCloseError != 0) throw vexpalIoError(sPrefix + std::strerror(nCloseError));
  m_bDone = true;
}
