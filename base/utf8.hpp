// UTF-8 as Unicode defines it well-formed (Table 3-7 of the standard): no overlong forms, no
// surrogates, nothing past U+10FFFF. What to do with bytes that are not well-formed is each
// reader's own choice (an escape, a replacement character, a refusal); decoding only finds them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

struct Utf8Sequence {
  char32_t code_point = 0;
  size_t length = 0;  // 0: the bytes at the front are not a well-formed sequence
};

// The sequence at the front of non-empty `text`: an ASCII byte is one of length 1. A lead byte
// that starts none, a sequence cut short, a byte that does not continue it, an overlong form,
// a surrogate or a value past U+10FFFF all give length 0.
constexpr Utf8Sequence decode_utf8(std::string_view text) {
  const auto at = [&](size_t k) -> char32_t { return static_cast<unsigned char>(text[k]); };
  const char32_t lead = at(0);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {};
  }
  if (text.size() < length || at(1) < low || at(1) > high) return {};
  char32_t code_point = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((at(k) & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (at(k) & 0x3F);
  }
  return {code_point, length};
}

// What append_utf8 writes for a surrogate, which well-formed UTF-8 cannot hold: U+FFFD, or
// the three bytes UTF-8's pattern gives it (the generalized form of WTF-8), for text that must
// carry a lone surrogate through unchanged.
enum class Surrogate { AsReplacement, AsThreeBytes };

// Appends the code point as UTF-8. A value past U+10FFFF is written as U+FFFD.
inline void append_utf8(std::string& out, char32_t code_point,
                        Surrogate surrogate = Surrogate::AsReplacement) {
  const bool is_surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if ((is_surrogate && surrogate == Surrogate::AsReplacement) || code_point > 0x10FFFF) {
    code_point = 0xFFFD;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace base
