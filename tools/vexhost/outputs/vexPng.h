// PNG files through libpng: the host's frames and texture dumps, and reading them back.
#pragma once

#include <cstdint>
#include <string>

#include "vexImage.h"

// Writes nWidth x nHeight pixels 0xAARRGGBB (rows top to bottom, PNG row 0 = row 0) as 8-bit
// RGBA, or as RGB with bAlpha false, under a temporary name renamed into place
// (vexOutputFile; bFollowLinks as there). Throws std::runtime_error naming the file on
// failure, which leaves whatever had the name as it was.
void vexPng_Write(const std::string& sPath, const std::uint32_t* pPixels, unsigned nWidth,
                  unsigned nHeight, bool bAlpha, bool bFollowLinks = true);
// Reads any PNG libpng understands, converted to 8-bit RGBA (opaque where the file has no
// alpha). Throws std::runtime_error naming the file on failure.
vexImage vexPng_Read(const std::string& sPath);
