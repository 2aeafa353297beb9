// Process entry: prepares the process the way the runtime is expected to, then loads the shell
// (libtessaline-shell.so beside the program) and calls it. The program itself links nothing but
// the C library, so that it runs its first instruction a moment after the exec: the
// libraries of the toolkit and the web engine take a tenth of a second and more to load, and a
// stop signal in that time would end the process by the signal itself. Here the stop signals are
// caught from the start and noted, and the shell acts on one that came when it can: before the
// window is built, or as soon as the event loop runs.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/stop_signals.hpp"

namespace {

/// The first stop signal that came before the event loop took the signals over; 0 while none has.
volatile std::sig_atomic_t early_stop = 0;

extern "C" void note_stop_signal(int signal) {
  if (early_stop == 0) early_stop = signal;
}

/// Catches the stop signals and lets them through where whoever started the program blocked them,
/// so that one already waiting arrives now, in the handler.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : tessaline::framework::kStopSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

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

/// The standard fatal-error report (as the shell's own), for a shell that cannot be loaded.
[[noreturn]] void cannot_load(const char* message, int line) {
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

/// The path of the shell library beside the program, in `path`.
void shell_library(char (&path)[PATH_MAX]) {
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) cannot_load("the program's own path cannot be read", __LINE__);
  path[length] = '\0';
  char* folder_end = std::strrchr(path, '/') + 1;
  const std::size_t room = sizeof path - static_cast<std::size_t>(folder_end - path);
  if (std::strlen(TESSALINE_SHELL_LIBRARY) >= room) cannot_load("the program's path is too long", __LINE__);
  std::strcpy(folder_end, TESSALINE_SHELL_LIBRARY);
}

using ShellEntry = void (*)(int, char**, tessaline::framework::EarlyStop);

}  // namespace

int main(int argc, char** argv) {
  catch_stop_signals();
  reopen_closed_standard_descriptors();
  // A write to a closed connection returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // The heap, set before the first thread starts. One arena for every thread: the memory a page
  // leaves behind (its unread response bodies, freed on the HTTP thread) goes back to the system
  // when the page goes, which glibc's trim does only at the end of the first arena. Its thresholds
  // fixed where glibc's own adjustment ends up once bodies of megabytes have come and gone, so that
  // such bodies reuse the heap while the page lives instead of each being mapped anew.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Its libraries join the program's global scope, as if the program had been linked with them
  // (modules that the toolkit loads later may rely on that).
  char library[PATH_MAX];
  shell_library(library);
  void* shell = dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
  if (shell == nullptr) cannot_load(dlerror(), __LINE__);
  auto entry = reinterpret_cast<ShellEntry>(dlsym(shell, "tessaline_shell_main"));
  if (entry == nullptr) cannot_load(dlerror(), __LINE__);
  entry(argc, argv, &early_stop);
  return 0;
}
