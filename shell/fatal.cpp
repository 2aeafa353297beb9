#include "fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessaline {

void fatal(std::string_view message, SourcePosition where) {
  char name[16] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::string report = "thread '";
  report += name;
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
