// One plasma frame from the generator against a memcpy of the same W x H x 4 bytes, measured
// side by side; the literal pixel-by-pixel oracle the same way, as the figure before the tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CPlasmaRoutine.h"
#include "vexLiteralPlasma.h"

namespace {

// A buffer whose first byte lies on a 64-byte boundary. A memcpy from and to such buffers is
// at its best: with this glibc on this machine, a destination off a line boundary can make a
// copy of a few hundred kilobytes twenty times slower, which would flatter any ratio to it.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t nBytes, unsigned char nFill = 0)
      : m_aStore(nBytes + 64, nFill) {}
  unsigned char* Bytes() {
    const auto nAt = reinterpret_cast<std::uintptr_t>(m_aStore.data());
    return m_aStore.data() + ((64u - nAt % 64u) % 64u);
  }
  DWORD* Pixels() { return reinterpret_cast<DWORD*>(Bytes()); }

 private:
  std::vector<unsigned char> m_aStore;
};

// The machine is shared, so a bare time says little. Each iteration copies the frame's bytes,
// once untimed and once timed, so that the baseline is a memcpy from and to memory the cache
// already holds, and then does the work, timed on its own. x_memcpy is the ratio of the two
// sums: both see the same load and clock.
template <class TWork>
void RunSideBySide(benchmark::State& state, std::size_t nBytes, TWork work) {
  using Clock = std::chrono::steady_clock;
  AlignedBuffer from(nBytes, 0x5A), to(nBytes);
  unsigned char* pFrom = from.Bytes();
  unsigned char* pTo = to.Bytes();
  double fCopy = 0, fWork = 0;
  for (auto _ : state) {
    std::memcpy(pTo, pFrom, nBytes);
    benchmark::ClobberMemory();
    const auto t0 = Clock::now();
    std::memcpy(pTo, pFrom, nBytes);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    work();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    const double fThis = std::chrono::duration<double>(t2 - t1).count();
    fCopy += std::chrono::duration<double>(t1 - t0).count();
    fWork += fThis;
    state.SetIterationTime(fThis);
  }
  state.counters["x_memcpy"] = fCopy > 0 ? fWork / fCopy : 0.0;
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(nBytes));
}

std::vector<DWORD> GreyPalette() {
  std::vector<DWORD> aColours(256);
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0xFF000000u | (k * 0x010101u);
  return aColours;
}

// The generator at nSide x nSide, initialised; every iteration draws the next frame, so the
// cases run through the phases as the effect does.
void BM_Animate(benchmark::State& state) {
  const auto nSide = static_cast<DWORD>(state.range(0));
  CPlasmaRoutine plasma;
  std::vector<DWORD> aColours = GreyPalette();
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours.data()));
  plasma.m_nWidth = plasma.m_nHeight = nSide;
  BYTE nShift = 0;
  for (DWORD n = nSide; n > 1; n >>= 1) ++nShift;
  plasma.m_nWidthShift = plasma.m_nHeightShift = nShift;
  plasma.InitPlasma();
  const std::size_t nBytes = static_cast<std::size_t>(nSide) * nSide * 4;
  AlignedBuffer pixels(nBytes);
  DWORD* pPixels = pixels.Pixels();
  RunSideBySide(state, nBytes, [&] {
    plasma.Animate(pPixels);
    benchmark::DoNotOptimize(pPixels);
  });
}
BENCHMARK(BM_Animate)->Arg(128)->Arg(256)->Arg(1024)->Arg(4096)->UseManualTime();

// Before: the literal oracle, one pixel at a time in source order (and a new frame buffer per
// call, as it returns its frame by value).
void BM_AnimateLiteral(benchmark::State& state) {
  const auto nSide = static_cast<std::uint32_t>(state.range(0));
  vexLiteralPlasma oracle;
  oracle.SetSize(nSide, nSide);
  std::vector<DWORD> aColours = GreyPalette();
  oracle.SetPalette(aColours.data());
  oracle.Init();
  RunSideBySide(state, static_cast<std::size_t>(nSide) * nSide * 4, [&] {
    std::vector<std::uint32_t> aFrame = oracle.Animate();
    benchmark::DoNotOptimize(aFrame.data());
  });
}
BENCHMARK(BM_AnimateLiteral)->Arg(256)->Arg(1024)->UseManualTime();

// The method itself: a second memcpy against the first should come out near 1.
void BM_MemcpyAgainstMemcpy(benchmark::State& state) {
  const auto nBytes = static_cast<std::size_t>(state.range(0)) * state.range(0) * 4;
  AlignedBuffer from(nBytes, 0xA5), to(nBytes);
  unsigned char* pFrom = from.Bytes();
  unsigned char* pTo = to.Bytes();
  RunSideBySide(state, nBytes, [&] {
    std::memcpy(pTo, pFrom, nBytes);
    benchmark::DoNotOptimize(pTo);
  });
}
BENCHMARK(BM_MemcpyAgainstMemcpy)->Arg(256)->Arg(1024)->UseManualTime();

}  // namespace
