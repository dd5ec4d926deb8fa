// hxRasterWorkers: the reference device's pool of worker threads. A draw hands it a number of
// independent jobs (bands of rows); the calling thread works on them too, and Run returns once
// every job is done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class hxRasterWorkers {
 public:
  // nThreads counts the calling thread: up to nThreads - 1 workers are started, fewer when the
  // system refuses more (Threads tells). Never throws.
  explicit hxRasterWorkers(unsigned nThreads);
  ~hxRasterWorkers();
  hxRasterWorkers(const hxRasterWorkers&) = delete;
  hxRasterWorkers& operator=(const hxRasterWorkers&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(m_aThreads.size()) + 1; }

  // Calls pJob(pContext, i) once for every i in [0, nJobs), in any order and on any of the
  // threads, and returns when all calls have returned. Jobs must not throw. Only one thread
  // may call Run at a time. More than kMaxJobs jobs run on the calling thread alone.
  static constexpr unsigned kMaxJobs = 0xFFFF;
  using Job = void (*)(void* pContext, unsigned nIndex);
  void Run(unsigned nJobs, Job pJob, void* pContext);

 private:
  void WorkerLoop();
  // Claims and runs jobs of generation nGeneration until none is left.
  void Drain(std::uint64_t nGeneration);
  // Sleeps until the generation may have moved on from nSeen (or Stop); wakes up to nCount
  // sleepers after a new generation (or Stop) is published.
  void Sleep(std::uint64_t nSeen);
  void Wake(unsigned nCount);

  // One word, so that a job is claimed only while its generation is current: generation in
  // the top 32 bits, the job count in the next 16, the next job's index in the low 16.
  // Each on its own cache line: every claim writes the ticket, every finished job the count,
  // and neither should make the other threads' reads of the job miss.
  alignas(64) std::atomic<std::uint64_t> m_nTicket{0};
  alignas(64) std::atomic<unsigned> m_nDone{0};
  // Written by Run only while no job of the previous generation is outstanding.
  alignas(64) Job m_pJob = nullptr;
  void* m_pContext = nullptr;

  // Changed by every Wake: what the sleepers wait on where the system lets them wait on a word.
  std::atomic<std::uint32_t> m_nWakeWord{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::atomic<int> m_nSleepers{0};
  std::atomic<bool> m_bStop{false};
  // How long workers spin after a draw before they sleep, from the gaps between the last
  // draws (Run's own: when the last draw ended, the last kGaps gaps, the next one to replace).
  std::atomic<std::int64_t> m_nSpinNanos{2000};
  std::chrono::steady_clock::time_point m_lastEnd;
  static constexpr unsigned kGaps = 8;
  std::chrono::nanoseconds m_aGaps[kGaps] = {};
  unsigned m_nGap = 0;
  std::vector<std::thread> m_aThreads;
};
