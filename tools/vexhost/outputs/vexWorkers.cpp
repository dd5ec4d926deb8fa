// The worker threads: one queue under one lock; jobs are a frame long, so the lock is cold.
#include "vexWorkers.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "hxReferenceDevice.h"
#endif

namespace {

// The host's work goes on whenever a core is free, but gives way to the drawing (the device's
// threads), which it would otherwise slow down: there are as many workers as cores.
void YieldToDrawing() {
#ifdef __linux__
  // How much the workers give way to the drawing thread and the device's own workers.
  constexpr int kNiceness = 5;
  // Linux gives each thread its own nice value; a failure only leaves the thread as it was.
  const auto nThread = static_cast<id_t>(syscall(SYS_gettid));
  const int nNow = getpriority(PRIO_PROCESS, nThread);
  if (nNow < kNiceness) static_cast<void>(setpriority(PRIO_PROCESS, nThread, kNiceness));
#endif
}

}  // namespace

vexWorkers::vexWorkers(unsigned nThreads) {
  nThreads = std::max(1u, nThreads);
  m_aThreads.reserve(nThreads);
  try {
    for (unsigned i = 0; i < nThreads; ++i) m_aThreads.emplace_back([this] { Loop(); });
  } catch (...) {
    // A thread that cannot be started leaves those that did to be stopped here, as the
    // destructor will not run.
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_bStopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_aThreads) thread.join();
    throw;
  }
}

vexWorkers::~vexWorkers() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_aThreads) thread.join();
}

unsigned vexWorkers::Suggested(unsigned nMost) {
#ifdef _WIN32
  const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
#else
  // The processors this process may use, which under taskset or in a container are fewer.
  const unsigned nCores = hxReferenceDevice::UsableProcessors();
#endif
  return std::clamp(nCores, 1u, std::max(1u, nMost));
}

void vexWorkers::Post(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_aJobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void vexWorkers::Loop() {
  YieldToDrawing();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bStopping || !m_aJobs.empty(); });
      // Posted work still runs when stopping: someone may be waiting for it.
      if (m_aJobs.empty()) return;
      job = std::move(m_aJobs.front());
      m_aJobs.pop_front();
    }
    job();
  }
}
