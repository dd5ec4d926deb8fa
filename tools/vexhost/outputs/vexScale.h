// vexScale: resamples a frame of 0xAARRGGBB pixels to another size for --scale, in integers
// only, so that every machine makes the same bytes.
#pragma once

#include <cstdint>

// pFrom is nFromWidth x nFromHeight pixels, pTo nToWidth x nToHeight; all sides at least 1.
// Each axis on its own: where it shrinks, a pixel is the average of the source area it
// covers (whole pixels and the parts of pixels at its edges, weighted by how much of them it
// covers), so that no detail is skipped and a 2x shrink is the 2x2 box average; where it
// grows, a pixel repeats the source pixel its centre falls in (nearest), so that an
// enlarged frame shows the rendered pixels as they were, sharp, with no colour the effect
// did not draw. Equal sides copy. Channels are rounded to nearest, alpha as the colours.
void vexScale(const std::uint32_t* pFrom, unsigned nFromWidth, unsigned nFromHeight,
              std::uint32_t* pTo, unsigned nToWidth, unsigned nToHeight);
