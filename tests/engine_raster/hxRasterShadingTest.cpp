// The texture-stage cascade and alpha blending of the reference device, channel by channel.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "hxRasterTestFixture.h"

class hxRasterShading : public hxRasterTest {
 protected:
  void SetUp() override {
    hxRasterTest::SetUp();
    UseTarget(1, 1, 0);
  }
  // One pixel drawn with diffuse nDiffuse and, when nTexel is given, a 1 x 1 texture on stage 0.
  DWORD DrawPixel(DWORD nDiffuse) {
    EXPECT_EQ(Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 1, 1, nDiffuse)), D3D_OK);
    return Pixel(0, 0);
  }
  void BindTexel(DWORD nTexel) {
    if (m_hTexture != nullptr) vex3DAPI_DestroyTexture(&m_hTexture);
    m_hTexture = MakeTexture(1, 1, {nTexel});
    vex3DAPI_SetTexture(0, m_hTexture);
  }
  void* m_hTexture = nullptr;
};

TEST_F(hxRasterShading, StageOpsCombineTextureAndDiffuse) {
  struct Case {
    const char* pWhat;
    DWORD nOp, nTexel, nDiffuse, nExpected;
  };
  const Case aCases[] = {
      {"MODULATE by white keeps the other", D3DTOP_MODULATE, 0xFFFFFFFF, 0x80402010, 0x80402010},
      {"MODULATE by black", D3DTOP_MODULATE, 0x00000000, 0xFFFFFFFF, 0x00000000},
      // 128 * 128 / 255 = 64.25; 200 * 200 / 255 = 156.86 rounds up, not down.
      {"MODULATE rounds to nearest", D3DTOP_MODULATE, 0x80C88080, 0x80C88080, 0x409D4040},
      // 100 * 200 / 255 = 78.4, 77 * 77 / 255 = 23.25, 51 * 5 / 255 = 1.
      {"MODULATE mixed", D3DTOP_MODULATE, 0x64C84D33, 0xC8644D05, 0x4E4E1701},
      // 2 * 128 * 64 / 255 = 64.25, 2 * 128 * 255 clamps, 2 * 128 * 128 / 255 = 128.5 -> 129.
      {"MODULATE2X", D3DTOP_MODULATE2X, 0x80808040, 0x40FF8080, 0x40FF8140},
      // 4 * 64 * 64 / 255 = 64.25, 4 * 64 * 255 clamps, 4 * 64 * 128 / 255 = 128.5 -> 129.
      {"MODULATE4X", D3DTOP_MODULATE4X, 0x40404010, 0x40FF8010, 0x40FF8104},
      {"ADD clamps", D3DTOP_ADD, 0x10F08040, 0x20208080, 0x30FFFFC0},
      {"SELECTARG1 is the texture", D3DTOP_SELECTARG1, 0x11223344, 0xAABBCCDD, 0x11223344},
      {"SELECTARG2 is the diffuse colour", D3DTOP_SELECTARG2, 0x11223344, 0xAABBCCDD, 0xAABBCCDD},
  };
  for (const Case& c : aCases) {
    BindTexel(c.nTexel);
    vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, c.nOp, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          c.nOp);
    EXPECT_EQ(Hex(DrawPixel(c.nDiffuse)), Hex(c.nExpected))
        << c.pWhat << ": texel " << Hex(c.nTexel) << ", diffuse " << Hex(c.nDiffuse);
  }
}

TEST_F(hxRasterShading, ColourAndAlphaOpsAreIndependent) {
  BindTexel(0x11223344);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
  EXPECT_EQ(Hex(DrawPixel(0xAABBCCDD)), Hex(0x11BBCCDDu)) << "diffuse colour, texture alpha";
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG2);
  EXPECT_EQ(Hex(DrawPixel(0xAABBCCDD)), Hex(0xAA223344u)) << "texture colour, diffuse alpha";
}

TEST_F(hxRasterShading, CascadeRunsUntilTheFirstDisabledStage) {
  BindTexel(0x80FF8000);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
  vex3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_CURRENT,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG2);
  // Stage 2 keeps its default DISABLE, so stage 3 must not run.
  vex3DAPI_SetupShading(3, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                        D3DTOP_ADD);
  // Colour: texture * diffuse = (255 * 128, 128 * 128, 0) / 255; alpha: the diffuse's.
  EXPECT_EQ(Hex(DrawPixel(0x40808080)), Hex(0x40804000u));
}

TEST_F(hxRasterShading, MissingTextureAndDisabledStageZero) {
  // Start-up state: colour = texture * diffuse, alpha = texture; no texture reads as white.
  EXPECT_EQ(Hex(DrawPixel(0x12345678)), Hex(0xFF345678u)) << "default stage 0, no texture";
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_MODULATE);
  EXPECT_EQ(Hex(DrawPixel(0x12345678)), Hex(0x12345678u)) << "MODULATE with no texture";
  BindTexel(0x80808080);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_DISABLE);
  // A colour no earlier draw used, so that a stale one cannot pass for it.
  EXPECT_EQ(Hex(DrawPixel(0x9ABCDEF0)), Hex(0x9ABCDEF0u)) << "stage 0 disabled: diffuse";
}

TEST_F(hxRasterShading, OpaqueWriteReplacesThePixelAlphaIncluded) {
  ShadeWithDiffuse();
  UseTarget(1, 1, 0xDEADBEEF);
  EXPECT_EQ(Hex(DrawPixel(0x12345678)), Hex(0x12345678u)) << "blending off";
  UseTarget(1, 1, 0xDEADBEEF);
  vex3DAPI_SetAlphaBlendEnabled(1);
  vex3DAPI_SetupBlending(D3DBLEND_ONE, D3DBLEND_ZERO);
  EXPECT_EQ(Hex(DrawPixel(0x12345678)), Hex(0x12345678u)) << "blending ONE, ZERO";
}

namespace {

const char* BlendName(DWORD n) {
  static const char* const aNames[] = {
      "?",           "ZERO",      "ONE",          "SRCCOLOR",  "INVSRCCOLOR",  "SRCALPHA",
      "INVSRCALPHA", "DESTALPHA", "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR", "SRCALPHASAT"};
  return n < sizeof aNames / sizeof aNames[0] ? aNames[n] : "?";
}

// Direct3D's blend factor for channel c (0 blue .. 3 alpha), 0..1, from its definition.
double Factor(DWORD nBlend, const double s[4], const double d[4], int c) {
  switch (nBlend) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_ONE:
      return 1;
    case D3DBLEND_SRCCOLOR:
      return s[c];
    case D3DBLEND_INVSRCCOLOR:
      return 1 - s[c];
    case D3DBLEND_SRCALPHA:
      return s[3];
    case D3DBLEND_INVSRCALPHA:
      return 1 - s[3];
    case D3DBLEND_DESTALPHA:
      return d[3];
    case D3DBLEND_INVDESTALPHA:
      return 1 - d[3];
    case D3DBLEND_DESTCOLOR:
      return d[c];
    case D3DBLEND_INVDESTCOLOR:
      return 1 - d[c];
    case D3DBLEND_SRCALPHASAT:
      return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    default:
      return -1;
  }
}

}  // namespace

// Every pair of factors against the real-valued equation: the device rounds to nearest, so
// each channel is within half a step of it.
TEST_F(hxRasterShading, BlendingFollowsTheEquation) {
  const DWORD kSrc = 0x9AE04C13, kDst = 0x5B2D80C7;
  double s[4], d[4];
  for (int c = 0; c < 4; ++c) {
    s[c] = ((kSrc >> (8 * c)) & 0xFF) / 255.0;
    d[c] = ((kDst >> (8 * c)) & 0xFF) / 255.0;
  }
  ShadeWithDiffuse();
  vex3DAPI_SetAlphaBlendEnabled(1);
  for (DWORD nSrc = D3DBLEND_ZERO; nSrc <= D3DBLEND_SRCALPHASAT; ++nSrc) {
    for (DWORD nDest = D3DBLEND_ZERO; nDest <= D3DBLEND_INVDESTCOLOR; ++nDest) {
      vex3DAPI_SetupBlending(nSrc, nDest);
      UseTarget(1, 1, kDst);
      const DWORD nGot = DrawPixel(kSrc);
      for (int c = 0; c < 4; ++c) {
        const double fExpected =
            std::min(255.0, 255.0 * (s[c] * Factor(nSrc, s, d, c) + d[c] * Factor(nDest, s, d, c)));
        const double fGot = (nGot >> (8 * c)) & 0xFF;
        EXPECT_LE(std::fabs(fGot - fExpected), 0.5 + 1e-9)
            << BlendName(nSrc) << ", " << BlendName(nDest) << " channel "
            << "bgra"[c] << ": got " << fGot << " expected " << fExpected << " (pixel " << Hex(nGot)
            << ")";
      }
    }
  }
}

TEST_F(hxRasterShading, BlendSpotValuesAndCombinedModes) {
  ShadeWithDiffuse();
  vex3DAPI_SetAlphaBlendEnabled(1);
  struct Case {
    DWORD nSrc, nDest, nSrcPixel, nDstPixel, nExpected;
  };
  const Case aCases[] = {
      // Red: (224 * 154 + 45 * 101) / 255 = 153.1; green 96.6 -> 97; blue 90.3; alpha 129.05.
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x9AE04C13, 0x5B2D80C7, 0x8199615A},
      // BOTHSRCALPHA sets both factors, whatever the destination factor says.
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ONE, 0x9AE04C13, 0x5B2D80C7, 0x8199615A},
      // BOTHINVSRCALPHA: source * (1 - As) + destination * As; red 255 * 127 / 255, blue
      // 255 * 128 / 255.
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, 0x80FF0000, 0x000000FF, 0x407F0080},
      // Additive light saturates.
      {D3DBLEND_ONE, D3DBLEND_ONE, 0x80F01008, 0x90201008, 0xFFFF2010},
  };
  for (const Case& c : aCases) {
    vex3DAPI_SetupBlending(c.nSrc, c.nDest);
    UseTarget(1, 1, c.nDstPixel);
    EXPECT_EQ(Hex(DrawPixel(c.nSrcPixel)), Hex(c.nExpected))
        << "blend " << c.nSrc << ", " << c.nDest << " of " << Hex(c.nSrcPixel) << " over "
        << Hex(c.nDstPixel);
  }
}
