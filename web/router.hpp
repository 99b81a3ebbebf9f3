// The process-wide router and the routing rules the server applies before a handler runs:
// "*" targets, CONNECT, the redirect to a cleaned path, then the patterns.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/reply_encoder.hpp"
#include "web/request_head.hpp"
#include "web/web.hpp"

namespace web::internal {

class Router {
 public:
  void add(std::string pattern, Handler handler);
  // The handler whose pattern matches the path: an exact pattern, else the longest pattern
  // ending in "/" that the path begins with. Null when none matches.
  const Handler* match(std::string_view path) const;
  bool has_pattern(std::string_view pattern) const;
  // Whether the path is not a pattern itself but path + "/" is: the subtree it belongs to.
  bool names_subtree_without_slash(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, Handler>> entries_;
};

// The one router that handle() fills.
Router& default_router();

struct Route {
  enum class Kind {
    Handler,          // call `handler`
    OptionsAsterisk,  // OPTIONS *: 200 with an empty body
    BadAsterisk,      // any other method with "*": 400, and the connection closes
    NotFound,         // 404 page not found
    Redirect,         // 301 to `location`
  };
  Kind kind = Kind::NotFound;
  const Handler* handler = nullptr;
  std::string location;
};

Route route_request(const RequestHead& head, const Router& router);

// The server's own reply to a route that calls no handler.
void reply_by_route(const Route& route, const RequestHead& head, ReplyEncoder& reply);

// "Location" of a redirect to a cleaned path: the path written as a URL path, then "?" and
// the raw query when there is one, with every byte outside ASCII percent-encoded.
std::string redirect_location(std::string_view cleaned_path, std::string_view raw_query);

}  // namespace web::internal
