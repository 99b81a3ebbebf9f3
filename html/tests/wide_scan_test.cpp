// The wide loops of the tokenizer: those that find the end of a long run, each loop the
// processor has, with the stop byte of each kind of run at every offset of the 16-, 32- and
// 64-byte blocks, and runs that end with the input; and the 16-byte reading of tag and
// attribute names, with each stop at every offset.
#include "html/wide_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "html/tokenizer.hpp"

namespace {

using html::Token;
using html::Tokenizer;
using html::TokenType;
using html::detail::WideScan;

std::vector<std::string> tokens_of(const std::string& input) {
  Tokenizer tokenizer;
  tokenizer.lend(input);
  tokenizer.finish();
  std::vector<std::string> tokens;
  std::string text;
  while (const Token* token = tokenizer.next()) {
    if (token->type == TokenType::Character) {
      text += token->characters;
      continue;
    }
    if (!text.empty()) tokens.push_back("#" + text);
    text.clear();
    switch (token->type) {
      case TokenType::StartTag: {
        std::string tag = std::string("<").append(token->name);
        for (const auto& a : token->attributes)
          tag.append(" ").append(a.name).append("=[").append(a.value).append("]");
        tokens.push_back(tag + ">");
        if (token->name == "style") tokenizer.set_state(Tokenizer::State::RAWTEXT);
        break;
      }
      case TokenType::EndTag:
        tokens.push_back(std::string("</").append(token->name).append(">"));
        break;
      case TokenType::Comment:
        tokens.push_back("<!--" + token->data + "-->");
        break;
      default:
        tokens.push_back("other");
        break;
    }
    if (token->type == TokenType::EndOfFile) break;
  }
  return tokens;
}

// One kind of run with its stop byte: the input around a run of ordinary bytes R, and the
// tokens it gives.
struct RunCase {
  const char* name;
  std::string (*input)(const std::string& run);
  std::vector<std::string> (*tokens)(const std::string& run);
  char quote = 0;
};

const std::string kTail = "zzzz";

const RunCase kCases[] = {
    {"text <", [](const std::string& r) { return r + "<b>" + kTail; },
     [](const std::string& r) {
       return std::vector<std::string>{"#" + r, "<b>", "#" + kTail};
     }},
    {"text &", [](const std::string& r) { return r + "&amp;" + kTail; },
     [](const std::string& r) { return std::vector<std::string>{"#" + r + "&" + kTail}; }},
    {"text NUL", [](const std::string& r) { return r + std::string(1, '\0') + kTail; },
     [](const std::string& r) {
       return std::vector<std::string>{"#" + r + std::string(1, '\0') + kTail};
     }},
    {"text to the end", [](const std::string& r) { return r; },
     [](const std::string& r) {
       return r.empty() ? std::vector<std::string>{} : std::vector<std::string>{"#" + r};
     }},
    {"double-quoted value", [](const std::string& r) { return "<a t=\"" + r + "\">" + kTail; },
     [](const std::string& r) {
       return std::vector<std::string>{"<a t=[" + r + "]>", "#" + kTail};
     },
     '"'},
    {"double-quoted value &",
     [](const std::string& r) { return "<a t=\"" + r + "&lt;" + kTail + "\">"; },
     [](const std::string& r) {
       return std::vector<std::string>{"<a t=[" + r + "<" + kTail + "]>"};
     },
     '"'},
    {"single-quoted value", [](const std::string& r) { return "<a t='" + r + "'>"; },
     [](const std::string& r) { return std::vector<std::string>{"<a t=[" + r + "]>"}; }, '\''},
    {"comment -", [](const std::string& r) { return "<!--" + r + "-->" + kTail; },
     [](const std::string& r) {
       return std::vector<std::string>{"<!--" + r + "-->", "#" + kTail};
     }},
    {"comment <", [](const std::string& r) { return "<!--" + r + "<" + kTail + "-->"; },
     [](const std::string& r) {
       return std::vector<std::string>{"<!--" + r + "<" + kTail + "-->"};
     }},
    {"raw text <", [](const std::string& r) { return "<style>" + r + "</style>" + kTail; },
     [](const std::string& r) {
       return std::vector<std::string>{"<style>", "#" + r, "</style>", "#" + kTail};
     }},
};

// Ordinary bytes for the run, ASCII and not: the loops compare bytes, signed or not.
std::string run_of(size_t length) {
  static const std::string kPattern = "ab\xc3\xa4 \xff\x80q=\"/>'";
  std::string run;
  for (size_t i = 0; i < length; ++i) run += kPattern[i % kPattern.size()];
  return run;
}

TEST(WideScan, EveryLoopFindsTheStopAtEveryOffset) {
  const WideScan selected = html::detail::wide_scan();
  for (WideScan loop : {WideScan::SSE2, WideScan::AVX2}) {
    if (!html::detail::set_wide_scan(loop)) continue;  // this processor lacks it
    SCOPED_TRACE(loop == WideScan::AVX2 ? "AVX2" : "SSE2");
    for (const RunCase& c : kCases) {
      SCOPED_TRACE(c.name);
      for (size_t length = 0; length <= 200; ++length) {
        SCOPED_TRACE(length);
        std::string run = run_of(length);
        // The pattern's quotes end the values they quote.
        std::replace(run.begin(), run.end(), c.quote, 'x');
        std::vector<std::string> expected = c.tokens(run);
        std::erase(expected, "#");    // no characters before the stop
        expected.push_back("other");  // end of file
        ASSERT_EQ(tokens_of(c.input(run)), expected);
      }
    }
  }
  html::detail::set_wide_scan(selected);
}

// Name bytes: upper-case letters to lower, digits, punctuation, UTF-8 and a control
// character, which is part of the name though it is below the space like the stops.
std::string name_of(size_t length) {
  static const std::string kPattern = "aB9-\xc3\x84Z\x01_:Q";
  std::string name;
  for (size_t i = 0; i < length; ++i) name += kPattern[i % kPattern.size()];
  return name;
}

std::string lowered(std::string name) {
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  return name;
}

TEST(WideScan, NamesEndAtEveryStopAtEveryOffset) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  for (size_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    const std::string name = name_of(length);
    const std::string lower = lowered(name);
    struct Case {
      std::string input;
      std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"<" + name + ">", {"<" + lower + ">"}},
        {"<" + name + "/>", {"<" + lower + ">"}},
        {"<" + name + " x>", {"<" + lower + " x=[]>"}},
        {"<" + name + "\t\n\fx>", {"<" + lower + " x=[]>"}},
        {"<" + name + std::string(1, '\0') + "x>", {"<" + lower + kReplacement + "x>"}},
        {"</" + name + ">", {"</" + lower + ">"}},
        {"<a " + name + "=v>", {"<a " + lower + "=[v]>"}},
        {"<a " + name + ">", {"<a " + lower + "=[]>"}},
        {"<a " + name + "/>", {"<a " + lower + "=[]>"}},
        {"<a " + name + " b>", {"<a " + lower + "=[] b=[]>"}},
        {"<a " + name + "\"=v>", {"<a " + lower + "\"=[v]>"}},
        {"<a " + name + "<=v>", {"<a " + lower + "<=[v]>"}},
        {"<a " + name + std::string(1, '\0') + "=v>", {"<a " + lower + kReplacement + "=[v]>"}},
        // The name runs to the end of the input: no tag.
        {"<" + name, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      std::vector<std::string> expected = c.tokens;
      expected.push_back("other");  // end of file
      EXPECT_EQ(tokens_of(c.input), expected);
    }
  }
}

}  // namespace
