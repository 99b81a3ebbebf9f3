// The html5lib tokenizer suite (tokenizer/*.test), every case in every initial state it
// names. Each case runs twice: the input fed whole, and fed one byte at a time; both must
// give the expected tokens (adjacent Character tokens merged) and the expected number of
// parse errors. The errors of the input stream itself (control characters, noncharacters,
// surrogates) are not counted: the tokenizer takes bytes and does not decode them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "html/tokenizer.hpp"

namespace {

// ---- A small JSON reader: enough for the test files. ----

struct Json {
  // The kind decides which of the fields below holds the value. A Number has only its kind: its
  // digits are not kept.
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string string;
  std::vector<Json> items;
  // A list of pairs keeps the order of the file and also repeated keys, of which find() returns
  // the first.
  std::vector<std::pair<std::string, Json>> members;

  // Gives null when the key is absent, and also for a value that is no object, since its member
  // list is empty. The pointer leads into this object and lasts only as long as the members stay
  // in place.
  const Json* find(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

// Reads exactly four hex digits at `at`, shifting each into the low end: "00e9" goes through 0, 0,
// 0xe and ends as 0xe9. On a bad digit `value` keeps what was read so far, so it counts only when
// the result is true.
bool read_hex4(std::string_view text, size_t at, uint32_t& value) {
  if (at + 4 > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= uint32_t(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      // Setting bit 0x20 turns A-F into a-f, so both cases share one range.
      value |= uint32_t((c | 0x20) - 'a' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// Recursive descent over a view, so the text must outlive the reader; the Json it fills owns
// copies of its strings. Errors travel through ok_ and pos_ instead of exceptions: fail() moves to
// the end of the text, where each loop stops by itself.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // True only if one value fills the whole text apart from white space. `out` is overwritten on
  // failure too. The position is not rewound, so a reader serves a single call.
  bool read(Json& out) {
    ok_ = true;
    out = value();
    skip_space();
    return ok_ && pos_ == text_.size();
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != npos) ++pos_;
  }
  // Skips white space even when the character is not there, so callers can test for one character
  // after another.
  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Unlike take(), this skips no white space; value() has already done so.
  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json value() {
    Json result;
    skip_space();
    if (pos_ >= text_.size()) return fail();
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      result.kind = Json::Kind::Object;
      // The empty object is handled first, so that the loop can demand a key each time round.
      if (take('}')) return result;
      do {
        skip_space();
        std::string key = string();
        if (!take(':')) return fail();
        result.members.emplace_back(std::move(key), value());
      } while (ok_ && take(','));
      // After a failure in a nested value the position is at the end, so this fails as well and
      // the error passes up through every level.
      if (!take('}')) return fail();
    } else if (c == '[') {
      ++pos_;
      result.kind = Json::Kind::Array;
      if (take(']')) return result;
      do {
        result.items.push_back(value());
      } while (ok_ && take(','));
      if (!take(']')) return fail();
    } else if (c == '"') {
      result.kind = Json::Kind::String;
      result.string = string();
    } else if (take_word("true")) {
      result.kind = Json::Kind::Boolean;
      result.boolean = true;
    } else if (take_word("false")) {
      result.kind = Json::Kind::Boolean;
    } else if (take_word("null")) {
    } else {
      result.kind = Json::Kind::Number;
      // The number is stepped over without being converted, because no test here uses its value.
      while (pos_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[pos_]) != npos)
        ++pos_;
    }
    return result;
  }

  // Expects the opening quote at the current position and leaves it after the closing one. On
  // failure it returns what was decoded so far, and ok_ tells the caller to discard it.
  std::string string() {
    std::string out;
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail(), out;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const char c = text_[pos_++];
      if (c != '\\') {
        // Bytes above 0x7F come through here too, so UTF-8 in the file is copied unchanged.
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return fail(), out;
      const char e = text_[pos_++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          uint32_t code = 0;
          if (!read_hex4(text_, pos_, code)) return fail(), out;
          pos_ += 4;
          uint32_t low = 0;
          // A high surrogate joins with the low one in the next escape: D83D and DE00 give 0x10000
          // + 0xF400 + 0x200 = 0x1F600. If no low surrogate follows, the position stays put and
          // the next round of the loop reads what comes there by itself.
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u" &&
              read_hex4(text_, pos_ + 2, low) && low >= 0xDC00 && low < 0xE000) {
            // Steps over the second escape: backslash, `u` and four digits.
            pos_ += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          // A lone surrogate passes through the byte tokenizer unchanged and compares equal on
          // both sides.
          base::append_utf8(out, code, base::Surrogate::AsThreeBytes);
          break;
        }
        default:
          out.push_back(e);
          break;  // \" \\ \/
      }
    }
    if (pos_ >= text_.size()) return fail(), out;
    ++pos_;
    return out;
  }

  // Returns a Null value so that value() can fail in a single statement.
  Json fail() {
    ok_ = false;
    pos_ = text_.size();
    return Json{};
  }

  static constexpr size_t npos = std::string_view::npos;
  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// doubleEscaped cases carry "\uHHHH" once more inside the decoded strings.
std::string unescape_again(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' &&
        read_hex4(text, i + 2, code)) {
      base::append_utf8(out, code, base::Surrogate::AsThreeBytes);
      // The escape has six characters; the loop's own increment skips the sixth.
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---- Tokens in one comparable form: one line per token. ----

std::string printable(std::string_view bytes) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not become negative and pass for control characters.
  for (unsigned char c : bytes) {
    // Quotes and backslashes are escaped along with control characters, so different strings
    // cannot print alike. A newline prints as \x0a.
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

std::string tag_line(std::string_view type, std::string_view name,
                     std::vector<std::pair<std::string, std::string>> attributes,
                     bool self_closing) {
  // Sorting the local copy takes attribute order out of the comparison. A line then looks like:
  // StartTag "br" "class"="x" /
  std::sort(attributes.begin(), attributes.end());
  std::string line = std::string(type) + " " + printable(name);
  for (const auto& [attribute, value] : attributes) {
    line.append(" ").append(printable(attribute)).append("=").append(printable(value));
  }
  if (self_closing) line += " /";
  return line;
}

std::string doctype_line(const std::string* name, const std::string* public_id,
                         const std::string* system_id, bool force_quirks) {
  // A null pointer means the field was absent, which differs from an empty one: that prints as a
  // pair of quotes. A name spelled "missing" is quoted as well, so it cannot be mistaken for the
  // marker.
  auto field = [](const std::string* s) { return s ? printable(*s) : std::string("missing"); };
  return "DOCTYPE " + field(name) + " " + field(public_id) + " " + field(system_id) +
         (force_quirks ? " quirks" : "");
}

// Both the expected and the actual tokens are collected here, so both are merged by the same rule.
// Characters gather in `text` until another token or the end closes them; "a", "b" and then a
// comment give one Character line followed by the Comment line.
struct TokenList {
  std::vector<std::string> lines;
  std::string text;  // characters not yet closed into a line
  void characters(std::string_view data) { text.append(data); }
  void token(std::string line) {
    // The text came before this token, so its line has to be added first.
    close_text();
    lines.push_back(std::move(line));
  }
  void close_text() {
    // Empty text makes no line, so closing twice does no harm.
    if (!text.empty()) lines.push_back("Character " + printable(text));
    text.clear();
  }
};

// Turns the "output" array of a case into lines. Each token is an array with its type first; at()
// throws on one that is too short, which fails the test instead of reading past the end.
std::vector<std::string> expected_tokens(const Json& output, bool double_escaped) {
  auto str = [&](const Json& j) { return double_escaped ? unescape_again(j.string) : j.string; };
  TokenList list;
  for (const Json& token : output.items) {
    const std::string& type = token.items.at(0).string;
    if (type == "Character") {
      list.characters(str(token.items.at(1)));
    } else if (type == "Comment") {
      list.token("Comment " + printable(str(token.items.at(1))));
    } else if (type == "StartTag" || type == "EndTag") {
      std::vector<std::pair<std::string, std::string>> attributes;
      if (type == "StartTag") {
        for (const auto& [name, value] : token.items.at(2).members) {
          attributes.emplace_back(double_escaped ? unescape_again(name) : name, str(value));
        }
      }
      // The fourth item is present only on some start tags: ["StartTag", "br", {}, true] is
      // self-closing, and without the flag the tag counts as not self-closing.
      const bool self_closing = token.items.size() > 3 && token.items[3].boolean;
      list.token(tag_line(type, str(token.items.at(1)), attributes, self_closing));
    } else if (type == "DOCTYPE") {
      // The strings live here because `present` points into them until the line is made. A JSON
      // null leaves its pointer null and prints as missing.
      std::string fields[3];
      const std::string* present[3] = {};
      for (int i = 0; i < 3; ++i) {
        if (token.items.at(i + 1).kind == Json::Kind::String) {
          fields[i] = str(token.items[i + 1]);
          present[i] = &fields[i];
        }
      }
      // The last item says whether the doctype is correct, the reverse of force_quirks, hence the
      // negation.
      list.token(doctype_line(present[0], present[1], present[2], !token.items.at(4).boolean));
    } else {
      // The tokenizer side makes no such line, so an unfamiliar type fails its case instead of
      // being passed over.
      list.token("unknown token type " + type);
    }
  }
  list.close_text();
  return list.lines;
}

// Has to write each token exactly as expected_tokens() does, since the lines are compared as
// strings. The token's data is copied into the list, so nothing refers to the token afterwards.
void add_actual(TokenList& list, const html::Token& token) {
  switch (token.type) {
    case html::TokenType::Character:
      list.characters(token.characters);
      break;
    case html::TokenType::Comment:
      list.token("Comment " + printable(token.data));
      break;
    case html::TokenType::StartTag: {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const auto& a : token.attributes) attributes.emplace_back(a.name, a.value);
      list.token(tag_line("StartTag", token.name, attributes, token.self_closing));
      break;
    }
    case html::TokenType::EndTag:
      // The suite gives only a name for end tags, so their attributes and slash are left out.
      list.token(tag_line("EndTag", token.name, {}, false));
      break;
    case html::TokenType::Doctype: {
      // doctype_line() takes pointers to std::string, so the name needs a string that lives until
      // the call is over.
      const std::string name(token.name);
      list.token(doctype_line(token.name_missing ? nullptr : &name,
                              token.public_id_missing ? nullptr : &token.public_id,
                              token.system_id_missing ? nullptr : &token.system_id,
                              token.force_quirks));
      break;
    }
    case html::TokenType::EndOfFile:
      break;
  }
}

// Returns false and leaves the tokenizer as it was when the name is not in the table.
bool set_initial_state(html::Tokenizer& tokenizer, std::string_view name) {
  using State = html::Tokenizer::State;
  static const std::pair<std::string_view, State> kStates[] = {
      {"Data state", State::Data},
      {"PLAINTEXT state", State::PLAINTEXT},
      {"RCDATA state", State::RCDATA},
      {"RAWTEXT state", State::RAWTEXT},
      {"Script data state", State::ScriptData},
      {"CDATA section state", State::CDATASection},
  };
  for (const auto& [state_name, state] : kStates) {
    if (state_name == name) {
      tokenizer.set_state(state);
      return true;
    }
  }
  return false;
}

size_t expected_error_count(const Json* errors) {
  if (errors == nullptr) return 0;
  size_t count = 0;
  for (const Json& error : errors->items) {
    const Json* code = error.find("code");
    const std::string_view name = code ? std::string_view(code->string) : "";
    // An error without a code has an empty name here and is still counted.
    if (!name.ends_with("-in-input-stream")) ++count;
  }
  return count;
}

// Runs the tokenizer over `input`, fed whole (chunk 0) or in chunks of `chunk` bytes. The
// last line is the parse error count.
std::vector<std::string> actual_tokens(const std::string& input, std::string_view initial_state,
                                       const std::string* last_start_tag, size_t chunk) {
  html::Tokenizer tokenizer;
  TokenList list;
  if (!set_initial_state(tokenizer, initial_state)) {
    // This line matches no expected list, so the case is reported as failed.
    return {"unknown initial state " + std::string(initial_state)};
  }
  // In RCDATA, RAWTEXT and script data an end tag counts only if it names the last start tag. A
  // case that starts in such a state has seen no start tag, so the name is supplied.
  if (last_start_tag) tokenizer.set_last_start_tag(*last_start_tag);
  // For "abc", chunk 0 gives a step of 3 and one feed, chunk 1 gives three feeds. The minimum of 1
  // keeps the step above zero for empty input, which goes straight to finish().
  const size_t step = chunk == 0 ? std::max<size_t>(input.size(), 1) : chunk;
  size_t fed = 0;
  bool finished = false;
  for (;;) {
    if (fed < input.size()) {
      tokenizer.feed(std::string_view(input).substr(fed, step));
      fed = std::min(input.size(), fed + step);
    } else {
      tokenizer.finish();
      finished = true;
    }
    const html::Token* token;
    // A null token means that the tokenizer wants more input, so the inner loop empties it after
    // each feed before the next piece goes in.
    while ((token = tokenizer.next()) != nullptr && token->type != html::TokenType::EndOfFile) {
      add_actual(list, *token);
    }
    // The inner loop ends on null or on EndOfFile, so a token here is the end of the file.
    if (token != nullptr) break;
    // Without this check, a tokenizer that gives no EndOfFile after finish() would keep the loop
    // running forever.
    if (finished) {
      list.token("no token after finish()");
      break;
    }
  }
  list.close_text();
  list.lines.push_back("errors " + std::to_string(tokenizer.error_count()));
  return list.lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  " + line + "\n";
  return out;
}

TEST(Html5libTokenizer, EveryCase) {
  const std::filesystem::path folder =
      std::filesystem::path(LUNCH_TESTDATA_DIR) / "html5lib-tests" / "tokenizer";
  // The suite is separate data, so its absence skips the test. A folder that exists but has no
  // .test files fails below.
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "html5lib tokenizer tests not found in " << folder
                 << " (set LUNCH_TESTDATA_DIR); suite skipped";
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the reports of two runs comparable.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  size_t passed = 0, failed = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    Json root;
    // A file that cannot be opened yields empty text, which is no JSON value, so it stops the test
    // here too.
    ASSERT_TRUE(JsonReader(content.str()).read(root)) << "cannot read " << file;
    // xmlViolation.test expects the "coercing an HTML DOM into an infoset" tweaks, which an
    // HTML parser does not apply; it keeps its cases under another key and is left out.
    const Json* tests = root.find("tests");
    if (tests == nullptr) continue;
    for (const Json& test : tests->items) {
      const Json* double_escaped_flag = test.find("doubleEscaped");
      const bool double_escaped = double_escaped_flag && double_escaped_flag->boolean;
      std::string input = test.find("input")->string;
      if (double_escaped) input = unescape_again(input);
      std::vector<std::string> expected = expected_tokens(*test.find("output"), double_escaped);
      // Added last, where actual_tokens() puts its own count, so one comparison covers tokens and
      // errors.
      expected.push_back("errors " + std::to_string(expected_error_count(test.find("errors"))));
      const Json* last_start_tag_json = test.find("lastStartTag");
      // Points into `root`, which lives until all cases of this file have run.
      const std::string* last_start_tag =
          last_start_tag_json && last_start_tag_json->kind == Json::Kind::String
              ? &last_start_tag_json->string
              : nullptr;
      // A case that names no initial states runs in the data state alone.
      std::vector<std::string> states = {"Data state"};
      if (const Json* initial = test.find("initialStates")) {
        states.clear();
        for (const Json& s : initial->items) states.push_back(s.string);
      }
      for (const std::string& state : states) {
        const auto whole = actual_tokens(input, state, last_start_tag, 0);
        const auto bytewise = actual_tokens(input, state, last_start_tag, 1);
        if (whole == expected && bytewise == expected) {
          ++passed;
          continue;
        }
        ++failed;
        // Not fatal, so one run reports every failing case, with both results to show whether
        // chunking makes the difference.
        ADD_FAILURE() << file.filename().string() << ": " << test.find("description")->string
                      << " [" << state << "]\ninput: " << printable(input) << "\nexpected:\n"
                      << joined(expected) << "whole input:\n"
                      << joined(whole) << "byte by byte:\n"
                      << joined(bytewise);
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  EXPECT_EQ(failed, 0u);
  // Guards against a run in which no case was found, where zero failures would look like success.
  EXPECT_GT(passed, 0u);
}

}  // namespace
