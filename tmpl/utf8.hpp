// Well-formed UTF-8 (Unicode's Table 3-7): the escapers of script and style pass valid
// characters through and encode every other byte, so that no byte can join or break
// the text around the insert.
#pragma once

#include <string_view>

namespace tmpl {

// The length of the well-formed UTF-8 sequence at text[i] (a byte >= 0x80), with its code
// point in `cp`; 0 when the bytes there are not one.
inline size_t utf8_sequence(std::string_view text, size_t i, char32_t& cp) {
  const auto at = [&](size_t k) -> unsigned { return (unsigned char)text[i + k]; };
  const size_t left = text.size() - i;
  const unsigned lead = at(0);
  const auto continuation = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !continuation(at(1))) return 0;
    cp = ((lead & 0x1F) << 6) | (at(1) & 0x3F);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !continuation(at(1)) || !continuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(1) > 0x9F) return 0;  // surrogates
    cp = ((lead & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !continuation(at(1)) || !continuation(at(2)) || !continuation(at(3))) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
    cp = ((lead & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    return 4;
  }
  return 0;
}

}  // namespace tmpl
