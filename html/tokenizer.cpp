// The tokenizer's driver: input preprocessing, the state dispatch, and token hand-out.
#include "html/tokenizer.hpp"

#include <algorithm>
#include <cstring>

#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

// Text gathers in its own token, apart from `current`, because next() needs both at once: it hands
// out the text while the token that ended the run waits in `current`. The type is set once here,
// since next() only resets the text token's contents.
Tokenizer::Tokenizer() : impl_(std::make_unique<Impl>()) {
  impl_->text.type = TokenType::Character;
}
Tokenizer::~Tokenizer() = default;

void Tokenizer::feed(std::string_view bytes) {
  impl_->feed(bytes);
}
void Tokenizer::lend(std::string_view bytes) {
  impl_->lend(bytes);
}
// Only raises a flag, so it must come after the last feed() or lend(). It changes answers that
// depend on more input: match_ahead(), for one, then says "no match" where it would have said
// "cannot tell yet".
void Tokenizer::finish() {
  impl_->finished = true;
}
const Token* Tokenizer::next() {
  return impl_->next();
}
size_t Tokenizer::error_count() const {
  return impl_->errors;
}
// The context pointer is kept as it is, so what it points to must outlive the tokenizing or be
// replaced by another call.
void Tokenizer::ask_cdata_allowed(bool (*allowed)(const void* context), const void* context) {
  impl_->ask_cdata_allowed = allowed;
  impl_->cdata_context = context;
}
void Tokenizer::set_last_start_tag(std::string_view name) {
  impl_->last_start_tag = name;
  // Without this the next set_state() would overwrite the name given here with that of `current`.
  impl_->current_is_last_start_tag = false;
}

// Takes effect at the next step(), on bytes not yet read, so the call belongs between the next()
// that returned the start tag and the following one. After "<style>", a switch to RAWTEXT in that
// gap makes a following "<b>" plain text.
void Tokenizer::set_state(State state) {
  // While the flag is set, the last start tag's name is still to be fetched from `current`. It is
  // taken before later tokens reuse that object, and the flag is cleared so that a second call
  // cannot take the name of some other token.
  if (impl_->current_is_last_start_tag) {
    impl_->last_start_tag = impl_->current.name;
    impl_->current_is_last_start_tag = false;
  }
  // Mapped case by case because the public enum holds just the six states a caller may choose, so
  // its values need not match the internal ones.
  switch (state) {
    case State::Data:
      impl_->state = S::Data;
      break;
    case State::RCDATA:
      impl_->state = S::RCDATA;
      break;
    case State::RAWTEXT:
      impl_->state = S::RAWTEXT;
      break;
    case State::ScriptData:
      impl_->state = S::ScriptData;
      break;
    case State::PLAINTEXT:
      impl_->state = S::PLAINTEXT;
      break;
    case State::CDATASection:
      impl_->state = S::CDATASection;
      break;
  }
}

// "Preprocessing the input stream": every CR LF pair and every lone CR becomes one LF. A CR
// at the end of a chunk becomes LF at once; an LF that starts the next chunk is then dropped.
void Tokenizer::Impl::feed(std::string_view bytes) {
  // An empty chunk must leave after_cr alone: "a\r", "" and "\nb" still give a single LF.
  if (bytes.empty()) return;
  // Comes before the buffer grows, because growth may move the bytes that gathered text and names
  // still refer to.
  keep_unread();
  // Grow geometrically: a caller may feed many small chunks before it asks for tokens.
  if (buffer.capacity() < buffer.size() + bytes.size()) {
    // With a capacity of 100 and 90 bytes held, 20 more reserve 200, while 500 more reserve the
    // exact 590.
    buffer.reserve(std::max(buffer.size() + bytes.size(), 2 * buffer.capacity()));
  }
  size_t i = 0;
  // The CR that ended the last chunk has already put its LF in the buffer. The flag is then
  // cleared whatever this chunk starts with, as only an LF directly after the CR belongs to the
  // pair.
  if (after_cr && bytes[0] == '\n') i = 1;
  after_cr = false;
  while (i < bytes.size()) {
    // Jumps from CR to CR, so that the bytes between are appended in bulk. "a\r\nb\rc" appends "a"
    // and LF, skips the LF of the pair, then appends "b", LF and "c".
    const void* found = std::memchr(bytes.data() + i, '\r', bytes.size() - i);
    if (found == nullptr) {
      buffer.append(bytes.substr(i));
      break;
    }
    size_t cr = static_cast<const char*>(found) - bytes.data();
    buffer.append(bytes.substr(i, cr - i));
    buffer.push_back('\n');
    i = cr + 1;
    if (i == bytes.size()) {
      after_cr = true;
    } else if (bytes[i] == '\n') {
      ++i;
    }
  }
  // Set again after the appends, which may have moved the buffer; keep_unread() has already put
  // `pos` at 0.
  input = buffer;
}

// Points `input` straight at the caller's bytes when it can, and otherwise hands them to feed().
// An LF that completes a CR from the chunk before does not force a copy, as it can be cut off the
// front of the view.
void Tokenizer::Impl::lend(std::string_view bytes) {
  if (bytes.empty()) return;
  // Read in place only what needs no preprocessing and follows nothing unread; the rest is
  // copied as feed() does.
  const bool skips_lf = after_cr && bytes[0] == '\n';
  const std::string_view rest = bytes.substr(skips_lf ? 1 : 0);
  if (pos < input.size() || std::memchr(rest.data(), '\r', rest.size()) != nullptr) {
    // Gets `bytes`, not `rest`: after_cr is still set and feed() skips the LF itself. Given
    // `rest`, it would drop a second LF from a chunk such as "\n\nx".
    feed(bytes);
    return;
  }
  // Even with all input read, gathered text or a half-read tag may still refer to the old bytes.
  // Both calls must run before `buffer` and `input` change, since detach_pieces() finds its bytes
  // by offset from the old `input`.
  copy_input_text();
  detach_pieces();
  after_cr = false;
  buffer.clear();
  input = rest;
  pos = 0;
}

// Leaves `buffer` with just the unread bytes, `input` as a view of it and `pos` at 0: "abcdef"
// with `pos` at 4 becomes "ef". Gathered text and names are copied out first, because their bytes
// lie before `pos` and are about to go.
void Tokenizer::Impl::keep_unread() {
  copy_input_text();
  detach_pieces();
  if (input_is_lent()) {
    buffer.assign(input.substr(pos));
  } else {
    // Consumed input is dropped, so the buffer holds only what the states have not read.
    buffer.erase(0, pos);
  }
  input = buffer;
  pos = 0;
}

// A token is handed out whole; characters gathered before it go out first, as one run.
const Token* Tokenizer::Impl::next() {
  // Cleared one call late, because the caller may read the returned run, and the bytes behind it,
  // until it calls next() again.
  if (text_handed_out) {
    text.data.clear();
    text.characters = {};
    input_text = {};
    text.has_null = false;
    text_handed_out = false;
  }
  // This token ended the run returned by the last call. It goes out before another step, which
  // could overwrite it.
  if (current_waiting) {
    current_waiting = false;
    return &current;
  }
  // No step runs after the end of file, so `current` remains that token for every later call.
  if (eof_emitted) return &current;
  for (;;) {
    const Step result = step();
    if (result == Step::Continue) continue;
    // Text goes first whether a token is complete or the input ran out. "ab<b>" gives "ab", then
    // the tag on the next call. If the input stops after "ab", that run is returned and a later
    // call, finding nothing more, returns nullptr.
    if (!text.data.empty() || !input_text.empty()) {
      // A non-empty text.data stands for the whole run; the view of the input serves only when
      // nothing was copied.
      text.characters = text.data.empty() ? input_text : std::string_view(text.data);
      text_handed_out = true;
      current_waiting = result == Step::Emit;
      return &text;
    }
    if (result == Step::Emit) return &current;
    // The caller may release lent bytes once it sees nullptr, so what is unread moves into the
    // buffer first. A run of text returned above skips this, as it may still be a view of those
    // bytes.
    if (input_is_lent()) keep_unread();
    return nullptr;
  }
}

// Compares without moving `pos`: 1 is a match, 0 a mismatch, and -1 means that the input ends
// inside the word and more may come. Against "DOCTYPE" with case ignored, "doc" gives -1, or 0
// once finished, while "dot" gives 0 at its third byte.
int Tokenizer::Impl::match_ahead(std::string_view word, bool ignore_case) const {
  for (size_t i = 0; i < word.size(); ++i) {
    if (pos + i == input.size()) return finished ? 0 : -1;
    char c = input[pos + i];
    // Only the input is folded, to upper case, so with ignore_case the word itself must be given
    // in upper case.
    if (ignore_case) c = char(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    if (c != word[i]) return 0;
  }
  return 1;
}

// The object is reused, so the name and attributes of an earlier tag, views of bytes that may be
// gone, are dropped here. `data` becomes the start of the comment's text.
void Tokenizer::Impl::create_comment(std::string_view data) {
  current.type = TokenType::Comment;
  current.name = {};
  current.attributes = {};
  current.data.assign(data);
}

// The three "missing" flags start as true, so that an absent name or identifier can be told from
// an empty one. The name gathers in doctype_name_bytes, since current.name is only a view.
void Tokenizer::Impl::create_doctype() {
  current.type = TokenType::Doctype;
  current.name = {};
  current.attributes = {};
  doctype_name_bytes.clear();
  current.public_id.clear();
  current.system_id.clear();
  current.force_quirks = false;
  current.name_missing = true;
  current.public_id_missing = true;
  current.system_id_missing = true;
}

Step Tokenizer::Impl::emit_current() {
  if (current.type == TokenType::StartTag || current.type == TokenType::EndTag) return emit_tag();
  // The view is taken only now that the name is complete; bytes added later could have moved the
  // buffer under it.
  if (current.type == TokenType::Doctype) current.name = doctype_name_bytes;
  return Step::Emit;
}

Step Tokenizer::Impl::emit_end_of_file() {
  create_tag(TokenType::EndOfFile);
  // `data` may still hold the text of an earlier comment.
  current.data.clear();
  eof_emitted = true;
  return Step::Emit;
}

// Runs the handler of the current state once. The result tells next() whether to go on, hand out
// `current` or ask for input; the state persists between calls, so a token can span chunks.
Step Tokenizer::Impl::step() {
  switch (state) {
    case S::Data:
      return data();
    case S::RCDATA:
      return rcdata();
    case S::RAWTEXT:
      return rawtext();
    case S::ScriptData:
      return script_data();
    case S::PLAINTEXT:
      return plaintext();
    case S::TagOpen:
      return tag_open();
    case S::EndTagOpen:
      return end_tag_open();
    case S::TagName:
      return tag_name();
    case S::RCDATALessThanSign:
      return rcdata_less_than_sign();
    case S::RCDATAEndTagOpen:
      // RCDATA, RAWTEXT, script data and escaped script data share two end tag handlers; the
      // arguments name the text state concerned and, for the first handler, its end tag name
      // state.
      return text_end_tag_open(S::RCDATA, S::RCDATAEndTagName);
    case S::RCDATAEndTagName:
      return text_end_tag_name(S::RCDATA);
    case S::RAWTEXTLessThanSign:
      return rawtext_less_than_sign();
    case S::RAWTEXTEndTagOpen:
      return text_end_tag_open(S::RAWTEXT, S::RAWTEXTEndTagName);
    case S::RAWTEXTEndTagName:
      return text_end_tag_name(S::RAWTEXT);
    case S::ScriptDataLessThanSign:
      return script_data_less_than_sign();
    case S::ScriptDataEndTagOpen:
      return text_end_tag_open(S::ScriptData, S::ScriptDataEndTagName);
    case S::ScriptDataEndTagName:
      return text_end_tag_name(S::ScriptData);
    case S::ScriptDataEscapeStart:
      return script_data_escape_start();
    case S::ScriptDataEscapeStartDash:
      return script_data_escape_start_dash();
    case S::ScriptDataEscaped:
      return script_data_escaped();
    case S::ScriptDataEscapedDash:
      return script_data_escaped_dash();
    case S::ScriptDataEscapedDashDash:
      return script_data_escaped_dash_dash();
    case S::ScriptDataEscapedLessThanSign:
      return script_data_escaped_less_than_sign();
    case S::ScriptDataEscapedEndTagOpen:
      return text_end_tag_open(S::ScriptDataEscaped, S::ScriptDataEscapedEndTagName);
    case S::ScriptDataEscapedEndTagName:
      return text_end_tag_name(S::ScriptDataEscaped);
    case S::ScriptDataDoubleEscapeStart:
      return script_data_double_escape_start();
    case S::ScriptDataDoubleEscaped:
      return script_data_double_escaped();
    case S::ScriptDataDoubleEscapedDash:
      return script_data_double_escaped_dash();
    case S::ScriptDataDoubleEscapedDashDash:
      return script_data_double_escaped_dash_dash();
    case S::ScriptDataDoubleEscapedLessThanSign:
      return script_data_double_escaped_less_than_sign();
    case S::ScriptDataDoubleEscapeEnd:
      return script_data_double_escape_end();
    case S::BeforeAttributeName:
      return before_attribute_name();
    case S::AttributeName:
      return attribute_name();
    case S::AfterAttributeName:
      return after_attribute_name();
    case S::BeforeAttributeValue:
      return before_attribute_value();
    case S::AttributeValueDoubleQuoted:
      // The argument is the quote that ends the value, so the other kind of quote can stand inside
      // it.
      return attribute_value_quoted('"');
    case S::AttributeValueSingleQuoted:
      return attribute_value_quoted('\'');
    case S::AttributeValueUnquoted:
      return attribute_value_unquoted();
    case S::AfterAttributeValueQuoted:
      return after_attribute_value_quoted();
    case S::SelfClosingStartTag:
      return self_closing_start_tag();
    case S::BogusComment:
      return bogus_comment();
    case S::MarkupDeclarationOpen:
      return markup_declaration_open();
    case S::CommentStart:
      return comment_start();
    case S::CommentStartDash:
      return comment_start_dash();
    case S::Comment:
      return comment();
    case S::CommentLessThanSign:
      return comment_less_than_sign();
    case S::CommentLessThanSignBang:
      return comment_less_than_sign_bang();
    case S::CommentLessThanSignBangDash:
      return comment_less_than_sign_bang_dash();
    case S::CommentLessThanSignBangDashDash:
      return comment_less_than_sign_bang_dash_dash();
    case S::CommentEndDash:
      return comment_end_dash();
    case S::CommentEnd:
      return comment_end();
    case S::CommentEndBang:
      return comment_end_bang();
    case S::DOCTYPE:
      return doctype();
    case S::BeforeDOCTYPEName:
      return before_doctype_name();
    case S::DOCTYPEName:
      return doctype_name();
    case S::AfterDOCTYPEName:
      return after_doctype_name();
    case S::AfterDOCTYPEPublicKeyword:
      // Public and system identifiers share their handlers; each case passes the states, the
      // string and the "missing" flag of its own kind.
      return after_doctype_keyword(
          S::BeforeDOCTYPEPublicIdentifier, S::DOCTYPEPublicIdentifierDoubleQuoted,
          S::DOCTYPEPublicIdentifierSingleQuoted, current.public_id, current.public_id_missing);
    case S::BeforeDOCTYPEPublicIdentifier:
      return before_doctype_identifier(S::DOCTYPEPublicIdentifierDoubleQuoted,
                                       S::DOCTYPEPublicIdentifierSingleQuoted, current.public_id,
                                       current.public_id_missing);
    case S::DOCTYPEPublicIdentifierDoubleQuoted:
      return doctype_identifier_quoted('"', current.public_id, S::AfterDOCTYPEPublicIdentifier);
    case S::DOCTYPEPublicIdentifierSingleQuoted:
      return doctype_identifier_quoted('\'', current.public_id, S::AfterDOCTYPEPublicIdentifier);
    case S::AfterDOCTYPEPublicIdentifier:
      return after_doctype_public_identifier();
    case S::BetweenDOCTYPEPublicAndSystemIdentifiers:
      return between_doctype_public_and_system_identifiers();
    case S::AfterDOCTYPESystemKeyword:
      return after_doctype_keyword(
          S::BeforeDOCTYPESystemIdentifier, S::DOCTYPESystemIdentifierDoubleQuoted,
          S::DOCTYPESystemIdentifierSingleQuoted, current.system_id, current.system_id_missing);
    case S::BeforeDOCTYPESystemIdentifier:
      return before_doctype_identifier(S::DOCTYPESystemIdentifierDoubleQuoted,
                                       S::DOCTYPESystemIdentifierSingleQuoted, current.system_id,
                                       current.system_id_missing);
    case S::DOCTYPESystemIdentifierDoubleQuoted:
      return doctype_identifier_quoted('"', current.system_id, S::AfterDOCTYPESystemIdentifier);
    case S::DOCTYPESystemIdentifierSingleQuoted:
      return doctype_identifier_quoted('\'', current.system_id, S::AfterDOCTYPESystemIdentifier);
    case S::AfterDOCTYPESystemIdentifier:
      return after_doctype_system_identifier();
    case S::BogusDOCTYPE:
      return bogus_doctype();
    case S::CDATASection:
      return cdata_section();
    case S::CDATASectionBracket:
      return cdata_section_bracket();
    case S::CDATASectionEnd:
      return cdata_section_end();
    case S::CharacterReference:
      return character_reference();
    case S::NamedCharacterReference:
      return named_character_reference();
    case S::AmbiguousAmpersand:
      return ambiguous_ampersand();
    case S::NumericCharacterReference:
      return numeric_character_reference();
    case S::HexadecimalCharacterReferenceStart:
      return hexadecimal_character_reference_start();
    case S::DecimalCharacterReferenceStart:
      return decimal_character_reference_start();
    case S::HexadecimalCharacterReference:
      return hexadecimal_character_reference();
    case S::DecimalCharacterReference:
      return decimal_character_reference();
    case S::NumericCharacterReferenceEnd:
      return numeric_character_reference_end();
  }
  return Step::NeedInput;  // not reached: every state is handled above
}

}  // namespace html
