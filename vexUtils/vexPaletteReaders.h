// The format readers behind LoadPalette.
#pragma once

// Each returns 1 with pOut filled, or 0 with pOut untouched.
int vexLoadBmpPalette(const char* pFileName, int nIndex, unsigned char* pOut);
int vexLoadTgaPalette(const char* pFileName, int nIndex, unsigned char* pOut);
