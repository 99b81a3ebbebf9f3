#include "fetch/quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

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

void append_hex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += base::kLowerHexDigits[(value >> shift) & 0xF];
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const auto [c, length] = base::decode_utf8(text);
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
