// vexQuantize: the palette of at most 256 colours that an animated GIF frame needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Chooses at most 256 colours (0x00RRGGBB) for nCount pixels (0xAARRGGBB, alpha ignored) and
// maps each pixel to one of them in *pIndices. A picture with at most 256 distinct colours
// keeps them exactly; a richer one gets a median cut over a 5-bit-per-channel histogram, each
// colour the mean of the pixels it stands for. No dithering: a plasma is smooth, and dither
// noise would crawl from frame to frame.
void vexQuantize(const std::uint32_t* pPixels, std::size_t nCount,
                 std::vector<std::uint32_t>* pPalette, std::vector<std::uint8_t>* pIndices);
