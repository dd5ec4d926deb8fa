// The format readers behind LoadPalette.
#pragma once

#include "vexPaletteFailure.h"

// Each returns 1 with pOut filled, or 0 with pOut untouched and, when pFailure is not null,
// the check that failed in *pFailure.
int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure);
int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut,
                      vexPaletteFailure* pFailure);
