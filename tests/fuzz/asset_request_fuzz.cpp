// The asset protocol: any address the page's engine asks the scheme handler for, and any path,
// against the real embedded web build.

#include <set>
#include <string>

#include "framework/asset_protocol.hpp"
#include "fuzz_check.hpp"
#include "tessaline/application_context.hpp"
#include "tessaline/asset_table.hpp"

namespace {

struct Assets {
  tessaline::framework::AssetSource source;
  std::string policy;
};

const Assets& assets() {
  static const Assets made = [] {
    const tessaline::AssetTable& table = tessaline::embedded_assets();
    Assets a;
    a.source.find = [&table](std::string_view key) { return table.find(key); };
    a.source.page_hashes = [&table](std::string_view key) {
      std::vector<std::string> sources;
      for (const tessaline::CspHash& hash : table.page_hashes(key)) sources.emplace_back(hash.source);
      return sources;
    };
    a.policy = tessaline::generated_context(table).context->configuration.content_security_policy;
    return a;
  }();
  return made;
}

void check_answer(std::optional<std::string_view> path) {
  using namespace tessaline::framework;
  const AssetAnswer answer = answer_asset_request(path, assets().source, assets().policy);
  // Every record of the table decodes, so a request is answered or missed, never an error.
  FUZZ_CHECK(answer.status == 200 || answer.status == 404);
  FUZZ_CHECK(!answer.headers.empty() && answer.headers.front().first == "Content-Type");
  if (answer.status == 404) FUZZ_CHECK(answer.body.empty());
  if (answer.status == 200 && answer.headers.front().second == "text/html") {
    FUZZ_CHECK(answer.headers.size() == 2 && answer.headers[1].first == "Content-Security-Policy");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::framework;
  const std::string_view text = tessaline::fuzz::as_text(data, size);
  if (const auto request = asset_request(text)) {
    if (request->path) FUZZ_CHECK(request->path->find('\0') == std::string::npos);
    check_answer(request->path);
    // Any address of the application's own is answered, with the start page at worst.
    FUZZ_CHECK(answer_asset_uri(text, assets().source, assets().policy).status == 200);
  }
  check_answer(text);
  return 0;
}
