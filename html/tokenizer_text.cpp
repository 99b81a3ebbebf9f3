// The text states: data, RCDATA, RAWTEXT, PLAINTEXT, the end tags that close RCDATA, RAWTEXT
// and script data, and the CDATA section states.
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

namespace {

constexpr ByteSet kDataStops({"<&\0", 3});
constexpr ByteSet kRcdataStops({"<&\0", 3});
constexpr ByteSet kRawtextStops({"<\0", 2});
constexpr ByteSet kPlaintextStops({"\0", 1});
// U+0000 stops the run only so that the token can say it holds one.
constexpr ByteSet kCdataStops({"]\0", 2});

}  // namespace

// "Data state"
Step Tokenizer::Impl::data() {
  // A tag right after a tag, the commonest case in markup-dense pages, needs no scan.
  if (pos < input.size() && input[pos] == '<') {
    ++pos;
    state = S::TagOpen;
    return tag_open();
  }
  for (;;) {
    const size_t stop = scan(kDataStops);
    emit_input_text(stop);
    pos = stop;
    if (out_of_input()) return finished ? emit_end_of_file() : Step::NeedInput;
    const char c = input[pos++];
    if (c == '&') {
      return_state = S::Data;
      state = S::CharacterReference;
      // A reference read whole leaves the machine back in this state: go on scanning here
      // rather than through the driver.
      if (const Step step = character_reference(); step != Step::Continue || state != S::Data)
        return step;
      continue;
    }
    if (c == '<') {
      state = S::TagOpen;
      return tag_open();
    }
    // U+0000 is emitted as it is here (unexpected-null-character); the tree builder drops it.
    error();
    text.has_null = true;
    emit_text('\0');
  }
}

Step Tokenizer::Impl::text_run(const ByteSet& stops, S self, S less_than_sign) {
  for (;;) {
    const size_t stop = scan(stops);
    emit_input_text(stop);
    pos = stop;
    if (out_of_input()) return finished ? emit_end_of_file() : Step::NeedInput;
    const char c = input[pos++];
    if (c == '&') {
      return_state = self;
      state = S::CharacterReference;
      if (const Step step = character_reference(); step != Step::Continue || state != self)
        return step;
      continue;
    }
    if (c == '<') {
      // Most '<' in raw text begin no end tag: kept as text here, sparing the less-than-sign
      // and end tag states, when the input shows it.
      if (less_than_sign_is_text(self == S::ScriptData)) {
        emit_text('<');
        continue;
      }
      return to(less_than_sign);
    }
    error();  // unexpected-null-character
    emit_text(kReplacementCharacter);
  }
}

// What the less-than-sign, end tag open and end tag name states would make of the input
// after a '<' in RCDATA, RAWTEXT or script data: true when they would emit it as text, false
// for the appropriate end tag, for "<!" in script data (an escape may start) and when the
// input ends too soon to tell. Those states count no parse error on their way back to text.
bool Tokenizer::Impl::less_than_sign_is_text(bool script_data) const {
  if (out_of_input()) return false;
  const char next = input[pos];
  if (next == '!') return !script_data;
  if (next != '/') return true;
  // The end tag name takes ASCII letters, lowered, and must be the last start tag's name,
  // then end at white space, '/' or '>'.
  const size_t name = pos + 1;
  for (size_t i = 0;; ++i) {
    if (name + i == input.size()) return false;
    const char c = input[name + i];
    if (i == last_start_tag.size())
      return i == 0 || !(is_tokenizer_space(c) || c == '/' || c == '>');
    if (!is_ascii_alpha(c) || to_ascii_lower(c) != last_start_tag[i]) return true;
  }
}

// "RCDATA state"
Step Tokenizer::Impl::rcdata() {
  return text_run(kRcdataStops, S::RCDATA, S::RCDATALessThanSign);
}

// "RAWTEXT state"
Step Tokenizer::Impl::rawtext() {
  return text_run(kRawtextStops, S::RAWTEXT, S::RAWTEXTLessThanSign);
}

// "PLAINTEXT state"
Step Tokenizer::Impl::plaintext() {
  return text_run(kPlaintextStops, S::PLAINTEXT, S::PLAINTEXT);
}

// "RCDATA less-than sign state"
Step Tokenizer::Impl::rcdata_less_than_sign() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '/') {
    ++pos;
    temporary_buffer.clear();
    return to(S::RCDATAEndTagOpen);
  }
  emit_text('<');
  return to(S::RCDATA);
}

// "RAWTEXT less-than sign state"
Step Tokenizer::Impl::rawtext_less_than_sign() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '/') {
    ++pos;
    temporary_buffer.clear();
    return to(S::RAWTEXTEndTagOpen);
  }
  emit_text('<');
  return to(S::RAWTEXT);
}

// "RCDATA end tag open state", "RAWTEXT end tag open state", "Script data end tag open state"
// and "Script data escaped end tag open state".
Step Tokenizer::Impl::text_end_tag_open(S text_state, S name_state) {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c != kEndOfFile && is_ascii_alpha(char(c))) {
    create_tag(TokenType::EndTag);
    return to(name_state);
  }
  emit_text("</");
  return to(text_state);
}

// "RCDATA end tag name state" and its RAWTEXT, script data and script data escaped twins: the
// tag ends the text only when it is an appropriate end tag (it closes the last start tag).
Step Tokenizer::Impl::text_end_tag_name(S text_state) {
  while (!out_of_input()) {
    const char c = peek();
    if (is_ascii_alpha(c)) {
      append_name_byte(current_name, pos);
      temporary_buffer.push_back(c);
      ++pos;
      continue;
    }
    if (is_appropriate_end_tag()) {
      if (is_tokenizer_space(c)) {
        ++pos;
        return to(S::BeforeAttributeName);
      }
      if (c == '/') {
        ++pos;
        return to(S::SelfClosingStartTag);
      }
      if (c == '>') {
        ++pos;
        state = S::Data;
        return emit_current();
      }
    }
    break;
  }
  if (out_of_input() && !finished) return Step::NeedInput;
  emit_text("</");
  emit_text(temporary_buffer);
  return to(text_state);
}

// "CDATA section state"
Step Tokenizer::Impl::cdata_section() {
  for (;;) {
    const size_t stop = scan(kCdataStops);
    emit_input_text(stop);
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-cdata
      return emit_end_of_file();
    }
    if (input[pos++] == ']') return to(S::CDATASectionBracket);
    text.has_null = true;
    emit_text('\0');
  }
}

// "CDATA section bracket state"
Step Tokenizer::Impl::cdata_section_bracket() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == ']') {
    ++pos;
    return to(S::CDATASectionEnd);
  }
  emit_text(']');
  return to(S::CDATASection);
}

// "CDATA section end state"
Step Tokenizer::Impl::cdata_section_end() {
  for (;;) {
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == ']') {
      ++pos;
      emit_text(']');
      continue;
    }
    if (c == '>') {
      ++pos;
      return to(S::Data);
    }
    emit_text("]]");
    return to(S::CDATASection);
  }
}

}  // namespace html
