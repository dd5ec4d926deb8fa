// Palette files: one 256-colour palette read from a row of a BMP or TGA image that is exactly
// 256 pixels wide.
#pragma once

#include "vexPaletteFailure.h"

// Reads palette nIndex (rows counted from 1, the top row of the picture as displayed for
// bottom-up files) of pFileName into pOut: 256 entries of blue, green, red, alpha, that is
// 32-bit pixels with alpha in the high byte. Accepted: uncompressed 24-bit BMP with a 40-byte
// info header, and uncompressed 24- or 32-bit TGA without a colour map; 24-bit entries get
// alpha 255. The type comes from the name's last four characters (".bmp" / ".tga", any case);
// the name is lower-cased, opened through the host's file layer, and may have at most 1023
// characters. Returns 1, or 0 with pOut untouched; no file stays open and no block stays held.
int LoadPalette(const char* pFileName, int nIndex, unsigned char* pOut);
// LoadPalette, which also says why it failed: on 0, *pFailure (when not null) holds the first
// check that failed; on 1, its fault is kNone. The result and every call into the host are
// LoadPalette's.
int vexLoadPaletteWithReason(const char* pFileName, int nIndex, unsigned char* pOut,
                             vexPaletteFailure* pFailure);
