// Quoting inside error texts: every byte that is not printable UTF-8 shows as an escape.
#include "fetch/quote.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"", R"("")"},
      {"abc /?#%", R"("abc /?#%")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      // Bytes that are not valid UTF-8: stray, overlong, surrogate, cut short, above U+10FFFF.
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"a\xe4\xb8", R"("a\xe4\xb8")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      // Printable characters outside ASCII stay as they are.
      {"Grüße 中 😀 ́", "\"Grüße 中 😀 ́\""},
      // Not printable: C1 control, no-break space, format characters, line separator,
      // unassigned, private use, and one above U+FFFF.
      {"\u0085", R"("\u0085")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u00ad\u200b", R"("\u00ad\u200b")"},
      {"\u2028", R"("\u2028")"},
      {"\u0378", R"("\u0378")"},
      {"\ue000", R"("\ue000")"},
      {"\U000e0001", R"("\U000e0001")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fetch::quote(c.text), c.quoted);
  }
}

TEST(Quote, AddressErrorShape) {
  EXPECT_EQ(fetch::address_error("Get", "http://h/a\tb", "cause"), R"(Get "http://h/a\tb": cause)");
}

}  // namespace
