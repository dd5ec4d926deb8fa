// hxRasterTriangle: edge functions, fill rule, row spans and attribute planes.
#include "hxRasterTriangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << hxRasterSubpixelBits;

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
  std::int64_t q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

std::int64_t CeilDiv(std::int64_t n, std::int64_t d) { return -FloorDiv(-n, d); }

bool InGuardBand(const hxTLVertex& v) {
  // Written so that NaN fails too.
  return std::fabs(v.x) <= hxRasterGuardBand && std::fabs(v.y) <= hxRasterGuardBand;
}

std::int64_t Snap(float f) {
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(f) * kOne));
}

// A debugging knob for scripts/conformance.sh, which renders each case again with the edges
// moved by a step of the subpixel grid and the attributes left where they are, as another
// device whose snap falls the other way would draw them: HX_RASTER_NUDGE_EDGES="DX,DY"
// (pixels, each within 1/16) is added to every vertex position before the snap for coverage.
// Unset, nothing moves.
struct EdgeNudge {
  std::int64_t nX = 0, nY = 0;
};

const EdgeNudge& TheEdgeNudge() {
  static const EdgeNudge nudge = [] {
    EdgeNudge n;
    float fX = 0, fY = 0;
    if (hxRasterReadNudge("HX_RASTER_NUDGE_EDGES", &fX, &fY)) {
      n.nX = Snap(fX);
      n.nY = Snap(fY);
    }
    return n;
  }();
  return nudge;
}

double Channel(DWORD nColor, int nShift) { return static_cast<double>((nColor >> nShift) & 0xFFu); }

// The coordinate c of the three vertices as the exact plane sum(c[k] * E_k) / nArea, E_k the
// unbiased edge function opposite vertex k (which is nArea at that vertex and 0 at the others).
bool SetUpExactPlane(const float c[3], const std::int64_t aA[3], const std::int64_t aB[3],
                     const std::int64_t aC[3], std::int64_t nArea, hxRasterExactPlane* pOut) {
#if HX_RASTER_EXACT_UV
  // Each coordinate as a 24-bit integer times a power of two; then all over the smallest one.
  std::int64_t aMantissa[3];
  int aExponent[3];
  int nLowest = 1 << 20;
  for (int k = 0; k < 3; ++k) {
    // Written so that NaN fails; beyond 2^23 wrapping reads position 0, as the floats do.
    if (!(std::fabs(c[k]) < 8388608.0f)) return false;
    aMantissa[k] = 0;
    aExponent[k] = 0;
    if (c[k] == 0.0f) continue;
    int nExponent = 0;
    const double fMantissa = std::frexp(static_cast<double>(c[k]), &nExponent);
    std::int64_t n = static_cast<std::int64_t>(std::ldexp(fMantissa, 24));
    nExponent -= 24;
    while ((n & 1) == 0) {
      n /= 2;
      ++nExponent;
    }
    aMantissa[k] = n;
    aExponent[k] = nExponent;
    nLowest = std::min(nLowest, nExponent);
  }
  if (nLowest == 1 << 20) nLowest = 0;  // every coordinate 0
  hxRasterInt128 nA = 0, nB = 0, nC = 0;
  for (int k = 0; k < 3; ++k) {
    if (aMantissa[k] == 0) continue;
    const int nShift = aExponent[k] - nLowest;
    // Coordinates so far apart in scale have no exact plane of this size.
    if (nShift > 38) return false;
    const hxRasterInt128 n =
        static_cast<hxRasterInt128>(aMantissa[k]) * (std::int64_t{1} << nShift);
    nA += n * aA[k];
    nB += n * aB[k];
    nC += n * aC[k];
  }
  // value = sum * 2^nLowest / nArea.
  std::int64_t nDen = nArea;
  if (nLowest < 0) {
    if (-nLowest > 60 || nArea >= (std::int64_t{1} << (61 + nLowest))) return false;
    nDen = nArea << -nLowest;
  } else {
    const hxRasterInt128 nScale = static_cast<hxRasterInt128>(1) << nLowest;
    nA *= nScale;
    nB *= nScale;
    nC *= nScale;
  }
  // In lowest terms: planes of pixel-aligned quads then have small denominators, which the
  // row walks step in 32 bits.
  const auto Magnitude = [](hxRasterInt128 n) { return n < 0 ? -n : n; };
  hxRasterInt128 g = nDen;
  for (hxRasterInt128 n : {Magnitude(nA), Magnitude(nB), Magnitude(nC)}) {
    while (n != 0) {
      const hxRasterInt128 r = g % n;
      g = n;
      n = r;
    }
  }
  *pOut = hxRasterExactPlane{nA / g, nB / g, nC / g, static_cast<std::int64_t>(nDen / g)};
  return true;
#else
  (void)c, (void)aA, (void)aB, (void)aC, (void)nArea, (void)pOut;
  return false;
#endif
}

}  // namespace

bool hxRasterTriangle::RowSpan(int py, int* pFirst, int* pLast) const {
  std::int64_t nFirst = nMinX;
  std::int64_t nLast = nMaxX;
  for (int k = 0; k < 3; ++k) {
    const std::int64_t nRow = aEdgeC[k] + aEdgeB[k] * py;
    const std::int64_t nA = aEdgeA[k];
    // nRow + nA * px >= 0 solved for px exactly, so spans obey the fill rule to the last pixel.
    if (nA > 0) {
      nFirst = std::max(nFirst, CeilDiv(-nRow, nA));
    } else if (nA < 0) {
      nLast = std::min(nLast, FloorDiv(nRow, -nA));
    } else if (nRow < 0) {
      return false;
    }
  }
  if (nFirst > nLast) return false;
  *pFirst = static_cast<int>(nFirst);
  *pLast = static_cast<int>(nLast);
  return true;
}

bool hxRasterReadNudge(const char* pName, float* pX, float* pY) {
  const char* pValue = std::getenv(pName);
  if (pValue == nullptr) return false;
  char* pEnd = nullptr;
  const float fX = std::strtof(pValue, &pEnd);
  if (pEnd == pValue || *pEnd != ',') return false;
  const char* pYText = pEnd + 1;
  const float fY = std::strtof(pYText, &pEnd);
  if (pEnd == pYText || *pEnd != '\0' || !(std::fabs(fX) <= 0.0625f) ||
      !(std::fabs(fY) <= 0.0625f)) {
    return false;
  }
  *pX = fX;
  *pY = fY;
  return true;
}

bool hxRasterSetupTriangle(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c,
                           int nWidth, int nHeight, hxRasterTriangle* pOut) {
  const hxTLVertex* v[3] = {&a, &b, &c};
  for (const hxTLVertex* p : v) {
    if (!InGuardBand(*p)) return false;
  }
  std::int64_t X[3];
  std::int64_t Y[3];
  const EdgeNudge& nudge = TheEdgeNudge();
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(v[i]->x) + nudge.nX;
    Y[i] = Snap(v[i]->y) + nudge.nY;
  }
  std::int64_t nArea = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (nArea == 0) return false;
  // One winding for the edge tests; the device does not cull, so both windings draw.
  if (nArea < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    nArea = -nArea;
  }

  hxRasterTriangle& t = *pOut;
  const std::int64_t nMinXF = std::min({X[0], X[1], X[2]});
  const std::int64_t nMaxXF = std::max({X[0], X[1], X[2]});
  const std::int64_t nMinYF = std::min({Y[0], Y[1], Y[2]});
  const std::int64_t nMaxYF = std::max({Y[0], Y[1], Y[2]});
  // Pixel samples sit on integer coordinates.
  t.nMinX = static_cast<int>(std::max<std::int64_t>(CeilDiv(nMinXF, kOne), 0));
  t.nMaxX = static_cast<int>(std::min<std::int64_t>(FloorDiv(nMaxXF, kOne), nWidth - 1));
  t.nMinY = static_cast<int>(std::max<std::int64_t>(CeilDiv(nMinYF, kOne), 0));
  t.nMaxY = static_cast<int>(std::min<std::int64_t>(FloorDiv(nMaxYF, kOne), nHeight - 1));
  if (t.nMinX > t.nMaxX || t.nMinY > t.nMaxY) return false;

  std::int64_t aUnbiasedC[3];
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;
    const std::int64_t dx = X[j] - X[i];
    const std::int64_t dy = Y[j] - Y[i];
    // E(P) = dx * (P.y - Y[i]) - dy * (P.x - X[i]) with P = (px, py) in subpixels; positive
    // inside for the winding chosen above (clockwise on a y-down screen).
    t.aEdgeA[k] = -dy * kOne;
    t.aEdgeB[k] = dx * kOne;
    t.aEdgeC[k] = aUnbiasedC[k] = dy * X[i] - dx * Y[i];
    // Top-left rule: in this winding a top edge runs to the right along a row and a left edge
    // runs upwards. Samples exactly on any other edge belong to the neighbouring triangle.
    const bool bTopLeft = dy < 0 || (dy == 0 && dx > 0);
    if (!bTopLeft) t.aEdgeC[k] -= 1;
  }

  // The snapped positions decide coverage only. Attributes are interpolated from the
  // vertices where they were given: a snap moves a vertex by up to 1/512 pixel, and where a
  // texture coordinate runs over many texels per pixel (a perspective plane near its horizon)
  // that would move every sample by as many texels / 512. A triangle the snap reshapes (a
  // sliver whose given vertices are nearly in line, spanning less than half the snapped area)
  // keeps the snapped positions, so that covered pixels never reach far outside the triangle
  // the attributes span.
  double x[3];
  double y[3];
  bool bOnGrid = true;
  for (int i = 0; i < 3; ++i) {
    x[i] = v[i]->x;
    y[i] = v[i]->y;
    bOnGrid = bOnGrid && static_cast<double>(X[i]) == x[i] * kOne &&
              static_cast<double>(Y[i]) == y[i] * kOne;
  }
  const double fSnappedArea = static_cast<double>(nArea) / (static_cast<double>(kOne) * kOne);
  double fArea = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  const bool bSnappedPlanes = bOnGrid || !(fArea >= 0.5 * fSnappedArea);
  if (bSnappedPlanes) {
    for (int i = 0; i < 3; ++i) {
      x[i] = static_cast<double>(X[i]) / kOne;
      y[i] = static_cast<double>(Y[i]) / kOne;
    }
    fArea = fSnappedArea;
  }
  t.fX0 = x[0];
  t.fY0 = y[0];

  // An rhw that cannot divide (zero, negative, not finite) would make perspective division
  // meaningless; such a triangle is interpolated affinely instead.
  double q[3];
  bool bUsableQ = true;
  for (int i = 0; i < 3; ++i) {
    q[i] = v[i]->rhw;
    if (!(q[i] > 0.0 && std::isfinite(q[i]))) bUsableQ = false;
  }
  if (!bUsableQ) q[0] = q[1] = q[2] = 1.0;
  t.bConstantQ = q[0] == q[1] && q[1] == q[2];
  // With one rhw it cancels out of u and v, which are then affine in exact arithmetic. The
  // exact planes come from the edge functions, so they serve only where the planes are taken
  // from the snapped positions.
  const float aU[3] = {v[0]->u, v[1]->u, v[2]->u};
  const float aV[3] = {v[0]->v, v[1]->v, v[2]->v};
  t.bExactUV = t.bConstantQ && bSnappedPlanes &&
               SetUpExactPlane(aU, t.aEdgeA, t.aEdgeB, aUnbiasedC, nArea, &t.aExactUV[0]) &&
               SetUpExactPlane(aV, t.aEdgeA, t.aEdgeB, aUnbiasedC, nArea, &t.aExactUV[1]);

  double aValues[hxAttrCount][3];
  for (int i = 0; i < 3; ++i) {
    const hxTLVertex& p = *v[i];
    aValues[hxAttrQ][i] = q[i];
    aValues[hxAttrU][i] = p.u * q[i];
    aValues[hxAttrV][i] = p.v * q[i];
    aValues[hxAttrR][i] = Channel(p.nDiffuse, 16) * q[i];
    aValues[hxAttrG][i] = Channel(p.nDiffuse, 8) * q[i];
    aValues[hxAttrB][i] = Channel(p.nDiffuse, 0) * q[i];
    aValues[hxAttrA][i] = Channel(p.nDiffuse, 24) * q[i];
    aValues[hxAttrZ][i] = p.z;
  }
  for (int n = 0; n < hxAttrCount; ++n) {
    const double* A = aValues[n];
    hxRasterPlane& plane = t.aPlanes[n];
    plane.fValue = A[0];
    plane.fDx = ((A[1] - A[0]) * (y[2] - y[0]) - (A[2] - A[0]) * (y[1] - y[0])) / fArea;
    plane.fDy = ((A[2] - A[0]) * (x[1] - x[0]) - (A[1] - A[0]) * (x[2] - x[0])) / fArea;
  }
  return true;
}
