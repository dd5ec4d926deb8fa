// The texture format name modules pass to vex3DAPI_CreateTextureFromMemory, as both 3D
// interfaces (the reference engine's and the Windows one's) read it.
#pragma once

#include <cstddef>

// True for "a8r8g8b8" in any letter case; the one format either interface makes.
inline bool hxIsA8R8G8B8Name(const char* pFormat) {
  if (pFormat == nullptr) return false;
  static const char kName[] = "a8r8g8b8";
  for (std::size_t i = 0; i < sizeof kName; ++i) {
    char c = pFormat[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;  // also stops at the end of a shorter name
  }
  return true;
}
