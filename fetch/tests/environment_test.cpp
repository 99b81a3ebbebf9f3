// Proxy variables as a whole process sees them. The client reads them once, at its first
// fetch, so each test runs in a process of its own (see CMakeLists.txt) and sets the
// variables before that fetch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fetch/fetch.hpp"
#include "fetch/tests/fake_site.hpp"

namespace {

void clear_proxy_variables() {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
    unsetenv(name);
  }
}

fetch::Outcome get(const std::string& address, std::string* body = nullptr) {
  return fetch::get(address,
                    [&](std::string_view bytes) {
                      if (body != nullptr) body->append(bytes);
                    },
                    {});
}

fake_site::Site::Handler page(std::string text) {
  return [text](const fake_site::Request&) { return fake_site::page(text); };
}

TEST(Environment, CgiEnvironment) {
  clear_proxy_variables();
  fake_site::Site proxy(page("proxied"));
  setenv("http_proxy", proxy.address().c_str(), 1);
  setenv("REQUEST_METHOD", "POST", 1);
  const fetch::Outcome got = get("http://menu.school.example/x");
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->failure, fetch::Failure::FetchFailed);
  EXPECT_EQ(got.error->message,
            R"(Get "http://menu.school.example/x": HTTP_PROXY is not used while REQUEST_METHOD )"
            R"(is set (under CGI a client can set it))");
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(Environment, UpperCaseNames) {
  clear_proxy_variables();
  fake_site::Site upper(page("upper")), lower(page("lower"));
  setenv("HTTP_PROXY", upper.address().c_str(), 1);
  setenv("http_proxy", lower.address().c_str(), 1);
  std::string body;
  const fetch::Outcome got = get("http://menu.school.example/x", &body);
  EXPECT_FALSE(got.error);
  EXPECT_EQ(body, "upper");
  ASSERT_EQ(upper.requests().size(), 1u);
  EXPECT_EQ(upper.requests()[0].line, "GET http://menu.school.example/x HTTP/1.1");
  EXPECT_TRUE(lower.requests().empty());
}

// libcurl on its own would send a request for a loopback address through all_proxy; the
// client names the proxy (here: none) on every request, so libcurl reads no variable.
TEST(Environment, VariablesLibcurlWouldRead) {
  clear_proxy_variables();
  fake_site::Site origin(page("direct")), proxy(page("proxied"));
  setenv("all_proxy", proxy.address().c_str(), 1);
  setenv("ALL_PROXY", proxy.address().c_str(), 1);
  std::string body;
  const fetch::Outcome got = get(origin.address() + "/x", &body);
  EXPECT_FALSE(got.error);
  EXPECT_EQ(body, "direct");
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].line, "GET /x HTTP/1.1");
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
