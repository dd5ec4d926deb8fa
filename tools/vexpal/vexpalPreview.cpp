// The preview's layout and its file; the PNG encoding is vexpalWritePreviewPng's.
#include "vexpalPreview.h"

#include <cerrno>
#include <cstring>

#include "vexpalErrors.h"
#include "vexpalSuffix.h"

namespace {

constexpr unsigned kWidth = kVexpalPreviewWidth;
constexpr unsigned kHalf = 16;      // pixel rows of each half of a band
constexpr unsigned kSeparator = 2;  // black row, white row
constexpr unsigned kChecker = 8;    // side of a checker square
constexpr std::uint8_t kLight = 0xc0;
constexpr std::uint8_t kDark = 0x40;

// Height of the coloured part alone, without separators: 16 rows, or 32 when an alpha half sits
// below the plain one. The height, the pitch and the scanline code all take it from here, so they
// agree on the layout.
unsigned BandHeight(bool bAlpha) { return bAlpha ? 2 * kHalf : kHalf; }

// c over the background, both 0..255, weighted by nAlpha and rounded to nearest; 255 is odd,
// so there is never a half to break.
std::uint8_t Over(unsigned c, unsigned nBackground, unsigned nAlpha) {
  // For c = 255 over 0x40 at alpha 128: (32640 + 8128 + 127) / 255 = 160. The largest sum, 255 *
  // 255 + 127, still divides to 255, so the cast loses nothing.
  return static_cast<std::uint8_t>((c * nAlpha + nBackground * (255 - nAlpha) + 127) / 255);
}

}  // namespace

std::uint64_t vexpalPreviewHeight(std::size_t nRows, bool bAlpha) {
  // The last band has no separator after it, so three palettes with alpha give 3 * 34 - 2 = 100.
  // With nRows 0 the unsigned subtraction would wrap.
  return static_cast<std::uint64_t>(nRows) * (BandHeight(bAlpha) + kSeparator) - kSeparator;
}

void vexpalCheckPreview(const std::string& sPath, std::size_t nRows, bool bAlpha) {
  if (!vexpalHasSuffix(sPath, ".png"))
    throw vexpalInputError("--preview '" + sPath + "': the preview's name must end in .png");
  const std::uint64_t nHeight = vexpalPreviewHeight(nRows, bAlpha);
  // The limit allows 55555 palettes without alpha (999988 rows) and 29411 with it (999972), fewer
  // than a TGA can hold.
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
    // The first row past the band is black and the second white.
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
    // Squares are counted from the top of the alpha half, and an even sum is light: x = 8 gives
    // dark at nInBand 16 (1 + 0) and light at 24 (1 + 1).
    const unsigned nSquare = x / kChecker + (nInBand - kHalf) / kChecker;
    const unsigned nBackground = nSquare % 2 == 0 ? kLight : kDark;
    pOut[0] = Over(c.r, nBackground, c.a);
    pOut[1] = Over(c.g, nBackground, c.a);
    pOut[2] = Over(c.b, nBackground, c.a);
  }
}

vexpalPreviewFile::vexpalPreviewFile(const std::string& sPath) : m_sPath(sPath) {
  m_pFile = std::fopen(sPath.c_str(), "wb");
  // A constructor that throws runs no destructor, so a failed open never reaches the remove below.
  if (m_pFile == nullptr)
    throw vexpalIoError("cannot write preview '" + sPath + "': " + std::strerror(errno));
}

vexpalPreviewFile::~vexpalPreviewFile() {
  // Write leaves m_pFile null once it has closed the file, which prevents a second fclose.
  if (m_pFile != nullptr) std::fclose(m_pFile);
  if (!m_bDone) std::remove(m_sPath.c_str());
}

void vexpalPreviewFile::Write(const std::vector<vexpalRow>& aRows, bool bAlpha) {
  const std::uint64_t nHeight = vexpalPreviewHeight(aRows.size(), bAlpha);
  int nWriteError = 0;
  std::string sMessage;
  // Cleared so that an old errno is not reported as the reason for a failed close.
  errno = 0;
  const bool bWritten = vexpalWritePreviewPng(
      m_pFile, aRows, bAlpha, static_cast<std::uint32_t>(nHeight), &nWriteError, &sMessage);
  // fclose flushes, so a full disk may only show up here.
  const int nCloseError = std::fclose(m_pFile) == 0 ? 0 : (errno != 0 ? errno : EIO);
  m_pFile = nullptr;
  const std::string sPrefix = "cannot write preview '" + m_sPath + "': ";
  if (!bWritten)
    throw vexpalIoError(sPrefix + (nWriteError != 0 ? std::strerror(nWriteError) : sMessage));
  if (nCloseError != 0) throw vexpalIoError(sPrefix + std::strerror(nCloseError));
  // Set last, so every throw above leaves it false and the destructor removes the file.
  m_bDone = true;
}
