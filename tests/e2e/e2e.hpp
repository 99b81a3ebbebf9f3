// Shared set-up of the server end-to-end tests: a scratch folder with a page template, the
// fake meal site as the server's proxy, and the server itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/tests/fake_site.hpp"
#include "tests/harness/harness.hpp"

namespace e2e_test {

inline constexpr int kPort = 4000;
inline constexpr std::string_view kStartLine = "Listening on http://localhost:4000\n";
inline constexpr std::string_view kBase = "http://menu.school.example/vorn/food/2023/";

// A meal page whose first `tr div` holds `menu` (raw HTML).
inline std::string meal_page(std::string_view menu) {
  return "<!DOCTYPE html><title>Menu</title><table><tr><td><div>" + std::string(menu) +
         "</div></td></tr></table>";
}

class ServerTest : public ::testing::Test {
 protected:
  // Starts the server on `template_text` with the fake site as its proxy.
  void start(std::string_view template_text = "<!DOCTYPE html><p>[{{.}}]</p>") {
    ASSERT_TRUE(dir.write("home.zehtml", template_text));
    e2e::ServerOptions options = server_options();
    options.env = {{"http_proxy", site.address()},
                   {"HTTP_PROXY", ""},
                   {"NO_PROXY", ""},
                   {"no_proxy", ""},
                   {"REQUEST_METHOD", ""}};
    server = std::make_unique<e2e::Server>(options);
    ASSERT_TRUE(server->wait_until_serving(kStartLine, kPort));
  }

  e2e::ServerOptions server_options() const {
    e2e::ServerOptions options;
    options.binary = LUNCH_SERVER;
    options.working_dir = dir.path();
    return options;
  }

  // Sends one request on a new connection and reads its reply.
  std::optional<e2e::Response> exchange(std::string_view request, bool head = false) {
    auto client = e2e::Client::connect(kPort);
    if (!client) return std::nullopt;
    if (!client->send(request)) return std::nullopt;
    return client->read_response(head, e2e::milliseconds(20000));
  }

  static std::string post(std::string_view target, std::string_view body,
                          std::string_view type = "application/x-www-form-urlencoded") {
    std::string r = "POST " + std::string(target) + " HTTP/1.1\r\nHost: localhost:4000\r\n";
    if (!type.empty()) r += "Content-Type: " + std::string(type) + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    return r;
  }
  static std::string get(std::string_view target = "/", std::string_view method = "GET") {
    return std::string(method) + " " + std::string(target) +
           " HTTP/1.1\r\nHost: localhost:4000\r\n\r\n";
  }

  // The request lines the meal site received so far.
  std::vector<std::string> site_lines() const {
    std::vector<std::string> lines;
    for (const auto& r : site.requests()) lines.push_back(r.line);
    return lines;
  }

  e2e::TempDir dir;
  fake_site::Site site{[](const fake_site::Request&) { return fake_site::page(meal_page("")); }};
  std::unique_ptr<e2e::Server> server;
};

}  // namespace e2e_test
