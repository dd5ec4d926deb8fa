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

namespace {

// Channel values that run through 0..255 along one axis, in a different order per channel,
// so that a mixed-up channel or lane shows.
DWORD Ramp(UINT i, int nKind) {
  const DWORD a = i & 0xFF;
  const DWORD b = nKind == 0 ? 255 - a : (a * 71 + 5) & 0xFF;
  const DWORD c = (a * 167) & 0xFF;
  const DWORD d = nKind == 0 ? (a * 59 + 13) & 0xFF : 255 - a;
  return (d << 24) | (c << 16) | (b << 8) | a;
}

DWORD Channel(DWORD n, int nShift) { return (n >> nShift) & 0xFFu; }

}  // namespace

class hxRasterShadingGrid : public hxRasterTest {
 protected:
  // A 256 x 256 target on which pixel (x, y) reads texel (x, y) of any 256 x 256 texture.
  void SetUp() override {
    hxRasterTest::SetUp();
    UseTarget(256, 256, 0);
  }
};

// Every pair of channel values through every op: texture A (varying along x) selected at
// stage 0, combined at stage 1 with texture B (varying along y).
TEST_F(hxRasterShadingGrid, StageOpsAreExactForEveryPairOfChannels) {
  std::vector<DWORD> aA(256 * 256), aB(256 * 256);
  for (UINT y = 0; y < 256; ++y) {
    for (UINT x = 0; x < 256; ++x) {
      aA[y * 256 + x] = Ramp(x, 0);
      aB[y * 256 + x] = Ramp(y, 1);
    }
  }
  void* hA = MakeTexture(256, 256, aA);
  void* hB = MakeTexture(256, 256, aB);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  vex3DAPI_SetTexture(0, hA);
  vex3DAPI_SetTexFiltering(1, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  vex3DAPI_SetTexture(1, hB);
  struct Case {
    const char* pName;
    DWORD nOp;
    DWORD (*pExpected)(DWORD, DWORD);
  };
  const Case aCases[] = {
      {"MODULATE", D3DTOP_MODULATE, [](DWORD a, DWORD b) { return (a * b + 127) / 255; }},
      {"MODULATE2X", D3DTOP_MODULATE2X,
       [](DWORD a, DWORD b) { return std::min<DWORD>(255, (2 * a * b + 127) / 255); }},
      {"MODULATE4X", D3DTOP_MODULATE4X,
       [](DWORD a, DWORD b) { return std::min<DWORD>(255, (4 * a * b + 127) / 255); }},
      {"ADD", D3DTOP_ADD, [](DWORD a, DWORD b) { return std::min<DWORD>(255, a + b); }},
      {"SELECTARG1", D3DTOP_SELECTARG1, [](DWORD a, DWORD) { return a; }},
      {"SELECTARG2", D3DTOP_SELECTARG2, [](DWORD, DWORD b) { return b; }},
  };
  for (const Case& c : aCases) {
    // The alpha op differs from the colour op, so that both masked paths run too.
    const DWORD nAlphaOp = c.nOp == D3DTOP_ADD ? D3DTOP_MODULATE : D3DTOP_ADD;
    for (DWORD nAlpha : {c.nOp, nAlphaOp}) {
      vex3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_TEXTURE, c.nOp, D3DTA_CURRENT, D3DTA_TEXTURE,
                            nAlpha);
      ASSERT_EQ(Draw(FullTargetQuad()), D3D_OK);
      const Case& alpha = nAlpha == c.nOp
                              ? c
                              : *std::find_if(std::begin(aCases), std::end(aCases),
                                              [&](const Case& k) { return k.nOp == nAlpha; });
      int nWrong = 0;
      for (UINT i = 0; i < 256 * 256 && nWrong < 5; ++i) {
        DWORD nExpected = 0;
        for (int nShift = 0; nShift < 32; nShift += 8) {
          const Case& op = nShift == 24 ? alpha : c;
          nExpected |= op.pExpected(Channel(aA[i], nShift), Channel(aB[i], nShift)) << nShift;
        }
        if (m_aTarget[i] != nExpected) {
          ++nWrong;
          ADD_FAILURE() << c.pName << " (alpha " << alpha.pName << ") of " << Hex(aA[i]) << " and "
                        << Hex(aB[i]) << " at (" << i % 256 << "," << i / 256 << "): got "
                        << Hex(m_aTarget[i]) << " expected " << Hex(nExpected);
        }
      }
    }
  }
}

namespace {

// Direct3D's blend factor of channel nShift as the device computes it, 0..255.
DWORD IntegerFactor(DWORD nBlend, DWORD s, DWORD d, int nShift) {
  const DWORD sa = s >> 24, da = d >> 24;
  switch (nBlend) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_ONE:
      return 255;
    case D3DBLEND_SRCCOLOR:
      return Channel(s, nShift);
    case D3DBLEND_INVSRCCOLOR:
      return 255 - Channel(s, nShift);
    case D3DBLEND_SRCALPHA:
      return sa;
    case D3DBLEND_INVSRCALPHA:
      return 255 - sa;
    case D3DBLEND_DESTALPHA:
      return da;
    case D3DBLEND_INVDESTALPHA:
      return 255 - da;
    case D3DBLEND_DESTCOLOR:
      return Channel(d, nShift);
    case D3DBLEND_INVDESTCOLOR:
      return 255 - Channel(d, nShift);
    default:  // D3DBLEND_SRCALPHASAT
      return nShift == 24 ? 255 : std::min(sa, 255 - da);
  }
}

}  // namespace

// Every source and destination factor over a grid whose source channels run along x and
// target channels along y: the result must be min(255, (s fs + d fd + 127) / 255) exactly. On
// odd rows the source alpha comes in runs of four opaque or four clear pixels.
TEST_F(hxRasterShadingGrid, BlendingIsExactForEveryPairOfChannels) {
  std::vector<DWORD> aSource(256 * 256), aTarget(256 * 256);
  for (UINT y = 0; y < 256; ++y) {
    for (UINT x = 0; x < 256; ++x) {
      DWORD s = Ramp(x, 0);
      if (y % 2 == 1) s = (s & 0x00FFFFFFu) | ((x >> 2) % 2 == 1 ? 0xFF000000u : 0);
      aSource[y * 256 + x] = s;
      aTarget[y * 256 + x] = (Ramp(y, 1) & 0x00FFFFFFu) | (((x * 23 + y) & 0xFFu) << 24);
    }
  }
  void* hTexture = MakeTexture(256, 256, aSource);
  ShadeWithTexture(hTexture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  vex3DAPI_SetAlphaBlendEnabled(1);
  for (DWORD nSrc = D3DBLEND_ZERO; nSrc <= D3DBLEND_SRCALPHASAT; ++nSrc) {
    for (DWORD nDest = D3DBLEND_ZERO; nDest <= D3DBLEND_SRCALPHASAT; ++nDest) {
      vex3DAPI_SetupBlending(nSrc, nDest);
      std::copy(aTarget.begin(), aTarget.end(), m_aTarget.begin());
      ASSERT_EQ(Draw(FullTargetQuad()), D3D_OK);
      int nWrong = 0;
      for (UINT i = 0; i < 256 * 256 && nWrong < 3; ++i) {
        const DWORD s = aSource[i], d = aTarget[i];
        DWORD nExpected = 0;
        for (int nShift = 0; nShift < 32; nShift += 8) {
          const DWORD x = Channel(s, nShift) * IntegerFactor(nSrc, s, d, nShift) +
                          Channel(d, nShift) * IntegerFactor(nDest, s, d, nShift);
          nExpected |= std::min<DWORD>(255, (x + 127) / 255) << nShift;
        }
        if (m_aTarget[i] != nExpected) {
          ++nWrong;
          ADD_FAILURE() << "blend " << nSrc << ", " << nDest << " of " << Hex(s) << " over "
                        << Hex(d) << " at (" << i % 256 << "," << i / 256 << "): got "
                        << Hex(m_aTarget[i]) << " expected " << Hex(nExpected);
        }
      }
    }
  }
}
