#include "framework/shutdown.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

// A sanitizer build checks for leaks before the process goes: the exit handlers that would do it
// do not run.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALINE_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif
#endif
#ifndef TESSALINE_LEAK_CHECK
#define TESSALINE_LEAK_CHECK 0
#endif

namespace tessaline::framework {

void stop_background_work(const std::vector<std::shared_ptr<Service>>& services, SerialQueue& commands,
                          WorkerPool& pool) {
  for (auto it = services.rbegin(); it != services.rend(); ++it) (*it)->stop();
  commands.stop();
  pool.stop();
}

void end_process_after(std::chrono::milliseconds grace) {
  try {
    std::thread([grace] {
      pthread_setname_np(pthread_self(), "stop grace");
      std::this_thread::sleep_for(grace);
      end_process(0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the stop goes on without a bound, until the services have ended.
  }
}

void end_process(int status) {
  std::fflush(nullptr);
#if TESSALINE_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace tessaline::framework
