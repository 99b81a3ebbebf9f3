// Reason phrases of the status codes (RFC 9110, 15).
#pragma once

#include <string_view>

namespace web::internal {

// The standard reason phrase, or "" for a code that has none.
std::string_view reason_phrase(int code);

// Whether a reply with this status may carry content (RFC 9110, 6.4.1).
constexpr bool status_allows_body(int code) {
  return !(code >= 100 && code < 200) && code != 204 && code != 304;
}

}  // namespace web::internal
