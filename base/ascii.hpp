// ASCII as the protocols and markup read it: byte classes, case, hexadecimal digits and
// trimming, byte for byte and never by the locale; and sets of bytes fixed at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

constexpr bool is_ascii_upper(char c) {
  return static_cast<unsigned char>(c - 'A') < 26;
}
// Setting the case bit maps both cases of a letter onto the lower one, and no other byte there.
constexpr bool is_ascii_alpha(char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

constexpr char to_ascii_lower(char c) {
  return is_ascii_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string to_ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Bytes that differ are equal only as the two cases of one letter.
    if (a[i] != b[i] && ((a[i] ^ b[i]) != 0x20 || !is_ascii_alpha(a[i]))) return false;
  }
  return true;
}

// The value of a hexadecimal digit in either case, or -1.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_ascii_hex_digit(char c) {
  return hex_digit_value(c) >= 0;
}

// Digits by value, for writing bytes as hexadecimal.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// A set of bytes, built at compile time, for the per-byte checks and the scans of the
// parsers. The members can be listed too (in byte order), so a scan may compare a few of
// them directly instead of looking each byte up.
class ByteSet {
 public:
  // The bytes of `members`; a string literal with a NUL in it needs its length spelled out.
  consteval explicit ByteSet(std::string_view members) {
    for (char c : members) add(c);
    list();
  }

  // The bytes from `first` to `last`, both included.
  static consteval ByteSet range(char first, char last) {
    ByteSet set;
    for (int c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c) {
      set.add(static_cast<char>(c));
    }
    set.list();
    return set;
  }

  consteval ByteSet operator|(const ByteSet& other) const {
    ByteSet set = *this;
    for (size_t i = 0; i < other.size_; ++i) set.add(other.listed_[i]);
    set.list();
    return set;
  }

  constexpr bool contains(char c) const { return table_[static_cast<unsigned char>(c)]; }

  // How many bytes the set holds, and the i-th of them in byte order (i < size()).
  constexpr size_t size() const { return size_; }
  constexpr char member(size_t i) const { return listed_[i]; }

  // The first position at or after `from` whose byte is in the set, or npos.
  constexpr size_t find_in(std::string_view text, size_t from = 0) const {
    for (size_t i = from; i < text.size(); ++i) {
      if (contains(text[i])) return i;
    }
    return std::string_view::npos;
  }

  // Whether every byte of `text` is in the set (true for empty text).
  constexpr bool holds_all(std::string_view text) const {
    for (char c : text) {
      if (!contains(c)) return false;
    }
    return true;
  }

 private:
  consteval ByteSet() = default;
  consteval void add(char c) { table_[static_cast<unsigned char>(c)] = true; }
  consteval void list() {
    size_ = 0;
    for (size_t b = 0; b < table_.size(); ++b) {
      if (table_[b]) listed_[size_++] = static_cast<char>(b);
    }
  }

  std::array<bool, 256> table_{};
  std::array<char, 256> listed_{};
  size_t size_ = 0;
};

inline constexpr ByteSet kAsciiAlphanumerics =
    ByteSet::range('0', '9') | ByteSet::range('A', 'Z') | ByteSet::range('a', 'z');

// `s` without the bytes of `drop` at either end.
constexpr std::string_view trim(std::string_view s, const ByteSet& drop) {
  while (!s.empty() && drop.contains(s.front())) s.remove_prefix(1);
  while (!s.empty() && drop.contains(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace base
