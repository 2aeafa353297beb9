#include "services/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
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

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tessaline-write-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(AtomicWrite, WritesNewFilesAndReplacesExistingOnesExactly) {
  fs::path target = folder_ / "Bericht März.pdf";
  std::string first("%PDF-1.4\n\0\xff\r\n", 14);
  ASSERT_EQ(write_file_atomically(target, first), std::nullopt);
  EXPECT_EQ(read_file(target), first);

  ::chmod(target.c_str(), 0640);
  std::string second = "shorter";
  ASSERT_EQ(write_file_atomically(target, second), std::nullopt);
  EXPECT_EQ(read_file(target), second);
  struct stat info {};
  ::stat(target.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"Bericht März.pdf"}) << "no temporary file is left";

  ASSERT_EQ(write_file_atomically(folder_ / "empty.pdf", ""), std::nullopt);
  EXPECT_EQ(fs::file_size(folder_ / "empty.pdf"), 0u);
}

TEST_F(AtomicWrite, AFailedWriteLeavesTheExistingFileIntact) {
  fs::path target = folder_ / "report.pdf";
  { std::ofstream(target, std::ios::binary) << "the old report"; }

  // A file size limit makes the write itself fail part way (EFBIG), as a full disk would.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<std::string> error = write_file_atomically(target, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot write"), std::string::npos) << *error;
  EXPECT_EQ(read_file(target), "the old report");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"report.pdf"});
}

TEST_F(AtomicWrite, ReportsPathsThatCannotBeWritten) {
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
    std::optional<std::string> error = write_file_atomically(c.target, "bytes");
    ASSERT_TRUE(error.has_value()) << c.target;
    EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
  }
  EXPECT_EQ(names_in(folder_ / "a-folder"), std::vector<std::string>{});
}

}  // namespace
