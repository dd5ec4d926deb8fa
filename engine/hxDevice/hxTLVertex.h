// hxTLVertex: the one vertex format the reference device draws, shared by the device and the
// hosts that build its vertex lists.
#pragma once

#include <windows.h>

// A pre-transformed, lit vertex: screen position with reciprocal homogeneous w, a diffuse
// colour (0xAARRGGBB) and one texture coordinate pair.
struct hxTLVertex {
  float x, y, z, rhw;
  DWORD nDiffuse;
  float u, v;
};
