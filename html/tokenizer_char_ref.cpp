// The character reference states: named references (longest match over the generated
// table), the ambiguous ampersand, and numeric references with their replacements.
//
// Through a reference the states call the next one directly instead of going back to the
// driver loop, as the tag states do: the calls only go forward, a few levels deep at most.
#include <algorithm>
#include <array>
#include <iterator>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

namespace {

struct NamedCharRef {
  std::string_view name;   // without the leading '&'; with the ';' where the table has it
  std::string_view value;  // the replacement characters as UTF-8
};

#include "html/char_refs.inc"

// The byte of `name` at `index`, or -1 past its end, so shorter names sort first.
int byte_at(std::string_view name, size_t index) {
  return index < name.size() ? static_cast<unsigned char>(name[index]) : -1;
}

// For each first byte, where its rows start: [kFirstRow[b], kFirstRow[b + 1]) is the range
// of names that begin with b. Saves the widest steps of the search.
constexpr std::array<uint16_t, 257> make_first_row_index() {
  std::array<uint16_t, 257> index{};
  size_t row = 0;
  constexpr size_t rows = std::size(kNamedCharRefs);
  for (size_t byte = 0; byte < 256; ++byte) {
    index[byte] = uint16_t(row);
    while (row < rows && static_cast<unsigned char>(kNamedCharRefs[row].name[0]) == byte) ++row;
  }
  index[256] = uint16_t(row);
  return index;
}
constexpr std::array<uint16_t, 257> kFirstRow = make_first_row_index();

// The search below starts at the second byte, so no name may be one byte long.
constexpr bool has_one_byte_name() {
  for (const NamedCharRef& row : kNamedCharRefs) {
    if (row.name.size() < 2) return true;
  }
  return false;
}
static_assert(!has_one_byte_name());

// Narrows [first, last), rows that share their first `index` bytes and so are sorted by the
// byte at `index`, to the rows whose byte there is `c`. Short ranges are walked, long ones
// halved.
void narrow(const NamedCharRef*& first, const NamedCharRef*& last, size_t index, int c) {
  if (last - first > 12) {
    first = std::partition_point(first, last,
                                 [&](const NamedCharRef& r) { return byte_at(r.name, index) < c; });
    last = std::partition_point(first, last,
                                [&](const NamedCharRef& r) { return byte_at(r.name, index) == c; });
    return;
  }
  while (first != last && byte_at(first->name, index) < c) ++first;
  const NamedCharRef* end = first;
  while (end != last && byte_at(end->name, index) == c) ++end;
  last = end;
}

constexpr NamedCharRef kAmp{"amp;", "&"}, kLt{"lt;", "<"}, kGt{"gt;", ">"}, kQuot{"quot;", "\""},
    kNbsp{"nbsp;", "\xC2\xA0"};

constexpr const NamedCharRef* common_reference(unsigned char first_byte) {
  switch (first_byte) {
    case 'a':
      return &kAmp;
    case 'l':
      return &kLt;
    case 'g':
      return &kGt;
    case 'q':
      return &kQuot;
    case 'n':
      return &kNbsp;
    default:
      return nullptr;
  }
}

// The table agrees with the shortcut.
constexpr bool table_has(const NamedCharRef& reference) {
  for (const NamedCharRef& row : kNamedCharRefs)
    if (row.name == reference.name) return row.value == reference.value;
  return false;
}
static_assert(table_has(kAmp) && table_has(kLt) && table_has(kGt) && table_has(kQuot) &&
              table_has(kNbsp));

// "Numeric character reference end state": C1 controls that windows-1252 puts elsewhere.
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr bool is_noncharacter(uint32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Larger values all end as U+FFFD; saturating keeps the arithmetic from overflowing.
constexpr uint32_t kCodePointLimit = 0x110000;

}  // namespace

// "Character reference state"
Step Tokenizer::Impl::character_reference() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c == '#') {
    if (const uint32_t radix = numeric_reference_radix(); radix != 0) {
      state = radix == 16 ? S::HexadecimalCharacterReference : S::DecimalCharacterReference;
      return character_reference_digits(radix);
    }
  }
  temporary_buffer.clear();
  temporary_buffer.push_back('&');
  if (c != kEndOfFile && is_ascii_alphanumeric(char(c))) {
    state = S::NamedCharacterReference;
    return named_character_reference();
  }
  if (c == '#') {
    ++pos;
    temporary_buffer.push_back('#');
    state = S::NumericCharacterReference;
    return numeric_character_reference();
  }
  flush_character_reference(temporary_buffer);
  return to(return_state);
}

// At "#": when the fed input holds a digit after "#" or "#x", the numeric and start states
// would only pass through to the digits, and their temporary buffer, flushed only where no
// digit follows, would never be read. Then this consumes "#" or "#x", sets the code to zero
// and returns the base of the digits that follow; otherwise it consumes nothing and returns 0.
uint32_t Tokenizer::Impl::numeric_reference_radix() {
  size_t at = pos + 1;
  const bool hex = at < input.size() && (input[at] == 'x' || input[at] == 'X');
  if (hex) ++at;
  if (at == input.size() ||
      !(hex ? base::is_ascii_hex_digit(input[at]) : is_ascii_digit(input[at])))
    return 0;
  pos = at;
  character_reference_code = 0;
  return hex ? 16 : 10;
}

// "Named character reference state": the longest name in the table that the input starts
// with. The rows sharing a prefix are contiguous, so the search narrows a range one byte at a
// time and stops when the range is empty; until then the input is only looked at.
Step Tokenizer::Impl::named_character_reference() {
  // The state is entered on an ASCII alphanumeric, which the first-byte index narrows to.
  const auto first_byte = static_cast<unsigned char>(input[pos]);
  // The references pages use most are taken without the search: a name that ends in ';' is
  // the longest match, since no name goes on past a ';'.
  if (const NamedCharRef* common = common_reference(first_byte);
      common != nullptr && input.substr(pos).starts_with(common->name)) {
    pos += common->name.size();
    flush_character_reference(common->value);
    return to(return_state);
  }
  const NamedCharRef* first = std::begin(kNamedCharRefs) + kFirstRow[first_byte];
  const NamedCharRef* last = std::begin(kNamedCharRefs) + kFirstRow[first_byte + 1];
  if (first == last) {
    flush_character_reference(temporary_buffer);
    return to(S::AmbiguousAmpersand);
  }
  const NamedCharRef* match = nullptr;
  for (size_t length = 1;; ++length) {
    if (pos + length == input.size()) {
      if (!finished) return Step::NeedInput;
      break;
    }
    const int c = static_cast<unsigned char>(input[pos + length]);
    narrow(first, last, length, c);
    if (first == last) break;
    if (first->name.size() == length + 1) {
      match = first;
      if (last - first == 1) break;  // no longer name shares this prefix
    }
  }
  if (match == nullptr) {
    flush_character_reference(temporary_buffer);
    return to(S::AmbiguousAmpersand);
  }
  const std::string_view name = match->name;
  const size_t after = pos + name.size();
  pos = after;
  if (name.back() != ';') {
    // For historical reasons "&amp=" and "&ampx" stay as written inside attribute values.
    const char next = after < input.size() ? input[after] : '\0';
    if (consumed_in_attribute() && (next == '=' || is_ascii_alphanumeric(next))) {
      temporary_buffer.append(name);
      flush_character_reference(temporary_buffer);
      return to(return_state);
    }
    error();  // missing-semicolon-after-character-reference
  }
  flush_character_reference(match->value);
  return to(return_state);
}

// "Ambiguous ampersand state"
Step Tokenizer::Impl::ambiguous_ampersand() {
  for (;;) {
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == kEndOfFile || !is_ascii_alphanumeric(char(c))) {
      if (c == ';') error();  // unknown-named-character-reference
      return to(return_state);
    }
    ++pos;
    flush_character_reference(std::string_view(&input[pos - 1], 1));
  }
}

// "Numeric character reference state"
Step Tokenizer::Impl::numeric_character_reference() {
  if (out_of_input() && !finished) return Step::NeedInput;
  character_reference_code = 0;
  const int c = current_character();
  if (c == 'x' || c == 'X') {
    ++pos;
    temporary_buffer.push_back(char(c));
    state = S::HexadecimalCharacterReferenceStart;
    return hexadecimal_character_reference_start();
  }
  state = S::DecimalCharacterReferenceStart;
  return decimal_character_reference_start();
}

// "Hexadecimal character reference start state"
Step Tokenizer::Impl::hexadecimal_character_reference_start() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c != kEndOfFile && base::is_ascii_hex_digit(char(c))) {
    state = S::HexadecimalCharacterReference;
    return hexadecimal_character_reference();
  }
  error();  // absence-of-digits-in-numeric-character-reference
  flush_character_reference(temporary_buffer);
  return to(return_state);
}

// "Decimal character reference start state"
Step Tokenizer::Impl::decimal_character_reference_start() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c != kEndOfFile && is_ascii_digit(char(c))) {
    state = S::DecimalCharacterReference;
    return decimal_character_reference();
  }
  error();  // absence-of-digits-in-numeric-character-reference
  flush_character_reference(temporary_buffer);
  return to(return_state);
}

// "Hexadecimal character reference state"
Step Tokenizer::Impl::hexadecimal_character_reference() {
  return character_reference_digits(16);
}

// "Decimal character reference state"
Step Tokenizer::Impl::decimal_character_reference() {
  return character_reference_digits(10);
}

// Both states at once: each digit multiplies the code by the base and adds its value; a ';'
// ends the reference, anything else is a missing-semicolon-after-character-reference error
// and is reconsumed. The digits are taken as far as the fed input goes, in one loop.
Step Tokenizer::Impl::character_reference_digits(uint32_t radix) {
  uint32_t code = character_reference_code;
  for (; pos < input.size(); ++pos) {
    const int value = radix == 16                  ? base::hex_digit_value(input[pos])
                      : is_ascii_digit(input[pos]) ? input[pos] - '0'
                                                   : -1;
    if (value < 0) break;
    code = std::min(code * radix + uint32_t(value), kCodePointLimit);
  }
  character_reference_code = code;
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == ';') {
    ++pos;
  } else {
    error();  // missing-semicolon-after-character-reference
  }
  state = S::NumericCharacterReferenceEnd;
  return numeric_character_reference_end();
}

// "Numeric character reference end state"
Step Tokenizer::Impl::numeric_character_reference_end() {
  uint32_t code = character_reference_code;
  if (code >= 0x20 && code < 0x7F) [[likely]] {  // what pages mostly write this way
    emit_character_reference(char(code));
    return to(return_state);
  }
  if (code == 0 || code >= kCodePointLimit || (code >= 0xD800 && code <= 0xDFFF)) {
    error();  // null-, character-reference-outside-unicode-range, surrogate-
    code = 0xFFFD;
  } else if (is_noncharacter(code)) {
    error();  // noncharacter-character-reference
  } else if (code == 0x0D || (code < 0x20 && !is_tokenizer_space(char(code))) ||
             (code >= 0x7F && code < 0xA0)) {
    error();  // control-character-reference
    if (code >= 0x80) code = kC1Replacements[code - 0x80];
  }
  temporary_buffer.clear();
  base::append_utf8(temporary_buffer, code);
  flush_character_reference(temporary_buffer);
  return to(return_state);
}

}  // namespace html
