// The plasma drawn for real: a full-target quad through the reference device over a known
// background, checked pixel by pixel against the texture and the blend equation.
#include <cstdlib>

#include "hxReferenceDevice.h"
#include "hxTexture.h"
#include "vexColourMatch.h"
#include "vexEffectFixture.h"

namespace {

constexpr UINT kSide = 64;

// Two background colours in a checker of 4-pixel squares.
DWORD Background(UINT x, UINT y) { return ((x / 4 + y / 4) & 1) ? 0xFF204080u : 0xFFE0C0A0u; }

using vextest::Channel;

class EffectPixels : public PlasmaEffectTest {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    // A 32-bit palette whose alpha runs through every value, opaque and clear included.
    std::vector<std::uint8_t> aRow;
    for (int n = 0; n < 256; ++n) {
      const int nAlpha = n < 64 ? 255 : n < 96 ? 0 : (n * 37) & 0xFF;
      aRow.insert(aRow.end(),
                  {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n),
                   static_cast<std::uint8_t>(n * 5), static_cast<std::uint8_t>(nAlpha)});
    }
    m_folder.Write("glass.tga", vextest::MakeTga(256, 1, 32, {aRow}));
    m_aTarget.resize(kSide * kSide);
    hxKernel_SetDevice(&m_device);
    m_device.SetRenderTarget(m_aTarget.data(), kSide, kSide, kSide);
  }
  void TearDown() override {
    hxKernel_SetDevice(nullptr);
    PlasmaEffectTest::TearDown();
  }

  hxReferenceDevice m_device;
  std::vector<DWORD> m_aTarget;
};

}  // namespace

TEST_F(EffectPixels, FullTargetQuadShowsTheTextureBlendedOverTheBackground) {
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect =
      Make("width = 64\nheight = 64\nspeed = 10\nPaletteFromFile = glass.tga 1", &nResult);
  ASSERT_EQ(nResult, 0);

  // Pixel centres sit at whole coordinates, so the quad's corners lie half a pixel out and
  // every pixel samples the centre of its own texel.
  const float fLo = -0.5f, fHi = kSide - 0.5f;
  const hxTLVertex aQuad[4] = {{fLo, fLo, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                               {fHi, fLo, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                               {fHi, fHi, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
                               {fLo, fHi, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f}};
  const WORD aIndices[6] = {0, 1, 2, 0, 2, 3};
  m_device.SetVertexSource(aQuad, 4);
  m_device.SetIndexSource(aIndices, 6);

  int nOpaque = 0, nClear = 0, nBlended = 0;
  for (float fTime : {0.5f, 1.0f}) {
    for (UINT y = 0; y < kSide; ++y)
      for (UINT x = 0; x < kSide; ++x) m_aTarget[y * kSide + x] = Background(x, y);
    pEffect->SetGlobalTime(fTime);
    ASSERT_EQ(pEffect->PrepareForRender(), 0);
    ASSERT_EQ(pEffect->Draw(0, 4, 0, 6), D3D_OK);
    pEffect->RestoreAfterRender();

    const DWORD* pTexels = hxKernel_TextureFromHandle(pEffect->m_hTexture)->LevelPixels(0);
    for (UINT y = 0; y < kSide; ++y) {
      for (UINT x = 0; x < kSide; ++x) {
        const DWORD nTexel = pTexels[y * kSide + x];
        const DWORD nBack = Background(x, y);
        const DWORD nGot = m_aTarget[y * kSide + x];
        const int nAlpha = Channel(nTexel, 24);
        if (nAlpha == 255 || nAlpha == 0) {
          const DWORD nExpected = nAlpha == 255 ? nTexel : nBack;
          ASSERT_EQ(nGot & 0x00FFFFFFu, nExpected & 0x00FFFFFFu)
              << "pixel (" << x << ", " << y << ") at time " << fTime << ", texel " << std::hex
              << nTexel;
          ++(nAlpha == 255 ? nOpaque : nClear);
          continue;
        }
        ++nBlended;
        for (int nShift : {0, 8, 16}) {
          const double fExpected =
              (Channel(nTexel, nShift) * nAlpha + Channel(nBack, nShift) * (255 - nAlpha)) / 255.0;
          ASSERT_LE(std::abs(Channel(nGot, nShift) - fExpected), 1.0)
              << "pixel (" << x << ", " << y << ") channel " << nShift / 8 << ": got "
              << Channel(nGot, nShift) << ", expected " << fExpected << " (texel " << std::hex
              << nTexel << ", background " << nBack << ")";
        }
      }
    }
  }
  EXPECT_GT(nOpaque, 0);
  EXPECT_GT(nClear, 0);
  EXPECT_GT(nBlended, 0);
  delete pEffect;
}
