// The BMP and TGA layouts that LoadPalette reads: headers in little-endian order, entries as
// blue, green, red (, alpha), rows bottom-up. Width 256 at 3 bytes a pixel is a multiple of 4,
// so BMP rows need no padding.
#include "vexpalEncode.h"

#include "vexpalErrors.h"
#include "vexpalSuffix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& a, std::uint32_t n) {
  a.push_back(static_cast<std::uint8_t>(n));
  a.push_back(static_cast<std::uint8_t>(n >> 8));
}

void Put32(Bytes& a, std::uint32_t n) {
  Put16(a, n & 0xFFFFu);
  Put16(a, n >> 16);
}

void PutPixels(Bytes& a, const std::vector<vexpalRow>& aRows, bool bAlpha) {
  for (auto it = aRows.rbegin(); it != aRows.rend(); ++it) {
    for (const vexpalColour& c : *it) {
      a.push_back(c.b);
      a.push_back(c.g);
      a.push_back(c.r);
      if (bAlpha) a.push_back(c.a);
    }
  }
}

Bytes EncodeBmp(const std::vector<vexpalRow>& aRows) {
  constexpr std::uint32_t kHeaders = 14 + 40;
  const auto nPixelBytes = static_cast<std::uint32_t>(aRows.size() * 256 * 3);
  Bytes a;
  a.reserve(kHeaders + nPixelBytes);
  a.push_back('B');
  a.push_back('M');
  Put32(a, kHeaders + nPixelBytes);
  Put32(a, 0);  // reserved
  Put32(a, kHeaders);
  Put32(a, 40);
  Put32(a, 256);
  Put32(a, static_cast<std::uint32_t>(aRows.size()));  // positive height: bottom-up
  Put16(a, 1);                                         // planes
  Put16(a, 24);
  Put32(a, 0);  // BI_RGB
  Put32(a, nPixelBytes);
  Put32(a, 2835);  // 72 dpi, as most tools write
  Put32(a, 2835);
  Put32(a, 0);  // colours used
  Put32(a, 0);  // important colours
  PutPixels(a, aRows, false);
  return a;
}

Bytes EncodeTga(const std::vector<vexpalRow>& aRows, bool bAlpha) {
  Bytes a;
  a.reserve(18 + aRows.size() * 256 * (bAlpha ? 4 : 3));
  a.push_back(0);   // no identification field
  a.push_back(0);   // no colour map
  a.push_back(2);   // uncompressed true colour
  a.resize(12, 0);  // colour map fields and x/y origin, all zero
  Put16(a, 256);
  Put16(a, static_cast<std::uint32_t>(aRows.size()));
  a.push_back(bAlpha ? 32 : 24);
  // Alpha bits in the low nibble; origin bits clear mean bottom-left, the order written here.
  a.push_back(bAlpha ? 8 : 0);
  PutPixels(a, aRows, bAlpha);
  return a;
}

}  // namespace

vexpalFormat vexpalChooseFormat(const std::string& sPath, bool bAlpha) {
  if (vexpalHasSuffix(sPath, ".tga")) return bAlpha ? vexpalFormat::kTga32 : vexpalFormat::kTga24;
  if (vexpalHasSuffix(sPath, ".bmp")) {
    if (bAlpha)
      throw vexpalInputError("'" + sPath +
                             "': a 24-bit BMP cannot hold alpha; write a .tga instead");
    return vexpalFormat::kBmp24;
  }
  throw vexpalInputError("'" + sPath + "': the output name must end in .bmp or .tga");
}

const char* vexpalFormatName(vexpalFormat eFormat) {
  switch (eFormat) {
    case vexpalFormat::kBmp24:
      return "BMP 24-bit";
    case vexpalFormat::kTga24:
      return "TGA 24-bit";
    case vexpalFormat::kTga32:
      return "TGA 32-bit";
  }
  return "?";
}

std::vector<std::uint8_t> vexpalEncode(vexpalFormat eFormat, const std::vector<vexpalRow>& aRows) {
  if (eFormat == vexpalFormat::kBmp24) return EncodeBmp(aRows);
  return EncodeTga(aRows, eFormat == vexpalFormat::kTga32);
}
