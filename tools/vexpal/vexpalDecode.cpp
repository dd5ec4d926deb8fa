// The two readers, with LoadPalette's checks in LoadPalette's order, so that a file is
// accepted here exactly when the effect would load it. Every size is checked against the
// bytes there are before a row is touched.
#include "vexpalDecode.h"

#include "vexpalErrors.h"
#include "vexpalSuffix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBmpHeaders = 14 + 40;
constexpr std::size_t kTgaHeader = 18;

std::uint32_t LE(const Bytes& a, std::size_t nAt, int nBytes) {
  std::uint32_t n = 0;
  for (int k = nBytes - 1; k >= 0; --k) n = (n << 8) | a[nAt + static_cast<std::size_t>(k)];
  return n;
}

[[noreturn]] void Fail(const std::string& sName, const std::string& sWhy) {
  throw vexpalInputError("'" + sName + "' is not a palette file the effect can load: " + sWhy);
}

std::string RowsNeed(std::size_t nRows) {
  return std::to_string(nRows) + (nRows == 1 ? " row needs " : " rows need ");
}

// nRows rows of 256 entries of nPixelBytes each, stored bottom-up from aBytes[nFirst].
std::vector<vexpalRow> Rows(const Bytes& aBytes, std::size_t nFirst, std::size_t nRows,
                            std::size_t nPixelBytes) {
  std::vector<vexpalRow> aRows(nRows);
  for (std::size_t nRow = 0; nRow < nRows; ++nRow) {
    // Palette 1, the top row as displayed, is the last row stored.
    const std::uint8_t* pIn = aBytes.data() + nFirst + (nRows - 1 - nRow) * 256 * nPixelBytes;
    for (vexpalColour& c : aRows[nRow]) {
      c = {pIn[2], pIn[1], pIn[0], nPixelBytes == 4 ? pIn[3] : std::uint8_t{255}};
      pIn += nPixelBytes;
    }
  }
  return aRows;
}

vexpalPalette DecodeBmp(const std::string& sName, const Bytes& a) {
  if (a.size() < kBmpHeaders)
    Fail(sName, std::to_string(a.size()) + " bytes is shorter than a BMP's headers");
  const std::uint32_t nInfoSize = LE(a, 14, 4);
  const auto nWidth = static_cast<std::int32_t>(LE(a, 18, 4));
  const auto nHeight = static_cast<std::int32_t>(LE(a, 22, 4));
  const std::uint32_t nBitCount = LE(a, 28, 2);
  const std::uint32_t nCompression = LE(a, 30, 4);
  if (nHeight < 1)
    Fail(sName, "height " + std::to_string(nHeight) + " (rows must be stored bottom-up)");
  if (nInfoSize != 40)
    Fail(sName, "info header of " + std::to_string(nInfoSize) + " bytes, not 40");
  if (nBitCount != 24) Fail(sName, std::to_string(nBitCount) + " bits per pixel, not 24");
  if (nCompression != 0) Fail(sName, "compression " + std::to_string(nCompression) + ", not none");
  if (nWidth != 256) Fail(sName, "width " + std::to_string(nWidth) + ", not 256");
  // 64-bit arithmetic: a height up to 2^31 rows of 768 bytes cannot overflow it.
  const auto nRows = static_cast<std::size_t>(nHeight);
  const std::uint64_t nPixelBytes = static_cast<std::uint64_t>(nRows) * 256 * 3;
  // The effect counts the pixel bytes in 32 bits.
  if (nPixelBytes > 0xFFFFFFFFu)
    Fail(sName, std::to_string(nRows) + " rows is more than 4 GiB of pixels");
  const std::uint64_t nNeeded = kBmpHeaders + nPixelBytes;
  if (a.size() < nNeeded)
    Fail(sName, RowsNeed(nRows) + std::to_string(nNeeded) + " bytes, the file has " +
                    std::to_string(a.size()));
  return {vexpalFormat::kBmp24, Rows(a, kBmpHeaders, nRows, 3)};
}

vexpalPalette DecodeTga(const std::string& sName, const Bytes& a) {
  if (a.size() < kTgaHeader)
    Fail(sName, std::to_string(a.size()) + " bytes is shorter than a TGA header");
  const std::uint32_t nIdLength = a[0];
  const std::uint32_t nColourMapType = a[1];
  const std::uint32_t nImageType = a[2];
  const std::uint32_t nWidth = LE(a, 12, 2);
  const std::uint32_t nHeight = LE(a, 14, 2);
  const std::uint32_t nDepth = a[16];
  if (nHeight < 1) Fail(sName, "height 0");
  if (nImageType != 2)
    Fail(sName, "image type " + std::to_string(nImageType) + ", not 2 (uncompressed true colour)");
  if (nColourMapType != 0) Fail(sName, "it has a colour map");
  if (nDepth != 24 && nDepth != 32)
    Fail(sName, std::to_string(nDepth) + " bits per pixel, not 24 or 32");
  if (nWidth != 256) Fail(sName, "width " + std::to_string(nWidth) + ", not 256");
  const std::size_t nPixelBytes = nDepth / 8;
  const std::size_t nFirst = kTgaHeader + nIdLength;
  const std::size_t nNeeded = nFirst + std::size_t{nHeight} * 256 * nPixelBytes;
  if (a.size() < nNeeded)
    Fail(sName, RowsNeed(nHeight) + std::to_string(nNeeded) + " bytes, the file has " +
                    std::to_string(a.size()));
  return {nDepth == 32 ? vexpalFormat::kTga32 : vexpalFormat::kTga24,
          Rows(a, nFirst, nHeight, nPixelBytes)};
}

}  // namespace

vexpalPalette vexpalDecode(const std::string& sName, const std::vector<std::uint8_t>& aBytes) {
  if (vexpalHasSuffix(sName, ".bmp")) return DecodeBmp(sName, aBytes);
  if (vexpalHasSuffix(sName, ".tga")) return DecodeTga(sName, aBytes);
  throw vexpalInputError("'" + sName + "': a palette file's name ends in .bmp or .tga");
}
