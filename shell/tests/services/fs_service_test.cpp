/*
 * Tests FsService's write_file command together with SaveGrants. A write succeeds only for the
 * exact text a grant returned, spends that grant, and puts the decoded bytes, given as Base64 text
 * or a JSON binary value, at the real path behind the text. Malformed arguments are refused
 * without spending the grant. The fs plugin's open and write commands are allowed by the resolved
 * permissions, yet answered as unsupported. Each fixture test works in a temporary folder named by
 * the process id, which is cleared before and after.
 */
#include "services/fs_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "services/base64.hpp"
#include "services/service_call.hpp"
#include "tessaline/grants.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessaline::services::base64_encode;
using tessaline::services::FsService;
using tessaline::services::SaveGrants;
using tessaline::testing::call;

class FsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart; remove_all first clears whatever an aborted run
    // left behind.
    folder_ = fs::temp_directory_path() / ("tessaline-fs-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Declared before fs_, so the pool is built before the service and destroyed after it.
  tessaline::framework::WorkerPool pool_{1};
  std::shared_ptr<SaveGrants> grants_ = std::make_shared<SaveGrants>();
  FsService fs_{pool_, grants_};
  fs::path folder_;
};

TEST_F(FsServiceTest, WritesOnlyAtThePathTheSaveDialogReturned) {
  // 13 bytes including a NUL and 0xFE/0xFF, hence the explicit length; the C-string constructor
  // would stop at the NUL.
  const std::string bytes("%PDF-1.4\n\x00\x01\xfe\xff", 13);
  const std::string chosen = (folder_ / "Systembericht.pdf").string();
  const std::string other = (folder_ / "elsewhere.pdf").string();

  // Nothing chosen yet: refused, nothing written.
  auto refused = call(fs_, "write_file", {{"path", chosen}, {"data", base64_encode(bytes)}});
  ASSERT_FALSE(refused.ok());
  // The refusal names the path exactly as it was given.
  EXPECT_EQ(refused.error(), "forbidden path: " + chosen);
  EXPECT_FALSE(fs::exists(chosen));

  // The refused write above neither needed nor spent a grant; from here on only this exact text is
  // writable.
  grants_->grant(chosen);
  EXPECT_FALSE(call(fs_, "write_file", {{"path", other}, {"data", base64_encode(bytes)}}).ok());
  EXPECT_FALSE(fs::exists(other));
  // The same file spelt another way is another path.
  EXPECT_FALSE(
      call(fs_, "write_file", {{"path", folder_.string() + "/./Systembericht.pdf"}, {"data", ""}}).ok());

  auto written = call(fs_, "write_file", {{"path", chosen}, {"data", base64_encode(bytes)}});
  ASSERT_TRUE(written.ok()) << written.error();
  // A successful write answers null.
  EXPECT_TRUE(written.value().is_null());
  EXPECT_EQ(read(chosen), bytes);

  // One choice, one write.
  auto second = call(fs_, "write_file", {{"path", chosen}, {"data", base64_encode("overwritten")}});
  EXPECT_FALSE(second.ok());
  // The first write spent the grant, so the file keeps its first content.
  EXPECT_EQ(read(chosen), bytes);
}

TEST_F(FsServiceTest, WritesBytesHandedOverAsABytesValueExactly) {
  // Every byte value, as the bridge puts bytes from the byte channel into the arguments.
  std::vector<std::uint8_t> bytes(3 * 256 + 5);
  // i * 7 wraps modulo 256, and since 7 shares no factor with 256, the 773 values cover each byte
  // value three or four times.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string chosen = (folder_ / "Systembericht.pdf").string();
  grants_->grant(chosen);
  // json::binary is the form the bridge uses; write_file accepts it as well as Base64 text.
  auto written = call(fs_, "write_file", {{"path", chosen}, {"data", json::binary(bytes)}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read(chosen), std::string(bytes.begin(), bytes.end()));
  // The grant is used up the same way.
  EXPECT_FALSE(call(fs_, "write_file", {{"path", chosen}, {"data", json::binary({1})}}).ok());
}

TEST_F(FsServiceTest, RefusesMalformedArgumentsWithoutUsingTheGrant) {
  const std::string chosen = (folder_ / "a.pdf").string();
  grants_->grant(chosen);
  // No arguments, no data, data that is not Base64, a numeric path, and an array as data: each
  // must fail before the grant is touched.
  for (const json& args :
       {json::object(), json{{"path", chosen}}, json{{"path", chosen}, {"data", "not base64!"}},
        json{{"path", 7}, {"data", ""}}, json{{"path", chosen}, {"data", json::array({1, 2})}}}) {
    EXPECT_FALSE(call(fs_, "write_file", args).ok()) << args.dump();
  }
  EXPECT_FALSE(fs::exists(chosen));
  // The grant outlived all the failures, so this write succeeds and spends it.
  EXPECT_TRUE(call(fs_, "write_file", {{"path", chosen}, {"data", base64_encode("ok")}}).ok());
  // read_file fails even on a path that was just written.
  EXPECT_FALSE(call(fs_, "read_file", {{"path", chosen}}).ok());
}

TEST(SaveGrantsTest, RemembersAFewChoicesEachForOneWrite) {
  SaveGrants grants;
  // kMaxPending + 1 grants, one more than are kept, so the first one is dropped.
  for (std::size_t i = 0; i <= SaveGrants::kMaxPending; ++i)
    grants.grant("/tmp/r" + std::to_string(i) + ".pdf");
  EXPECT_FALSE(grants.take("/tmp/r0.pdf")) << "the oldest choice is forgotten first";
  // r1 is now the oldest one kept; taking it spends it, as the next line shows.
  EXPECT_EQ(grants.take("/tmp/r1.pdf"), "/tmp/r1.pdf");
  EXPECT_FALSE(grants.take("/tmp/r1.pdf"));
  const std::string last = "/tmp/r" + std::to_string(SaveGrants::kMaxPending) + ".pdf";
  EXPECT_EQ(grants.take(last), last);
}

TEST_F(FsServiceTest, WritesToTheChosenBytesUnderTheTextThePageWasGiven) {
  // A folder named in Latin-1: its path is no UTF-8, and the page holds it as text.
  const fs::path folder = folder_ / "Berichte M\xFCller";
  fs::create_directories(folder);
  const std::string chosen = (folder / "Systembericht.pdf").string();
  // grant returns the text for the page: the path with its invalid byte shown as U+FFFD.
  const std::string text = grants_->grant(chosen);
  EXPECT_EQ(text, folder_.string() + "/Berichte M\uFFFDller/Systembericht.pdf");

  // The raw bytes are no text the dialog handed out; the text is, and writes to the bytes.
  EXPECT_FALSE(call(fs_, "write_file", {{"path", chosen}, {"data", base64_encode("x")}}).ok());
  auto written = call(fs_, "write_file", {{"path", text}, {"data", base64_encode("%PDF-1.4")}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read(chosen), "%PDF-1.4");
  // Exactly one entry in the folder: the write went to the raw bytes, not to a new file named by
  // the text.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(text));
}

}  // namespace

namespace {

TEST_F(FsServiceTest, TheGrantedFileHandleCommandsAreNotSupported) {
  const auto grants =
      tessaline::resolve_grants(tessaline::application_capability(), tessaline::permission_manifests());
  for (const char* command : {"open", "write"}) {
    // The application's resolved permissions do allow these commands, so the refusal comes from
    // the service itself.
    ASSERT_TRUE(grants.allowed_commands.count("plugin:fs|" + std::string(command))) << command;
    auto result = call(fs_, command, {{"path", (folder_ / "x.pdf").string()}, {"data", "JVBERg=="}});
    ASSERT_FALSE(result.ok()) << command;
    EXPECT_EQ(result.error(), "plugin:fs|" + std::string(command) + ": not supported on this platform");
  }
  EXPECT_FALSE(fs::exists(folder_ / "x.pdf"));
  // A command with no handler at all gets the not-found message instead of the unsupported one.
  EXPECT_EQ(call(fs_, "read").error(), "Befehl nicht gefunden: plugin:fs|read");
}

}  // namespace
