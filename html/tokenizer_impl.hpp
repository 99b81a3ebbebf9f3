// The tokenizer's state machine, shared by the tokenizer_*.cpp files (one per state family).
//
// The machine works on bytes. The standard only ever tests ASCII code points (letters, digits,
// white space, punctuation), and every byte of a multi-byte UTF-8 sequence is >= 0x80, so an
// "anything else" byte is appended as it is and invalid UTF-8 passes through unchanged.
//
// Streaming: each state consumes the fed input as far as it goes and keeps its progress in the
// token under construction, so nothing is re-read when more input arrives. Only the states that
// look ahead (markup declaration open, the DOCTYPE keywords, named character references) wait
// without consuming until enough input is there to decide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/ascii.hpp"
#include "html/tokenizer.hpp"
#include "html/wide_scan.hpp"

namespace html {

// The states of the standard's "Tokenization" section, in its order.
enum class TokenizerState : uint8_t {
  Data,
  RCDATA,
  RAWTEXT,
  ScriptData,
  PLAINTEXT,
  TagOpen,
  EndTagOpen,
  TagName,
  RCDATALessThanSign,
  RCDATAEndTagOpen,
  RCDATAEndTagName,
  RAWTEXTLessThanSign,
  RAWTEXTEndTagOpen,
  RAWTEXTEndTagName,
  ScriptDataLessThanSign,
  ScriptDataEndTagOpen,
  ScriptDataEndTagName,
  ScriptDataEscapeStart,
  ScriptDataEscapeStartDash,
  ScriptDataEscaped,
  ScriptDataEscapedDash,
  ScriptDataEscapedDashDash,
  ScriptDataEscapedLessThanSign,
  ScriptDataEscapedEndTagOpen,
  ScriptDataEscapedEndTagName,
  ScriptDataDoubleEscapeStart,
  ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash,
  ScriptDataDoubleEscapedDashDash,
  ScriptDataDoubleEscapedLessThanSign,
  ScriptDataDoubleEscapeEnd,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThanSign,
  CommentLessThanSignBang,
  CommentLessThanSignBangDash,
  CommentLessThanSignBangDashDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  DOCTYPE,
  BeforeDOCTYPEName,
  DOCTYPEName,
  AfterDOCTYPEName,
  AfterDOCTYPEPublicKeyword,
  BeforeDOCTYPEPublicIdentifier,
  DOCTYPEPublicIdentifierDoubleQuoted,
  DOCTYPEPublicIdentifierSingleQuoted,
  AfterDOCTYPEPublicIdentifier,
  BetweenDOCTYPEPublicAndSystemIdentifiers,
  AfterDOCTYPESystemKeyword,
  BeforeDOCTYPESystemIdentifier,
  DOCTYPESystemIdentifierDoubleQuoted,
  DOCTYPESystemIdentifierSingleQuoted,
  AfterDOCTYPESystemIdentifier,
  BogusDOCTYPE,
  CDATASection,
  CDATASectionBracket,
  CDATASectionEnd,
  CharacterReference,
  NamedCharacterReference,
  AmbiguousAmpersand,
  NumericCharacterReference,
  HexadecimalCharacterReferenceStart,
  DecimalCharacterReferenceStart,
  HexadecimalCharacterReference,
  DecimalCharacterReference,
  NumericCharacterReferenceEnd,
};

// What a state function tells the driver loop.
enum class Step : uint8_t {
  Continue,   // run the (possibly new) current state
  Emit,       // the token in `current` is complete
  NeedInput,  // the fed input ran out before the state could go on
};

// The stop sets of the scanning loops that skip over runs of ordinary bytes, and the ASCII
// classes the standard names.
using base::ByteSet;
using base::is_ascii_alpha;
using base::is_ascii_alphanumeric;
using base::is_ascii_digit;
using base::is_ascii_upper;
using base::to_ascii_lower;
// The tokenizer's white space: CR never reaches it, input preprocessing turned it into LF.
constexpr bool is_tokenizer_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

struct Tokenizer::Impl {
  using S = TokenizerState;

  // Input: the preprocessed bytes not yet consumed start at `pos`. `input` views either
  // `buffer` or bytes lent by the caller, read where they are (see Tokenizer::lend).
  std::string_view input;
  std::string buffer;
  size_t pos = 0;
  bool finished = false;
  bool after_cr = false;  // the last fed byte was a CR, so a leading LF of the next chunk goes

  TokenizerState state = S::Data;
  TokenizerState return_state = S::Data;
  bool (*ask_cdata_allowed)(const void* context) = nullptr;
  const void* cdata_context = nullptr;
  size_t errors = 0;

  Token text;  // Character run not yet handed out
  // The run while it is one stretch of `input`: handed out as it is, copied into text.data
  // only when other characters join it.
  std::string_view input_text;
  Token current;                 // the tag, comment, DOCTYPE or end-of-file token being built
  bool text_handed_out = false;  // clear `text` on the next call
  bool current_waiting = false;  // `current` is complete; hand it out after `text`
  bool eof_emitted = false;

  // A tag's name, or an attribute's name or value, while the tag is read: a stretch of
  // `input` while the bytes stand there as the token has them (lower case, no character
  // reference or NUL replaced), else a stretch of `scratch`. Only the last piece of a tag
  // grows. Offsets, not pointers: `scratch` moves as it grows.
  struct Piece {
    size_t offset = 0;
    size_t size = 0;
    bool in_scratch = false;
  };
  struct PendingAttribute {
    Piece name, value;
  };
  Piece current_name;  // of the tag
  std::vector<PendingAttribute> pending_attributes;
  std::vector<Attribute> attributes;  // the views handed out with the tag
  std::string scratch;                // the current tag's bytes that differ from the input
  bool pieces_in_input = false;       // some piece of the current tag views `input`
  bool tag_known = false;          // current.tag was found as the name was read, and it is complete
  std::string doctype_name_bytes;  // the DOCTYPE token's name
  bool attribute_dropped = false;  // the last attribute duplicates an earlier one
  // Tags with many attributes find duplicates through a hash index of the names: slots hold
  // an attribute's position + 1, 0 is empty. The first `indexed_attributes` are entered.
  std::vector<uint32_t> attribute_index;
  size_t indexed_attributes = 0;
  std::string temporary_buffer;
  // The last start tag's name matters only in the text states, which the tree builder enters
  // while it handles that start tag: the name is copied then, from `current`, instead of on
  // every start tag. Set while `current` is the start tag last handed out.
  std::string last_start_tag;
  bool current_is_last_start_tag = false;
  uint32_t character_reference_code = 0;

  // tokenizer.cpp: the driver, input and token helpers.
  const Token* next();
  Step step();
  void feed(std::string_view bytes);
  void lend(std::string_view bytes);
  // Moves the unconsumed input into `buffer` (and the text run into text.data), so that
  // nothing refers to lent bytes any more.
  void keep_unread();
  // Copies the current tag's pieces that view `input` into `scratch`, before the input moves.
  void detach_pieces();
  bool input_is_lent() const { return input.data() != buffer.data(); }

  bool out_of_input() const { return pos == input.size(); }
  char peek() const { return input[pos]; }
  // The current input character as a byte 0..255, or kEndOfFile when the input has ended.
  // Only called after out_of_input() was checked against `finished`.
  static constexpr int kEndOfFile = -1;
  int current_character() const {
    return pos < input.size() ? static_cast<unsigned char>(input[pos]) : kEndOfFile;
  }
  // The first position at or after `pos` whose byte is in `stops`, or input.size().
  size_t scan(const ByteSet& stops) const;
  Step to(TokenizerState next_state) {
    state = next_state;
    return Step::Continue;
  }
  void error() { ++errors; }

  // input[pos, stop) as text; a run that stays one stretch of the input is not copied.
  void emit_input_text(size_t stop) {
    if (stop == pos) return;
    const char* from = input.data() + pos;
    if (text.data.empty() &&
        (input_text.empty() || input_text.data() + input_text.size() == from)) {
      input_text = std::string_view(input_text.empty() ? from : input_text.data(),
                                    input_text.size() + (stop - pos));
      return;
    }
    emit_text(std::string_view(from, stop - pos));
  }
  void copy_input_text() {
    if (input_text.empty()) return;
    text.data.append(input_text);  // text.data is empty while input_text is in use
    input_text = {};
  }
  void emit_text(std::string_view bytes) {
    copy_input_text();
    text.data.append(bytes);
  }
  void emit_text(char c) {
    copy_input_text();
    text.data.push_back(c);
  }
  Step emit_current();  // finishes the current token and hands it out
  Step emit_end_of_file();
  // "Emit the current token, then an end-of-file token": the Data state ends the input.
  Step emit_current_then_end_of_file() {
    state = S::Data;
    return emit_current();
  }

  std::string_view view(const Piece& piece) const {
    return {(piece.in_scratch ? scratch.data() : input.data()) + piece.offset, piece.size};
  }
  // input[from, from + count) joins the end of `piece`: a view while the two are adjacent.
  void append_input(Piece& piece, size_t from, size_t count) {
    if (count == 0) return;
    if (!piece.in_scratch && (piece.size == 0 || piece.offset + piece.size == from)) {
      if (piece.size == 0) piece.offset = from;
      piece.size += count;
      pieces_in_input = true;
      return;
    }
    std::memcpy(scratch_room(piece, count), input.data() + from, count);
  }
  void append_bytes(Piece& piece, std::string_view bytes) {
    std::memcpy(scratch_room(piece, bytes.size()), bytes.data(), bytes.size());
  }
  // Room for `count` more bytes at the end of `piece`, which moves to the end of `scratch`
  // first unless it is there.
  char* scratch_room(Piece& piece, size_t count);
  // One byte of a name at input[at], lowered.
  void append_name_byte(Piece& piece, size_t at) {
    const char c = input[at];
    if (is_ascii_upper(c)) {
      *scratch_room(piece, 1) = to_ascii_lower(c);
    } else {
      append_input(piece, at, 1);
    }
  }

  void create_tag(TokenType type);
  void create_comment(std::string_view data = {});
  void create_doctype();
  void start_attribute() {
    drop_attribute_if_duplicate();
    pending_attributes.emplace_back();
  }
  // On leaving the attribute name state: a name the tag already has is a duplicate-attribute
  // error. The tag's first attribute repeats none.
  void finish_attribute_name() {
    if (pending_attributes.size() > 1) check_duplicate_attribute();
  }
  void check_duplicate_attribute();
  void drop_attribute_if_duplicate() {
    if (!attribute_dropped) return;
    pending_attributes.pop_back();
    attribute_dropped = false;
  }
  bool indexed_name_exists(std::string_view name) const;
  void index_attribute(size_t position);
  Piece& attribute_value() { return pending_attributes.back().value; }
  bool is_appropriate_end_tag() const {
    return !last_start_tag.empty() && view(current_name) == last_start_tag;
  }
  // Tests `word` (upper-case ASCII letters or punctuation) at `pos`, ignoring ASCII case when
  // asked. Returns 1 on a match, 0 on a mismatch, -1 when the fed input ends before deciding.
  int match_ahead(std::string_view word, bool ignore_case) const;

  // tokenizer_text.cpp
  // The loop shared by the RCDATA, RAWTEXT, script data and PLAINTEXT states.
  Step text_run(const ByteSet& stops, TokenizerState self, TokenizerState less_than_sign);
  bool less_than_sign_is_text(bool script_data) const;
  Step data();
  Step rcdata();
  Step rawtext();
  Step plaintext();
  Step rcdata_less_than_sign();
  Step rawtext_less_than_sign();
  Step text_end_tag_open(TokenizerState text_state, TokenizerState name_state);
  Step text_end_tag_name(TokenizerState text_state);
  Step cdata_section();
  Step cdata_section_bracket();
  Step cdata_section_end();

  // tokenizer_script.cpp
  Step script_data();
  Step script_data_less_than_sign();
  Step script_data_escape_start();
  Step script_data_escape_start_dash();
  Step script_data_escaped();
  Step escaped_dash(bool after_dash_dash, TokenizerState escaped, TokenizerState dash_dash,
                    TokenizerState less_than_sign, bool emit_less_than_sign);
  Step double_escape_boundary(TokenizerState when_script, TokenizerState otherwise);
  Step script_data_escaped_dash();
  Step script_data_escaped_dash_dash();
  Step script_data_escaped_less_than_sign();
  Step script_data_double_escape_start();
  Step script_data_double_escaped();
  Step script_data_double_escaped_dash();
  Step script_data_double_escaped_dash_dash();
  Step script_data_double_escaped_less_than_sign();
  Step script_data_double_escape_end();

  // tokenizer_tag.cpp
  // Appends input[from, stop) to a name: a view when no upper-case letter needs lowering.
  void append_lowered(Piece& to, size_t from, size_t stop);
  // Reads a tag or attribute name from `pos` to its next stop (a byte up to the space or
  // one of kMarks) into `to`, lowered, and returns the stop's position.
  template <char... kMarks>
  size_t read_name(Piece& to, size_t pos, const ByteSet& stops);
  Step emit_tag();  // finishes a tag (duplicates, last start tag) and hands it out
  void hand_out_attributes();
  Step tag_open();
  Step end_tag_open();
  // Creates the tag and enters the tag name state at the name's first letter.
  Step tag_name_start(TokenType type);
  Step tag_name();
  Step leave_tag_name(char stop);
  Step before_attribute_name();
  Step attribute_name();
  Step after_attribute_name();
  Step before_attribute_value();
  Step attribute_value_quoted(char quote);
  Step attribute_value_unquoted();
  Step after_attribute_value_quoted();
  Step self_closing_start_tag();

  // tokenizer_comment.cpp
  Step bogus_comment();
  Step markup_declaration_open();
  Step comment_start();
  Step comment_start_dash();
  Step comment();
  Step comment_less_than_sign();
  Step comment_less_than_sign_bang();
  Step comment_less_than_sign_bang_dash();
  Step comment_less_than_sign_bang_dash_dash();
  Step comment_end_dash();
  Step comment_end();
  Step comment_end_bang();

  // tokenizer_doctype.cpp
  Step end_of_file_in_doctype();
  Step before_system_identifier(bool after_public_identifier);
  Step doctype();
  Step before_doctype_name();
  Step doctype_name();
  Step after_doctype_name();
  Step after_doctype_keyword(TokenizerState before_identifier, TokenizerState double_quoted,
                             TokenizerState single_quoted, std::string& identifier,
                             bool& identifier_missing);
  Step before_doctype_identifier(TokenizerState double_quoted, TokenizerState single_quoted,
                                 std::string& identifier, bool& identifier_missing);
  Step doctype_identifier_quoted(char quote, std::string& identifier, TokenizerState after);
  Step after_doctype_public_identifier();
  Step between_doctype_public_and_system_identifiers();
  Step after_doctype_system_identifier();
  Step bogus_doctype();

  // tokenizer_char_ref.cpp
  bool consumed_in_attribute() const {
    return return_state == S::AttributeValueDoubleQuoted ||
           return_state == S::AttributeValueSingleQuoted ||
           return_state == S::AttributeValueUnquoted;
  }
  // "Flush code points consumed as a character reference".
  void flush_character_reference(std::string_view bytes) {
    if (consumed_in_attribute()) {
      append_bytes(attribute_value(), bytes);
    } else {
      emit_text(bytes);
    }
  }
  // One byte of a reference's characters, where flush_character_reference would put it.
  void emit_character_reference(char c) {
    if (consumed_in_attribute()) {
      append_bytes(attribute_value(), std::string_view(&c, 1));
    } else {
      emit_text(c);
    }
  }
  Step character_reference();
  Step named_character_reference();
  Step ambiguous_ampersand();
  Step numeric_character_reference();
  Step hexadecimal_character_reference_start();
  Step decimal_character_reference_start();
  Step hexadecimal_character_reference();
  Step decimal_character_reference();
  Step numeric_character_reference_end();
  Step character_reference_digits(uint32_t radix);
  uint32_t numeric_reference_radix();
};

// Inline: the stop sets are constants at every call, so the compiler keeps one of the two
// loops. Sets of up to three bytes are searched 16 bytes at a time, and once a run has gone
// past its first 16 bytes (long text, values, comments, raw text), 64 at a time, with AVX2
// where the processor has it (wide_scan.hpp).
inline size_t Tokenizer::Impl::scan(const ByteSet& stops) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  size_t i = pos;
  const size_t end = input.size();
#ifdef __SSE2__
  if (stops.size() <= 3) {
    // A set of fewer bytes repeats its first.
    const auto stop = [&](size_t k) { return stops.member(k < stops.size() ? k : 0); };
    const __m128i first = _mm_set1_epi8(stop(0));
    const __m128i second = _mm_set1_epi8(stop(1));
    const __m128i third = _mm_set1_epi8(stop(2));
    // Bit k set: byte at + k is a stop.
    const auto hits = [&](size_t at) -> uint64_t {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      const __m128i found =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, first), _mm_cmpeq_epi8(chunk, second)),
                       _mm_cmpeq_epi8(chunk, third));
      return static_cast<uint16_t>(_mm_movemask_epi8(found));
    };
    if (i + 16 <= end) {
      if (const uint64_t mask = hits(i); mask != 0) return i + size_t(__builtin_ctzll(mask));
      i += 16;
      if (detail::wide_scan_is_avx2)
        return detail::find_any_of_three_avx2(bytes, i, end, stop(0), stop(1), stop(2));
      for (; i + 64 <= end; i += 64) {
        const uint64_t mask =
            hits(i) | hits(i + 16) << 16 | hits(i + 32) << 32 | hits(i + 48) << 48;
        if (mask != 0) return i + size_t(__builtin_ctzll(mask));
      }
    }
    for (; i + 16 <= end; i += 16) {
      if (const uint64_t mask = hits(i); mask != 0) return i + size_t(__builtin_ctzll(mask));
    }
  }
#endif
  while (i + 4 <= end) {
    if (stops.contains(char(bytes[i]))) return i;
    if (stops.contains(char(bytes[i + 1]))) return i + 1;
    if (stops.contains(char(bytes[i + 2]))) return i + 2;
    if (stops.contains(char(bytes[i + 3]))) return i + 3;
    i += 4;
  }
  while (i < end && !stops.contains(char(bytes[i]))) ++i;
  return i;
}

}  // namespace html
