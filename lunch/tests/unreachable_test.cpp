// A lookup whose proxy refuses connections: a failed fetch, with the address in the message.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fetch/tests/fake_site.hpp"
#include "lunch/lunch.hpp"

namespace {

TEST(LunchUnreachable, RefusedConnectionIsAFailedFetch) {
  const std::string port = std::to_string(fake_site::refusing_port());
  for (const char* name : {"HTTP_PROXY", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) unsetenv(name);
  setenv("http_proxy", ("127.0.0.1:" + port).c_str(), 1);

  const lunch::Outcome got = lunch::Lunch("1", "2 3");
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->failure, lunch::Failure::FetchFailed);
  const std::string start =
      R"(Get "http://menu.school.example/vorn/food/2023/1/2%203": Failed to connect to 127.0.0.1 port )" +
      port;
  EXPECT_EQ(got.error->message.substr(0, start.size()), start);
}

}  // namespace
