// The plasma generator: its table, its animation and its coverage of the image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CPlasmaRoutine.h"
#include "vexaBaseEffect.h"

namespace {

// A generator with palette entry k holding the value k, sized W x H.
CPlasmaRoutine MakeIndexed(DWORD nWidth, DWORD nHeight) {
  CPlasmaRoutine plasma;
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = k;
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours));
  plasma.m_nWidth = nWidth;
  plasma.m_nHeight = nHeight;
  BYTE nShift = 0;
  while (nWidth > 1u) nWidth >>= 1, ++nShift;
  plasma.m_nWidthShift = nShift;
  nShift = 0;
  while (nHeight > 1u) nHeight >>= 1, ++nShift;
  plasma.m_nHeightShift = nShift;
  return plasma;
}

std::vector<int> Phases(const CPlasmaRoutine& plasma) {
  return std::vector<int>(plasma.m_aPhase, plasma.m_aPhase + 6);
}

}  // namespace

TEST(PlasmaRoutine, DefaultsBeforeInit) {
  CPlasmaRoutine plasma;
  EXPECT_EQ(plasma.m_bInitialised, 0);
  EXPECT_EQ(plasma.m_bPaletteSet, 0);
  EXPECT_EQ(plasma.m_nPaletteSize, 256);
  EXPECT_EQ(plasma.m_nWidth, 64u);
  EXPECT_EQ(plasma.m_nHeight, 64u);
  EXPECT_EQ(plasma.m_nWidthShift, 6);
  EXPECT_EQ(plasma.m_nHeightShift, 6);
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(plasma.m_aPalette[k], 0xFFFFFFFFu) << "palette entry " << k;
    ASSERT_EQ(plasma.m_aCosTable[k], 0) << "table entry " << k;
  }
}

TEST(PlasmaRoutine, InitNeedsPaletteAndRunsOnce) {
  CPlasmaRoutine plasma;
  EXPECT_EQ(plasma.InitPlasma(), 0);
  EXPECT_EQ(plasma.m_bInitialised, 0);
  EXPECT_EQ(plasma.m_aCosTable[0], 0) << "a refused init must not build the table";

  plasma = MakeIndexed(8, 8);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  std::vector<DWORD> aPixels(64);
  plasma.Animate(aPixels.data());
  const std::vector<int> aAfterOne = Phases(plasma);
  EXPECT_EQ(plasma.InitPlasma(), 1);
  EXPECT_EQ(Phases(plasma), aAfterOne) << "a second init must leave the animation running";
}

TEST(PlasmaRoutine, CosineTable) {
  CPlasmaRoutine plasma = MakeIndexed(8, 8);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  const BYTE* aTable = plasma.m_aCosTable;
  const struct {
    int k;
    int nValue;
  } aRows[] = {{0, 63}, {1, 63}, {11, 62}, {64, 32}, {127, 0}, {128, 0}, {192, 31}, {255, 63}};
  for (const auto& row : aRows) EXPECT_EQ(aTable[row.k], row.nValue) << "k = " << row.k;

  int nZeros = 0, nTops = 0;
  for (int k = 0; k < 256; ++k) {
    ASSERT_LE(aTable[k], 63) << "k = " << k;
    nZeros += aTable[k] == 0;
    nTops += aTable[k] == 63;
  }
  EXPECT_EQ(nZeros, 21);
  EXPECT_EQ(nTops, 21);
  // The table is symmetric except where rounding of 32 +- 1e-14 splits the pair 64 / 192.
  for (int k = 1; k < 256; ++k) {
    if (k == 64 || k == 192) continue;
    EXPECT_EQ(aTable[k], aTable[256 - k]) << "k = " << k;
  }
  // Every entry is the double-precision value, truncated, with cos(0)'s 64 held at 63. On
  // x86-64 doubles are SSE2 doubles, so this is the computation the table is defined by.
  for (int k = 0; k < 256; ++k) {
    const volatile double fAngleStep = 0.02454369260617026;
    const int nExact = static_cast<int>((std::cos(k * fAngleStep) + 1.0) * 32.0);
    EXPECT_EQ(aTable[k], nExact > 63 ? 63 : nExact) << "k = " << k;
  }
}

TEST(PlasmaRoutine, FirstFrameEightByEight) {
  CPlasmaRoutine plasma = MakeIndexed(8, 8);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  std::vector<DWORD> aPixels(64, 0xDEADBEEFu);
  plasma.Animate(aPixels.data());
  const std::vector<DWORD> aRow0(aPixels.begin(), aPixels.begin() + 8);
  const std::vector<DWORD> aRow1(aPixels.begin() + 8, aPixels.begin() + 16);
  EXPECT_EQ(aRow0, (std::vector<DWORD>{72, 135, 189, 189, 189, 126, 72, 72}));
  EXPECT_EQ(aRow1, (std::vector<DWORD>{189, 252, 72, 72, 72, 9, 189, 189}));
}

TEST(PlasmaRoutine, StepsScaleWithWidthOnly) {
  const struct {
    DWORD nWidth;
    int s0, s1, s2;
  } aRows[] = {{1, 768, 1024, 256}, {2, 384, 512, 128}, {4, 192, 256, 64},
               {8, 96, 128, 32},    {16, 48, 64, 16},   {64, 12, 16, 4},
               {128, 6, 8, 2},      {256, 3, 4, 1},     {512, 3, 4, 1}};
  for (const auto& row : aRows) {
    for (DWORD nHeight : {1u, 64u, 1024u}) {
      CPlasmaRoutine plasma = MakeIndexed(row.nWidth, nHeight);
      ASSERT_EQ(plasma.InitPlasma(), 1);
      EXPECT_EQ(plasma.m_aSpatialStep[0], row.s0) << "W = " << row.nWidth << " H = " << nHeight;
      EXPECT_EQ(plasma.m_aSpatialStep[1], row.s1) << "W = " << row.nWidth << " H = " << nHeight;
      EXPECT_EQ(plasma.m_aSpatialStep[2], row.s2) << "W = " << row.nWidth << " H = " << nHeight;
    }
  }
}

TEST(PlasmaRoutine, PhaseSequenceAndPeriod) {
  CPlasmaRoutine plasma = MakeIndexed(16, 4);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  EXPECT_EQ(Phases(plasma), (std::vector<int>{0, 0, 0, 0, 0, 1}));
  std::vector<DWORD> aPixels(64);
  const std::vector<std::vector<int>> aExpected = {
      {252, 3, 254, 1, 3, 254}, {248, 6, 252, 2, 6, 251}, {244, 9, 250, 3, 9, 248}};
  for (const auto& aPhases : aExpected) {
    plasma.Animate(aPixels.data());
    EXPECT_EQ(Phases(plasma), aPhases);
  }
  const std::vector<DWORD> aFirstFrame = [] {
    CPlasmaRoutine fresh = MakeIndexed(16, 4);
    fresh.InitPlasma();
    std::vector<DWORD> aFrame(64);
    fresh.Animate(aFrame.data());
    return aFrame;
  }();
  for (int nCall = 3; nCall < 256; ++nCall) {
    plasma.Animate(aPixels.data());
    if (nCall < 255) {
      EXPECT_NE(Phases(plasma), (std::vector<int>{0, 0, 0, 0, 0, 1})) << "after " << nCall + 1;
    }
  }
  EXPECT_EQ(Phases(plasma), (std::vector<int>{0, 0, 0, 0, 0, 1}));
  plasma.Animate(aPixels.data());
  EXPECT_EQ(aPixels, aFirstFrame) << "call 257 must repeat the first frame";
}

// Every pixel is written in every frame, and nothing outside the image is touched.
TEST(PlasmaRoutine, CoversEveryPixelForAllPowerOfTwoSizes) {
  constexpr DWORD kMarker = 0xA5A5A5A5u;  // no palette entry holds it
  constexpr DWORD kGuard = 0x5A5A5A5Au;
  constexpr std::size_t kGuardPixels = 64;
  for (DWORD nWidth = 1; nWidth <= 512; nWidth *= 2) {
    for (DWORD nHeight = 1; nHeight <= 512; nHeight *= 2) {
      CPlasmaRoutine plasma = MakeIndexed(nWidth, nHeight);
      ASSERT_EQ(plasma.InitPlasma(), 1);
      const std::size_t nPixels = static_cast<std::size_t>(nWidth) * nHeight;
      std::vector<DWORD> aBuffer(nPixels + 2 * kGuardPixels, kGuard);
      DWORD* pImage = aBuffer.data() + kGuardPixels;
      for (int nFrame = 0; nFrame < 256; ++nFrame) {
        std::fill(pImage, pImage + nPixels, kMarker);
        plasma.Animate(pImage);
        for (std::size_t n = 0; n < nPixels; ++n) {
          ASSERT_NE(pImage[n], kMarker) << nWidth << " x " << nHeight << ", frame " << nFrame
                                        << ": pixel " << n << " not written";
          ASSERT_LE(pImage[n], 252u) << nWidth << " x " << nHeight << ", pixel " << n;
        }
        for (std::size_t n = 0; n < kGuardPixels; ++n) {
          ASSERT_EQ(aBuffer[n], kGuard) << nWidth << " x " << nHeight << ": write before image";
          ASSERT_EQ(aBuffer[kGuardPixels + nPixels + n], kGuard)
              << nWidth << " x " << nHeight << ": write after image";
        }
      }
    }
  }
}

TEST(PlasmaRoutine, NarrowImages) {
  // With W = 4 the row step is 256, a whole turn: every row has the same row phases, so
  // before the warp each row of colours is the same. W = 1: nothing moves across the image.
  for (DWORD nWidth : {1u, 4u}) {
    CPlasmaRoutine plasma = MakeIndexed(nWidth, 8);
    ASSERT_EQ(plasma.InitPlasma(), 1);
    EXPECT_EQ(static_cast<BYTE>(plasma.m_aSpatialStep[1]), 0) << "W = " << nWidth;
  }
  CPlasmaRoutine plasma = MakeIndexed(1, 8);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  EXPECT_EQ(static_cast<BYTE>(plasma.m_aSpatialStep[0]), 0);
  EXPECT_EQ(static_cast<BYTE>(plasma.m_aSpatialStep[2]), 0);
  std::vector<DWORD> aPixels(8);
  plasma.Animate(aPixels.data());
  // All four colour phases are 0 on every row, so every source pixel has colour 4 x 63.
  for (DWORD nColour : aPixels) EXPECT_EQ(nColour, 252u);
}

TEST(PlasmaRoutine, EmptyImagesStillAdvance) {
  // H = 0 (and W = 0, which also must not divide by zero) write nothing but animate on.
  for (auto size : {std::pair<DWORD, DWORD>{8, 0}, {0, 8}, {0, 0}}) {
    CPlasmaRoutine plasma = MakeIndexed(size.first, size.second);
    ASSERT_EQ(plasma.InitPlasma(), 1);
    DWORD nSentinel = 0x12345678u;
    plasma.Animate(&nSentinel);
    EXPECT_EQ(nSentinel, 0x12345678u) << size.first << " x " << size.second;
    EXPECT_EQ(Phases(plasma), (std::vector<int>{252, 3, 254, 1, 3, 254}))
        << size.first << " x " << size.second;
  }
}

TEST(PlasmaRoutine, PaletteChangeTakesEffectNextFrame) {
  CPlasmaRoutine plasma = MakeIndexed(8, 8);
  ASSERT_EQ(plasma.InitPlasma(), 1);
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0xFF000000u | (k << 8);
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours));
  std::vector<DWORD> aPixels(64);
  plasma.Animate(aPixels.data());
  EXPECT_EQ(aPixels[9], 0xFF000000u | (252u << 8));
}

// The period the module declares is the generator's: after that many frames every size shows
// its first frame again, and no frame before it does (so a loop of that length is the
// shortest seamless one).
TEST(PlasmaRoutine, RepeatsAfterTheDeclaredPeriodAndNotBefore) {
  const UINT nPeriod = GetAnimationPeriod();
  ASSERT_GT(nPeriod, 0u);
  const DWORD aSizes[][2] = {{1, 1}, {2, 2}, {8, 512}, {512, 8}, {256, 256}};
  for (const auto& size : aSizes) {
    CPlasmaRoutine plasma = MakeIndexed(size[0], size[1]);
    ASSERT_EQ(plasma.InitPlasma(), 1);
    std::vector<DWORD> aFirst(size[0] * size[1]), aFrame(aFirst.size());
    plasma.Animate(aFirst.data());
    const std::vector<int> aFirstPhases = Phases(plasma);
    for (UINT k = 1; k < nPeriod; ++k) {
      plasma.Animate(aFrame.data());
      if (size[0] * size[1] >= 64) {
        ASSERT_NE(aFrame, aFirst) << size[0] << "x" << size[1] << " repeats after " << k;
      }
      ASSERT_NE(Phases(plasma), aFirstPhases) << "phases repeat after " << k;
    }
    plasma.Animate(aFrame.data());
    EXPECT_EQ(aFrame, aFirst) << size[0] << "x" << size[1];
    EXPECT_EQ(Phases(plasma), aFirstPhases);
  }
}
