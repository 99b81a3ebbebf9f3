// The DOCTYPE states: name, the PUBLIC and SYSTEM keywords and identifiers, bogus DOCTYPE.
#include "html/tokenizer_impl.hpp"

namespace html {

using S = TokenizerState;

// The states below share the end of the input: "set the force-quirks flag, emit the current
// token, emit an end-of-file token" (eof-in-doctype).
Step Tokenizer::Impl::end_of_file_in_doctype() {
  error();
  current.force_quirks = true;
  return emit_current_then_end_of_file();
}

// "DOCTYPE state"
Step Tokenizer::Impl::doctype() {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    create_doctype();
    return end_of_file_in_doctype();
  }
  const char c = peek();
  if (is_tokenizer_space(c)) {
    ++pos;
  } else if (c != '>') {
    error();  // missing-whitespace-before-doctype-name
  }
  return to(S::BeforeDOCTYPEName);
}

// "Before DOCTYPE name state"
Step Tokenizer::Impl::before_doctype_name() {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    create_doctype();
    return end_of_file_in_doctype();
  }
  const char c = input[pos++];
  create_doctype();
  if (c == '>') {
    error();  // missing-doctype-name
    current.force_quirks = true;
    state = S::Data;
    return emit_current();
  }
  current.name_missing = false;
  if (c == '\0') {
    error();  // unexpected-null-character
    doctype_name_bytes.append(kReplacementCharacter);
  } else {
    doctype_name_bytes.push_back(to_ascii_lower(c));
  }
  return to(S::DOCTYPEName);
}

// "DOCTYPE name state"
Step Tokenizer::Impl::doctype_name() {
  for (;;) {
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      return end_of_file_in_doctype();
    }
    const char c = input[pos++];
    if (is_tokenizer_space(c)) return to(S::AfterDOCTYPEName);
    if (c == '>') {
      state = S::Data;
      return emit_current();
    }
    if (c == '\0') {
      error();  // unexpected-null-character
      doctype_name_bytes.append(kReplacementCharacter);
    } else {
      doctype_name_bytes.push_back(to_ascii_lower(c));
    }
  }
}

// "After DOCTYPE name state"
Step Tokenizer::Impl::after_doctype_name() {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    return end_of_file_in_doctype();
  }
  if (peek() == '>') {
    ++pos;
    state = S::Data;
    return emit_current();
  }
  const int public_keyword = match_ahead("PUBLIC", true);
  const int system_keyword = match_ahead("SYSTEM", true);
  if (public_keyword < 0 || system_keyword < 0) return Step::NeedInput;
  if (public_keyword > 0) {
    pos += 6;
    return to(S::AfterDOCTYPEPublicKeyword);
  }
  if (system_keyword > 0) {
    pos += 6;
    return to(S::AfterDOCTYPESystemKeyword);
  }
  error();  // invalid-character-sequence-after-doctype-name
  current.force_quirks = true;
  return to(S::BogusDOCTYPE);
}

// "After DOCTYPE public keyword state" and "After DOCTYPE system keyword state"
Step Tokenizer::Impl::after_doctype_keyword(S before_identifier, S double_quoted, S single_quoted,
                                            std::string& identifier, bool& identifier_missing) {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    return end_of_file_in_doctype();
  }
  const char c = peek();
  if (is_tokenizer_space(c)) {
    ++pos;
    return to(before_identifier);
  }
  if (c == '"' || c == '\'') {
    error();  // missing-whitespace-after-doctype-public/system-keyword
    ++pos;
    identifier.clear();
    identifier_missing = false;
    return to(c == '"' ? double_quoted : single_quoted);
  }
  error();  // missing-doctype-public/system-identifier, missing-quote-before-...
  current.force_quirks = true;
  if (c == '>') {
    ++pos;
    state = S::Data;
    return emit_current();
  }
  return to(S::BogusDOCTYPE);
}

// "Before DOCTYPE public identifier state" and "Before DOCTYPE system identifier state"
Step Tokenizer::Impl::before_doctype_identifier(S double_quoted, S single_quoted,
                                                std::string& identifier, bool& identifier_missing) {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    return end_of_file_in_doctype();
  }
  const char c = peek();
  if (c == '"' || c == '\'') {
    ++pos;
    identifier.clear();
    identifier_missing = false;
    return to(c == '"' ? double_quoted : single_quoted);
  }
  error();  // missing-doctype-public/system-identifier, missing-quote-before-...
  current.force_quirks = true;
  if (c == '>') {
    ++pos;
    state = S::Data;
    return emit_current();
  }
  return to(S::BogusDOCTYPE);
}

// "DOCTYPE public identifier (double-quoted) state" and its single-quoted and system twins
Step Tokenizer::Impl::doctype_identifier_quoted(char quote, std::string& identifier, S after) {
  for (;;) {
    if (out_of_input()) {
      if (!finished) return Step::NeedInput;
      return end_of_file_in_doctype();
    }
    const char c = input[pos++];
    if (c == quote) return to(after);
    if (c == '>') {
      error();  // abrupt-doctype-public/system-identifier
      current.force_quirks = true;
      state = S::Data;
      return emit_current();
    }
    if (c == '\0') {
      error();  // unexpected-null-character
      identifier.append(kReplacementCharacter);
    } else {
      identifier.push_back(c);
    }
  }
}

// "After DOCTYPE public identifier state" (after_public_identifier) and "Between DOCTYPE
// public and system identifiers state": a quote starts the system identifier, '>' ends the
// token; right after the public identifier white space is expected first.
Step Tokenizer::Impl::before_system_identifier(bool after_public_identifier) {
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    return end_of_file_in_doctype();
  }
  const char c = peek();
  if (is_tokenizer_space(c)) {
    ++pos;
    if (after_public_identifier) return to(S::BetweenDOCTYPEPublicAndSystemIdentifiers);
    return Step::Continue;
  }
  if (c == '>') {
    ++pos;
    state = S::Data;
    return emit_current();
  }
  if (c == '"' || c == '\'') {
    // missing-whitespace-between-doctype-public-and-system-identifiers
    if (after_public_identifier) error();
    ++pos;
    current.system_id.clear();
    current.system_id_missing = false;
    return to(c == '"' ? S::DOCTYPESystemIdentifierDoubleQuoted
                       : S::DOCTYPESystemIdentifierSingleQuoted);
  }
  error();  // missing-quote-before-doctype-system-identifier
  current.force_quirks = true;
  return to(S::BogusDOCTYPE);
}

Step Tokenizer::Impl::after_doctype_public_identifier() {
  return before_system_identifier(true);
}

Step Tokenizer::Impl::between_doctype_public_and_system_identifiers() {
  return before_system_identifier(false);
}

// "After DOCTYPE system identifier state"
Step Tokenizer::Impl::after_doctype_system_identifier() {
  while (!out_of_input() && is_tokenizer_space(peek())) ++pos;
  if (out_of_input()) {
    if (!finished) return Step::NeedInput;
    return end_of_file_in_doctype();
  }
  if (peek() == '>') {
    ++pos;
    state = S::Data;
    return emit_current();
  }
  // unexpected-character-after-doctype-system-identifier; the token stays as it is
  error();
  return to(S::BogusDOCTYPE);
}

// "Bogus DOCTYPE state"
Step Tokenizer::Impl::bogus_doctype() {
  for (;;) {
    if (out_of_input()) return finished ? emit_current_then_end_of_file() : Step::NeedInput;
    const char c = input[pos++];
    if (c == '>') {
      state = S::Data;
      return emit_current();
    }
    if (c == '\0') error();  // unexpected-null-character; the byte is ignored
  }
}

}  // namespace html
