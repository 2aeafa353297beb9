#include "fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace tessaline {

namespace {

// The main thread's id, 0 until the process entry has noted it.
std::atomic<pid_t> main_thread_id{0};

// The main thread by its id; any other by the name it was given.
std::string thread_name() {
  if (gettid() == main_thread_id.load()) return "main";
  char name[16] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace

void note_main_thread() { main_thread_id.store(gettid()); }

void fatal(std::string_view message, SourcePosition where) {
  std::string report = "thread '";
  report += thread_name();
  report += "' failed at ";
  report += where.file;
  report += ":";
  report += std::to_string(where.line);
  report += ":\n";
  report += message;
  report += "\n";
  // One write, no buffering: abort() follows immediately.
  for (std::size_t done = 0; done < report.size();) {
    const ssize_t n = ::write(STDERR_FILENO, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace tessaline
