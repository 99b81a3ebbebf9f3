#include "fetch/response_head.hpp"

#include "base/ascii.hpp"

namespace fetch {
namespace {

// Optional white space around a field value (RFC 9110, "Whitespace"), and the line break.
constexpr base::ByteSet kFieldSpace(" \t\r\n");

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
  if (base::trim(line, kFieldSpace).empty()) {
    complete_ = status_ < 100 || status_ >= 200;
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = base::trim(line.substr(colon + 1), kFieldSpace);
  if (base::equals_ignoring_ascii_case(name, "Location") && !has_location_) {
    has_location_ = true;
    location_ = std::string(value);
  } else if (base::equals_ignoring_ascii_case(name, "Content-Encoding") && !has_content_encoding_) {
    has_content_encoding_ = true;
    content_encoding_ = std::string(value);
  }
}

bool ResponseHead::gzip() const {
  return base::equals_ignoring_ascii_case(content_encoding_, "gzip");
}

}  // namespace fetch
