// Proxy choice: which variable names the proxy, how its value is read, which hosts go direct.
#include "fetch/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using Variables = std::map<std::string, std::string>;

// Stands in for the process environment, so the tests neither read nor change the real one. A name
// absent from the map gives nullptr, while one mapped to "" gives an empty string; the rows on
// empty values need that difference. The pointers lead into the strings of `variables` and hold
// only while that map lives unchanged.
fetch::ProxyEnvironment environment(const Variables& variables) {
  return fetch::read_proxy_environment([&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

// "direct", "refused: ...", or the proxy address as libcurl is given it.
std::string choice(const Variables& variables, const std::string& target) {
  const fetch::ProxySettings settings(environment(variables));
  auto address = fetch::parse_address(target);
  EXPECT_TRUE(address.ok());
  // The result has two layers: an error when the fetch must not go out, otherwise an optional that
  // is empty for a direct connection. The error has to be tested first, because only a successful
  // result may be dereferenced.
  auto chosen = settings.choose(*address);
  if (!chosen) return "refused: " + chosen.error().text;
  if (!*chosen) return "direct";
  // Only the address is compared here; a user name and password are held in other fields and have
  // their own test.
  return (*chosen)->url;
}

TEST(Proxy, Selection) {
  // Plain http without a written port, so port 80 is implied: a NO_PROXY entry ending in ":80"
  // matches it and one ending in ":8080" does not.
  const std::string menu = "http://menu.school.example/vorn/food/2023/1/2";
  struct Case {
    const char* what;
    // The upper-case name replaces the lower-case one; the two are not merged. With NO_PROXY
    // "other" and no_proxy "menu.school.example" the menu still goes through the proxy, since only
    // "other" is looked at.
    Variables variables;
    std::string target, expected;
  } cases[] = {
      {"no variables", {}, menu, "direct"},
      {"http_proxy", {{"http_proxy", "http://p:3128"}}, menu, "http://p:3128"},
      {"upper case first",
       {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:2"}},
       menu,
       "http://up:1"},
      {"empty counts as unset",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:2"}},
       menu,
       "http://low:2"},
      {"https variable not for http", {{"https_proxy", "http://p:1"}}, menu, "direct"},
      {"https address",
       {{"HTTPS_PROXY", "http://p:1"}, {"http_proxy", "http://q:2"}},
       "https://menu.school.example/",
       "http://p:1"},
      // Values: default ports spelled out, "http://" in front of anything else, socks5 lets
      // the proxy resolve names, an unreadable value is unset.
      {"default http port", {{"http_proxy", "http://p"}}, menu, "http://p:80"},
      {"https proxy", {{"http_proxy", "https://p"}}, menu, "https://p:443"},
      {"socks5", {{"http_proxy", "socks5://s"}}, menu, "socks5h://s:1080"},
      {"no scheme", {{"http_proxy", "p.example:3128"}}, menu, "http://p.example:3128"},
      {"unknown scheme", {{"http_proxy", "gopher://p:70"}}, menu, "http://gopher:80"},
      {"unreadable", {{"http_proxy", "p%zz:1"}}, menu, "direct"},
      {"ipv6 proxy", {{"http_proxy", "http://[::2]:8"}}, menu, "http://[::2]:8"},
      // Local destinations never use a proxy.
      {"localhost", {{"http_proxy", "http://p:1"}}, "http://localhost:8/", "direct"},
      {"LocalHost", {{"http_proxy", "http://p:1"}}, "http://LocalHost/", "direct"},
      {"127.x", {{"http_proxy", "http://p:1"}}, "http://127.1.2.3/", "direct"},
      {"::1", {{"http_proxy", "http://p:1"}}, "http://[::1]:80/", "direct"},
      // NO_PROXY.
      {"exact name",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", "menu.school.example"}},
       menu,
       "direct"},
      {"name covers subdomains",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "x.org, School.Example"}},
       menu,
       "direct"},
      {"dot: subdomains only",
       {{"http_proxy", "http://p:1"}, {"no_proxy", ".school.example"}},
       "http://school.example/",
       "http://p:1"},
      {"star dot: subdomains",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "*.school.example"}},
       menu,
       "direct"},
      {"not a suffix match",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "hool.example"}},
       menu,
       "http://p:1"},
      {"port must match",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "menu.school.example:8080"}},
       menu,
       "http://p:1"},
      {"default port matches",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "menu.school.example:80"}},
       menu,
       "direct"},
      {"star", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, menu, "direct"},
      {"ip",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "10.1.2.3"}},
       "http://10.1.2.3/",
       "direct"},
      {"cidr",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}},
       "http://10.9.9.9/",
       "direct"},
      {"cidr outside",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}},
       "http://11.0.0.1/",
       "http://p:1"},
      {"ipv6 cidr",
       {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}},
       "http://[fd12::1]/",
       "direct"},
      {"upper-case NO_PROXY first",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", "other"}, {"no_proxy", "menu.school.example"}},
       menu,
       "http://p:1"},
      // Under CGI, HTTP_PROXY may come from a request header: every http fetch fails.
      {"cgi refuses",
       {{"http_proxy", "http://p:1"}, {"REQUEST_METHOD", "POST"}},
       menu,
       "refused: HTTP_PROXY is not used while REQUEST_METHOD is set (under CGI a client can set "
       "it)"},
      {"cgi refuses localhost too",
       {{"http_proxy", "http://p:1"}, {"REQUEST_METHOD", "GET"}},
       "http://localhost/",
       "refused: HTTP_PROXY is not used while REQUEST_METHOD is set (under "
       "CGI a client can set it)"},
      {"cgi, empty method",
       {{"http_proxy", "http://p:1"}, {"REQUEST_METHOD", ""}},
       menu,
       "http://p:1"},
      {"cgi keeps https_proxy",
       {{"https_proxy", "http://p:1"}, {"REQUEST_METHOD", "GET"}},
       "https://menu.school.example/",
       "http://p:1"},
      {"cgi without http proxy", {{"REQUEST_METHOD", "GET"}}, menu, "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refusals are compared with their whole text, so rewording that message means changing the
    // rows as well.
    EXPECT_EQ(choice(c.variables, c.target), c.expected);
  }
}

TEST(Proxy, CredentialsAreDecoded) {
  // The password holds an "@", which is written %40 because a bare one ends the credentials in an
  // address. The value splits into user "me", password "p%40ss", host "p" and port 1.
  const fetch::ProxySettings settings(environment({{"http_proxy", "http://me:p%40ss@p:1"}}));
  auto chosen = settings.choose(*fetch::parse_address("http://menu.school.example/"));
  // Stops the test before the dereferences below; has_value() is reached only when the result is
  // not an error.
  ASSERT_TRUE(chosen.ok() && chosen->has_value());
  // The credentials must be gone from the address, since the transfer hands them to libcurl as
  // separate options. Those options take the text literally, hence the decoded password.
  EXPECT_EQ((*chosen)->url, "http://p:1");
  EXPECT_TRUE((*chosen)->has_credentials);
  EXPECT_EQ((*chosen)->user, "me");
  EXPECT_EQ((*chosen)->password, "p@ss");
}

}  // namespace
