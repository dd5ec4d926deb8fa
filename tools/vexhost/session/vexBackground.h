// vexBackground: what each frame is cleared to before the effect draws over it.
#pragma once

#include <cstdint>
#include <string>

struct vexBackground {
  enum Kind { kChecker, kSolid };
  Kind nKind = kChecker;
  std::uint32_t nColour = 0xFF000000u;  // for kSolid
};

// "checker", "black" or "#RRGGBB" (hex digits in either case). False for anything else.
bool vexBackground_Parse(const std::string& sText, vexBackground* pBackground);
// Fills a w x h picture (0xAARRGGBB, opaque). The checker has 16-pixel squares of two greys,
// so that both light and dark translucent colours stand out against it.
void vexBackground_Fill(const vexBackground& background, std::uint32_t* pPixels, unsigned nWidth,
                        unsigned nHeight);
