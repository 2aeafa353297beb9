// The refresh-token commands as the page calls them, over a store in memory: any command name,
// any arguments, from any window and page.
// Input: one byte (bit 0: the window is "main", bit 1: the page is local), the command name, a
// newline, the arguments as JSON text.

#include <memory>
#include <optional>
#include <string>

#include "app_commands.hpp"
#include "fuzz_check.hpp"

namespace {

struct MemoryStore final : tessaline::CredentialStore {
  std::optional<std::string>* item;
  int* calls;
  MemoryStore(std::optional<std::string>* i, int* c) : item(i), calls(c) {}
  std::optional<tessaline::StoreError> write(std::string_view secret) override {
    ++*calls;
    *item = std::string(secret);
    return std::nullopt;
  }
  std::optional<tessaline::StoreError> read(std::optional<std::string>& out) override {
    ++*calls;
    out = *item;
    return std::nullopt;
  }
  std::optional<tessaline::StoreError> remove() override {
    ++*calls;
    item->reset();
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const auto lines = fuzz::lines_of(fuzz::as_text(data + 1, size - 1), 2);
  const nlohmann::json args =
      lines.size() > 1 ? nlohmann::json::parse(lines[1], nullptr, false) : nlohmann::json::object();
  if (args.is_discarded()) return 0;

  std::optional<std::string> item = "an-earlier-refresh-token-0123456789";
  const std::optional<std::string> before = item;
  int calls = 0;
  RefreshTokenCommands commands([&] { return std::make_unique<MemoryStore>(&item, &calls); });
  const framework::InvokeOrigin origin{(flags & 1) != 0 ? "main" : "other", (flags & 2) != 0,
                                       "tessaline://localhost/index.html"};
  const std::string_view command = lines[0];
  const auto result = commands.invoke(origin, command, args);

  const bool known =
      command == "store_refresh_token" || command == "load_refresh_token" || command == "clear_refresh_token";
  FUZZ_CHECK(result.has_value() == known);
  if (!known) return 0;
  const bool trusted = (flags & 3) == 3;
  // Another window or a page from elsewhere never reaches the store.
  if (!trusted) {
    FUZZ_CHECK(!result->ok() && calls == 0 && item == before);
    return 0;
  }
  if (command == "store_refresh_token") {
    const bool fitting = args.is_object() && args.contains("token") && args["token"].is_string() &&
                         args["token"].get_ref<const std::string&>().size() >= 32 &&
                         args["token"].get_ref<const std::string&>().size() <= 2048;
    FUZZ_CHECK(result->ok() == fitting);
    FUZZ_CHECK(fitting ? item == args["token"].get<std::string>() : (item == before && calls == 0));
  } else if (command == "load_refresh_token") {
    FUZZ_CHECK(result->ok() && result->value() == *before);
  } else {
    FUZZ_CHECK(result->ok() && !item);
  }
  return 0;
}
