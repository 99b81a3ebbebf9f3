// The insertion modes after the body and of framesets: "after body", "in frameset",
// "after frameset", "after after body" and "after after frameset".
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

std::string only_whitespace(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (is_whitespace(c)) kept.push_back(c);
  return kept;
}

// Frameset modes keep white space and drop every other character.
void insert_only_whitespace(TreeBuilder& b, std::string_view text) {
  b.insert_characters(only_whitespace(text));
}

// Leading white space goes through the in-body rules; true when nothing else is left.
bool whitespace_through_body(TreeBuilder& b, Event& e) {
  size_t n = whitespace_prefix(e.text);
  if (n > 0) {
    Event whitespace = e;
    whitespace.text = e.text.substr(0, n);
    mode_in_body(b, whitespace);
    e.text.remove_prefix(n);
  }
  return e.text.empty();
}

}  // namespace

// The "after body" insertion mode
Step mode_after_body(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (whitespace_through_body(b, e)) return Step::Done;
      break;
    // A comment token
    case TokenType::Comment:
      b.insert_comment_into(b.open[0], e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    // A start tag whose tag name is "html"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      break;
    // An end tag whose tag name is "html"
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Html) {
        if (b.context == kNoNode) b.mode = InsertionMode::AfterAfterBody;
        return Step::Done;
      }
      break;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
  }
  // Anything else
  b.mode = InsertionMode::InBody;
  return Step::Reprocess;
}

// The "in frameset" insertion mode
Step mode_in_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    // Anything else (any other character is dropped)
    case TokenType::Character:
      insert_only_whitespace(b, e.text);
      return Step::Done;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      switch (e.tag.tag) {
        // A start tag whose tag name is "html"
        case Tag::Html:
          return mode_in_body(b, e);
        // A start tag whose tag name is "frameset"
        case Tag::Frameset:
          b.insert_html_element(e.tag);
          return Step::Done;
        // A start tag whose tag name is "frame"
        case Tag::Frame:
          b.insert_and_pop_html_element(e.tag);
          return Step::Done;
        // A start tag whose tag name is "noframes"
        case Tag::Noframes:
          return mode_in_head(b, e);
        // Anything else
        default:
          return Step::Done;
      }
    // An end tag whose tag name is "frameset"
    // Anything else
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Frameset) {
        if (b.open.size() == 1 && b.is(b.current(), Tag::Html)) return Step::Done;
        b.pop();
        if (b.context == kNoNode && !b.is(b.current(), Tag::Frameset))
          b.mode = InsertionMode::AfterFrameset;
      }
      return Step::Done;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
  }
  return Step::Done;
}

// The "after frameset" insertion mode
Step mode_after_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    // Anything else (any other character is dropped)
    case TokenType::Character:
      insert_only_whitespace(b, e.text);
      return Step::Done;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A start tag whose tag name is "html"
    // A start tag whose tag name is "noframes"
    // Anything else
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Noframes) return mode_in_head(b, e);
      return Step::Done;
    // An end tag whose tag name is "html"
    // Anything else
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Html) b.mode = InsertionMode::AfterAfterFrameset;
      return Step::Done;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    // A DOCTYPE token
    // Anything else
    default:
      return Step::Done;
  }
}

// The "after after body" insertion mode
Step mode_after_after_body(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A comment token
    case TokenType::Comment:
      b.insert_comment_into(0, e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return mode_in_body(b, e);
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character:
      if (whitespace_through_body(b, e)) return Step::Done;
      break;
    // A start tag whose tag name is "html"
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      break;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    default:
      break;
  }
  // Anything else
  b.mode = InsertionMode::InBody;
  return Step::Reprocess;
}

// The "after after frameset" insertion mode
Step mode_after_after_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A comment token
    case TokenType::Comment:
      b.insert_comment_into(0, e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return mode_in_body(b, e);
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    case TokenType::Character: {
      // White space goes through the in-body rules; anything else is dropped.
      std::string kept = only_whitespace(e.text);
      if (!kept.empty()) {
        Event whitespace = e;
        whitespace.text = kept;
        mode_in_body(b, whitespace);
      }
      return Step::Done;
    }
    // A start tag whose tag name is "html"
    // A start tag whose tag name is "noframes"
    // Anything else
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Noframes) return mode_in_head(b, e);
      return Step::Done;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    // Anything else
    default:
      return Step::Done;
  }
}

}  // namespace html::detail
