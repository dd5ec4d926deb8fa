// Timing a case beside its baselines on the same bytes. The machine is shared and noisy, so a
// bare time says little; what the benchmarks report is the case against
//   - the floor: the best single write of the same bytes into the same destination, the least
//     of memset, a plain loop of 4-byte stores, 32-byte AVX2 stores (where the processor has
//     them) and non-temporal 16-byte streaming stores;
//   - memcpy of the same bytes into the same destination.
// Every iteration runs each of them in turn, in a shuffled order, each once untimed (so each
// meets the caches as its own last run left them) and then timed, so all see the same load,
// clock and buffers. The ratios are of the medians over the iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vexBenchStore.h"

// What a case is measured against, and how. The destination is the buffer the case writes (or
// that its output starts from); the baselines write there too. The source is what memcpy copies
// from: for a case that reads its destination afterwards (the mip chain reads its top level)
// it must hold the bytes the case expects there (see bRestore).
// A square is a second piece of work of the same pixel count (a generator of the same area at
// W = H) run in the same turn, for a per-pixel ratio to it.
struct vexBenchSides {
  unsigned char* pDest = nullptr;
  const unsigned char* pSource = nullptr;
  std::size_t nBytes = 0;
  // How many times each piece of work runs within one timed stretch; tiny cases need several
  // runs for the clock to resolve them. 0 picks enough for 64 KiB of writes.
  unsigned nRepeat = 0;
  // The case reads what is in the destination: it is copied back from the source before the
  // case's turn.
  bool bRestore = false;
};

namespace vexBenchDetail {

inline double Median(std::vector<double> aTimes) {
  if (aTimes.empty()) return 0.0;
  const std::size_t nMiddle = aTimes.size() / 2;
  std::nth_element(aTimes.begin(), aTimes.begin() + nMiddle, aTimes.end());
  double fMedian = aTimes[nMiddle];
  if (aTimes.size() % 2 == 0) {
    fMedian = (fMedian + *std::max_element(aTimes.begin(), aTimes.begin() + nMiddle)) / 2;
  }
  return fMedian;
}

// Once untimed, then nRepeat times under the clock; returns the seconds of the timed runs.
template <class TWork>
double WarmThenTime(TWork& work, unsigned nRepeat) {
  using Clock = std::chrono::steady_clock;
  work();
  benchmark::ClobberMemory();
  const auto t0 = Clock::now();
  for (unsigned n = 0; n < nRepeat; ++n) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct NoSquare {
  void operator()() const {}
};

}  // namespace vexBenchDetail

// The benchmark's (manual) time is the case's timed stretch of nRepeat runs. Counters: x_floor and
// x_memcpy, the case's median over the floor's and memcpy's; with a square, x_square, the case's
// median over the square's. The label names the store that made the floor.
template <class TWork, class TSquare = vexBenchDetail::NoSquare>
void vexBenchSideBySide(benchmark::State& state, vexBenchSides sides, TWork work,
                        TSquare square = TSquare(), bool bHaveSquare = false) {
  using vexBenchDetail::WarmThenTime;
  vexBenchBuffer ownSource(sides.pSource == nullptr ? sides.nBytes : 0, 0xA5);
  const unsigned char* pSource = sides.pSource != nullptr ? sides.pSource : ownSource.Bytes();
  unsigned char* pDest = sides.pDest;
  const std::size_t nBytes = sides.nBytes;
  unsigned nRepeat = sides.nRepeat;
  if (nRepeat == 0) {
    const std::size_t nEnough = std::size_t{64} << 10;
    nRepeat = nBytes >= nEnough
                  ? 1u
                  : static_cast<unsigned>(std::min<std::size_t>(
                        4096, (nEnough + nBytes - 1) / std::max<std::size_t>(nBytes, 1)));
  }

  const std::vector<vexBenchStore::Store> aFloors = vexBenchStore::All();
  // The turn: every floor, the square, memcpy and the case, each warmed and timed. The order is
  // shuffled every iteration (the same seed every run), so that over the run each follows every
  // other about equally often: what one leaves in the caches, the write buffers and the memory
  // controller, which a warm-up does not undo at once, weighs on all alike.
  std::vector<std::function<void()>> aTurn;
  for (const vexBenchStore::Store& floor : aFloors) {
    aTurn.push_back([&floor, pDest, nBytes] {
      floor.pWrite(pDest, nBytes);
      benchmark::DoNotOptimize(pDest);
    });
  }
  const std::size_t nSquare = aTurn.size();
  if (bHaveSquare) aTurn.push_back([&square] { square(); });
  const std::size_t nCopy = aTurn.size();
  aTurn.push_back([pDest, pSource, nBytes] {
    std::memcpy(pDest, pSource, nBytes);
    benchmark::DoNotOptimize(pDest);
  });
  const std::size_t nCase = aTurn.size();
  aTurn.push_back([&work] { work(); });
  std::vector<std::vector<double>> aTimes(aTurn.size());
  std::vector<std::size_t> aOrder(aTurn.size());
  for (std::size_t k = 0; k < aOrder.size(); ++k) aOrder[k] = k;
  std::minstd_rand random(1);
  for (auto _ : state) {
    double fCase = 0;
    std::shuffle(aOrder.begin(), aOrder.end(), random);
    for (const std::size_t nWho : aOrder) {
      // A case that reads its destination gets the source's bytes back before its warm-up,
      // since the floors write their own.
      if (nWho == nCase && sides.bRestore) std::memcpy(pDest, pSource, nBytes);
      const double fThis = WarmThenTime(aTurn[nWho], nRepeat);
      aTimes[nWho].push_back(fThis);
      if (nWho == nCase) fCase = fThis;
    }
    // The whole timed stretch, so that Google Benchmark's choice of iterations bounds the
    // wall time of the turns; ns_px below is per run.
    state.SetIterationTime(fCase);
  }
  std::vector<double>& aCase = aTimes[nCase];
  std::vector<double>& aCopy = aTimes[nCopy];
  std::vector<double>& aSquare = aTimes[nSquare];
  if (aCase.empty()) return;
  const double fCase = vexBenchDetail::Median(aCase);
  double fFloor = 0;
  const char* pFloorName = "";
  for (std::size_t k = 0; k < aFloors.size(); ++k) {
    const double fThis = vexBenchDetail::Median(aTimes[k]);
    if (fFloor == 0 || fThis < fFloor) {
      fFloor = fThis;
      pFloorName = aFloors[k].pName;
    }
  }
  const double fCopy = vexBenchDetail::Median(aCopy);
  state.counters["x_floor"] = fFloor > 0 ? fCase / fFloor : 0.0;
  state.counters["x_memcpy"] = fCopy > 0 ? fCase / fCopy : 0.0;
  if (bHaveSquare) {
    const double fSquare = vexBenchDetail::Median(aSquare);
    state.counters["x_square"] = fSquare > 0 ? fCase / fSquare : 0.0;
  }
  // The case's median per 4-byte pixel, and the floor's rate, so that a reader can tell a
  // cache-sized case from a memory-sized one.
  const double fRun = static_cast<double>(nBytes) * nRepeat;
  state.counters["ns_px"] = fRun > 0 ? fCase / fRun * 4 * 1e9 : 0.0;
  state.counters["floor_GBps"] = fFloor > 0 ? fRun / fFloor / 1e9 : 0.0;
  if (nRepeat > 1) state.counters["runs"] = nRepeat;
  state.SetLabel(std::string("floor ") + pFloorName);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(nBytes) * nRepeat);
}
