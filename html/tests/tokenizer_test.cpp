// Tokenizer behaviour the html5lib suite does not pin down: chunking, input preprocessing
// across chunks, bytes that are not UTF-8, and the tokenizer's side of the tree builder's
// calls (state switches, the last start tag, CDATA, end of input).
#include "html/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "html/tag_lookup.hpp"

namespace {

using html::Token;
using html::Tokenizer;
using html::TokenType;
using namespace std::string_view_literals;

// One line per token, adjacent characters merged, so that runs split at chunk ends compare
// equal to whole runs.
std::string describe(const Token& token) {
  switch (token.type) {
    case TokenType::Character:
      return std::string("#").append(token.characters);
    case TokenType::Comment:
      return "<!--" + token.data + "-->";
    case TokenType::EndTag:
      return std::string("</").append(token.name).append(">");
    case TokenType::EndOfFile:
      return "EOF";
    case TokenType::Doctype:
      return std::string("<!DOCTYPE ").append(token.name) +
             (token.public_id_missing ? "" : " P=" + token.public_id) +
             (token.system_id_missing ? "" : " S=" + token.system_id) +
             (token.force_quirks ? " quirks" : "") + ">";
    case TokenType::StartTag: {
      std::string out = std::string("<").append(token.name);
      for (const auto& attribute : token.attributes) {
        out.append(" ").append(attribute.name).append("=[").append(attribute.value).append("]");
      }
      return out + (token.self_closing ? "/>" : ">");
    }
  }
  return "?";
}

// What a tree builder would do to the tokenizer for the few elements whose content is text.
void switch_for_start_tag(Tokenizer& tokenizer, const Token& token) {
  if (token.type != TokenType::StartTag) return;
  if (token.name == "title" || token.name == "textarea") {
    tokenizer.set_state(Tokenizer::State::RCDATA);
  } else if (token.name == "style" || token.name == "xmp" || token.name == "noscript") {
    tokenizer.set_state(Tokenizer::State::RAWTEXT);
  } else if (token.name == "script") {
    tokenizer.set_state(Tokenizer::State::ScriptData);
  } else if (token.name == "plaintext") {
    tokenizer.set_state(Tokenizer::State::PLAINTEXT);
  } else if (token.name == "svg") {
    tokenizer.ask_cdata_allowed([](const void*) { return true; }, nullptr);
  }
}

struct TokenRun {
  std::vector<std::string> tokens;
  size_t character_tokens = 0;
};

// How the pieces reach the tokenizer: copied in, or lent and read in place.
enum class Feeding { Feed, Lend };

// Feeds `input` in pieces whose lengths cycle through `chunks` (empty: all at once).
TokenRun tokenize(std::string_view input, const std::vector<size_t>& chunks = {},
                  Feeding feeding = Feeding::Feed) {
  Tokenizer tokenizer;
  TokenRun run;
  std::string text;
  auto drain = [&](bool finished) {
    while (const Token* token = tokenizer.next()) {
      if (token->type == TokenType::Character) {
        ++run.character_tokens;
        // The tree builder looks for U+0000 only in a run that says it holds one.
        if (token->has_null != (token->characters.find('\0') != std::string_view::npos))
          run.tokens.push_back("has_null wrong for " + std::string(token->characters));
        text += token->characters;
        continue;
      }
      if (!text.empty()) run.tokens.push_back("#" + text);
      text.clear();
      run.tokens.push_back(describe(*token));
      switch_for_start_tag(tokenizer, *token);
      if (token->type == TokenType::EndOfFile) return;
    }
    if (finished) run.tokens.push_back("next() gave nullptr after finish()");
  };
  size_t at = 0;
  for (size_t i = 0; at < input.size(); ++i) {
    const size_t length = chunks.empty() ? input.size() : chunks[i % chunks.size()];
    if (feeding == Feeding::Feed) {
      tokenizer.feed(input.substr(at, length));
      drain(false);
    } else {
      // A piece of its own, gone once drained: a view kept into it would read freed memory.
      auto piece = std::make_unique<std::string>(input.substr(at, length));
      tokenizer.lend(*piece);
      drain(false);
      piece->assign(piece->size(), '!');
    }
    at += std::min(length, input.size() - at);
  }
  tokenizer.finish();
  drain(true);
  return run;
}

// Inputs whose tokens depend on lookahead or on state kept between chunks.
// string_view, so that a NUL inside an input does not end it.
const std::string_view kTrickyInputs[] = {
    // Quoted values read in one go, each followed by white space that a piece may end in
    // (first: the plaintext case below turns the rest of the joined page into text).
    "<div class=\"a value long enough\"  TITLE='' data-x=\"&lt;\"   id='x' \n>"sv,
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'x'><html lang=de>"sv,
    "<!doctype html><!DOCTYPEhtml><!DOCTYPE html SYSTEMx><!DOCTYPE a PUBLI>"sv,
    "a&amp;b&ampc &notin; &notit; &AMP &#x41;&#65;&#x;&#;&#X1F600;&#128;&#0;&#xD800; &x;y"sv,
    "<a href='?a=1&amp=2&copy=3&copy;&lt;x' title=\"&quot&amp;\" data-x=&ampz>"sv,
    "<p CLASS=A class=b id=\"x\"\r\nid=y>text</P>"sv,
    "<!-- a -- b --!> <!--> <!---> <!--<!-- x --> <!--a-><!--b--!-c-->"sv,
    "<?php x ?><!x><![CDATA[y]]></ x></>"sv,
    "<svg><![CDATA[a]]b]]]><x>]]></svg>"sv,
    "<title>a<b>&amp;</title ></title>x"sv,
    "<textarea>\r\n</textarea\r\n>"sv,
    "<script>if (a<b && c>d) { x = '</scrip' + 't>'; }</script>"sv,
    "<script><!--<script>x</script>--></script>tail"sv,
    "<script><!-- <script></script> --></script><style>a<b>&amp;</style>"sv,
    "<plaintext></plaintext>&amp;"sv,
    "line1\rline2\r\nline3\n\rline4\r\r\n"sv,
    "<br/><br / ><img src=a.png alt=\"x\"/>"sv,
    "<a b c=d e = f g='h'i>"sv,
    // Names and values partly as the input has them and partly rewritten (lowered, a
    // reference, a NUL), also past one 16-byte load, and a value that grows after its name.
    "<DIV data-Very-Long-Attribute-NAME=\"x&lt;y\0z\" lowercase-name-longer-than-16='a b'"
    " UPPER=UP a-b-c-d-e-f-g-h-i-j-k=\"long value with &amp; in the middle of it\">"sv,
    "<A B=1 b=2><Table-Cell-With-Long-Name></TABLE-cell-with-long-name >"sv,
    "\xff\xfe<\xc3\xa4 \xe2\x82=\xf0\x9f>\x80 &\xc3\xa4; <!--\xc3-->"sv,
    "<table><tr><td><div>Men\xc3\xbc: Nudeln &amp; So\xc3\x9f"
    "e</div></td></tr></table>"sv,
    "&"sv,
    "<"sv,
    "</"sv,
    "<!"sv,
    "<!-"sv,
    "<a"sv,
    "<a b='"sv,
    "&#x"sv,
    "&am"sv,
    "<!DOCTYPE"sv,
    // U+0000 as the data and CDATA states emit it, and as the other states replace it.
    "a\0b&#0;<svg><![CDATA[c\0]]\0]]></svg>\0"sv,
    "<title>\0</title><script>\0<!--\0</script><plaintext>\0"sv,
    // '<' in raw text near an end tag: a shorter or longer name, another case, other ends.
    "<title>a</ti</TITLEx</title1</ <x</title\t>b<style></STYLE/>c<xmp><!</xmp>"sv,
    "<script>a<b</scrip</SCRIPT\n><script></script5</script>"sv,
    // Attributes the one-load name path takes and those it leaves to the byte states: a
    // repeated name, '=' first, unquoted, spaced, a name of 16 bytes and more, no space after.
    "<a href=\"x\" id='y' HREF=\"z\" =q k=v a = \"w\" data-a-long-name-here=\"1\"b='2'/>"sv,
    // Numeric references whole, without digits, without ';', out of range, C1, in values.
    "&#65;&#x41;&#X4a;&#;&#x;&#65x&#x110000;&#128;&#0;<p t=\"&#34;&#x27a;&#39\" u=&#x3c;>"sv,
};

TEST(TokenizerChunking, AnySplitGivesTheSameTokens) {
  const std::vector<std::vector<size_t>> splits = {
      {1}, {2}, {3}, {5}, {7}, {1, 4}, {3, 1, 1}, {2, 9, 1}, {16},
  };
  for (const std::string_view input : kTrickyInputs) {
    SCOPED_TRACE(input);
    const TokenRun whole = tokenize(input);
    EXPECT_EQ(tokenize(input, {}, Feeding::Lend).tokens, whole.tokens);
    for (const auto& split : splits) {
      SCOPED_TRACE(testing::PrintToString(split));
      EXPECT_EQ(tokenize(input, split).tokens, whole.tokens);
      EXPECT_EQ(tokenize(input, split, Feeding::Lend).tokens, whole.tokens);
    }
  }
}

TEST(TokenizerChunking, EverySplitPointOfALongerPage) {
  std::string page;
  for (const std::string_view input : kTrickyInputs) page += input;
  const TokenRun whole = tokenize(page);
  for (size_t cut = 1; cut < page.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(tokenize(page, {cut, page.size()}).tokens, whole.tokens);
    ASSERT_EQ(tokenize(page, {cut, page.size()}, Feeding::Lend).tokens, whole.tokens);
  }
}

TEST(TokenizerText, ARunOfCharactersIsOneToken) {
  // Text, a reference, U+0000 and more text: still one run, the NUL kept in it.
  const TokenRun run = tokenize("one two\nthree&amp;four\0five"sv);
  EXPECT_EQ(run.character_tokens, 1u);
  ASSERT_EQ(run.tokens.size(), 2u);
  EXPECT_EQ(run.tokens[0], "#one two\nthree&four\0five"sv);
  const std::string with_nul("a\0b<br>", 7);
  const TokenRun nul = tokenize(with_nul);
  ASSERT_EQ(nul.tokens.size(), 3u);
  EXPECT_EQ(nul.tokens[0], std::string("#a\0b", 4));  // U+0000 kept in the data state
}

TEST(TokenizerInput, CarriageReturnsBecomeLineFeedsAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::string text;
  };
  const Case cases[] = {
      {{"a\r", "\nb"}, "a\nb"},          // CR LF split between chunks
      {{"a\r", "", "\nb"}, "a\nb"},      // an empty chunk in between changes nothing
      {{"a\r", "\r", "\nb"}, "a\n\nb"},  // lone CR, then a split pair
      {{"a\r", "b\r"}, "a\nb\n"},        // CR at the very end of the input
      {{"\n\r\n\r"}, "\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chunks));
    Tokenizer tokenizer;
    std::string text;
    for (const std::string& chunk : c.chunks) {
      tokenizer.feed(chunk);
      while (const Token* token = tokenizer.next()) text += token->characters;
    }
    tokenizer.finish();
    for (const Token* token = tokenizer.next(); token->type != TokenType::EndOfFile;
         token = tokenizer.next()) {
      text += token->characters;
    }
    EXPECT_EQ(text, c.text);
  }
}

TEST(TokenizerInput, BytesThatAreNotUtf8PassThroughUnchanged) {
  struct Case {
    const char* input;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"\xff\xc3(\xed\xa0\x80", {"#\xff\xc3(\xed\xa0\x80", "EOF"}},
      {"<d\xe9v \xff=\xfe>", {"<d\xe9v \xff=[\xfe]>", "EOF"}},
      {"<a t=\"\x80&amp;\x81\">", {"<a t=[\x80&\x81]>", "EOF"}},
      {"<!--\xc0\xaf-->", {"<!--\xc0\xaf-->", "EOF"}},
      {"<title>\xf8\x88</title>", {"<title>", "#\xf8\x88", "</title>", "EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(tokenize(c.input).tokens, c.tokens);
    EXPECT_EQ(tokenize(c.input, {1}).tokens, c.tokens);
  }
}

// The tokenizer remembers the last start tag itself, so the tree builder only switches the
// state; the text before a tag goes out before the tag, and the switch applies after it.
TEST(TokenizerTreeBuilderSide, StateSwitchesAfterTheStartTag) {
  struct Case {
    const char* input;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"a<title>b<i>&lt;</title>c", {"#a", "<title>", "#b<i><", "</title>", "#c", "EOF"}},
      {"<script>x</style></script>", {"<script>", "#x</style>", "</script>", "EOF"}},
      {"<style>p{}</STYLE>", {"<style>", "#p{}", "</style>", "EOF"}},
      {"<title>a</ti</TITLEx</ <!b</title/>",
       {"<title>", "#a</ti</TITLEx</ <!b", "</title>", "EOF"}},
      {"<script>a<b</scrip</script >", {"<script>", "#a<b</scrip", "</script>", "EOF"}},
      {"<textarea></textarea x=1/>", {"<textarea>", "</textarea>", "EOF"}},
      {"<plaintext>a</plaintext>", {"<plaintext>", "#a</plaintext>", "EOF"}},
      {"<![CDATA[x]]><svg><![CDATA[<y>]]></svg>",
       {"<!--[CDATA[x]]-->", "<svg>", "#<y>", "</svg>", "EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(tokenize(c.input).tokens, c.tokens);
    EXPECT_EQ(tokenize(c.input, {1}).tokens, c.tokens);
  }
}

// Tags with more than a handful of attributes check duplicates through an index; the rule
// is the same: the first one stays, later ones (in any letter case) go, each an error.
// The tag's number is found while its name is read, or from the whole name where that is not
// possible (a name split by the end of a piece, near the end of the input, with a NUL, or read
// in the end tag states of text); either way it is the number of the name handed out.
TEST(TokenizerTags, TheNumberIsThatOfTheName) {
  std::vector<std::string> names;
  for (std::string_view name : html::detail::kTagNames) {
    if (name.empty()) continue;
    names.emplace_back(name);
    std::string upper(name);
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    names.push_back(upper);
    names.push_back(std::string(name) + "x");
    if (name.size() > 1) names.push_back(std::string(name).substr(0, name.size() - 1));
    names.push_back("abcdefghijklmnop" + std::string(name));  // a known name past one load
    names.push_back(std::string(name) + std::string("\0", 1));
  }
  const std::string padding(20, ' ');
  for (const std::string& name : names) {
    std::string lowered = name;
    for (char& c : lowered) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    struct Case {
      std::string input;
      bool rcdata;  // read by the end tag states of text
    };
    const Case cases[] = {
        {"<" + name + ">" + padding, false}, {"</" + name + ">" + padding, false},
        {"<" + name + ">", false},           {"<" + name + " a=b>" + padding, false},
        {"</" + name + ">" + padding, true},
    };
    for (const Case& c : cases) {
      for (const size_t split : {size_t{0}, size_t{2}, size_t{4}}) {
        SCOPED_TRACE(testing::PrintToString(c.input) + " split " + std::to_string(split));
        Tokenizer tokenizer;
        if (c.rcdata) {
          tokenizer.set_state(Tokenizer::State::RCDATA);
          tokenizer.set_last_start_tag(lowered);
        }
        size_t tags = 0;
        auto drain = [&] {
          while (const Token* token = tokenizer.next()) {
            if (token->type == TokenType::EndOfFile) return;
            if (token->type != TokenType::StartTag && token->type != TokenType::EndTag) continue;
            ++tags;
            EXPECT_EQ(token->tag, html::detail::lookup_tag(token->name));
          }
        };
        tokenizer.feed(c.input.substr(0, std::min(split, c.input.size())));
        drain();
        tokenizer.feed(c.input.substr(std::min(split, c.input.size())));
        tokenizer.finish();
        drain();
        // The text states take only a name of ASCII letters as an end tag.
        const bool letters = std::all_of(lowered.begin(), lowered.end(),
                                         [](char l) { return l >= 'a' && l <= 'z'; });
        EXPECT_EQ(tags, c.rcdata && !letters ? 0u : 1u);
      }
    }
  }
}

TEST(TokenizerAttributes, DuplicatesGoInTagsWithManyAttributes) {
  for (const size_t count : {3, 16, 17, 40, 300}) {
    SCOPED_TRACE(count);
    std::string input = "<x";
    std::string expected = "<x";
    for (size_t i = 0; i < count; ++i) {
      input += " a" + std::to_string(i) + "=" + std::to_string(i);
      expected += " a" + std::to_string(i) + "=[" + std::to_string(i) + "]";
    }
    const std::string last = std::to_string(count - 1);
    input += " a0=dup A" + last + "=dup a" + std::to_string(count / 2) + "=dup a" + last + ">";
    expected += ">";
    Tokenizer tokenizer;
    tokenizer.feed(input);
    tokenizer.finish();
    EXPECT_EQ(describe(*tokenizer.next()), expected);
    EXPECT_EQ(tokenizer.error_count(), 4u);
  }
}

TEST(TokenizerEnd, WaitsForInputAndEndsOnce) {
  Tokenizer tokenizer;
  tokenizer.feed("<a href=");
  EXPECT_EQ(tokenizer.next(), nullptr);  // the tag is not complete
  tokenizer.feed("x>&am");
  const Token* tag = tokenizer.next();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(describe(*tag), "<a href=[x]>");
  EXPECT_EQ(tokenizer.next(), nullptr);  // "&am" may still become "&amp;"
  tokenizer.feed("p;");
  const Token* text = tokenizer.next();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(describe(*text), "#&");
  EXPECT_EQ(tokenizer.next(), nullptr);
  tokenizer.finish();
  for (int i = 0; i < 3; ++i) {
    const Token* end = tokenizer.next();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->type, TokenType::EndOfFile);
  }
}

TEST(TokenizerEnd, UnfinishedConstructsAtTheEndOfInput) {
  struct Case {
    const char* input;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"x<", {"#x<", "EOF"}},
      {"<a b='c", {"EOF"}},  // a tag cut off by the end of input is dropped
      {"<!-- c", {"<!-- c-->", "EOF"}},
      {"<!DOCTYPE html", {"<!DOCTYPE html quirks>", "EOF"}},
      {"&notin",
       {"#\xc2\xac"
        "in",
        "EOF"}},
      {"&#x41", {"#A", "EOF"}},
      {"<title>a</tit", {"<title>", "#a</tit", "EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(tokenize(c.input).tokens, c.tokens);
    EXPECT_EQ(tokenize(c.input, {1}).tokens, c.tokens);
  }
}

}  // namespace
