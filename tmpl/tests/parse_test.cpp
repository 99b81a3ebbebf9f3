// Parse errors with the line of the fault, and loading a template file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tmpl/tests/collect.hpp"
#include "tmpl/tmpl.hpp"

namespace {

using tmpl::test::Collect;

// Checks parse errors word for word, and then that templates load from disk. Each faulty template
// in the table is parsed under the same name, and the message must give the line, counted from 1,
// where the faulty action, comment or {{if}} begins. The Load tests share a fixture that gives
// them a temporary directory, where they write a file and pass its path to load_file(). Two of
// them also render the result, to prove that the file's content arrived.
TEST(Parse, ErrorsNameTheTemplateAndTheLine) {
  struct Case {
    const char* text;
    // The whole message. A quoted action is shown without its outer spaces, with quotes and
    // backslashes escaped and a tab written as \x09.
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
    // Must come before error() is read, and ends the whole test if a faulty template parses.
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().text, c.error);
  }
}

TEST(Parse, AcceptsTheWholeLanguage) {
  // Covers "}}" inside a comment, nested and empty branches, and CRLF between actions. The last
  // action has a tab after its trim marker: white space is required there, as "{{-.}}" is an error
  // in the table above.
  const char* text =
      "{{/* a comment with }} inside */}}{{- /* trimmed */ -}}\n"
      "{{ if . }}{{ . }}{{ else }}none{{ end }}{{if .}}{{if .}}{{end}}{{end}}\r\n{{-\t.\n-}}";
  auto page = tmpl::parse("a.zehtml", text);
  ASSERT_TRUE(page.ok()) << page.error().text;
  EXPECT_EQ(page->name(), "a.zehtml");
}

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart. Tests within one process reuse the
    // path, so each relies on TearDown having emptied it.
    dir_ =
        std::filesystem::temp_directory_path() / ("tmpl_load_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Also removes the file with mode 0, since deleting depends on the directory's permissions and
  // not on the file's.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the caller loads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(Load, NamesTheTemplateAfterTheFilesBaseName) {
  const std::string path = write_file("home.zehtml", "<p>{{.}}</p>");
  auto page = tmpl::load_file(path);
  ASSERT_TRUE(page.ok()) << page.error().text;
  EXPECT_EQ(page->name(), "home.zehtml");
  Collect out;
  ASSERT_TRUE(tmpl::render(*page, out, "a<b").ok());
  EXPECT_EQ(out.text, "<p>a&lt;b</p>");
}

TEST_F(Load, ReadsLargeAndEmptyFilesWhole) {
  std::string big(3 << 20, 'x');
  // The insert stands at the very end, so a file read only in part would lose it.
  big += "{{.}}";
  auto page = tmpl::load_file(write_file("big.zehtml", big));
  ASSERT_TRUE(page.ok()) << page.error().text;
  Collect out;
  ASSERT_TRUE(tmpl::render(*page, out, "y").ok());
  // 3 << 20 is 3145728 bytes of 'x', and the insert adds the single byte "y".
  EXPECT_EQ(out.text.size(), (3u << 20) + 1);
  EXPECT_EQ(out.text.back(), 'y');

  // An empty file is a valid template that renders to nothing, not an error.
  auto empty = tmpl::load_file(write_file("empty.zehtml", ""));
  ASSERT_TRUE(empty.ok());
  Collect none;
  ASSERT_TRUE(tmpl::render(*empty, none, "y").ok());
  EXPECT_EQ(none.text, "");
}

TEST_F(Load, ReportsTheFailedOperationWithTheSystemMessage) {
  const std::string cwd = std::filesystem::current_path().string();
  // The messages repeat the path as given, so a relative path makes the expected text fixed.
  std::filesystem::current_path(dir_);
  auto missing = tmpl::load_file("home.zehtml");
  // The same name is now a directory, which can be opened for reading but not read, so the error
  // moves from "open" to "read".
  std::filesystem::create_directory(dir_ / "home.zehtml");
  auto directory = tmpl::load_file("home.zehtml");
  // Restored before any ASSERT can leave the test, because the working directory belongs to the
  // whole process and TearDown deletes this one.
  std::filesystem::current_path(cwd);

  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "open home.zehtml: No such file or directory");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text, "read home.zehtml: Is a directory");
}

TEST_F(Load, ReportsParseErrorsUnderTheBaseName) {
  auto page = tmpl::load_file(write_file("home.zehtml", "<p>\n\n{{ foo }}</p>"));
  ASSERT_FALSE(page.ok());
  // Syntax errors carry the base name, unlike open errors, which carry the whole path.
  EXPECT_EQ(page.error().text, "template: home.zehtml:3: unknown action \"foo\"");
}

TEST_F(Load, ReportsAnUnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = write_file("locked.zehtml", "x");
  ::chmod(path.c_str(), 0);
  auto page = tmpl::load_file(path);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().text, "open " + path + ": Permission denied");
}

}  // namespace
