#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaline::framework {

/// A small fixed pool of threads for blocking work (file writes, Secret Service). Jobs run in FIFO
/// order; `stop` (or destruction) finishes the queued jobs and joins every thread.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `job`; after `stop` the job is dropped unrun.
  void submit(std::function<void()> job);
  /// Lets the threads finish every queued job, then joins them. Idempotent; not from a job.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// One thread that runs its jobs one after another, in the order they were submitted: a job never
/// starts before the one submitted ahead of it has ended.
class SerialQueue final : public WorkerPool {
 public:
  SerialQueue() : WorkerPool(1) {}
};

}  // namespace tessaline::framework
