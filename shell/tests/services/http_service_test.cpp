#include "services/http_service.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "services/base64.hpp"
#include "services/http_headers.hpp"
#include "services/http_scope.hpp"
#include "services/loopback_http_server.hpp"
#include "services/service_call.hpp"
#include "until.hpp"

namespace {

using nlohmann::json;
using tessaline::framework::CommandResult;
using tessaline::services::base64_encode;
using tessaline::services::HttpLimits;
using tessaline::services::HttpService;
using tessaline::testing::call;
using tessaline::testing::CannedResponse;
using tessaline::testing::LoopbackHttpServer;
using tessaline::testing::ReceivedRequest;

/// The rule of the window's HTTP scope, for these tests: HTTPS anywhere, plain HTTP only to the
/// loopback names. Records every URL it is asked about.
struct RecordingScope {
  std::mutex mutex;
  std::vector<std::string> asked;
  bool operator()(std::string_view url) {
    {
      std::lock_guard lock(mutex);
      asked.emplace_back(url);
    }
    if (url.starts_with("https://")) return true;
    for (std::string_view prefix :
         {"http://localhost:", "http://localhost/", "http://127.0.0.1:", "http://127.0.0.1/"})
      if (url.starts_with(prefix)) return true;
    return false;
  }
};

std::string all_byte_values(std::size_t repeat) {
  std::string bytes;
  for (std::size_t r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

/// The fake backend: a few fixed routes.
CannedResponse route(const ReceivedRequest& request) {
  const std::string& target = request.target;
  if (target == "/json") {
    return {200, "OK", {{"Content-Type", "application/json"}, {"X-Trace", "abc"}}, R"({"data":{"ok":true}})"};
  }
  if (target == "/echo") {
    return {200,
            "OK",
            {{"Content-Type", "application/octet-stream"}, {"X-Method", request.method}},
            request.body};
  }
  if (target == "/empty") return {204, "No Content", {}, ""};
  if (target == "/hang") return {200, "OK", {}, "", true};
  if (target == "/see-other") return {303, "See Other", {{"Location", "/json"}}, ""};
  if (target == "/away") return {302, "Found", {{"Location", "http://10.1.2.3/api"}}, ""};
  if (target == "/login") return {200, "OK", {{"Set-Cookie", "session=s3cret; Path=/; Max-Age=3600"}}, "{}"};
  if (target == "/whoami") return {200, "OK", {}, request.header("cookie")};
  if (target == "/odd-headers") {
    // What a proxy or an old server may send: header bytes that a page's Headers object refuses.
    return {200,
            "Gr\xFC\xDF",
            {{"Content-Type", "application/json"},
             {"X-Greeting",
              "Gr\xFC\xDF"
              "e"},  // Latin-1
             {"X-Utf8",
              "Gr\xC3\xBC\xC3\x9F"
              "e"},                              // UTF-8, read byte by byte as in a browser
             {"X Bad Name", "dropped"},          // a blank inside the name
             {"", "dropped too"},                // an empty name
             {"X-Folded", "first\r\n\tsecond"},  // an obsolete folded line
             {"(bad)", "dropped"},               // separators are no token either
             {"X-Trace", "abc"}},
            R"({"data":{"ok":true}})"};
  }
  if (target == "/slow") return {200, "OK", {}, "slow", false, std::chrono::milliseconds(200)};
  if (target == "/latin1-redirect")
    return {302, "Found", {{"Location", "mailto:m\xFCller@example.test"}}, ""};
  // A same-origin redirect whose Location holds a raw Latin-1 byte.
  if (target == "/latin1-relative") return {302, "Found", {{"Location", "m\xFCller?q=\xFF"}}, ""};
  if (target == "/latin1-absolute")
    return {302, "Found", {{"Location", "http://" + request.header("host") + "/m\xFCller"}}, ""};
  // What some proxies add to the header block, and what libcurl refuses (a browser skips them).
  if (target == "/no-colon") return {200, "OK", {}, "{}", false, {}, {"X-No-Colon-Here"}};
  if (target == "/leading-fold") return {200, "OK", {}, "{}", false, {}, {" folded onto nothing"}};
  return {404, "Not Found", {}, "missing"};
}

/// Starts `count` requests to `url` at once (fetch, then fetch_send without waiting) and waits
/// until every send is answered.
std::vector<tessaline::testing::PendingCall> send_at_once(HttpService& http, const std::string& url,
                                                          std::size_t count) {
  std::vector<tessaline::testing::PendingCall> sends(count);
  for (auto& send : sends) {
    CommandResult started = call(http, "fetch", {{"url", url}});
    EXPECT_TRUE(started.ok()) << started.error();
    if (started.ok()) tessaline::testing::start_call(http, "fetch_send", {{"rid", started.value()}}, send);
  }
  EXPECT_TRUE(tessaline::testing::run_until(
      [&] { return std::all_of(sends.begin(), sends.end(), [](const auto& s) { return s.answered; }); }));
  return sends;
}

class HttpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = std::filesystem::temp_directory_path() /
                ("tessaline-http-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_dir_);
    std::filesystem::create_directories(data_dir_);
  }
  void TearDown() override { std::filesystem::remove_all(data_dir_); }

  std::unique_ptr<HttpService> make_service(HttpLimits limits = {}) {
    return std::make_unique<HttpService>(
        data_dir_, [this](std::string_view url) { return scope_(url); }, limits);
  }

  /// fetch + fetch_send; the body handle stays unread.
  CommandResult start_and_send(HttpService& http, json request) {
    CommandResult started = call(http, "fetch", request);
    if (!started.ok()) return started;
    return call(http, "fetch_send", {{"rid", started.value()}});
  }

  /// Reads a body handle to its end; gives the bytes and how many pieces it took.
  std::pair<std::string, int> read_all(HttpService& http, const json& rid) {
    std::string bytes;
    int pieces = 0;
    for (;;) {
      CommandResult piece = call(http, "fetch_read_body", {{"rid", rid}});
      EXPECT_TRUE(piece.ok()) << piece.error();
      if (!piece.ok()) return {bytes, pieces};
      ++pieces;
      const auto& data = piece.value()["data"].get_binary();
      bytes.append(data.begin(), data.end());
      if (piece.value()["done"].get<bool>()) return {bytes, pieces};
    }
  }

  RecordingScope scope_;
  std::filesystem::path data_dir_;
};

/// Header pairs as the page sends them: [[name, value], ...].
json pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
  json result = json::array();
  for (const auto& [name, value] : list) result.push_back(json::array({name, value}));
  return result;
}

std::string header_of(const json& headers, const std::string& name) {
  for (const auto& pair : headers)
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  return {};
}

TEST_F(HttpServiceTest, RefusesAddressesOutsideTheScopeBeforeConnecting) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  // Plain HTTP to any host but the loopback names is refused at fetch; nothing is connected.
  for (std::string url :
       {"http://10.0.0.5:" + std::to_string(server.port()) + "/json", std::string("http://example.com/"),
        std::string("http://192.168.1.20/api/v1/auth/login")}) {
    CommandResult result = call(*http, "fetch", {{"method", "GET"}, {"url", url}});
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_NE(result.error().find("not allowed"), std::string::npos) << result.error();
  }
  // The same refusal for a loopback address when the scope does not admit it.
  auto strict = std::make_unique<HttpService>(data_dir_, [](std::string_view) { return false; });
  CommandResult refused = call(*strict, "fetch", {{"method", "GET"}, {"url", server.url("/json")}});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpServiceTest, TheWindowsScopeAdmitsExactlyTheBackendAddresses) {
  tessaline::ResolvedGrants grants =
      tessaline::resolve_grants(tessaline::application_capability(), tessaline::permission_manifests());
  tessaline::services::UrlScopeCheck in_scope = tessaline::services::fetch_scope_check(grants);
  EXPECT_FALSE(tessaline::services::fetch_scope_check(tessaline::ResolvedGrants{})("https://example.com/"));

  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://api.tessaline.example/api/v1/auth/login", true},
      {"https://10.0.0.7:8443/api/v1", true},
      {"http://localhost:8787/api/v1/auth/refresh", true},
      {"http://localhost/api", true},
      {"http://127.0.0.1:4010/api/v1", true},
      {"HTTP://LOCALHOST:8787/", true},
      {"http://10.0.0.5/api/v1", false},
      {"http://192.168.1.20:8080/", false},
      {"http://backend.lan/api/v1", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://[::1]:8080/", false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> normalized = tessaline::services::normalize_http_url(c.url);
    ASSERT_TRUE(normalized.has_value()) << c.url;
    EXPECT_EQ(in_scope(*normalized), c.admitted) << c.url << " -> " << *normalized;
  }

  // Through the service: the loopback backend is reached, a LAN address is refused unconnected.
  LoopbackHttpServer server(route);
  HttpService http(data_dir_, in_scope);
  CommandResult sent = start_and_send(http, {{"url", server.url("/json")}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value()["status"], 200);
  CommandResult refused =
      call(http, "fetch", {{"url", "http://192.168.1.20:" + std::to_string(server.port()) + "/json"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: http://192.168.1.20:" +
                                 std::to_string(server.port()) + "/json");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpServiceTest, RefusesMalformedRequestsWithoutConnecting) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  const json cases[] = {
      {{"method", "GET"}},                                                     // no url
      {{"method", "GET"}, {"url", "file:///etc/passwd"}},                      // not http
      {{"method", "GET"}, {"url", "ftp://127.0.0.1/x"}},                       // not http
      {{"method", "GET"}, {"url", "no url at all"}},                           // not a url
      {{"method", "GET X"}, {"url", server.url("/json")}},                     // not a method token
      {{"method", "TRACE"}, {"url", server.url("/json")}},                     // forbidden method
      {{"method", "POST"}, {"url", server.url("/echo")}, {"body", "@@@="}},    // body not Base64
      {{"method", "POST"}, {"url", server.url("/echo")}, {"body", "QUJD\n"}},  // line break in Base64
      {{"method", "GET"}, {"url", server.url("/json")}, {"headers", pairs({{"X-A", "1\r\nX-Injected: 2"}})}},
      {{"method", "GET"}, {"url", server.url("/json")}, {"headers", pairs({{"Bad Name", "1"}})}},
      {{"method", "GET"}, {"url", server.url("/json")}, {"headers", "Accept: */*"}},
  };
  for (const json& request : cases) {
    CommandResult result = call(*http, "fetch", request);
    EXPECT_FALSE(result.ok()) << request.dump();
    EXPECT_FALSE(result.error().empty());
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpServiceTest, AsksTheScopeWithTheNormalisedUrl) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  CommandResult sent =
      start_and_send(*http, {{"url", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/x/../json"}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_FALSE(scope_.asked.empty());
  EXPECT_EQ(scope_.asked.front(), server.url("/json"));
  EXPECT_EQ(server.requests().at(0).target, "/json");
}

TEST_F(HttpServiceTest, AnswersStatusHeadersAndAJsonBody) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  CommandResult sent = start_and_send(
      *http, {{"method", "GET"},
              {"url", server.url("/json")},
              {"headers", pairs({{"Accept", "application/json"}, {"Authorization", "Bearer t0k"}})},
              {"body", nullptr}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  const json& answer = sent.value();
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["statusText"], "OK");
  EXPECT_EQ(answer["url"], server.url("/json"));
  EXPECT_EQ(header_of(answer["headers"], "Content-Type"), "application/json");
  EXPECT_EQ(header_of(answer["headers"], "X-Trace"), "abc");
  auto [body, pieces] = read_all(*http, answer["rid"]);
  EXPECT_EQ(body, R"({"data":{"ok":true}})");

  ReceivedRequest received = server.requests().at(0);
  EXPECT_EQ(received.method, "GET");
  EXPECT_EQ(received.header("accept"), "application/json");
  EXPECT_EQ(received.header("authorization"), "Bearer t0k");
  EXPECT_FALSE(received.has_header("content-type"));
  EXPECT_TRUE(received.body.empty());
}

TEST_F(HttpServiceTest, HandsThePageOnlyHeadersItsHeadersObjectAccepts) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  CommandResult sent = start_and_send(*http, {{"url", server.url("/odd-headers")}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  const json& answer = sent.value();
  // Names that are no token (a blank inside, empty, separators) are left out; every value is a
  // byte string: each byte one character. (A NUL anywhere in the header block fails the request in
  // libcurl, as in browsers.)
  const json expected = pairs({{"Content-Type", "application/json"},
                               {"X-Greeting", "Gr\u00fc\u00dfe"},
                               {"X-Utf8", "Gr\u00c3\u00bc\u00c3\u009fe"},
                               {"X-Folded", "first second"},
                               {"X-Trace", "abc"}});
  json kept = json::array();
  for (const auto& pair : answer["headers"]) {
    const std::string name = pair[0].get<std::string>();
    if (name != "Content-Length" && name != "Connection" && name != "Keep-Alive") kept.push_back(pair);
  }
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(answer["statusText"], "Gr\u00fc\u00df");
  // The answer is valid JSON text (a strict dump throws on bytes that are not UTF-8), and the
  // request goes on as any other.
  EXPECT_NO_THROW((void)answer.dump());
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(read_all(*http, answer["rid"]).first, R"({"data":{"ok":true}})");
}

TEST(ResponseHeaderReader, KeepsWhatAHeadersObjectAcceptsAndOnlyTheFinalBlock) {
  struct Case {
    std::vector<std::string> lines;
    tessaline::services::HeaderList expected;
    std::string status_text;
  };
  const Case cases[] = {
      // An informational answer's headers are replaced by the final block's.
      {{"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "A: b\r\n", "\r\n"},
       {{"A", "b"}},
       "OK"},
      // Blanks around the value and before the colon go; a status line without a phrase is fine.
      {{"HTTP/2 204\r\n", "Name \t:  spaced value \t\r\n"}, {{"Name", "spaced value"}}, ""},
      // A folded line joins the header before it, but not one that was dropped.
      {{"HTTP/1.1 200 OK\r\n", "Bad Name: x\r\n", " more\r\n", "Good: a\r\n", "\t b \r\n"},
       {{"Good", "a b"}},
       "OK"},
      // No colon, an empty name, a lone CR inside a value, a NUL: each such line is left out.
      {{"HTTP/1.1 200 OK\n", "garbage\n", ": v\n", "X-Cr: a\rb\n", std::string("X-Nul: a\0b\n", 12),
        "Ok: 1\n"},
       {{"Ok", "1"}},
       "OK"},
  };
  for (const Case& c : cases) {
    tessaline::services::ResponseHeaderReader reader;
    for (const std::string& line : c.lines) reader.add_line(line);
    EXPECT_EQ(reader.headers(), c.expected) << c.lines.front();
    EXPECT_EQ(reader.status_text(), c.status_text);
  }
}

TEST_F(HttpServiceTest, CarriesBinaryBodiesByteForByteBothWays) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  // Larger than one read piece, so the body comes back in several.
  const std::string bytes = all_byte_values(5 * 1024 + 3);  // 1,311,488 bytes
  ASSERT_GT(bytes.size(), HttpService::kReadChunkBytes);
  CommandResult sent =
      start_and_send(*http, {{"method", "POST"},
                             {"url", server.url("/echo")},
                             {"headers", pairs({{"Content-Type", "application/octet-stream"}})},
                             {"body", base64_encode(bytes)}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(server.requests().at(0).body, bytes);
  auto [body, pieces] = read_all(*http, sent.value()["rid"]);
  EXPECT_EQ(body.size(), bytes.size());
  EXPECT_TRUE(body == bytes);
  EXPECT_GE(pieces, 2);
}

TEST_F(HttpServiceTest, SendsBodiesWithEveryMethod) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  struct Case {
    std::string method_given;
    std::string method_sent;
  };
  const Case cases[] = {
      {"DELETE", "DELETE"}, {"PATCH", "PATCH"}, {"PUT", "PUT"}, {"POST", "POST"}, {"delete", "DELETE"}};
  const std::string body = R"({"reason":"cleanup"})";
  for (const Case& c : cases) {
    CommandResult sent = start_and_send(*http, {{"method", c.method_given},
                                                {"url", server.url("/echo")},
                                                {"headers", pairs({{"Content-Type", "application/json"}})},
                                                {"body", base64_encode(body)}});
    ASSERT_TRUE(sent.ok()) << c.method_given << ": " << sent.error();
    EXPECT_EQ(header_of(sent.value()["headers"], "X-Method"), c.method_sent);
    auto [echoed, pieces] = read_all(*http, sent.value()["rid"]);
    EXPECT_EQ(echoed, body) << c.method_given;
    ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.method, c.method_sent);
    EXPECT_EQ(received.header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(received.header("content-type"), "application/json");
  }
  // A DELETE without a body sends none.
  CommandResult bare = start_and_send(*http, {{"method", "DELETE"}, {"url", server.url("/echo")}});
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_TRUE(server.requests().back().body.empty());
}

TEST_F(HttpServiceTest, HandlesAreSingleUseAndRefusedOnceReleased) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  EXPECT_FALSE(call(*http, "fetch_send", {{"rid", 4711}}).ok());
  EXPECT_FALSE(call(*http, "fetch_read_body", {{"rid", 4711}}).ok());
  EXPECT_FALSE(call(*http, "fetch_cancel", {{"rid", 4711}}).ok());
  EXPECT_FALSE(call(*http, "fetch_cancel_body", {{"rid", 4711}}).ok());
  EXPECT_FALSE(call(*http, "fetch_send", {{"rid", "1"}}).ok());
  EXPECT_FALSE(call(*http, "fetch_send", json::object()).ok());

  CommandResult started = call(*http, "fetch", {{"url", server.url("/json")}});
  ASSERT_TRUE(started.ok());
  json rid = started.value();
  EXPECT_FALSE(call(*http, "fetch_read_body", {{"rid", rid}}).ok()) << "a request handle is no body handle";
  CommandResult sent = call(*http, "fetch_send", {{"rid", rid}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_FALSE(call(*http, "fetch_send", {{"rid", rid}}).ok()) << "the request handle ends with its answer";
  EXPECT_FALSE(call(*http, "fetch_cancel", {{"rid", rid}}).ok());

  json body = sent.value()["rid"];
  EXPECT_NE(body, rid);
  CommandResult piece = call(*http, "fetch_read_body", {{"rid", body}});
  ASSERT_TRUE(piece.ok());
  EXPECT_TRUE(piece.value()["done"].get<bool>());
  EXPECT_FALSE(call(*http, "fetch_read_body", {{"rid", body}}).ok()) << "done releases the body handle";

  // A body released before its end.
  CommandResult again = start_and_send(*http, {{"url", server.url("/json")}});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(call(*http, "fetch_cancel_body", {{"rid", again.value()["rid"]}}).ok());
  EXPECT_FALSE(call(*http, "fetch_read_body", {{"rid", again.value()["rid"]}}).ok());
  EXPECT_FALSE(call(*http, "fetch_cancel_body", {{"rid", again.value()["rid"]}}).ok());

  // An empty answer still gets a body handle that reads as done at once.
  CommandResult missing = start_and_send(*http, {{"url", server.url("/nothing-here")}});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value()["status"], 404);
  EXPECT_EQ(read_all(*http, missing.value()["rid"]).first, "missing");
}

TEST_F(HttpServiceTest, AnswersWithoutABodyHandleForNullBodyStatuses) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  CommandResult sent = start_and_send(*http, {{"method", "DELETE"}, {"url", server.url("/empty")}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value()["status"], 204);
  EXPECT_EQ(sent.value()["statusText"], "No Content");
  EXPECT_TRUE(sent.value()["rid"].is_null());
}

TEST_F(HttpServiceTest, CancelStopsATransferAndFailsTheWaitingSend) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  CommandResult started = call(*http, "fetch", {{"url", server.url("/hang")}});
  ASSERT_TRUE(started.ok());
  tessaline::testing::PendingCall send;
  tessaline::testing::start_call(*http, "fetch_send", {{"rid", started.value()}}, send);
  ASSERT_TRUE(tessaline::testing::run_until([&] { return !server.requests().empty(); }));
  EXPECT_FALSE(send.answered);

  CommandResult cancelled = call(*http, "fetch_cancel", {{"rid", started.value()}});
  EXPECT_TRUE(cancelled.ok()) << cancelled.error();
  ASSERT_TRUE(send.answered);
  EXPECT_FALSE(send.result.ok());
  EXPECT_EQ(send.result.error(), "request cancelled");
  EXPECT_FALSE(call(*http, "fetch_send", {{"rid", started.value()}}).ok());
}

TEST_F(HttpServiceTest, AHungServerEndsInATimeoutMessage) {
  LoopbackHttpServer server(route);
  HttpLimits limits;
  limits.total_timeout = std::chrono::milliseconds(300);
  auto http = make_service(limits);
  CommandResult sent = start_and_send(*http, {{"url", server.url("/hang")}});
  ASSERT_FALSE(sent.ok());
  // The words the page reads as a time-out (and not as a server out of reach).
  EXPECT_EQ(sent.error(), "time limit reached: no complete answer within 300 ms");
}

TEST_F(HttpServiceTest, AConnectionThatIsNeverAcceptedEndsInAConnectTimeout) {
  // A listener with a backlog of 0 that never accepts: once its queue holds one connection the
  // kernel drops further handshakes, so the next connect waits until the connect limit.
  LoopbackHttpServer server(route, /*accept_connections=*/false);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ::connect(filler2, reinterpret_cast<sockaddr*>(&address), sizeof address);

  HttpLimits limits;
  limits.connect_timeout = std::chrono::milliseconds(300);
  auto http = make_service(limits);
  CommandResult sent = start_and_send(*http, {{"url", server.url("/json")}});
  ::close(filler);
  ::close(filler2);
  ASSERT_FALSE(sent.ok());
  // No connection came about: the server was out of reach, which is no time-out of an answer.
  EXPECT_NE(sent.error().find("Timeout was reached"), std::string::npos) << sent.error();
  EXPECT_NE(sent.error().find("onnect"), std::string::npos) << sent.error();
  EXPECT_FALSE(sent.error().starts_with(tessaline::services::kTimeLimitFailure)) << sent.error();
}

TEST_F(HttpServiceTest, AnswersTheClientCannotReadFailAsUnreadable) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  struct Case {
    std::string path;
    std::string failure;
  };
  const Case cases[] = {
      // The raw byte as the server sent it: the bridge makes the text valid UTF-8 for the page.
      {"/latin1-redirect", "unreadable answer: redirect to an unusable url: mailto:m\xFCller@example.test"},
      {"/no-colon", "unreadable answer: Weird server reply: Header without colon"},
      {"/leading-fold", "unreadable answer: Weird server reply: Header without colon"},
  };
  for (const Case& c : cases) {
    CommandResult sent = start_and_send(*http, {{"url", server.url(c.path)}});
    ASSERT_FALSE(sent.ok()) << c.path;
    EXPECT_EQ(sent.error(), c.failure) << c.path;
  }
}

/// A server that writes each answer byte for byte, as the path names it.
tessaline::testing::CannedResponse raw_answer(const ReceivedRequest& request) {
  static const std::map<std::string, std::string> answers = {
      {"/version", "HTTP/7.7 200 OK\r\nContent-Length: 2\r\n\r\n{}"},
      {"/status", "HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}"},
      {"/no-http", "no HTTP at all\r\n\r\n{}"},
      {"/chunk-size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"},
      {"/chunk-cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"data\""},
      {"/length-cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\""},
      {"/long-line",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(100 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}"},
      {"/over-limit", "HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n" + std::string(64 * 1024, 'x')},
      {"/two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nContent-Length: 5\r\n\r\nhello world"},
      {"/length-list", "HTTP/1.1 200 OK\r\nContent-Length: 11, 5\r\n\r\nhello world"},
      {"/same-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\n{}"},
      {"/chunked-large", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" +
                             std::string(4096, 'x') + "\r\n0\r\n\r\n"},
  };
  CannedResponse response;
  if (auto it = answers.find(request.target); it != answers.end()) {
    response.raw = it->second;
  } else {
    response.close_unanswered = true;
  }
  return response;
}

TEST_F(HttpServiceTest, EveryFailureOnceAConnectionStoodIsAnUnreadableAnswer) {
  LoopbackHttpServer server(raw_answer);
  auto http = make_service();
  struct Case {
    std::string path;
    std::string detail;  ///< part of the text after "unreadable answer: "
  };
  const Case cases[] = {
      {"/version", "HTTP"},
      {"/status", "Unsupported response code"},
      {"/no-http", "HTTP/0.9"},
      {"/chunk-size", "chunk"},
      {"/chunk-cut", ""},
      {"/length-cut", "partial"},
      {"/long-line", "Out of memory"},
      {"/over-limit", "the response body is larger than 268435456 bytes"},
      {"/two-lengths", "different Content-Length values"},
      {"/length-list", "different Content-Length values"},
      {"/closed-unanswered", "Empty reply"},
  };
  for (const Case& c : cases) {
    CommandResult sent = start_and_send(*http, {{"url", server.url(c.path)}});
    ASSERT_FALSE(sent.ok()) << c.path << " answered " << sent.value().dump();
    EXPECT_TRUE(sent.error().starts_with(tessaline::services::kUnreadableAnswerFailure))
        << c.path << ": " << sent.error();
    EXPECT_NE(sent.error().find(c.detail), std::string::npos) << c.path << ": " << sent.error();
  }

  // One length given more than once, the same each time, is fine.
  CommandResult same = start_and_send(*http, {{"url", server.url("/same-lengths")}});
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(read_all(*http, same.value()["rid"]).first, "{}");

  // A body that grows past the limit without announcing its length.
  HttpLimits small;
  small.max_body_bytes = 1024;
  auto limited = make_service(small);
  CommandResult large = start_and_send(*limited, {{"url", server.url("/chunked-large")}});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "unreadable answer: the response body is larger than 1024 bytes");
}

TEST_F(HttpServiceTest, TransportFailuresAreMessageTexts) {
  // A port nobody listens on: bind one, note it, close it.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  auto http = make_service();
  CommandResult sent =
      start_and_send(*http, {{"url", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"}});
  ASSERT_FALSE(sent.ok());
  EXPECT_NE(sent.error().find("Couldn't connect"), std::string::npos) << sent.error();
  // No connection stood: out of reach, not an answer that could not be read.
  EXPECT_FALSE(sent.error().starts_with(tessaline::services::kUnreadableAnswerFailure)) << sent.error();
}

TEST_F(HttpServiceTest, ReachesEveryAddressOfAnOriginInScopeAsItIsWritten) {
  // The window's own scope: the origin decides, whatever the path's and the query's bytes.
  const tessaline::ResolvedGrants grants =
      tessaline::resolve_grants(tessaline::application_capability(), tessaline::permission_manifests());
  LoopbackHttpServer server(route);
  HttpService http(data_dir_, tessaline::services::fetch_scope_check(grants));
  struct Case {
    std::string url;     ///< as the page sends it
    std::string target;  ///< what reaches the server
  };
  const Case cases[] = {
      {server.url("/users/m%FCller"), "/users/m%FCller"},
      {server.url("/devices?q=%FF"), "/devices?q=%FF"},
      {server.url("/a%00b"), "/a%00b"},
      // A backend address with such a path, as normalizeBaseUrl accepts it.
      {server.url("/base%FF/api/v1/auth/login"), "/base%FF/api/v1/auth/login"},
      // A raw byte is sent percent-encoded, as browsers send it.
      {server.url("/m\xFCller"), "/m%FCller"},
      // So is one in a same-origin redirect's Location, relative (libcurl resolves it and writes the
      // escapes in lower case) or absolute.
      {server.url("/latin1-relative"), "/m%fcller?q=%ff"},
      {server.url("/latin1-absolute"), "/m%FCller"},
  };
  for (const Case& c : cases) {
    CommandResult sent = start_and_send(http, {{"url", c.url}});
    ASSERT_TRUE(sent.ok()) << c.url << ": " << sent.error();
    EXPECT_EQ(sent.value()["status"], 404) << c.url;  // the test server knows none of them
    EXPECT_EQ(server.requests().back().target, c.target) << c.url;
    EXPECT_EQ(sent.value()["url"], server.url(c.target)) << c.url;
  }
}

TEST_F(HttpServiceTest, APageThatGoesTakesItsRequestsAndUnreadBodiesWithIt) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  // Six requests that the server holds take the origin's six turns; two more wait for a turn.
  std::vector<tessaline::testing::PendingCall> held(8);
  std::vector<json> handles;
  for (auto& send : held) {
    CommandResult started = call(*http, "fetch", {{"url", server.url("/hang")}});
    ASSERT_TRUE(started.ok()) << started.error();
    handles.push_back(started.value());
    tessaline::testing::start_call(*http, "fetch_send", {{"rid", started.value()}}, send);
  }
  ASSERT_TRUE(tessaline::testing::run_until([&] { return server.in_flight() == 6; }));
  // An answer whose body the page never read, and one whose send it never asked for.
  LoopbackHttpServer other(route);
  CommandResult unread = start_and_send(*http, {{"url", other.url("/json")}});
  ASSERT_TRUE(unread.ok()) << unread.error();
  CommandResult unsent = call(*http, "fetch", {{"url", other.url("/json")}});
  ASSERT_TRUE(unsent.ok());
  ASSERT_TRUE(tessaline::testing::run_until([&] { return other.requests().size() == 2; }));

  http->page_replaced();
  for (const auto& send : held) {
    ASSERT_TRUE(send.answered);
    EXPECT_FALSE(send.result.ok());
  }
  // The held connections are closed, the waiting requests never reach the server, and nothing of
  // the old page is kept: its handles are unknown.
  ASSERT_TRUE(tessaline::testing::run_until([&] { return server.abandoned() == 6; }));
  EXPECT_EQ(call(*http, "fetch_read_body", {{"rid", unread.value()["rid"]}}).error(),
            "unknown body handle: " + unread.value()["rid"].dump());
  EXPECT_FALSE(call(*http, "fetch_send", {{"rid", unsent.value()}}).ok());
  for (const json& rid : handles) EXPECT_FALSE(call(*http, "fetch_cancel", {{"rid", rid}}).ok());

  // The next page's first request has a turn at once.
  CommandResult next = start_and_send(*http, {{"url", server.url("/json")}});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(read_all(*http, next.value()["rid"]).first, R"({"data":{"ok":true}})");
  EXPECT_EQ(server.requests().size(), 7u) << "the two waiting requests were never sent";
}

TEST_F(HttpServiceTest, FollowsRedirectsOnlyInsideTheScope) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  // 303 after a POST: the follow-up is a GET without the body.
  CommandResult followed = start_and_send(*http, {{"method", "POST"},
                                                  {"url", server.url("/see-other")},
                                                  {"headers", pairs({{"Content-Type", "application/json"}})},
                                                  {"body", base64_encode("{}")}});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed.value()["status"], 200);
  EXPECT_EQ(followed.value()["url"], server.url("/json"));
  ReceivedRequest second = server.requests().back();
  EXPECT_EQ(second.method, "GET");
  EXPECT_TRUE(second.body.empty());
  EXPECT_FALSE(second.has_header("content-type"));

  // A redirect to plain HTTP on another host is refused before connecting to it.
  CommandResult away = start_and_send(*http, {{"url", server.url("/away")}});
  ASSERT_FALSE(away.ok());
  EXPECT_NE(away.error().find("not allowed"), std::string::npos) << away.error();
  EXPECT_EQ(scope_.asked.back(), "http://10.1.2.3/api");
}

TEST_F(HttpServiceTest, KeepsCookiesInTheDataDirectoryAcrossInstances) {
  LoopbackHttpServer server(route);
  {
    auto http = make_service();
    ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/login")}}).ok());
    CommandResult whoami = start_and_send(*http, {{"url", server.url("/whoami")}});
    ASSERT_TRUE(whoami.ok());
    EXPECT_EQ(read_all(*http, whoami.value()["rid"]).first, "session=s3cret");
  }
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / ".cookies"));
  auto restarted = make_service();
  CommandResult whoami = start_and_send(*restarted, {{"url", server.url("/whoami")}});
  ASSERT_TRUE(whoami.ok());
  EXPECT_EQ(read_all(*restarted, whoami.value()["rid"]).first, "session=s3cret");
}

TEST_F(HttpServiceTest, RefusesUnknownCommands) {
  auto http = make_service();
  CommandResult result = call(*http, "fetch_everything", json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Befehl nicht gefunden: plugin:http|fetch_everything");
}

TEST_F(HttpServiceTest, KeepsTheConnectionForTheNextRequest) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  for (int i = 0; i < 5; ++i) {
    CommandResult sent = start_and_send(*http, {{"url", server.url("/json")}});
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(read_all(*http, sent.value()["rid"]).first, R"({"data":{"ok":true}})");
  }
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpServiceTest, KeepsEveryConnectionOfAnOriginBetweenBursts) {
  // Six requests at once, three alone, six at once again: six connections in all. (With libcurl's
  // own cache size, four per transfer under way, each request alone closed one of the six.)
  LoopbackHttpServer server(route);
  auto http = make_service();
  send_at_once(*http, server.url("/slow"), 6);
  ASSERT_EQ(server.connections(), 6);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/json")}}).ok());
  send_at_once(*http, server.url("/slow"), 6);
  EXPECT_EQ(server.requests().size(), 15u);
  EXPECT_EQ(server.connections(), 6);
}

/// The HTTP client's thread in /proc; empty when there is no such thread.
std::filesystem::path http_thread() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == tessaline::services::HttpClient::kThreadName) return task.path();
  }
  return {};
}

/// How often the HTTP client's thread has gone to sleep and been woken so far (its voluntary
/// context switches); -1 when there is no such thread.
long http_thread_wake_ups() {
  const std::filesystem::path thread = http_thread();
  if (thread.empty()) return -1;
  std::ifstream status(thread / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

/// Whether the HTTP client's thread is asleep (waiting, not running) as the kernel sees it.
bool http_thread_asleep() {
  const std::filesystem::path thread = http_thread();
  if (thread.empty()) return false;
  std::ifstream stat(thread / "stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the command name in parentheses, which may itself hold blanks.
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end + 1, 3, " S ") == 0;
}

TEST_F(HttpServiceTest, TheClientsThreadSleepsWhileNothingIsInFlight) {
  using namespace std::chrono_literals;
  LoopbackHttpServer server(route);
  auto http = make_service();
  ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/json")}}).ok());
  ASSERT_GE(http_thread_wake_ups(), 0);
  // Once the request is done it goes back to sleep: asleep, and no longer counting wake-ups.
  long before = -1;
  ASSERT_TRUE(tessaline::testing::until([&] {
    const long now = http_thread_wake_ups();
    const bool settled = http_thread_asleep() && now == before;
    before = now;
    return settled;
  })) << "the client's thread never went back to sleep";
  // And it stays asleep: not woken once in 2.5 s, more than twice the second for which it sleeps
  // while transfers run.
  const auto since = std::chrono::steady_clock::now();
  tessaline::testing::until(
      [&] { return http_thread_wake_ups() != before || std::chrono::steady_clock::now() - since > 2500ms; });
  EXPECT_EQ(http_thread_wake_ups(), before) << "woken with nothing to do";
  // A new request still wakes it. The count rises when the thread goes back to sleep, which on a
  // crowded core may come a little after the answer: wait for it, within a bound that only keeps a
  // broken run from hanging.
  ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/json")}}).ok());
  EXPECT_TRUE(tessaline::testing::until([&] { return http_thread_wake_ups() > before; }))
      << "a new request did not wake the client's thread: " << http_thread_wake_ups() << " wake-ups, "
      << before << " before it";
}

/// A throw-away authority and a certificate for 127.0.0.1 that it signed.
struct TestAuthority {
  std::filesystem::path dir;
  explicit TestAuthority(const std::filesystem::path& where) : dir(where / "tls") {
    const std::string command = std::string("bash '") + TESSALINE_MAKE_TEST_CA + "' '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the test authority");
  }
  tessaline::testing::LoopbackServerOptions server(bool keep_alive) const {
    return {true, keep_alive, (dir / "server.pem").string(), (dir / "server.key").string()};
  }
  tessaline::services::HttpTrust trust() const { return {dir / "ca.pem"}; }
};

TEST_F(HttpServiceTest, ReusesTlsConnectionsAndSessions) {
  TestAuthority authority(data_dir_);
  LoopbackHttpServer server(route, authority.server(/*keep_alive=*/true));
  HttpService http(
      data_dir_, [this](std::string_view url) { return scope_(url); }, {}, authority.trust());
  for (int i = 0; i < 5; ++i) {
    CommandResult sent = start_and_send(http, {{"url", server.url("/json")}});
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(sent.value()["status"], 200);
  }
  EXPECT_EQ(server.connections(), 1) << "one handshake for five requests";

  // A server that closes after each answer: every request needs a new connection, and the
  // handshakes after the first resume the TLS session instead of starting over.
  LoopbackHttpServer closing(route, authority.server(/*keep_alive=*/false));
  for (int i = 0; i < 4; ++i) {
    CommandResult sent = start_and_send(http, {{"url", closing.url("/json")}});
    ASSERT_TRUE(sent.ok()) << sent.error();
  }
  EXPECT_EQ(closing.connections(), 4);
  EXPECT_GE(closing.resumed_sessions(), 3);
}

TEST_F(HttpServiceTest, TrustsOnlyTheSystemStoreUnlessToldOtherwise) {
  TestAuthority authority(data_dir_);
  LoopbackHttpServer server(route, authority.server(true));
  auto http = make_service();  // as in the program: no authority of its own
  CommandResult sent = start_and_send(*http, {{"url", server.url("/json")}});
  ASSERT_FALSE(sent.ok());
  EXPECT_NE(sent.error().find("certificate"), std::string::npos) << sent.error();
  EXPECT_TRUE(server.requests().empty()) << "no request crosses an unverified connection";
}

TEST_F(HttpServiceTest, RunsSixRequestsToOneOriginAtOnceAndCountsTheTimeLimitFromEachOnesTurn) {
  LoopbackHttpServer server(route);
  HttpLimits limits;
  // Three turns of 200 ms each: the last requests end 600 ms after they were made, past the limit,
  // but 200 ms after their turn began.
  limits.total_timeout = std::chrono::milliseconds(500);
  auto http = make_service(limits);
  const auto sends = send_at_once(*http, server.url("/slow"), 13);
  for (const auto& send : sends) {
    ASSERT_TRUE(send.result.ok()) << send.result.error();
    EXPECT_EQ(send.result.value()["status"], 200);
  }
  EXPECT_EQ(server.most_in_flight(), 6);
  EXPECT_EQ(server.requests().size(), 13u);
}

TEST_F(HttpServiceTest, WritesTheCookieFileOnlyWhenAResponseChangedTheCookies) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  const std::filesystem::path file = data_dir_ / ".cookies";
  auto identity = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return std::pair<ino_t, std::int64_t>(info.st_ino,
                                          info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
  };
  ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/json")}}).ok());
  EXPECT_FALSE(std::filesystem::exists(file)) << "no cookie, no file";

  ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/login")}}).ok());
  ASSERT_TRUE(std::filesystem::exists(file)) << "written before the answer reached the page";
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto written = identity();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/whoami")}}).ok());
  EXPECT_EQ(identity(), written) << "requests that set no cookie leave the file alone";

  ASSERT_TRUE(start_and_send(*http, {{"url", server.url("/login")}}).ok());
  EXPECT_NE(identity(), written);
}

TEST_F(HttpServiceTest, StoppingEndsWhatIsInFlightAndRefusesLaterRequests) {
  LoopbackHttpServer server(route);
  auto http = make_service();
  std::vector<tessaline::testing::PendingCall> sends(3);
  for (auto& send : sends) {
    CommandResult started = call(*http, "fetch", {{"url", server.url("/hang")}});
    ASSERT_TRUE(started.ok());
    tessaline::testing::start_call(*http, "fetch_send", {{"rid", started.value()}}, send);
  }
  ASSERT_TRUE(tessaline::testing::run_until([&] { return server.requests().size() == 3; }));
  http->stop();
  for (const auto& send : sends) {
    ASSERT_TRUE(send.answered);
    EXPECT_EQ(send.result.error(), "the HTTP service has stopped");
  }
  CommandResult later = call(*http, "fetch", {{"url", server.url("/json")}});
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "the HTTP service has stopped");
  http->stop();  // a second stop changes nothing
}

TEST_F(HttpServiceTest, AHangingRequestDoesNotHoldBackTheNextOneToTheSameOrigin) {
  TestAuthority authority(data_dir_);
  LoopbackHttpServer plain(route);
  LoopbackHttpServer tls(route, authority.server(true));
  HttpService http(
      data_dir_, [this](std::string_view url) { return scope_(url); }, {}, authority.trust());
  for (const LoopbackHttpServer* server : {&plain, &tls}) {
    CommandResult hanging = call(http, "fetch", {{"url", server->url("/hang")}});
    ASSERT_TRUE(hanging.ok());
    tessaline::testing::PendingCall held;
    tessaline::testing::start_call(http, "fetch_send", {{"rid", hanging.value()}}, held);
    CommandResult next = start_and_send(http, {{"url", server->url("/json")}});
    ASSERT_TRUE(next.ok()) << server->url("/") << ": " << next.error();
    EXPECT_FALSE(held.answered);
    ASSERT_TRUE(call(http, "fetch_cancel", {{"rid", hanging.value()}}).ok());
  }
}

}  // namespace
