// Texture reads of the reference device: texel-to-pixel exactness, bilinear weights and their
// rounding, wrap addressing, mip-level choice, and perspective-correct interpolation.
#include <cmath>
#include <sstream>

#include "hxRasterTestFixture.h"

class hxRasterSampling : public hxRasterTest {
 protected:
  // The first pixel of the square (0, 0) - (nSize, nSize) that differs from nExpected.
  void ExpectSquare(UINT nSize, DWORD nExpected, const std::string& sWhat) const {
    for (UINT y = 0; y < nSize; ++y) {
      for (UINT x = 0; x < nSize; ++x) {
        if (Pixel(x, y) != nExpected) {
          ADD_FAILURE() << sWhat << ": pixel (" << x << "," << y << ") got " << Hex(Pixel(x, y))
                        << " expected " << Hex(nExpected);
          return;
        }
      }
    }
  }
};

namespace {

std::vector<DWORD> Noise(std::size_t nCount, unsigned nSeed) {
  std::vector<DWORD> a(nCount);
  for (DWORD& n : a) {
    nSeed = nSeed * 1664525u + 1013904223u;
    n = nSeed;
  }
  return a;
}

const char* FilterName(DWORD n) {
  return n == D3DTEXF_POINT ? "POINT" : n == D3DTEXF_LINEAR ? "LINEAR" : "NONE";
}

}  // namespace

TEST_F(hxRasterSampling, FullTargetQuadReproducesTheTextureExactly) {
  struct Case {
    DWORD nMin, nMag, nMip;
    bool bMipmaps;
  };
  const Case aCases[] = {
      {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, false},
      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE, false},
      {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
      {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT, true},
      {D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR, true},
  };
  // Odd sizes, so that no power-of-two shortcut can hide an off-by-half.
  const UINT w = 37, h = 23;
  const std::vector<DWORD> aTexels = Noise(w * h, 7);
  for (const Case& c : aCases) {
    UseTarget(w, h, 0);
    void* hTexture = MakeTexture(w, h, aTexels, c.bMipmaps);
    ShadeWithTexture(hTexture, c.nMin, c.nMag, c.nMip);
    ASSERT_EQ(Draw(FullTargetQuad()), D3D_OK);
    std::ostringstream what;
    what << "min " << FilterName(c.nMin) << " mag " << FilterName(c.nMag) << " mip "
         << FilterName(c.nMip) << (c.bMipmaps ? " with" : " without") << " chain";
    for (UINT i = 0; i < w * h; ++i) {
      if (m_aTarget[i] != aTexels[i]) {
        ADD_FAILURE() << what.str() << ": pixel (" << i % w << "," << i / w << ") got "
                      << Hex(m_aTarget[i]) << " expected " << Hex(aTexels[i]);
        break;
      }
    }
    vex3DAPI_DestroyTexture(&hTexture);
  }
}

// A 2 x 1 texture: texel centres at u = 0.25 and 0.75; u = 0 lies halfway between the last
// texel and, wrapped, the first.
TEST_F(hxRasterSampling, LinearWeightsRoundToNearest) {
  const DWORD kA = 0x10204080, kB = 0x21416181;
  struct Case {
    float u;
    DWORD nExpected;
  };
  const Case aCases[] = {
      {0.25f, kA},
      {0.75f, kB},
      // (a + b) / 2 with ties up: 0x10 + 0x21 = 49 -> 25 = 0x19, 0x80 + 0x81 = 257 -> 129.
      {0.5f, 0x19315181},
      // A quarter of the way from A to B: (3a + b) / 4, e.g. (3 * 0x20 + 0x41) / 4 = 40.25 -> 40.
      {0.375f, 0x14284880},
      // Wrapping between the two ends gives the same average.
      {0.0f, 0x19315181},
      {1.0f, 0x19315181},
      {-3.5f, 0x19315181},
  };
  UseTarget(1, 1, 0);
  void* hTexture = MakeTexture(2, 1, {kA, kB});
  ShadeWithTexture(hTexture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
  for (const Case& c : aCases) {
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, c.u, 0.5f, c.u, 0.5f)), D3D_OK);
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(c.nExpected)) << "u = " << c.u;
  }
}

// Samples snap to the nearest 1/256 texel: 0.75 / 256 past a texel centre gives weight 1/256
// to the next texel, 0.25 / 256 gives none.
TEST_F(hxRasterSampling, LinearSamplePositionRoundsToNearestSubtexel) {
  UseTarget(1, 1, 0);
  void* hTexture = MakeTexture(2, 1, {0x00000000, 0xFFFFFFFF});
  ShadeWithTexture(hTexture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
  // Texel 0's centre is u = 0.25; one texel is 0.5 in u, so 1/256 texel is 1/512.
  const struct {
    float u;
    DWORD nExpected;
  } aCases[] = {{0.25f + 0.75f / 512, 0x01010101}, {0.25f + 0.25f / 512, 0x00000000}};
  for (const auto& c : aCases) {
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, c.u, 0.5f, c.u, 0.5f)), D3D_OK);
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(c.nExpected)) << "u = " << c.u;
  }
}

// Just below 0 is the end of the previous period: the last texel, not the first.
TEST_F(hxRasterSampling, PointSampleJustBelowZeroWrapsToTheLastTexel) {
  UseTarget(1, 1, 0);
  void* hTexture = MakeTexture(4, 1, {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003});
  ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  for (float u : {-1e-9f, -1e-3f, -1.0f - 1e-3f}) {
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, u, 0.5f, u, 0.5f)), D3D_OK);
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFF000003u)) << "u = " << u;
  }
}

TEST_F(hxRasterSampling, CoordinatesWrapInBothDirections) {
  const std::vector<DWORD> aTexels = Noise(16, 3);
  void* hTexture = MakeTexture(4, 4, aTexels);
  for (DWORD nFilter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    UseTarget(12, 8, 0);
    ShadeWithTexture(hTexture, nFilter, nFilter, D3DTEXF_NONE);
    // u from -1 to 2 over 12 pixels and v from -1 to 1 over 8: the texture three times across
    // and twice down, texel centres on pixel samples.
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, 11.5f, 7.5f, -1, -1, 2, 1)), D3D_OK);
    for (UINT y = 0; y < 8; ++y) {
      for (UINT x = 0; x < 12; ++x) {
        const DWORD nExpected = aTexels[(y % 4) * 4 + x % 4];
        ASSERT_EQ(Hex(Pixel(x, y)), Hex(nExpected))
            << FilterName(nFilter) << " pixel (" << x << "," << y << ")";
      }
    }
  }
}

namespace {
// Each level of the 64 x 64 chain is one solid colour.
const DWORD kLevelColors[7] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C1,
                               0xFFD0E0F0, 0xFF0F1F2F, 0xFF3F4F5F};
}  // namespace

TEST_F(hxRasterSampling, PointMipFilterPicksTheLevelOfTheFootprint) {
  struct Case {
    float fWidth, fHeight;  // on screen, for uv 0..1 of a 64 x 64 texture
    DWORD nMin, nMip;
    bool bMipmaps;
    int nLevel;
  };
  const Case aCases[] = {
      {64, 64, D3DTEXF_POINT, D3DTEXF_POINT, true, 0},  // one texel per pixel
      {32, 32, D3DTEXF_POINT, D3DTEXF_POINT, true, 1},
      {16, 16, D3DTEXF_POINT, D3DTEXF_POINT, true, 2},  // a quarter of the size
      {16, 16, D3DTEXF_LINEAR, D3DTEXF_POINT, true, 2},
      {8, 8, D3DTEXF_POINT, D3DTEXF_POINT, true, 3},
      {1, 1, D3DTEXF_POINT, D3DTEXF_POINT, true, 6},
      {16, 64, D3DTEXF_POINT, D3DTEXF_POINT, true, 2},  // the longer derivative decides
      {64, 16, D3DTEXF_POINT, D3DTEXF_POINT, true, 2},
      {19, 19, D3DTEXF_POINT, D3DTEXF_POINT, true, 2},   // lod 1.75 rounds to 2
      {24, 24, D3DTEXF_POINT, D3DTEXF_POINT, true, 1},   // lod 1.42 rounds to 1
      {16, 16, D3DTEXF_POINT, D3DTEXF_NONE, true, 0},    // no mip filter: level 0
      {16, 16, D3DTEXF_POINT, D3DTEXF_POINT, false, 0},  // no chain: level 0
  };
  for (const Case& c : aCases) {
    UseTarget(64, 64, 0);
    void* hTexture = MakeTexture(64, 64, std::vector<DWORD>(64 * 64, 0), c.bMipmaps);
    const UINT nLevels = vex3DAPI_GetTextureInterface(hTexture)->GetLevelCount();
    for (UINT i = 0; i < nLevels; ++i) FillLevel(hTexture, i, kLevelColors[i]);
    ShadeWithTexture(hTexture, c.nMin, D3DTEXF_POINT, c.nMip);
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, c.fWidth - 0.5f, c.fHeight - 0.5f)), D3D_OK);
    std::ostringstream what;
    what << c.fWidth << "x" << c.fHeight << " quad, min " << FilterName(c.nMin) << " mip "
         << FilterName(c.nMip) << (c.bMipmaps ? "" : ", no chain") << ", level " << c.nLevel;
    ExpectSquare(static_cast<UINT>(std::min(c.fWidth, c.fHeight)), kLevelColors[c.nLevel],
                 what.str());
    vex3DAPI_DestroyTexture(&hTexture);
  }
}

TEST_F(hxRasterSampling, LinearMipFilterBlendsNeighbouringLevels) {
  UseTarget(64, 64, 0);
  void* hTexture = MakeTexture(64, 64, std::vector<DWORD>(64 * 64, 0), true);
  for (UINT i = 0; i < 7; ++i) FillLevel(hTexture, i, kLevelColors[i]);
  ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR);
  // 64 / 2^2.5 pixels wide: lod 2.5, halfway between levels 2 and 3. Blue 0x90 and 0xC1 average
  // to 168.5, which rounds up.
  const float fSize = 64.0f / std::pow(2.0f, 2.5f);
  ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, fSize - 0.5f, fSize - 0.5f)), D3D_OK);
  ExpectSquare(11, 0xFF8898A9, "lod 2.5");
  // Past the last level the last level is used.
  UseTarget(64, 64, 0);
  ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, 0.25f, 0.25f, 0, 0, 4, 4)), D3D_OK);
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(kLevelColors[6])) << "lod 8";
}

namespace {
// A row from x = 0 (rhw 1) to x = 100 (rhw 0.25): where t = x / 100 of the screen width lies,
// an attribute going from 0 to 1 has the perspective-correct value below; affine would be t.
double PerspectiveT(double t) { return t * 0.25 / ((1 - t) * 1.0 + t * 0.25); }

std::vector<hxTLVertex> PerspectiveRow(DWORD nLeft, DWORD nRight) {
  const hxTLVertex a{0, 0, 0, 1.0f, nLeft, 0, 0.5f};
  const hxTLVertex b{100, 0, 0, 0.25f, nRight, 1, 0.5f};
  const hxTLVertex c{100, 1, 0, 0.25f, nRight, 1, 0.5f};
  const hxTLVertex d{0, 1, 0, 1.0f, nLeft, 0, 0.5f};
  return {a, b, c, a, c, d};
}
}  // namespace

TEST_F(hxRasterSampling, TextureCoordinatesArePerspectiveCorrect) {
  UseTarget(100, 1, 0);
  std::vector<DWORD> aTexels(16);
  for (DWORD i = 0; i < 16; ++i) aTexels[i] = 0xFF000000u | i;
  void* hTexture = MakeTexture(16, 1, aTexels);
  ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  ASSERT_EQ(Draw(PerspectiveRow(0xFFFFFFFF, 0xFFFFFFFF)), D3D_OK);
  // At the screen midpoint u = 0.2 (texel 3), where affine interpolation would give 0.5.
  EXPECT_EQ(Hex(Pixel(50, 0)), Hex(0xFF000003u)) << "screen midpoint";
  for (UINT x = 0; x < 100; ++x) {
    const double fTexel = PerspectiveT(x / 100.0) * 16;
    if (std::fabs(fTexel - std::round(fTexel)) < 1e-3) continue;  // on a texel boundary
    EXPECT_EQ(Hex(Pixel(x, 0)), Hex(0xFF000000u | static_cast<DWORD>(fTexel))) << "pixel " << x;
  }
}

TEST_F(hxRasterSampling, DiffuseColourIsPerspectiveCorrect) {
  UseTarget(100, 1, 0);
  ShadeWithDiffuse();
  // Red from 0 to 250.
  ASSERT_EQ(Draw(PerspectiveRow(0xFF000000, 0xFFFA0000)), D3D_OK);
  EXPECT_EQ(Hex(Pixel(50, 0)), Hex(0xFF320000u)) << "screen midpoint: 50, affine would be 125";
  for (UINT x = 0; x < 100; ++x) {
    const double fRed = 250 * PerspectiveT(x / 100.0);
    const double fGot = (Pixel(x, 0) >> 16) & 0xFF;
    EXPECT_LE(std::fabs(fGot - fRed), 0.5 + 1e-3)
        << "pixel " << x << " red got " << fGot << " expected " << fRed << " rounded";
  }
}

// One triangle whose far end is four times as far: the footprint grows across it, and so
// must the mip level. A level chosen once per triangle would be the same everywhere.
TEST_F(hxRasterSampling, MipLevelFollowsPerspectiveWithinOneTriangle) {
  UseTarget(16, 1, 0);
  void* hTexture = MakeTexture(64, 64, std::vector<DWORD>(64 * 64, 0), true);
  for (UINT i = 0; i < 7; ++i) FillLevel(hTexture, i, kLevelColors[i]);
  ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
  const hxTLVertex a{0, 0, 0, 1.0f, 0xFFFFFFFF, 0, 0.5f};
  const hxTLVertex b{16, 0, 0, 0.25f, 0xFFFFFFFF, 1, 0.5f};
  const hxTLVertex c{16, 1, 0, 0.25f, 0xFFFFFFFF, 1, 0.5f};
  ASSERT_EQ(Draw({a, b, c}), D3D_OK);
  int nDistinct = 0;
  DWORD nPrevious = 0;
  for (UINT x = 0; x < 16; ++x) {
    // du/dx = 0.25 / (1 - 0.75 t)^2 / 16 pixels, in 64 texels: lod = -2 log2(1 - 0.75 t).
    const double fLod = -2 * std::log2(1 - 0.75 * x / 16.0);
    if (std::fabs(fLod - std::floor(fLod) - 0.5) < 0.01) continue;  // between two levels
    const int nLevel = static_cast<int>(std::floor(fLod + 0.5));
    EXPECT_EQ(Hex(Pixel(x, 0)), Hex(kLevelColors[nLevel]))
        << "pixel " << x << ", lod " << fLod << ", level " << nLevel;
    if (Pixel(x, 0) != nPrevious) ++nDistinct;
    nPrevious = Pixel(x, 0);
  }
  EXPECT_GE(nDistinct, 3) << "levels seen across the triangle";
}

// u * 2w = 2x + 1 at pixel x of a w-pixel quad over a 2w-texel texture: every sample lies
// exactly on the left edge of texel 2x + 1, and POINT takes the texel that contains it. No
// rounding may push the sample below the edge, whatever w is.
TEST_F(hxRasterSampling, SamplesOnATexelEdgeTakeTheTexelThatStartsThere) {
  for (UINT w : {3u, 7u, 12u, 37u, 100u, 333u}) {
    UseTarget(w, 2, 0);
    std::vector<DWORD> aTexels(2 * w);
    for (UINT i = 0; i < 2 * w; ++i) aTexels[i] = 0xFF000000u | i;
    void* hTexture = MakeTexture(2 * w, 1, aTexels);
    ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    ASSERT_EQ(Draw(FullTargetQuad()), D3D_OK);
    for (UINT y = 0; y < 2; ++y) {
      for (UINT x = 0; x < w; ++x) {
        ASSERT_EQ(Hex(Pixel(x, y)), Hex(0xFF000000u | (2 * x + 1)))
            << w << " pixels wide, pixel (" << x << "," << y << ")";
      }
    }
    vex3DAPI_DestroyTexture(&hTexture);
  }
}

// Coverage snaps vertices to 1/256 pixel, but the texture must run through the vertices where
// they were given: here u crosses 344 texels per pixel, so a snap of 1/1024 pixel would shift
// the samples by up to a third of a texel, and some of them onto the neighbouring texel.
TEST_F(hxRasterSampling, TextureFollowsTheVerticesAsGivenNotTheirSnappedPositions) {
  const struct {
    float fRhwRight;
    const char* pWhat;
  } aCases[] = {{1.0f, "one rhw"}, {0.5f, "perspective"}};
  const UINT w = 16;
  std::vector<DWORD> aTexels(64);
  for (DWORD i = 0; i < 64; ++i) aTexels[i] = 0xFF000000u | i;
  // Both ends a fraction of a subpixel off the grid; rows are on it.
  const float x0 = -0.5f + 1.0f / 1024, x1 = w - 0.5f + 3.0f / 1024;
  const float fURight = 86;
  for (const auto& c : aCases) {
    UseTarget(w, 1, 0);
    void* hTexture = MakeTexture(64, 1, aTexels);
    ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    const hxTLVertex a{x0, -0.5f, 0, 1.0f, 0xFFFFFFFF, 0, 0};
    const hxTLVertex b{x1, -0.5f, 0, c.fRhwRight, 0xFFFFFFFF, fURight, 0};
    const hxTLVertex d{x1, 0.5f, 0, c.fRhwRight, 0xFFFFFFFF, fURight, 0};
    const hxTLVertex e{x0, 0.5f, 0, 1.0f, 0xFFFFFFFF, 0, 0};
    ASSERT_EQ(Draw({a, b, d, a, d, e}), D3D_OK);
    int nChecked = 0;
    for (UINT x = 0; x < w; ++x) {
      const double t = (x - static_cast<double>(x0)) / (static_cast<double>(x1) - x0);
      const double fTexel = 64 * t * c.fRhwRight * fURight / ((1 - t) + t * c.fRhwRight);
      if (std::fabs(fTexel - std::round(fTexel)) < 0.01) continue;  // on a texel edge
      ++nChecked;
      EXPECT_EQ(Hex(Pixel(x, 0)), Hex(0xFF000000u | (static_cast<DWORD>(fTexel) % 64)))
          << c.pWhat << ", pixel " << x << ", texel position " << fTexel;
    }
    EXPECT_GE(nChecked, 12) << c.pWhat;
    vex3DAPI_DestroyTexture(&hTexture);
  }
}

// Given vertices exactly in line that the snap turns into a sliver covering pixel (1, 0): the
// given positions span no area to interpolate over, so the colour comes from the snapped ones
// and is a blend of the three vertex colours, not the NaN of a division by zero area.
TEST_F(hxRasterSampling, SliverOfVerticesInLineBlendsItsVertexColours) {
  UseTarget(4, 1, 0);
  ShadeWithDiffuse();
  const float a = 10.0f / 4096;  // 0.625 / 256: snaps to 1/256; a / 2 snaps to 0
  const hxTLVertex p{-0.5f, -a, 0, 1, 0xFFFF0000, 0, 0};
  const hxTLVertex q{3.5f, a, 0, 1, 0xFF00FF00, 0, 0};
  const hxTLVertex r{0.5f, -a / 2, 0, 1, 0xFF0000FF, 0, 0};
  ASSERT_EQ(Draw({p, q, r}), D3D_OK);
  const DWORD n = Pixel(1, 0);
  const DWORD nSum = ((n >> 16) & 0xFF) + ((n >> 8) & 0xFF) + (n & 0xFF);
  EXPECT_EQ(n >> 24, 0xFFu) << Hex(n);
  EXPECT_GE(nSum, 253u) << Hex(n)
                        << ": the channels of a blend of red, green and blue add up to 255";
  EXPECT_LE(nSum, 257u) << Hex(n);
  EXPECT_EQ(Mask(), ".#..\n") << "the snapped sliver covers pixel (1, 0) alone";
}
