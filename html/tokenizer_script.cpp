// The script data states, with their escaped ("<!--") and double-escaped ("<script" inside
// the escape) forms.
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

namespace {

constexpr ByteSet kScriptDataStops({"<\0", 2});
constexpr ByteSet kEscapedStops({"-<\0", 3});

}  // namespace

// "Script data state"
Step Tokenizer::Impl::script_data() {
  return text_run(kScriptDataStops, S::ScriptData, S::ScriptDataLessThanSign);
}

// "Script data less-than sign state"
Step Tokenizer::Impl::script_data_less_than_sign() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c == '/') {
    ++pos;
    temporary_buffer.clear();
    return to(S::ScriptDataEndTagOpen);
  }
  if (c == '!') {
    ++pos;
    emit_text("<!");
    return to(S::ScriptDataEscapeStart);
  }
  emit_text('<');
  return to(S::ScriptData);
}

// "Script data escape start state"
Step Tokenizer::Impl::script_data_escape_start() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '-') {
    ++pos;
    emit_text('-');
    return to(S::ScriptDataEscapeStartDash);
  }
  return to(S::ScriptData);
}

// "Script data escape start dash state"
Step Tokenizer::Impl::script_data_escape_start_dash() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '-') {
    ++pos;
    emit_text('-');
    return to(S::ScriptDataEscapedDashDash);
  }
  return to(S::ScriptData);
}

// "Script data escaped state"
Step Tokenizer::Impl::script_data_escaped() {
  for (;;) {
    const size_t stop = scan(kEscapedStops);
    emit_input_text(stop);
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-script-html-comment-like-text
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (c == '-') {
      emit_text('-');
      return to(S::ScriptDataEscapedDash);
    }
    if (c == '<') return to(S::ScriptDataEscapedLessThanSign);
    error();  // unexpected-null-character
    emit_text(kReplacementCharacter);
  }
}

// The dash states of the escaped and double-escaped script data: after one dash a further
// '-' moves on to the dash dash state, after two dashes it stays and '>' ends the escape.
// The double-escaped forms emit the '<' that starts a possible "</script".
Step Tokenizer::Impl::escaped_dash(bool after_dash_dash, S escaped, S dash_dash, S less_than_sign,
                                   bool emit_less_than_sign) {
  for (;;) {
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-script-html-comment-like-text
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (c == '-') {
      emit_text('-');
      if (after_dash_dash) continue;
      return to(dash_dash);
    }
    if (c == '<') {
      if (emit_less_than_sign) emit_text('<');
      return to(less_than_sign);
    }
    if (c == '>' && after_dash_dash) {
      emit_text('>');
      return to(S::ScriptData);
    }
    if (c == '\0') {
      error();  // unexpected-null-character
      emit_text(kReplacementCharacter);
    } else {
      emit_text(c);
    }
    return to(escaped);
  }
}

Step Tokenizer::Impl::script_data_escaped_dash() {
  return escaped_dash(false, S::ScriptDataEscaped, S::ScriptDataEscapedDashDash,
                      S::ScriptDataEscapedLessThanSign, false);
}

// "Script data escaped dash dash state"
Step Tokenizer::Impl::script_data_escaped_dash_dash() {
  return escaped_dash(true, S::ScriptDataEscaped, S::ScriptDataEscapedDashDash,
                      S::ScriptDataEscapedLessThanSign, false);
}

// "Script data escaped less-than sign state"
Step Tokenizer::Impl::script_data_escaped_less_than_sign() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c == '/') {
    ++pos;
    temporary_buffer.clear();
    return to(S::ScriptDataEscapedEndTagOpen);
  }
  emit_text('<');
  if (c != kEndOfFile && is_ascii_alpha(char(c))) {
    temporary_buffer.clear();
    return to(S::ScriptDataDoubleEscapeStart);
  }
  return to(S::ScriptDataEscaped);
}

// "Script data double escape start state" (entering) and "Script data double escape end
// state" (leaving): both collect a tag name and switch when it is "script".
Step Tokenizer::Impl::double_escape_boundary(S when_script, S otherwise) {
  for (;;) {
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == kEndOfFile) return to(otherwise);
    const char ch = char(c);
    if (is_tokenizer_space(ch) || ch == '/' || ch == '>') {
      ++pos;
      emit_text(ch);
      return to(temporary_buffer == "script" ? when_script : otherwise);
    }
    if (!is_ascii_alpha(ch)) return to(otherwise);
    ++pos;
    temporary_buffer.push_back(to_ascii_lower(ch));
    emit_text(ch);
  }
}

Step Tokenizer::Impl::script_data_double_escape_start() {
  return double_escape_boundary(S::ScriptDataDoubleEscaped, S::ScriptDataEscaped);
}

// "Script data double escaped state"
Step Tokenizer::Impl::script_data_double_escaped() {
  for (;;) {
    const size_t stop = scan(kEscapedStops);
    emit_input_text(stop);
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-script-html-comment-like-text
      return emit_end_of_file();
    }
    const char c = input[pos++];
    if (c == '-') {
      emit_text('-');
      return to(S::ScriptDataDoubleEscapedDash);
    }
    if (c == '<') {
      emit_text('<');
      return to(S::ScriptDataDoubleEscapedLessThanSign);
    }
    error();  // unexpected-null-character
    emit_text(kReplacementCharacter);
  }
}

// "Script data double escaped dash state"
Step Tokenizer::Impl::script_data_double_escaped_dash() {
  return escaped_dash(false, S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedDashDash,
                      S::ScriptDataDoubleEscapedLessThanSign, true);
}

// "Script data double escaped dash dash state"
Step Tokenizer::Impl::script_data_double_escaped_dash_dash() {
  return escaped_dash(true, S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedDashDash,
                      S::ScriptDataDoubleEscapedLessThanSign, true);
}

// "Script data double escaped less-than sign state"
Step Tokenizer::Impl::script_data_double_escaped_less_than_sign() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '/') {
    ++pos;
    temporary_buffer.clear();
    emit_text('/');
    return to(S::ScriptDataDoubleEscapeEnd);
  }
  return to(S::ScriptDataDoubleEscaped);
}

// "Script data double escape end state"
Step Tokenizer::Impl::script_data_double_escape_end() {
  return double_escape_boundary(S::ScriptDataEscaped, S::ScriptDataDoubleEscaped);
}

}  // namespace html
