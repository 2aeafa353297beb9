#include "framework/asset_protocol.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace tessaline::framework {

namespace {

constexpr std::string_view kStartPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> resolve_asset_key(std::string_view path,
                                             const std::function<bool(std::string_view)>& exists) {
  std::string key(path);
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (key.empty()) key = kStartPage;
  if (key.front() != '/') key.insert(key.begin(), '/');
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(kStartPage)}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(name, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    out.append(directive);
    const auto first = directive.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      const auto name = directive.substr(first, directive.find(' ', first) - first);
      if (name == "script-src") {
        for (const auto& hash : hashes) {
          out.push_back(' ');
          out.append(hash);
        }
      }
    }
    if (end == policy.size()) break;
    out.push_back(';');
    start = end + 1;
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the record is not one brotli stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input is consumed
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

AssetAnswer answer_asset_request(std::string_view path, const AssetSource& assets, std::string_view policy) {
  const auto key = resolve_asset_key(path, [&](std::string_view k) { return assets.find(k).has_value(); });
  if (!key) {
    return AssetAnswer{404, "Not Found", {{"Content-Type", "text/plain"}}, {}};
  }
  auto content = brotli_decompress(*assets.find(*key));
  if (!content) {
    return AssetAnswer{500, "Internal Server Error", {{"Content-Type", "text/plain"}}, {}};
  }
  AssetAnswer answer;
  answer.reason = "OK";
  const auto type = content_type_for(*key);
  // WebKit drops the content type given separately once headers are set: it travels in the headers.
  answer.headers.emplace_back("Content-Type", type);
  if (type == "text/html") {
    answer.headers.emplace_back("Content-Security-Policy",
                                policy_with_script_hashes(policy, assets.page_hashes(*key)));
  }
  answer.body = std::move(*content);
  return answer;
}

}  // namespace tessaline::framework
