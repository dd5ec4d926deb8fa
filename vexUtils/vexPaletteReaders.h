// The format readers behind LoadPalette.
#pragma once

#include <cstddef>

#include "vexPaletteFailure.h"
#include "vexPaletteFile.h"
#include "vexPaletteRules.h"

// Each returns 1 with pOut filled, or 0 with pOut untouched and, when pFailure is not null,
// the check that failed in *pFailure.
int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure);
int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure);

// The readers' first step: the header's nBytes from the start of the file into pBytes, and in
// *pWhole the bytes a header parser may use: nBytes, or 0 when the file is shorter. False,
// with kReadFailed, when the host's read failed.
bool vexReadPaletteHeader(vexPaletteFile& file, unsigned char* pBytes, DWORD nBytes,
                          std::size_t* pWhole, vexPaletteFailure* pFailure);
// The readers' last step, once a header has passed its rules: the file's size against the
// span, then the span read into the file's buffer and the wanted row copied into pOut as
// blue, green, red, alpha (255 for 3-byte entries). Returns 1, or 0 with pOut untouched.
int vexReadPaletteRow(vexPaletteFile& file, const vexPaletteSpan& span, unsigned char* pOut,
                      vexPaletteFailure* pFailure);
