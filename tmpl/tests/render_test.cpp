// Rendering: {{if}} branches and their contexts, trim markers, escaping errors found
// before any output, a Writer that fails, and the page template that ships.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/file.hpp"
#include "tmpl/tests/collect.hpp"
#include "tmpl/tmpl.hpp"

namespace {

using tmpl::test::Collect;

// Takes `room` bytes, then fails every write.
struct FailAfter final : tmpl::Writer {
  explicit FailAfter(size_t room) : room(room) {}
  // The budget for all writes together, not for each one.
  size_t room;
  // Holds what was accepted and never grows past room, so the subtraction in write() cannot wrap.
  std::string text;
  // Stays 0 as long as the renderer makes no further call once write() has returned false.
  size_t calls_after_failure = 0;
  bool failed = false;
  bool write(std::string_view bytes) override {
    if (failed) ++calls_after_failure;
    // A write that fills the room exactly still succeeds; only the byte after it fails.
    if (text.size() + bytes.size() > room) {
      // Keeps the part that fits, so the text is an exact prefix of the page whatever pieces it
      // arrives in: with room 2, a first piece "<p>" leaves "<p".
      text += bytes.substr(0, room - text.size());
      failed = true;
      return false;
    }
    text += bytes;
    return true;
  }
};

// Folds every outcome into one string, so a table row needs a single comparison. A failure comes
// back with a "parse: " or "render: " prefix, the latter with the output so far in brackets, and
// shows up in the mismatch message.
std::string render(const std::string& text, std::string_view data) {
  auto page = tmpl::parse("t", text);
  if (!page) return "parse: " + page.error().text;
  Collect out;
  const base::Status done = tmpl::render(*page, out, data);
  if (!done) return "render: " + done.error().text + " [" + out.text + "]";
  return out.text;
}

// Empty data takes the {{else}} branch, at every depth: the nested row gives "[abd]" for "x" and
// "[egh]" for "". Trim markers on {{if}}, {{else}} and {{end}} cut the text beside them too: in
// the last trim row the newline after 'a', the white space around 'f' and the final newline all
// go, leaving "af".
TEST(Render, IfElseNestingAndTrimMarkers) {
  struct Case {
    const char* text;
    const char* data;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"{{if .}}yes {{.}}{{else}}no{{end}}", "x", "yes x"},
      {"{{if .}}yes {{.}}{{else}}no{{end}}", "", "no"},
      {"[{{if .}}only{{end}}]", "", "[]"},
      {"[{{if .}}a{{if .}}b{{else}}c{{end}}d{{else}}e{{if .}}f{{else}}g{{end}}h{{end}}]", "x", "[abd]"},
      {"[{{if .}}a{{if .}}b{{else}}c{{end}}d{{else}}e{{if .}}f{{else}}g{{end}}h{{end}}]", "", "[egh]"},
      {"<a href=\"/m{{if .}}/{{.}}{{end}}\">", "fish", "<a href=\"/m/fish\">"},
      {"<p class=\"{{if .}}full{{else}}empty{{end}}\" {{if .}}title=\"{{.}}\"{{end}}>", "", "<p class=\"empty\" >"},
      {"<script>var m = {{if .}}{{.}}{{else}}null{{end}};</script>", "a'b", "<script>var m = \"a\\u0027b\";</script>"},
      {"<a title={{if .}}x{{else}}y{{end}} href={{.}}>", "/z", "<a title=x href=/z>"},
      // Trim markers drop all white space on their side, and only there.
      {"a  \n {{- . -}} \r\n\t b", "X", "aXb"},
      {"a {{- .}} b", "X", "aX b"},
      {"a {{. -}} b", "X", "a Xb"},
      {"<p>\n  {{- if .}}\n  {{.}}\n  {{- end}}\n</p>", "X", "<p>\n  X\n</p>"},
      {"a {{- /* gone */ -}} b", "", "ab"},
      {"a{{/* x */}}b", "", "ab"},
      {"a\n{{- if .}}t{{else -}}\n f {{- end -}}\n", "", "af"},
      // A {{.}} inside an HTML comment goes with the comment.
      {"<!-- {{if .}}{{.}}{{end}} -->x", "y", "x"},
      // So does a comment after the last action, which is read as closely as any.
      {"{{.}}a<!-- b -->c<p title='<!--'>", "X", "Xac<p title='<!--'>"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The data is part of the trace because several rows share one template text and differ only
    // in the data.
    SCOPED_TRACE(std::string(c.text) + " with \"" + c.data + "\"");
    EXPECT_EQ(render(c.text, c.data), c.expected);
  }
}

// These templates are well formed as far as the actions go, so parse() succeeds and render()
// returns the error. Many rows put plain text before the fault, such as "<p>ok</p>"; a renderer
// that met the fault only while writing would already have sent that text. Where branches
// disagree, the line is that of the {{if}}.
TEST(Render, EscapingErrorsComeBeforeAnyOutput) {
  struct Case {
    const char* text;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {"<p>text</p>\n{{if .}}<a href=\"{{end}}\">", "template: t:2: the branches of {{if}} end in different contexts: a URL in a double-quoted attribute value and element text"},
      {"<p>\n{{if .}}<b>{{else}}<script>{{end}}", "template: t:2: the branches of {{if}} end in different contexts: element text and script"},
      {"<p title=\"{{if .}}\"{{end}}\">", "template: t:1: the branches of {{if}} end in different contexts: a tag and text in a double-quoted attribute value"},
      {"<p>ok</p><a {{.}}>", "template: t:1: {{.}} where an attribute name stands"},
      {"<p>ok</p>\n<a x={{.}} {{.}}>", "template: t:2: {{.}} where an attribute name stands"},
      {"<{{.}}>", "template: t:1: an action inside a tag name"},
      {"</{{if .}}b{{end}}>", "template: t:1: an action inside a tag name"},
      {"<a on{{.}}=x>", "template: t:1: an action inside an attribute name"},
      {"<p {{if .}}class=x{{else}}hidden{{end}}>", "template: t:1: an action inside an attribute name"},
      {"<iframe srcdoc=\"{{.}}\">", "template: t:1: {{.}} in an attribute whose value is HTML"},
      {"<a href=\"/m{{if .}}?q{{end}}{{.}}\">", "template: t:1: {{.}} in a URL whose part (path or query) depends on an {{if}}"},
      {"<script>x = a{{if .}}+{{end}} /y/</script>", "template: t:1: '/' after an {{if}} that decides whether it starts a regular expression"},
      {"<script>x = 2 /{{if .}}/ 1{{end}}</script>", "template: t:1: an action right after a '/', '\\', '$' or '*' whose meaning depends on what follows"},
      {"<a onclick=\"f('&{{.}}')\">", "template: t:1: an action inside a character reference"},
      {"<title></titl{{.}}", "template: t:1: an action right after what may begin the element's end tag or \"<!--\""},
      {"<script>\n\nx = `${a}`</script>", "template: t:3: '${' in a script template literal is not supported"},
      {"<script>\n<!--</script>", "template: t:2: '<!--' inside a script element is not supported"},
      // After the last action too, whatever way the script comes in.
      {"{{.}}<SCRIPT>x = `${a}`</script>", "template: t:1: '${' in a script template literal is not supported"},
      {"{{.}}<a x='1'OnClick=\"`${\">", "template: t:1: '${' in a script template literal is not supported"},
      {"{{.}}<a/onclick=\"`${\">", "template: t:1: '${' in a script template literal is not supported"},
      {"{{.}}<a x:onclick=\"`${\">", "template: t:1: '${' in a script template literal is not supported"},
      {"{{.}}<a\n onclick=`${>", "template: t:2: '${' in a script template literal is not supported"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto page = tmpl::parse("t", c.text);
    ASSERT_TRUE(page.ok()) << "an escaping error is not a parse error: " << page.error().text;
    Collect out;
    const base::Status done = tmpl::render(*page, out, "data");
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text, c.error);
    // Counts calls and not bytes, so even an empty write before the error would fail the test.
    EXPECT_EQ(out.writes, 0u);
  }
}

// Cuts the output at chosen places: before the first byte, inside "<p>", right after it, in the
// middle of the first insert, right after that insert (3 + 3000 = 3003), and one byte short of the
// end. Each time the renderer must report the failure and leave exactly the page's first bytes
// behind.
TEST(Render, StopsWhereTheWriterFails) {
  const std::string text = "<p>{{.}}</p>{{if .}}<b>{{.}}</b>{{end}}<i>{{.}}</i>";
  const std::string data(3000, 'x');  // more than one buffer of escaped output
  // The full page is the yardstick for every cut. Escaping leaves 'x' alone, so it has three
  // inserts of 3000 bytes and 21 bytes of tags, 9021 in all.
  const std::string whole = render(text, data);
  for (size_t room :
       {size_t(0), size_t(2), size_t(3), size_t(1500), size_t(3003), whole.size() - 1}) {
    SCOPED_TRACE(room);
    auto page = tmpl::parse("t", text);
    ASSERT_TRUE(page.ok());
    FailAfter out(room);
    const base::Status done = tmpl::render(*page, out, data);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text, "template: t: output failed");
    EXPECT_EQ(out.text, whole.substr(0, room));
    EXPECT_EQ(out.calls_after_failure, 0u);
  }
  // The counterpart of the last cut: with room for exactly the whole page, rendering succeeds.
  FailAfter enough(whole.size());
  auto page = tmpl::parse("t", text);
  EXPECT_TRUE(tmpl::render(*page, enough, data).ok());
}

TEST(Render, DataWithoutBytesInEveryLanguage) {
  // A view of no bytes may point nowhere; every escaper takes it as the empty text.
  const char* pages[] = {"<p>{{.}}</p>", "<a title={{.}}>", "<a href=\"{{.}}\">",
                         "<script>x={{.}}</script>", "<style>p{color:{{.}}}</style>"};
  for (const char* text : pages) {
    SCOPED_TRACE(text);
    auto page = tmpl::parse("t", text);
    ASSERT_TRUE(page.ok()) << page.error().text;
    Collect none, empty;
    // A default string_view has a null pointer, while "" points at a real byte; both have length
    // 0.
    ASSERT_TRUE(tmpl::render(*page, none, std::string_view()).ok());
    ASSERT_TRUE(tmpl::render(*page, empty, "").ok());
    // The two outputs are compared with each other and not with fixed text, so this test does not
    // pin what empty data looks like in each language.
    EXPECT_EQ(none.text, empty.text);
  }
}

TEST(Render, TemplatesMoveAndRenderAgain) {
  auto parsed = tmpl::parse("t", "<p>{{.}}</p>");
  ASSERT_TRUE(parsed.ok());
  // Moves the template out of the result and then on once more; from here on only the last owner,
  // other, may be used.
  tmpl::Template page = std::move(parsed.value());
  tmpl::Template other = std::move(page);
  EXPECT_EQ(other.name(), "t");
  Collect a, b;
  EXPECT_TRUE(tmpl::render(other, a, "1").ok());
  // Rendering takes the template as const, so a second run must show its own data and nothing left
  // from the first.
  EXPECT_TRUE(tmpl::render(other, b, "2").ok());
  EXPECT_EQ(a.text + b.text, "<p>1</p><p>2</p>");
}

TEST(Render, TheShippedPageTemplate) {
  auto text = base::read_file(TMPL_HOME_TEMPLATE);
  // The skip returns from the test, so the text is not read from a failed result below.
  if (!text) GTEST_SKIP() << "no page template: " << text.error().text;
  auto page = tmpl::parse_file_text(TMPL_HOME_TEMPLATE, std::move(*text));
  ASSERT_TRUE(page.ok()) << page.error().text;
  EXPECT_EQ(page->name(), "home.zehtml");

  Collect empty;
  ASSERT_TRUE(tmpl::render(*page, empty, "").ok());
  EXPECT_TRUE(empty.text.starts_with("<!DOCTYPE html>"));
  Collect menu;
  const base::Status done =
      tmpl::render(*page, menu, "Fish & chips\n<b onclick=\"x\">Pudding</b>\xff");
  ASSERT_TRUE(done.ok()) << done.error().text;
  // The '>' before and '<' after show that the data fills its element with nothing added around
  // it. Quotes become &#34;, while the newline and the byte \xff, which is not UTF-8, pass through
  // unchanged.
  EXPECT_NE(
      menu.text.find(">Fish &amp; chips\n&lt;b onclick=&#34;x&#34;&gt;Pudding&lt;/b&gt;\xff<"),
      std::string::npos);
  // The data has neither "{{" nor "<!--", so a match here or below could only come from the
  // template's own text.
  EXPECT_EQ(menu.text.find("{{"), std::string::npos);
  EXPECT_EQ(menu.text.find("<!--"), std::string::npos);
}

}  // namespace
