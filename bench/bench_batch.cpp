// What a batch without an image update costs the host: PrepareForRender, a Draw of no
// primitives and RestoreAfterRender, with tracing off, on the recording device and on the
// reference device.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "hxKernelControl.h"
#include "hxRecordingDevice.h"
#include "hxReferenceDevice.h"
#include "vexBenchEffect.h"

namespace {

// Speed 0 never updates the image, so every PrepareForRender is a batch's set-up alone.
vexaPlasmaEffect* CreateStillEffect() { return vexBenchEffect("speed = 0"); }

// Batches go in blocks of 256, each block followed by as many calls of a trivial host service
// (a call into the kernel and a load), so that x_host_call, the ratio of the two, says how
// many such calls a batch costs on this machine at this moment. ns_per_batch is the plain
// time, which the shared machine makes less telling.
void RunBatches(benchmark::State& state, vexaPlasmaEffect& effect) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 256;
  LONG nResults = 0;
  unsigned nBlocks = 0;
  double fBatches = 0;
  double fCalls = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int n = 0; n < kBlock; ++n) {
      effect.PrepareForRender();
      nResults |= effect.Draw(0, 0, 0, 0);
      effect.RestoreAfterRender();
    }
    const auto t1 = Clock::now();
    for (int n = 0; n < kBlock; ++n) benchmark::DoNotOptimize(hxKernel_GetShowFPS());
    const auto t2 = Clock::now();
    const double fBlock = std::chrono::duration<double>(t1 - t0).count();
    fBatches += fBlock;
    fCalls += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(fBlock);
    // The recorder keeps every device call; cleared now and then so the run does not grow.
    // Its cost is part of what the recording device charges a batch.
    if ((++nBlocks & 15u) == 0) hxKernel_GetRecordingDevice().ClearCalls();
  }
  if (nResults != 0) state.SkipWithError("Draw failed");
  const double fCount = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns_per_batch"] = fCount > 0 ? fBatches / fCount * 1e9 : 0.0;
  state.counters["x_host_call"] = fCalls > 0 ? fBatches / fCalls : 0.0;
}

void BM_BatchRecordingDevice(benchmark::State& state) {
  hxKernel_Reset();
  vexaPlasmaEffect* pEffect = CreateStillEffect();
  if (pEffect == nullptr) {
    state.SkipWithError("Create failed");
    return;
  }
  RunBatches(state, *pEffect);
  delete pEffect;
  hxKernel_Reset();
}
BENCHMARK(BM_BatchRecordingDevice)->UseManualTime();

void BM_BatchReferenceDevice(benchmark::State& state) {
  hxKernel_Reset();
  hxReferenceDevice device;
  hxKernel_SetDevice(&device);
  vexaPlasmaEffect* pEffect = CreateStillEffect();
  if (pEffect == nullptr) {
    state.SkipWithError("Create failed");
    hxKernel_Reset();
    return;
  }
  RunBatches(state, *pEffect);
  delete pEffect;
  hxKernel_Reset();
}
BENCHMARK(BM_BatchReferenceDevice)->UseManualTime();

}  // namespace
