// The rules a palette file's header must pass, in the order the readers apply them, and where
// the wanted row then lies. Pure: no heap, no host call. The module's readers and vexpal's
// decoder both go through these, so a file is refused by the same rule in both.
#pragma once

#include <windows.h>

#include "vexPaletteFailure.h"
#include "vexPaletteHeader.h"

// Where the rows lie once a header has passed for one row. The rows are stored bottom-up, so
// palette 1, the top row as displayed, is the last one stored.
struct vexPaletteSpan {
  DWORD nReadAt;      // the header's size: the read of the rows starts just after it
  DWORD nReadBytes;   // what is read from there; it ends with the wanted row
  DWORD nRowsAt;      // where the first row stored starts in what is read
  DWORD nRowAt;       // where the wanted row starts in what is read
  DWORD nRows;        // the rows the header claims
  DWORD nPixelBytes;  // bytes per entry: 3, or 4 for a 32-bit TGA
};

// Each checks a header for row nIndex (counted from 1), rule by rule, and stops at the first
// that refuses: the index, then the header's fields, then whether the bytes to read can be
// counted in 32 bits. True with *pSpan filled; false with the rule in *pFailure when it is
// not null. A header that passes for row 1 passes for every row it claims.
bool vexCheckBmpHeader(const vexBmpHeader& header, int nIndex, vexPaletteSpan* pSpan,
                       vexPaletteFailure* pFailure);
bool vexCheckTgaHeader(const vexTgaHeader& header, int nIndex, vexPaletteSpan* pSpan,
                       vexPaletteFailure* pFailure);
// The last rule: a file of nFileSize bytes holds the span (kShortRows when it does not), so
// that a header claiming more than the file holds fails before any buffer is taken.
bool vexCheckPaletteFileSize(const vexPaletteSpan& span, unsigned long long nFileSize,
                             vexPaletteFailure* pFailure);
