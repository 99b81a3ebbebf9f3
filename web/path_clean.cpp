#include "web/path_clean.hpp"

namespace web::internal {

std::string clean_path(std::string_view path) {
  if (path.empty()) return "/";
  std::string out;
  out.reserve(path.size() + 1);
  out.push_back('/');
  // Element by element; `out` always starts with "/" and has no trailing slash but the root's.
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      const size_t last = out.rfind('/');
      out.resize(last == 0 ? 1 : last);
      continue;
    }
    if (out.size() > 1) out.push_back('/');
    out.append(element);
  }
  if (path.back() == '/' && out.size() > 1) out.push_back('/');
  return out;
}

bool is_clean_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Every element between slashes must be non-empty and neither "." nor "..", except an
  // empty last element (a trailing slash).
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (element == "." || element == "..") return false;
    if (element.empty() && end != path.size()) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace web::internal
