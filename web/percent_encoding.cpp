/*
 * Converts bytes to and from %XX escapes, appending to the caller's string rather than replacing
 * it. Decoding can fail; the two encoders cannot, and differ in which bytes they leave alone.
 */
#include "web/percent_encoding.hpp"

#include "web/ascii.hpp"

namespace web::internal {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The byte is unsigned so that values from 0x80 up index the table correctly: 0xE9 gives "%E9".
void append_escape(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 15]);
}

// RFC 3986, 3.3 Path: unreserved characters and the sub-delimiters a path segment may hold.
bool path_keeps(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

// On failure, out keeps whatever was decoded before the bad escape.
bool percent_decode(std::string_view text, std::string& out, bool plus_is_space) {
  // Most text has nothing to decode.
  if (text.find('%') == std::string_view::npos &&
      (!plus_is_space || text.find('+') == std::string_view::npos)) {
    out.append(text);
    return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // An escape cut off by the end of the text counts as invalid, so "%4" fails, while "%41"
      // gives 4 * 16 + 1 = 65, 'A'.
      const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Expects a decoded path: '%' is escaped too, so "%20" would become "%2520".
void append_escaped_path(std::string& out, std::string_view path) {
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (path_keeps(byte)) {
      out.push_back(c);
    } else {
      append_escape(out, byte);
    }
  }
}

// '%' passes through here, so escapes already in the text survive.
void append_escaped_non_ascii(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      append_escape(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace web::internal
