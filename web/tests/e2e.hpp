// Shared pieces of the end-to-end tests of web/: the test server started through the harness
// and a one-request exchange over a fresh connection.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace web_e2e
