// The reference device's worker pool on its own: every job of every draw runs exactly once,
// whether the workers spin, sleep or were never woken, and a pool goes away cleanly asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hxRasterWorkers.h"

namespace {

struct Tally {
  std::vector<std::atomic<unsigned>> aRuns;
  explicit Tally(unsigned n) : aRuns(n) {}
  static void Job(void* pContext, unsigned nIndex) {
    static_cast<Tally*>(pContext)->aRuns[nIndex].fetch_add(1, std::memory_order_relaxed);
  }
};

}  // namespace

// Job counts around the edges (one job, fewer jobs than threads, the most the ticket holds
// and one past it), each drawn back to back and after a pause long enough for every worker
// to fall asleep, so that both the spinning and the woken paths claim jobs.
TEST(hxRasterWorkers, EveryJobRunsOnce) {
  const unsigned aJobs[] = {
      1, 2, 3, 7, 120, hxRasterWorkers::kMaxJobs, hxRasterWorkers::kMaxJobs + 1};
  for (unsigned nThreads : {1u, 2u, 4u, 15u}) {
    hxRasterWorkers workers(nThreads);
    for (unsigned nJobs : aJobs) {
      for (int nPass = 0; nPass < 3; ++nPass) {
        if (nPass == 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Tally tally(nJobs);
        workers.Run(nJobs, &Tally::Job, &tally);
        for (unsigned i = 0; i < nJobs; ++i) {
          ASSERT_EQ(tally.aRuns[i].load(), 1u)
              << "job " << i << " of " << nJobs << " on " << nThreads << " threads, pass " << nPass;
        }
      }
    }
  }
}

// Many short draws in a row with the workers in every state between them: a lost wake-up
// would leave Run waiting for ever (the test then times out), a stale claim would run a job of
// the previous draw against this one's tally.
TEST(hxRasterWorkers, DrawAfterDraw) {
  hxRasterWorkers workers(8);
  for (int i = 0; i < 2000; ++i) {
    const unsigned nJobs = 2 + static_cast<unsigned>(i % 37);
    Tally tally(nJobs);
    workers.Run(nJobs, &Tally::Job, &tally);
    unsigned nTotal = 0;
    for (auto& n : tally.aRuns) nTotal += n.load();
    ASSERT_EQ(nTotal, nJobs) << "draw " << i;
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
  }
}

// A pool whose workers sleep, and one that never drew, both stop and join.
TEST(hxRasterWorkers, StopsAsleepAndUnused) {
  { hxRasterWorkers unused(6); }
  hxRasterWorkers workers(6);
  Tally tally(12);
  workers.Run(12, &Tally::Job, &tally);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(workers.Threads(), 6u);
}
