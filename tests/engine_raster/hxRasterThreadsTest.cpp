// The reference device on worker threads: the same scenes drawn on one thread and on several
// must match bit for bit, and the thread count follows SetThreads and HX_RASTER_THREADS.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "hxRasterTestFixture.h"

namespace {

constexpr UINT kW = 640;
constexpr UINT kH = 480;

// A seeded background, so that blending reads something different at every pixel.
std::vector<DWORD> Background() {
  std::vector<DWORD> a(kW * kH);
  unsigned nSeed = 77;
  for (DWORD& n : a) {
    nSeed = nSeed * 1103515245u + 12345u;
    n = nSeed ^ (nSeed >> 13);
  }
  return a;
}

std::vector<DWORD> Noise(std::size_t nCount, unsigned nSeed, DWORD nAlphaMask) {
  std::vector<DWORD> a(nCount);
  for (DWORD& n : a) {
    nSeed = nSeed * 1664525u + 1013904223u;
    n = nSeed & (0x00FFFFFFu | nAlphaMask);
  }
  return a;
}

struct Picture {
  std::vector<DWORD> aPixels;
  std::vector<float> aDepth;
  unsigned long long nWritten;
};

}  // namespace

class hxRasterThreads : public hxRasterTest {
 protected:
  // One scene: the caller sets the render state, pDraw makes the draws.
  template <typename Draws>
  Picture Render(unsigned nThreads, bool bDepth, Draws pDraw) {
    hxReferenceDevice device;
    hxKernel_SetDevice(&device);
    device.SetThreads(nThreads);
    Picture p{Background(), std::vector<float>(kW * kH, 0.75f), 0};
    device.SetRenderTarget(p.aPixels.data(), kW, kH, kW);
    if (bDepth) device.SetDepthBuffer(p.aDepth.data(), kW);
    pDraw(device);
    p.nWritten = device.PixelsWritten();
    if (nThreads > 1) {
      EXPECT_GT(device.DrawsShared(), 0u) << "no draw was shared out among " << nThreads;
    }
    hxKernel_SetDevice(&m_device);
    return p;
  }

  static void DrawList(hxReferenceDevice& device, const std::vector<hxTLVertex>& aVertices) {
    device.SetVertexSource(aVertices.data(), static_cast<UINT>(aVertices.size()));
    ASSERT_EQ(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(aVertices.size() / 3)),
              D3D_OK);
  }

  // The scene on one thread, then on each count of threads, compared pixel for pixel; the
  // scene must write more than nLeast pixels.
  template <typename Draws>
  void ExpectSameOnAnyThreads(const char* pScene, bool bDepth, Draws pDraw,
                              unsigned long long nLeast = kW * kH / 4) {
    const Picture one = Render(1, bDepth, pDraw);
    const unsigned nCores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned nThreads : {2u, 3u, 7u, nCores}) {
      const Picture many = Render(nThreads, bDepth, pDraw);
      std::size_t nDiffer = 0;
      std::size_t nFirst = 0;
      for (std::size_t i = 0; i < one.aPixels.size(); ++i) {
        if (one.aPixels[i] != many.aPixels[i] && nDiffer++ == 0) nFirst = i;
      }
      EXPECT_EQ(nDiffer, 0u) << pScene << " on " << nThreads << " threads: first at ("
                             << nFirst % kW << "," << nFirst / kW << ") got "
                             << Hex(many.aPixels[nFirst]) << " expected "
                             << Hex(one.aPixels[nFirst]);
      EXPECT_TRUE(one.aDepth == many.aDepth) << pScene << " depth on " << nThreads << " threads";
      EXPECT_EQ(many.nWritten, one.nWritten) << pScene << " on " << nThreads << " threads";
    }
    EXPECT_GT(one.nWritten, nLeast) << pScene << " drew little";
  }
};

TEST_F(hxRasterThreads, FullTargetQuadIsTheSameOnAnyNumberOfThreads) {
  void* hTexture = MakeTexture(256, 256, Noise(256 * 256, 5, 0xFF000000u), true);
  for (DWORD nFilter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    ShadeWithTexture(hTexture, nFilter, nFilter, D3DTEXF_LINEAR);
    vex3DAPI_SetAlphaBlendEnabled(1);
    vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    ExpectSameOnAnyThreads(nFilter == D3DTEXF_POINT ? "point quad" : "linear quad", false,
                           [&](hxReferenceDevice& d) {
                             DrawList(d, Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0, 0, 1, 1));
                           });
  }
}

// Faces of a box in perspective, each with its own rhw at every corner, drawn back to front
// over one another with a depth buffer.
TEST_F(hxRasterThreads, PerspectiveBoxIsTheSameOnAnyNumberOfThreads) {
  void* hTexture = MakeTexture(128, 64, Noise(128 * 64, 9, 0xFF000000u), true);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_MODULATE);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  vex3DAPI_SetTexture(0, hTexture);
  std::vector<hxTLVertex> aBox;
  const float kCx = kW / 2.0f, kCy = kH / 2.0f;
  for (int nFace = 0; nFace < 4; ++nFace) {
    // Corners on a ring, nearer (larger rhw) towards the bottom right.
    hxTLVertex aCorner[4];
    for (int k = 0; k < 4; ++k) {
      const float fAngle = 0.4f + 1.5707963f * static_cast<float>(nFace + k);
      const float fRhw = 0.3f + 0.25f * static_cast<float>((nFace + k) % 4);
      aCorner[k] = Vertex(kCx + 300 * std::cos(fAngle) * fRhw, kCy + 260 * std::sin(fAngle) * fRhw,
                          static_cast<float>(k % 2), static_cast<float>(k / 2), 0xFF80C0FFu - k,
                          fRhw, 1.0f - fRhw);
      aCorner[k].u = k == 1 || k == 2 ? 2.0f : 0.0f;
      aCorner[k].v = k >= 2 ? 2.0f : 0.0f;
    }
    aBox.insert(aBox.end(),
                {aCorner[0], aCorner[1], aCorner[2], aCorner[0], aCorner[2], aCorner[3]});
  }
  ExpectSameOnAnyThreads("perspective box", true, [&](hxReferenceDevice& d) { DrawList(d, aBox); });
}

TEST_F(hxRasterThreads, MinifiedMipmapsAreTheSameOnAnyNumberOfThreads) {
  void* hTexture = MakeTexture(512, 512, Noise(512 * 512, 13, 0xFF000000u), true);
  for (DWORD nMip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    ShadeWithTexture(hTexture, D3DTEXF_LINEAR, D3DTEXF_POINT, nMip);
    ExpectSameOnAnyThreads(nMip == D3DTEXF_POINT ? "minified, mip point" : "minified, mip linear",
                           false, [&](hxReferenceDevice& d) {
                             DrawList(d, Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0, 0, 5, 3.5f));
                           });
  }
}

// Translucent triangles over one another, each blended over what the earlier ones left, with
// colours that vary across them.
TEST_F(hxRasterThreads, BlendedTranslucentLayersAreTheSameOnAnyNumberOfThreads) {
  void* hTexture = MakeTexture(64, 32, Noise(64 * 32, 21, 0x7F000000u), false);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_MODULATE);
  vex3DAPI_SetupShading(1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_DIFFUSE,
                        D3DTOP_SELECTARG1);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
  vex3DAPI_SetTexture(0, hTexture);
  vex3DAPI_SetAlphaBlendEnabled(1);
  std::vector<hxTLVertex> aLayers;
  unsigned nSeed = 3;
  const auto Next = [&nSeed](float lo, float hi) {
    nSeed = nSeed * 1103515245u + 12345u;
    return lo + (hi - lo) * static_cast<float>((nSeed >> 8) % 10000) / 10000.0f;
  };
  for (int i = 0; i < 24; ++i) {
    for (int k = 0; k < 3; ++k) {
      const DWORD nColor =
          (static_cast<DWORD>(Next(0, 255)) << 24) | (static_cast<DWORD>(Next(0, 255)) << 16) |
          (static_cast<DWORD>(Next(0, 255)) << 8) | static_cast<DWORD>(Next(0, 255));
      aLayers.push_back(Vertex(Next(-100, kW + 100), Next(-100, kH + 100), Next(-2, 2), Next(-2, 2),
                               nColor, 1.0f));
    }
  }
  for (DWORD nDest : {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE}) {
    vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, nDest);
    ExpectSameOnAnyThreads(nDest == D3DBLEND_ONE ? "additive layers" : "translucent layers", false,
                           [&](hxReferenceDevice& d) { DrawList(d, aLayers); });
  }
}

TEST_F(hxRasterThreads, ThreadCountFollowsSetThreadsAndTheEnvironment) {
  const char* pSaved = std::getenv("HX_RASTER_THREADS");
  const std::string sSaved = pSaved != nullptr ? pSaved : "";
  // The processors this process may run on (a pinned run has fewer than the machine).
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const unsigned nCores = std::max(1, CPU_COUNT(&cpus));
  struct Case {
    const char* pEnvironment;  // null: unset
    unsigned nSet;
    unsigned nExpected;  // 0: the processor count
  };
  const Case aCases[] = {
      {nullptr, 0, 0},
      {nullptr, 1, 1},
      {nullptr, 6, 6},
      {nullptr, 100000, hxReferenceDevice::kMaxThreads},
      {"3", 0, 3},
      {"3", 5, 5},  // an explicit count wins over the environment
      {"0", 0, 0},
      {"-2", 0, 0},
      {"4x", 0, 0},
      {"", 0, 0},
      {"999999", 0, hxReferenceDevice::kMaxThreads},
  };
  for (const Case& c : aCases) {
    if (c.pEnvironment != nullptr) {
      setenv("HX_RASTER_THREADS", c.pEnvironment, 1);
    } else {
      unsetenv("HX_RASTER_THREADS");
    }
    hxReferenceDevice device;
    device.SetThreads(c.nSet);
    const unsigned nExpected =
        c.nExpected != 0 ? c.nExpected : std::min(nCores, hxReferenceDevice::kMaxThreads);
    EXPECT_EQ(device.Threads(), nExpected)
        << "HX_RASTER_THREADS=" << (c.pEnvironment ? c.pEnvironment : "(unset)") << ", SetThreads("
        << c.nSet << ")";
    if (c.nSet == 0) {
      const hxReferenceDevice fresh;
      EXPECT_EQ(fresh.Threads(), nExpected)
          << "new device, HX_RASTER_THREADS=" << (c.pEnvironment ? c.pEnvironment : "(unset)");
    }
  }
  if (pSaved != nullptr) {
    setenv("HX_RASTER_THREADS", sSaved.c_str(), 1);
  } else {
    unsetenv("HX_RASTER_THREADS");
  }
}

// Pinned to one processor, a device left to choose draws on one thread, whatever the machine
// has; given a count, it takes that.
TEST_F(hxRasterThreads, ThreadCountFollowsTheAffinityMask) {
  const char* pSaved = std::getenv("HX_RASTER_THREADS");
  const std::string sSaved = pSaved != nullptr ? pSaved : "";
  unsetenv("HX_RASTER_THREADS");
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int nFirst = 0;
  while (!CPU_ISSET(nFirst, &saved)) ++nFirst;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(nFirst, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  {
    const hxReferenceDevice device;
    EXPECT_EQ(device.Threads(), 1u);
    hxReferenceDevice given;
    given.SetThreads(3);
    EXPECT_EQ(given.Threads(), 3u);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  if (pSaved != nullptr) setenv("HX_RASTER_THREADS", sSaved.c_str(), 1);
}

// Small draws stay on the calling thread; large ones are shared out, and a device whose count
// changes between draws keeps drawing.
TEST_F(hxRasterThreads, SmallDrawsStayOnTheCallingThread) {
  std::vector<DWORD> aPixels(kW * kH, 0);
  m_device.SetRenderTarget(aPixels.data(), kW, kH, kW);
  m_device.SetThreads(4);
  ShadeWithDiffuse();
  ASSERT_EQ(Draw(Quad(10, 10, 40, 40, 0, 0, 1, 1, 0xFF112233u)), D3D_OK);
  EXPECT_EQ(m_device.DrawsShared(), 0u) << "a 30 x 30 quad";
  ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0, 0, 1, 1, 0xFF445566u)), D3D_OK);
  EXPECT_EQ(m_device.DrawsShared(), 1u) << "the full target";
  m_device.SetThreads(2);
  ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0, 0, 1, 1, 0xFF778899u)), D3D_OK);
  EXPECT_EQ(m_device.DrawsShared(), 2u) << "after SetThreads(2)";
  EXPECT_EQ(std::count(aPixels.begin(), aPixels.end(), 0xFF778899u),
            static_cast<std::ptrdiff_t>(kW * kH));
}

// Many small translucent (or depth-tested) triangles, scattered or crowded into a few rows, so
// that they overlap one another across the bands' edges, fill many bands, and run past the
// set-up batch more than once; some cover nothing (degenerate or off the target) and must
// simply drop out. Drawn as a plain list and through indices, the vertices stored backwards.
TEST_F(hxRasterThreads, ManySmallOverlappingTrianglesAreTheSameOnAnyNumberOfThreads) {
  ShadeWithDiffuse();
  unsigned nSeed = 11;
  const auto Next = [&nSeed](float lo, float hi) {
    nSeed = nSeed * 1103515245u + 12345u;
    return lo + (hi - lo) * static_cast<float>((nSeed >> 8) % 10000) / 10000.0f;
  };
  struct Scene {
    const char* pName;
    int nTriangles;
    float fTop, fBottom;  // where the triangles' first corners fall
    float fSize;          // how far the other corners may be from it
    unsigned long long nLeast;
  };
  const Scene aScenes[] = {
      {"scattered", 9000, -20, kH + 20, 40, kW * kH},
      {"crowded into rows 200 to 230", 6000, 200, 230, 12, kW * 40},
  };
  for (const Scene& scene : aScenes) {
    std::vector<hxTLVertex> aList;
    for (int i = 0; i < scene.nTriangles; ++i) {
      const float x = Next(-20, kW + 20), y = Next(scene.fTop, scene.fBottom);
      const DWORD nColor =
          (static_cast<DWORD>(Next(40, 200)) << 24) | (static_cast<DWORD>(Next(0, 255)) << 16) |
          (static_cast<DWORD>(Next(0, 255)) << 8) | static_cast<DWORD>(Next(0, 255));
      hxTLVertex a = Vertex(x, y, 0, 0, nColor, 1, Next(0, 1));
      hxTLVertex b =
          Vertex(x + Next(-scene.fSize, scene.fSize), y + Next(-scene.fSize, scene.fSize), 0, 0,
                 nColor ^ 0x00FF00FFu, 1, Next(0, 1));
      hxTLVertex c =
          Vertex(x + Next(-scene.fSize, scene.fSize), y + Next(-scene.fSize, scene.fSize), 0, 0,
                 nColor ^ 0x0000FF00u, 1, Next(0, 1));
      if (i % 17 == 0) c = Vertex(2 * b.x - a.x, 2 * b.y - a.y);  // on the line through a, b
      if (i % 23 == 0) a.x = b.x = c.x = kW + 50;                 // right of the target
      aList.insert(aList.end(), {a, b, c});
    }
    std::vector<hxTLVertex> aBackwards(aList.rbegin(), aList.rend());
    std::vector<WORD> aIndices(aList.size());
    for (std::size_t i = 0; i < aIndices.size(); ++i) {
      aIndices[i] = static_cast<WORD>(aList.size() - 1 - i);
    }
    for (bool bDepth : {false, true}) {
      vex3DAPI_SetAlphaBlendEnabled(bDepth ? 0 : 1);
      vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      const std::string sName = std::string(scene.pName) + (bDepth ? ", depth" : ", blended");
      // One long draw, set up batch after batch, against the same triangles drawn 50 at a time.
      const Picture whole = Render(1, bDepth, [&](hxReferenceDevice& d) { DrawList(d, aList); });
      const Picture pieces = Render(1, bDepth, [&](hxReferenceDevice& d) {
        d.SetVertexSource(aList.data(), static_cast<UINT>(aList.size()));
        for (UINT i = 0; i < aList.size() / 3; i += 50) {
          ASSERT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 3 * i,
                                    std::min<UINT>(50, static_cast<UINT>(aList.size() / 3) - i)),
                    D3D_OK);
        }
      });
      EXPECT_TRUE(whole.aPixels == pieces.aPixels) << sName << ": one draw and draws of 50 differ";
      EXPECT_EQ(whole.nWritten, pieces.nWritten) << sName;
      ExpectSameOnAnyThreads((sName + ", list").c_str(), bDepth,
                             [&](hxReferenceDevice& d) { DrawList(d, aList); }, scene.nLeast);
      ExpectSameOnAnyThreads(
          (sName + ", indexed").c_str(), bDepth,
          [&](hxReferenceDevice& d) {
            d.SetVertexSource(aBackwards.data(), static_cast<UINT>(aBackwards.size()));
            d.SetIndexSource(aIndices.data(), static_cast<UINT>(aIndices.size()));
            ASSERT_EQ(
                d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(aBackwards.size()),
                                       0, static_cast<UINT>(aIndices.size() / 3)),
                D3D_OK);
          },
          scene.nLeast);
    }
  }
}

// The host's clear: the image lands pixel for pixel in the target's rows, and nothing beside
// them (the columns past the width in the target's pitch) is touched, on any number of threads.
TEST_F(hxRasterThreads, CopyToTargetCopiesTheImageRowsOnAnyNumberOfThreads) {
  constexpr UINT kPitch = kW + 9;
  constexpr UINT kImagePitch = kW + 3;
  constexpr DWORD kGuard = 0x5A5A5A5Au;
  const std::vector<DWORD> aImage = Noise(std::size_t{kImagePitch} * kH, 41, 0xFF000000u);
  const unsigned nCores = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned nThreads : {1u, 2u, 7u, nCores}) {
    hxReferenceDevice device;
    device.SetThreads(nThreads);
    std::vector<DWORD> aTarget(std::size_t{kPitch} * kH, kGuard);
    EXPECT_FALSE(device.CopyToTarget(aImage.data(), kImagePitch)) << "no target yet";
    device.SetRenderTarget(aTarget.data(), kW, kH, kPitch);
    EXPECT_FALSE(device.CopyToTarget(nullptr, kImagePitch));
    EXPECT_FALSE(device.CopyToTarget(aImage.data(), kW - 1)) << "a pitch below the width";
    EXPECT_EQ(std::count(aTarget.begin(), aTarget.end(), kGuard),
              static_cast<std::ptrdiff_t>(aTarget.size()))
        << "a refused copy wrote to the target";
    ASSERT_TRUE(device.CopyToTarget(aImage.data(), kImagePitch));
    std::size_t nWrong = 0;
    for (UINT y = 0; y < kH; ++y) {
      for (UINT x = 0; x < kPitch; ++x) {
        const DWORD nExpected = x < kW ? aImage[std::size_t{y} * kImagePitch + x] : kGuard;
        if (aTarget[std::size_t{y} * kPitch + x] != nExpected && nWrong++ == 0) {
          ADD_FAILURE() << nThreads << " threads: first wrong pixel at (" << x << "," << y
                        << "): " << Hex(aTarget[std::size_t{y} * kPitch + x]) << " expected "
                        << Hex(nExpected);
        }
      }
    }
    EXPECT_EQ(nWrong, 0u) << nThreads << " threads";
  }
}
