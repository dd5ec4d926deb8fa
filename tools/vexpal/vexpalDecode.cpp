// The two readers. The header rules and the bytes a file must hold are the module's own
// (vexPaletteRules), applied for palette 1: the last row stored, so that a file is accepted
// here exactly when the effect would load every one of its rows. Every size is checked
// against the bytes there are before a row is touched.
#include "vexpalDecode.h"

#include "vexPaletteHeader.h"
#include "vexPaletteRules.h"
#include "vexpalErrors.h"
#include "vexpalSuffix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& sName, const std::string& sWhy) {
  throw vexpalInputError("'" + sName + "' is not a palette file the effect can load: " + sWhy);
}

std::string RowsNeed(std::size_t nRows) {
  return std::to_string(nRows) + (nRows == 1 ? " row needs " : " rows need ");
}

// vexpal's words for the rules both formats share; nRows is the rows the header claims.
std::string SharedWhy(const vexPaletteFailure& failure, std::size_t nRows) {
  const std::string sValue = std::to_string(failure.nValue);
  switch (failure.nFault) {
    case vexPaletteFault::kWidth:
      return "width " + sValue + ", not 256";
    case vexPaletteFault::kTooLarge:
      return sValue + " rows is more than 4 GiB of pixels";
    case vexPaletteFault::kShortRows:
      return RowsNeed(nRows) + std::to_string(failure.nExpected) + " bytes, the file has " + sValue;
    default: {
      // The rules give no other fault (the rest come from the file layer); should one
      // appear, the module's own words for it, less the name, say what it is.
      char aText[256];
      vexBoundedText text(aText, sizeof aText);
      vexPaletteFailure_Describe(failure, "", &text);
      const std::string sText = aText;
      const std::size_t nAt = sText.find("': ");
      return nAt == std::string::npos ? sText : sText.substr(nAt + 3);
    }
  }
}

std::string BmpWhy(const vexPaletteFailure& failure, std::size_t nFileSize, std::size_t nRows) {
  const std::string sValue = std::to_string(failure.nValue);
  switch (failure.nFault) {
    case vexPaletteFault::kShortHeader:
      return std::to_string(nFileSize) + " bytes is shorter than a BMP's headers";
    case vexPaletteFault::kTopDown:
      return "height " + sValue + " (rows must be stored bottom-up)";
    case vexPaletteFault::kIndexPastRows:  // palette 1 of a height of 0
      return "height " + std::to_string(failure.nExpected) + " (rows must be stored bottom-up)";
    case vexPaletteFault::kInfoHeader:
      return "info header of " + sValue + " bytes, not 40";
    case vexPaletteFault::kBitCount:
      return sValue + " bits per pixel, not 24";
    case vexPaletteFault::kCompressed:
      return "compression " + sValue + ", not none";
    default:
      return SharedWhy(failure, nRows);
  }
}

std::string TgaWhy(const vexPaletteFailure& failure, std::size_t nFileSize, std::size_t nRows) {
  const std::string sValue = std::to_string(failure.nValue);
  switch (failure.nFault) {
    case vexPaletteFault::kShortHeader:
      return std::to_string(nFileSize) + " bytes is shorter than a TGA header";
    case vexPaletteFault::kIndexPastRows:  // palette 1 of a height of 0
      return "height 0";
    case vexPaletteFault::kImageType:
      return "image type " + sValue + ", not 2 (uncompressed true colour)";
    case vexPaletteFault::kColourMap:
      return "it has a colour map";
    case vexPaletteFault::kDepth:
      return sValue + " bits per pixel, not 24 or 32";
    default:
      return SharedWhy(failure, nRows);
  }
}

// The rows of a file whose header passed: palette 1, the top row as displayed, is the last
// row stored.
std::vector<vexpalRow> Rows(const Bytes& aBytes, const vexPaletteSpan& span) {
  std::vector<vexpalRow> aRows(span.nRows);
  const std::size_t nRowBytes = std::size_t{256} * span.nPixelBytes;
  const std::uint8_t* pFirst = aBytes.data() + span.nReadAt + span.nRowsAt;
  for (std::size_t nRow = 0; nRow < aRows.size(); ++nRow) {
    const std::uint8_t* pIn = pFirst + (aRows.size() - 1 - nRow) * nRowBytes;
    for (vexpalColour& c : aRows[nRow]) {
      c = {pIn[2], pIn[1], pIn[0], span.nPixelBytes == 4 ? pIn[3] : std::uint8_t{255}};
      pIn += span.nPixelBytes;
    }
  }
  return aRows;
}

vexpalPalette DecodeBmp(const std::string& sName, const Bytes& a) {
  vexPaletteFailure failure{vexPaletteFault::kNone, 0, 0};
  vexBmpHeader header{};
  vexPaletteSpan span{};
  if (!vexParseBmpHeader(a.data(), a.size(), &header, &failure) ||
      !vexCheckBmpHeader(header, 1, &span, &failure) ||
      !vexCheckPaletteFileSize(span, a.size(), &failure)) {
    Fail(sName, BmpWhy(failure, a.size(), span.nRows));
  }
  return {vexpalFormat::kBmp24, Rows(a, span)};
}

vexpalPalette DecodeTga(const std::string& sName, const Bytes& a) {
  vexPaletteFailure failure{vexPaletteFault::kNone, 0, 0};
  vexTgaHeader header{};
  vexPaletteSpan span{};
  if (!vexParseTgaHeader(a.data(), a.size(), &header, &failure) ||
      !vexCheckTgaHeader(header, 1, &span, &failure) ||
      !vexCheckPaletteFileSize(span, a.size(), &failure)) {
    Fail(sName, TgaWhy(failure, a.size(), span.nRows));
  }
  return {span.nPixelBytes == 4 ? vexpalFormat::kTga32 : vexpalFormat::kTga24, Rows(a, span)};
}

}  // namespace

vexpalPalette vexpalDecode(const std::string& sName, const std::vector<std::uint8_t>& aBytes) {
  if (vexpalHasSuffix(sName, ".bmp")) return DecodeBmp(sName, aBytes);
  if (vexpalHasSuffix(sName, ".tga")) return DecodeTga(sName, aBytes);
  throw vexpalInputError("'" + sName + "': a palette file's name ends in .bmp or .tga");
}
