// The meal-page address from `day` and `how`: what goes out as the request target, or the exact
// "parse" message when the address is refused before anything is sent.
#include "fetch/address.hpp"

#include <gtest/gtest.h>

namespace {

const std::string kBase = "http://menu.school.example/vorn/food/2023/";

struct Outcome {
  std::string target;  // origin form, when accepted
  std::string error;   // the whole message, when refused
};

Outcome read(const std::string& day, const std::string& how) {
  auto address = fetch::parse_address(kBase + day + "/" + how);
  if (!address) return {"", address.error().text};
  return {fetch::origin_form(*address), ""};
}

TEST(Address, RequestTargetOfDayAndHow) {
  struct Case {
    std::string day, how, target;
  } cases[] = {
      {"", "", "/vorn/food/2023//"},
      {"1", "2", "/vorn/food/2023/1/2"},
      // "?" starts the query: the rest of day, the "/" and how are sent raw.
      {"mon?x=1", "lunch", "/vorn/food/2023/mon?x=1/lunch"},
      {"mo?a b", "\xc3\xbc", "/vorn/food/2023/mo?a b/\xc3\xbc"},
      {"a?%zz", "", "/vorn/food/2023/a?%zz/"},
      {"x", "?", "/vorn/food/2023/x/?"},
      // "#" starts the fragment, which is never sent, control bytes after it included.
      {"mon#top", "lunch", "/vorn/food/2023/mon"},
      {"mon", "a#b?c", "/vorn/food/2023/mon/a"},
      {"a", "b#c\td", "/vorn/food/2023/a/b"},
      // A path of allowed bytes is sent as written: escapes, dot segments, sub-delims.
      {"%41", "x", "/vorn/food/2023/%41/x"},
      {"%2f%2F", "x", "/vorn/food/2023/%2f%2F/x"},
      {"a/../b", "./c", "/vorn/food/2023/a/../b/./c"},
      {"(x)!*'", "[y]", "/vorn/food/2023/(x)!*'/[y]"},
      // Otherwise it is decoded and re-encoded, with upper-case hex.
      {"a b", "c", "/vorn/food/2023/a%20b/c"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "x", "/vorn/food/2023/Gr%C3%BC%C3%9Fe/x"},
      {"%41 b", "x", "/vorn/food/2023/A%20b/x"},
      {"(x) y", "", "/vorn/food/2023/%28x%29%20y/"},
      {"a\"b", "<c>", "/vorn/food/2023/a%22b/%3Cc%3E"},
      {"\xff", "", "/vorn/food/2023/%FF/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("day=" + c.day + " how=" + c.how);
    const Outcome got = read(c.day, c.how);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.target, c.target);
  }
}

TEST(Address, RefusedBeforeAnythingIsSent) {
  const std::string q = "\"http://menu.school.example/vorn/food/2023/";
  struct Case {
    std::string day, how, error;
  } cases[] = {
      {"a\tb", "x", "parse " + q + R"(a\tb/x": invalid control character in URL)"},
      {"a\nb", "x", "parse " + q + R"(a\nb/x": invalid control character in URL)"},
      {"a\x7f", "", "parse " + q + R"(a\x7f/": invalid control character in URL)"},
      {"x", std::string("y\0", 2), "parse " + q + R"(x/y\x00": invalid control character in URL)"},
      {"a?\x01", "", "parse " + q + R"(a?\x01/": invalid control character in URL)"},
      // The address shown stops before the "#".
      {"\xc3\xa9\t", "b#c", "parse " + q + "\xc3\xa9\\t/b\": invalid control character in URL"},
      {"day", "50%", "parse " + q + R"(day/50%": invalid URL escape "%")"},
      {"day", "%4", "parse " + q + R"(day/%4": invalid URL escape "%4")"},
      {"%zz", "x", "parse " + q + R"(%zz/x": invalid URL escape "%zz")"},
      {"%zzz", "", "parse " + q + R"(%zzz/": invalid URL escape "%zz")"},
      {"a%", "#", "parse " + q + R"(a%/": invalid URL escape "%/")"},
      {"%\xff", "", "parse " + q + R"(%\xff/": invalid URL escape "%\xff/")"},
      // A bad escape in the fragment shows the whole address.
      {"a", "b#%zz", "parse " + q + R"(a/b#%zz": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("day=" + c.day + " how=" + c.how);
    const Outcome got = read(c.day, c.how);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.target, "");
  }
}

// Locations and proxy values are read by the same rules; these are the refusals only they meet.
TEST(Address, OtherRefusals) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {":x", R"(parse ":x": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://h:8x/", R"(parse "http://h:8x/": invalid port ":8x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://u\"@h/", R"(parse "http://u\"@h/": invalid userinfo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = fetch::parse_address(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, c.error);
  }
}

TEST(Address, ErrorTextAndHostHeaderForms) {
  auto address = fetch::parse_address("HTTP://user:secret@Menu.Example:8080/a b?q r#frag ment");
  ASSERT_TRUE(address.ok());
  EXPECT_EQ(address->scheme, "http");
  EXPECT_EQ(fetch::host_and_port(*address), "Menu.Example:8080");
  EXPECT_EQ(fetch::address_text(*address, fetch::Credentials::Masked, fetch::Fragment::Kept),
            "http://user:***@Menu.Example:8080/a%20b?q r#frag%20ment");
  EXPECT_EQ(fetch::address_text(*address, fetch::Credentials::Dropped, fetch::Fragment::Dropped),
            "http://Menu.Example:8080/a%20b?q r");
}

}  // namespace
