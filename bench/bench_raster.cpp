// Speed of the reference device on the scenes a 640 x 480 host draws every frame: full-target
// quads (point and linear, blended as the plasma draws), a minified mip-mapped quad and a
// perspective floor.
// "fps" is frames per second on one core; the device must stay well above 60.
#include <benchmark/benchmark.h>

#include <vector>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxReferenceDevice.h"

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

struct Scene {
  hxReferenceDevice device;
  std::vector<DWORD> aTarget = std::vector<DWORD>(kWidth * kHeight, 0xFF000000u);
  std::vector<hxTLVertex> aVertices;
  void* hTexture = nullptr;

  Scene(UINT nTexWidth, UINT nTexHeight, bool bMipmaps, float fRepeat) {
    hxKernel_Reset();
    hxKernel_SetDevice(&device);
    device.SetRenderTarget(aTarget.data(), kWidth, kHeight, kWidth);
    std::vector<DWORD> aTexels(static_cast<std::size_t>(nTexWidth) * nTexHeight);
    unsigned nSeed = 1;
    for (DWORD& n : aTexels) {
      nSeed = nSeed * 1664525u + 1013904223u;
      n = nSeed | 0x40000000u;
    }
    char aFormat[] = "a8r8g8b8";
    vex3DAPI_CreateTextureFromMemory(nTexWidth, nTexHeight, aFormat, 1, &hTexture, bMipmaps,
                                     nullptr, aTexels.data(),
                                     static_cast<LONG>(aTexels.size() * sizeof(DWORD)));
    const float x1 = kWidth - 0.5f, y1 = kHeight - 0.5f;
    const hxTLVertex a{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0};
    const hxTLVertex b{x1, -0.5f, 0, 1, 0xFFFFFFFF, fRepeat, 0};
    const hxTLVertex c{x1, y1, 0, 1, 0xFFFFFFFF, fRepeat, fRepeat};
    const hxTLVertex d{-0.5f, y1, 0, 1, 0xFFFFFFFF, 0, fRepeat};
    aVertices = {a, b, c, a, c, d};
    device.SetVertexSource(aVertices.data(), static_cast<UINT>(aVertices.size()));
  }
  ~Scene() { hxKernel_Reset(); }

  // The plasma's own set-up: texture colour and alpha, blended over the frame.
  void ShadeBlended(DWORD nMin, DWORD nMag, DWORD nMip) {
    vex3DAPI_SetAlphaBlendEnabled(1);
    vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                          D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
    vex3DAPI_SetTexFiltering(0, nMin, nMag, nMip);
    vex3DAPI_SetTexture(0, hTexture);
  }

  void Run(benchmark::State& state) {
    IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
    for (auto _ : state) {
      pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
};

// A 256 x 256 plasma-sized texture stretched over the whole target.
void BM_FullTargetBlended(benchmark::State& state) {
  Scene scene(256, 256, true, 1.0f);
  const DWORD nFilter = static_cast<DWORD>(state.range(0));
  scene.ShadeBlended(nFilter, nFilter, D3DTEXF_LINEAR);
  state.SetLabel(nFilter == D3DTEXF_POINT ? "POINT" : "LINEAR");
  scene.Run(state);
}
BENCHMARK(BM_FullTargetBlended)
    ->Arg(D3DTEXF_POINT)
    ->Arg(D3DTEXF_LINEAR)
    ->Unit(benchmark::kMillisecond);

// A 1024 x 1024 chain tiled four times across: every pixel minifies (lod about 2.7) and
// blends two levels.
void BM_MinifiedMipmapped(benchmark::State& state) {
  Scene scene(1024, 1024, true, 4.0f);
  scene.ShadeBlended(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  scene.Run(state);
}
BENCHMARK(BM_MinifiedMipmapped)->Unit(benchmark::kMillisecond);

// A floor receding to a tenth of its near size across the whole target (rhw 1 at the bottom,
// 0.1 at the top): the footprint, and so the mip level, changes at every pixel.
void BM_PerspectiveMipmapped(benchmark::State& state) {
  Scene scene(1024, 1024, true, 1.0f);
  const float x1 = kWidth - 0.5f, y1 = kHeight - 0.5f;
  const hxTLVertex a{-0.5f, -0.5f, 0, 0.1f, 0xFFFFFFFF, 0, 0};
  const hxTLVertex b{x1, -0.5f, 0, 0.1f, 0xFFFFFFFF, 8, 0};
  const hxTLVertex c{x1, y1, 0, 1.0f, 0xFFFFFFFF, 8, 8};
  const hxTLVertex d{-0.5f, y1, 0, 1.0f, 0xFFFFFFFF, 0, 8};
  scene.aVertices = {a, b, c, a, c, d};
  scene.device.SetVertexSource(scene.aVertices.data(), 6);
  scene.ShadeBlended(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  scene.Run(state);
}
BENCHMARK(BM_PerspectiveMipmapped)->Unit(benchmark::kMillisecond);

// Texture times diffuse, written opaque: the start-up state of stage 0.
void BM_FullTargetModulateOpaque(benchmark::State& state) {
  Scene scene(640, 480, false, 1.0f);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  vex3DAPI_SetTexture(0, scene.hTexture);
  scene.Run(state);
}
BENCHMARK(BM_FullTargetModulateOpaque)->Unit(benchmark::kMillisecond);

}  // namespace
