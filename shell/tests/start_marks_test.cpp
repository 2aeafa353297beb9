// The start marks: the lines the shell benchmark reads (phase, then the wall clock in nanoseconds),
// appended in the order marked, and nothing at all without the variable; the same for the bridge's
// call marks, which the workspace benchmark reads (command, outcome, received, answered). Each case
// runs in a child process of its own, since the marks' file is chosen once per process.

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

using tessaline::framework::bridge_calls_marked;
using tessaline::framework::mark_bridge_call;
using tessaline::framework::mark_clock_ns;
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

/// In the child: two call marks into `path`, one of a command with characters that would break the
/// line; exit status 0 when both lines are there in order, each with its outcome, its received time
/// as given and its answer's time between that and the clock's reading after the mark.
[[noreturn]] void mark_calls_and_check(const std::string& path) {
  setenv("TESSALINE_CALL_MARKS", path.c_str(), 1);
  if (!bridge_calls_marked()) std::exit(2);
  const long long first_received = mark_clock_ns();
  mark_bridge_call("plugin:http|fetch_send", true, first_received);
  const long long second_received = mark_clock_ns();
  mark_bridge_call("a b\nc", false, second_received);
  const long long after = mark_clock_ns();
  const auto lines = lines_of(path);
  const std::regex form("(\\S+) (ok|failed) ([0-9]{19}) ([0-9]{19})");
  std::smatch first;
  std::smatch second;
  const bool ok = lines.size() == 2 && std::regex_match(lines[0], first, form) &&
                  first[1] == "plugin:http|fetch_send" && first[2] == "ok" &&
                  std::stoll(first[3]) == first_received && std::stoll(first[4]) >= first_received &&
                  std::stoll(first[4]) <= second_received && std::regex_match(lines[1], second, form) &&
                  second[1] == "a?b?c" && second[2] == "failed" && std::stoll(second[3]) == second_received &&
                  std::stoll(second[4]) >= second_received && std::stoll(second[4]) <= after;
  std::exit(ok ? 0 : 1);
}

/// In the child: a call mark without the variable; exit status 0 when calls read as not marked and
/// no file was written.
[[noreturn]] void mark_call_without_variable(const std::string& path) {
  unsetenv("TESSALINE_CALL_MARKS");
  const bool marked = bridge_calls_marked();
  mark_bridge_call("plugin:app|version", true, mark_clock_ns());
  setenv("TESSALINE_CALL_MARKS", path.c_str(), 1);  // too late: the first look decided
  mark_bridge_call("plugin:app|version", true, mark_clock_ns());
  std::exit(!marked && access(path.c_str(), F_OK) != 0 ? 0 : 1);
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

TEST(CallMarks, AppendsEachCallWithItsOutcomeAndTimesOnALineOfItsOwn) {
  const std::string path = temporary_path("call-marks-");
  EXPECT_EXIT(mark_calls_and_check(path), testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

TEST(CallMarks, WritesNothingWithoutTheVariable) {
  const std::string path = temporary_path("call-marks-unset-");
  EXPECT_EXIT(mark_call_without_variable(path), testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

}  // namespace
