// Process entry: catches the stop signals first of all and notes them; reopens closed standard
// descriptors on the null device, ignores the broken-pipe signal, sets up the heap and notes the
// main thread (as "main" in fatal-error reports), then calls `run`, which acts on a stop signal
// that came when it can: before the window is built, or as soon as the event loop runs. Started as
// the program is started (by launcher.cpp), the stop signals have been held back until now, since
// before the libraries were loaded: one that came meanwhile arrives here, in the handler.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "fatal.hpp"
#include "framework/start_marks.hpp"
#include "framework/stop_signals.hpp"
#include "run.hpp"

namespace {

/// The first stop signal that came before the event loop took the signals over; 0 while none has.
volatile std::sig_atomic_t early_stop = 0;

extern "C" void note_stop_signal(int signal) {
  if (early_stop == 0) early_stop = signal;
}

/// Catches the stop signals, then lets them in where they were held back.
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

/// The value of `--name=value` in `argument`, when it is that option.
std::optional<std::string_view> option_value(std::string_view argument, std::string_view name) {
  if (!argument.starts_with(name) || argument.size() <= name.size() || argument[name.size()] != '=')
    return std::nullopt;
  return argument.substr(name.size() + 1);
}

/// `--automation` lets WebKitWebDriver drive the window. The test options take effect only with it:
/// `--test-time-limit-ms=N` (a shorter time limit for HTTP requests) and `--test-ca-file=PATH` (a
/// test backend's certificate authority, trusted instead of the system's store).
tessaline::ProgramOptions options_from(int argc, char** argv) {
  tessaline::ProgramOptions options;
  tessaline::ProgramOptions tests;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--automation") options.run.automation = true;
    if (auto value = option_value(argument, "--test-ca-file")) tests.http_trust.ca_file = std::string(*value);
    if (auto value = option_value(argument, "--test-time-limit-ms")) {
      unsigned long milliseconds = 0;
      const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), milliseconds);
      if (error == std::errc() && end == value->data() + value->size() && milliseconds > 0)
        tests.http_limits.total_timeout = std::chrono::milliseconds(milliseconds);
    }
  }
  if (options.run.automation) {
    options.http_limits = tests.http_limits;
    options.http_trust = tests.http_trust;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  catch_stop_signals();
  reopen_closed_standard_descriptors();
  // After the descriptors: the marks' file must not take the number of a closed standard one.
  tessaline::framework::mark_start_phase("main");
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
  tessaline::note_main_thread();
  tessaline::ProgramOptions options = options_from(argc, argv);
  options.run.early_stop = &early_stop;
  tessaline::run(options);
}
