// The shell's entry, called by the process entry (main.cpp) once it has loaded the shell: reads the
// command line and runs the program.

#include <charconv>
#include <optional>
#include <string_view>

#include "fatal.hpp"
#include "run.hpp"

namespace {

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

/// `early_stop`: where the process entry notes a stop signal that comes before the event loop runs.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tessaline_shell_main(
    int argc, char** argv, tessaline::framework::EarlyStop early_stop) {
  tessaline::note_main_thread();
  tessaline::ProgramOptions options = options_from(argc, argv);
  options.run.early_stop = early_stop;
  tessaline::run(options);
}
