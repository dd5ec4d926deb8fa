// hxRasterTriangle: the set-up of one screen-space triangle for the reference device: exact
// fixed-point edge functions with the top-left fill rule, and the attribute planes pixels read.
#pragma once

#include <cstdint>

#include "hxTLVertex.h"

// For coverage, vertex positions are snapped to 1/256 pixel; edge functions are exact integers
// from there on, so the fill rule never depends on float rounding. Attributes are interpolated
// from the positions as given (see hxRasterTriangle::fX0).
constexpr int hxRasterSubpixelBits = 8;
// Vertices farther than this from the origin (or not finite) are not drawn: the device does
// not clip, and beyond this the exact edge arithmetic would leave 64 bits.
constexpr float hxRasterGuardBand = 1048576.0f;
// Larger targets are refused for the same reason.
constexpr unsigned hxRasterMaxTargetSide = 32768;

// What a pixel interpolates. The perspective-correct ones are stored multiplied by rhw (q)
// and divided by the interpolated q per pixel; q and z are linear in screen space.
enum hxRasterAttribute {
  hxAttrQ,
  hxAttrU,
  hxAttrV,
  hxAttrR,
  hxAttrG,
  hxAttrB,
  hxAttrA,
  hxAttrZ,
  hxAttrCount
};

// value(x, y) = fValue + fDx * (x - fX0) + fDy * (y - fY0), for pixel sample points (x, y).
struct hxRasterPlane {
  double fValue;
  double fDx;
  double fDy;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 hxRasterInt128;
#define HX_RASTER_EXACT_UV 1
#else
// Without 128-bit integers no triangle has exact coordinates (bExactUV stays false).
typedef long long hxRasterInt128;
#define HX_RASTER_EXACT_UV 0
#endif

// value(px, py) = (nA * px + nB * py + nC) / nDen exactly, with nDen > 0 below 2^61: a texture
// coordinate at pixel sample points, from the snapped vertex positions and the coordinates as
// the vertices give them.
struct hxRasterExactPlane {
  hxRasterInt128 nA;
  hxRasterInt128 nB;
  hxRasterInt128 nC;
  std::int64_t nDen;
};

struct hxRasterTriangle {
  // Edge k passes E(px, py) = nC + nA * px + nB * py >= 0 for covered pixels; the fill-rule
  // bias is folded into nC.
  std::int64_t aEdgeA[3];
  std::int64_t aEdgeB[3];
  std::int64_t aEdgeC[3];
  // Pixel rows and columns the triangle can touch, already inside the target.
  int nMinX, nMaxX, nMinY, nMaxY;
  // The first vertex, where the planes are anchored. The planes run through the vertices as
  // given; through their snapped positions only where these are the same, or where the given
  // ones span less than half the snapped area (a sliver), so that covered pixels stay near the
  // triangle the attributes span.
  double fX0, fY0;
  hxRasterPlane aPlanes[hxAttrCount];
  // True when every vertex has the same rhw: u and v are then affine and their screen-space
  // derivatives are the same at every pixel.
  bool bConstantQ;
  // With bConstantQ, planes through the snapped positions (vertices on the 1/256 grid, as a
  // pixel-aligned quad's are), and texture coordinates below 2^23 in size whose binary
  // fractions fit 2^-63 of the area (every coordinate a program writes by hand, and far
  // more): u and v as exact fractions, so that samples on a texel edge or half-way between
  // sub-texels fall as exact arithmetic says, not as rounding happens to.
  bool bExactUV;
  hxRasterExactPlane aExactUV[2];

  // The first and last covered column of row py, clipped to the columns above; false when
  // the row is empty.
  bool RowSpan(int py, int* pFirst, int* pLast) const;
  // An attribute at pixel (px, py).
  double At(hxRasterAttribute n, int px, int py) const {
    const hxRasterPlane& p = aPlanes[n];
    return p.fValue + p.fDx * (px - fX0) + p.fDy * (py - fY0);
  }
};

// The debugging knobs that move a case's geometry by a subpixel step (scripts/conformance.sh):
// the environment variable pName as "DX,DY", pixels each within 1/16. False, with *pX and *pY
// untouched, when it is unset or not of that form.
bool hxRasterReadNudge(const char* pName, float* pX, float* pY);

// Sets up the triangle a, b, c (any winding) for a nWidth x nHeight target. False when it
// covers no pixel sample of the target: degenerate, outside the target, or beyond the guard
// band.
bool hxRasterSetupTriangle(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c,
                           int nWidth, int nHeight, hxRasterTriangle* pOut);
