// Cost of one plasma frame, and of a whole image update through the effect (frame, upside-down
// upload, and with mip levels the box filter), at the sizes effects use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hxKernelControl.h"
#include "vexBenchEffect.h"
#include "vexBenchStore.h"

namespace {

void BM_Animate(benchmark::State& state) {
  const auto nSide = static_cast<DWORD>(state.range(0));
  CPlasmaRoutine plasma;
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0xFF000000u | (k * 0x010101u);
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours));
  plasma.m_nWidth = plasma.m_nHeight = nSide;
  BYTE nShift = 0;
  for (DWORD n = nSide; n > 1; n >>= 1) ++nShift;
  plasma.m_nWidthShift = plasma.m_nHeightShift = nShift;
  plasma.InitPlasma();
  // Line-aligned, so that the time does not hang on where the allocator put the frame.
  const std::size_t nPixels = static_cast<std::size_t>(nSide) * nSide;
  vexBenchBuffer pixels(nPixels * 4);
  auto* pPixels = reinterpret_cast<DWORD*>(pixels.Bytes());
  for (auto _ : state) {
    plasma.Animate(pPixels);
    benchmark::DoNotOptimize(pPixels);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(nPixels));
}
BENCHMARK(BM_Animate)->Arg(64)->Arg(128)->Arg(256)->Arg(512);

// A whole update as the host sees it: PrepareForRender with time moving on each call. The
// palette is given straight to the generator, so no file is involved.
void BM_PrepareForRenderWithUpdate(benchmark::State& state) {
  hxKernel_Reset();
  const auto nSide = static_cast<DWORD>(state.range(0));
  const bool bMipmaps = state.range(1) != 0;
  vexaPlasmaEffect* pEffect =
      vexBenchEffect("width = " + std::to_string(nSide) + "\nheight = " + std::to_string(nSide) +
                     "\nspeed = -1\nmipmaps = " + (bMipmaps ? "1" : "0"));
  if (pEffect == nullptr) {
    state.SkipWithError("Create failed");
    return;
  }
  float fTime = 0.0f;
  for (auto _ : state) {
    pEffect->SetGlobalTime(fTime += 0.01f);
    pEffect->PrepareForRender();
    pEffect->RestoreAfterRender();
  }
  delete pEffect;
  hxKernel_Reset();
}
BENCHMARK(BM_PrepareForRenderWithUpdate)
    ->Args({128, 0})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({512, 1});

// Between updates a batch costs only the state set-up.
void BM_PrepareForRenderNoUpdate(benchmark::State& state) {
  hxKernel_Reset();
  vexaPlasmaEffect* pEffect = vexBenchEffect("speed = 0");
  if (pEffect == nullptr) {
    state.SkipWithError("Create failed");
    return;
  }
  for (auto _ : state) {
    pEffect->PrepareForRender();
    pEffect->RestoreAfterRender();
  }
  delete pEffect;
  hxKernel_Reset();
}
BENCHMARK(BM_PrepareForRenderNoUpdate);

}  // namespace
