/*
 * Checks that the worker pool runs jobs on its own threads and finishes them all before it is
 * destroyed, and that post_to_main queues a task for whichever thread iterates the default main
 * context, keeping the order tasks were posted in.
 */
#include "framework/worker_pool.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "framework/main_thread.hpp"

namespace {

using tessaline::framework::WorkerPool;

TEST(WorkerPool, RunsEveryJobOffTheCallingThreadBeforeDestruction) {
  std::atomic<int> done{0};
  std::mutex m;
  std::set<std::thread::id> ids;
  {
    // Leaving this block destroys the pool, so the 200 jobs must all have run by then for the
    // count below to hold.
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) {
      pool.submit([&] {
        {
          std::lock_guard lock(m);
          ids.insert(std::this_thread::get_id());
        }
        done.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  // A pool of 3 may use fewer threads, never more.
  EXPECT_LE(ids.size(), 3u);
}

TEST(PostToMain, RunsTasksOnTheLoopInOrder) {
  std::vector<int> order;
  WorkerPool pool(2);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  pool.submit([&] {
    for (int i = 0; i < 5; ++i) tessaline::framework::post_to_main([&order, i] { order.push_back(i); });
    // Posted last, so the loop stops only after the five earlier tasks have run.
    tessaline::framework::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PostToMain, NeverRunsTheTaskOnThePostingThread) {
  // The main thread is busy elsewhere (not iterating) when the worker posts: the task must wait for
  // the main loop instead of running on the worker.
  std::thread::id ran_on;
  bool ran = false;
  std::thread worker([&] {
    tessaline::framework::post_to_main([&] {
      ran = true;
      ran_on = std::this_thread::get_id();
    });
  });
  worker.join();
  // The worker has ended, yet the task still waits because this thread has not iterated the
  // context.
  EXPECT_FALSE(ran);
  while (!ran) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
