// Rendering with a configured plasma effect: the update schedule, the upload, the mip levels,
// the state it sets and restores, and the draw calls.
#include <cstdio>
#include <cstring>

#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "vexEffectFixture.h"
#include "vexPlasmaBatch.h"

namespace {

// Drives configured plasma effects against the recording device and checks what reaches the
// texture, the render state and the draw calls. Each test builds an effect through Configure, sets
// the time, and brackets rendering with PrepareForRender and RestoreAfterRender. An image update
// can only happen inside PrepareForRender, so the tests observe it through the generator's phases,
// the texels or the recorded calls. The effects belong to the tests, which delete them themselves.
class EffectRender : public PlasmaEffectTest {
 protected:
  vexaPlasmaEffect* Configure(const std::string& sParams) {
    // Starts at 1 so that a Make which never writes the result fails the check below.
    LONG nResult = 1;
    vexaPlasmaEffect* pEffect = Make(sParams + "\nPaletteFromFile = pal.bmp 1", &nResult);
    EXPECT_EQ(nResult, 0) << sParams;
    return pEffect;
  }

  // Runs PrepareForRender at each time and returns how many image updates happened.
  static int UpdatesAt(vexaPlasmaEffect* pEffect, const std::vector<float>& aTimes,
                       std::vector<float>* pUpdateTimes = nullptr) {
    int nUpdates = 0;
    for (float fTime : aTimes) {
      // A frame moves this phase by 3 modulo 256, so a single update always changes it, even where
      // the byte wraps. Comparing it before and after is therefore enough to detect an update.
      const BYTE nPhaseBefore = pEffect->m_Plasma.m_aPhase[4];
      pEffect->SetGlobalTime(fTime);
      EXPECT_EQ(pEffect->PrepareForRender(), 0);
      pEffect->RestoreAfterRender();
      if (pEffect->m_Plasma.m_aPhase[4] != nPhaseBefore) {
        ++nUpdates;
        if (pUpdateTimes != nullptr) pUpdateTimes->push_back(fTime);
      }
    }
    return nUpdates;
  }

  // Formats a handle as text so that it can be compared with the pointers in the traced calls.
  static std::string Ptr(const void* p) {
    char aText[32];
    std::snprintf(aText, sizeof aText, "%p", p);
    return aText;
  }
};

}  // namespace

TEST_F(EffectRender, UpdateSchedule) {
  vexaPlasmaEffect* pEffect = Configure("speed = 8");
  std::vector<float> aUpdated;
  // Speed 8 gives an interval of 2 / 8 = 0.25, counted from a last update at 0. At 0.375 the
  // elapsed time exceeds it; 0.625 is then exactly 0.25 later and is skipped, and 0.75 updates.
  // These times are exact in binary, so the equality cases don't depend on rounding.
  EXPECT_EQ(UpdatesAt(pEffect, {0.125f, 0.25f, 0.375f, 0.625f, 0.75f}, &aUpdated), 2);
  EXPECT_EQ(aUpdated, (std::vector<float>{0.375f, 0.75f})) << "elapsed == interval is no update";
  EXPECT_EQ(pEffect->m_fLastUpdate, 0.75f);
  // A late update does not bring the next one forward.
  EXPECT_EQ(UpdatesAt(pEffect, {1.5f, 1.625f, 1.75f, 1.76f}), 2);
  delete pEffect;

  pEffect = Configure("speed = 0");
  // The interval is infinite, so no elapsed time can exceed it.
  EXPECT_EQ(UpdatesAt(pEffect, {1.0f, 100.0f, 1.0e6f}), 0) << "speed 0 never updates";
  delete pEffect;

  pEffect = Configure("speed = -1");
  // The interval is 2 / -1 = -2, so even an elapsed time of 0 is greater and repeated times still
  // update.
  EXPECT_EQ(UpdatesAt(pEffect, {0.0f, 0.0f, 0.01f, 5.0f, 5.0f}), 5)
      << "a negative speed updates on every call while time does not run backwards";
  delete pEffect;

  pEffect = Configure("");
  // Without a speed line the speed is 100 and the interval 0.02. Steps of 1/64 (0.015625) fall
  // short of it, so every second step updates.
  EXPECT_EQ(UpdatesAt(pEffect, {0.015625f, 0.03125f, 0.046875f, 0.0625f}), 2);
  delete pEffect;
}

TEST_F(EffectRender, UploadIsUpsideDown) {
  // Unequal sides make a mix-up of width and height show in the row comparison.
  vexaPlasmaEffect* pEffect = Configure("width = 32\nheight = 8");
  pEffect->SetGlobalTime(1.0f);
  pEffect->PrepareForRender();
  pEffect->RestoreAfterRender();
  const hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  const DWORD* pTexels = pTexture->LevelPixels(0);
  // Guards against a blank texture matching a blank buffer, which would pass the comparison
  // without proving an upload.
  bool bAnyNonZero = false;
  for (DWORD r = 0; r < 8; ++r) {
    for (DWORD x = 0; x < 32; ++x) {
      const DWORD nBuffer = pEffect->m_pPixels[(7 - r) * 32 + x];
      ASSERT_EQ(pTexels[r * 32 + x], nBuffer) << "texture row " << r << " column " << x;
      bAnyNonZero |= nBuffer != 0;
    }
  }
  EXPECT_TRUE(bAnyNonZero) << "the frame should hold palette colours";
  delete pEffect;
}

TEST_F(EffectRender, FailedLockWritesNothingAndTheNextUpdateRetries) {
  vexaPlasmaEffect* pEffect = Configure("width = 16\nheight = 16\nspeed = -1");
  hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  D3DLOCKED_RECT locked;
  // While the test holds level 0, the effect's own lock on it fails. PrepareForRender must still
  // return 0 and leave the texels at their initial zeros.
  ASSERT_EQ(pTexture->Lock(0, &locked, nullptr), D3D_OK) << "the host holds the lock";
  pEffect->SetGlobalTime(1.0f);
  EXPECT_EQ(pEffect->PrepareForRender(), 0);
  pEffect->RestoreAfterRender();
  for (DWORD n = 0; n < 256; ++n) ASSERT_EQ(pTexture->LevelPixels(0)[n], 0u) << "texel " << n;
  ASSERT_EQ(pTexture->Unlock(0), D3D_OK);

  pEffect->SetGlobalTime(2.0f);
  pEffect->PrepareForRender();
  pEffect->RestoreAfterRender();
  // The upload is flipped, so the first texel comes from the start of the buffer's last row, row
  // 15 of 16.
  EXPECT_EQ(pTexture->LevelPixels(0)[0], pEffect->m_pPixels[15 * 16]);
  EXPECT_FALSE(pTexture->IsLocked(0));
  delete pEffect;
}

TEST_F(EffectRender, MipLevelsAreBoxAveragesOnlyWhenAsked) {
  const vextest::TraceCapture& trace = Trace();
  vexaPlasmaEffect* pEffect = Configure("width = 16\nheight = 4\nspeed = -1");
  UpdatesAt(pEffect, {1.0f, 2.0f});
  for (const std::string& sLine : trace.Lines()) {
    ASSERT_EQ(sLine.find("IDirect3DTexture8::"), std::string::npos)
        << "the mip filter ran without mipmaps: " << sLine;
  }
  delete pEffect;

  pEffect = Configure("width = 16\nheight = 4\nmipmaps = 1\nspeed = -1");
  UpdatesAt(pEffect, {1.0f, 2.0f});
  const hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
  ASSERT_NE(pTexture, nullptr);
  // 16 x 4 halves to 8 x 2, 4 x 1, 2 x 1 and 1 x 1. The last two levels cover the case where only
  // the width still shrinks.
  ASSERT_EQ(pTexture->LevelCount(), 5u);
  for (UINT nLevel = 1; nLevel < 5; ++nLevel) {
    const UINT nW = pTexture->LevelWidth(nLevel), nH = pTexture->LevelHeight(nLevel);
    const UINT nUpW = pTexture->LevelWidth(nLevel - 1), nUpH = pTexture->LevelHeight(nLevel - 1);
    // Each level is checked against the stored level above it, not against the top one, because
    // rounding carries down from level to level.
    const DWORD* pUp = pTexture->LevelPixels(nLevel - 1);
    for (UINT y = 0; y < nH; ++y) {
      for (UINT x = 0; x < nW; ++x) {
        // The texels of the level above this one covers: 2 x 2, or 2 x 1 once a side is 1.
        std::vector<DWORD> aCovered;
        for (UINT dy = 0; dy < (nUpH > 1 ? 2u : 1u); ++dy)
          for (UINT dx = 0; dx < (nUpW > 1 ? 2u : 1u); ++dx)
            aCovered.push_back(pUp[(y * (nUpH > 1 ? 2 : 1) + dy) * nUpW + x * 2 + dx]);
        DWORD nExpected = 0;
        for (int nShift = 0; nShift < 32; nShift += 8) {
          double fSum = 0;
          for (DWORD n : aCovered) fSum += (n >> nShift) & 0xFF;
          // Rounds to nearest with halves going up: bytes 1, 2, 2 and 1 average 1.5 and give 2.
          nExpected |= static_cast<DWORD>(fSum / aCovered.size() + 0.5) << nShift;
        }
        ASSERT_EQ(pTexture->LevelPixels(nLevel)[y * nW + x], nExpected)
            << "level " << nLevel << " (" << x << ", " << y << ")";
      }
    }
  }
  delete pEffect;
}

TEST_F(EffectRender, StateSetAndRestored) {
  // With speed 0 no image update falls due, so the call list compared below holds nothing from an
  // upload.
  vexaPlasmaEffect* pEffect = Configure("speed = 0");
  const vextest::TraceCapture& trace = Trace();
  ASSERT_EQ(pEffect->PrepareForRender(), 0);
  // A reference to the live state, so the same names show the changed values after
  // RestoreAfterRender.
  const hxRenderState& state = hxKernel_GetRenderState();
  EXPECT_TRUE(state.bAlphaBlendEnabled);
  EXPECT_EQ(state.nSrcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(state.nDestBlend, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  const hxStageState& stage0 = state.aStages[0];
  EXPECT_EQ(stage0.nColorOp, static_cast<DWORD>(D3DTOP_SELECTARG1));
  EXPECT_EQ(stage0.nColorArg1, D3DTA_TEXTURE);
  EXPECT_EQ(stage0.nAlphaOp, static_cast<DWORD>(D3DTOP_SELECTARG1));
  EXPECT_EQ(stage0.nAlphaArg1, D3DTA_TEXTURE);
  EXPECT_EQ(stage0.nMinFilter, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(stage0.nMagFilter, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(stage0.nMipFilter, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(stage0.hTexture, pEffect->m_hTexture);
  EXPECT_EQ(state.aStages[1].nColorOp, static_cast<DWORD>(D3DTOP_DISABLE));
  EXPECT_EQ(state.aStages[1].nAlphaOp, static_cast<DWORD>(D3DTOP_DISABLE));

  // The restore is partial: it unbinds the texture, returns the stage 0 operations to modulate and
  // the mip filter to point, but leaves blending on and stage 1 disabled.
  pEffect->RestoreAfterRender();
  EXPECT_EQ(stage0.hTexture, nullptr);
  EXPECT_EQ(stage0.nMinFilter, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(stage0.nMipFilter, static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(stage0.nColorOp, static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(stage0.nAlphaOp, static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(stage0.nColorArg2, D3DTA_DIFFUSE);
  EXPECT_TRUE(state.bAlphaBlendEnabled) << "blending is left as PrepareForRender set it";
  EXPECT_EQ(state.aStages[1].nColorOp, static_cast<DWORD>(D3DTOP_DISABLE));

  // The calls themselves, in order.
  EXPECT_EQ(trace.LinesWithout("vex3DAPI_GetDevice"),
            vextest::PlasmaBatchCalls(Ptr(pEffect->m_hTexture)));
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 0u);
  EXPECT_EQ(pEffect->IsFogFriendly(), 1);
  // Nothing is checked afterwards; the call only has to return.
  pEffect->LoadSpecific();
  delete pEffect;
}

TEST_F(EffectRender, DrawCounts) {
  vexaPlasmaEffect* pEffect = Configure("");
  hxRecordingDevice& device = hxKernel_GetRecordingDevice();
  device.ClearCalls();
  // The arguments are first vertex, vertex count, first index and index count. An index count of 0
  // selects the unindexed call. Triangles are the vertex or index count divided by 3, rounded
  // down: 5 vertices give 1 and 7 indices give 2.
  const struct {
    DWORD aArgs[4];
    const char* pName;
    std::vector<long long> aExpected;
  } aRows[] = {
      {{0, 6, 0, 0}, "DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 2}},
      {{0, 4, 0, 6}, "DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}},
      {{0, 5, 0, 0}, "DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}},
      {{3, 9, 0, 0}, "DrawPrimitive", {D3DPT_TRIANGLELIST, 3, 3}},
      {{2, 8, 12, 7}, "DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 2, 8, 12, 2}},
  };
  for (const auto& row : aRows) {
    // Emptied for each row so that the single call found belongs to that row.
    device.ClearCalls();
    EXPECT_EQ(pEffect->Draw(row.aArgs[0], row.aArgs[1], row.aArgs[2], row.aArgs[3]), 0);
    ASSERT_EQ(device.Calls().size(), 1u);
    EXPECT_EQ(device.Calls()[0].sName, row.pName);
    EXPECT_EQ(device.Calls()[0].aArgs, row.aExpected) << row.pName;
  }
  delete pEffect;
}
