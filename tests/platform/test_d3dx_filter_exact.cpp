// The box mip filter against the literal mip chain, texel for texel on every level: every
// power-of-two size pair, random texels rich in 0x00 and 0xFF, and every combination of a set
// of channel values that covers the rounding cases.
#include <gtest/gtest.h>

#include <d3dx8.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hxTexture.h"
#include "vexLiteralPlasma.h"

// The largest side tried. The default run stops at 1024; the slow target goes on to 4096.
#ifndef VEX_FILTER_LARGEST_SIDE
#define VEX_FILTER_LARGEST_SIDE 1024
#endif

namespace {

// Each channel 0x00, 0xFF, their neighbours, or anything, so that extremes, carries and both
// parities meet in every position of a 2 x 2 block.
std::vector<std::uint32_t> RandomTexels(std::size_t nCount, std::uint32_t nSeed) {
  std::mt19937 random(nSeed);
  static constexpr std::uint8_t aEdges[] = {0x00, 0x01, 0xFE, 0xFF};
  std::vector<std::uint32_t> aTexels(nCount);
  for (std::uint32_t& nTexel : aTexels) {
    const std::uint32_t nBits = random();
    nTexel = 0;
    for (int nShift = 0; nShift < 32; nShift += 8) {
      const std::uint32_t nPick = random() % 8;
      const std::uint32_t nChannel = nPick < 4 ? aEdges[nPick] : (nBits >> nShift) & 0xFFu;
      nTexel |= nChannel << nShift;
    }
  }
  return aTexels;
}

// "" when the texture's chain, rebuilt from aTop, matches the literal one.
std::string FilterAndCompare(UINT nWidth, UINT nHeight, const std::vector<std::uint32_t>& aTop) {
  auto pTexture = hxTexture::Create(nWidth, nHeight, true);
  if (!pTexture) return "no texture";
  std::memcpy(pTexture->LevelPixels(0), aTop.data(), aTop.size() * sizeof(std::uint32_t));
  const HRESULT hr = D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_BOX);
  if (hr != D3D_OK) return "D3DXFilterTexture returned " + std::to_string(hr);
  for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
    if (pTexture->IsLocked(nLevel)) return "level " + std::to_string(nLevel) + " left locked";
  }
  return vexLiteralTextureMismatch(*pTexture, aTop, nWidth, nHeight, true);
}

}  // namespace

TEST(D3DXFilterTextureExact, EveryPowerOfTwoSizePairMatchesTheLiteralChain) {
  for (UINT nWidth = 1; nWidth <= VEX_FILTER_LARGEST_SIDE; nWidth *= 2) {
    for (UINT nHeight = 1; nHeight <= VEX_FILTER_LARGEST_SIDE; nHeight *= 2) {
      const std::vector<std::uint32_t> aTop =
          RandomTexels(std::size_t{nWidth} * nHeight, nWidth * 8192u + nHeight);
      EXPECT_EQ(FilterAndCompare(nWidth, nHeight, aTop), "") << nWidth << " x " << nHeight;
    }
  }
}

// Every ordered choice of four values from a set, in every channel: each 2 x 2 block of the top
// level holds one choice per channel, so all of them meet the filter at once. The set holds
// both ends, both parities at each end and in the middle, and sums that land on, just below
// and just above a rounding step.
TEST(D3DXFilterTextureExact, EveryCombinationOfEdgeValuesInEveryChannel) {
  static constexpr std::uint8_t aValues[] = {0,   1,   2,   3,   4,   5,   6,   7,
                                             63,  64,  65,  126, 127, 128, 129, 130,
                                             191, 192, 250, 251, 252, 253, 254, 255};
  constexpr std::uint32_t nValues = sizeof aValues;
  constexpr std::uint32_t nCombinations = nValues * nValues * nValues * nValues;
  // Four channels per block, each taking the next combination.
  constexpr std::uint32_t nBlocks = (nCombinations + 3) / 4;
  constexpr UINT nOutWidth = 512;
  constexpr UINT nOutHeight = (nBlocks + nOutWidth - 1) / nOutWidth;
  // The chain needs power-of-two sides.
  UINT nTopHeight = 1;
  while (nTopHeight < 2 * nOutHeight) nTopHeight *= 2;
  const UINT nTopWidth = 2 * nOutWidth;

  std::vector<std::uint32_t> aTop(std::size_t{nTopWidth} * nTopHeight, 0);
  for (std::uint32_t nCombination = 0; nCombination < nCombinations; ++nCombination) {
    const std::uint32_t nBlock = nCombination / 4;
    const int nShift = static_cast<int>(nCombination % 4) * 8;
    const std::size_t x = 2 * (nBlock % nOutWidth);
    const std::size_t y = 2 * (nBlock / nOutWidth);
    std::uint32_t nRest = nCombination;
    const std::size_t aAt[4] = {y * nTopWidth + x, y * nTopWidth + x + 1, (y + 1) * nTopWidth + x,
                                (y + 1) * nTopWidth + x + 1};
    for (const std::size_t nAt : aAt) {
      aTop[nAt] |= std::uint32_t{aValues[nRest % nValues]} << nShift;
      nRest /= nValues;
    }
  }
  EXPECT_EQ(FilterAndCompare(nTopWidth, nTopHeight, aTop), "");
}

// A level one texel high or wide averages pairs: every pair of byte values, in every channel,
// spread over levels of the longest side a texture may have.
TEST(D3DXFilterTextureExact, EveryPairOfValuesOnOneTexelHighAndWideLevels) {
  const UINT nLength = hxTexture::kMaxSide;
  // Each pair of texels holds four pairs of values, one per channel.
  const std::uint32_t nPairsPerTexture = nLength / 2 * 4;
  for (std::uint32_t nFirst = 0; nFirst < 65536; nFirst += nPairsPerTexture) {
    std::vector<std::uint32_t> aTop(nLength, 0);
    for (std::uint32_t n = 0; n < nPairsPerTexture; ++n) {
      const std::uint32_t nPair = nFirst + n;
      const std::size_t nAt = 2 * (n / 4);
      const int nShift = static_cast<int>(n % 4) * 8;
      aTop[nAt] |= (nPair & 0xFFu) << nShift;
      aTop[nAt + 1] |= ((nPair >> 8) & 0xFFu) << nShift;
    }
    EXPECT_EQ(FilterAndCompare(nLength, 1, aTop), "") << "one texel high, from pair " << nFirst;
    EXPECT_EQ(FilterAndCompare(1, nLength, aTop), "") << "one texel wide, from pair " << nFirst;
  }
}
