#include "services/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tessaline::testing {

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// One accepted connection, plain or TLS.
class Connection {
 public:
  // With a null TLS context the connection does plain socket I/O. The destructor frees only the
  // SSL object, because the socket is closed by the thread body in accept_loop.
  Connection(int fd, SSL_CTX* tls, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd);
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// The TLS handshake (nothing for plain HTTP); false when it fails.
  bool handshake(bool& resumed) {
    if (ssl_ == nullptr) return true;
    // SSL_accept blocks on the socket without watching the stop pipe, which is why the server's
    // destructor shuts down open sockets.
    if (SSL_accept(ssl_) != 1) return false;
    resumed = SSL_session_reused(ssl_) == 1;
    return true;
  }

  /// Appends what arrives to `data`; false at the end of the stream or when the server stops.
  bool read(std::string& data) {
    char buffer[65536];
    // Data already decrypted and held inside the SSL object does not make the socket readable, so
    // polling would block while input is waiting.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      // Closing the pipe's write end raises an event on the read end, so any revents there means
      // the server is stopping.
      if (::poll(fds, 2, -1) <= 0 || fds[1].revents != 0) return false;
    }
    ssize_t n =
        ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Loops over partial writes and fails on the first error. MSG_NOSIGNAL suppresses SIGPIPE on
  // plain sockets, and an empty string returns true without sending anything.
  bool write(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                                  : ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  int stop_fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace

// Returns the first header with that name, or an empty string if none matches. serve stores names
// lowercased, so callers must pass lowercase names.
std::string ReceivedRequest::header(const std::string& lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

bool ReceivedRequest::has_header(const std::string& lower_name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower_name; });
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, bool accept_connections)
    : LoopbackHttpServer(std::move(handler), LoopbackServerOptions{accept_connections, true, {}, {}}) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, LoopbackServerOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {
  // As in the program (main.cpp): a write to a connection the peer has closed (a TLS close_notify
  // after the client cancelled) returns an error instead of ending the test process.
  ::signal(SIGPIPE, SIG_IGN);
  const bool accept_connections = options_.accept_connections;
  if (!options_.tls_certificate.empty()) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    static const unsigned char kContext[] = "tessaline-loopback";
    // Cached TLS sessions get an id context, and serve counts resumed handshakes. The minus one
    // drops the literal's terminating NUL.
    SSL_CTX_set_session_id_context(context, kContext, sizeof kContext - 1);
    if (SSL_CTX_use_certificate_chain_file(context, options_.tls_certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, options_.tls_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(context);
      throw std::runtime_error("cannot load the loopback server's certificate");
    }
    tls_ = context;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, accept_connections ? 64 : 0) != 0 || ::pipe(stop_pipe_) != 0) {
    throw std::runtime_error("cannot start the loopback server");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (accept_connections) acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  ::close(stop_pipe_[1]);  // wakes the acceptor and every hanging connection
  {
    // A connection inside a TLS handshake is not waiting on the pipe: end its stream.
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Only the acceptor adds to threads_, so once the acceptor is joined this list cannot grow.
  for (auto& t : threads_) t.join();
  ::close(stop_pipe_[0]);
  ::close(listener_);
  if (tls_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers never hold the lock.
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.fetch_add(1);
    {
      std::lock_guard lock(mutex_);
      // The socket is listed in open_ for the destructor, and it is removed before close so that a
      // reused descriptor number is never shut down.
      open_.push_back(fd);
    }
    threads_.emplace_back([this, fd] {
      serve(fd);
      {
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
      }
      ::close(fd);
    });
  }
}

void LoopbackHttpServer::serve(int fd) {
  Connection connection(fd, static_cast<SSL_CTX*>(tls_), stop_pipe_[0]);
  bool resumed = false;
  if (!connection.handshake(resumed)) return;
  if (resumed) resumed_.fetch_add(1);
  std::string data;
  for (;;) {
    std::size_t end;
    // Reads until the blank line that ends the head. Extra bytes, such as a body or a pipelined
    // request, stay in data.
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
      if (!connection.read(data)) return;

    ReceivedRequest request;
    std::string head = data.substr(0, end);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t space1 = request_line.find(' ');
    // For "GET /x HTTP/1.1", space1 is 3 and space2 is 6, which gives the method "GET" and the
    // target "/x".
    std::size_t space2 = request_line.find(' ', space1 + 1);
    request.method = request_line.substr(0, space1);
    request.target = request_line.substr(space1 + 1, space2 - space1 - 1);
    std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
      std::size_t next = head.find("\r\n", position);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(position, next - position);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Leading spaces of a value are dropped and names are lowercased. Lines without a colon
        // are skipped, and duplicate headers are all kept in order.
        std::size_t value_start = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(lower(line.substr(0, colon)),
                                     value_start == std::string::npos ? "" : line.substr(value_start));
      }
      position = next + 2;
    }
    std::size_t length = 0;
    if (request.has_header("content-length")) length = std::stoul(request.header("content-length"));
    // For example, if the head ends at 20, the body starts at 24, so a Content-Length of 5 needs
    // data.size() to be at least 29.
    while (data.size() - (end + 4) < length)
      if (!connection.read(data)) return;
    request.body = data.substr(end + 4, length);
    // Removes the consumed request, so the next iteration starts at any pipelined request.
    data.erase(0, end + 4 + length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }

    const int now = in_flight_.fetch_add(1) + 1;
    // On failure, compare_exchange_weak reloads most. The loop ends once this thread stores its
    // count or sees a peak at least as high.
    for (int most = most_in_flight_.load();
         now > most && !most_in_flight_.compare_exchange_weak(most, now);) {
    }
    CannedResponse response = handler_(request);
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    if (response.hang) {
      // Until the server stops, or the client closes the connection (the stream then reads as
      // ended: nothing else is sent on a connection whose request is unanswered).
      pollfd either[2] = {stop, {fd, POLLIN, 0}};
      ::poll(either, 2, -1);
      // Counts an abandonment only when the client side woke the poll, not the stop pipe.
      if (either[0].revents == 0) abandoned_.fetch_add(1);
      in_flight_.fetch_sub(1);
      return;
    }
    // poll returns 0 when the delay elapses. Any other result means the server is stopping, so the
    // response is dropped.
    if (response.delay.count() > 0 && ::poll(&stop, 1, static_cast<int>(response.delay.count())) != 0) {
      in_flight_.fetch_sub(1);
      return;
    }
    // Raw bytes are sent verbatim and the connection is then closed. With close_unanswered and no
    // raw bytes nothing is written, so the client sees a close with no response.
    if (!response.raw.empty() || response.close_unanswered) {
      connection.write(response.raw);
      in_flight_.fetch_sub(1);
      return;
    }
    // The connection is kept alive only if the option allows it and the client did not send
    // "Connection: close" in any letter case.
    const bool keep = options_.keep_alive && lower(request.header("connection")) != "close";
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const std::string& line : response.raw_lines) out += line + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    if (response.status != 204 && response.status != 304) {
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // A HEAD response advertises the body's Content-Length but omits the body itself.
    if (request.method != "HEAD") out += response.body;
    const bool written = connection.write(out);
    in_flight_.fetch_sub(1);
    if (!written || !keep) return;
  }
}

}  // namespace tessaline::testing
