// The start marks: the lines the shell benchmark reads (phase, then the wall clock in nanoseconds),
// appended in the order marked, and nothing at all without the variable. Each case runs in a child
// process of its own, since the marks' file is chosen once per process.

#include "framework/start_marks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using tessaline::framework::mark_start_phase;

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string temporary_path(const char* name) {
  return (testing::TempDir() + name) + std::to_string(::getpid());
}

/// In the child: two marks into `path`, then whether the file holds the earlier line and the two
/// marks in order with times between the clock's readings around them (exit status 0) or not (1).
[[noreturn]] void mark_twice_and_check(const std::string& path) {
  setenv("TESSALINE_START_MARKS", path.c_str(), 1);
  const long long before = now_ns();
  mark_start_phase("display");
  mark_start_phase("window");
  const long long after = now_ns();
  const auto lines = lines_of(path);
  const std::regex form("([a-z-]+) ([0-9]{19})");
  std::smatch first;
  std::smatch second;
  const bool ok = lines.size() == 3 && lines[0] == "main 1" && std::regex_match(lines[1], first, form) &&
                  first[1] == "display" && std::regex_match(lines[2], second, form) &&
                  second[1] == "window" && std::stoll(first[2]) >= before &&
                  std::stoll(first[2]) <= std::stoll(second[2]) && std::stoll(second[2]) <= after;
  std::exit(ok ? 0 : 1);
}

/// In the child: a mark without the variable, the variable set afterwards, another mark; exit
/// status 0 when no file was written.
[[noreturn]] void mark_without_variable(const std::string& path) {
  unsetenv("TESSALINE_START_MARKS");
  mark_start_phase("main");
  setenv("TESSALINE_START_MARKS", path.c_str(), 1);  // too late: the first mark decided
  mark_start_phase("display");
  std::exit(access(path.c_str(), F_OK) == 0 ? 1 : 0);
}

TEST(StartMarks, AppendsEachPhaseWithTheWallClockInNanosecondsInTheOrderMarked) {
  const std::string path = temporary_path("start-marks-");
  {
    std::ofstream earlier(path);
    earlier << "main 1\n";  // an earlier program's mark stays
  }
  EXPECT_EXIT(mark_twice_and_check(path), testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

TEST(StartMarks, WritesNothingWithoutTheVariable) {
  const std::string path = temporary_path("start-marks-unset-");
  EXPECT_EXIT(mark_without_variable(path), testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

}  // namespace
