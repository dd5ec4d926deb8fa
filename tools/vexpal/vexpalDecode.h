// Palette files read back: the rows of a BMP or TGA as the effect's LoadPalette sees them,
// so that a preview shows what the plasma will show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexpalColour.h"
#include "vexpalEncode.h"

struct vexpalPalette {
  vexpalFormat eFormat = vexpalFormat::kBmp24;
  std::vector<vexpalRow> aRows;  // palette 1, the top row as displayed, first
};

// The file's type comes from sName's suffix (".bmp" or ".tga", any case), and a file is
// accepted when LoadPalette reads every one of its rows: a BMP with a 40-byte info header,
// 24 bits, no compression, 256 wide, a positive height and the pixels from byte 54; a TGA of
// type 2 without a colour map, 24 or 32 bits, 256 wide, at least one row. Like LoadPalette it
// ignores the BMP's data offset and the TGA's origin bits, and takes rows as stored
// bottom-up. 24-bit entries get alpha 255. Throws vexpalInputError naming sName and the
// first field that is wrong.
vexpalPalette vexpalDecode(const std::string& sName, const std::vector<std::uint8_t>& aBytes);
