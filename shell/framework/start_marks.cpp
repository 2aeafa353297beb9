#include "framework/start_marks.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tessaline::framework {

namespace {

/// The file that the variable `name` names, opened for appending (it may hold an earlier program's
/// marks) and never closed: the process's end closes it. No variable, no file.
std::FILE* marks_file(const char* name) {
  const char* path = std::getenv(name);
  return path != nullptr && *path != '\0' ? std::fopen(path, "ae") : nullptr;
}

std::FILE* call_marks() {
  static std::FILE* const file = marks_file("TESSALINE_CALL_MARKS");
  return file;
}

}  // namespace

long long mark_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void mark_start_phase(const char* phase) {
  const long long now = mark_clock_ns();
  static std::FILE* const file = marks_file("TESSALINE_START_MARKS");
  if (file == nullptr) return;
  std::fprintf(file, "%s %lld\n", phase, now);
  std::fflush(file);
}

bool bridge_calls_marked() { return call_marks() != nullptr; }

void mark_bridge_call(std::string_view command, bool ok, long long received_ns) {
  const long long now = mark_clock_ns();
  std::FILE* const file = call_marks();
  if (file == nullptr) return;
  std::string name(command.empty() ? "?" : command);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ':' || c == '|' || c == '_' || c == '-';
    if (!plain) c = '?';
  }
  // One write per line, so that lines from different threads never mix.
  std::fprintf(file, "%s %s %lld %lld\n", name.c_str(), ok ? "ok" : "failed", received_ns, now);
  std::fflush(file);
}

}  // namespace tessaline::framework
