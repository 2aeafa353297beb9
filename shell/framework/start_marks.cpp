#include "framework/start_marks.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tessaline::framework {

void mark_start_phase(const char* phase) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Opened at the first mark, for appending (the file may hold an earlier program's marks), and
  // never closed: the process's end closes it. No file, no marks.
  static std::FILE* const file = [] {
    const char* path = std::getenv("TESSALINE_START_MARKS");
    return path != nullptr && *path != '\0' ? std::fopen(path, "ae") : nullptr;
  }();
  if (file == nullptr) return;
  std::fprintf(file, "%s %lld%09ld\n", phase, static_cast<long long>(now.tv_sec), now.tv_nsec);
  std::fflush(file);
}

}  // namespace tessaline::framework
