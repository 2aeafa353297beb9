// The start stamp of the shell benchmark: writes the wall clock (CLOCK_REALTIME, nanoseconds since
// the epoch, the clock the page's performance.timeOrigin is given in) to STAMP_FILE and then
// replaces itself with PROGRAM, with the arguments given, the environment kept and the process id
// unchanged. WebKitWebDriver starts the binary of its capabilities exactly as given, so the
// benchmark hands it this one, and the stamp is taken just before the exec of the window's program.
// Usage: tessaline_exec_stamp STAMP_FILE PROGRAM [ARGUMENTS...]

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STAMP_FILE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string stamp = std::to_string(now.tv_sec) +
                            std::string(9 - std::to_string(now.tv_nsec).size(), '0') +
                            std::to_string(now.tv_nsec) + "\n";
  const bool written = ::write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
  ::close(fd);
  if (!written) {
    std::fprintf(stderr, "%s: %s: the stamp could not be written\n", argv[0], argv[1]);
    return 1;
  }
  ::execv(argv[2], argv + 2);
  std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
  return 127;
}
