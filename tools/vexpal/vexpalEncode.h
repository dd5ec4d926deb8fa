// Palette files in memory: the bytes of a BMP or TGA whose pixel rows are the palettes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexpalColour.h"

enum class vexpalFormat {
  kBmp24,  // Windows bitmap, 24 bits, BITMAPINFOHEADER, no compression
  kTga24,  // Truevision TGA type 2, 24 bits
  kTga32,  // Truevision TGA type 2, 32 bits with 8 alpha bits
};

// The format for an output name: ".bmp" gives kBmp24, ".tga" kTga24, or kTga32 when the
// palettes need alpha (bAlpha). The suffix may be in any case. Throws vexpalInputError for
// another suffix, or for alpha in a BMP, which has nowhere to keep it.
vexpalFormat vexpalChooseFormat(const std::string& sPath, bool bAlpha);

// "BMP 24-bit" and so on, for messages.
const char* vexpalFormatName(vexpalFormat eFormat);

// The file bytes. aRows[0] is palette 1, the top row as displayed; both formats store rows
// bottom-up, so it is the last row in the file. 1 <= aRows.size() <= 65535.
std::vector<std::uint8_t> vexpalEncode(vexpalFormat eFormat, const std::vector<vexpalRow>& aRows);
