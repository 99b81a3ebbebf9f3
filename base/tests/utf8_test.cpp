/*
 * Checks the UTF-8 decoder and encoder first apart, against byte sequences written out by hand,
 * and then together, by encoding code points and decoding them again. The hand-written cases sit
 * at the edges where the sequence length or the allowed range of a byte changes. The round trip
 * covers what lies between those edges, but could not by itself show an error that both sides
 * share.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
  std::string bytes;
  size_t length;  // 0: not well-formed
  char32_t code_point;
};

// The edges of each row of Unicode's table of well-formed sequences, and a byte past each.
TEST(Utf8, DecodesWellFormedSequencesOnly) {
  const DecodeCase cases[] = {
      {"A", 1, 'A'},
      {std::string("\0", 1), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3\xA4rest", 2, 0xE4},  // only the first sequence
      // Not well-formed.
      {"\x80", 0, 0},  // a continuation byte alone
      {"\xBF", 0, 0},
      {"\xC0\x80", 0, 0},  // overlong forms
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},  // surrogates
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xC3", 0, 0},  // cut short
      {"\xE2\x82", 0, 0},
      {"\xF0\x9F\x8D", 0, 0},
      {"\xC3(", 0, 0},  // not continued
      {"\xE2\x28\xAC", 0, 0},
      {"\xE2\x82\x28", 0, 0},
      {"\xF0\x9F\x28\x80", 0, 0},
      {"\xF0\x9F\x8D\x28", 0, 0},
  };
  for (const auto& c : cases) {
    // Printed in escaped form, since many of these inputs are not valid text.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const base::Utf8Sequence got = base::decode_utf8(c.bytes);
    EXPECT_EQ(got.length, c.length);
    // A length of 0 already says there is no sequence, so the code point is not compared then.
    if (c.length != 0) {
      EXPECT_EQ(static_cast<uint32_t>(got.code_point), static_cast<uint32_t>(c.code_point));
    }
  }
}

TEST(Utf8, EncodesAndReplacesWhatUtf8CannotHold) {
  struct Case {
    char32_t code_point;
    std::string want;
  } cases[] = {
      {0, std::string("\0", 1)},
      {'&', "&"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.code_point));
    std::string out = "x";
    // For example 0x20AC splits into 2, 0x02 and 0x2C, and with the marker bits these become E2 82
    // AC. The "x" in front shows that the bytes are appended.
    base::append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.want);
  }
}

TEST(Utf8, SurrogatesAsThreeBytesOnRequest) {
  struct Case {
    char32_t code_point;
    std::string want;
  } cases[] = {
      {0xD800, "\xED\xA0\x80"},   {0xDBFF, "\xED\xAF\xBF"},
      {0xDFFF, "\xED\xBF\xBF"},   {0xD7FF, "\xED\x9F\xBF"},  // not a surrogate: as always
      {0x110000, "\xEF\xBF\xBD"},                            // past Unicode: still replaced
  };
  for (const auto& c : cases) {
    std::string out;
    // 0xD800 splits into 0xD, 0x20 and 0, which gives ED A0 80. The option changes surrogates
    // only, so 0x110000 still comes out as U+FFFD.
    base::append_utf8(out, c.code_point, base::Surrogate::AsThreeBytes);
    EXPECT_EQ(out, c.want) << static_cast<uint32_t>(c.code_point);
    // Such bytes are never well-formed.
    if (c.code_point >= 0xD800 && c.code_point <= 0xDFFF) {
      // After a lead byte of 0xED the decoder allows a second byte up to 0x9F, and surrogates
      // start at 0xA0 there.
      EXPECT_EQ(base::decode_utf8(out).length, 0u);
    }
  }
}

// Every encodable code point decodes back to itself.
TEST(Utf8, EncodeThenDecodeRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // By default a surrogate is written as U+FFFD, so it would not come back as itself.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    base::append_utf8(bytes, cp);
    const base::Utf8Sequence got = base::decode_utf8(bytes);
    // The length must cover all the bytes written, not just a valid front part. ASSERT stops at
    // the first mismatch, where EXPECT could report over a million.
    ASSERT_EQ(got.length, bytes.size()) << static_cast<uint32_t>(cp);
    ASSERT_EQ(got.code_point, cp);
  }
}

}  // namespace
