/*
 * Checks the ASCII helpers against plain range comparisons and small tables of cases. The byte
 * classes and case folding are run over all 256 byte values, and the caseless comparison over
 * every pair of them, so a slip in the unsigned arithmetic behind them cannot hide. ByteSet is
 * exercised through sets built as constexpr, which also makes the compiler evaluate its consteval
 * constructor, range() and union; the lookups and scans then run on those finished tables.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte, classed as the protocols class it: only these ASCII ranges count, whatever the
// locale, and no byte above 0x7F is a letter, digit or upper-case letter.
TEST(Ascii, ClassesEveryByte) {
  // The counter is an int because a char could never reach 256 and end the loop. Where char is
  // signed, bytes from 0x80 up become negative in c, while the expected values are worked out from
  // b.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(base::is_ascii_upper(c), upper);
    EXPECT_EQ(base::is_ascii_alpha(c), upper || lower);
    EXPECT_EQ(base::is_ascii_digit(c), digit);
    EXPECT_EQ(base::is_ascii_alphanumeric(c), upper || lower || digit);
    EXPECT_EQ(base::kAsciiAlphanumerics.contains(c), upper || lower || digit);
    EXPECT_EQ(base::to_ascii_lower(c), upper ? static_cast<char>(b + 32) : c);
    const int hex = digit                    ? b - '0'
                    : (b >= 'a' && b <= 'f') ? b - 'a' + 10
                    : (b >= 'A' && b <= 'F') ? b - 'A' + 10
                                             : -1;
    EXPECT_EQ(base::hex_digit_value(c), hex);
    EXPECT_EQ(base::is_ascii_hex_digit(c), hex >= 0);
  }
  // Stops at 16 because each digit array also holds a terminating NUL, which is no digit.
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(base::hex_digit_value(base::kUpperHexDigits[v]), v);
    EXPECT_EQ(base::hex_digit_value(base::kLowerHexDigits[v]), v);
  }
}

TEST(Ascii, CaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"CHUNKED", "chunked", true},
      {"", "", true},
      {"keep-alive", "keep-alivE", true},
      {"close", "closed", false},
      {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä": not ASCII, not folded
      {"[", "{", false},                // 0x5B and 0x7B differ by 32 but are not letters
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(base::equals_ignoring_ascii_case(c.a, c.b), c.equal);
    // Swapped as well, because the comparison tests only the byte of its first argument for being
    // a letter.
    EXPECT_EQ(base::equals_ignoring_ascii_case(c.b, c.a), c.equal);
  }
  // Every pair of bytes: equal exactly when their lower cases are.
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const char a = static_cast<char>(x), b = static_cast<char>(y);
      // ASSERT rather than EXPECT ends the test at the first bad pair instead of reporting up to
      // 65536 of them.
      ASSERT_EQ(base::equals_ignoring_ascii_case({&a, 1}, {&b, 1}),
                base::to_ascii_lower(a) == base::to_ascii_lower(b))
          << x << " " << y;
    }
  }
  EXPECT_EQ(base::to_ascii_lower(std::string_view("Menu.SCHOOL.example:[Z]\xC3\x84")),
            "menu.school.example:[z]\xC3\x84");
}

TEST(ByteSet, MembersLookupsAndScans) {
  // The length 3 keeps the NUL as a member; without it the view would end before the NUL and the
  // set would hold two bytes.
  static constexpr base::ByteSet stops({"<&\0", 3});
  EXPECT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops.member(0), '\0');  // listed in byte order
  EXPECT_EQ(stops.member(1), '&');
  EXPECT_EQ(stops.member(2), '<');
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(stops.contains(c), c == '<' || c == '&' || c == '\0') << b;
  }

  // Both bounds are negative where char is signed; range() walks them as unsigned values, 128 to
  // 255, which gives 128 members.
  static constexpr base::ByteSet high = base::ByteSet::range('\x80', '\xFF');
  EXPECT_EQ(high.size(), 128u);
  EXPECT_TRUE(high.contains('\xFF'));
  EXPECT_FALSE(high.contains('\x7F'));

  static constexpr base::ByteSet joined = base::ByteSet("ab") | base::ByteSet("bc");
  EXPECT_EQ(joined.size(), 3u);  // a byte named twice is one member

  struct Case {
    std::string_view text;
    // The search starts at `from` but `want` counts from the start of the text: in "a&b<c" from 2,
    // the '&' at 1 is passed over and '<' is found at 3. A `from` equal to the size finds nothing.
    size_t from, want;
  } cases[] = {
      {"menu<b>", 0, 4},
      {"a&b<c", 2, 3},
      {"plain", 0, std::string_view::npos},
      {"", 0, std::string_view::npos},
      {"<", 1, std::string_view::npos},
      {std::string_view("x\0y", 3), 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stops.find_in(c.text, c.from), c.want) << c.text;
  }
  EXPECT_TRUE(base::kAsciiAlphanumerics.holds_all("abcXYZ019"));
  EXPECT_TRUE(base::kAsciiAlphanumerics.holds_all(""));
  EXPECT_FALSE(base::kAsciiAlphanumerics.holds_all("ab-c"));
}

TEST(Ascii, TrimsOnlyTheGivenBytesAtTheEnds) {
  // Only space and tab are dropped, so the line breaks around "\r\nx\r\n" stay.
  static constexpr base::ByteSet ows(" \t");
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"  close\t", "close"},
      {"keep alive", "keep alive"},
      {" \t \t", ""},
      {"", ""},
      {"\r\nx\r\n", "\r\nx\r\n"},
      {"\tx y ", "x y"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::trim(c.in, ows), c.want) << c.in;
}

}  // namespace
