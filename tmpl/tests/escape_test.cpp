// Escaping by context: hostile data in every context, with the exact output, and where the
// context allows it a check that the output reads back as the data.
#include <gtest/gtest.h>

#include <string>

#include "tmpl/tests/collect.hpp"
#include "tmpl/tests/read_back.hpp"
#include "tmpl/tmpl.hpp"

namespace {

using namespace tmpl::test;

// Holds an end tag, a tag with an unquoted attribute, a space, '/', '=', '&' and both quotes, so
// that one string exercises the escaping of text, attributes, URLs, scripts and styles.
const std::string hostile = "</script><b onmouseover=x>&\"'";
// What becomes of the ':' depends on the place: at the start of a URL the whole value gives way to
// "#unsafe", in a path the colon stays, and in a query it becomes %3A.
const std::string js_url = "javascript:alert(1)";
// The parentheses matter here: a bare style value with them is replaced by `unsafe`, a URL encodes
// them as %28 and %29, and a regular expression gets a backslash before them.
const std::string css_expression = "expression(alert(1))";
// U+2028 and U+2029 are line terminators in JavaScript but ordinary characters in HTML, so element
// text keeps them and script output must not.
const std::string separators = "a\u2028b\u2029c";
const std::string newlines = "one\ntwo\r\nthree";
// 0xff begins no UTF-8 sequence, and 0xc3 wants a continuation byte but is followed by '('. Script
// and CSS output therefore show two replacement characters, while HTML text keeps both bytes and a
// URL writes %FF%C3.
const std::string invalid_utf8 = "a\xff\xc3(b";
// The length is given because the constructor from a plain literal would stop at the NUL and leave
// just "a".
const std::string with_nul("a\0b", 3);

// How the inserted text reads back: none (a placeholder, or dropped), as HTML text, as a
// URL in HTML, as a script literal (quoted or not, in HTML or not), as a CSS string.
enum class ReadBack { None, Html, Url, JsQuoted, JsQuotedInHtml, Js, JsInHtml, CssString };

// A page must contain {{.}}, since inserted() cuts the page there to find the output that belongs
// to the data.
struct Case {
  const char* page;
  std::string data;
  // Compared as a C string, so it can't hold a NUL itself. None is needed: the contexts tested
  // with NUL data write it as a reference, a percent code or an escape.
  const char* expected;
  // None also fits output that is deliberately not the data, such as "#unsafe" or the (?:) written
  // for an empty regular expression, which would otherwise turn the literal into a // comment.
  ReadBack read_back;
};

// clang-format off
const Case cases[] = {
    // Element text: markup characters become references; spaces and line breaks stay.
    {"<p>{{.}}</p>", hostile, "<p>&lt;/script&gt;&lt;b onmouseover=x&gt;&amp;&#34;&#39;</p>", ReadBack::Html},
    {"<p>{{.}}</p>", newlines, "<p>one\ntwo\r\nthree</p>", ReadBack::Html},
    {"<p>{{.}}</p>", separators, "<p>a\u2028b\u2029c</p>", ReadBack::Html},
    {"<p>{{.}}</p>", invalid_utf8, "<p>a\xff\xc3(b</p>", ReadBack::Html},
    {"<p>{{.}}</p>", with_nul, "<p>a&#xfffd;b</p>", ReadBack::Html},
    {"<p>{{.}}</p>", js_url, "<p>javascript:alert(1)</p>", ReadBack::Html},
    // RCDATA.
    {"<title>{{.}}</title>", hostile, "<title>&lt;/script&gt;&lt;b onmouseover=x&gt;&amp;&#34;&#39;</title>", ReadBack::Html},
    {"<textarea>{{.}}</textarea>", newlines, "<textarea>one\ntwo\r\nthree</textarea>", ReadBack::Html},
    // Attribute values, quoted and not.
    {"<a title=\"{{.}}\">", hostile, "<a title=\"&lt;/script&gt;&lt;b onmouseover=x&gt;&amp;&#34;&#39;\">", ReadBack::Html},
    {"<a title='{{.}}'>", with_nul, "<a title='a&#xfffd;b'>", ReadBack::Html},
    {"<a title={{.}}>", hostile, "<a title=&lt;/script&gt;&lt;b&#32;onmouseover&#61;x&gt;&amp;&#34;&#39;>", ReadBack::Html},
    {"<a title={{.}}>", newlines, "<a title=one&#10;two&#13;&#10;three>", ReadBack::Html},
    {"<a title={{.}}>", invalid_utf8, "<a title=a\xff\xc3(b>", ReadBack::Html},
    // URLs: a scheme at the start is checked; then percent-encoding by part.
    {"<a href=\"{{.}}\">", hostile, "<a href=\"%3C/script%3E%3Cb%20onmouseover=x%3E&amp;%22%27\">", ReadBack::Url},
    {"<a href=\"{{.}}\">", js_url, "<a href=\"#unsafe\">", ReadBack::None},
    {"<a href=\"{{.}}\">", "\t JaVa\nScRiPt:alert(1)", "<a href=\"#unsafe\">", ReadBack::None},
    {"<a href=\"{{.}}\">", "https://example.org/a b?c=d&e", "<a href=\"https://example.org/a%20b?c=d&amp;e\">", ReadBack::Url},
    {"<a href=\"{{.}}\">", css_expression, "<a href=\"expression%28alert%281%29%29\">", ReadBack::Url},
    {"<a href=\"{{.}}\">", newlines, "<a href=\"one%0Atwo%0D%0Athree\">", ReadBack::Url},
    {"<a href=\"{{.}}\">", invalid_utf8, "<a href=\"a%FF%C3%28b\">", ReadBack::Url},
    {"<a href=\"{{.}}\">", with_nul, "<a href=\"a%00b\">", ReadBack::Url},
    {"<a href={{.}}>", hostile, "<a href=%3C/script%3E%3Cb%20onmouseover&#61;x%3E&amp;%22%27>", ReadBack::Url},
    {"<a href={{.}}>", js_url, "<a href=#unsafe>", ReadBack::None},
    {"<a href='x{{.}}'>", "script:alert(1)", "<a href='xscript%3Aalert%281%29'>", ReadBack::Url},
    {"<a href=\"/menu/{{.}}\">", js_url, "<a href=\"/menu/javascript:alert%281%29\">", ReadBack::Url},
    {"<a href=\"/menu/{{.}}\">", separators, "<a href=\"/menu/a%E2%80%A8b%E2%80%A9c\">", ReadBack::Url},
    {"<a href=\"/m?d={{.}}\">", hostile, "<a href=\"/m?d=%3C%2Fscript%3E%3Cb%20onmouseover%3Dx%3E%26%22%27\">", ReadBack::Url},
    {"<a href=\"/m?d={{.}}\">", js_url, "<a href=\"/m?d=javascript%3Aalert%281%29\">", ReadBack::Url},
    {"<img src=\"{{.}}\">", js_url, "<img src=\"#unsafe\">", ReadBack::None},
    {"<form action=\"{{.}}\">", "mailto:cook@school.example", "<form action=\"mailto:cook@school.example\">", ReadBack::Url},
    // Script: a string literal outside strings, string content inside them.
    {"<script>var m = {{.}};</script>", hostile, "<script>var m = \"\\u003c\\/script\\u003e\\u003cb onmouseover=x\\u003e\\u0026\\u0022\\u0027\";</script>", ReadBack::JsQuoted},
    {"<script>var m = {{.}};</script>", separators, "<script>var m = \"a\\u2028b\\u2029c\";</script>", ReadBack::JsQuoted},
    {"<script>var m = {{.}};</script>", newlines, "<script>var m = \"one\\u000atwo\\u000d\\u000athree\";</script>", ReadBack::JsQuoted},
    {"<script>var m = {{.}};</script>", invalid_utf8, "<script>var m = \"a\\ufffd\\ufffd(b\";</script>", ReadBack::JsQuoted},
    {"<script>var m = {{.}};</script>", with_nul, "<script>var m = \"a\\u0000b\";</script>", ReadBack::JsQuoted},
    {"<script>var m = '{{.}}';</script>", hostile, "<script>var m = '\\u003c\\/script\\u003e\\u003cb onmouseover=x\\u003e\\u0026\\u0022\\u0027';</script>", ReadBack::Js},
    {"<script>var m = \"{{.}}\";</script>", "\\\"", "<script>var m = \"\\\\\\u0022\";</script>", ReadBack::Js},
    {"<script>var t = `{{.}}`;</script>", "${x}`", "<script>var t = `$\\u007bx}\\u0060`;</script>", ReadBack::Js},
    {"<script>var r = /{{.}}/;</script>", css_expression, "<script>var r = /expression\\(alert\\(1\\)\\)/;</script>", ReadBack::Js},
    {"<script>var r = /{{.}}/;</script>", "", "<script>var r = /(?:)/;</script>", ReadBack::None},
    {"<script>// {{.}}\nx</script>", newlines, "<script>// \nx</script>", ReadBack::None},
    {"<a onclick=\"f({{.}})\">", hostile, "<a onclick=\"f(&#34;\\u003c\\/script\\u003e\\u003cb onmouseover=x\\u003e\\u0026\\u0022\\u0027&#34;)\">", ReadBack::JsQuotedInHtml},
    {"<a onclick=\"f('{{.}}')\">", separators, "<a onclick=\"f('a\\u2028b\\u2029c')\">", ReadBack::JsInHtml},
    {"<a onclick=f({{.}})>", "a b", "<a onclick=f(&#34;a&#32;b&#34;)>", ReadBack::JsQuotedInHtml},
    // Style: one harmless value outside strings, CSS escapes inside them.
    {"<style>p { color: {{.}} }</style>", css_expression, "<style>p { color: unsafe }</style>", ReadBack::None},
    {"<style>p { color: {{.}} }</style>", hostile, "<style>p { color: unsafe }</style>", ReadBack::None},
    {"<style>p { color: {{.}} }</style>", "#2f7d4f", "<style>p { color: #2f7d4f }</style>", ReadBack::Html},
    {"<p style=\"color: {{.}}\">", "red;background:url(x)", "<p style=\"color: unsafe\">", ReadBack::None},
    {"<style>p { content: \"{{.}}\" }</style>", hostile, "<style>p { content: \"\\3c \\2f script\\3e \\3c b onmouseover\\3d x\\3e \\26 \\22 \\27 \" }</style>", ReadBack::CssString},
    {"<style>p { content: \"{{.}}\" }</style>", newlines, "<style>p { content: \"one\\a two\\d \\a three\" }</style>", ReadBack::CssString},
    {"<style>p { content: \"{{.}}\" }</style>", invalid_utf8, "<style>p { content: \"a\\fffd \\fffd \\28 b\" }</style>", ReadBack::CssString},
    {"<style>p { content: '{{.}}' }</style>", with_nul, "<style>p { content: 'a\\fffd b' }</style>", ReadBack::CssString},
    {"<style>p { background: url({{.}}) }</style>", js_url, "<style>p { background: url(#unsafe) }</style>", ReadBack::None},
    {"<style>p { background: url({{.}}) }</style>", "a b)", "<style>p { background: url(a%20b%29) }</style>", ReadBack::Url},
    {"<p style=\"background: url('{{.}}')\">", hostile, "<p style=\"background: url('%3C/script%3E%3Cb%20onmouseover=x%3E&amp;%22%27')\">", ReadBack::Url},
    // HTML comments of the template are dropped, and what is inserted in them.
    {"a<!-- {{.}} -->b", hostile, "ab", ReadBack::None},
};
// clang-format on

// The inserted part of the output: what lies between the page's text before and after
// the one {{.}}.
std::string inserted(std::string_view page, std::string_view output) {
  // The 5 added to `at` is the length of "{{.}}". For the page <p>{{.}}</p> and the output
  // <p>a&amp;b</p>, `before` has 3 bytes and `after` 4, so 14 - 3 - 4 = 7 bytes are left: a&amp;b.
  const size_t at = page.find("{{.}}");
  const std::string_view before = page.substr(0, at), after = page.substr(at + 5);
  // The marker makes the caller's comparison fail with a readable text. The page whose {{.}}
  // stands in an HTML comment ends here too, as the comment is gone from the output; its
  // ReadBack::None leaves the marker unused.
  if (!output.starts_with(before) || !output.ends_with(after)) return "<page text changed>";
  return std::string(output.substr(before.size(), output.size() - before.size() - after.size()));
}

std::string strip_quotes(std::string s) {
  // The size is tested first because front() and back() need at least one byte, and because a lone
  // quote would otherwise pass as both ends.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return "<not quoted>";
  return s.substr(1, s.size() - 2);
}

// Two checks for each case: the output must match byte for byte, and decoding the inserted part
// must give the data back. The second one guards the table itself, since an expected text written
// down wrongly would satisfy the first.
TEST(Escaping, EveryContextWithHostileData) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("page: ") + c.page + "\ndata: " + c.data);
    auto page = tmpl::parse("t", c.page);
    // ASSERT leaves the whole test, so a page that doesn't parse also keeps the later cases from
    // running; the trace names the page.
    ASSERT_TRUE(page.ok()) << page.error().text;
    Collect out;
    const base::Status rendered = tmpl::render(*page, out, c.data);
    // Collect takes every write, so a failure here points to the page or its escaping and not to
    // the output.
    ASSERT_TRUE(rendered.ok()) << rendered.error().text;
    // EXPECT lets the case go on, so when the bytes differ the read-back below still tells whether
    // they mean the same data.
    EXPECT_EQ(out.text, c.expected);

    const std::string part = inserted(c.page, out.text);
    switch (c.read_back) {
      case ReadBack::None:
        break;
      case ReadBack::Html:
        // HTML output keeps invalid UTF-8 as it is, so the decoded text needs the browser's
        // reading as much as the data does. Script and CSS output already carry replacement
        // characters, and there the data alone goes through it.
        EXPECT_EQ(as_browser_reads(decode_html(part), true), as_browser_reads(c.data, true));
        break;
      case ReadBack::Url:
        // Compared with the raw data, since percent-encoding loses no byte, not even NUL or 0xff.
        // References are undone first because markup escaping was applied last: in d&amp;e the URL
        // itself holds d&e.
        EXPECT_EQ(decode_percent(decode_html(part)), c.data);
        break;
      case ReadBack::JsQuoted:
        // No HTML decoding here: a script element's content is raw text, in which a browser
        // resolves no character references.
        EXPECT_EQ(decode_js(strip_quotes(part)), as_browser_reads(c.data, false));
        break;
      case ReadBack::JsQuotedInHtml:
        // Decoding runs from the outside in. For the data "a b" in an unquoted onclick,
        // &#34;a&#32;b&#34; first becomes a quoted literal, then the quotes come off, then the
        // escapes are read. Stripping first would find no quotes.
        EXPECT_EQ(decode_js(strip_quotes(decode_html(part))), as_browser_reads(c.data, false));
        break;
      case ReadBack::Js:
        EXPECT_EQ(decode_js(part), as_browser_reads(c.data, false));
        break;
      case ReadBack::JsInHtml:
        // The quotes around this insert belong to the page, so there are none to strip.
        EXPECT_EQ(decode_js(decode_html(part)), as_browser_reads(c.data, false));
        break;
      case ReadBack::CssString:
        // The space after a CSS escape belongs to the escape. In \3c b it keeps the b, a hex
        // digit, from being read as part of the code point.
        EXPECT_EQ(decode_css(part), as_browser_reads(c.data, true));
        break;
    }
  }
}

// The markup escaping of text and attribute values, byte by byte as a plain reading does it,
// with every byte at every place of a block and more data than the output buffer holds.
TEST(Escaping, MarkupOfEveryByteAtEveryPlace) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += char(b);
  // Builds the expected text with a plain switch, sharing neither the reference table nor the
  // block code of Sink::put, so that a mistake there can't hide here.
  const auto escaped = [](std::string_view data, bool unquoted) {
    std::string out;
    for (const char ch : data) {
      switch (ch) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&#34;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '\0':
          out += "&#xfffd;";
          break;
        case '\t':
          out += unquoted ? "&#9;" : "\t";
          break;
        case '\n':
          out += unquoted ? "&#10;" : "\n";
          break;
        case '\f':
          out += unquoted ? "&#12;" : "\f";
          break;
        case '\r':
          out += unquoted ? "&#13;" : "\r";
          break;
        case ' ':
          out += unquoted ? "&#32;" : " ";
          break;
        case '=':
          out += unquoted ? "&#61;" : "=";
          break;
        case '`':
          out += unquoted ? "&#96;" : "`";
          break;
        // Control bytes such as \v end up here even for unquoted values. The block scan flags them
        // along with white space, and Sink::put has to pass over them.
        default:
          out += ch;
      }
    }
    return out;
  };
  struct Place {
    const char* page;
    bool unquoted;
  };
  // The first two places call for the same escaping, the third for the longer list of an unquoted
  // value.
  for (const Place place : {Place{"<p>{{.}}</p>", false}, Place{"<p title=\"{{.}}\">", false},
                            Place{"<p title={{.}}>", true}}) {
    SCOPED_TRACE(place.page);
    auto page = tmpl::parse("t", place.page);
    ASSERT_TRUE(page.ok()) << page.error().text;
    // 256 is a multiple of 16, so the three copies put a byte at the same place of a block and
    // only the shift moves it: '&', byte 38, stands at place 6 without a shift and at 7 with one.
    // The shift also sets how many bytes are left after the last whole block, from none to
    // fifteen.
    for (size_t shift = 0; shift < 17; ++shift) {
      const std::string data = std::string(shift, 'x') + every_byte + every_byte + every_byte;
      Collect out;
      ASSERT_TRUE(tmpl::render(*page, out, data).ok());
      EXPECT_EQ(inserted(place.page, out.text), escaped(data, place.unquoted)) << shift;
    }
  }
}

// Escaped script output never holds what could end the script, a string, or the line.
TEST(Escaping, ScriptOutputHasNoBreakingBytes) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += char(b);
  // Added whole because the single bytes above never form them: in rising order, no lead byte is
  // followed by a continuation byte.
  every_byte += "\u2028\u2029";
  struct Place {
    const char* page;
    bool quoted;  // the output is a whole string literal
  };
  for (const Place place :
       {Place{"<script>x={{.}}</script>", true}, Place{"<script>x='{{.}}'</script>", false},
        Place{"<script>x=`{{.}}`</script>", false}, Place{"<script>x=/{{.}}/</script>", false}}) {
    SCOPED_TRACE(place.page);
    auto parsed = tmpl::parse("t", place.page);
    ASSERT_TRUE(parsed.ok());
    Collect out;
    ASSERT_TRUE(tmpl::render(*parsed, out, every_byte).ok());
    const std::string part = inserted(place.page, out.text);
    // The literal's own quotes must go, or the search for '"' would find them. If they are
    // missing, the "<not quoted>" marker contains '<' and fails the search as well.
    const std::string content = place.quoted ? strip_quotes(part) : part;
    for (const char* bad : {"<", ">", "&", "'", "\"", "`", "\n", "\r", "\u2028", "\u2029", "${"})
      EXPECT_EQ(content.find(bad), std::string::npos) << "found " << bad;
    // Without this check, an escaper that simply dropped the bytes above would pass.
    EXPECT_EQ(decode_js(content), as_browser_reads(every_byte, false));
  }
}

}  // namespace
