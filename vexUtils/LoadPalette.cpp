// LoadPalette: the name rules and the choice of reader.
#include "LoadPalette.h"

#include <cstring>

#include "vexPaletteReaders.h"

namespace {
// Checks the name and lower-cases it into a local copy, then picks the BMP or TGA reader by the
// last four characters. No file is opened until the name has passed.
constexpr std::size_t kMaxName = 1023;
}

int LoadPalette(const char* pFileName, int nIndex, unsigned char* pOut) {
  return vexLoadPaletteWithReason(pFileName, nIndex, pOut, nullptr);
}

int vexLoadPaletteWithReason(const char* pFileName, int nIndex, unsigned char* pOut,
                             vexPaletteFailure* pFailure) {
  // Set up front because a successful BMP read never writes to *pFailure.
  vexPaletteFailure_Set(pFailure, vexPaletteFault::kNone);
  if (pFileName == nullptr || pFileName[0] == '\0') {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNoName);
  }
  // memchr bounds the scan: a name without a terminator in its first 1024 bytes is too long.
  if (std::memchr(pFileName, '\0', kMaxName + 1) == nullptr) {
    return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNameTooLong, kMaxName);
  }

  // Holds 1023 characters and the terminator; the memchr check above guarantees that the loop
  // stops in time.
  char aName[kMaxName + 1];
  std::size_t nLength = 0;
  for (; pFileName[nLength] != '\0'; ++nLength) {
    const char c = pFileName[nLength];
    aName[nLength] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  aName[nLength] = '\0';

  // A three-character name such as "a.b" would otherwise put pSuffix one byte before aName.
  if (nLength < 4) return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNotBmpOrTga);
  const char* pSuffix = aName + nLength - 4;
  if (std::strcmp(pSuffix, ".bmp") == 0) return vexLoadBmpPalette(aName, nIndex, pOut, pFailure);
  if (std::strcmp(pSuffix, ".tga") == 0) return vexLoadTgaPalette(aName, nIndex, pOut, pFailure);
  return vexPaletteFailure_Set(pFailure, vexPaletteFault::kNotBmpOrTga);
}
