// Which pixels a triangle covers: the top-left fill rule on exact shapes, and meshes whose
// shared edges must neither leave gaps nor draw any pixel twice.
#include <cmath>
#include <sstream>

#include "hxRasterTestFixture.h"

class hxRasterCoverage : public hxRasterTest {
 protected:
  // Additive blending of 1 in every channel: a pixel's value counts how often it was drawn.
  void CountDraws() {
    ShadeWithDiffuse();
    vex3DAPI_SetAlphaBlendEnabled(1);
    vex3DAPI_SetupBlending(D3DBLEND_ONE, D3DBLEND_ONE);
  }

  // Every pixel must have been drawn exactly once.
  void ExpectEachPixelOnce() const {
    int nGaps = 0;
    int nTwice = 0;
    std::ostringstream first;
    for (UINT y = 0; y < m_nHeight; ++y) {
      for (UINT x = 0; x < m_nWidth; ++x) {
        const DWORD n = Pixel(x, y);
        if (n == 0x01010101u) continue;
        (n == 0 ? nGaps : nTwice)++;
        if (nGaps + nTwice <= 5) {
          first << " (" << x << "," << y << ") got " << Hex(n) << " expected 0x01010101;";
        }
      }
    }
    EXPECT_EQ(nGaps, 0) << "pixels never drawn;" << first.str();
    EXPECT_EQ(nTwice, 0) << "pixels drawn more than once;" << first.str();
  }
};

namespace {

struct MaskCase {
  const char* pName;
  std::vector<hxTLVertex> aVertices;
  const char* pExpected;  // 8 rows of 8
};

hxTLVertex At(float x, float y) { return hxTLVertex{x, y, 0, 1, 0xFFFFFFFF, 0, 0}; }

}  // namespace

TEST_F(hxRasterCoverage, TopLeftRuleGivesExactPixelSets) {
  const MaskCase aCases[] = {
      {"pixel-aligned square (2,2)-(6,6)",
       {At(2, 2), At(6, 2), At(6, 6), At(2, 2), At(6, 6), At(2, 6)},
       "........\n"
       "........\n"
       "..####..\n"
       "..####..\n"
       "..####..\n"
       "..####..\n"
       "........\n"
       "........\n"},
      {"same square, other diagonal and reversed winding",
       {At(2, 2), At(2, 6), At(6, 2), At(6, 2), At(2, 6), At(6, 6)},
       "........\n"
       "........\n"
       "..####..\n"
       "..####..\n"
       "..####..\n"
       "..####..\n"
       "........\n"
       "........\n"},
      {"upper-left half: its hypotenuse is a right edge, left out",
       {At(0, 0), At(4, 0), At(0, 4)},
       "####....\n"
       "###.....\n"
       "##......\n"
       "#.......\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"lower-right half: the same hypotenuse is its left edge, kept",
       {At(4, 0), At(4, 4), At(0, 4)},
       "........\n"
       "...#....\n"
       "..##....\n"
       ".###....\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"square shifted by half a pixel",
       {At(0.5f, 0.5f), At(4.5f, 0.5f), At(4.5f, 4.5f), At(0.5f, 0.5f), At(4.5f, 4.5f),
        At(0.5f, 4.5f)},
       "........\n"
       ".####...\n"
       ".####...\n"
       ".####...\n"
       ".####...\n"
       "........\n"
       "........\n"
       "........\n"},
      {"sliver between two sample rows covers nothing",
       {At(0, 2.25f), At(7, 2.25f), At(7, 2.75f)},
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"triangle over the target's corner is cut at the target",
       {At(-20, -20), At(23, -20), At(-20, 23)},
       "###.....\n"
       "##......\n"
       "#.......\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"},
      {"square reaching past the right and bottom edges",
       {At(5, 5), At(30, 5), At(30, 30), At(5, 5), At(30, 30), At(5, 30)},
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       "........\n"
       ".....###\n"
       ".....###\n"
       ".....###\n"},
  };
  ShadeWithDiffuse();
  for (const MaskCase& c : aCases) {
    UseTarget(8, 8, 0);
    ASSERT_EQ(Draw(c.aVertices), D3D_OK) << c.pName;
    EXPECT_EQ(Mask(), c.pExpected) << c.pName;
  }
}

TEST_F(hxRasterCoverage, FullTargetQuadCoversEveryPixelOnce) {
  UseTarget(37, 23, 0);
  CountDraws();
  ASSERT_EQ(Draw(FullTargetQuad(0x01010101)), D3D_OK);
  ExpectEachPixelOnce();
}

// Spokes from a centre on a pixel sample to lattice points outside the target: many edges run
// exactly through pixel samples, and the centre sample is shared by every triangle.
TEST_F(hxRasterCoverage, FanDrawsEachPixelOnce) {
  UseTarget(32, 32, 0);
  CountDraws();
  std::vector<hxTLVertex> aRing;
  const float kLo = -48, kHi = 80, kStep = 16;
  for (float x = kLo; x < kHi; x += kStep) aRing.push_back(At(x, kLo));
  for (float y = kLo; y < kHi; y += kStep) aRing.push_back(At(kHi, y));
  for (float x = kHi; x > kLo; x -= kStep) aRing.push_back(At(x, kHi));
  for (float y = kHi; y > kLo; y -= kStep) aRing.push_back(At(kLo, y));
  std::vector<hxTLVertex> aFan;
  for (std::size_t i = 0; i < aRing.size(); ++i) {
    const hxTLVertex centre = Vertex(16, 16, 0, 0, 0x01010101);
    hxTLVertex a = aRing[i];
    hxTLVertex b = aRing[(i + 1) % aRing.size()];
    a.nDiffuse = b.nDiffuse = 0x01010101;
    // Alternate windings: the device must not cull either.
    if (i % 2 == 0) {
      aFan.insert(aFan.end(), {centre, a, b});
    } else {
      aFan.insert(aFan.end(), {centre, b, a});
    }
  }
  ASSERT_EQ(Draw(aFan), D3D_OK);
  ExpectEachPixelOnce();
}

// A grid whose inner vertices are moved by subpixel amounts (some onto pixel samples), with
// cells split along alternating diagonals and alternating windings.
TEST_F(hxRasterCoverage, JitteredGridDrawsEachPixelOnce) {
  UseTarget(40, 30, 0);
  CountDraws();
  constexpr int kCells = 8;
  hxTLVertex aGrid[kCells + 1][kCells + 1];
  unsigned nSeed = 12345;
  const auto Jitter = [&nSeed]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return static_cast<float>((nSeed >> 16) % 5) * 0.5f - 1.0f;  // -1 .. 1 in half pixels
  };
  for (int j = 0; j <= kCells; ++j) {
    for (int i = 0; i <= kCells; ++i) {
      float x = -4.0f + i * 6.0f;
      float y = -4.0f + j * 4.75f;
      const bool bBorder = i == 0 || j == 0 || i == kCells || j == kCells;
      if (!bBorder) {
        x += Jitter() + ((i * 7 + j * 3) % 5) / 16.0f;
        y += Jitter();
      } else {
        // The outer ring lies well outside the target so that every pixel is inside.
        x = i == 0 ? -20.0f : i == kCells ? 60.0f : x;
        y = j == 0 ? -20.0f : j == kCells ? 50.0f : y;
      }
      aGrid[j][i] = Vertex(x, y, 0, 0, 0x01010101);
    }
  }
  std::vector<hxTLVertex> aMesh;
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      const hxTLVertex& a = aGrid[j][i];
      const hxTLVertex& b = aGrid[j][i + 1];
      const hxTLVertex& c = aGrid[j + 1][i + 1];
      const hxTLVertex& d = aGrid[j + 1][i];
      // The mesh must not fold over itself, or overlaps would be the test's own doing.
      const auto Area = [](const hxTLVertex& p, const hxTLVertex& q, const hxTLVertex& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
      };
      const bool bMainDiagonal = (i + j) % 2 == 0;
      ASSERT_GT(bMainDiagonal ? Area(a, b, c) : Area(b, d, a), 0) << "cell " << i << "," << j;
      ASSERT_GT(bMainDiagonal ? Area(a, c, d) : Area(b, c, d), 0) << "cell " << i << "," << j;
      if (bMainDiagonal) {
        aMesh.insert(aMesh.end(), {a, b, c, a, c, d});
      } else {
        aMesh.insert(aMesh.end(), {b, a, d, b, d, c});
      }
    }
  }
  ASSERT_EQ(Draw(aMesh), D3D_OK);
  ExpectEachPixelOnce();
}

TEST_F(hxRasterCoverage, DegenerateAndFarTrianglesDrawNothing) {
  ShadeWithDiffuse();
  const std::vector<hxTLVertex> aCases[] = {
      {At(1, 1), At(5, 5), At(3, 3)},              // collinear
      {At(2, 2), At(2, 2), At(6, 6)},              // two equal vertices
      {At(1, 1), At(NAN, 4), At(6, 6)},            // not a position
      {At(1, 1), At(4e7f, 4), At(6, 6)},           // beyond the guard band
      {At(100, 100), At(120, 100), At(100, 120)},  // off the target
  };
  for (const std::vector<hxTLVertex>& aTriangle : aCases) {
    UseTarget(8, 8, 0);
    ASSERT_EQ(Draw(aTriangle), D3D_OK);
    std::ostringstream name;
    for (const hxTLVertex& v : aTriangle) name << " (" << v.x << "," << v.y << ")";
    EXPECT_EQ(Mask(), EmptyMask()) << "triangle" << name.str();
    EXPECT_EQ(m_device.PixelsWritten(), 0u) << "triangle" << name.str();
  }
}
