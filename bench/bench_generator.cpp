// One plasma frame from the generator against the floor (the best single write of the same
// W x H x 4 bytes) and a memcpy of them, into the same destination, measured side by side
// (vexBenchSideBySide.h); square sizes, tall, wide and tiny shapes of the same pixel counts
// against the square, and the literal pixel-by-pixel oracle as the figure before the tables.
// BM_MemcpyAgainstMemcpy checks the method: it must come out at 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CPlasmaRoutine.h"
#include "vexBenchSideBySide.h"
#include "vexLiteralPlasma.h"

namespace {

std::vector<DWORD> GreyPalette() {
  std::vector<DWORD> aColours(256);
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0xFF000000u | (k * 0x010101u);
  return aColours;
}

BYTE Log2(DWORD n) {
  BYTE nShift = 0;
  for (; n > 1; n >>= 1) ++nShift;
  return nShift;
}

// A generator at W x H, initialised, on the heap (it keeps its per-frame tables inside
// itself). Every Animate draws the next frame, so a case runs through the phases as the effect
// does.
std::unique_ptr<CPlasmaRoutine> MakePlasma(DWORD nWidth, DWORD nHeight) {
  auto pPlasma = std::make_unique<CPlasmaRoutine>();
  std::vector<DWORD> aColours = GreyPalette();
  pPlasma->SetPalette(reinterpret_cast<unsigned char*>(aColours.data()));
  pPlasma->m_nWidth = nWidth;
  pPlasma->m_nHeight = nHeight;
  pPlasma->m_nWidthShift = Log2(nWidth);
  pPlasma->m_nHeightShift = Log2(nHeight);
  if (pPlasma->InitPlasma() != 1) return nullptr;
  return pPlasma;
}

void RunAnimate(benchmark::State& state, DWORD nWidth, DWORD nHeight) {
  const std::size_t nBytes = std::size_t{nWidth} * nHeight * 4;
  std::unique_ptr<CPlasmaRoutine> pPlasma = MakePlasma(nWidth, nHeight);
  // The square of the same pixel count, for shapes whose count is an even power of two.
  const BYTE nAreaShift = static_cast<BYTE>(Log2(nWidth) + Log2(nHeight));
  const DWORD nSquare = nAreaShift % 2 == 0 ? 1u << (nAreaShift / 2) : 0u;
  std::unique_ptr<CPlasmaRoutine> pSquare;
  if (nSquare != 0 && nSquare != nWidth) pSquare = MakePlasma(nSquare, nSquare);
  if (pPlasma == nullptr || (nSquare != nWidth && nSquare != 0 && pSquare == nullptr)) {
    state.SkipWithError("InitPlasma failed");
    return;
  }
  vexBenchBuffer pixels(nBytes);
  auto* pPixels = reinterpret_cast<DWORD*>(pixels.Bytes());
  vexBenchSides sides;
  sides.pDest = pixels.Bytes();
  sides.nBytes = nBytes;
  auto animate = [&] {
    pPlasma->Animate(pPixels);
    benchmark::DoNotOptimize(pPixels);
  };
  auto square = [&] {
    pSquare->Animate(pPixels);
    benchmark::DoNotOptimize(pPixels);
  };
  vexBenchSideBySide(state, sides, animate, square, pSquare != nullptr);
}

// Square sizes: BM_Animate/SIDE.
void BM_Animate(benchmark::State& state) {
  const auto nSide = static_cast<DWORD>(state.range(0));
  RunAnimate(state, nSide, nSide);
}
BENCHMARK(BM_Animate)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->UseManualTime();

// Other shapes, W x H, each with x_square against W = H of the same pixel count (drawn into
// the same buffer in the same turns): tall and wide at 256 x 256, 1024 x 1024 and 64 x 64 pixels,
// and tiny ones.
void BM_AnimateShape(benchmark::State& state) {
  RunAnimate(state, static_cast<DWORD>(state.range(0)), static_cast<DWORD>(state.range(1)));
}
BENCHMARK(BM_AnimateShape)
    ->ArgNames({"w", "h"})
    ->Args({512, 2048})
    ->Args({2048, 512})
    ->Args({256, 4096})
    ->Args({4096, 256})
    ->Args({64, 1024})
    ->Args({1024, 64})
    ->Args({16, 4096})
    ->Args({4096, 16})
    ->Args({8, 512})
    ->Args({512, 8})
    ->Args({1, 4096})
    ->Args({4096, 1})
    ->Args({2, 32})
    ->Args({32, 2})
    ->Args({1, 64})
    ->Args({64, 1})
    ->UseManualTime();

// Before: the literal oracle, one pixel at a time in source order (and a new frame buffer per
// call, as it returns its frame by value, then copied into the destination the baselines write).
void BM_AnimateLiteral(benchmark::State& state) {
  const auto nSide = static_cast<std::uint32_t>(state.range(0));
  vexLiteralPlasma oracle;
  oracle.SetSize(nSide, nSide);
  std::vector<DWORD> aColours = GreyPalette();
  oracle.SetPalette(aColours.data());
  oracle.Init();
  const std::size_t nBytes = std::size_t{nSide} * nSide * 4;
  vexBenchBuffer pixels(nBytes);
  vexBenchSides sides;
  sides.pDest = pixels.Bytes();
  sides.nBytes = nBytes;
  vexBenchSideBySide(state, sides, [&] {
    std::vector<std::uint32_t> aFrame = oracle.Animate();
    std::memcpy(sides.pDest, aFrame.data(), nBytes);
    benchmark::DoNotOptimize(sides.pDest);
  });
}
BENCHMARK(BM_AnimateLiteral)->Arg(256)->Arg(1024)->UseManualTime();

// The method itself: the case is the baseline's own memcpy, same source, same destination, so
// x_memcpy must come out at 1 (bench/run.sh says when it does not).
void BM_MemcpyAgainstMemcpy(benchmark::State& state) {
  const std::size_t nBytes = static_cast<std::size_t>(state.range(0)) * state.range(0) * 4;
  vexBenchBuffer from(nBytes, 0xA5), to(nBytes);
  vexBenchSides sides;
  sides.pDest = to.Bytes();
  sides.pSource = from.Bytes();
  sides.nBytes = nBytes;
  vexBenchSideBySide(state, sides, [&] {
    std::memcpy(sides.pDest, sides.pSource, nBytes);
    benchmark::DoNotOptimize(sides.pDest);
  });
}
BENCHMARK(BM_MemcpyAgainstMemcpy)->Arg(256)->Arg(1024)->Arg(4096)->UseManualTime();

}  // namespace
