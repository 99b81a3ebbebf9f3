// Byte-level helpers for the protocol text: HTTP is ASCII, and its comparisons ignore case
// without regard to the locale.
#pragma once

#include <string_view>

namespace web::internal {

constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// A set of bytes as a table, for the per-byte checks of the request head.
struct ByteSet {
  bool member[256] = {};
  constexpr ByteSet(std::string_view extra, bool alphanumeric) {
    for (char c : extra) member[static_cast<unsigned char>(c)] = true;
    if (!alphanumeric) return;
    for (int c = '0'; c <= '9'; ++c) member[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) member[c] = member[c - 32] = true;
  }
  constexpr bool contains(char c) const { return member[static_cast<unsigned char>(c)]; }
};

// RFC 9110, 5.6.2 Tokens: tchar.
inline constexpr ByteSet kTokenChars("!#$%&'*+-.^_`|~", true);

constexpr bool is_token_char(unsigned char c) {
  return kTokenChars.member[c];
}

constexpr bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Optional white space (RFC 9110, 5.6.3): spaces and horizontal tabs.
constexpr std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated list such as a Connection value holds the token, in any case.
constexpr bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim_spaces(list.substr(0, comma));
    if (equals_ignoring_case(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace web::internal
