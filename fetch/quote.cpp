#include "fetch/quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fetch {
namespace {

struct PrintableRun {
  char32_t first;
  char32_t last;
};

#include "fetch/printable.inc"

bool printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  auto run = std::upper_bound(std::begin(kPrintableRuns), std::end(kPrintableRuns), c,
                              [](char32_t v, const PrintableRun& r) { return v < r.first; });
  if (run == std::begin(kPrintableRuns)) return false;
  --run;
  return c <= run->last;
}

// Decodes one UTF-8 sequence at the front of `s`. Returns its length, or 0 when the first
// byte does not start a valid sequence (overlong forms, surrogates and values above
// U+10FFFF are invalid).
size_t decode_utf8(std::string_view s, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  if (overlong || surrogate || c > 0x10FFFF) return 0;
  out = c;
  return length;
}

void append_hex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    char32_t c;
    size_t length = decode_utf8(text, c);
    if (length == 0) {
      out += "\\x";
      append_hex(out, static_cast<uint8_t>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (printable(c)) {
      out.append(text.substr(0, length));
    } else {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            append_hex(out, c, 2);
          } else if (c <= 0xFFFF) {
            out += "\\u";
            append_hex(out, c, 4);
          } else {
            out += "\\U";
            append_hex(out, c, 8);
          }
      }
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string address_error(std::string_view operation, std::string_view address,
                          std::string_view cause) {
  std::string out(operation);
  out += ' ';
  out += quote(address);
  out += ": ";
  out += cause;
  return out;
}

}  // namespace fetch
