// The comment states: markup declaration open, bogus comment and the comment states,
// including the "<!--!>" and "--!>" endings and the nested "<!--" check.
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

namespace {

// The explicit length keeps the NUL, which would otherwise end the string. With at most three
// members, both sets qualify for the 16-byte path in scan().
constexpr ByteSet kBogusCommentStops({">\0", 2});
constexpr ByteSet kCommentStops({"<-\0", 3});

}  // namespace

// "Bogus comment state"
Step Tokenizer::Impl::bogus_comment() {
  for (;;) {
    // The run is saved even when the input ends without a stop, so after NeedInput the next call
    // reads only new bytes.
    const size_t stop = scan(kBogusCommentStops);
    current.data.append(std::string_view(input).substr(pos, stop - pos));
    pos = stop;
    // Running out of input closes a bogus comment without counting an error, unlike in comment().
    if (out_of_input()) return finished ? emit_current_then_end_of_file() : Step::NeedInput;
    const char c = input[pos++];
    if (c == '>') {
      state = S::Data;
      return emit_current();
    }
    error();  // unexpected-null-character
    current.data.append(kReplacementCharacter);
  }
}

// "Markup declaration open state": looks ahead without consuming until it can decide.
Step Tokenizer::Impl::markup_declaration_open() {
  const int comment = match_ahead("--", false);
  const int doctype = match_ahead("DOCTYPE", true);
  const int cdata = match_ahead("[CDATA[", false);
  // The words start with different bytes, so an undecided one can still be the right one: after
  // "<!-" the choice waits, with pos unmoved.
  if (comment < 0 || doctype < 0 || cdata < 0) return Step::NeedInput;
  if (comment > 0) {
    pos += 2;
    create_comment();
    return to(S::CommentStart);
  }
  if (doctype > 0) {
    pos += 7;
    return to(S::DOCTYPE);
  }
  if (cdata > 0) {
    pos += 7;
    // Without a callback, CDATA counts as not allowed. The seven bytes are consumed by then, so
    // the comment gets them back as data: "<![CDATA[x]]>" yields "[CDATA[x]]".
    if (ask_cdata_allowed != nullptr && ask_cdata_allowed(cdata_context))
      return to(S::CDATASection);
    error();  // cdata-in-html-content
    create_comment("[CDATA[");
    return to(S::BogusComment);
  }
  // Nothing has been consumed here, so "<!foo>" becomes a comment holding "foo".
  error();  // incorrectly-opened-comment
  create_comment();
  return to(S::BogusComment);
}

// "Comment start state"
Step Tokenizer::Impl::comment_start() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  if (c == '-') {
    ++pos;
    return to(S::CommentStartDash);
  }
  if (c == '>') {
    ++pos;
    error();  // abrupt-closing-of-empty-comment
    state = S::Data;
    return emit_current();
  }
  // The end of input also goes this way; comment() then counts the error and emits the token.
  return to(S::Comment);
}

// "Comment start dash state"
Step Tokenizer::Impl::comment_start_dash() {
  // The dash already consumed is not in the data, so the end of input drops it.
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-comment
    return emit_current_then_end_of_file();
  }
  const char c = peek();
  if (c == '-') {
    ++pos;
    return to(S::CommentEnd);
  }
  if (c == '>') {
    ++pos;
    error();  // abrupt-closing-of-empty-comment
    state = S::Data;
    return emit_current();
  }
  // The dash turned out to be content, while c stays unread for comment() to test: "<!---a" starts
  // the data with "-a".
  current.data.push_back('-');
  return to(S::Comment);
}

// "Comment state"
Step Tokenizer::Impl::comment() {
  for (;;) {
    const size_t stop = scan(kCommentStops);
    current.data.append(std::string_view(input).substr(pos, stop - pos));
    pos = stop;
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-comment
      return emit_current_then_end_of_file();
    }
    const char c = input[pos++];
    if (c == '<') {
      current.data.push_back('<');
      return to(S::CommentLessThanSign);
    }
    // The dash is held back, recorded only by the state, because it may begin "-->".
    if (c == '-') return to(S::CommentEndDash);
    error();  // unexpected-null-character
    current.data.append(kReplacementCharacter);
  }
}

// "Comment less-than sign state"
Step Tokenizer::Impl::comment_less_than_sign() {
  for (;;) {
    if (out_of_input() && !finished) return Step::NeedInput;
    const int c = current_character();
    if (c == '!') {
      ++pos;
      current.data.push_back('!');
      return to(S::CommentLessThanSignBang);
    }
    // c is left unread, so comment() handles a dash, a NUL or the end of input itself.
    if (c != '<') return to(S::Comment);
    ++pos;
    current.data.push_back('<');
  }
}

// "Comment less-than sign bang state"
Step Tokenizer::Impl::comment_less_than_sign_bang() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '-') {
    ++pos;
    return to(S::CommentLessThanSignBangDash);
  }
  return to(S::Comment);
}

// "Comment less-than sign bang dash state"
Step Tokenizer::Impl::comment_less_than_sign_bang_dash() {
  if (out_of_input() && !finished) return Step::NeedInput;
  if (current_character() == '-') {
    ++pos;
    return to(S::CommentLessThanSignBangDashDash);
  }
  // One dash is pending, just as comment_end_dash() expects; it adds the dash if no second one
  // follows, so "<!-x" stays whole in the data.
  return to(S::CommentEndDash);
}

// "Comment less-than sign bang dash dash state"
Step Tokenizer::Impl::comment_less_than_sign_bang_dash_dash() {
  if (out_of_input() && !finished) return Step::NeedInput;
  const int c = current_character();
  // "<!-->" inside a comment simply closes it, leaving "<!" in the data. The end of input is
  // skipped because comment_end() counts its own error.
  if (c != '>' && c != kEndOfFile) error();  // nested-comment
  return to(S::CommentEnd);
}

// "Comment end dash state"
Step Tokenizer::Impl::comment_end_dash() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-comment
    return emit_current_then_end_of_file();
  }
  if (peek() == '-') {
    ++pos;
    return to(S::CommentEnd);
  }
  current.data.push_back('-');
  return to(S::Comment);
}

// "Comment end state"
Step Tokenizer::Impl::comment_end() {
  for (;;) {
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      error();  // eof-in-comment
      return emit_current_then_end_of_file();
    }
    const char c = peek();
    if (c == '>') {
      ++pos;
      state = S::Data;
      return emit_current();
    }
    if (c == '!') {
      ++pos;
      return to(S::CommentEndBang);
    }
    // Two dashes are pending here. Each further one pushes a dash into the data and keeps two
    // pending, so "a--->" yields "a-".
    if (c != '-') {
      current.data.append("--");
      return to(S::Comment);
    }
    ++pos;
    current.data.push_back('-');
  }
}

// "Comment end bang state"
Step Tokenizer::Impl::comment_end_bang() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    error();  // eof-in-comment
    return emit_current_then_end_of_file();
  }
  const char c = peek();
  if (c == '-') {
    ++pos;
    // The pending "--!" is content after all, but the new dash may start another ending: "a--!-->"
    // yields "a--!".
    current.data.append("--!");
    return to(S::CommentEndDash);
  }
  if (c == '>') {
    ++pos;
    // "--!>" does close the comment, at the cost of an error, and its "--!" never reaches the
    // data.
    error();  // incorrectly-closed-comment
    state = S::Data;
    return emit_current();
  }
  current.data.append("--!");
  return to(S::Comment);
}

}  // namespace html
