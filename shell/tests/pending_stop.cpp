// Starts PROGRAM with a stop signal already waiting for it: blocks SIGTERM, sends it to itself and
// replaces itself with PROGRAM (the signal mask and the waiting signal survive the exec), as a
// program started by a launcher that holds the stop signals back and stopped at once. The
// earliest stop there can be.
// Usage: tessaline_pending_stop PROGRAM [ARGUMENTS...]

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  raise(SIGTERM);
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
  return 127;
}
