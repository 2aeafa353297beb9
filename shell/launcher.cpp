// The program as it is started: holds the stop signals back from its first instruction and replaces
// itself with the shell (the program of the same name in "libexec" beside it), in the same process.
// The shell's libraries (the toolkit's, the web engine's) take a tenth of a second and more to load
// before its own code runs; a stop signal in that time would end the process by the signal itself.
// A blocked signal survives the exec, waiting, and the shell lets it in once it can handle it (see
// main.cpp). This program links nothing but the C library, so that its own start takes no time
// worth naming.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/stop_signals.hpp"

namespace {

/// The standard fatal-error report (as the shell's own), for a shell that cannot be started.
[[noreturn]] void cannot_start(const char* message, int line) {
  char report[4096];
  const int length = std::snprintf(report, sizeof report,
                                   "thread 'main' failed at %s:%d:\nTessaline Control konnte nicht gestartet "
                                   "werden: %s\n",
                                   __FILE__, line, message != nullptr ? message : "");
  const std::size_t size = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof report - 1);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(STDERR_FILENO, report + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::abort();
}

/// The path of the shell beside this program, in `path`.
void shell_program(char (&path)[PATH_MAX]) {
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) cannot_start("the program's own path cannot be read", __LINE__);
  path[length] = '\0';
  char* folder_end = std::strrchr(path, '/') + 1;
  const std::size_t room = sizeof path - static_cast<std::size_t>(folder_end - path);
  if (std::strlen(TESSALINE_SHELL_PROGRAM) >= room) cannot_start("the program's path is too long", __LINE__);
  std::strcpy(folder_end, TESSALINE_SHELL_PROGRAM);
}

}  // namespace

int main(int /*argc*/, char** argv) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : tessaline::framework::kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  char program[PATH_MAX];
  shell_program(program);
  ::execv(program, argv);
  char message[PATH_MAX + 64];
  std::snprintf(message, sizeof message, "%s: %s", program, std::strerror(errno));
  cannot_start(message, __LINE__);
}
