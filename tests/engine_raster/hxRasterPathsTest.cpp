// The pipeline's vector and scalar paths draw the same pictures, bit for bit: scenes that
// reach every step with vector code (perspective 1 / q and attributes, per-pixel footprints,
// the colour packing, the stage ops and every blend factor), over targets whose rows end off a
// group of four and depth tests that keep scattered pixels. The pipeline is driven directly,
// as the device drives it, so that both paths run in one process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hxRasterPipeline.h"
#include "hxRasterSampler.h"
#include "hxRasterTriangle.h"

namespace {

constexpr int kWidth = 61;
constexpr int kHeight = 37;

// Reproducible texels and target pixels, alpha included, with every channel value likely.
DWORD Noise(unsigned n) {
  n = n * 2654435761u + 0x9E3779B9u;
  n ^= n >> 15;
  n *= 2246822519u;
  n ^= n >> 13;
  return n;
}

// A texture with a full chain of levels of noise (each level its own, which the pipeline does
// not mind); fully clear and fully opaque texels are mixed in for the blends' shortcuts.
struct NoiseTexture {
  std::vector<std::vector<DWORD>> aLevels;
  hxRasterTexture texture;

  NoiseTexture(UINT nWidth, UINT nHeight, unsigned nSeed) {
    for (UINT w = nWidth, h = nHeight;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      std::vector<DWORD> aPixels(static_cast<std::size_t>(w) * h);
      for (std::size_t i = 0; i < aPixels.size(); ++i) {
        const DWORD n = Noise(nSeed + static_cast<unsigned>(i) * 7u);
        aPixels[i] = i % 5 == 0 ? n | 0xFF000000u : i % 7 == 0 ? n & 0x00FFFFFFu : n;
      }
      aLevels.push_back(std::move(aPixels));
      hxRasterLevel& level = texture.aLevels[texture.nLevels++];
      level.pPixels = aLevels.back().data();
      level.nWidth = w;
      level.nHeight = h;
      if ((w == 1 && h == 1) || texture.nLevels == hxRasterMaxLevels) break;
    }
  }
};

hxTLVertex V(float x, float y, float u, float v, DWORD nDiffuse, float rhw, float z) {
  return hxTLVertex{x, y, z, rhw, nDiffuse, u, v};
}

struct Scene {
  std::string sName;
  hxRasterState state;
  std::vector<hxTLVertex> aVertices;
  bool bDepth;
};

// A floor that recedes to the top of the target, mapped with repeats: perspective-correct
// attributes, per-pixel levels of detail, colours that vary along every row.
std::vector<hxTLVertex> Floor(float z0, float z1) {
  const hxTLVertex a = V(-0.5f, 2.5f, 0, 0, 0x80FF2010u, 0.08f, z0);
  const hxTLVertex b = V(kWidth - 0.5f, 4.5f, 0.6f, 0, 0xFF10E040u, 0.08f, z0);
  const hxTLVertex c = V(kWidth - 0.5f, kHeight - 0.5f, 0.6f, 0.7f, 0x3020A0FFu, 1.0f, z1);
  const hxTLVertex d = V(-0.5f, kHeight - 1.5f, 0, 0.7f, 0xC0FFFFFFu, 0.9f, z1);
  return {a, b, c, a, c, d};
}

// A flat quad with one rhw over the whole target, its texture repeated nRepeat times.
std::vector<hxTLVertex> Flat(float fRepeat, DWORD nDiffuse, float z) {
  const float x1 = kWidth - 0.5f, y1 = kHeight - 0.5f;
  const hxTLVertex a = V(-0.5f, -0.5f, 0.01f, 0.02f, nDiffuse, 1, z);
  const hxTLVertex b = V(x1, -0.5f, fRepeat, 0.02f, nDiffuse, 1, z);
  const hxTLVertex c = V(x1, y1, fRepeat, fRepeat, nDiffuse, 1, z);
  const hxTLVertex d = V(-0.5f, y1, 0.01f, fRepeat, nDiffuse, 1, z);
  return {a, b, c, a, c, d};
}

void SetStage(hxRasterState* pState, int nStage, DWORD nColorOp, DWORD nColorArg1, DWORD nColorArg2,
              DWORD nAlphaOp, DWORD nAlphaArg1, DWORD nAlphaArg2, const hxRasterTexture& texture,
              DWORD nMin, DWORD nMag, DWORD nMip) {
  hxRasterStage& s = pState->aStages[nStage];
  s.nColorOp = nColorOp;
  s.nColorArg1 = nColorArg1;
  s.nColorArg2 = nColorArg2;
  s.nAlphaOp = nAlphaOp;
  s.nAlphaArg1 = nAlphaArg1;
  s.nAlphaArg2 = nAlphaArg2;
  s.nMinFilter = nMin;
  s.nMagFilter = nMag;
  s.nMipFilter = nMip;
  s.texture = texture;
}

void SetBlend(hxRasterState* pState, DWORD nSrc, DWORD nDest) {
  pState->bAlphaBlendEnabled = true;
  pState->nSrcBlend = nSrc;
  pState->nDestBlend = nDest;
}

// The picture a pipeline on the given path draws over a noise background (and, with depth, a
// depth buffer that slopes across the rows, so that the test keeps scattered pixels), followed
// by the depth buffer's bits.
std::vector<DWORD> Draw(const Scene& scene, hxRasterPath path) {
  hxRasterPipeline pipeline;
  pipeline.Configure(scene.state, path);
  std::vector<DWORD> aTarget(kWidth * kHeight);
  std::vector<float> aDepth(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    aTarget[i] = Noise(static_cast<unsigned>(i) + 12345u);
    aDepth[i] = 0.25f + 0.5f * static_cast<float>((i * 37) % 101) / 100.0f;
  }
  for (std::size_t i = 0; i + 2 < scene.aVertices.size(); i += 3) {
    hxRasterTriangle t;
    if (!hxRasterSetupTriangle(scene.aVertices[i], scene.aVertices[i + 1], scene.aVertices[i + 2],
                               kWidth, kHeight, &t)) {
      continue;
    }
    for (int py = t.nMinY; py <= t.nMaxY; ++py) {
      int nFirst = 0, nLast = 0;
      if (!t.RowSpan(py, &nFirst, &nLast)) continue;
      pipeline.DrawSpan(t, py, nFirst, nLast, aTarget.data() + py * kWidth,
                        scene.bDepth ? aDepth.data() + py * kWidth : nullptr);
    }
  }
  for (float f : aDepth) {
    DWORD n;
    static_assert(sizeof n == sizeof f, "depth as bits");
    std::memcpy(&n, &f, sizeof n);
    aTarget.push_back(n);
  }
  return aTarget;
}

std::vector<Scene> Scenes(const NoiseTexture& big, const NoiseTexture& small) {
  std::vector<Scene> aScenes;
  const auto Add = [&aScenes](std::string sName, std::vector<hxTLVertex> aVertices, bool bDepth) {
    aScenes.push_back(Scene{std::move(sName), hxRasterState(), std::move(aVertices), bDepth});
    return &aScenes.back().state;
  };
  hxRasterState* p = Add("perspective, trilinear, modulated by diffuse", Floor(0.5f, 0.5f), false);
  SetStage(p, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
           D3DTA_DIFFUSE, big.texture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);

  p = Add("perspective, two stages, blended over", Floor(0.5f, 0.5f), false);
  SetStage(p, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_DIFFUSE, big.texture, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT);
  SetStage(p, 1, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_CURRENT,
           D3DTA_DIFFUSE, hxRasterTexture(), D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  SetBlend(p, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);

  p = Add("minified mip chain, colour and alpha ops apart", Flat(5.3f, 0xA0C08040u, 0), false);
  SetStage(p, 0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
           D3DTA_DIFFUSE, big.texture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
  SetStage(p, 1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
           D3DTA_CURRENT, small.texture, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);

  // Every blend factor, as source and as destination, on the perspective floor.
  const DWORD aFactors[][2] = {
      {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR},     {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVDESTCOLOR},
      {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA}, {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHA},  {D3DBLEND_ONE, D3DBLEND_ONE},
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO},   {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
      {D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA}};
  for (const auto& f : aFactors) {
    p = Add("blend " + std::to_string(f[0]) + ", " + std::to_string(f[1]), Floor(0.5f, 0.5f),
            false);
    SetStage(p, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
             D3DTA_DIFFUSE, big.texture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    SetBlend(p, f[0], f[1]);
  }

  // Depth that runs against the buffer's slope: scattered pixels pass, in perspective (float
  // coordinates) and flat (exact row walks that skip the failed columns).
  p = Add("depth, perspective, blended", Floor(0.1f, 0.9f), true);
  SetStage(p, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
           D3DTA_DIFFUSE, big.texture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  SetBlend(p, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);

  std::vector<hxTLVertex> aSloped = Flat(1.0f, 0xFFFFFFFFu, 0.5f);
  aSloped[1].z = aSloped[2].z = aSloped[4].z = 0.2f;
  aSloped[0].z = aSloped[3].z = aSloped[5].z = 0.8f;
  p = Add("depth, flat, bilinear, blended by colour", aSloped, true);
  SetStage(p, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_DIFFUSE, small.texture, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
  SetBlend(p, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR);

  p = Add("depth, diffuse only, opaque", Floor(0.9f, 0.1f), true);
  return aScenes;
}

TEST(hxRasterPathsTest, VectorAndScalarDrawTheSamePictures) {
  if (!hxRasterPipeline::HasVectorPath()) {
    GTEST_SKIP() << "this build has the scalar path alone";
  }
  const NoiseTexture big(64, 32, 1);
  const NoiseTexture small(5, 3, 2);
  for (const Scene& scene : Scenes(big, small)) {
    const std::vector<DWORD> aVector = Draw(scene, hxRasterPath::kVector);
    const std::vector<DWORD> aScalar = Draw(scene, hxRasterPath::kScalar);
    const Scene blank{scene.sName, hxRasterState(), {}, scene.bDepth};
    const std::vector<DWORD> aBackground = Draw(blank, hxRasterPath::kScalar);
    ASSERT_EQ(aVector.size(), aScalar.size());
    int nDrawn = 0;
    for (std::size_t i = 0; i < aVector.size(); ++i) nDrawn += aScalar[i] != aBackground[i];
    // A scene that missed the target would compare nothing.
    EXPECT_GT(nDrawn, kWidth * kHeight / 4) << scene.sName;
    for (std::size_t i = 0; i < aVector.size(); ++i) {
      if (aVector[i] == aScalar[i]) continue;
      char aText[96];
      std::snprintf(aText, sizeof aText, "at %s %d, %d: vector 0x%08X, scalar 0x%08X",
                    i < kWidth * kHeight ? "pixel" : "depth",
                    static_cast<int>(i % (kWidth * kHeight)) % kWidth,
                    static_cast<int>(i % (kWidth * kHeight)) / kWidth, aVector[i], aScalar[i]);
      ADD_FAILURE() << scene.sName << ": " << aText;
      break;
    }
  }
}

// Samples that each choose their level by their own footprint read what each would read with
// its choice made alone: across runs of levels that start and end inside groups of four,
// fractions of 0 between blended ones, magnification (a mag filter unlike the min filter), the
// last level, and footprints that are NaN, infinite, negative or at the table's edges.
TEST(hxRasterPathsTest, FootprintsPerSampleReadAsEachAlone) {
  const NoiseTexture texture(64, 32, 3);
  const float aSpecial[] = {std::nanf(""), INFINITY, -INFINITY,    -4.0f, 0.0f,
                            0.5f,          1.0f,     1.0000001f,   2.0f,  4.0f,
                            4.0000005f,    1e9f,     1.0737418e9f, 3e38f};
  struct Filters {
    DWORD nMin, nMag, nMip;
  };
  const Filters aFilters[] = {{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                              {D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR},
                              {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                              {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
                              {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE}};
  unsigned nSeed = 1;
  const auto Random = [&nSeed] { return Noise(nSeed++); };
  for (const Filters& f : aFilters) {
    hxRasterSampler sampler;
    sampler.Bind(texture.texture, f.nMin, f.nMag, f.nMip);
    ASSERT_TRUE(sampler.NeedsLod());
    for (int nCase = 0; nCase < 400; ++nCase) {
      const int n = 1 + static_cast<int>(Random() % hxRasterSampler::kMaxSpan);
      alignas(16) float aU[hxRasterSampler::kMaxSpan];
      alignas(16) float aV[hxRasterSampler::kMaxSpan];
      alignas(16) float aRho2[hxRasterSampler::kMaxSpan];
      // Footprints that drift along the span, as along a row, with jumps and odd values.
      float fRho2 = std::ldexp(1.0f + static_cast<float>(Random() % 1000) / 1000.0f,
                               static_cast<int>(Random() % 24) - 4);
      for (int i = 0; i < (n + 3) / 4 * 4; ++i) {
        aU[i] = static_cast<float>(static_cast<int>(Random() % 20000) - 10000) / 1777.0f;
        aV[i] = static_cast<float>(static_cast<int>(Random() % 20000) - 10000) / 1313.0f;
        fRho2 *= 1.0f + static_cast<float>(static_cast<int>(Random() % 200) - 100) / 400.0f;
        const unsigned nPick = Random() % 16;
        aRho2[i] = nPick < std::size(aSpecial) ? aSpecial[nPick] : fRho2;
      }
      alignas(16) DWORD aSpan[hxRasterSampler::kMaxSpan];
      sampler.SampleSpan(n, aU, aV, aRho2, sampler.Choose(0.0f), aSpan);
      for (int i = 0; i < n; ++i) {
        alignas(16) float aOneU[4] = {aU[i], aU[i], aU[i], aU[i]};
        alignas(16) float aOneV[4] = {aV[i], aV[i], aV[i], aV[i]};
        alignas(16) DWORD aOne[4];
        sampler.SampleSpan(1, aOneU, aOneV, nullptr, sampler.Choose(aRho2[i]), aOne);
        ASSERT_EQ(aSpan[i], aOne[0]) << "filters " << f.nMin << f.nMag << f.nMip << ", sample " << i
                                     << " of " << n << ", footprint " << aRho2[i];
      }
    }
  }
}

}  // namespace
