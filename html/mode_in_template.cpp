// The "in template" insertion mode and its stack of template insertion modes.
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

Step switch_template_mode(TreeBuilder& b, InsertionMode mode) {
  b.template_modes.back() = mode;
  b.mode = mode;
  return Step::Reprocess;
}

}  // namespace

// The "in template" insertion mode
Step mode_in_template(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token
    // A comment token
    // A DOCTYPE token
    case TokenType::Character:
    case TokenType::Comment:
    case TokenType::Doctype:
      return mode_in_body(b, e);
    case TokenType::StartTag:
      // A start tag whose tag name is one of: "base", "basefont", "bgsound", "link", "meta",
      //   "noframes", "script", "style", "template", "title"
      if (is_head_content(e.tag.tag)) return mode_in_head(b, e);
      switch (e.tag.tag) {
        // A start tag whose tag name is one of: "caption", "colgroup", "tbody", "tfoot", "thead"
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          return switch_template_mode(b, InsertionMode::InTable);
        // A start tag whose tag name is "col"
        case Tag::Col:
          return switch_template_mode(b, InsertionMode::InColumnGroup);
        // A start tag whose tag name is "tr"
        case Tag::Tr:
          return switch_template_mode(b, InsertionMode::InTableBody);
        // A start tag whose tag name is one of: "td", "th"
        case Tag::Td:
        case Tag::Th:
          return switch_template_mode(b, InsertionMode::InRow);
        // Any other start tag
        default:
          return switch_template_mode(b, InsertionMode::InBody);
      }
    // An end tag whose tag name is "template"
    // Any other end tag
    case TokenType::EndTag:
      if (e.tag.tag == Tag::Template) return mode_in_head(b, e);
      return Step::Done;
    // An end-of-file token
    case TokenType::EndOfFile:
      if (!b.template_in_stack()) {
        b.stopped = true;
        return Step::Done;
      }
      b.pop_until(Tag::Template);
      b.clear_formatting_to_marker();
      b.template_modes.pop_back();
      b.reset_insertion_mode();
      return Step::Reprocess;
  }
  return Step::Done;
}

}  // namespace html::detail
