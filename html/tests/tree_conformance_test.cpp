// The html5lib tree-construction suite, read from the shared test data folder: every
// whole-document case, and the fragment cases, compared with dump_tree's output. Each case
// is parsed twice: as a parser does, and with the document's index of previous siblings built
// from the start (a page only builds it once its tree builder has walked far along rings, so
// the insertions and removals that keep it true need the cases as well).
// LUNCH_TREE_VERBOSE=1 prints each failing case with the expected and the actual tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "html/html.hpp"
#include "html/tree_builder.hpp"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string data;
  std::string expected;
  std::optional<std::string> fragment_context;
  bool scripting = true;
  int line = 0;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<Case> read_cases(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<std::string> lines = split_lines(buffer.str());
  std::vector<Case> cases;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case c;
    c.line = static_cast<int>(i + 1);
    ++i;
    std::string data;
    bool first = true;
    while (i < lines.size() && lines[i] != "#errors") {
      if (!first) data += '\n';
      data += lines[i++];
      first = false;
    }
    c.data = data;
    while (i < lines.size() && lines[i] != "#document") {
      if (lines[i] == "#document-fragment" && i + 1 < lines.size())
        c.fragment_context = lines[i + 1];
      if (lines[i] == "#script-off") c.scripting = false;
      ++i;
    }
    ++i;  // #document
    std::string expected;
    while (i < lines.size()) {
      if (lines[i].empty() && (i + 1 >= lines.size() || lines[i + 1] == "#data")) break;
      expected += lines[i++];
      expected += '\n';
    }
    c.expected = expected;
    cases.push_back(std::move(c));
  }
  return cases;
}

// indexed: with the index of previous siblings from the start. bytewise: fed a byte at a time,
// checking the stack's counts after each byte.
std::string parse_case(const Case& c, bool indexed, bool bytewise = false) {
  html::Options options{.scripting = c.scripting};
  std::unique_ptr<html::detail::TreeBuilder> builder;
  if (!c.fragment_context) {
    builder = std::make_unique<html::detail::TreeBuilder>(options);
  } else {
    html::FragmentContext context;
    std::string name = *c.fragment_context;
    if (name.starts_with("svg ")) {
      context.ns = html::Namespace::SVG;
      name = name.substr(4);
    } else if (name.starts_with("math ")) {
      context.ns = html::Namespace::MathML;
      name = name.substr(5);
    }
    context.name = name;
    builder = std::make_unique<html::detail::TreeBuilder>(options, context);
  }
  if (indexed) builder->edit.index_previous();
  bool counts_hold = true;
  if (bytewise) {
    for (size_t i = 0; i < c.data.size(); ++i) {
      builder->feed(std::string_view(c.data).substr(i, 1));
      counts_hold = counts_hold && builder->stack_counts_hold();
    }
  } else {
    builder->feed(c.data);
  }
  builder->finish();
  counts_hold = counts_hold && builder->stack_counts_hold();
  std::string tree = c.fragment_context ? html::dump_fragment(builder->document)
                                        : html::dump_tree(builder->document);
  if (indexed && !builder->edit.previous_index_holds()) tree += "(stale previous siblings)\n";
  if (!counts_hold) tree += "(stack counts out of step)\n";
  return tree;
}

TEST(Html5libTreeConstruction, AllCasesMatch) {
  fs::path folder = fs::path(LUNCH_TESTDATA_DIR) / "html5lib-tests" / "tree-construction";
  if (!fs::is_directory(folder))
    GTEST_SKIP() << "html5lib tree-construction data not found at " << folder
                 << " (the suite needs ../shared/testdata)";
  bool verbose = std::getenv("LUNCH_TREE_VERBOSE") != nullptr;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".dat")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int passed = 0, failed = 0, documents = 0, fragments = 0;
  std::map<std::string, int> failures_by_file;
  for (const fs::path& file : files) {
    for (const Case& c : read_cases(file)) {
      (c.fragment_context ? fragments : documents)++;
      std::string actual = parse_case(c, false);
      if (actual == c.expected) actual = parse_case(c, true);
      if (actual == c.expected) actual = parse_case(c, false, true);
      if (actual == c.expected) {
        ++passed;
        continue;
      }
      ++failed;
      failures_by_file[file.filename().string()]++;
      if (verbose)
        std::cout << "FAIL " << file.filename().string() << ":" << c.line
                  << (c.fragment_context ? " fragment " + *c.fragment_context : std::string())
                  << (c.scripting ? "" : " script-off") << "\n#data\n"
                  << c.data << "\n#expected\n"
                  << c.expected << "#actual\n"
                  << actual << "\n";
    }
  }
  for (const auto& [file, count] : failures_by_file)
    std::cout << "  " << file << ": " << count << " failed\n";
  std::cout << "(" << documents << " documents, " << fragments << " fragments)\n";
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  EXPECT_EQ(failed, 0);
}

}  // namespace
