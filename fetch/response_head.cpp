#include "fetch/response_head.hpp"

#include <strings.h>

namespace fetch {
namespace {

// Optional white space around a field value (RFC 9110, "Whitespace"), and the line break.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "HTTP/1.1 302 Found" and "HTTP/2 200": the three digits after the first space.
int status_of(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

}  // namespace

void ResponseHead::add_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    *this = ResponseHead();
    status_ = status_of(line);
    return;
  }
  if (complete_) return;
  if (trim(line).empty()) {
    complete_ = status_ < 100 || status_ >= 200;
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (same_name(name, "Location") && !has_location_) {
    has_location_ = true;
    location_ = std::string(value);
  } else if (same_name(name, "Content-Encoding") && !has_content_encoding_) {
    has_content_encoding_ = true;
    content_encoding_ = std::string(value);
  }
}

bool ResponseHead::gzip() const {
  return same_name(content_encoding_, "gzip");
}

}  // namespace fetch
