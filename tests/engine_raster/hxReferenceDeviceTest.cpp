// The reference device's calls: argument checks that refuse a draw before any pixel, indexed
// drawing with absolute indices, the depth test, the pixel shader and the totals.
#include <cmath>
#include <sstream>

#include "hxRasterTestFixture.h"

class hxReferenceDeviceCalls : public hxRasterTest {
 protected:
  void SetUp() override {
    hxRasterTest::SetUp();
    ShadeWithDiffuse();
    // Vertices 0..5: the left half of the 8 x 8 target in red; 6..11: the right half in green.
    m_aVertices = Quad(0, 0, 4, 8, 0, 0, 1, 1, 0xFFFF0000);
    const std::vector<hxTLVertex> aRight = Quad(4, 0, 8, 8, 0, 0, 1, 1, 0xFF00FF00);
    m_aVertices.insert(m_aVertices.end(), aRight.begin(), aRight.end());
    m_device.SetVertexSource(m_aVertices.data(), static_cast<UINT>(m_aVertices.size()));
    // The right half again, then a triangle whose last index is outside the vertices.
    m_aIndices = {6, 7, 8, 9, 10, 11, 6, 7, 200};
    m_device.SetIndexSource(m_aIndices.data(), static_cast<UINT>(m_aIndices.size()));
  }

  static IDirect3DDevice8* Device() { return vex3DAPI_GetDevice(); }

  std::vector<WORD> m_aIndices;
};

TEST_F(hxReferenceDeviceCalls, IsTheDeviceModulesGet) {
  EXPECT_EQ(Device(), static_cast<IDirect3DDevice8*>(&m_device));
}

TEST_F(hxReferenceDeviceCalls, IndicesAreAbsoluteVertexNumbers) {
  UseTarget(8, 8, 0);
  ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 6, 0, 2), D3D_OK);
  EXPECT_EQ(Hex(Pixel(5, 3)), Hex(0xFF00FF00u));
  EXPECT_EQ(Mask(),
            "....####\n....####\n....####\n....####\n"
            "....####\n....####\n....####\n....####\n");
  ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_EQ(Hex(Pixel(1, 6)), Hex(0xFFFF0000u));
  EXPECT_EQ(m_device.TrianglesDrawn(), 4u);
  EXPECT_EQ(m_device.PixelsWritten(), 64u);
}

TEST_F(hxReferenceDeviceCalls, BadCallsFailAndDrawNothing) {
  struct Case {
    const char* pWhat;
    bool bIndexed;
    D3DPRIMITIVETYPE nType;
    // DrawPrimitive(start a, count b); DrawIndexedPrimitive(a, b, c, d) in its own order.
    UINT a, b, c, d;
  };
  const Case aCases[] = {
      {"strip", false, D3DPT_TRIANGLESTRIP, 0, 1, 0, 0},
      {"fan", false, D3DPT_TRIANGLEFAN, 0, 1, 0, 0},
      {"past the last vertex", false, D3DPT_TRIANGLELIST, 9, 2, 0, 0},
      {"count whose vertex total wraps 32 bits", false, D3DPT_TRIANGLELIST, 0, 0x55555556u, 0, 0},
      {"start that wraps", false, D3DPT_TRIANGLELIST, 0xFFFFFFFFu, 1, 0, 0},
      {"indexed line list", true, D3DPT_LINELIST, 6, 6, 0, 2},
      {"index below minIndex", true, D3DPT_TRIANGLELIST, 7, 5, 0, 2},
      {"index at minIndex + NumVertices", true, D3DPT_TRIANGLELIST, 6, 5, 0, 2},
      {"range past the vertices", true, D3DPT_TRIANGLELIST, 6, 7, 0, 2},
      {"range that wraps", true, D3DPT_TRIANGLELIST, 0xFFFFFFF0u, 0x20, 0, 2},
      {"past the last index", true, D3DPT_TRIANGLELIST, 0, 12, 6, 2},
      {"index count that wraps", true, D3DPT_TRIANGLELIST, 0, 12, 0, 0x55555556u},
      {"index outside the vertices after a good triangle", true, D3DPT_TRIANGLELIST, 6, 6, 3, 2},
  };
  for (const Case& c : aCases) {
    UseTarget(8, 8, 0xDEADBEEF);
    const HRESULT hr = c.bIndexed ? Device()->DrawIndexedPrimitive(c.nType, c.a, c.b, c.c, c.d)
                                  : Device()->DrawPrimitive(c.nType, c.a, c.b);
    EXPECT_EQ(hr, D3DERR_INVALIDCALL) << c.pWhat;
    EXPECT_EQ(m_device.PixelsWritten(), 0u) << c.pWhat;
    EXPECT_EQ(Mask(0xDEADBEEF), EmptyMask()) << c.pWhat;
  }
  EXPECT_EQ(m_device.TrianglesDrawn(), 0u);
}

TEST_F(hxReferenceDeviceCalls, NoUsableTargetFails) {
  std::vector<DWORD> aPixels(64, 0);
  struct Case {
    const char* pWhat;
    DWORD* pPixels;
    UINT w, h, nPitch;
  };
  const Case aCases[] = {
      {"no pixels", nullptr, 8, 8, 8},
      {"no width", aPixels.data(), 0, 8, 8},
      {"no height", aPixels.data(), 8, 0, 8},
      {"pitch below the width", aPixels.data(), 8, 8, 7},
      {"side above the limit", aPixels.data(), 40000, 1, 40000},
  };
  for (const Case& c : aCases) {
    m_device.SetRenderTarget(c.pPixels, c.w, c.h, c.nPitch);
    EXPECT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL) << c.pWhat;
    EXPECT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 6, 0, 2), D3DERR_INVALIDCALL)
        << c.pWhat;
  }
  EXPECT_EQ(m_device.PixelsWritten(), 0u);
  EXPECT_EQ(aPixels, std::vector<DWORD>(64, 0)) << "a refused target was written";
}

TEST_F(hxReferenceDeviceCalls, ZeroPrimitivesSucceed) {
  UseTarget(8, 8, 0);
  EXPECT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 1000, 0), D3D_OK);
  EXPECT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 1000, 0), D3D_OK);
  EXPECT_EQ(m_device.PixelsWritten(), 0u);
}

TEST_F(hxReferenceDeviceCalls, OnlyTheFixedFunctionShaderExists) {
  EXPECT_EQ(Device()->SetPixelShader(7), D3DERR_INVALIDCALL);
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 0u) << "a refused shader was recorded";
  EXPECT_EQ(Device()->SetPixelShader(0), D3D_OK);
}

class hxReferenceDeviceDepth : public hxRasterTest {
 protected:
  void SetUp() override {
    hxRasterTest::SetUp();
    ShadeWithDiffuse();
    m_aDepth.assign(64, 0.5f);
    m_device.SetDepthBuffer(m_aDepth.data(), 8);
  }
  HRESULT DrawAtDepth(float z, DWORD nColor) {
    return Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1, nColor, z));
  }
  std::vector<float> m_aDepth;
};

TEST_F(hxReferenceDeviceDepth, NearerOrEqualPassesAndIsStored) {
  ASSERT_EQ(DrawAtDepth(0.7f, 0xFF0000FF), D3D_OK);
  EXPECT_EQ(Hex(Pixel(3, 3)), Hex(0u)) << "behind the stored depth";
  EXPECT_EQ(m_aDepth[27], 0.5f);
  ASSERT_EQ(DrawAtDepth(0.3f, 0xFF00FF00), D3D_OK);
  EXPECT_EQ(Hex(Pixel(3, 3)), Hex(0xFF00FF00u)) << "in front";
  EXPECT_EQ(m_aDepth[27], 0.3f);
  ASSERT_EQ(DrawAtDepth(0.4f, 0xFFFF0000), D3D_OK);
  EXPECT_EQ(Hex(Pixel(3, 3)), Hex(0xFF00FF00u)) << "behind the new depth";
  ASSERT_EQ(DrawAtDepth(0.3f, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(Hex(Pixel(3, 3)), Hex(0xFFFFFFFFu)) << "equal depth passes";
  EXPECT_EQ(m_device.PixelsWritten(), 128u);
  m_device.SetDepthBuffer(nullptr, 0);
  ASSERT_EQ(DrawAtDepth(0.9f, 0xFF123456), D3D_OK);
  EXPECT_EQ(Hex(Pixel(3, 3)), Hex(0xFF123456u)) << "depth test off";
}

TEST_F(hxReferenceDeviceDepth, DepthIsLinearAcrossTheScreen) {
  // z from 0 at x = -0.5 to 1 at x = 7.5: pixel x has z = (x + 0.5) / 8, nearer than 0.5 for
  // x <= 3.
  const hxTLVertex a = Vertex(-0.5f, -0.5f, 0, 0, 0xFFFFFFFF, 1, 0);
  const hxTLVertex b = Vertex(7.5f, -0.5f, 0, 0, 0xFFFFFFFF, 0.25f, 1);
  const hxTLVertex c = Vertex(7.5f, 7.5f, 0, 0, 0xFFFFFFFF, 0.25f, 1);
  const hxTLVertex d = Vertex(-0.5f, 7.5f, 0, 0, 0xFFFFFFFF, 1, 0);
  ASSERT_EQ(Draw({a, b, c, a, c, d}), D3D_OK);
  std::string sRows;
  for (int y = 0; y < 8; ++y) sRows += "####....\n";
  EXPECT_EQ(Mask(), sRows) << "rhw differs across the quad; z must still be linear";
  EXPECT_FLOAT_EQ(m_aDepth[2], 2.5f / 8);
}

TEST_F(hxReferenceDeviceDepth, NarrowDepthBufferFails) {
  m_device.SetDepthBuffer(m_aDepth.data(), 4);
  EXPECT_EQ(DrawAtDepth(0.1f, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device.PixelsWritten(), 0u);
}

// Vertices no host should send (NaN, infinities, huge or negative values, rhw of 0) under
// every filter: the device may draw anything inside the target, but nothing outside it, and
// (under the sanitizers) it reads nothing outside the textures.
TEST_F(hxRasterTest, WildVerticesStayInsideTheTarget) {
  constexpr UINT kW = 16, kH = 12, kPitch = 20;
  constexpr DWORD kCanary = 0xC0FFEE00;
  constexpr float kDepthCanary = 7.0f;
  // One row of margin above and below, kPitch - kW columns on the right.
  std::vector<DWORD> aPixels((kH + 2) * kPitch, kCanary);
  std::vector<float> aDepth((kH + 2) * kPitch, kDepthCanary);
  for (UINT y = 1; y <= kH; ++y) {
    for (UINT x = 0; x < kW; ++x) aDepth[y * kPitch + x] = 1e30f;
  }
  m_device.SetRenderTarget(aPixels.data() + kPitch, kW, kH, kPitch);
  m_device.SetDepthBuffer(aDepth.data() + kPitch, kPitch);

  // Sane vertices spread over and around the target, each field replaced by a wild value
  // one time in eight, so that many triangles are drawn and many cross the target's edges.
  const float kInf = INFINITY;
  const float aWildPositions[] = {1e7f, -1e7f, 3e38f, NAN, kInf, -kInf, 1048577.0f, 1e-30f};
  const float aWildRhw[] = {0, -1, NAN, kInf, 1e-30f, 1e30f};
  const float aWildCoords[] = {-1e9f, 1e9f, NAN, kInf, -1e-9f, 3e38f};
  const float aWildDepths[] = {NAN, -kInf, kInf, 1e30f};
  unsigned nSeed = 99;
  const auto Next = [&nSeed]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return nSeed >> 8;
  };
  const auto Uniform = [&Next](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(Next() % 4096) / 4096.0f;
  };
  const auto Field = [&Next](float fSane, const float* aWild, std::size_t n) {
    return Next() % 8 == 0 ? aWild[Next() % n] : fSane;
  };
  std::vector<hxTLVertex> aWild;
  for (int i = 0; i < 1800; ++i) {
    aWild.push_back(hxTLVertex{
        Field(Uniform(-8, 24), aWildPositions, 8), Field(Uniform(-8, 20), aWildPositions, 8),
        Field(Uniform(0, 1), aWildDepths, 4), Field(Uniform(0.1f, 2), aWildRhw, 6), Next(),
        Field(Uniform(-3, 3), aWildCoords, 6), Field(Uniform(-3, 3), aWildCoords, 6)});
  }

  void* hTexture = MakeTexture(8, 4, std::vector<DWORD>(32, 0x80FF8040), true);
  vex3DAPI_SetAlphaBlendEnabled(1);
  vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_MODULATE);
  vex3DAPI_SetTexture(0, hTexture);
  const DWORD aFilters[][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                               {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                               {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT}};
  for (const DWORD* f : aFilters) {
    vex3DAPI_SetTexFiltering(0, f[0], f[1], f[2]);
    m_device.SetVertexSource(aWild.data(), static_cast<UINT>(aWild.size()));
    ASSERT_EQ(vex3DAPI_GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 600), D3D_OK);
  }
  for (UINT y = 0; y < kH + 2; ++y) {
    for (UINT x = 0; x < kPitch; ++x) {
      if (y >= 1 && y <= kH && x < kW) continue;
      ASSERT_EQ(Hex(aPixels[y * kPitch + x]), Hex(kCanary)) << "pixel outside at " << x << "," << y;
      ASSERT_EQ(aDepth[y * kPitch + x], kDepthCanary) << "depth outside at " << x << "," << y;
    }
  }
  EXPECT_GT(m_device.PixelsWritten(), 0u) << "no wild triangle reached the target at all";
}

// Rows whose first columns the depth test hides (whole chunks of them, then part of one):
// the columns after them must still read their own texels.
TEST_F(hxReferenceDeviceDepth, HiddenColumnsDoNotShiftTheTextureOfTheOthers) {
  constexpr UINT kW = 256, kH = 4;
  struct Case {
    const char* pWhat;
    UINT nHideFrom, nHideTo;  // columns [from, to) lie behind the stored depth
  };
  const Case aCases[] = {
      {"first two chunks and part of the third", 0, 150},
      {"a run in the middle", 70, 200},
      {"one column", 64, 65},
      {"nothing", 0, 0},
  };
  std::vector<DWORD> aTexels(kW * kH);
  for (UINT i = 0; i < kW * kH; ++i) aTexels[i] = 0xFF000000u | (i * 2654435761u >> 8);
  void* hTexture = MakeTexture(kW, kH, aTexels);
  for (DWORD nFilter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    ShadeWithTexture(hTexture, nFilter, nFilter, D3DTEXF_NONE);
    for (const Case& c : aCases) {
      UseTarget(kW, kH, 0xDEADBEEF);
      m_aDepth.assign(kW * kH, 1.0f);
      for (UINT y = 0; y < kH; ++y) {
        for (UINT x = c.nHideFrom; x < c.nHideTo; ++x) m_aDepth[y * kW + x] = 0.25f;
      }
      m_device.SetDepthBuffer(m_aDepth.data(), kW);
      ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0, 0, 1, 1, 0xFFFFFFFF, 0.5f)),
                D3D_OK);
      for (UINT y = 0; y < kH; ++y) {
        for (UINT x = 0; x < kW; ++x) {
          const bool bHidden = x >= c.nHideFrom && x < c.nHideTo;
          const DWORD nExpected = bHidden ? 0xDEADBEEF : aTexels[y * kW + x];
          ASSERT_EQ(Hex(Pixel(x, y)), Hex(nExpected))
              << c.pWhat << ", " << (nFilter == D3DTEXF_POINT ? "POINT" : "LINEAR") << ", pixel ("
              << x << "," << y << ")";
        }
      }
    }
  }
}

namespace {

// A state of the host's own: one texture the kernel knows nothing of, selected at stage 0.
class OwnState final : public hxRasterStateSource {
 public:
  explicit OwnState(const std::vector<DWORD>& aTexels) : m_aTexels(aTexels) {}
  void GetRasterState(hxRasterState* pState) const override {
    ++m_nCalls;
    *pState = hxRasterState();
    hxRasterStage& s = pState->aStages[0];
    s.nColorOp = D3DTOP_SELECTARG1;
    s.nAlphaOp = D3DTOP_SELECTARG1;
    s.texture.nLevels = 1;
    s.texture.aLevels[0] = hxRasterLevel{m_aTexels.data(), 8, 8};
  }
  mutable int m_nCalls = 0;

 private:
  const std::vector<DWORD>& m_aTexels;
};

}  // namespace

TEST_F(hxReferenceDeviceCalls, StateComesFromTheSourceItIsGiven) {
  std::vector<DWORD> aTexels(64);
  for (UINT i = 0; i < 64; ++i) aTexels[i] = 0x80000000u | (i * 0x010203u);
  const OwnState own(aTexels);
  m_device.SetStateSource(&own);
  UseTarget(8, 8, 0);
  m_aVertices = FullTargetQuad();
  m_device.SetVertexSource(m_aVertices.data(), 6);
  ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_EQ(own.m_nCalls, 1);
  EXPECT_EQ(m_aTarget, aTexels) << "the source's texture, texel for texel";
  // A refused draw does not ask.
  EXPECT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(own.m_nCalls, 1);
  // Back to the kernel's state: the diffuse colour the fixture set up.
  m_device.SetStateSource(nullptr);
  m_aVertices = FullTargetQuad(0xFF123456u);
  m_device.SetVertexSource(m_aVertices.data(), 6);
  ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_EQ(Hex(Pixel(5, 5)), Hex(0xFF123456u));
  EXPECT_EQ(own.m_nCalls, 1);
}

// Far more triangles than the device sets up at a time: one quad per pixel, drawn twice in
// one call with new colours, so that every triangle must be drawn and in the order given.
TEST_F(hxReferenceDeviceCalls, LongListsAreDrawnWholeAndInOrder) {
  constexpr UINT kW = 64, kH = 40;
  UseTarget(kW, kH, 0);
  const auto Color = [](UINT nPass, UINT x, UINT y) {
    return 0xFF000000u | (nPass << 20) | (y << 8) | x;
  };
  std::vector<hxTLVertex> aList;
  for (UINT nPass = 0; nPass < 2; ++nPass) {
    for (UINT y = 0; y < kH; ++y) {
      for (UINT x = 0; x < kW; ++x) {
        const std::vector<hxTLVertex> q =
            Quad(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f, 0, 0, 1, 1, Color(nPass, x, y));
        aList.insert(aList.end(), q.begin(), q.end());
      }
    }
  }
  ASSERT_EQ(Draw(aList), D3D_OK);
  EXPECT_EQ(m_device.TrianglesDrawn(), aList.size() / 3);
  EXPECT_EQ(m_device.PixelsWritten(), 2u * kW * kH);
  for (UINT y = 0; y < kH; ++y) {
    for (UINT x = 0; x < kW; ++x) {
      ASSERT_EQ(Hex(Pixel(x, y)), Hex(Color(1, x, y))) << "pixel (" << x << "," << y << ")";
    }
  }
}
