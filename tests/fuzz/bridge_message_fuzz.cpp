// The bridge's reading of a page message: any text the page posts.

#include "framework/bridge_message.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::string_view kKey = "k3Y-0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::framework;
  const std::string_view text = tessaline::fuzz::as_text(data, size);
  const auto message = parse_bridge_message(text, kKey);
  if (message) {
    // A message that passes names a command and carries an object of arguments, and it had the key.
    FUZZ_CHECK(!message.value().cmd.empty());
    FUZZ_CHECK(message.value().args.is_object());
    FUZZ_CHECK(text.find(kKey) != std::string_view::npos);
    const CommandRoute route = route_command(message.value().cmd);
    if (route.kind == CommandRoute::Kind::plugin) {
      FUZZ_CHECK(!route.source.empty() && !route.command.empty());
      FUZZ_CHECK("plugin:" + route.source + "|" + route.command == message.value().cmd);
    }
  } else {
    FUZZ_CHECK(!message.error().empty());
  }
  // Routing takes any command text.
  const CommandRoute route = route_command(text);
  if (route.kind == CommandRoute::Kind::application) FUZZ_CHECK(!text.starts_with("plugin:"));
  return 0;
}
