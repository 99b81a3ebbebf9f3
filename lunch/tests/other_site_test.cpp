// The lookup compiled with another meal site (see CMakeLists.txt): the request line and Host
// that reach the proxy name that site, and the day and meal follow its base path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fetch/tests/fake_site.hpp"
#include "lunch/lunch.hpp"

namespace {

TEST(LunchOtherSite, FetchesFromTheBuiltInAddress) {
  fake_site::Site site([](const fake_site::Request&) {
    return fake_site::page("<table><tr><td><div>Soup</div></td></tr></table>");
  });
  for (const char* name : {"HTTP_PROXY", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) unsetenv(name);
  setenv("http_proxy", site.address().c_str(), 1);

  const lunch::Outcome got = lunch::Lunch("monday", "lunch");
  ASSERT_FALSE(got.error) << got.error->message;
  EXPECT_EQ(got.text, "Soup");
  const auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET " LUNCH_OTHER_SITE "monday/lunch HTTP/1.1");
  ASSERT_FALSE(seen[0].header_lines.empty());
  EXPECT_EQ(seen[0].header_lines[0], "Host: " LUNCH_OTHER_HOST);
}

}  // namespace
