// Reference resolution: the examples of RFC 3986, "Reference Resolution Examples", and the
// Location values a meal site may send.
#include <gtest/gtest.h>

#include "fetch/address.hpp"
#include "fetch/redirect.hpp"

namespace {

// Keeps the fragment, as the rows with "#s" compare it.
std::string text(const fetch::Address& a) {
  return fetch::address_text(a, fetch::Credentials::Masked, fetch::Fragment::Kept);
}

TEST(Resolve, Rfc3986Examples) {
  // A relative path replaces what follows the last slash of /b/c/d;p, so "g" gives /b/c/g. A
  // reference with an empty path keeps the whole base path: "?y" changes only the query, and ""
  // keeps the query q too.
  const auto base = fetch::parse_address("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  // A reference with a scheme of its own never takes anything from the base, even when the scheme
  // is the same: "http:g" stays "http:g". Dots count only as whole path segments, so "g.." is an
  // ordinary name, and those after "?" or "#" are left alone.
  struct Case {
    const char* reference;
    const char* target;
  } cases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // Paths are merged in their sent form; absolute addresses lose their dot segments too.
      {"a b/../c d", "http://a/b/c/c%20d"},
      {"http://x/p/../q", "http://x/q"},
      {"HTTPS://x:8443", "https://x:8443"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto reference = fetch::parse_address(c.reference);
    // Ends the whole test at the first reference that does not parse, because the next line
    // dereferences it.
    ASSERT_TRUE(reference.ok()) << reference.error().text;
    EXPECT_EQ(text(fetch::resolve(*base, *reference)), c.target);
  }
}

TEST(Resolve, LocationThatCannotBeRead) {
  const auto base = fetch::parse_address("http://menu.school.example/start");
  // "%zz" is not a hexadecimal escape, so parsing fails before anything is resolved. The value
  // shows twice in the message: once from the redirect step and once from the parser's own error
  // inside it.
  auto next = fetch::redirect_target(*base, "/a%zz");
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().text,
            R"(failed to parse Location header "/a%zz": parse "/a%zz": invalid URL escape "%zz")");
}

TEST(Resolve, RefererDropsCredentialsAndFragmentAndNeverLeavesHttps) {
  // Has everything a Referer must lose, the credentials and the fragment, and a space that must go
  // out as %20.
  const auto from = fetch::parse_address("https://u:p@a/b c?q#f");
  const auto to_https = fetch::parse_address("https://other/");
  const auto to_http = fetch::parse_address("http://other/");
  EXPECT_EQ(fetch::redirect_referer(*from, *to_https), "https://a/b%20c?q");
  // The empty string means that no Referer is sent, as request_headers() skips the line then.
  EXPECT_EQ(fetch::redirect_referer(*from, *to_http), "");
  // Only the step from https down to http hides the address; going up to https keeps it.
  EXPECT_EQ(fetch::redirect_referer(*to_http, *to_https), "http://other/");
}

}  // namespace
