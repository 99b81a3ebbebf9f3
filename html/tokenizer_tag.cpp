// The tag states: tag open, end tag open, tag name, the attribute states and self-closing.
//
// Along the usual way through a tag (name, attribute name, value, next) a state calls the
// next one directly instead of going back to the driver loop; such calls only ever go forward
// through a tag's parts, so they nest a few levels deep at most. A step backwards (another
// attribute) goes through the driver.
#include "html/tag_lookup.hpp"
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

namespace {

constexpr ByteSet kTagNameStops({"\t\n\f />\0", 7});
constexpr ByteSet kAttributeNameStops({"\t\n\f />=\0\"'<", 11});
constexpr ByteSet kDoubleQuotedStops({"\"&\0", 3});
constexpr ByteSet kSingleQuotedStops({"'&\0", 3});
constexpr ByteSet kUnquotedStops({"\t\n\f &>\0\"'<=`", 12});

}  // namespace

void Tokenizer::Impl::append_lowered(Piece& to, size_t from, size_t stop) {
  const std::string_view bytes = input.substr(from, stop - from);
  size_t upper = 0;
  while (upper < bytes.size() && !is_ascii_upper(bytes[upper])) ++upper;
  if (upper == bytes.size()) {
    append_input(to, from, bytes.size());
    return;
  }
  char* room = scratch_room(to, bytes.size());
  for (char c : bytes) *room++ = to_ascii_lower(c);
}

#ifdef __SSE2__
namespace {

// A name's next 16 bytes, as one load sees them.
struct NameLoad {
  __m128i lowered;      // the bytes with ASCII upper-case letters lowered
  unsigned candidates;  // bit k: byte k may stop the name (it is up to the space, or a mark)
  unsigned upper;       // bit k: byte k is an upper-case letter
};

template <char... kMarks>
NameLoad load_name(const char* at) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(chunk, space), space);
  const __m128i marks = (_mm_cmpeq_epi8(chunk, _mm_set1_epi8(kMarks)) | ...);
  // Upper-case letters: byte - 'A' is at most 25.
  const __m128i from_a = _mm_sub_epi8(chunk, _mm_set1_epi8('A'));
  const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
  return {_mm_or_si128(chunk, _mm_and_si128(upper, _mm_set1_epi8(0x20))),
          unsigned(_mm_movemask_epi8(_mm_or_si128(low, marks))),
          unsigned(_mm_movemask_epi8(upper))};
}

// Appends the first `length` bytes of `name`, read at input[at], to the piece `to`: a view of
// the input unless a letter among them needed lowering. (A template: the tokenizer's state is
// private to Tokenizer, and this helper is not its member.)
inline void take_name(auto& tokenizer, auto& to, const NameLoad& name, size_t at, size_t length) {
  if ((name.upper & ((1u << length) - 1)) == 0) {
    tokenizer.append_input(to, at, length);
    return;
  }
  alignas(16) char lowered[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lowered), name.lowered);
  std::memcpy(tokenizer.scratch_room(to, length), lowered, length);
}

}  // namespace
#endif

// Reads a tag or attribute name from `pos` to its next stop into `to`, lowered, and returns
// the stop's position. Every stop is a byte up to the space or one of `kMarks`. Names are
// short: one 16-byte load finds the stop and the upper-case letters before it at once,
// without a loop that ends on an unpredictable byte.
template <char... kMarks>
size_t Tokenizer::Impl::read_name(Piece& to, size_t pos, const ByteSet& stops) {
#ifdef __SSE2__
  while (pos + 16 <= input.size()) {
    const NameLoad name = load_name<kMarks...>(input.data() + pos);
    const size_t length = name.candidates == 0 ? 16 : size_t(__builtin_ctz(name.candidates));
    take_name(*this, to, name, pos, length);
    pos += length;
    if (name.candidates == 0) continue;
    if (stops.contains(input[pos])) return pos;
    break;  // the bytes up to the space that are no stops (rare control characters) belong
            // to the name; the byte loop below takes them
  }
#endif
  size_t stop = stops.find_in(input, pos);
  if (stop == std::string_view::npos) stop = input.size();
  append_lowered(to, pos, stop);
  return stop;
}

Step Tokenizer::Impl::emit_tag() {
  if (!pending_attributes.empty()) hand_out_attributes();
  current.name = view(current_name);
  if (!tag_known) current.tag = detail::lookup_tag(current.name);
  // The views stay valid until the next call of next(), before which no input arrives.
  pieces_in_input = false;
  if (current.type == TokenType::StartTag) {
    current_is_last_start_tag = true;
  } else if (!current.attributes.empty() || current.self_closing) {
    error();  // end-tag-with-attributes, end-tag-with-trailing-solidus
  }
  return Step::Emit;
}

// Out of the way of emit_tag(): most tags have no attributes.
void Tokenizer::Impl::hand_out_attributes() {
  drop_attribute_if_duplicate();
  attributes.clear();
  for (const PendingAttribute& attribute : pending_attributes)
    attributes.push_back({view(attribute.name), view(attribute.value)});
  current.attributes = attributes;
}

void Tokenizer::Impl::create_tag(TokenType type) {
  current_is_last_start_tag = false;
  current.type = type;
  current.tag = detail::Tag::Unknown;
  current.name = {};
  current.attributes = {};
  current.self_closing = false;
  current_name = {};
  pending_attributes.clear();
  scratch.clear();
  pieces_in_input = false;
  tag_known = false;
  attribute_dropped = false;
  indexed_attributes = 0;
}

// "Tag open state"
Step Tokenizer::Impl::tag_open() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-before-tag-name
    emit_text('<');
    return emit_end_of_file();
  }
  const char c = peek();
  if (c == '!') {
    ++pos;
    return to(S::MarkupDeclarationOpen);
  }
  if (c == '/') {
    ++pos;
    state = S::EndTagOpen;
    return end_tag_open();
  }
  if (is_ascii_alpha(c)) return tag_name_start(TokenType::StartTag);
  error();
  if (c == '?') {  // unexpected-question-mark-instead-of-tag-name
    create_comment();
    return to(S::BogusComment);
  }
  emit_text('<');  // invalid-first-character-of-tag-name
  return to(S::Data);
}

// "End tag open state"
Step Tokenizer::Impl::end_tag_open() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-before-tag-name
    emit_text("</");
    return emit_end_of_file();
  }
  const char c = peek();
  if (is_ascii_alpha(c)) return tag_name_start(TokenType::EndTag);
  error();
  if (c == '>') {  // missing-end-tag-name
    ++pos;
    return to(S::Data);
  }
  create_comment();  // invalid-first-character-of-tag-name
  return to(S::BogusComment);
}

// Most tag names are short and end at '>', white space or '/': one load reads such a name,
// lowers it and finds its number, and the tag goes on from its stop without the loop below.
Step Tokenizer::Impl::tag_name_start(TokenType type) {
  create_tag(type);
  state = S::TagName;
#ifdef __SSE2__
  if (input.size() - pos >= 16) {
    const NameLoad name = load_name<'/', '>'>(input.data() + pos);
    if (name.candidates != 0) {
      const size_t length = size_t(__builtin_ctz(name.candidates));
      const char stop = input[pos + length];
      if (stop != '\0' && kTagNameStops.contains(stop)) {
        const __m128i in_name =
            _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm_set1_epi8(char(length)));
        current.tag = detail::lookup_tag(_mm_and_si128(name.lowered, in_name));
        tag_known = true;
        take_name(*this, current_name, name, pos, length);
        pos += length + 1;
        return leave_tag_name(stop);
      }
    }
  }
#endif
  return tag_name();
}

// From the tag name state on past its stop: '/', '>' or white space.
Step Tokenizer::Impl::leave_tag_name(char stop) {
  if (stop == '/') {
    state = S::SelfClosingStartTag;
    return self_closing_start_tag();
  }
  if (stop == '>') {
    state = S::Data;
    return emit_tag();
  }
  state = S::BeforeAttributeName;
  return before_attribute_name();
}

// "Tag name state"
Step Tokenizer::Impl::tag_name() {
  for (;;) {
    pos = read_name<'/', '>'>(current_name, pos, kTagNameStops);
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-tag
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (c != '\0') return leave_tag_name(c);
    error();  // unexpected-null-character
    append_bytes(current_name, kReplacementCharacter);
  }
}

// "Before attribute name state"
//
// The states through one attribute call each other and come back here, still within the
// tag, as "before attribute name" with Step::Continue: the loop then goes on with the next
// attribute itself, as the driver would, so a tag's attributes take no round through it.
//
// Most attributes are a short name, '=' and a quoted value: one load reads such a name and
// finds the '=' and the quote, and the value's state takes over at once. The attribute name
// and before attribute value states take the others, a byte at a time.
Step Tokenizer::Impl::before_attribute_name() {
  for (;;) {
    while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == kEndOfFile || c == '/' || c == '>') {
      state = S::AfterAttributeName;
      return after_attribute_name();
    }
    start_attribute();
    if (c == '=') {
      error();  // unexpected-equals-sign-before-attribute-name
      ++pos;
      append_input(pending_attributes.back().name, pos - 1, 1);
    }
    state = S::AttributeName;
#ifdef __SSE2__
    if (input.size() - pos >= 16) {
      const NameLoad name = load_name<'/', '>', '=', '"', '\'', '<'>(input.data() + pos);
      const size_t length = name.candidates == 0 ? 16 : size_t(__builtin_ctz(name.candidates));
      const size_t open_quote = pos + length + 1;
      if (length < 16 && input[pos + length] == '=' && open_quote < input.size() &&
          (input[open_quote] == '"' || input[open_quote] == '\'')) {
        take_name(*this, pending_attributes.back().name, name, pos, length);
        finish_attribute_name();
        const char quote = input[open_quote];
        pos = open_quote + 1;
        state = quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
      }
    }
#endif
    const Step step = state == S::AttributeName
                          ? attribute_name()
                          : attribute_value_quoted(input[pos - 1]);  // the quote just taken
    if (step != Step::Continue || state != S::BeforeAttributeName) return step;
  }
}

// "Attribute name state"
Step Tokenizer::Impl::attribute_name() {
  Piece& name = pending_attributes.back().name;
  for (;;) {
    pos = read_name<'/', '>', '=', '"', '\'', '<'>(name, pos, kAttributeNameStops);
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == '=') {
      ++pos;
      finish_attribute_name();
      state = S::BeforeAttributeValue;
      return before_attribute_value();
    }
    if (c == '\0') {
      ++pos;
      error();  // unexpected-null-character
      append_bytes(name, kReplacementCharacter);
      continue;
    }
    if (c == '"' || c == '\'' || c == '<') {
      ++pos;
      error();  // unexpected-character-in-attribute-name
      append_input(name, pos - 1, 1);
      continue;
    }
    finish_attribute_name();  // white space, '/', '>' or the end of the input
    state = S::AfterAttributeName;
    return after_attribute_name();
  }
}

// "After attribute name state"
Step Tokenizer::Impl::after_attribute_name() {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-tag
    return emit_end_of_file();
  }
  const char c = peek();
  if (c == '/') {
    ++pos;
    state = S::SelfClosingStartTag;
    return self_closing_start_tag();
  }
  if (c == '=') {
    ++pos;
    state = S::BeforeAttributeValue;
    return before_attribute_value();
  }
  if (c == '>') {
    ++pos;
    state = S::Data;
    return emit_tag();
  }
  start_attribute();
  return to(S::AttributeName);
}

// "Before attribute value state"
Step Tokenizer::Impl::before_attribute_value() {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c == '"') {
    ++pos;
    state = S::AttributeValueDoubleQuoted;
    return attribute_value_quoted('"');
  }
  if (c == '\'') {
    ++pos;
    state = S::AttributeValueSingleQuoted;
    return attribute_value_quoted('\'');
  }
  if (c == '>') {
    ++pos;
    error();  // missing-attribute-value
    state = S::Data;
    return emit_tag();
  }
  state = S::AttributeValueUnquoted;
  return attribute_value_unquoted();
}

// "Attribute value (double-quoted) state" and "Attribute value (single-quoted) state"
Step Tokenizer::Impl::attribute_value_quoted(char quote) {
  const ByteSet& stops = quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops;
  Piece& value = attribute_value();
  for (;;) {
    const size_t stop = scan(stops);
    append_input(value, pos, stop - pos);
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-tag
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (c == quote) {
      state = S::AfterAttributeValueQuoted;
      return after_attribute_value_quoted();
    }
    if (c == '&') {
      return_state = quote == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
      state = S::CharacterReference;
      return character_reference();
    }
    error();  // unexpected-null-character
    append_bytes(value, kReplacementCharacter);
  }
}

// "Attribute value (unquoted) state"
Step Tokenizer::Impl::attribute_value_unquoted() {
  Piece& value = attribute_value();
  for (;;) {
    const size_t stop = scan(kUnquotedStops);
    append_input(value, pos, stop - pos);
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-tag
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (is_tokenizer_space(c)) return to(S::BeforeAttributeName);
    if (c == '&') {
      return_state = S::AttributeValueUnquoted;
      state = S::CharacterReference;
      return character_reference();
    }
    if (c == '>') {
      state = S::Data;
      return emit_tag();
    }
    error();
    if (c == '\0') {  // unexpected-null-character
      append_bytes(value, kReplacementCharacter);
    } else {  // unexpected-character-in-unquoted-attribute-value
      append_input(value, pos - 1, 1);
    }
  }
}

// "After attribute value (quoted) state"
Step Tokenizer::Impl::after_attribute_value_quoted() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-tag
    return emit_end_of_file();
  }
  const char c = peek();
  if (is_tokenizer_space(c)) {
    ++pos;
    return to(S::BeforeAttributeName);
  }
  if (c == '/') {
    ++pos;
    state = S::SelfClosingStartTag;
    return self_closing_start_tag();
  }
  if (c == '>') {
    ++pos;
    state = S::Data;
    return emit_tag();
  }
  error();  // missing-whitespace-between-attributes
  return to(S::BeforeAttributeName);
}

// "Self-closing start tag state"
Step Tokenizer::Impl::self_closing_start_tag() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-tag
    return emit_end_of_file();
  }
  if (peek() == '>') {
    ++pos;
    current.self_closing = true;
    state = S::Data;
    return emit_tag();
  }
  error();  // unexpected-solidus-in-tag
  return to(S::BeforeAttributeName);
}

}  // namespace html
