#include "services/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessaline::services::AtomicWriteOptions;
using tessaline::services::is_temporary_name_of;
using tessaline::services::write_file_atomically;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Each test runs both ways: through an unnamed temporary file (what the program does here) and
/// through a named one (what it does on a file system without unnamed files).
class AtomicWrite : public ::testing::TestWithParam<bool> {
 protected:
  AtomicWriteOptions options() const { return AtomicWriteOptions{GetParam()}; }
  const char* way() const { return GetParam() ? "unnamed" : "named"; }

  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    folder_ = fs::temp_directory_path() / ("tessaline-write-" + std::to_string(::getpid()) + "-" + test);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(AtomicWrite, WritesNewFilesAndReplacesExistingOnesExactly) {
  fs::path target = folder_ / "Bericht März.pdf";
  std::string first("%PDF-1.4\n\0\xff\r\n", 14);
  ASSERT_EQ(write_file_atomically(target, first, options()), std::nullopt);
  EXPECT_EQ(read_file(target), first);

  ::chmod(target.c_str(), 0640);
  std::string second = "shorter";
  ASSERT_EQ(write_file_atomically(target, second, options()), std::nullopt);
  EXPECT_EQ(read_file(target), second);
  struct stat info {};
  ::stat(target.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"Bericht März.pdf"}) << "no temporary file is left";

  ASSERT_EQ(write_file_atomically(folder_ / "empty.pdf", "", options()), std::nullopt);
  EXPECT_EQ(fs::file_size(folder_ / "empty.pdf"), 0u);
}

TEST_P(AtomicWrite, AFailedWriteLeavesTheExistingFileIntact) {
  fs::path target = folder_ / "report.pdf";
  { std::ofstream(target, std::ios::binary) << "the old report"; }

  // A file size limit makes the write itself fail part way (EFBIG), as a full disk would.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<std::string> error = write_file_atomically(target, std::string(64 * 1024, 'x'), options());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot write"), std::string::npos) << *error;
  EXPECT_EQ(read_file(target), "the old report");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"report.pdf"});
}

TEST_P(AtomicWrite, ReportsPathsThatCannotBeWritten) {
  struct Case {
    fs::path target;
    const char* expected;
  };
  fs::create_directories(folder_ / "a-folder");
  const Case cases[] = {
      {folder_ / "missing" / "report.pdf", "cannot create a file in"},
      {folder_ / "a-folder", "cannot replace"},
      {folder_ / "a-folder" / "", "not a file path"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> error = write_file_atomically(c.target, "bytes", options());
    ASSERT_TRUE(error.has_value()) << c.target;
    EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
  }
  EXPECT_EQ(names_in(folder_ / "a-folder"), std::vector<std::string>{});
}

/// A write of `mib` MiB to `target` in a process of its own, killed with SIGKILL once it is under
/// way: once its temporary file (unnamed, or named in the folder) holds some bytes but not all.
/// False when the write could not be caught part way.
bool kill_write_part_way(const fs::path& target, unsigned mib, bool unnamed, std::string& what) {
  const std::string size = std::to_string(mib);
  const char* argv[] = {TESSALINE_WRITE_PROBE, target.c_str(), size.c_str(), unnamed ? "unnamed" : "named",
                        nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    what = "cannot start the probe";
    return false;
  }
  const auto total = static_cast<off_t>(mib) * 1024 * 1024;
  auto part_way = [&](const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && info.st_size > 0 && info.st_size < total;
  };
  const fs::path folder = target.parent_path();
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      what = "the write ended before it could be killed";
      return false;
    }
    std::error_code ignored;
    // An unnamed file shows among the descriptors as "<folder>/#<inode> (deleted)".
    for (const auto& entry : fs::directory_iterator(descriptors, ignored)) {
      const std::string link = fs::read_symlink(entry.path(), ignored).string();
      if (link.starts_with((folder / "#").string()) && part_way(entry.path())) caught = true;
    }
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (is_temporary_name_of(entry.path().filename().string(), target.filename().string()) &&
          part_way(entry.path())) {
        caught = true;
        what = "named";
      }
    }
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!caught) {
    what = "the write was never seen under way";
    return false;
  }
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    what = "the probe was not killed by SIGKILL";
    return false;
  }
  return true;
}

TEST_P(AtomicWrite, AWriteKilledPartWayLeavesTheOldFileAndNothingElseAtTheNextSave) {
  const fs::path target = folder_ / "report.pdf";
  { std::ofstream(target, std::ios::binary) << "the old report"; }

  std::string what;
  ASSERT_TRUE(kill_write_part_way(target, 256, GetParam(), what)) << what;
  EXPECT_EQ(read_file(target), "the old report");
  if (GetParam()) {
    const int probe = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system of " << folder_ << " has no unnamed files";
    ::close(probe);
    EXPECT_NE(what, "named") << "a named temporary file was written although unnamed ones work";
    // The kernel dropped the unnamed file with the process: nothing is left, at once.
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"report.pdf"});
  } else {
    // A named temporary file is left by the killed process …
    ASSERT_EQ(names_in(folder_).size(), 2u);
  }
  // … and the next save of that target takes it away.
  ASSERT_EQ(write_file_atomically(target, "the new report", options()), std::nullopt);
  EXPECT_EQ(read_file(target), "the new report");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"report.pdf"});
}

TEST_P(AtomicWrite, RemovesOnlyItsTargetsLeftoversNotWritesInProgressOrOtherFiles) {
  const fs::path target = folder_ / "report.pdf";
  auto make = [&](const std::string& name) {
    std::ofstream(folder_ / name, std::ios::binary) << "partial";
    return folder_ / name;
  };
  make(".report.pdf.1234.tmp");                          // left by a killed write: goes
  make(".report.pdf.98765.tmp");                         // the same
  make(".other.pdf.1234.tmp");                           // another target's: stays
  make(".report.pdf.12ab.tmp");                          // not a name this service makes
  make("report.pdf.1234.tmp");                           // a visible file of the user's
  fs::create_directory(folder_ / ".report.pdf.55.tmp");  // not a file
  // A write in progress (here or in another process) holds a lock on its temporary file: it stays.
  const fs::path busy = make(".report.pdf.777.tmp");
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_EQ(write_file_atomically(target, "bytes", options()), std::nullopt);
  ::close(held);
  EXPECT_EQ(names_in(folder_),
            (std::vector<std::string>{".other.pdf.1234.tmp", ".report.pdf.12ab.tmp", ".report.pdf.55.tmp",
                                      ".report.pdf.777.tmp", "report.pdf", "report.pdf.1234.tmp"}));
  // Once the write that held it has ended, the next save takes it away too.
  ASSERT_EQ(write_file_atomically(target, "bytes", options()), std::nullopt);
  EXPECT_FALSE(fs::exists(busy));
}

TEST(AtomicWriteNames, TellTheTemporaryFilesOfATarget) {
  EXPECT_TRUE(is_temporary_name_of(".a.pdf.0.tmp", "a.pdf"));
  EXPECT_TRUE(is_temporary_name_of(".a.pdf.4294967295.tmp", "a.pdf"));
  EXPECT_TRUE(is_temporary_name_of(".a.5.7.tmp", "a.5"));
  for (const char* name : {".a.pdf..tmp", ".a.pdf.12345678901.tmp", "a.pdf.1.tmp", ".a.pdf.1.tmp.x",
                           ".a.pdf.1", ".b.pdf.1.tmp", ".a.5.7.tmp"})
    EXPECT_FALSE(is_temporary_name_of(name, name == std::string(".a.5.7.tmp") ? "a" : "a.pdf")) << name;
  EXPECT_FALSE(is_temporary_name_of("..1.tmp", ""));
}

INSTANTIATE_TEST_SUITE_P(BothWays, AtomicWrite, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
