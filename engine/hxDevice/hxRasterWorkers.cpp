// hxRasterWorkers: job claiming by one atomic ticket, and workers that spin briefly between
// draws before they sleep, since a frame's draws come in quick succession; a draw wakes no
// more sleepers than it has jobs to share, and those it wakes wake the others.
#include "hxRasterWorkers.h"

#include <algorithm>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// How long a worker keeps looking for the next draw before it sleeps. While draws have come
// in quick succession lately (those of one frame, or frames drawn at a high rate) a while
// longer than the longest such gap, counted from when the worker ran out of jobs, which may
// be some time before the draw ends; when every recent gap was long (the host busy elsewhere
// between frames: an image update, the output) hardly at all, since waking a sleeper costs
// the drawing thread only a few microseconds.
constexpr auto kMinSpin = std::chrono::microseconds(2);
constexpr auto kSkewSpin = std::chrono::microseconds(20);
constexpr auto kMaxSpin = std::chrono::microseconds(200);

inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Sleepers woken by each thread that starts on a draw: by Run, then by each of those woken, so
// that the drawing thread makes one short wake-up call instead of waiting while the system
// wakes every worker in turn, and all are up after a few steps.
constexpr unsigned kWakeFanOut = 4;

constexpr std::uint64_t Generation(std::uint64_t nTicket) { return nTicket >> 32; }
constexpr unsigned Count(std::uint64_t nTicket) {
  return static_cast<unsigned>((nTicket >> 16) & 0xFFFFu);
}
constexpr unsigned Index(std::uint64_t nTicket) { return static_cast<unsigned>(nTicket & 0xFFFFu); }

}  // namespace

hxRasterWorkers::hxRasterWorkers(unsigned nThreads) {
  const unsigned nWorkers = nThreads > 1 ? nThreads - 1 : 0;
  try {
    m_aThreads.reserve(nWorkers);
    for (unsigned i = 0; i < nWorkers; ++i) m_aThreads.emplace_back([this] { WorkerLoop(); });
  } catch (const std::exception&) {
    // Out of threads or memory: the ones that started do the work.
  }
}

hxRasterWorkers::~hxRasterWorkers() {
  m_bStop.store(true);
  Wake(static_cast<unsigned>(m_aThreads.size()));
  for (std::thread& t : m_aThreads) t.join();
}

#if defined(__linux__)

// On Linux the sleepers wait on the wake word itself (a futex): no mutex to take on the way
// out, so that the woken do not queue behind each other, and exactly as many wake as asked.
void hxRasterWorkers::Sleep(std::uint64_t nSeen) {
  const std::uint32_t nWord = m_nWakeWord.load(std::memory_order_seq_cst);
  m_nSleepers.fetch_add(1, std::memory_order_seq_cst);
  // After counting itself: either Run's new ticket shows here, or Run sees the sleeper and
  // changes the word, which makes the wait return at once if it has not begun.
  if (!m_bStop.load() && Generation(m_nTicket.load(std::memory_order_seq_cst)) == nSeen) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_nWakeWord), FUTEX_WAIT_PRIVATE, nWord,
            nullptr, nullptr, 0);
  }
  m_nSleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void hxRasterWorkers::Wake(unsigned nCount) {
  m_nWakeWord.fetch_add(1, std::memory_order_seq_cst);
  if (nCount == 0 || m_nSleepers.load(std::memory_order_seq_cst) == 0) return;
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_nWakeWord), FUTEX_WAKE_PRIVATE,
          static_cast<int>(std::min<unsigned>(nCount, INT_MAX)), nullptr, nullptr, 0);
}

#else

void hxRasterWorkers::Sleep(std::uint64_t nSeen) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_nSleepers.fetch_add(1);
  m_wake.wait(lock, [&] { return m_bStop.load() || Generation(m_nTicket.load()) != nSeen; });
  m_nSleepers.fetch_sub(1);
}

void hxRasterWorkers::Wake(unsigned nCount) {
  if (nCount == 0 || m_nSleepers.load(std::memory_order_seq_cst) == 0) return;
  // Taking the mutex orders the notifications after any sleeper's check of the ticket.
  { std::lock_guard<std::mutex> lock(m_mutex); }
  if (nCount >= static_cast<unsigned>(m_nSleepers.load())) {
    m_wake.notify_all();
  } else {
    for (unsigned i = 0; i < nCount; ++i) m_wake.notify_one();
  }
}

#endif

void hxRasterWorkers::Drain(std::uint64_t nGeneration) {
  std::uint64_t nTicket = m_nTicket.load(std::memory_order_acquire);
  for (;;) {
    if (Generation(nTicket) != nGeneration || Index(nTicket) >= Count(nTicket)) return;
    if (!m_nTicket.compare_exchange_weak(nTicket, nTicket + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      continue;
    }
    // The claim succeeded while the generation was current, so Run cannot return, nor the
    // job change, before this call is counted as done.
    m_pJob(m_pContext, Index(nTicket));
    m_nDone.fetch_add(1, std::memory_order_acq_rel);
    nTicket = m_nTicket.load(std::memory_order_acquire);
  }
}

void hxRasterWorkers::WorkerLoop() {
  std::uint64_t nSeen = 0;
  for (;;) {
    // Spin for a while, then sleep until Run publishes a new generation.
    const auto since = std::chrono::steady_clock::now();
    const auto spin = std::chrono::nanoseconds(m_nSpinNanos.load(std::memory_order_relaxed));
    std::uint64_t nTicket = m_nTicket.load(std::memory_order_acquire);
    bool bSlept = false;
    for (unsigned nSpins = 0;
         Generation(nTicket) == nSeen && !m_bStop.load(std::memory_order_relaxed); ++nSpins) {
      Pause();
      if ((nSpins & 7) == 7 && std::chrono::steady_clock::now() - since > spin) {
        Sleep(nSeen);
        bSlept = true;
      }
      nTicket = m_nTicket.load(std::memory_order_acquire);
    }
    if (m_bStop.load()) return;
    const std::uint64_t nGeneration = Generation(nTicket);
    nSeen = nGeneration;
    // Woken for this draw: pass the call on while jobs are left beside the one taken here.
    if (bSlept && Index(nTicket) + 1 < Count(nTicket)) {
      Wake(std::min(kWakeFanOut, Count(nTicket) - Index(nTicket) - 1));
    }
    Drain(nGeneration);
  }
}

void hxRasterWorkers::Run(unsigned nJobs, Job pJob, void* pContext) {
  if (nJobs == 0) return;
  // Counts the ticket cannot hold run here alone; the device's bands are far fewer.
  if (m_aThreads.empty() || nJobs == 1 || nJobs > kMaxJobs) {
    for (unsigned i = 0; i < nJobs; ++i) pJob(pContext, i);
    return;
  }
  const auto gap = std::chrono::steady_clock::now() - m_lastEnd;
  m_aGaps[m_nGap++ % kGaps] = gap;
  std::chrono::nanoseconds longest{-1};
  for (const std::chrono::nanoseconds g : m_aGaps) {
    if (g < kMaxSpin) longest = std::max(longest, g);
  }
  const std::chrono::nanoseconds spin =
      longest.count() >= 0 ? std::min<std::chrono::nanoseconds>(kSkewSpin + 4 * longest, kMaxSpin)
                           : std::chrono::nanoseconds(kMinSpin);
  m_nSpinNanos.store(static_cast<std::int64_t>(spin.count()), std::memory_order_relaxed);
  m_pJob = pJob;
  m_pContext = pContext;
  m_nDone.store(0, std::memory_order_relaxed);
  const std::uint64_t nGeneration = Generation(m_nTicket.load(std::memory_order_relaxed)) + 1;
  m_nTicket.store((nGeneration << 32) | (std::uint64_t{nJobs} << 16), std::memory_order_seq_cst);
  // No more are woken than there are jobs beside the one this thread takes: one that wakes
  // to find nothing left only costs. Those woken wake more.
  Wake(std::min(kWakeFanOut, nJobs - 1));
  Drain(nGeneration);
  while (m_nDone.load(std::memory_order_acquire) != nJobs) Pause();
  m_lastEnd = std::chrono::steady_clock::now();
}
