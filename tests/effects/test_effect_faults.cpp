// Every heap allocation and every host fault a plasma effect's life meets, failed in turn (once,
// and from there on): the documented result, nothing left behind, and a sound effect afterwards.
#include <array>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "hxFault.h"
#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "vexEffectFixture.h"
#include "vexLiteralPlasma.h"

namespace {

// Small, non-square, so the mip chain ends in a 2 x 1 step; speed 20 is an interval of 0.1.
constexpr DWORD kWidth = 16;
constexpr DWORD kHeight = 8;
constexpr float kInterval = 2.0f / 20.0f;
constexpr int kPaletteRows = 4;
constexpr int kPaletteIndex = 3;
// Global times of the batches: three of them update the image, two come too soon.
const std::vector<float> kBatchTimes = {0.05f, 0.15f, 0.2f, 0.3f, 0.45f};

enum class PaletteKind { kBmp, kTga24, kTga32 };

struct Scenario {
  const char* pName;
  PaletteKind palette;
  int nMipmaps;
  bool bPaletteFirst;
};

// Failure messages name the scenario rather than dump its bytes.
void PrintTo(const Scenario& scenario, std::ostream* pOut) { *pOut << scenario.pName; }

// What can be failed: the heap, and each kind of host fault.
enum Source { kHeap, kTextureCreate, kTextureLock, kFileRead, kFileShortRead, kFileSize, kSources };
const char* const kSourceNames[kSources] = {"allocation", "texture creation", "texture lock",
                                            "file read",  "short read",       "size query"};
// The same as test-report property names.
const char* const kSourceKeys[kSources] = {"allocations", "texture_creations", "texture_locks",
                                           "file_reads",  "short_reads",       "size_queries"};

hxFaultKind KindOf(int nSource) {
  static const hxFaultKind aKinds[kSources] = {
      hxFaultKind::kCount,    hxFaultKind::kTextureCreate, hxFaultKind::kTextureLock,
      hxFaultKind::kFileRead, hxFaultKind::kFileShortRead, hxFaultKind::kFileSize};
  return aKinds[nSource];
}

long CallsOf(int nSource) {
  return nSource == kHeap ? vexHeap_AllocationCount() : hxFault_Calls(KindOf(nSource));
}

enum Phase { kCreateEffect, kCreate, kRender, kDelete, kPhases };
const char* const kPhaseNames[kPhases] = {"CreateEffect", "Create", "rendering", "delete"};

// Calls of each source in each phase of one run.
using Counts = std::array<std::array<long, kPhases>, kSources>;

struct Fault {
  int nSource = -1;  // -1: none
  long nAt = 0;      // the nAt-th call of the source in the run, from 1
  bool bFromThere = false;
};

std::string Describe(const Fault& fault) {
  if (fault.nSource < 0) return "no fault";
  return std::string(kSourceNames[fault.nSource]) + " " + std::to_string(fault.nAt) +
         (fault.bFromThere ? " and on" : " once");
}

void Arm(const Fault& fault) {
  if (fault.nSource == kHeap) {
    if (fault.bFromThere) {
      vexHeap_FailFrom(static_cast<int>(fault.nAt));
    } else {
      vexHeap_FailAllocation(static_cast<int>(fault.nAt));
    }
  } else if (fault.nSource > kHeap) {
    hxFault_Arm(KindOf(fault.nSource), static_cast<int>(fault.nAt), fault.bFromThere);
  }
}

void Disarm() {
  vexHeap_FailAllocation(0);
  hxFault_Reset();
}

// Colour n of palette p in the fixture files, as a pixel value; only the 32-bit TGA carries an
// alpha of its own.
std::uint32_t Colour(PaletteKind kind, int p, int n) {
  const std::uint32_t b = static_cast<std::uint32_t>(n);
  const std::uint32_t g = static_cast<std::uint32_t>(n * 3 + p * 50) & 0xFFu;
  const std::uint32_t r = static_cast<std::uint32_t>((255 - n) ^ p);
  const std::uint32_t a = kind == PaletteKind::kTga32 ? (n * 37 + p * 11) & 0xFFu : 0xFFu;
  return a << 24 | r << 16 | g << 8 | b;
}

const char* FileName(PaletteKind kind) {
  return kind == PaletteKind::kBmp     ? "tiles.bmp"
         : kind == PaletteKind::kTga24 ? "warm.tga"
                                       : "glass.tga";
}

std::string ParamText(const Scenario& scenario) {
  const std::string sPalette = std::string("PaletteFromFile = ") + FileName(scenario.palette) +
                               " " + std::to_string(kPaletteIndex) + ";";
  const std::string sRest = "width = " + std::to_string(kWidth) +
                            ";\nheight = " + std::to_string(kHeight) +
                            ";\nmipmaps = " + std::to_string(scenario.nMipmaps) + ";\nspeed = 20;";
  return scenario.bPaletteFirst ? sPalette + "\n" + sRest : sRest + "\n" + sPalette;
}

vexLiteralPlasma OracleFor(const Scenario& scenario) {
  std::uint32_t aPalette[256];
  for (int n = 0; n < 256; ++n) aPalette[n] = Colour(scenario.palette, kPaletteIndex, n);
  vexLiteralPlasma oracle;
  oracle.SetSize(kWidth, kHeight);
  oracle.SetPalette(aPalette);
  oracle.Init();
  return oracle;
}

class FaultSweep : public PlasmaEffectTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    hxFault_Reset();
    // Palette p is stored kPaletteRows - p rows from the start: files hold rows bottom-up.
    for (PaletteKind kind : {PaletteKind::kBmp, PaletteKind::kTga24, PaletteKind::kTga32}) {
      const int nBytes = kind == PaletteKind::kTga32 ? 4 : 3;
      std::vector<std::vector<std::uint8_t>> aRows;
      for (int p = kPaletteRows; p >= 1; --p) {
        std::vector<std::uint8_t> aRow;
        for (int n = 0; n < 256; ++n) {
          const std::uint32_t nColour = Colour(kind, p, n);
          for (int k = 0; k < nBytes; ++k) aRow.push_back((nColour >> (8 * k)) & 0xFFu);
        }
        aRows.push_back(aRow);
      }
      m_folder.Write(
          FileName(kind),
          kind == PaletteKind::kBmp
              ? vextest::MakeBmp(256, kPaletteRows, aRows)
              : vextest::MakeTga(256, kPaletteRows, static_cast<std::uint8_t>(8 * nBytes), aRows));
    }
  }
  void TearDown() override {
    Disarm();
    PlasmaEffectTest::TearDown();
  }

  // The phase in which the nAt-th call of a source falls in a clean run; kPhases past the end.
  static int PhaseOf(const Counts& clean, int nSource, long nAt) {
    long nSeen = 0;
    for (int nPhase = 0; nPhase < kPhases; ++nPhase) {
      nSeen += clean[nSource][nPhase];
      if (nAt <= nSeen) return nPhase;
    }
    return kPhases;
  }

  static long Total(const Counts& counts, int nSource) {
    long n = 0;
    for (long nPhase : counts[nSource]) n += nPhase;
    return n;
  }

  // One life of an effect with the scenario's text under the fault: CreateEffect, Create, the
  // batches, delete. Checks each step against what the fault must lead to (judged by where it
  // falls in the clean run), then that nothing is left and that a new effect works again.
  // Returns the calls each source saw in each phase.
  Counts Run(const Fault& fault, const Counts* pClean) {
    SCOPED_TRACE(Describe(fault));
    const Scenario& scenario = GetParam();
    Disarm();
    hxKernel_GetRecordingDevice().ClearCalls();
    const long nLiveTracked = hxMemLeak_LiveBlockCount();
    const long nLiveHeap = vexHeap_LiveBlocks();
    const long nUnknownFrees = hxMemLeak_UnknownFreeCount();
    const int nShown = CountConsole("Kernel:ShowFPS 1");

    Counts counts{};
    std::array<long, kSources> aMark{};
    for (int n = 0; n < kSources; ++n) aMark[n] = CallsOf(n);
    const auto markPhase = [&](int nPhase) {
      for (int n = 0; n < kSources; ++n) {
        const long nNow = CallsOf(n);
        counts[n][nPhase] = nNow - aMark[n];
        aMark[n] = nNow;
      }
    };
    const int nFaultPhase = pClean != nullptr && fault.nSource >= 0
                                ? PhaseOf(*pClean, fault.nSource, fault.nAt)
                                : kPhases;

    Arm(fault);
    vexaBaseEffect* pBase = CreateEffect();
    markPhase(kCreateEffect);
    if (nFaultPhase == kCreateEffect) {
      EXPECT_EQ(pBase, nullptr) << "the effect's own allocation failed";
    } else {
      EXPECT_NE(pBase, nullptr);
    }
    if (pBase != nullptr) {
      auto* pEffect = static_cast<vexaPlasmaEffect*>(pBase);
      EXPECT_EQ(pEffect->GetNumInst(), 1);
      std::string sText = ParamText(scenario);
      const LONG nResult = pEffect->Create(&sText[0]);
      markPhase(kCreate);
      EXPECT_EQ(nResult, nFaultPhase == kCreate ? kFail : 0)
          << "a fault inside Create fails it, and only such a fault does";
      if (nResult == 0) ExpectConfigured(*pEffect);
      EXPECT_EQ(CountConsole("Kernel:ShowFPS 1") - nShown, nResult == 0 ? 1 : 0);

      RenderBatches(pEffect, nResult == 0, fault);
      markPhase(kRender);
      delete pEffect;
      markPhase(kDelete);
    }

    Disarm();
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), nLiveTracked) << hxMemLeak_Report();
    EXPECT_EQ(vexHeap_LiveBlocks(), nLiveHeap);
    EXPECT_EQ(hxMemLeak_UnknownFreeCount(), nUnknownFrees) << hxMemLeak_Report();
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
    if (fault.nSource >= 0) ExpectFreshEffectWorks();
    return counts;
  }

  void ExpectConfigured(const vexaPlasmaEffect& effect) {
    EXPECT_EQ(effect.m_nWidth, kWidth);
    EXPECT_EQ(effect.m_nHeight, kHeight);
    EXPECT_EQ(effect.m_nMipmaps, GetParam().nMipmaps);
    EXPECT_EQ(effect.m_fInterval, kInterval);
    EXPECT_EQ(effect.m_nPitch, kWidth * 4);
    EXPECT_NE(effect.m_pPixels, nullptr);
    const hxTexture* pTexture = hxKernel_TextureFromHandle(effect.m_hTexture);
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->LevelCount(), GetParam().nMipmaps ? 5u : 1u);
  }

  // The batches at kBatchTimes. After a successful Create each update must leave the texture
  // holding the oracle's next frame upside down, except where the fault takes that update's lock
  // away: then the texture keeps what it had. After a failed Create the batches must still run,
  // draw, and leave any texture untouched.
  void RenderBatches(vexaPlasmaEffect* pEffect, bool bCreated, const Fault& fault) {
    vexLiteralPlasma oracle = OracleFor(GetParam());
    std::vector<std::uint32_t> aExpected(kWidth * kHeight, 0);
    float fLast = 0.0f;
    int nUpdate = 0;
    for (float fTime : kBatchTimes) {
      SCOPED_TRACE("time " + std::to_string(fTime));
      pEffect->SetGlobalTime(fTime);
      EXPECT_EQ(pEffect->PrepareForRender(), 0);
      EXPECT_EQ(pEffect->Draw(0, 6, 0, 0), 0);
      EXPECT_EQ(pEffect->Draw(0, 4, 0, 6), 0);
      pEffect->RestoreAfterRender();
      if (bCreated && fTime - fLast > kInterval) {
        fLast = fTime;
        ++nUpdate;
        const std::vector<std::uint32_t> aFrame = oracle.Animate();
        const bool bLockFails = fault.nSource == kTextureLock &&
                                (nUpdate == fault.nAt || (fault.bFromThere && nUpdate > fault.nAt));
        if (!bLockFails) aExpected = vexLiteralPlasma::Flipped(aFrame, kWidth, kHeight);
      }
      const hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
      if (pTexture == nullptr) {
        EXPECT_FALSE(bCreated) << "a configured effect has its texture";
        continue;
      }
      EXPECT_FALSE(pTexture->IsLocked(0));
      if (bCreated) {
        EXPECT_EQ(vexLiteralTextureMismatch(*pTexture, aExpected, kWidth, kHeight,
                                            GetParam().nMipmaps != 0),
                  "")
            << "update " << nUpdate;
      } else {
        EXPECT_TRUE(IsBlank(*pTexture)) << "an effect whose Create failed wrote its texture";
      }
    }
    if (bCreated) {
      EXPECT_EQ(nUpdate, 3);
    }
    int nDraws = 0;
    for (const hxDeviceCall& call : hxKernel_GetRecordingDevice().Calls()) {
      nDraws += call.sName == "DrawPrimitive" || call.sName == "DrawIndexedPrimitive";
    }
    EXPECT_EQ(nDraws, 2 * static_cast<int>(kBatchTimes.size())) << "Draw always draws";
  }

  static bool IsBlank(const hxTexture& texture) {
    for (UINT nLevel = 0; nLevel < texture.LevelCount(); ++nLevel) {
      const DWORD* pTexels = texture.LevelPixels(nLevel);
      const UINT nTexels = texture.LevelWidth(nLevel) * texture.LevelHeight(nLevel);
      for (UINT n = 0; n < nTexels; ++n) {
        if (pTexels[n] != 0) return false;
      }
    }
    return true;
  }

  // With the fault gone, a new effect from the same text is configured and shows frame 1.
  void ExpectFreshEffectWorks() {
    SCOPED_TRACE("a fresh effect after the fault");
    LONG nResult = 1;
    vexaPlasmaEffect* pEffect = Make(ParamText(GetParam()), &nResult);
    ASSERT_NE(pEffect, nullptr);
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(pEffect->GetNumInst(), 1) << "every earlier effect is gone";
    if (nResult == 0) {
      ExpectConfigured(*pEffect);
      pEffect->SetGlobalTime(1.0f);
      pEffect->PrepareForRender();
      pEffect->RestoreAfterRender();
      vexLiteralPlasma oracle = OracleFor(GetParam());
      const hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
      if (pTexture != nullptr) {
        EXPECT_EQ(vexLiteralTextureMismatch(
                      *pTexture, vexLiteralPlasma::Flipped(oracle.Animate(), kWidth, kHeight),
                      kWidth, kHeight, GetParam().nMipmaps != 0),
                  "");
      }
    }
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  }

  // Fails every call of the sources in turn, once and from there on; returns the points swept.
  long Sweep(std::initializer_list<int> aSources) {
    const Counts clean = Run(Fault(), nullptr);
    long nPoints = 0;
    std::string sSwept;
    for (int nSource : aSources) {
      const long nCalls = Total(clean, nSource);
      nPoints += nCalls;
      sSwept += std::string(sSwept.empty() ? "" : ", ") + std::to_string(nCalls) + " " +
                kSourceNames[nSource];
      for (long nAt = 1; nAt <= nCalls; ++nAt) {
        for (bool bFromThere : {false, true}) {
          Fault fault;
          fault.nSource = nSource;
          fault.nAt = nAt;
          fault.bFromThere = bFromThere;
          const Counts faulted = Run(fault, &clean);
          // Up to the fault the run retraces the clean one, so the fault did fire.
          const int nPhase = PhaseOf(clean, nSource, nAt);
          if (nPhase < kPhases) {
            long nBefore = 0;
            for (int n = 0; n < nPhase; ++n) nBefore += clean[nSource][n];
            EXPECT_GE(nBefore + faulted[nSource][nPhase], nAt) << Describe(fault);
          }
        }
      }
    }
    std::cout << "[ swept    ] " << GetParam().pName << ": " << sSwept << "; " << nPoints
              << " points, " << 2 * nPoints << " runs\n";
    return nPoints;
  }
};

const Scenario kScenarios[] = {
    {"bmp_mip0_palette_first", PaletteKind::kBmp, 0, true},
    {"bmp_mip0_palette_last", PaletteKind::kBmp, 0, false},
    {"bmp_mip1_palette_first", PaletteKind::kBmp, 1, true},
    {"bmp_mip1_palette_last", PaletteKind::kBmp, 1, false},
    {"tga24_mip0_palette_first", PaletteKind::kTga24, 0, true},
    {"tga24_mip0_palette_last", PaletteKind::kTga24, 0, false},
    {"tga24_mip1_palette_first", PaletteKind::kTga24, 1, true},
    {"tga24_mip1_palette_last", PaletteKind::kTga24, 1, false},
    {"tga32_mip0_palette_first", PaletteKind::kTga32, 0, true},
    {"tga32_mip0_palette_last", PaletteKind::kTga32, 0, false},
    {"tga32_mip1_palette_first", PaletteKind::kTga32, 1, true},
    {"tga32_mip1_palette_last", PaletteKind::kTga32, 1, false},
};

}  // namespace

// The clean run: what each phase calls, which fixes the points the sweeps walk.
TEST_P(FaultSweep, Census) {
  const Counts clean = Run(Fault(), nullptr);
  const bool bTga = GetParam().palette != PaletteKind::kBmp;
  EXPECT_EQ(clean[kHeap][kCreateEffect], 1) << "the effect object itself";
  EXPECT_GT(clean[kHeap][kCreate], 0);
  for (int nPhase : {kRender, kDelete}) {
    EXPECT_EQ(clean[kHeap][nPhase], 0) << kPhaseNames[nPhase] << " allocates nothing";
  }
  EXPECT_EQ(clean[kTextureCreate][kCreate], 1);
  EXPECT_EQ(Total(clean, kTextureCreate), 1);
  EXPECT_EQ(clean[kTextureLock][kRender], 3) << "one lock per image update";
  EXPECT_EQ(Total(clean, kTextureLock), 3);
  for (int nSource : {kFileRead, kFileShortRead, kFileSize}) {
    EXPECT_EQ(Total(clean, nSource), clean[nSource][kCreate])
        << kSourceNames[nSource] << ": files are read only inside Create";
  }
  EXPECT_GT(clean[kFileRead][kCreate], 0);
  EXPECT_EQ(clean[kFileShortRead][kCreate], clean[kFileRead][kCreate]);
  if (bTga) {
    EXPECT_GT(clean[kFileSize][kCreate], 0) << "a TGA is read whole, by its size";
  }

  long nPoints = 0;
  std::string sLine = std::string("[ census   ] ") + GetParam().pName + ":";
  for (int nSource = 0; nSource < kSources; ++nSource) {
    const long nCalls = Total(clean, nSource);
    nPoints += nCalls;
    sLine += " " + std::to_string(nCalls) + " " + kSourceNames[nSource] + ",";
    RecordProperty(kSourceKeys[nSource], static_cast<int>(nCalls));
  }
  RecordProperty("points", static_cast<int>(nPoints));
  std::cout << sLine << " " << nPoints << " points in all\n";
}

TEST_P(FaultSweep, EveryAllocation) { RecordProperty("points", static_cast<int>(Sweep({kHeap}))); }

TEST_P(FaultSweep, EveryTextureCreationAndLock) {
  RecordProperty("points", static_cast<int>(Sweep({kTextureCreate, kTextureLock})));
}

TEST_P(FaultSweep, EveryFileReadShortReadAndSizeQuery) {
  RecordProperty("points", static_cast<int>(Sweep({kFileRead, kFileShortRead, kFileSize})));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                           return std::string(scenario.param.pName);
                         });
