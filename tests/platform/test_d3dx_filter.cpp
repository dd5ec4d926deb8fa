// The box mip filter on the host's textures.
#include <gtest/gtest.h>

#include <d3dx8.h>

#include <random>

#include "hxKernelControl.h"
#include "hxTexture.h"

namespace {

// What a level below must hold: each channel the rounded mean of the texels it covers.
DWORD ExpectedTexel(const hxTexture& texture, UINT nLevel, UINT x, UINT y) {
  // nLevel must be at least 1, as the expected value comes from the level above.
  const UINT nUpW = texture.LevelWidth(nLevel - 1), nUpH = texture.LevelHeight(nLevel - 1);
  const DWORD* pUp = texture.LevelPixels(nLevel - 1);
  // A side that has shrunk to 1 is no longer halved. In a 256 x 4 texture, level 3 (32 x 1) is
  // made from level 2 (64 x 1), so its texel (5, 0) covers columns 10 and 11 of a single row.
  const UINT nSpanX = nUpW > 1 ? 2 : 1, nSpanY = nUpH > 1 ? 2 : 1;
  DWORD nResult = 0;
  for (int nShift = 0; nShift < 32; nShift += 8) {
    double fSum = 0;
    for (UINT dy = 0; dy < nSpanY; ++dy)
      for (UINT dx = 0; dx < nSpanX; ++dx)
        fSum += (pUp[(y * nSpanY + dy) * nUpW + x * nSpanX + dx] >> nShift) & 0xFFu;
    // Adding 0.5 before the cast truncates rounds halves up: a sum of 6 over four texels is 1.5
    // and gives 2, a sum of 5 is 1.25 and gives 1. The largest mean, 255, stays 255, so no channel
    // spills into the next.
    nResult |= static_cast<DWORD>(fSum / (nSpanX * nSpanY) + 0.5) << nShift;
  }
  return nResult;
}

// Compares each level with the one above it as the texture holds it, not with a chain computed
// from the top, so a wrong level is reported where it first goes wrong. The fatal assertion leaves
// only this helper; the calling test carries on.
void ExpectBoxChain(const hxTexture& texture, UINT nFirstRebuilt) {
  for (UINT nLevel = nFirstRebuilt; nLevel < texture.LevelCount(); ++nLevel) {
    for (UINT y = 0; y < texture.LevelHeight(nLevel); ++y) {
      for (UINT x = 0; x < texture.LevelWidth(nLevel); ++x) {
        ASSERT_EQ(texture.LevelPixels(nLevel)[y * texture.LevelWidth(nLevel) + x],
                  ExpectedTexel(texture, nLevel, x, y))
            << texture.LevelWidth(0) << " x " << texture.LevelHeight(0) << ", level " << nLevel
            << " (" << x << ", " << y << ")";
      }
    }
  }
}

// The standard fixes mt19937's sequence for a seed, so a failure repeats with the same texels.
void FillRandom(hxTexture& texture, UINT nLevel, unsigned nSeed) {
  std::mt19937 random(nSeed);
  DWORD* pPixels = texture.LevelPixels(nLevel);
  for (UINT n = 0; n < texture.LevelWidth(nLevel) * texture.LevelHeight(nLevel); ++n)
    pPixels[n] = static_cast<DWORD>(random());
}

}  // namespace

TEST(D3DXFilterTexture, BoxChainsForSquareAndNonSquareTextures) {
  // nLevels is a full chain down to 1 x 1, set by the longer side: 256 halves eight times, which
  // makes 9 levels.
  const struct {
    UINT nWidth, nHeight, nLevels;
  } aRows[] = {{8, 8, 4}, {256, 4, 9}, {4, 256, 9}, {1, 8, 4}, {8, 1, 4}, {2, 2, 2}, {1, 1, 1}};
  for (const auto& row : aRows) {
    auto pTexture = hxTexture::Create(row.nWidth, row.nHeight, true);
    ASSERT_NE(pTexture, nullptr);
    ASSERT_EQ(pTexture->LevelCount(), row.nLevels) << row.nWidth << " x " << row.nHeight;
    FillRandom(*pTexture, 0, row.nWidth * 1000 + row.nHeight);
    EXPECT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    ExpectBoxChain(*pTexture, 1);
    for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel)
      EXPECT_FALSE(pTexture->IsLocked(nLevel)) << "level " << nLevel << " left locked";
  }
}

TEST(D3DXFilterTexture, RoundsHalvesUp) {
  auto pTexture = hxTexture::Create(2, 2, true);
  ASSERT_NE(pTexture, nullptr);
  // Channel means: alpha 254.75, red 0.25, green and blue 0.5.
  DWORD* pTop = pTexture->LevelPixels(0);
  pTop[0] = 0xFE000000u;
  pTop[1] = 0xFF000000u;
  pTop[2] = 0xFF000001u | 0x00000100u;
  pTop[3] = 0xFF010101u;
  ASSERT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  // alpha (254+255+255+255)/4 = 254.75 -> 255; red 1/4 -> 0; green 2/4 -> 1; blue 2/4 -> 1.
  EXPECT_EQ(pTexture->LevelPixels(1)[0], 0xFF000101u);

  // One texel high, so the mean is over two texels: (1 + 2) / 2. Dividing by four would give 0.75,
  // which rounds to 1, and the check would catch it.
  auto pWide = hxTexture::Create(2, 1, true);
  pWide->LevelPixels(0)[0] = 0x00000001u;
  pWide->LevelPixels(0)[1] = 0x00000002u;
  ASSERT_EQ(D3DXFilterTexture(pWide.get(), nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(pWide->LevelPixels(1)[0], 0x00000002u) << "1.5 rounds to 2";
}

TEST(D3DXFilterTexture, SourceLevelAndRefusals) {
  auto pTexture = hxTexture::Create(16, 16, true);
  ASSERT_NE(pTexture, nullptr);
  FillRandom(*pTexture, 0, 1);
  // Level 1 gets noise unrelated to level 0, so the levels below can match only if they are built
  // from level 1.
  FillRandom(*pTexture, 1, 2);
  const DWORD nTopBefore = pTexture->LevelPixels(0)[0];
  const DWORD nLevel1Before = pTexture->LevelPixels(1)[0];
  ASSERT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 1, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(pTexture->LevelPixels(0)[0], nTopBefore);
  EXPECT_EQ(pTexture->LevelPixels(1)[0], nLevel1Before) << "the source level stays";
  // Starts at 2 because level 1 is the source here and is not the box mean of level 0.
  ExpectBoxChain(*pTexture, 2);

  const DWORD nLevel2 = pTexture->LevelPixels(2)[0];
  // With a new top level, a refused call that still rebuilt the chain would show in level 2.
  FillRandom(*pTexture, 0, 3);
  EXPECT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_POINT), D3DERR_INVALIDCALL);
  // A 16 x 16 chain has levels 0 to 4, so 5 is the first index out of range.
  EXPECT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 5, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXFilterTexture(nullptr, nullptr, 0, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
  EXPECT_EQ(pTexture->LevelPixels(2)[0], nLevel2) << "a refused call changes nothing";

  // A level that is locked elsewhere stops the filter cleanly.
  D3DLOCKED_RECT locked;
  // Level 3 is one that a filter from level 0 has to write, so it can't finish while the test
  // holds this lock.
  ASSERT_EQ(pTexture->Lock(3, &locked, nullptr), D3D_OK);
  EXPECT_EQ(D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
  // The test gives back its own lock first, so a level still locked in the loop below would have
  // been left so by the filter.
  ASSERT_EQ(pTexture->Unlock(3), D3D_OK);
  for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel)
    EXPECT_FALSE(pTexture->IsLocked(nLevel)) << "level " << nLevel;

  // Without a chain there is nothing to rebuild.
  auto pSingle = hxTexture::Create(16, 16, false);
  EXPECT_EQ(D3DXFilterTexture(pSingle.get(), nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
}
