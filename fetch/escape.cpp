#include "fetch/escape.hpp"

#include "fetch/quote.hpp"

namespace fetch {
namespace {

bool contains(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Bytes that a re-encoded component keeps as they are.
bool plain(char c, Component component) {
  if (is_alphanumeric(c) || contains("-._~$&+,/:;=@", c)) return true;
  return component == Component::Fragment && contains("?!()*", c);
}

}  // namespace

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool valid_as_written(std::string_view text, Component component) {
  for (char c : text) {
    if (plain(c, component) || contains("!$&'()*+,;=:@[]%", c)) continue;
    if (component == Component::Fragment && c == '?') continue;
    return false;
  }
  return true;
}

std::string reencode(std::string_view text, Component component) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : percent_decode(text)) {
    if (plain(c, component)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<size_t> find_bad_escape(std::string_view text) {
  for (size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) {
      return i;
    }
    i += 2;
  }
  return std::nullopt;
}

std::string bad_escape_cause(std::string_view text, size_t at) {
  return "invalid URL escape " + quote(text.substr(at, 3));
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
        is_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace fetch
