// HTTP's tokens (RFC 9110, 5.6.2), the optional white space around field values (5.6.3) and
// the comma-separated lists of tokens such as a Connection value.
#pragma once

#include <string_view>

#include "base/ascii.hpp"

namespace web::internal {

// tchar.
inline constexpr base::ByteSet kTokenChars =
    base::ByteSet("!#$%&'*+-.^_`|~") | base::kAsciiAlphanumerics;

constexpr bool is_token(std::string_view s) {
  return !s.empty() && kTokenChars.holds_all(s);
}

// OWS: spaces and horizontal tabs.
inline constexpr base::ByteSet kOptionalWhiteSpace(" \t");

constexpr std::string_view trim_spaces(std::string_view s) {
  return base::trim(s, kOptionalWhiteSpace);
}

// Whether the comma-separated list holds the token, in any case.
constexpr bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim_spaces(list.substr(0, comma));
    if (base::equals_ignoring_ascii_case(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace web::internal
