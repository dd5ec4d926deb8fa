// The header rules of the two palette formats.
#include "vexPaletteRules.h"

#include "vexMemory.h"

namespace {

constexpr int kEntries = 256;
constexpr DWORD kBmpInfoHeader = 40;

bool Refuse(vexPaletteFailure* pFailure, vexPaletteFault nFault, long long nValue = 0,
            long long nExpected = 0) {
  vexPaletteFailure_Set(pFailure, nFault, nValue, nExpected);
  return false;
}

// The index comes first, before any field of the header is judged.
bool CheckIndex(int nIndex, LONG nHeight, vexPaletteFailure* pFailure) {
  if (nIndex < 1) return Refuse(pFailure, vexPaletteFault::kIndexBelowOne, nIndex);
  if (nIndex <= nHeight) return true;
  // A negative height is a top-down bitmap, whose rows no index reaches.
  if (nHeight < 0) return Refuse(pFailure, vexPaletteFault::kTopDown, nHeight);
  return Refuse(pFailure, vexPaletteFault::kIndexPastRows, nIndex, nHeight);
}

bool CheckBmpFields(const vexBmpHeader& header, vexPaletteFailure* pFailure) {
  if (header.nInfoSize != kBmpInfoHeader) {
    return Refuse(pFailure, vexPaletteFault::kInfoHeader, header.nInfoSize, kBmpInfoHeader);
  }
  if (header.nBitCount != 24) {
    return Refuse(pFailure, vexPaletteFault::kBitCount, header.nBitCount, 24);
  }
  if (header.nCompression != 0) {
    return Refuse(pFailure, vexPaletteFault::kCompressed, header.nCompression);
  }
  if (header.nWidth != kEntries) {
    return Refuse(pFailure, vexPaletteFault::kWidth, header.nWidth, kEntries);
  }
  return true;
}

bool CheckTgaFields(const vexTgaHeader& header, vexPaletteFailure* pFailure) {
  if (header.nImageType != 2) {
    return Refuse(pFailure, vexPaletteFault::kImageType, header.nImageType, 2);
  }
  if (header.nColourMapType != 0) {
    return Refuse(pFailure, vexPaletteFault::kColourMap, header.nColourMapType);
  }
  if (header.nDepth != 24 && header.nDepth != 32) {
    return Refuse(pFailure, vexPaletteFault::kDepth, header.nDepth);
  }
  if (header.nWidth != kEntries) {
    return Refuse(pFailure, vexPaletteFault::kWidth, header.nWidth, kEntries);
  }
  return true;
}

}  // namespace

bool vexCheckBmpHeader(const vexBmpHeader& header, int nIndex, vexPaletteSpan* pSpan,
                       vexPaletteFailure* pFailure) {
  if (!CheckIndex(nIndex, header.nHeight, pFailure) || !CheckBmpFields(header, pFailure)) {
    return false;
  }
  // Every row is read, whichever is wanted. The pixels are taken from byte 54 whatever the
  // file header's data offset says.
  const DWORD nRowBytes = kEntries * 3;
  DWORD nPixelBytes = 0;
  if (!vexByteCount32(static_cast<DWORD>(header.nHeight), nRowBytes, &nPixelBytes)) {
    return Refuse(pFailure, vexPaletteFault::kTooLarge, header.nHeight);
  }
  pSpan->nReadAt = vexBmpHeader::kBytes;
  pSpan->nReadBytes = nPixelBytes;
  pSpan->nRowsAt = 0;
  pSpan->nRows = static_cast<DWORD>(header.nHeight);
  pSpan->nRowAt = (pSpan->nRows - static_cast<DWORD>(nIndex)) * nRowBytes;
  pSpan->nPixelBytes = 3;
  return true;
}

bool vexCheckTgaHeader(const vexTgaHeader& header, int nIndex, vexPaletteSpan* pSpan,
                       vexPaletteFailure* pFailure) {
  if (!CheckIndex(nIndex, header.nHeight, pFailure) || !CheckTgaFields(header, pFailure)) {
    return false;
  }
  // The image descriptor's origin bits are not consulted: rows are taken as stored bottom-up.
  // What is read is the image id, then the rows below the wanted one and the row itself.
  const DWORD nPixelBytes = header.nDepth / 8u;
  const DWORD nRowBytes = kEntries * nPixelBytes;
  DWORD nRowsBytes = 0;
  if (!vexByteCount32(static_cast<DWORD>(header.nHeight - nIndex) + 1u, nRowBytes, &nRowsBytes)) {
    return Refuse(pFailure, vexPaletteFault::kTooLarge, header.nHeight);
  }
  // A 16-bit height keeps the id and the rows far below 32 bits.
  pSpan->nReadAt = vexTgaHeader::kBytes;
  pSpan->nReadBytes = header.nIdLength + nRowsBytes;
  pSpan->nRowsAt = header.nIdLength;
  pSpan->nRows = header.nHeight;
  pSpan->nRowAt = pSpan->nReadBytes - nRowBytes;
  pSpan->nPixelBytes = nPixelBytes;
  return true;
}

bool vexCheckPaletteFileSize(const vexPaletteSpan& span, unsigned long long nFileSize,
                             vexPaletteFailure* pFailure) {
  const unsigned long long nNeeded =
      static_cast<unsigned long long>(span.nReadAt) + span.nReadBytes;
  if (nFileSize >= nNeeded) return true;
  return Refuse(pFailure, vexPaletteFault::kShortRows, static_cast<long long>(nFileSize),
                static_cast<long long>(nNeeded));
}
