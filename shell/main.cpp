// Process entry: prepares the process the way the runtime is expected to, then calls `run`.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "run.hpp"

namespace {

/// Opens each closed standard descriptor (0, 1, 2) on /dev/null, so that nothing the program opens
/// later takes its number and output meant for it goes nowhere.
void reopen_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) continue;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

tessaline::framework::RunOptions options_from(int argc, char** argv) {
  tessaline::framework::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  reopen_closed_standard_descriptors();
  // A write to a closed connection returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  pthread_setname_np(pthread_self(), "main");
  tessaline::run(options_from(argc, argv));
}
