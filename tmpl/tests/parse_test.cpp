// Parse errors with the line of the fault, and the name of a template read from a file.
#include <gtest/gtest.h>

#include <string>

#include "tmpl/tests/collect.hpp"
#include "tmpl/tmpl.hpp"

namespace {

using tmpl::test::Collect;

TEST(Parse, ErrorsNameTheTemplateAndTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {"<p>\n{{.}\n</p>", "template: home.zehtml:2: unclosed action"},
      {"{{", "template: home.zehtml:1: unclosed action"},
      {"a\nb\n{{ range . }}", "template: home.zehtml:3: unknown action \"range .\""},
      {"{{.Name}}", "template: home.zehtml:1: unknown action \".Name\""},
      {"{{-.}}", "template: home.zehtml:1: unknown action \"-.\""},
      {"{{ \"a\\\tb\" }}", "template: home.zehtml:1: unknown action \"\\\"a\\\\\\x09b\\\"\""},
      {"{{else if .}}", "template: home.zehtml:1: unknown action \"else if .\""},
      {"{{ }}", "template: home.zehtml:1: empty action"},
      {"{{if}}x{{end}}", "template: home.zehtml:1: missing value for if"},
      {"\n\n{{else}}", "template: home.zehtml:3: {{else}} without {{if}}"},
      {"{{if .}}{{end}}\n{{end}}", "template: home.zehtml:2: {{end}} without {{if}}"},
      {"{{if .}}a{{else}}b\n{{else}}c{{end}}", "template: home.zehtml:2: a second {{else}} in one {{if}}"},
      {"x\n{{if .}}\n{{if .}}{{end}}\n", "template: home.zehtml:2: unclosed {{if}}: no {{end}}"},
      {"{{if .}}{{if .}}\n{{end}}", "template: home.zehtml:1: unclosed {{if}}: no {{end}}"},
      {"a\n{{/* never\nclosed }}", "template: home.zehtml:2: unterminated comment"},
      {"{{/* a */ . }}", "template: home.zehtml:1: comment ends before closing delimiter"},
      {"{{/* a */-}}", "template: home.zehtml:1: comment ends before closing delimiter"},
      // A syntax error after an escaping fault is still a parse error.
      {"<a {{.}}>\n{{end}}", "template: home.zehtml:2: {{end}} without {{if}}"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto page = tmpl::parse("home.zehtml", c.text);
    // Fatal, because the next line reads error(), which only a failed parse has.
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().text, c.error);
  }
}

// Pins the accepted edges of the syntax: }} inside a comment does not end it, actions may stand
// side by side, and a trim marker may be set off by a tab or newline instead of a space. Without
// any white space, as in "{{-.}}", the same action is an error.
TEST(Parse, AcceptsTheWholeLanguage) {
  const char* text =
      "{{/* a comment with }} inside */}}{{- /* trimmed */ -}}\n"
      "{{ if . }}{{ . }}{{ else }}none{{ end }}{{if .}}{{if .}}{{end}}{{end}}\r\n{{-\t.\n-}}";
  auto page = tmpl::parse("a.zehtml", text);
  ASSERT_TRUE(page.ok()) << page.error().text;
  EXPECT_EQ(page->name(), "a.zehtml");
}

TEST(Parse, FindsTheActionAfterSingleBracesAtEveryPlace) {
  // Text with a single '{' at every other byte (as a style sheet has a few), then the action,
  // at every place of two wide blocks and past them.
  for (size_t before = 0; before <= 140; ++before) {
    std::string text;
    for (size_t i = 0; i < before; ++i) text += i % 2 == 0 ? 'a' : '{';
    // Even lengths would end in '{', and "a{" before "{{.}}" gives three braces in a row, so the
    // action could open one byte early. With the last byte changed, a length of 4 gives "a{aa".
    if (!text.empty() && text.back() == '{') text.back() = 'a';
    // Copied before the action is appended. 'D' is the data, which escaping leaves as it is, and
    // "{z" shows that a single brace after the last action stays text too.
    const std::string expected = text + "D{z";
    text += "{{.}}{z";
    auto page = tmpl::parse("t", text);
    ASSERT_TRUE(page.ok()) << before << ": " << page.error().text;
    Collect out;
    ASSERT_TRUE(tmpl::render(*page, out, "D").ok());
    EXPECT_EQ(out.text, expected) << before;
  }
}

TEST(ParseFileText, NamesTheTemplateAfterTheFilesBaseName) {
  const char* paths[] = {"home.zehtml", "site/home.zehtml", "/etc/lunch-menu/home.zehtml"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto page = tmpl::parse_file_text(path, "<p>{{.}}</p>");
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_EQ(page->name(), "home.zehtml");
    Collect out;
    ASSERT_TRUE(tmpl::render(*page, out, "a<b").ok());
    EXPECT_EQ(out.text, "<p>a&lt;b</p>");

    auto broken = tmpl::parse_file_text(path, "<p>\n\n{{ foo }}</p>");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().text, "template: home.zehtml:3: unknown action \"foo\"");
  }
}

TEST(ParseFileText, KeepsLargeAndEmptyTextsWhole) {
  std::string big(3 << 20, 'x');
  big += "{{.}}";
  // The text is handed over here, so the size check below works from the constant and not from
  // big: 3145728 bytes of 'x' plus one byte for the insert.
  auto page = tmpl::parse_file_text("big.zehtml", std::move(big));
  ASSERT_TRUE(page.ok()) << page.error().text;
  Collect out;
  ASSERT_TRUE(tmpl::render(*page, out, "y").ok());
  EXPECT_EQ(out.text.size(), (3u << 20) + 1);
  EXPECT_EQ(out.text.back(), 'y');

  // An empty text is a valid template that writes nothing, even when there is data.
  auto empty = tmpl::parse_file_text("empty.zehtml", "");
  ASSERT_TRUE(empty.ok());
  Collect none;
  ASSERT_TRUE(tmpl::render(*empty, none, "y").ok());
  EXPECT_EQ(none.text, "");
}

}  // namespace
