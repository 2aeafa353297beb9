/*
 * Runs queued jobs on a fixed set of threads sharing one mutex-guarded deque: `submit` appends and
 * wakes one thread, and `stop` sets the flag, wakes every thread and joins them.
 */
#include "framework/worker_pool.hpp"

namespace tessaline::framework {

WorkerPool::WorkerPool(std::size_t threads) {
  // A pool of zero threads would queue jobs that never run, so it gets one.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // `job` goes unrun; whatever it holds is released here
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Empty here means stopping, so the jobs queued before `stop` still run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so other threads can take jobs meanwhile.
    job();
  }
}

}  // namespace tessaline::framework
