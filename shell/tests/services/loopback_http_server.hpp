#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the HTTP service's tests: one thread per connection,
// keep-alive (or one request per connection), plain or TLS, answers from a handler. Records what it
// received and how many requests it was answering at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaline::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  ///< names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const;
};

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;                   ///< never answer; the connection stays open until the server stops
  std::chrono::milliseconds delay{0};  ///< answer only after this long
  /// Lines written as they are straight after the status line (a line without a colon, say).
  std::vector<std::string> raw_lines{};
  /// When not empty: the whole answer, written byte for byte in place of one made from the fields
  /// above (a bad status line, a body cut short); the connection closes after it.
  std::string raw{};
  /// Close the connection without any answer.
  bool close_unanswered = false;
};

struct LoopbackServerOptions {
  /// false: a listener that never accepts (with a backlog of 0: for connect timeouts).
  bool accept_connections = true;
  /// Answer further requests on the same connection (else "Connection: close" after each).
  bool keep_alive = true;
  /// TLS with this certificate chain and key (PEM files); plain HTTP when empty.
  std::string tls_certificate;
  std::string tls_key;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;
  /// `backlog` 0 with no accepting makes further connection attempts wait (for connect timeouts).
  explicit LoopbackHttpServer(Handler handler, bool accept_connections = true);
  LoopbackHttpServer(Handler handler, LoopbackServerOptions options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  int connections() const { return connections_.load(); }
  /// TLS handshakes that resumed an earlier session instead of a full one.
  int resumed_sessions() const { return resumed_.load(); }
  /// Requests being answered right now, and the most there ever were at once.
  int in_flight() const { return in_flight_.load(); }
  int most_in_flight() const { return most_in_flight_.load(); }
  /// Answers that hang whose connection the client has closed (it gave the request up).
  int abandoned() const { return abandoned_.load(); }
  std::vector<ReceivedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  LoopbackServerOptions options_;
  void* tls_ = nullptr;  ///< SSL_CTX when serving TLS
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> resumed_{0};
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};
  std::atomic<int> abandoned_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_;  ///< accepted connections not yet closed
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tessaline::testing
