// Background names and filling.
#include "vexBackground.h"

namespace {

// Reads a background name or #RRGGBB into a kind and a colour, and fills a picture without gaps
// between its rows from them. The parser writes its result only on success, so a refused text
// leaves the caller's background as it was.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool vexBackground_Parse(const std::string& sText, vexBackground* pBackground) {
  if (sText == "checker") {
    *pBackground = vexBackground{vexBackground::kChecker, 0};
    return true;
  }
  if (sText == "black") {
    *pBackground = vexBackground{vexBackground::kSolid, 0xFF000000u};
    return true;
  }
  if (sText.size() != 7 || sText[0] != '#') return false;
  // Six shifts of 4 bits carry this alpha byte to the top: #204060 becomes 0xFF204060.
  std::uint32_t nColour = 0xFFu;
  for (std::size_t i = 1; i < 7; ++i) {
    const int nDigit = HexDigit(sText[i]);
    if (nDigit < 0) return false;
    nColour = nColour << 4 | static_cast<std::uint32_t>(nDigit);
  }
  *pBackground = vexBackground{vexBackground::kSolid, nColour};
  return true;
}

void vexBackground_Fill(const vexBackground& background, std::uint32_t* pPixels, unsigned nWidth,
                        unsigned nHeight) {
  for (unsigned y = 0; y < nHeight; ++y) {
    std::uint32_t* pRow = pPixels + static_cast<std::size_t>(y) * nWidth;
    for (unsigned x = 0; x < nWidth; ++x) {
      if (background.nKind == vexBackground::kSolid) {
        pRow[x] = background.nColour;
      } else {
        // Bit 4 of x and y flips every 16 pixels: (0, 0) gives the light grey, (16, 0) the dark,
        // (16, 16) the light again.
        pRow[x] = ((x >> 4) ^ (y >> 4)) & 1u ? 0xFF646464u : 0xFF9C9C9Cu;
      }
    }
  }
}
