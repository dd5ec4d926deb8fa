// The generator's table-driven drawing against the literal pixel-by-pixel oracle: every pixel
// of every frame the same, on sizes that reach every drawing path and every lane width.
//
// The full set, every power-of-two pair from 1 x 1 to 4096 x 4096 over the whole 256-frame
// period, takes about three minutes of processor time (half a minute on eight threads) and is
// disabled in the ordinary run; run it with
//   test_plasma_exact --gtest_also_run_disabled_tests --gtest_filter='PlasmaExactFull.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CPlasmaRoutine.h"
#include "vexLiteralPlasma.h"

namespace {

// Entries 253 to 255 must never be shown; they hold colours no other entry has.
constexpr std::uint32_t kUnshown[3] = {0xDEAD0253u, 0xDEAD0254u, 0xDEAD0255u};

// Every colour different (and none the marker the tests fill buffers with), so a wrong index
// or a pair taken the wrong way round shows.
std::vector<std::uint32_t> TestPalette(std::uint32_t nSeed) {
  std::vector<std::uint32_t> aPalette(256);
  for (std::uint32_t k = 0; k < 253; ++k) {
    aPalette[k] = (k * 0x9E3779B1u + nSeed) ^ (k << 24) ^ k;
  }
  for (int n = 0; n < 3; ++n) aPalette[253 + n] = kUnshown[n];
  return aPalette;
}

BYTE Log2(std::uint32_t n) {
  BYTE nShift = 0;
  while ((std::uint32_t{1} << nShift) < n) ++nShift;
  return nShift;
}

// A generator and the oracle, both at the start of the animation.
struct Pair {
  CPlasmaRoutine plasma;
  vexLiteralPlasma oracle;
  std::uint32_t nWidth = 0;
  std::uint32_t nHeight = 0;
  std::vector<std::uint32_t> aPalette;

  Pair(std::uint32_t nW, std::uint32_t nH, std::uint32_t nSeed = 1)
      : nWidth(nW), nHeight(nH), aPalette(TestPalette(nSeed)) {
    plasma.SetPalette(reinterpret_cast<unsigned char*>(aPalette.data()));
    plasma.m_nWidth = nW;
    plasma.m_nHeight = nH;
    plasma.m_nWidthShift = Log2(nW);
    plasma.m_nHeightShift = Log2(nH);
    plasma.InitPlasma();
    oracle.SetSize(nW, nH);
    oracle.SetPalette(aPalette.data());
    oracle.Init();
  }

  // Moves both on by nFrames without drawing: the oracle draws them at 1 x 1 (its steps stay
  // those of Init, its phases move as in any frame) and the generator takes its phases.
  void Skip(int nFrames) {
    oracle.SetSize(1, 1);
    for (int n = 0; n < nFrames; ++n) oracle.Animate();
    oracle.SetSize(nWidth, nHeight);
    for (int n = 0; n < 6; ++n) plasma.m_aPhase[n] = static_cast<BYTE>(oracle.Phase(n));
  }

  // One frame of each; "" when they agree pixel for pixel and in their phases afterwards.
  std::string Frame(std::vector<DWORD>& aPixels) {
    const std::size_t nPixels = static_cast<std::size_t>(nWidth) * nHeight;
    aPixels.assign(nPixels, 0xA5A5A5A5u);
    std::string sPhases = PhaseText();
    plasma.Animate(aPixels.data());
    const std::vector<std::uint32_t> aExpected = oracle.Animate();
    for (std::size_t n = 0; n < nPixels; ++n) {
      if (aPixels[n] != aExpected[n]) {
        char aText[160];
        std::snprintf(
            aText, sizeof aText, "%ux%u at phases %s: pixel (%u, %u) is 0x%08X, expected 0x%08X",
            static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight), sPhases.c_str(),
            static_cast<unsigned>(n % nWidth), static_cast<unsigned>(n / nWidth),
            static_cast<unsigned>(aPixels[n]), static_cast<unsigned>(aExpected[n]));
        return aText;
      }
    }
    for (int n = 0; n < 6; ++n) {
      if (plasma.m_aPhase[n] != oracle.Phase(n)) {
        return std::to_string(nWidth) + "x" + std::to_string(nHeight) + " after phases " + sPhases +
               ": phase " + std::to_string(n) + " is " + std::to_string(plasma.m_aPhase[n]) +
               ", expected " + std::to_string(oracle.Phase(n));
      }
    }
    return "";
  }

  std::string PhaseText() const {
    std::string s;
    for (int n = 0; n < 6; ++n) s += (n ? "," : "") + std::to_string(plasma.m_aPhase[n]);
    return s;
  }
};

std::vector<std::uint32_t> PowersOfTwo(std::uint32_t nLargest) {
  std::vector<std::uint32_t> aSides;
  for (std::uint32_t n = 1; n <= nLargest; n *= 2) aSides.push_back(n);
  return aSides;
}

}  // namespace

// All 100 pairs up to 512 x 512, at the start of the animation, the frames after it, and a few
// phases further into the period.
TEST(PlasmaExact, EveryPairUpTo512AtSeveralPhases) {
  std::vector<DWORD> aPixels;
  for (std::uint32_t nW : PowersOfTwo(512)) {
    for (std::uint32_t nH : PowersOfTwo(512)) {
      Pair pair(nW, nH);
      // Frames 0, 1, 2, then 64, 131, 255.
      for (int nSkip : {0, 0, 0, 61, 66, 123}) {
        pair.Skip(nSkip);
        const std::string sDiff = pair.Frame(aPixels);
        ASSERT_EQ(sDiff, "");
      }
    }
  }
}

// The large sizes, square and far from square, a few frames each; beyond 4096 columns or
// 8192 rows the images are drawn in column lanes again, or pixel by pixel below 8 columns.
TEST(PlasmaExact, LargeSizes) {
  const std::uint32_t aSizes[][2] = {
      {1024, 1024}, {4096, 1024}, {1024, 4096}, {2048, 512}, {512, 2048}, {4096, 4096},
      {4096, 1},    {1, 4096},    {4096, 8},    {8, 4096},   {2048, 64},  {64, 2048},
      {1024, 8192}, {2048, 8192}, {8192, 64},   {65536, 4},  {256, 8192}, {8, 8192},
      {2, 8192},    {512, 8192},  {256, 16384}, {8, 16384},  {4, 16384}};
  std::vector<DWORD> aPixels;
  for (const auto& size : aSizes) {
    Pair pair(size[0], size[1]);
    const bool bHuge = size[0] * size[1] > (1u << 22);
    for (int nSkip : {0, 77, 100}) {
      pair.Skip(nSkip);
      ASSERT_EQ(pair.Frame(aPixels), "");
      if (bHuge) break;
    }
  }
}

// A whole period frame by frame, the phases checked after each, at a few sizes that take
// different paths: single columns from the palette, columns in pairs, and whole rows.
TEST(PlasmaExact, WholePeriod) {
  const std::uint32_t aSizes[][2] = {{8, 8}, {64, 32}, {128, 128}, {256, 256}, {1024, 64}};
  std::vector<DWORD> aPixels;
  for (const auto& size : aSizes) {
    Pair pair(size[0], size[1]);
    for (int nFrame = 0; nFrame < 256; ++nFrame) {
      ASSERT_EQ(pair.Frame(aPixels), "") << "frame " << nFrame;
    }
    EXPECT_EQ(pair.PhaseText(), "0,0,0,0,0,1") << size[0] << "x" << size[1];
  }
}

// Entries 253..255 are never shown, and every pixel is written, none outside the image.
TEST(PlasmaExact, PaletteTailNeverShownAndEveryPixelWritten) {
  constexpr DWORD kMarker = 0xA5A5A5A5u;
  constexpr DWORD kGuard = 0x5A5A5A5Au;
  constexpr std::size_t kGuardPixels = 64;
  const std::uint32_t aSizes[][2] = {{8, 1},     {16, 512},   {64, 64},   {128, 8},
                                     {256, 256}, {512, 1024}, {1024, 16}, {4096, 256}};
  for (const auto& size : aSizes) {
    Pair pair(size[0], size[1]);
    const std::size_t nPixels = static_cast<std::size_t>(size[0]) * size[1];
    std::vector<DWORD> aBuffer(nPixels + 2 * kGuardPixels, kGuard);
    DWORD* pImage = aBuffer.data() + kGuardPixels;
    for (int nFrame = 0; nFrame < 40; ++nFrame) {
      std::fill(pImage, pImage + nPixels, kMarker);
      pair.plasma.Animate(pImage);
      for (std::size_t n = 0; n < nPixels; ++n) {
        ASSERT_NE(pImage[n], kMarker) << size[0] << "x" << size[1] << " frame " << nFrame
                                      << ": pixel " << n << " not written";
        for (std::uint32_t nUnshown : kUnshown) {
          ASSERT_NE(pImage[n], nUnshown) << size[0] << "x" << size[1] << " pixel " << n;
        }
      }
      for (std::size_t n = 0; n < kGuardPixels; ++n) {
        ASSERT_EQ(aBuffer[n], kGuard) << size[0] << "x" << size[1] << ": write before image";
        ASSERT_EQ(aBuffer[kGuardPixels + nPixels + n], kGuard)
            << size[0] << "x" << size[1] << ": write after image";
      }
    }
  }
}

// Large frames may be written with aligned stores that bypass the cache; a buffer that is only
// as aligned as its pixels must get the same frame, and nothing outside it.
TEST(PlasmaExact, LargeFramesAtEveryPixelAlignment) {
  constexpr DWORD kGuard = 0x5A5A5A5Au;
  const std::uint32_t aSizes[][2] = {{1024, 4096}, {2048, 2048}, {4096, 1024}};
  for (const auto& size : aSizes) {
    Pair pair(size[0], size[1]);
    const std::size_t nPixels = static_cast<std::size_t>(size[0]) * size[1];
    std::vector<DWORD> aBuffer(nPixels + 8);
    for (std::size_t nOffset = 0; nOffset < 4; ++nOffset) {
      std::fill(aBuffer.begin(), aBuffer.end(), kGuard);
      pair.plasma.Animate(aBuffer.data() + nOffset);
      const std::vector<std::uint32_t> aExpected = pair.oracle.Animate();
      for (std::size_t n = 0; n < nPixels; ++n) {
        ASSERT_EQ(aBuffer[nOffset + n], aExpected[n])
            << size[0] << "x" << size[1] << " at offset " << nOffset << ": pixel " << n;
      }
      for (std::size_t n = 0; n < aBuffer.size(); ++n) {
        if (n < nOffset || n >= nOffset + nPixels) {
          ASSERT_EQ(aBuffer[n], kGuard) << n;
        }
      }
    }
  }
}

// The generator keeps colour pairs made from the palette; a new palette, whether given by
// SetPalette or written into m_aPalette, must show in the very next frame.
TEST(PlasmaExact, PaletteChangesShowInTheNextFrame) {
  std::vector<DWORD> aPixels;
  for (std::uint32_t nW : {64u, 128u, 256u, 1024u}) {
    Pair pair(nW, 64);
    ASSERT_EQ(pair.Frame(aPixels), "");

    pair.aPalette = TestPalette(77);
    pair.plasma.SetPalette(reinterpret_cast<unsigned char*>(pair.aPalette.data()));
    pair.oracle.SetPalette(pair.aPalette.data());
    ASSERT_EQ(pair.Frame(aPixels), "") << "after SetPalette";

    for (int k : {0, 1, 126, 251, 252}) pair.aPalette[k] ^= 0x00FF00FFu;
    for (int k = 0; k < 256; ++k) pair.plasma.m_aPalette[k] = pair.aPalette[k];
    pair.oracle.SetPalette(pair.aPalette.data());
    ASSERT_EQ(pair.Frame(aPixels), "") << "after writing m_aPalette";
  }
}

// The two drawings share their tables, so a generator whose height changes between frames
// must not take what one left behind for the other's: the colour pairs of the column lanes in
// particular are kept from frame to frame while the palette stays the same.
TEST(PlasmaExact, HeightChangesBetweenFrames) {
  const std::uint32_t aCases[][3] = {{256, 64, 2048}, {512, 256, 1024}, {16, 64, 1024}};
  std::vector<DWORD> aPixels;
  for (const auto& sizes : aCases) {
    Pair pair(sizes[0], sizes[1]);
    for (int nTurn = 0; nTurn < 5; ++nTurn) {
      const std::uint32_t nH = sizes[1 + nTurn % 2];
      pair.nHeight = nH;
      pair.plasma.m_nHeight = nH;
      pair.plasma.m_nHeightShift = Log2(nH);
      pair.oracle.SetSize(sizes[0], nH);
      ASSERT_EQ(pair.Frame(aPixels), "") << "turn " << nTurn;
    }
  }
}

// A copy draws on by itself, also after the generator it was copied from is gone.
TEST(PlasmaExact, CopiesDrawOnTheirOwn) {
  std::vector<DWORD> aPixels;
  for (std::uint32_t nW : {64u, 256u, 2048u}) {
    auto* pFirst = new Pair(nW, 128);
    ASSERT_EQ(pFirst->Frame(aPixels), "");
    Pair second = *pFirst;
    delete pFirst;
    for (int nFrame = 0; nFrame < 3; ++nFrame) ASSERT_EQ(second.Frame(aPixels), "");
  }
}

namespace {

// The frame the algorithm gives for a generator's present state, whatever its steps: the
// oracle's reading, pixel by pixel, but over the generator's own members.
std::vector<DWORD> FrameFromState(const CPlasmaRoutine& plasma) {
  const std::uint32_t nW = plasma.m_nWidth, nH = plasma.m_nHeight;
  const unsigned sW = plasma.m_nWidthShift, sH = plasma.m_nHeightShift;
  auto cos = [&](std::uint32_t k) {
    return static_cast<std::uint32_t>(plasma.m_aCosTable[k % 256]);
  };
  std::vector<DWORD> aFrame(static_cast<std::size_t>(nW) * nH);
  std::uint32_t r2 = plasma.m_aPhase[2], r3 = plasma.m_aPhase[3];
  for (std::uint32_t i = 0; i < nH; ++i) {
    std::uint32_t c0 = plasma.m_aPhase[0], c1 = plasma.m_aPhase[1];
    for (std::uint32_t j = 0; j < nW; ++j) {
      const std::uint32_t u = j + ((cos(((i * 256u) >> sH) + plasma.m_aPhase[4]) << sW) >> 8);
      const std::uint32_t v = i + ((cos(((u * 256u) >> sW) + plasma.m_aPhase[5]) << sH) >> 8);
      aFrame[static_cast<std::size_t>(v % nH) * nW + u % nW] =
          plasma.m_aPalette[cos(c0) + cos(c1) + cos(r2) + cos(r3)];
      c0 = (c0 + static_cast<std::uint32_t>(plasma.m_aSpatialStep[0])) % 256u;
      c1 = (c1 + static_cast<std::uint32_t>(plasma.m_aSpatialStep[2])) % 256u;
    }
    r2 = (r2 + static_cast<std::uint32_t>(plasma.m_aSpatialStep[1])) % 256u;
    r3 = (r3 + static_cast<std::uint32_t>(plasma.m_aSpatialStep[0])) % 256u;
  }
  return aFrame;
}

}  // namespace

// Steps written by the owner after InitPlasma: column terms that jump further than the colour
// pairs reach, and odd steps; the frame is still the one the algorithm gives.
TEST(PlasmaExact, StepsChangedByTheOwner) {
  const int aSteps[][3] = {{40, 4, 1}, {3, 4, 90}, {-1, 7, 5}, {255, 129, 2}, {0, 0, 0}};
  for (std::uint32_t nW : {16u, 128u, 256u, 1024u}) {
    for (const auto& steps : aSteps) {
      Pair pair(nW, 64);
      for (int n = 0; n < 3; ++n) pair.plasma.m_aSpatialStep[n] = steps[n];
      for (int nFrame = 0; nFrame < 3; ++nFrame) {
        const std::vector<DWORD> aExpected = FrameFromState(pair.plasma);
        std::vector<DWORD> aPixels(aExpected.size(), 0xA5A5A5A5u);
        pair.plasma.Animate(aPixels.data());
        for (std::size_t n = 0; n < aPixels.size(); ++n) {
          ASSERT_EQ(aPixels[n], aExpected[n])
              << nW << "x64, steps " << steps[0] << " " << steps[1] << " " << steps[2] << ", frame "
              << nFrame << ", pixel " << n;
        }
      }
    }
  }
}

// The full set: every power-of-two pair from 1 x 1 to 4096 x 4096, every frame of the 256-frame
// period, pixel for pixel and phase for phase. Large sizes are split into runs of frames that
// start where the oracle skips to, and the runs are shared out over threads.
TEST(PlasmaExactFull, DISABLED_EveryPairEveryFrame) {
  struct Run {
    std::uint32_t nWidth, nHeight;
    int nFirst, nCount;
  };
  std::vector<Run> aRuns;
  for (std::uint32_t nW : PowersOfTwo(4096)) {
    for (std::uint32_t nH : PowersOfTwo(4096)) {
      const std::uint64_t nPixels = std::uint64_t{nW} * nH;
      const int nPerRun = static_cast<int>(std::max<std::uint64_t>(
          1, std::min<std::uint64_t>(256, (std::uint64_t{1} << 26) / nPixels)));
      for (int nFirst = 0; nFirst < 256; nFirst += nPerRun) {
        aRuns.push_back({nW, nH, nFirst, std::min(nPerRun, 256 - nFirst)});
      }
    }
  }
  // The largest first, so that no thread is left with one at the end.
  std::sort(aRuns.begin(), aRuns.end(), [](const Run& a, const Run& b) {
    return std::uint64_t{a.nWidth} * a.nHeight * a.nCount >
           std::uint64_t{b.nWidth} * b.nHeight * b.nCount;
  });

  std::atomic<std::size_t> nNext{0};
  std::atomic<std::uint64_t> nCompared{0};
  std::mutex mutex;
  std::vector<std::string> aFailures;
  const auto Work = [&] {
    std::vector<DWORD> aPixels;
    for (std::size_t n = nNext++; n < aRuns.size(); n = nNext++) {
      const Run& run = aRuns[n];
      Pair pair(run.nWidth, run.nHeight);
      pair.Skip(run.nFirst);
      for (int nFrame = 0; nFrame < run.nCount; ++nFrame) {
        const std::string sDiff = pair.Frame(aPixels);
        if (!sDiff.empty()) {
          const std::lock_guard<std::mutex> lock(mutex);
          aFailures.push_back(sDiff);
          break;
        }
      }
      nCompared += std::uint64_t{run.nWidth} * run.nHeight * run.nCount;
    }
  };
  const unsigned nThreads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> aThreads;
  for (unsigned n = 0; n < nThreads; ++n) aThreads.emplace_back(Work);
  for (std::thread& thread : aThreads) thread.join();

  EXPECT_EQ(nCompared.load(), std::uint64_t{8191} * 8191 * 256) << "pixels compared";
  for (const std::string& sFailure : aFailures) ADD_FAILURE() << sFailure;
}
