// HTTP's tokens (RFC 9110, 5.6.2), the optional white space around field values (5.6.3),
// the bytes a field value may not hold (5.5), quoted strings (5.6.4) and the comma-separated
// lists of tokens such as a Connection value.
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

// The length of the token at the start of `s` (0 when there is none).
constexpr size_t token_length(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && kTokenChars.contains(s[n])) ++n;
  return n;
}

// OWS: spaces and horizontal tabs.
inline constexpr base::ByteSet kOptionalWhiteSpace(" \t");

constexpr std::string_view trim_spaces(std::string_view s) {
  return base::trim(s, kOptionalWhiteSpace);
}

constexpr std::string_view trim_leading_spaces(std::string_view s) {
  while (!s.empty() && kOptionalWhiteSpace.contains(s.front())) s.remove_prefix(1);
  return s;
}

// A field value may hold no control byte but the horizontal tab (RFC 9110, 5.5).
inline constexpr base::ByteSet kControlBytes = base::ByteSet::range('\x00', '\x08') |
                                               base::ByteSet::range('\x0a', '\x1f') |
                                               base::ByteSet("\x7f");

constexpr bool has_control_byte(std::string_view value) {
  for (char c : value) {
    if (kControlBytes.contains(c)) return true;
  }
  return false;
}

// The length of the quoted-string (RFC 9110, 5.6.4) at the start of `s`, or 0 when it does
// not start with a whole one. Inside, any byte but a control byte goes, and a backslash
// quotes the byte after it.
constexpr size_t quoted_string_length(std::string_view s) {
  if (s.empty() || s.front() != '"') return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (kControlBytes.contains(s[i])) return 0;
    if (s[i] == '"') return i + 1;
    if (s[i] == '\\' && (++i == s.size() || kControlBytes.contains(s[i]))) return 0;
  }
  return 0;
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
