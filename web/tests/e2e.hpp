// Shared pieces of the end-to-end tests of web/: the test server started through the harness
// and a one-request exchange over a fresh connection.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace web_e2e {

// The port the test server listens on: 4000 (the tests hold the port4000 lock), or
// WEB_E2E_PORT when a developer runs them beside another server.
inline int port() {
  const char* text = std::getenv("WEB_E2E_PORT");
  return text != nullptr ? std::atoi(text) : 4000;
}

inline std::string listening_line() {
  return "Listening on http://localhost:" + std::to_string(port()) + "\n";
}

inline std::unique_ptr<e2e::Server> start_server(std::vector<std::string> args = {},
                                                 bool close_stdout = false) {
  args.insert(args.begin(), {"--address", ":" + std::to_string(port())});
  e2e::ServerOptions options;
  options.binary = WEB_TEST_SERVER;
  options.args = std::move(args);
  options.close_stdout = close_stdout;
  return std::make_unique<e2e::Server>(std::move(options));
}

// Test suites that share one server for all their cases.
class SharedServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = start_server().release();
    if (!server_->wait_until_serving(listening_line(), port())) {
      FAIL() << "the test server did not start: " << server_->stderr_text();
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static e2e::Server& server() { return *server_; }

 private:
  static inline e2e::Server* server_ = nullptr;
};

inline std::optional<e2e::Client> connect(e2e::Family family = e2e::Family::IPv4) {
  return e2e::Client::connect(port(), family);
}

// Sends the bytes on a new connection and reads one response.
inline std::optional<e2e::Response> exchange(std::string_view request, bool head = false) {
  auto client = connect();
  if (!client || !client->send(request)) return std::nullopt;
  return client->read_response(head);
}

inline std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n\r\n";
}

// A kept-alive connection (one request answered) that has asked for `target`, a reply far
// larger than the sockets between hold, and reads none of it: with a small receive buffer the
// reply's last part soon waits for room.
inline std::optional<e2e::Client> with_reply_stuck(std::string_view target) {
  auto client = connect();
  const int small = 65536;
  if (!client || setsockopt(client->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0) {
    return std::nullopt;
  }
  if (!client->send(get("/size/1")) || !client->read_response()) return std::nullopt;
  if (!client->send(get(target))) return std::nullopt;
  return client;
}

// Reads a long chunked reply as fast as it comes, parsing it once it has ended.
inline std::optional<e2e::Response> read_long_reply(e2e::Client& client) {
  std::string bytes;
  while (!bytes.ends_with("\r\n0\r\n\r\n")) {
    const std::string more = client.read_some(std::chrono::milliseconds(5000));
    if (more.empty()) return std::nullopt;
    bytes += more;
  }
  auto parsed = e2e::parse_response(bytes, false, false);
  if (!parsed) return std::nullopt;
  return std::move(parsed->first);
}

}  // namespace web_e2e
