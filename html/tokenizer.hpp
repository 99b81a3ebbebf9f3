// The HTML tokenizer (WHATWG HTML, "Tokenization"). Internal to html/: the tree builder drives it.
//
// Input is bytes taken as UTF-8 with no decoding: bytes that are not valid UTF-8 pass through
// into names, values and text unchanged. Input preprocessing (CR LF and lone CR become LF) is
// done by feed(), across chunk boundaries.
//
// Streaming: feed() or lend() may be called any number of times, then finish() once. next()
// returns the next token, or nullptr when it needs more input than has been fed (never after
// finish()).
// A token is handed out only when it is complete; a run of text may be handed out in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "html/tags.hpp"

namespace html {

enum class TokenType : uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };

// Views of the input where the bytes stand there as the token has them, else of a buffer the
// tokenizer owns; both valid until the next call of next().
struct Attribute {
  std::string_view name;  // lower-cased ASCII as the standard says
  std::string_view value;
};

// One token. The tokenizer reuses the object for the next token, so copy what you keep.
struct Token {
  TokenType type = TokenType::EndOfFile;
  detail::Tag tag = detail::Tag::Unknown;  // start and end tags: the number of `name`
  std::string_view name;                   // tag name (ASCII lower-cased) or doctype name
  // Character: a run of characters (UTF-8 bytes, U+0000 kept as a 0 byte where the standard
  // emits it), often a view of the input itself; valid until the next call of next().
  std::string_view characters;
  std::string data;       // Comment: the comment text; Character: where `characters` may point
  bool has_null = false;  // Character: some byte of `characters` is U+0000
  std::span<const Attribute> attributes;  // duplicates already dropped, first one kept
  bool self_closing = false;
  // Doctype only.
  bool force_quirks = false;
  bool name_missing = false;
  bool public_id_missing = true;
  bool system_id_missing = true;
  std::string public_id, system_id;
};

class Tokenizer {
 public:
  // The states the tree builder (and the conformance tests) may switch to.
  enum class State : uint8_t { Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT, CDATASection };

  Tokenizer();
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  void feed(std::string_view bytes);
  // Like feed(), but large runs are read where the bytes are, without a copy: the bytes must
  // stay valid until next() has returned nullptr (by then the tokenizer keeps what it has not
  // read yet).
  void lend(std::string_view bytes);
  void finish();

  // The next complete token, or nullptr when more input is needed. After EndOfFile has been
  // returned, keeps returning EndOfFile.
  const Token* next();

  // Switch the state before the next call to next(): the tree builder does this after it has
  // inserted a title/textarea (RCDATA), style/xmp/iframe/noembed/noframes/noscript (RAWTEXT),
  // script (ScriptData) or plaintext (PLAINTEXT) element.
  void set_state(State state);

  // The "appropriate end tag" test needs the name of the last start tag emitted. The tokenizer
  // tracks it itself; the conformance tests (lastStartTag) and the fragment case set it.
  void set_last_start_tag(std::string_view name);

  // "<![CDATA[" opens a CDATA section only when the adjusted current node is not an element
  // in the HTML namespace: the tokenizer asks `allowed(context)` when it meets one (never
  // allowed until this is called), which spares the tree builder telling it after every token.
  void ask_cdata_allowed(bool (*allowed)(const void* context), const void* context);

  // Parse errors are counted, never fatal; exposed for tests.
  size_t error_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace html
