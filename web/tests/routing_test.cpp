// Path cleaning and the routing rules that run before a handler: "*", CONNECT, the redirect to
// the cleaned path with its Location, the patterns.
#include <gtest/gtest.h>

#include "web/path_clean.hpp"
#include "web/router.hpp"

namespace web::internal {
namespace {

// Two tables pin down path cleaning on its own and then the whole routing decision. The routing
// cases parse a method and target into a head, pass it with a small router to route_request, and
// compare the kind, handler pointer and location. Both loops put the input in a trace, so a failed
// expectation names its row.
TEST(PathClean, Table) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"a", "/a"},
      {"/a/", "/a/"},
      {"/a/./b", "/a/b"},
      {"//a", "/a"},
      {"/a/../b/", "/b/"},
      {"/..", "/"},
      {"/.", "/"},
      {"/../a", "/a"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a//b///", "/a/b/"},
      {"/a/...", "/a/..."},
      {"/.a/", "/.a/"},
      {"/a/../../b", "/b"},
      {"/menu/today", "/menu/today"},
      {"/./", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(clean_path(c.path), c.want);
    // The predicate must hold exactly when cleaning changes nothing: "/a/" is clean, while "" is
    // not, because it becomes "/". The string_view makes this compare characters, not pointers.
    EXPECT_EQ(is_clean_path(c.path), c.want == std::string_view(c.path));
  }
}

Handler no_op() {
  return [](ResponseWriter&, Request&) -> boost::asio::awaitable<base::Status> {
    co_return base::Ok{};
  };
}

// The views of a head point at the case's string literals, which outlive it.
RequestHead head_for(std::string_view method, std::string_view target) {
  RequestHead head;
  head.method = method;
  head.target = target;
  // A non-void function cannot use ASSERT_TRUE, so a failed parse is recorded and the case still
  // runs on.
  EXPECT_TRUE(parse_request_target(head.method, head.target, head.path, head.raw_query));
  return head;
}

TEST(Routing, RulesInOrder) {
  Router router;
  router.add("/", no_op());
  router.add("/tree/", no_op());
  router.add("/exact", no_op());
  // Every pattern gets an equivalent no-op, so only the address of the stored handler tells which
  // pattern won.
  const Handler* root = router.match("/");
  const Handler* tree = router.match("/tree/");
  using K = Route::Kind;
  struct Case {
    const char* method;
    const char* target;
    K kind;
    const Handler* handler;
    // The path is decoded, cleaned and escaped again: "/a%2F..%2Fb" becomes "/a/../b", then "/b".
    // An encoded "?" stays "%3F", or it would start a query.
    const char* location;
  } cases[] = {
      {"GET", "/", K::Handler, root, ""},
      {"GET", "/menu/today", K::Handler, root, ""},
      {"GET", "/a/", K::Handler, root, ""},
      {"GET", "/favicon.ico", K::Handler, root, ""},
      {"GET", "/tree/x", K::Handler, tree, ""},
      {"GET", "/a/./b", K::Redirect, nullptr, "/a/b"},
      {"GET", "//a", K::Redirect, nullptr, "/a"},
      {"GET", "/a/../b/", K::Redirect, nullptr, "/b/"},
      {"GET", "/..", K::Redirect, nullptr, "/"},
      {"GET", "/.", K::Redirect, nullptr, "/"},
      {"GET", "/a/../b?day=1", K::Redirect, nullptr, "/b?day=1"},
      {"POST", "/./", K::Redirect, nullptr, "/"},
      {"GET", "/a%2F..%2Fb", K::Redirect, nullptr, "/b"},
      {"GET", "/x/../a%20b%3Fc", K::Redirect, nullptr, "/a%20b%3Fc"},
      {"GET", "/x/../caf%C3%A9?q=%C3%A9\xC3\xA9", K::Redirect, nullptr,
       "/caf%C3%A9?q=%C3%A9%C3%A9"},
      {"GET", "/x/..//a#b", K::Redirect, nullptr, "/a%23b"},
      {"GET", "/tree", K::Redirect, nullptr, "/tree/"},
      {"GET", "http://host", K::Redirect, nullptr, "/"},
      {"OPTIONS", "*", K::OptionsAsterisk, nullptr, ""},
      {"GET", "*", K::BadAsterisk, nullptr, ""},
      {"PRI", "*", K::BadAsterisk, nullptr, ""},
      {"CONNECT", "host:443", K::NotFound, nullptr, ""},
      {"CONNECT", "/a/../b", K::Handler, root, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Route route = route_request(head_for(c.method, c.target), router);
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.handler, c.handler);
    EXPECT_EQ(route.location, c.location);
  }
  EXPECT_EQ(router.match("/exact"), router.match("/exact"));
  EXPECT_NE(router.match("/exact"), root);
  // "/exact" has no trailing slash and so covers no subpaths; the longer path falls back to "/".
  EXPECT_EQ(router.match("/exact/more"), root);
  // Even "/" does not catch the empty path, which lacks the leading slash.
  EXPECT_EQ(router.match(""), nullptr);
}

}  // namespace
}  // namespace web::internal
