// A long, seeded run of many plasma effects living side by side, under a clock that jumps,
// stalls and runs backwards: every image update must be the literal generator's next frame.
// Also the literal generator itself, against the published values and the module's generator.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CPlasmaRoutine.h"
#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "vexEffectFixture.h"
#include "vexLiteralPlasma.h"

namespace {

// splitmix64: the same sequence on every platform and standard library.
class SoakRandom {
 public:
  explicit SoakRandom(std::uint64_t nSeed) : m_nState(nSeed) {}
  std::uint32_t Next() {
    m_nState += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = m_nState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  double Unit() { return Next() / 4294967296.0; }

 private:
  std::uint64_t m_nState;
};

std::vector<std::uint32_t> IndexPalette() {
  std::vector<std::uint32_t> aPalette(256);
  for (std::uint32_t k = 0; k < 256; ++k) aPalette[k] = k;
  return aPalette;
}

// A module generator of W x H over the palette, initialised.
void StartRoutine(CPlasmaRoutine& plasma, std::uint32_t nWidth, std::uint32_t nHeight,
                  std::vector<std::uint32_t> aPalette) {
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aPalette.data()));
  plasma.m_nWidth = nWidth;
  plasma.m_nHeight = nHeight;
  BYTE nShift = 0;
  while ((1u << nShift) < nWidth) ++nShift;
  plasma.m_nWidthShift = nShift;
  nShift = 0;
  while ((1u << nShift) < nHeight) ++nShift;
  plasma.m_nHeightShift = nShift;
  ASSERT_EQ(plasma.InitPlasma(), 1);
}

vexLiteralPlasma StartOracle(std::uint32_t nWidth, std::uint32_t nHeight,
                             const std::vector<std::uint32_t>& aPalette) {
  vexLiteralPlasma oracle;
  oracle.SetSize(nWidth, nHeight);
  oracle.SetPalette(aPalette.data());
  oracle.Init();
  return oracle;
}

std::vector<int> Phases(const vexLiteralPlasma& oracle) {
  std::vector<int> aPhases;
  for (int n = 0; n < 6; ++n) aPhases.push_back(oracle.Phase(n));
  return aPhases;
}

}  // namespace

// The oracle is only worth trusting if it reproduces the generator's documented values: the
// telling table entries, the first rows of an 8 x 8 frame and the phases frame by frame.
TEST(LiteralPlasma, ReproducesThePublishedValues) {
  vexLiteralPlasma oracle = StartOracle(8, 8, IndexPalette());
  const int aTelling[][2] = {{0, 63},  {1, 63},  {11, 62},  {64, 32},
                             {127, 0}, {128, 0}, {192, 31}, {255, 63}};
  for (const auto& row : aTelling) EXPECT_EQ(oracle.CosEntry(row[0]), row[1]) << "k " << row[0];
  int nZeros = 0, nTops = 0;
  for (int k = 0; k < 256; ++k) {
    nZeros += oracle.CosEntry(k) == 0;
    nTops += oracle.CosEntry(k) == 63;
    if (k >= 1 && k != 64 && k != 192) {
      EXPECT_EQ(oracle.CosEntry(k), oracle.CosEntry(256 - k)) << "k " << k;
    }
  }
  EXPECT_EQ(nZeros, 21);
  EXPECT_EQ(nTops, 21);

  const std::vector<std::uint32_t> aFrame = oracle.Animate();
  EXPECT_EQ(std::vector<std::uint32_t>(aFrame.begin(), aFrame.begin() + 8),
            (std::vector<std::uint32_t>{72, 135, 189, 189, 189, 126, 72, 72}));
  EXPECT_EQ(std::vector<std::uint32_t>(aFrame.begin() + 8, aFrame.begin() + 16),
            (std::vector<std::uint32_t>{189, 252, 72, 72, 72, 9, 189, 189}));

  EXPECT_EQ(Phases(oracle), (std::vector<int>{252, 3, 254, 1, 3, 254}));
  oracle.Animate();
  EXPECT_EQ(Phases(oracle), (std::vector<int>{248, 6, 252, 2, 6, 251}));
  oracle.Animate();
  EXPECT_EQ(Phases(oracle), (std::vector<int>{244, 9, 250, 3, 9, 248}));
  for (int n = 3; n < 256; ++n) oracle.Animate();
  EXPECT_EQ(Phases(oracle), (std::vector<int>{0, 0, 0, 0, 0, 1}));
}

// Two readings of the same algorithm, written apart: they must agree pixel for pixel, on
// every size class the step scaling distinguishes, past a full cycle of the phases.
TEST(LiteralPlasma, AgreesWithThePlasmaRoutine) {
  std::vector<std::uint32_t> aPalette(256);
  for (std::uint32_t k = 0; k < 256; ++k) aPalette[k] = 0x10000u * k + (k ^ 0x5Au);
  constexpr std::uint32_t kMarker = 0xDEADBEEFu;  // no palette colour
  const std::uint32_t aSizes[][2] = {{1, 1},   {1, 8},   {8, 1},   {2, 2},   {4, 16},
                                     {16, 4},  {8, 8},   {32, 16}, {16, 64}, {64, 64},
                                     {128, 2}, {256, 4}, {512, 2}, {2, 256}};
  for (const auto& size : aSizes) {
    const std::uint32_t nW = size[0], nH = size[1];
    SCOPED_TRACE(std::to_string(nW) + " x " + std::to_string(nH));
    CPlasmaRoutine plasma;
    StartRoutine(plasma, nW, nH, aPalette);
    vexLiteralPlasma oracle = StartOracle(nW, nH, aPalette);
    for (int k = 0; k < 256; ++k) {
      ASSERT_EQ(plasma.m_aCosTable[k], oracle.CosEntry(k)) << "table entry " << k;
    }
    const int nFrames = nW * nH <= 256 ? 260 : 12;
    for (int nFrame = 0; nFrame < nFrames; ++nFrame) {
      std::vector<DWORD> aPixels(static_cast<std::size_t>(nW) * nH, kMarker);
      plasma.Animate(aPixels.data());
      const std::vector<std::uint32_t> aExpected = oracle.Animate();
      for (std::size_t n = 0; n < aPixels.size(); ++n) {
        ASSERT_EQ(aPixels[n], aExpected[n])
            << "frame " << nFrame << " pixel (" << n % nW << ", " << n / nW << ")";
      }
      for (int n = 0; n < 6; ++n) {
        ASSERT_EQ(plasma.m_aPhase[n], oracle.Phase(n)) << "frame " << nFrame << " phase " << n;
      }
    }
  }
}

namespace {

// The soak's palettes: the fixture's pal.bmp (8 palettes), a 24-bit and a 32-bit TGA.
struct PaletteChoice {
  const char* pFile;
  int nIndex;
};
const PaletteChoice kPalettes[] = {{"pal.bmp", 1},   {"pal.bmp", 5},   {"PAL.BMP", 8},
                                   {"ember.tga", 1}, {"ember.tga", 3}, {"veil.tga", 2}};

std::uint32_t PaletteColour(const std::string& sFile, int p, int n) {
  const auto b = static_cast<std::uint32_t>(n);
  if (sFile == "pal.bmp" || sFile == "PAL.BMP") {
    return 0xFF000000u | static_cast<std::uint32_t>(p) << 8 | b;
  }
  const std::uint32_t g = static_cast<std::uint32_t>(n * 5 + p * 40) & 0xFFu;
  const std::uint32_t r = static_cast<std::uint32_t>(255 - n);
  const std::uint32_t a =
      sFile == "veil.tga" ? static_cast<std::uint32_t>(n * 13 + p) & 0xFFu : 255u;
  return a << 24 | r << 16 | g << 8 | b;
}

const char* const kSpeeds[] = {"0",   "-1",  "-0.25", "0.5",    "3",    "25",
                               "100", "1e6", "1e-39", "-1e-39", nullptr};  // null: no line

// One effect alive in the soak, and what the model says it must show.
struct LiveEffect {
  vexaPlasmaEffect* pEffect;
  std::uint32_t nWidth;
  std::uint32_t nHeight;
  bool bMipmaps;
  float fInterval;
  vexLiteralPlasma oracle;
  std::vector<std::uint32_t> aExpected;  // the texture's top level
  float fLastUpdate;
  double dLastUpdateClock;  // the host's clock, unrounded, at the last update
  int nUpdates;
};

class EffectSoak : public PlasmaEffectTest {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    for (const char* pFile : {"ember.tga", "veil.tga"}) {
      const int nBytes = std::string(pFile) == "veil.tga" ? 4 : 3;
      std::vector<std::vector<std::uint8_t>> aRows;
      for (int p = 3; p >= 1; --p) {
        std::vector<std::uint8_t> aRow;
        for (int n = 0; n < 256; ++n) {
          const std::uint32_t nColour = PaletteColour(pFile, p, n);
          for (int k = 0; k < nBytes; ++k) aRow.push_back((nColour >> (8 * k)) & 0xFFu);
        }
        aRows.push_back(aRow);
      }
      m_folder.Write(pFile, vextest::MakeTga(256, 3, static_cast<std::uint8_t>(8 * nBytes), aRows));
    }
  }

  // A new effect with a random size, mip setting, speed and palette, its lines in random order
  // and its keys in random case.
  void CreateOne() {
    static const std::uint32_t aSides[] = {1, 2, 4, 8, 16, 32, 64};
    LiveEffect live{};
    live.nWidth = aSides[m_random.Below(7)];
    live.nHeight = aSides[m_random.Below(7)];
    if (m_random.Below(20) == 0) {
      live.nWidth = m_random.Below(2) ? 256 : 2;
      live.nHeight = live.nWidth == 256 ? 2 : 256;
    }
    live.bMipmaps = m_random.Below(2) != 0;
    const char* pSpeed = kSpeeds[m_random.Below(sizeof kSpeeds / sizeof kSpeeds[0])];
    const float fSpeed = pSpeed != nullptr ? static_cast<float>(std::atof(pSpeed)) : 100.0f;
    // Speed 0 is an infinite interval: the image never changes.
    live.fInterval = fSpeed != 0.0f ? 2.0f / fSpeed : HUGE_VALF;
    const PaletteChoice& palette =
        kPalettes[m_random.Below(sizeof kPalettes / sizeof kPalettes[0])];

    std::vector<std::string> aLines;
    char aHex[16];
    std::snprintf(aHex, sizeof aHex, "0x%x", static_cast<unsigned>(live.nWidth));
    aLines.push_back(std::string(m_random.Below(2) ? "WIDTH" : "width") + " = " +
                     (m_random.Below(2) ? std::string(aHex) : std::to_string(live.nWidth)) + ";");
    aLines.push_back("Height=" + std::to_string(live.nHeight));
    aLines.push_back(std::string("mipmaps = ") + (live.bMipmaps ? "1" : "0"));
    if (pSpeed != nullptr) aLines.push_back(std::string("speed = ") + pSpeed + ";");
    aLines.push_back(std::string("PaletteFromFile = ") + palette.pFile + " " +
                     std::to_string(palette.nIndex) + "; a palette");
    for (std::size_t n = aLines.size(); n > 1; --n) {
      std::swap(aLines[n - 1], aLines[m_random.Below(static_cast<int>(n))]);
    }
    std::string sText;
    for (const std::string& sLine : aLines) sText += sLine + (m_random.Below(3) ? "\n" : "\r\n");
    SCOPED_TRACE(sText);

    LONG nResult = 1;
    live.pEffect = Make(sText, &nResult);
    ASSERT_NE(live.pEffect, nullptr);
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(live.pEffect->m_nWidth, live.nWidth);
    EXPECT_EQ(live.pEffect->m_nHeight, live.nHeight);
    EXPECT_EQ(live.pEffect->m_nMipmaps, live.bMipmaps ? 1 : 0);
    EXPECT_EQ(live.pEffect->m_fInterval, live.fInterval);
    std::vector<std::uint32_t> aPalette(256);
    for (int n = 0; n < 256; ++n) aPalette[n] = PaletteColour(palette.pFile, palette.nIndex, n);
    live.oracle = StartOracle(live.nWidth, live.nHeight, aPalette);
    live.aExpected.assign(static_cast<std::size_t>(live.nWidth) * live.nHeight, 0);
    m_aLive.push_back(std::move(live));
    if (!m_bTimeSet) SetTime(m_dClock);
  }

  void DestroyOne() {
    const int n = m_random.Below(static_cast<int>(m_aLive.size()));
    delete m_aLive[n].pEffect;
    m_aLive.erase(m_aLive.begin() + n);
  }

  // The host's clock moves on, mostly forwards in small steps; the module hears of it through
  // any live effect.
  void AdvanceClock() {
    const int nKind = m_random.Below(100);
    if (nKind < 65) {
      m_dClock += 0.12 * m_random.Unit() * m_random.Unit();
    } else if (nKind < 77) {
      m_dClock -= 1.5 * m_random.Unit();  // backwards
    } else if (nKind < 82) {
      m_dClock = 1.0e6 + 4.0 * m_random.Unit();  // a float step is 1/16 here
    } else if (nKind < 85) {
      m_dClock = 3.0e7 + 8.0 * m_random.Unit();  // and 2 here
    } else if (nKind < 87) {
      m_dClock = 1.0e30;
    } else if (nKind < 92) {
      m_dClock = 0.5 * m_random.Unit();  // far back
    } else {
      m_dClock += 50.0 * m_random.Unit();
    }
    if (!m_aLive.empty()) SetTime(m_dClock);
  }

  // The clock stops a few float steps either side of an effect's next update: there an
  // elapsed time equal to the interval must not update, and where the elapsed time is not exact
  // in float, its rounding decides.
  void ClockAtTheEdge() {
    LiveEffect& live = m_aLive[m_random.Below(static_cast<int>(m_aLive.size()))];
    if (std::isfinite(live.fInterval)) {
      float fTime = live.fLastUpdate + live.fInterval;
      const int nSteps = m_random.Below(5) - 2;
      for (int n = 0; n < std::abs(nSteps); ++n) {
        fTime = std::nextafter(fTime, nSteps > 0 ? HUGE_VALF : -HUGE_VALF);
      }
      m_dClock = fTime;
      SetTime(m_dClock);
    }
    Batch(live);
  }

  // The module keeps time in float: far from 0 the host's clock reaches it rounded.
  void SetTime(double dClock) {
    m_fModuleTime = static_cast<float>(dClock);
    m_dModuleClock = dClock;
    m_aLive[m_random.Below(static_cast<int>(m_aLive.size()))].pEffect->SetGlobalTime(m_fModuleTime);
    m_bTimeSet = true;
  }

  // One batch with the effect: an update exactly when the module's time is more than the
  // interval past the last update, in float as the effect computes it.
  void Batch(LiveEffect& live) {
    const float fElapsed = m_fModuleTime - live.fLastUpdate;
    const bool bDue = fElapsed > live.fInterval;
    m_bSawPause |= m_fModuleTime < live.fLastUpdate && live.fInterval > 0;
    m_bSawEqual |= fElapsed == live.fInterval;
    m_bSawCoarseClock |= bDue != (m_dModuleClock - live.dLastUpdateClock > live.fInterval);
    m_bSawRounding |=
        bDue != (static_cast<double>(m_fModuleTime) - live.fLastUpdate > live.fInterval);
    m_bSawHugeUpdate |= bDue && m_fModuleTime >= 1.0e30f;

    EXPECT_EQ(live.pEffect->PrepareForRender(), 0);
    const int nDraws = 1 + m_random.Below(3);
    for (int n = 0; n < nDraws; ++n) {
      EXPECT_EQ(n % 2 ? live.pEffect->Draw(0, 4, 0, 6) : live.pEffect->Draw(0, 6, 0, 0), 0);
    }
    live.pEffect->RestoreAfterRender();
    if (bDue) {
      live.fLastUpdate = m_fModuleTime;
      live.dLastUpdateClock = m_dModuleClock;
      ++live.nUpdates;
      live.aExpected = vexLiteralPlasma::Flipped(live.oracle.Animate(), live.nWidth, live.nHeight);
    }
    EXPECT_EQ(live.pEffect->m_fLastUpdate, live.fLastUpdate);
    const hxTexture* pTexture = hxKernel_TextureFromHandle(live.pEffect->m_hTexture);
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(vexLiteralTextureMismatch(*pTexture, live.aExpected, live.nWidth, live.nHeight,
                                        live.bMipmaps),
              "")
        << live.nWidth << " x " << live.nHeight << (live.bMipmaps ? " with mips" : "")
        << ", interval " << live.fInterval << ", time " << m_fModuleTime << ", last update "
        << live.fLastUpdate << ", update " << live.nUpdates << (bDue ? " (just now)" : "");
  }

  void Soak(std::uint64_t nSeed, int nSteps) {
    m_random = SoakRandom(nSeed);
    m_dClock = 0.0;
    m_bTimeSet = false;
    const long nHeapBlocks = vexHeap_LiveBlocks();
    for (int nStep = 0; nStep < nSteps && !HasFailure(); ++nStep) {
      SCOPED_TRACE("seed " + std::to_string(nSeed) + ", step " + std::to_string(nStep));
      const int nAction = m_random.Below(100);
      if (nAction < 10 && m_aLive.size() < 6) {
        CreateOne();
      } else if (nAction < 17 && !m_aLive.empty()) {
        DestroyOne();
      } else if (nAction < 50) {
        AdvanceClock();
      } else if (nAction < 58 && !m_aLive.empty()) {
        ClockAtTheEdge();
      } else if (nAction < 75 && !m_aLive.empty()) {
        Batch(m_aLive[m_random.Below(static_cast<int>(m_aLive.size()))]);
      } else {
        for (LiveEffect& live : m_aLive) Batch(live);
      }
      for (const LiveEffect& live : m_aLive) {
        ASSERT_EQ(live.pEffect->GetNumInst(), static_cast<int>(m_aLive.size()));
      }
      hxKernel_GetRecordingDevice().ClearCalls();
    }
    while (!m_aLive.empty()) DestroyOne();
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
    EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);
    EXPECT_EQ(vexHeap_LiveBlocks(), nHeapBlocks);
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  }

  void TearDown() override {
    while (!m_aLive.empty()) DestroyOne();
    PlasmaEffectTest::TearDown();
  }

  SoakRandom m_random{0};
  std::vector<LiveEffect> m_aLive;
  double m_dClock = 0.0;
  float m_fModuleTime = 0.0f;
  double m_dModuleClock = 0.0;
  bool m_bTimeSet = false;
  // What the run went through, so that it cannot pass without meeting its hard cases.
  bool m_bSawPause = false;
  bool m_bSawEqual = false;
  bool m_bSawCoarseClock = false;
  bool m_bSawRounding = false;
  bool m_bSawHugeUpdate = false;
};

}  // namespace

TEST_F(EffectSoak, ManyEffectsUnderAWanderingClock) {
  for (std::uint64_t nSeed : {11ull, 29ull, 47ull, 83ull, 101ull}) Soak(nSeed, 6000);
  EXPECT_TRUE(m_bSawPause) << "time never ran back behind an update";
  EXPECT_TRUE(m_bSawEqual) << "no elapsed time ever equalled the interval";
  EXPECT_TRUE(m_bSawCoarseClock) << "the float clock never decided an update against the host's";
  EXPECT_TRUE(m_bSawRounding) << "the rounding of the elapsed time never decided an update";
  EXPECT_TRUE(m_bSawHugeUpdate) << "no update at 1e30";
}
