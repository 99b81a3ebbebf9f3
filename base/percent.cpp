/*
 * Decodes and writes percent escapes byte by byte; one shared check decides what counts as an
 * escape, so decoding and the search for a bad one agree.
 */
#include "base/percent.hpp"

#include "base/ascii.hpp"

namespace base {
namespace {

bool is_escape_at(std::string_view text, size_t i) {
  // In "ab%4" the '%' sits at 2 and 4 < 4 fails, so no digit is read past the end.
  return i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2]);
}

}  // namespace

bool percent_decode(std::string_view text, std::string& out, PercentDecoding how) {
  // Most text has nothing to decode.
  if (text.find('%') == std::string_view::npos &&
      (!how.plus_is_space || text.find('+') == std::string_view::npos)) {
    out.append(text);
    return true;
  }
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && is_escape_at(text, i)) {
      out.push_back(
          static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      // With the loop's own step this passes both digits; the decoded byte is not read again, so
      // "%252F" gives "%2F".
      i += 2;
    } else if (c == '%' && !how.keep_bad_escapes) {
      return false;
    } else if (c == '+' && how.plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::optional<size_t> find_bad_percent_escape(std::string_view text) {
  for (size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (!is_escape_at(text, i)) return i;
    i += 2;
  }
  return std::nullopt;
}

void append_percent_escape(std::string& out, char byte) {
  // Unsigned, since a signed 0xAB would shift to a negative index.
  const auto b = static_cast<unsigned char>(byte);
  out.push_back('%');
  out.push_back(kUpperHexDigits[b >> 4]);
  out.push_back(kUpperHexDigits[b & 15]);
}

}  // namespace base
