// vexWorkers: a few threads for the host's own work, such as encoding frames while the next
// one is drawn. Nothing given to them may call into the module or the engine: every such
// call stays on the thread that loaded the module.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class vexWorkers {
 public:
  // nThreads of at least 1.
  explicit vexWorkers(unsigned nThreads);
  // Lets the threads finish whatever was posted, then joins them.
  ~vexWorkers();
  vexWorkers(const vexWorkers&) = delete;
  vexWorkers& operator=(const vexWorkers&) = delete;

  // Queues a job for the first free thread; jobs start in the order posted. A job must not
  // throw: it reports its failures through its own data.
  void Post(std::function<void()> job);

  unsigned Threads() const { return static_cast<unsigned>(m_aThreads.size()); }

  // The threads a host should give its own work on this machine: one per core, and no more
  // than nMost. The drawing thread and the device's workers keep cores busy too, but the
  // workers run at a lower priority (on Linux), so they take the cores the drawing leaves
  // idle, all of them while it waits for the output, without slowing it down.
  static unsigned Suggested(unsigned nMost);

 private:
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_aJobs;
  bool m_bStopping = false;
  std::vector<std::thread> m_aThreads;
};
