#include "web/router.hpp"

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "web/path_clean.hpp"

namespace web::internal {
namespace {

// RFC 3986, 3.3 Path: the unreserved characters and the sub-delimiters a path segment may
// hold stand as they are in a Location; every other byte is escaped.
constexpr base::ByteSet kPathKeeps = base::ByteSet("-_.~$&+,/:;=@") | base::kAsciiAlphanumerics;

// Every byte outside ASCII is escaped in a Location: it must be visible ASCII.
constexpr base::ByteSet kAscii = base::ByteSet::range('\x00', '\x7f');

void append_escaped(std::string& out, std::string_view text, const base::ByteSet& keeps) {
  for (char c : text) {
    if (keeps.contains(c)) {
      out.push_back(c);
    } else {
      base::append_percent_escape(out, c);
    }
  }
}

// The escaping of the redirect body's link: the five characters that matter in HTML.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&#34;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void Router::add(std::string pattern, Handler handler) {
  for (auto& entry : entries_) {
    if (entry.first == pattern) {
      entry.second = std::move(handler);
      return;
    }
  }
  entries_.emplace_back(std::move(pattern), std::move(handler));
}

const Handler* Router::match(std::string_view path) const {
  const Handler* best = nullptr;
  size_t best_length = 0;
  for (const auto& [pattern, handler] : entries_) {
    if (pattern == path) return &handler;
    if (!pattern.empty() && pattern.back() == '/' && path.substr(0, pattern.size()) == pattern &&
        pattern.size() > best_length) {
      best = &handler;
      best_length = pattern.size();
    }
  }
  return best;
}

bool Router::has_pattern(std::string_view pattern) const {
  for (const auto& entry : entries_) {
    if (entry.first == pattern) return true;
  }
  return false;
}

bool Router::names_subtree_without_slash(std::string_view path) const {
  if (path.empty() || has_pattern(path)) return false;
  for (const auto& entry : entries_) {
    const std::string& pattern = entry.first;
    if (pattern.size() == path.size() + 1 && pattern.back() == '/' &&
        std::string_view(pattern).substr(0, path.size()) == path) {
      return true;
    }
  }
  return false;
}

Router& default_router() {
  static Router router;
  return router;
}

std::string redirect_location(std::string_view cleaned_path, std::string_view raw_query) {
  std::string path;
  append_escaped(path, cleaned_path, kPathKeeps);
  if (!raw_query.empty()) {
    path.push_back('?');
    path.append(raw_query);
  }
  std::string location;
  append_escaped(location, path, kAscii);
  return location;
}

Route route_request(const RequestHead& head, const Router& router) {
  Route route;
  if (head.target == "*") {
    route.kind = head.method == "OPTIONS" ? Route::Kind::OptionsAsterisk : Route::Kind::BadAsterisk;
    return route;
  }
  std::string_view path = head.path;
  std::string cleaned;
  // A CONNECT's path is taken as it is: an authority-form target has none and matches nothing.
  if (head.method != "CONNECT" && !is_clean_path(path)) {
    cleaned = clean_path(path);
    if (cleaned != path) {
      route.kind = Route::Kind::Redirect;
      route.location = redirect_location(cleaned, head.raw_query);
      return route;
    }
  }
  // A subtree registered as "/tree/" is where "/tree" belongs, even when a shorter pattern
  // would match it.
  if (router.names_subtree_without_slash(path)) {
    std::string with_slash(path);
    with_slash.push_back('/');
    route.kind = Route::Kind::Redirect;
    route.location = redirect_location(with_slash, head.raw_query);
    return route;
  }
  route.handler = router.match(path);
  route.kind = route.handler != nullptr ? Route::Kind::Handler : Route::Kind::NotFound;
  return route;
}

void reply_by_route(const Route& route, const RequestHead& head, ReplyEncoder& reply) {
  switch (route.kind) {
    case Route::Kind::Handler:
    case Route::Kind::OptionsAsterisk:
      break;  // 200 with an empty body
    case Route::Kind::BadAsterisk:
      reply.set_status(400);
      reply.close_connection();
      break;
    case Route::Kind::NotFound:
      reply.set_status(404);
      reply.set_header("Content-Type", "text/plain; charset=utf-8");
      reply.set_header("X-Content-Type-Options", "nosniff");
      reply.write("404 page not found\n");
      break;
    case Route::Kind::Redirect: {
      reply.set_status(301);
      reply.set_header("Location", route.location);
      const std::string_view method = head.method;
      if (method == "GET" || method == "HEAD") {
        // HEAD renders the same body (not sent) so that its length matches GET's.
        reply.set_header("Content-Type", "text/html; charset=utf-8");
        reply.write("<a href=\"" + html_escape(route.location) + "\">Moved Permanently</a>.\n\n");
      }
      break;
    }
  }
}

}  // namespace web::internal
