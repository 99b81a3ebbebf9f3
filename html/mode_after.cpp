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

Step mode_after_body(TreeBuilder& b, Event& e) {
  switch (e.type) {
    case TokenType::Character:
      if (whitespace_through_body(b, e)) return Step::Done;
      break;
    case TokenType::Comment:
      b.insert_comment_into(b.open[0], e.text);
      return Step::Done;
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      break;
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Html) {
        if (b.context == kNoNode) b.mode = InsertionMode::AfterAfterBody;
        return Step::Done;
      }
      break;
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
  }
  b.mode = InsertionMode::InBody;
  return Step::Reprocess;
}

Step mode_in_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    case TokenType::Character:
      insert_only_whitespace(b, e.text);
      return Step::Done;
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      switch (e.tag.tag) {
        case Tag::Html:
          return mode_in_body(b, e);
        case Tag::Frameset:
          b.insert_html_element(e.tag);
          return Step::Done;
        case Tag::Frame:
          b.insert_html_element(e.tag);
          b.pop();
          return Step::Done;
        case Tag::Noframes:
          return mode_in_head(b, e);
        default:
          return Step::Done;
      }
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Frameset) {
        if (b.open.size() == 1 && b.is(b.current(), Tag::Html)) return Step::Done;
        b.pop();
        if (b.context == kNoNode && !b.is(b.current(), Tag::Frameset))
          b.mode = InsertionMode::AfterFrameset;
      }
      return Step::Done;
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
  }
  return Step::Done;
}

Step mode_after_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    case TokenType::Character:
      insert_only_whitespace(b, e.text);
      return Step::Done;
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Noframes) return mode_in_head(b, e);
      return Step::Done;
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Html) b.mode = InsertionMode::AfterAfterFrameset;
      return Step::Done;
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    default:
      return Step::Done;
  }
}

Step mode_after_after_body(TreeBuilder& b, Event& e) {
  switch (e.type) {
    case TokenType::Comment:
      b.insert_comment_into(0, e.text);
      return Step::Done;
    case TokenType::Doctype:
      return mode_in_body(b, e);
    case TokenType::Character:
      if (whitespace_through_body(b, e)) return Step::Done;
      break;
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      break;
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    default:
      break;
  }
  b.mode = InsertionMode::InBody;
  return Step::Reprocess;
}

Step mode_after_after_frameset(TreeBuilder& b, Event& e) {
  switch (e.type) {
    case TokenType::Comment:
      b.insert_comment_into(0, e.text);
      return Step::Done;
    case TokenType::Doctype:
      return mode_in_body(b, e);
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
    case TokenType::StartTag:
      if (e.tag.tag == Tag::Html) return mode_in_body(b, e);
      if (e.tag.tag == Tag::Noframes) return mode_in_head(b, e);
      return Step::Done;
    case TokenType::EndOfFile:
      b.stopped = true;
      return Step::Done;
    default:
      return Step::Done;
  }
}

}  // namespace html::detail
