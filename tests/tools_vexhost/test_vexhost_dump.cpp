// --dump-texture against the effect's own texture: the same effect code, linked into this
// test and driven with the same parameters and times as vexhost drives the module, must
// produce every dumped image bit for bit, mip levels included.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "hxTexture.h"
#include "vexHostFixture.h"
#include "vexPlasmaHost.h"
#include "vexPng.h"
#include "vexaPlasmaEffect.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostDump : public VexhostTest {
 protected:
  // An ASSERT in the test body returns before its delete of the effect, so a leak reported here
  // can merely follow from an earlier failure.
  void TearDown() override {
    hxFileIO_SetBaseFolder("");
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
  }

  // Level 0 has no suffix, and updates are padded to at least four digits: update 3 gives
  // update-0003.png, and its level 2 update-0003-mip2.png.
  static std::string DumpName(int nUpdate, UINT nLevel) {
    char aName[64];
    if (nLevel == 0) {
      std::snprintf(aName, sizeof aName, "update-%04d.png", nUpdate);
    } else {
      std::snprintf(aName, sizeof aName, "update-%04d-mip%u.png", nUpdate, nLevel);
    }
    return aName;
  }
};

}  // namespace

TEST_F(VexhostDump, EveryUpdateMatchesTheEffectDrivenInProcess) {
  struct Case {
    const char* pParams;
    const char* pFps;
    int nFrames;
  };
  const Case aCases[] = {
      {"width = 8;\nheight = 8;\nspeed = 25;\nPaletteFromFile = pal.tga 1;\n", "50", 24},
      {"width = 16;\nheight = 4;\nspeed = 60;\nmipmaps = 1;\nPaletteFromFile = pal.tga 1;\n", "30",
       9},
      {"width = 4;\nheight = 32;\nspeed = -1;\nmipmaps = 1;\nPaletteFromFile = opaque.bmp 1;\n",
       "7.5", 4},
  };
  int nCase = 0;
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pParams);
    // A folder per case, so that the Exists checks below cannot be answered by images an earlier
    // case left.
    const std::string sDump = Path("dump" + std::to_string(++nCase));
    const std::string sParams = Write("case.params", c.pParams);
    const std::vector<std::string> aArgs = {
        sParams, "-n", std::to_string(c.nFrames), "--fps", c.pFps, "-s", "24x24", "--dump-texture",
        sDump,   "-o", Path("frame.png")};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    // Frames before the first update run unshown, ahead of the -n that are shown.
    int nUnshown = 0;
    const std::size_t nAfter = outcome.sErr.find(") after ");
    // The text searched for is 8 characters long, so atoi starts right at the number: ") after 3"
    // gives 3. Without that text the count stays 0.
    if (nAfter != std::string::npos) nUnshown = std::atoi(outcome.sErr.c_str() + nAfter + 8);

    vextest::ResetPlasmaHost(m_folder.Path());
    // Starts as a failure, so a result that is never written cannot pass for success.
    LONG nCreated = 1;
    auto* pEffect = static_cast<vexaPlasmaEffect*>(vextest::CreateConfigured(c.pParams, &nCreated));
    ASSERT_NE(pEffect, nullptr);
    ASSERT_EQ(nCreated, 0);
    const double fFps = std::stod(c.pFps);
    int nUpdates = 0;
    // The unshown frames are replayed too, since an update made in one of them would also be
    // dumped and numbered.
    for (int k = 1; k <= nUnshown + c.nFrames; ++k) {
      // vexhost's clock: frame k at k / fps, computed in double and handed over as float.
      pEffect->SetGlobalTime(static_cast<float>(k / fFps));
      // Taken before PrepareForRender, so that a changed value afterwards means this very frame
      // made an update. Frames without one are skipped: the dump numbers count updates, not
      // frames.
      const float fLastUpdate = pEffect->m_fLastUpdate;
      ASSERT_EQ(pEffect->PrepareForRender(), 0);
      pEffect->RestoreAfterRender();
      if (pEffect->m_fLastUpdate == fLastUpdate) continue;
      ++nUpdates;
      const hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
      ASSERT_NE(pTexture, nullptr);
      for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
        const std::string sFile = sDump + "/" + DumpName(nUpdates, nLevel);
        ASSERT_TRUE(Exists(sFile)) << "frame " << k << ": no " << sFile;
        const vexImage image = vexPng_Read(sFile);
        ASSERT_EQ(image.nWidth, pTexture->LevelWidth(nLevel)) << sFile;
        ASSERT_EQ(image.nHeight, pTexture->LevelHeight(nLevel)) << sFile;
        const DWORD* pTexels = pTexture->LevelPixels(nLevel);
        // The size checks above make index i the same texel on both sides; at width 16, pixel 35
        // is in row 2.
        for (std::size_t i = 0; i < image.aPixels.size(); ++i) {
          ASSERT_EQ(image.aPixels[i], pTexels[i])
              << sFile << " pixel " << i << " (row " << i / image.nWidth << ")";
        }
      }
      // Levels count from 0, so LevelCount() is the first number past the chain: with one level,
      // no -mip1 file may exist.
      EXPECT_FALSE(Exists(sDump + "/" + DumpName(nUpdates, pTexture->LevelCount())))
          << "a level beyond the chain";
    }
    delete pEffect;
    // With no updates the loop would compare nothing and still pass.
    EXPECT_GE(nUpdates, 2) << "too few updates to compare";
    // The loop finds only missing or differing images; a surplus one shows up here, under the next
    // number.
    EXPECT_FALSE(Exists(sDump + "/" + DumpName(nUpdates + 1, 0)))
        << "vexhost saw more updates than the effect made";
  }
}
