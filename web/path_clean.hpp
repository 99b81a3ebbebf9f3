// The canonical form of a request path, which the router redirects to.
#pragma once

#include <string>
#include <string_view>

namespace web::internal {

// An empty path becomes "/", and a path gets a leading "/"; then runs of slashes count as
// one, "." elements go, ".." goes with the element before it (and is dropped at the root).
// A trailing slash of the input stays unless the result is "/".
std::string clean_path(std::string_view path);

// Whether clean_path would return the path unchanged; cheaper than comparing.
bool is_clean_path(std::string_view path);

}  // namespace web::internal
