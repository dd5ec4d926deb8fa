// Configuring a plasma effect from its parameter text.
#include <cmath>
#include <cstring>
#include <tuple>

#include "hxTexture.h"
#include "vexEffectFixture.h"

using EffectCreate = PlasmaEffectTest;

TEST_F(EffectCreate, ConfiguresSizeTextureBufferAndGenerator) {
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect =
      Make("width = 0x100;\nheight = 64;\nPaletteFromFile = pal.bmp 1;", &nResult);
  ASSERT_EQ(nResult, 0);
  EXPECT_EQ(pEffect->m_nWidth, 256u);
  EXPECT_EQ(pEffect->m_nHeight, 64u);
  EXPECT_EQ(pEffect->m_Plasma.m_nWidthShift, 8);
  EXPECT_EQ(pEffect->m_Plasma.m_nHeightShift, 6);
  EXPECT_EQ(pEffect->m_Plasma.m_nWidth, 256u);
  EXPECT_EQ(pEffect->m_Plasma.m_nHeight, 64u);
  EXPECT_EQ(pEffect->m_nPitch, 1024u);
  EXPECT_EQ(pEffect->m_Plasma.m_bInitialised, 1);
  // Palette 1 is the picture's top row: green 1 in every entry of the fixture.
  EXPECT_EQ(pEffect->m_Plasma.m_aPalette[7], 0xFF000107u);

  hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  EXPECT_EQ(pTexture->LevelWidth(0), 256u);
  EXPECT_EQ(pTexture->LevelHeight(0), 64u);
  EXPECT_EQ(pTexture->LevelCount(), 1u) << "no mip levels without mipmaps";
  ASSERT_NE(pEffect->m_pPixels, nullptr);
  for (DWORD n = 0; n < 256u * 64u; ++n) ASSERT_EQ(pEffect->m_pPixels[n], 0u) << "pixel " << n;

  EXPECT_EQ(CountConsole("Kernel:ShowFPS 1"), 1);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 2) << "the effect and its pixel buffer; the parameter "
                                              "list and palette buffer are gone:\n"
                                           << hxMemLeak_Report();
  delete pEffect;
}

TEST_F(EffectCreate, KeysIgnoreCaseAndMipmapsGiveAChain) {
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect =
      Make("WIDTH = 64\nHeight=16\nMipMaps = 1\npalettefromfile = PAL.BMP 3", &nResult);
  ASSERT_EQ(nResult, 0);
  EXPECT_EQ(pEffect->m_nWidth, 64u);
  EXPECT_EQ(pEffect->m_nHeight, 16u);
  EXPECT_EQ(pEffect->m_nMipmaps, 1);
  hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  EXPECT_EQ(pTexture->LevelCount(), 7u);
  EXPECT_EQ(pEffect->m_Plasma.m_aPalette[0], 0xFF000300u);
  delete pEffect;
}

TEST_F(EffectCreate, SpeedBecomesTheUpdateInterval) {
  const struct {
    const char* pLine;
    float fInterval;
  } aRows[] = {{"speed = 50", 2.0f / 50.0f},
               {"", 2.0f / 100.0f},
               {"speed = 8", 0.25f},
               {"speed = -4", -0.5f}};
  for (const auto& row : aRows) {
    LONG nResult = 1;
    vexaPlasmaEffect* pEffect =
        Make(std::string(row.pLine) + "\nPaletteFromFile = pal.bmp 1", &nResult);
    EXPECT_EQ(nResult, 0) << row.pLine;
    EXPECT_EQ(pEffect->m_fInterval, row.fInterval) << row.pLine;
    delete pEffect;
  }
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect = Make("speed = 0\nPaletteFromFile = pal.bmp 1", &nResult);
  EXPECT_EQ(nResult, 0);
  EXPECT_TRUE(std::isinf(pEffect->m_fInterval) && pEffect->m_fInterval > 0) << pEffect->m_fInterval;
  delete pEffect;
}

TEST_F(EffectCreate, PaletteValueForms) {
  const struct {
    const char* pValue;
    LONG nResult;
    DWORD nEntry0;  // when it loads
  } aRows[] = {
      {"pal.bmp 1", 0, 0xFF000100u},
      {"pal.bmp   7", 0, 0xFF000700u},
      {"pal.bmp", kFail, 0},
      {"pal.bmp   ", kFail, 0},
      {"pal.bmp x", kFail, 0},
      {"pal.bmp 9", kFail, 0},
      {"missing.bmp 1", kFail, 0},
      {"pal.png 1", kFail, 0},
      {"\"pal.bmp 2\"", 0, 0xFF000200u},
      {"pal.bmp 3 trailing", 0, 0xFF000300u},
      // Beyond 32 bits a row is held at INT_MAX, never wrapped round (2^32 + 1 once loaded 1).
      {"pal.bmp 4294967297", kFail, 0},
      {"pal.bmp 4294967303", kFail, 0},
  };
  for (const auto& row : aRows) {
    const int nShowBefore = CountConsole("Kernel:ShowFPS 1");
    LONG nResult = 1;
    vexaPlasmaEffect* pEffect =
        Make(std::string("PaletteFromFile = ") + row.pValue + ";", &nResult);
    EXPECT_EQ(nResult, row.nResult) << row.pValue;
    if (row.nResult == 0) {
      EXPECT_EQ(pEffect->m_Plasma.m_aPalette[0], row.nEntry0) << row.pValue;
    } else {
      EXPECT_EQ(pEffect->m_hTexture, nullptr) << row.pValue << ": fails before the texture";
      EXPECT_EQ(CountConsole("Kernel:ShowFPS 1"), nShowBefore) << row.pValue;
    }
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0) << row.pValue;
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << row.pValue << "\n" << hxMemLeak_Report();
  }
}

TEST_F(EffectCreate, FailuresAfterTheTextureExists) {
  const char* aParams[] = {
      "width = 100\nPaletteFromFile = pal.bmp 1",  // not a power of two
      "width = 0\nPaletteFromFile = pal.bmp 1", "height = 48\nPaletteFromFile = pal.bmp 1",
      "width = 64\nheight = 64",  // no palette: the generator refuses to start
  };
  for (const char* pParams : aParams) {
    LONG nResult = 1;
    vexaPlasmaEffect* pEffect = Make(pParams, &nResult);
    EXPECT_EQ(nResult, kFail) << pParams;
    const bool bTextureMade = std::strncmp(pParams, "width = 0", 9) != 0;
    EXPECT_EQ(hxKernel_LiveTextureCount(), bTextureMade ? 1 : 0) << pParams;
    EXPECT_EQ(CountConsole("Kernel:ShowFPS 1"), 0) << pParams;
    EXPECT_EQ(pEffect->GetNumInst(), 1) << "a failed effect still counts until destroyed";
    delete pEffect;
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0) << pParams << ": destruction releases it";
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << pParams << "\n" << hxMemLeak_Report();
  }
  // Without a palette the buffer was taken before the generator refused.
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect = Make("width = 8\nheight = 8", &nResult);
  EXPECT_EQ(nResult, kFail);
  EXPECT_NE(pEffect->m_pPixels, nullptr);
  delete pEffect;
}

TEST_F(EffectCreate, TextureTheHostCannotMakeFails) {
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect = Make("width = 0x8000\nPaletteFromFile = pal.bmp 1", &nResult);
  EXPECT_EQ(nResult, kFail);
  EXPECT_EQ(pEffect->m_hTexture, nullptr);
  EXPECT_EQ(pEffect->m_pPixels, nullptr);
  delete pEffect;
}

// Every allocation Create makes, failed in turn: Create fails or succeeds, never crashes,
// and destruction leaves nothing behind.
TEST_F(EffectCreate, EveryFailedAllocationIsCleanedUp) {
  int nFailures = 0;
  for (int nFail = 1; nFail <= 12; ++nFail) {
    auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
    ASSERT_NE(pEffect, nullptr);
    std::string sText = "width = 16\nheight = 16\nPaletteFromFile = pal.bmp 2";
    vexHeap_FailAllocation(nFail);
    const LONG nResult = pEffect->Create(&sText[0]);
    const bool bFired = hxMemLeak_FailedAllocCount() > 0;
    vexHeap_FailAllocation(0);
    if (bFired) {
      ++nFailures;
      EXPECT_EQ(nResult, kFail) << "allocation " << nFail;
    } else {
      EXPECT_EQ(nResult, 0) << "allocation " << nFail;
    }
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << "allocation " << nFail << "\n"
                                             << hxMemLeak_Report();
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0) << "allocation " << nFail;
    hxMemLeak_Reset();
  }
  // Parameter list, its line array, 3 lines, the palette buffer, the loader's pixel buffer
  // and the effect's pixel buffer.
  EXPECT_EQ(nFailures, 8);
}

// A heap failure while the text is split into lines must fail Create, never leave later lines
// unread: with PaletteFromFile first, losing the lines after it once gave a 128 x 128 effect at
// the default speed.
TEST_F(EffectCreate, LostLinesFailCreateWhateverTheirOrder) {
  const char* aTexts[] = {
      "PaletteFromFile = pal.bmp 2\nwidth = 16\nheight = 32\nspeed = 8",
      "width = 16\nheight = 32\nspeed = 8\nPaletteFromFile = pal.bmp 2",
      "width = 16\nPaletteFromFile = pal.bmp 2\nheight = 32\nspeed = 8",
  };
  for (const char* pText : aTexts) {
    int nFired = 0;
    for (int nFail = 1; nFail <= 12; ++nFail) {
      auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
      ASSERT_NE(pEffect, nullptr);
      std::string sText = pText;
      hxMemLeak_Reset();
      vexHeap_FailAllocation(nFail);
      const LONG nResult = pEffect->Create(&sText[0]);
      const bool bFired = hxMemLeak_FailedAllocCount() > 0;
      vexHeap_FailAllocation(0);
      nFired += bFired;
      if (bFired) {
        EXPECT_EQ(nResult, kFail) << pText << ": allocation " << nFail;
      } else {
        ASSERT_EQ(nResult, 0) << pText << ": allocation " << nFail;
        EXPECT_EQ(pEffect->m_nWidth, 16u) << pText;
        EXPECT_EQ(pEffect->m_nHeight, 32u) << pText;
        EXPECT_EQ(pEffect->m_fInterval, 0.25f) << pText;
      }
      delete pEffect;
      EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << pText << ": allocation " << nFail;
      EXPECT_EQ(hxKernel_LiveTextureCount(), 0) << pText << ": allocation " << nFail;
    }
    // The list, its line array, 4 lines, the palette buffer, the loader's pixel buffer and the
    // effect's pixel buffer: every one of them was failed once.
    EXPECT_EQ(nFired, 9) << pText;
  }
}

// A host may render an effect whose Create failed; that may neither crash nor leak.
TEST_F(EffectCreate, MisuseAfterCreate) {
  const struct {
    const char* pText;
    bool bTexture;                                   // the failing Create got as far as the texture
  } aFailed[] = {{"width = 16\nheight = 16", true},  // no palette: fails at the very end
                 {"width = 100\nPaletteFromFile = pal.bmp 1", true},
                 {"PaletteFromFile = missing.bmp 1", false}};
  for (const auto& row : aFailed) {
    LONG nResult = 0;
    vexaPlasmaEffect* pEffect = Make(row.pText, &nResult);
    ASSERT_EQ(nResult, kFail) << row.pText;
    EXPECT_EQ(pEffect->m_hTexture != nullptr, row.bTexture) << row.pText;
    // Far past any interval, so an update is due at every batch.
    for (float fTime : {1.0f, 2.0f, 3.0f}) {
      pEffect->SetGlobalTime(fTime);
      EXPECT_EQ(pEffect->PrepareForRender(), 0) << row.pText;
      EXPECT_EQ(pEffect->Draw(0, 6, 0, 0), 0) << row.pText;
      EXPECT_EQ(pEffect->Draw(0, 4, 0, 6), 0) << row.pText;
      pEffect->RestoreAfterRender();
    }
    pEffect->SetGlobalTime(0.0f);
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << row.pText << "\n" << hxMemLeak_Report();
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0) << row.pText;
  }
}

// Create runs once: a second call fails and changes nothing, whatever the first call did, so no
// setting of the first text can leak into the second (a failed speed = 5 once left the retry
// with an interval of 0.4 instead of the default's 0.02).
TEST_F(EffectCreate, SecondCreateFailsAndChangesNothing) {
  const char* const kGood = "width = 16\nheight = 8\nPaletteFromFile = pal.bmp 1";
  const struct {
    const char* pCase;
    const char* pFirst;
    int nFirstHeapFault;  // fail this allocation of the first call (0: none)
    LONG nFirst;
    const char* pSecond;
  } aRows[] = {
      {"failed on the palette, then good", "speed = 5\nPaletteFromFile = missing.bmp 1", 0, kFail,
       "width = 16\nheight = 8\nPaletteFromFile = pal.bmp 1"},
      {"failed on the palette, then failed after the texture",
       "speed = 5\nPaletteFromFile = missing.bmp 1", 0, kFail,
       "width = 100\nPaletteFromFile = pal.bmp 1"},
      {"failed without memory for the list, then good", kGood, 1, kFail, kGood},
      {"failed after texture and buffer, then good", "speed = 5\nwidth = 8\nheight = 8", 0, kFail,
       kGood},
      {"good, then good", kGood, 0, 0, "width = 32\nheight = 32\nPaletteFromFile = pal.bmp 2"},
      {"good, then failed", kGood, 0, 0, "speed = 5\nPaletteFromFile = missing.bmp 1"},
  };
  for (const auto& row : aRows) {
    SCOPED_TRACE(row.pCase);
    auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
    ASSERT_NE(pEffect, nullptr);
    std::string sFirst = row.pFirst;
    vexHeap_FailAllocation(row.nFirstHeapFault);
    ASSERT_EQ(pEffect->Create(&sFirst[0]), row.nFirst);
    vexHeap_FailAllocation(0);

    const vexaPlasmaEffect& e = *pEffect;
    const auto snapshot = [&e] {
      return std::make_tuple(e.m_nWidth, e.m_nHeight, e.m_nMipmaps, e.m_hTexture, e.m_pPixels,
                             e.m_nPitch, e.m_fInterval, e.m_Plasma.m_bInitialised,
                             e.m_Plasma.m_aPalette[0], e.m_Plasma.m_nWidthShift);
    };
    const auto before = snapshot();
    const long nBlocks = hxMemLeak_LiveBlockCount();
    const long nTextures = hxKernel_LiveTextureCount();
    const int nShown = CountConsole("Kernel:ShowFPS 1");

    std::string sSecond = row.pSecond;
    EXPECT_EQ(pEffect->Create(&sSecond[0]), kFail);
    EXPECT_TRUE(snapshot() == before)
        << "interval " << e.m_fInterval << ", width " << e.m_nWidth << ", texture " << e.m_hTexture;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), nBlocks) << hxMemLeak_Report();
    EXPECT_EQ(hxKernel_LiveTextureCount(), nTextures);
    EXPECT_EQ(CountConsole("Kernel:ShowFPS 1"), nShown) << "only a Create that succeeded says so";
    EXPECT_NE(std::string(GetLastFailure()).find("already run"), std::string::npos)
        << GetLastFailure();
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  }
}

// Every plasma effect switches the host's frame-rate display off when it is destroyed, one
// whose Create failed included, even while another effect is still drawing; the drawing one
// keeps updating its image.
TEST_F(EffectCreate, DeletingAFailedEffectSwitchesTheDisplayOff) {
  LONG nResult = 1;
  vexaPlasmaEffect* pGood = Make("width = 16\nheight = 8\nPaletteFromFile = pal.bmp 1", &nResult);
  ASSERT_EQ(nResult, 0);
  vexaPlasmaEffect* pFailed = Make("PaletteFromFile = missing.bmp 1", &nResult);
  ASSERT_EQ(nResult, kFail);
  ASSERT_EQ(hxKernel_GetShowFPS(), 1);
  pGood->SetGlobalTime(1.0f);
  pGood->PrepareForRender();
  pGood->RestoreAfterRender();

  const std::size_t nHistory = hxConsole_History().size();
  delete pFailed;
  const std::vector<std::string> aHistory = hxConsole_History();
  EXPECT_EQ(aHistory.size(), nHistory + 1);
  EXPECT_EQ(aHistory.back(), "Kernel:ShowFPS 0");
  EXPECT_EQ(hxKernel_GetShowFPS(), 0);
  EXPECT_EQ(pGood->GetNumInst(), 1);
  EXPECT_EQ(hxKernel_LiveTextureCount(), 1) << "the drawing effect keeps its texture";

  const hxTexture* pTexture = hxKernel_TextureFromHandle(pGood->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  const std::vector<DWORD> aFrame(pTexture->LevelPixels(0), pTexture->LevelPixels(0) + 16 * 8);
  pGood->SetGlobalTime(2.0f);
  pGood->PrepareForRender();
  pGood->RestoreAfterRender();
  EXPECT_NE(std::vector<DWORD>(pTexture->LevelPixels(0), pTexture->LevelPixels(0) + 16 * 8), aFrame)
      << "the drawing effect still updates";
  pGood->SetGlobalTime(0.0f);
  delete pGood;
  EXPECT_EQ(CountConsole("Kernel:ShowFPS 0"), 2);
}

// Sizes that do not fit in 32 bits fail Create instead of wrapping round to a texture nobody
// asked for (4294967360 once gave 64, 0x100000010 gave 16).
TEST_F(EffectCreate, SizesBeyond32BitsFail) {
  for (const char* pSizes : {"width = 4294967360\nheight = 64", "width = 64\nheight = 0x100000010",
                             "width = -4294967232\nheight = 64"}) {
    LONG nResult = 0;
    vexaPlasmaEffect* pEffect =
        Make(std::string(pSizes) + "\nPaletteFromFile = pal.bmp 1", &nResult);
    EXPECT_EQ(nResult, kFail) << pSizes;
    EXPECT_NE(pEffect->m_nWidth * pEffect->m_nHeight, 64u * 64u) << pSizes;
    delete pEffect;
  }
}
