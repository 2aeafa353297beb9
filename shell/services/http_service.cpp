/*
 * Serves the page's fetch as a series of handle-based commands: fetch checks the request, starts a
 * transfer and answers a request handle; fetch_send waits for the outcome; fetch_read_body hands
 * the body out in chunks under a second handle; the two cancel commands drop either handle. All
 * bookkeeping lives in a shared State. Completion callbacks reach it through the main loop and a
 * weak pointer, so an outcome that arrives after the service is gone is dropped. stop and
 * page_replaced empty both maps and fail every fetch_send still waiting.
 */
#include "services/http_service.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "framework/main_thread.hpp"
#include "services/base64.hpp"

namespace tessaline::services {

using framework::CommandResult;
using framework::Reply;

namespace {

// A CR or LF inside an outgoing value would start a new header line, so such values, and NUL, are
// refused, as a page's Headers does.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string upper(std::string text) {
  // Through unsigned char because std::toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

/// The method as the web platform normalises it: the six standard names in any letter case become
/// upper case; the rest stay as written.
std::optional<std::string> normalize_method(const std::string& method) {
  // Example: "post" becomes "POST", "Patch" is no standard name and stays "Patch", and "connect"
  // is refused because its upper case is CONNECT.
  if (!is_http_token(method)) return std::nullopt;
  std::string up = upper(method);
  static constexpr std::array<std::string_view, 6> kStandard = {"DELETE",  "GET",  "HEAD",
                                                                "OPTIONS", "POST", "PUT"};
  if (std::find(kStandard.begin(), kStandard.end(), up) != kStandard.end()) return up;
  if (up == "CONNECT" || up == "TRACE" || up == "TRACK") return std::nullopt;
  return method;
}

/// Answers that never have a body; the page reads none, so no body handle is made for them.
bool is_null_body_status(long status) {
  // For these statuses answer_send replies with rid null.
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

std::optional<std::uint64_t> handle_of(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("rid")) return std::nullopt;
  const nlohmann::json& rid = args["rid"];
  // An unsigned 0 passes here but matches nothing, since handles start at 1; zero or negative
  // signed numbers, fractions and texts give no handle and the command fails.
  if (rid.is_number_unsigned()) return rid.get<std::uint64_t>();
  if (rid.is_number_integer() && rid.get<std::int64_t>() > 0)
    return static_cast<std::uint64_t>(rid.get<std::int64_t>());
  return std::nullopt;
}

/// The response headers for the page: every name a token already, every value a byte string.
nlohmann::json headers_json(const HeaderList& headers) {
  nlohmann::json list = nlohmann::json::array();
  // Each header becomes a two-element array [name, value], the same pair shape fetch accepts for
  // request headers.
  for (const auto& [name, value] : headers) list.push_back({name, byte_string(value)});
  return list;
}

}  // namespace

struct HttpService::State {
  struct Request {
    std::uint64_t transfer = 0;          ///< the HTTP client's id of the transfer
    std::optional<HttpOutcome> outcome;  ///< set when the transfer has ended
    Reply send_reply;                    ///< set while a fetch_send waits for the outcome
    // Set by fetch_send; a second fetch_send on the same handle is refused.
    bool sent = false;
  };
  struct Body {
    std::string bytes;
    // How many bytes read_body has already handed out; the body is freed once this reaches the
    // size.
    std::size_t offset = 0;
  };

  std::unique_ptr<HttpClient> client;  ///< made by `configure`
  UrlScopeCheck in_scope;
  bool stopped = false;
  // Request and body handles share this counter, so a body handle never equals a request handle.
  std::uint64_t next_handle = 1;
  std::map<std::uint64_t, Request> requests;
  std::map<std::uint64_t, Body> bodies;

  /// The transfer of `rid` has ended; answers a waiting fetch_send.
  void complete(std::uint64_t rid, HttpOutcome outcome) {
    auto it = requests.find(rid);
    if (it == requests.end()) return;  // cancelled in the meantime
    it->second.outcome = std::move(outcome);
    // Without a fetch_send yet, the outcome waits in the map until send calls answer_send.
    if (it->second.sent) answer_send(rid);
  }

  /// Hands the outcome of `rid` to its fetch_send and releases the request handle.
  void answer_send(std::uint64_t rid) {
    // extract removes the request handle before any reply runs, so it is gone whether the outcome
    // is an error or a response; both callers make sure outcome is set.
    auto node = requests.extract(rid);
    Request& request = node.mapped();
    Reply reply = std::move(request.send_reply);
    if (auto* error = std::get_if<std::string>(&*request.outcome))
      return reply(CommandResult::failure(*error));
    auto& response = std::get<HttpResponse>(*request.outcome);
    nlohmann::json body_handle = nullptr;
    if (!is_null_body_status(response.status)) {
      // The body is moved into its own entry, so the request entry can go while the page still
      // reads.
      std::uint64_t body_rid = next_handle++;
      bodies.emplace(body_rid, Body{std::move(response.body), 0});
      body_handle = body_rid;
    }
    reply(CommandResult::success({{"status", response.status},
                                  {"statusText", byte_string(response.status_text)},
                                  {"url", response.url},
                                  {"headers", headers_json(response.headers)},
                                  {"rid", body_handle}}));
  }
};

HttpService::HttpService(HttpLimits limits, HttpTrust trust)
    : limits_(limits), trust_(std::move(trust)), state_(std::make_shared<State>()) {}

HttpService::HttpService(const std::filesystem::path& data_dir, UrlScopeCheck in_scope, HttpLimits limits,
                         HttpTrust trust)
    : HttpService(limits, std::move(trust)) {
  configure(data_dir, std::move(in_scope));
}

void HttpService::configure(const std::filesystem::path& data_dir, UrlScopeCheck in_scope) {
  // One copy stays in State for fetch's own scope test; the other goes into the client. A second
  // call replaces the client.
  state_->in_scope = in_scope;
  state_->client = std::make_unique<HttpClient>(limits_, std::move(in_scope), data_dir / ".cookies", trust_);
}

HttpService::~HttpService() { stop(); }

void HttpService::stop() {
  // Runs at most once; the destructor calls it as well.
  if (state_->stopped) return;
  state_->stopped = true;
  if (state_->client) state_->client->stop();
  // The map is moved out before any reply runs; the moved-from map has no specified contents,
  // hence the clear.
  auto requests = std::move(state_->requests);
  state_->requests.clear();
  state_->bodies.clear();
  for (auto& [rid, request] : requests) {
    // Only requests with a waiting fetch_send get a reply; fetch itself was already answered with
    // its handle.
    if (request.send_reply) request.send_reply(CommandResult::failure("the HTTP service has stopped"));
  }
}

void HttpService::page_replaced() {
  // After stop the maps are already empty and the client stopped.
  if (state_->stopped) return;
  auto requests = std::move(state_->requests);
  state_->requests.clear();
  state_->bodies.clear();
  std::vector<std::uint64_t> transfers;
  for (auto& [rid, request] : requests) {
    // A transfer of 0 is the default of an entry whose id was never recorded, so it is not passed
    // on.
    if (request.transfer != 0) transfers.push_back(request.transfer);
    if (request.send_reply)
      request.send_reply(CommandResult::failure("request cancelled: the page has gone"));
  }
  requests.clear();
  // Last, once the bodies held here are freed: the client ends the transfers, then gives the memory
  // back to the system.
  if (state_->client) state_->client->end_page(std::move(transfers));
}

void HttpService::invoke(std::string_view command, const nlohmann::json& args,
                         const framework::InvokeOrigin& /*origin*/, Reply reply) {
  // fetch reads the whole argument object; the other four commands read only a handle and dispatch
  // through a member pointer.
  if (command == "fetch") return fetch(args, std::move(reply));
  using Handler = void (HttpService::*)(std::uint64_t, Reply);
  Handler handler = nullptr;
  if (command == "fetch_send") handler = &HttpService::send;
  if (command == "fetch_read_body") handler = &HttpService::read_body;
  if (command == "fetch_cancel") handler = &HttpService::cancel;
  if (command == "fetch_cancel_body") handler = &HttpService::cancel_body;
  if (handler == nullptr) {
    return reply(framework::unknown_command(name(), command));
  }
  std::optional<std::uint64_t> rid = handle_of(args);
  if (!rid) return reply(CommandResult::failure(std::string(command) + " expects a handle (rid)"));
  (this->*handler)(*rid, std::move(reply));
}

void HttpService::fetch(const nlohmann::json& args, Reply reply) {
  if (!args.is_object()) return reply(CommandResult::failure("fetch expects a request object"));
  const nlohmann::json& in = args;
  ensure_curl_initialised();  // the first request sets libcurl up, not the program's start

  HttpRequest request;
  std::string method = "GET";
  // An absent or null method means GET.
  if (in.contains("method") && !in["method"].is_null()) {
    if (!in["method"].is_string()) return reply(CommandResult::failure("fetch: the method must be a text"));
    method = in["method"].get<std::string>();
  }
  std::optional<std::string> normalized_method = normalize_method(method);
  if (!normalized_method) return reply(CommandResult::failure("fetch: unsupported method: " + method));
  request.method = std::move(*normalized_method);

  if (!in.contains("url") || !in["url"].is_string())
    return reply(CommandResult::failure("fetch: the url is missing"));
  const std::string& url = in["url"].get_ref<const std::string&>();
  std::optional<std::string> normalized_url = normalize_http_url(url);
  // From here on the normalised URL, not the page's text, is what the scope sees and what is
  // requested.
  if (!normalized_url) return reply(CommandResult::failure("fetch: not an http or https url: " + url));

  if (in.contains("headers") && !in["headers"].is_null()) {
    if (!in["headers"].is_array())
      return reply(CommandResult::failure("fetch: headers must be a list of pairs"));
    for (const auto& pair : in["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return reply(CommandResult::failure("fetch: headers must be a list of pairs"));
      }
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      // One bad pair fails the whole fetch; nothing is started.
      if (!is_http_token(name) || !is_header_value(value)) {
        return reply(CommandResult::failure("fetch: invalid header: " + name));
      }
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }

  if (in.contains("body") && !in["body"].is_null()) {
    if (!in["body"].is_string())
      return reply(CommandResult::failure("fetch: the body must be a Base64 text"));
    std::optional<std::string> bytes = base64_decode(in["body"].get_ref<const std::string&>());
    if (!bytes) return reply(CommandResult::failure("fetch: the body is not valid Base64"));
    // Checked after decoding, so a HEAD with invalid Base64 reports the Base64 error.
    if (request.method == "HEAD")
      return reply(CommandResult::failure("fetch: a HEAD request cannot have a body"));
    request.body = std::move(*bytes);
  }

  // The scope decides before anything touches the network.
  if (state_->stopped) return reply(CommandResult::failure("the HTTP service has stopped"));
  if (!state_->client) return reply(CommandResult::failure("the HTTP service is not configured"));
  // An empty check refuses as well.
  if (!state_->in_scope || !state_->in_scope(*normalized_url)) {
    return reply(CommandResult::failure("url not allowed on the configured scope: " + *normalized_url));
  }
  request.url = std::move(*normalized_url);

  std::uint64_t rid = state_->next_handle++;
  // The entry exists before start, so the completion, which runs later on the main loop, finds it.
  state_->requests.emplace(rid, State::Request{});
  // The outcome arrives on the client's thread and is handed to the main loop; a service that has
  // gone meanwhile is not there to take it.
  std::uint64_t transfer = state_->client->start(
      std::move(request), [rid, weak = std::weak_ptr<State>(state_)](HttpOutcome outcome) {
        framework::post_to_main([weak, rid, outcome = std::move(outcome)]() mutable {
          if (auto state = weak.lock()) state->complete(rid, std::move(outcome));
        });
      });
  // Looked up again rather than assumed; the recorded transfer id lets cancel and page_replaced
  // stop the transfer.
  if (auto it = state_->requests.find(rid); it != state_->requests.end()) it->second.transfer = transfer;
  reply(CommandResult::success(rid));
}

void HttpService::send(std::uint64_t rid, Reply reply) {
  auto it = state_->requests.find(rid);
  if (it == state_->requests.end())
    return reply(CommandResult::failure("unknown request handle: " + std::to_string(rid)));
  if (it->second.sent)
    return reply(CommandResult::failure("request " + std::to_string(rid) + " was already sent"));
  it->second.sent = true;
  it->second.send_reply = std::move(reply);
  // If the outcome is already there it is answered at once; otherwise complete answers when it
  // arrives.
  if (it->second.outcome) state_->answer_send(rid);
}

void HttpService::read_body(std::uint64_t rid, Reply reply) {
  auto it = state_->bodies.find(rid);
  if (it == state_->bodies.end())
    return reply(CommandResult::failure("unknown body handle: " + std::to_string(rid)));
  State::Body& body = it->second;
  // An empty body gives one reply with empty data and done true, since length is 0 and offset 0
  // already reaches the size.
  std::size_t length = std::min(kReadChunkBytes, body.bytes.size() - body.offset);
  const auto* first = reinterpret_cast<const std::uint8_t*>(body.bytes.data()) + body.offset;
  nlohmann::json piece = nlohmann::json::binary(std::vector<std::uint8_t>(first, first + length));
  body.offset += length;
  bool done = body.offset >= body.bytes.size();
  // After the last chunk the handle is gone, and another read on it fails as unknown.
  if (done) state_->bodies.erase(it);
  reply(CommandResult::success({{"data", std::move(piece)}, {"done", done}}));
}

void HttpService::cancel(std::uint64_t rid, Reply reply) {
  // The entry leaves the map first, so a completion arriving later finds nothing in complete.
  auto node = state_->requests.extract(rid);
  if (node.empty()) return reply(CommandResult::failure("unknown request handle: " + std::to_string(rid)));
  if (state_->client) state_->client->cancel(node.mapped().transfer);
  // The waiting fetch_send fails, while the cancel itself succeeds.
  if (node.mapped().send_reply) node.mapped().send_reply(CommandResult::failure("request cancelled"));
  reply(CommandResult::success());
}

void HttpService::cancel_body(std::uint64_t rid, Reply reply) {
  // erase returns how many entries it removed; 0 means the handle was unknown or already fully
  // read.
  if (state_->bodies.erase(rid) == 0) {
    return reply(CommandResult::failure("unknown body handle: " + std::to_string(rid)));
  }
  reply(CommandResult::success());
}

}  // namespace tessaline::services
