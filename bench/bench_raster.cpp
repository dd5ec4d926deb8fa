// Speed of the reference device on the scenes a 640 x 480 host draws every frame: full-target
// quads (point and linear, blended as the plasma draws), a minified mip-mapped quad and a
// perspective floor, each on one thread (/threads:1) and on every core (/threads:N, N the
// processor count). "fps" is frames per second of wall-clock time, since the device's workers
// run beside the timed thread. BM_ThreadScaling alternates short runs of frames on one thread
// and on all, so that both rates and their ratio come from the same stretch of a busy machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxReferenceDevice.h"

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

const int kAllThreads = static_cast<int>(
    std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1);

struct Scene {
  hxReferenceDevice device;
  std::vector<DWORD> aTarget = std::vector<DWORD>(kWidth * kHeight, 0xFF000000u);
  std::vector<hxTLVertex> aVertices;
  void* hTexture = nullptr;

  Scene(UINT nTexWidth, UINT nTexHeight, bool bMipmaps, float fRepeat, int nThreads) {
    hxKernel_Reset();
    hxKernel_SetDevice(&device);
    device.SetThreads(static_cast<unsigned>(nThreads));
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

// The thread count is the last argument of every case.
int Threads(const benchmark::State& state, int nArg) { return static_cast<int>(state.range(nArg)); }

// A 256 x 256 plasma-sized texture stretched over the whole target.
void BM_FullTargetBlended(benchmark::State& state) {
  Scene scene(256, 256, true, 1.0f, Threads(state, 1));
  const DWORD nFilter = static_cast<DWORD>(state.range(0));
  scene.ShadeBlended(nFilter, nFilter, D3DTEXF_LINEAR);
  state.SetLabel(nFilter == D3DTEXF_POINT ? "POINT" : "LINEAR");
  scene.Run(state);
}
BENCHMARK(BM_FullTargetBlended)
    ->ArgNames({"filter", "threads"})
    ->Args({D3DTEXF_POINT, 1})
    ->Args({D3DTEXF_POINT, kAllThreads})
    ->Args({D3DTEXF_LINEAR, 1})
    ->Args({D3DTEXF_LINEAR, kAllThreads})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A 1024 x 1024 chain tiled four times across: every pixel minifies (lod about 2.7) and
// blends two levels.
void BM_MinifiedMipmapped(benchmark::State& state) {
  Scene scene(1024, 1024, true, 4.0f, Threads(state, 0));
  scene.ShadeBlended(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  scene.Run(state);
}
BENCHMARK(BM_MinifiedMipmapped)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A floor receding to a tenth of its near size across the whole target (rhw 1 at the bottom,
// 0.1 at the top): the footprint, and so the mip level, changes at every pixel.
void BM_PerspectiveMipmapped(benchmark::State& state) {
  Scene scene(1024, 1024, true, 1.0f, Threads(state, 0));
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
BENCHMARK(BM_PerspectiveMipmapped)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Texture times diffuse, written opaque: the start-up state of stage 0.
void BM_FullTargetModulateOpaque(benchmark::State& state) {
  Scene scene(640, 480, false, 1.0f, Threads(state, 0));
  vex3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  vex3DAPI_SetTexture(0, scene.hTexture);
  scene.Run(state);
}
BENCHMARK(BM_FullTargetModulateOpaque)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The linear blended quad on two devices, one thread and all threads, kRun frames on each in
// turn (the first frame of each run on all threads wakes the workers). fps_1 and fps_N are
// their rates, speedup the ratio; the time shown is that of both runs.
void BM_ThreadScaling(benchmark::State& state) {
  Scene scene(256, 256, true, 1.0f, 1);
  scene.ShadeBlended(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  hxReferenceDevice all;
  all.SetThreads(static_cast<unsigned>(kAllThreads));
  std::vector<DWORD> aTarget(scene.aTarget);
  all.SetRenderTarget(aTarget.data(), kWidth, kHeight, kWidth);
  all.SetVertexSource(scene.aVertices.data(), static_cast<UINT>(scene.aVertices.size()));
  using Clock = std::chrono::steady_clock;
  constexpr int kRun = 8;
  double fOne = 0;
  double fAll = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kRun; ++i) scene.device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    const auto t1 = Clock::now();
    for (int i = 0; i < kRun; ++i) all.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    const auto t2 = Clock::now();
    benchmark::ClobberMemory();
    const double fFirst = std::chrono::duration<double>(t1 - t0).count();
    const double fSecond = std::chrono::duration<double>(t2 - t1).count();
    fOne += fFirst;
    fAll += fSecond;
    state.SetIterationTime(fFirst + fSecond);
  }
  const double n = static_cast<double>(state.iterations()) * kRun;
  state.counters["fps_1"] = n / fOne;
  state.counters["fps_N"] = n / fAll;
  state.counters["speedup"] = fOne / fAll;
  state.counters["N"] = kAllThreads;
  state.SetLabel("LINEAR, blended");
}
BENCHMARK(BM_ThreadScaling)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the workers burn while the host does something else between frames: frames of the
// blended quad on all threads, each followed by kGap of the calling thread asleep (an output
// or an image update). Once a draw has returned the workers have nothing to do, so their CPU
// time (the process's less the calling thread's) across the gaps is all spinning and going to
// sleep; idle_share is it as a share of the gaps times the worker count, 0 for workers that
// sleep at once, 1 for workers that never do.
void BM_IdleWorkers(benchmark::State& state) {
  Scene scene(256, 256, true, 1.0f, kAllThreads);
  scene.ShadeBlended(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  constexpr auto kGap = std::chrono::milliseconds(2);
  const auto WorkerSeconds = [] {
    rusage all{};
    rusage self{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &self);
    const auto Seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return Seconds(all.ru_utime) + Seconds(all.ru_stime) - Seconds(self.ru_utime) -
           Seconds(self.ru_stime);
  };
  double fIdle = 0;
  for (auto _ : state) {
    pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    const double f0 = WorkerSeconds();
    std::this_thread::sleep_for(kGap);
    fIdle += WorkerSeconds() - f0;
  }
  const double fGap = std::chrono::duration<double>(kGap).count();
  state.counters["idle_share"] =
      fIdle / (static_cast<double>(state.iterations()) * fGap * std::max(1, kAllThreads - 1));
  state.counters["N"] = kAllThreads;
}
BENCHMARK(BM_IdleWorkers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
