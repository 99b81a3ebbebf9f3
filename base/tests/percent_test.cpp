/*
 * Runs percent decoding under three settings, refusing bad escapes, reading plus as space and
 * keeping bad escapes, then checks the search for a bad escape and the writing of one. The
 * decoding tables share one helper, which checks both the verdict and the text produced.
 */
#include "base/percent.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
  std::string in;
  bool ok;
  std::string out;  // what was appended, also when refused
};

void expect_decodes(const DecodeCase& c, base::PercentDecoding how) {
  SCOPED_TRACE(c.in);
  // Text already there must survive, which shows that decoding appends, also when it refuses the
  // input.
  std::string out = "pre:";
  EXPECT_EQ(base::percent_decode(c.in, out, how), c.ok);
  EXPECT_EQ(out, "pre:" + c.out);
}

TEST(PercentDecode, RefusingBadEscapes) {
  const DecodeCase cases[] = {
      {"", true, ""},
      {"plain/path", true, "plain/path"},
      {"a%20b", true, "a b"},
      {"%2f%2F", true, "//"},
      {"%00%ff", true, std::string("\0\xFF", 2)},
      {"a+b", true, "a+b"},
      {"%252F", true, "%2F"},  // decoded once
      {"ab%", false, "ab"},
      {"ab%4", false, "ab"},
      {"ab%zz", false, "ab"},
      {"%41%g1", false, "A"},
  };
  // Empty braces leave both options off: plus stays a plus and a bad escape refuses the text.
  for (const auto& c : cases) expect_decodes(c, {});
}

TEST(PercentDecode, FormTextWithPlusAsSpace) {
  const DecodeCase cases[] = {
      {"a+b", true, "a b"},
      {"%2B+", true, "+ "},
      {"++", true, "  "},
      {"x+%", false, "x "},
  };
  // Only a literal plus becomes a space; "%2B+" gives "+ " because a decoded plus is not looked at
  // again.
  for (const auto& c : cases) expect_decodes(c, {.plus_is_space = true});
}

TEST(PercentDecode, KeepingBadEscapes) {
  const DecodeCase cases[] = {
      {"a%20b", true, "a b"},   {"100%", true, "100%"},
      {"%4", true, "%4"},       {"%%41", true, "%A"},  // reading goes on right after a kept '%'
      {"%zz%41", true, "%zzA"}, {"a+b", true, "a+b"},
  };
  for (const auto& c : cases) expect_decodes(c, {.keep_bad_escapes = true});
}

TEST(PercentEscapes, FindsTheFirstBadOneAndWritesUpperCase) {
  struct Case {
    std::string_view in;
    std::optional<size_t> bad;
  } cases[] = {
      {"", std::nullopt}, {"a%20b%7e", std::nullopt},
      {"%", 0},           {"ab%4", 2},
      {"%41%4g", 3},      {"%%41", 0},
      {"%2541%", 5},
  };
  // A good escape is skipped whole: in "%2541%" the search passes "%25" and the plain "41" and
  // reports 5.
  for (const auto& c : cases) EXPECT_EQ(base::find_bad_percent_escape(c.in), c.bad) << c.in;

  std::string out;
  // The length 6 keeps the leading NUL in the string; the last two bytes check values above 0x7F.
  for (char byte : std::string("\0 /\x7F\xAB\xFF", 6)) base::append_percent_escape(out, byte);
  EXPECT_EQ(out, "%00%20%2F%7F%AB%FF");
}

}  // namespace
