#pragma once

// The HTTP service: the page's only road to the network. A request goes through handles:
//   fetch {method, url, headers, body}  -> request handle (the transfer starts on the HTTP client's
//                                          own thread)
//   fetch_send {rid}                    -> status, status text, final URL, headers, body handle
//   fetch_read_body {rid}               -> the next piece of the body as bytes; the last one says
//                                          done and releases the body handle
//   fetch_cancel {rid}                  -> stops the transfer and releases the request handle
//   fetch_cancel_body {rid}             -> releases a body handle that is not read to its end
// Every URL is checked against the window's HTTP scope before any connection is made. Handles are
// numbers, never reused; a released or unknown handle is refused.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "framework/service.hpp"
#include "services/http_transfer.hpp"
#include "services/url_scope.hpp"

namespace tessaline::services {

class HttpService final : public framework::Service {
 public:
  /// Largest piece of a body handed out by one fetch_read_body.
  static constexpr std::size_t kReadChunkBytes = 1024u * 1024u;

  /// A service that takes requests once `configure` has run (the data directory and the window's
  /// grants come from the application context, which is built after the services are registered).
  /// Nothing of libcurl is touched before the first request. `trust` stays the system store in the
  /// program; tests name their own authority.
  explicit HttpService(HttpLimits limits = {}, HttpTrust trust = {});
  /// A service ready at once: `data_dir` holds the cookie file ".cookies"; `in_scope` is the
  /// window's HTTP scope.
  HttpService(const std::filesystem::path& data_dir, UrlScopeCheck in_scope, HttpLimits limits = {},
              HttpTrust trust = {});

  /// Sets the cookie file's folder and the scope; main thread, before the first request.
  void configure(const std::filesystem::path& data_dir, UrlScopeCheck in_scope);
  ~HttpService() override;

  /// Ends every request in flight (a waiting fetch_send fails), writes the cookie file if a change
  /// is unwritten and joins the HTTP client's thread. Later requests fail.
  void stop() override;

  /// Ends the requests of the page that went: their transfers stop (a waiting one never reaches the
  /// server, a running one loses its connection), their unread bodies are dropped, and their turns
  /// go to the next page's requests. Their handles are refused from then on.
  void page_replaced() override;

  std::string_view name() const override { return "http"; }
  void invoke(std::string_view command, const nlohmann::json& args, const framework::InvokeOrigin& origin,
              framework::Reply reply) override;

 private:
  struct State;

  void fetch(const nlohmann::json& args, framework::Reply reply);
  void send(std::uint64_t rid, framework::Reply reply);
  void read_body(std::uint64_t rid, framework::Reply reply);
  void cancel(std::uint64_t rid, framework::Reply reply);
  void cancel_body(std::uint64_t rid, framework::Reply reply);

  HttpLimits limits_;
  HttpTrust trust_;
  /// Shared with the transfers' completions, which find it gone when the service has been destroyed.
  std::shared_ptr<State> state_;
};

}  // namespace tessaline::services
