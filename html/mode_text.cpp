// The "text" insertion mode: the content of raw text and RCDATA elements.
#include "html/tree_builder.hpp"

namespace html::detail {

// The "text" insertion mode
Step mode_text(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token
    case TokenType::Character:
      b.insert_characters(e.text);
      return Step::Done;
    // An end-of-file token
    case TokenType::EndOfFile:
      b.pop();
      b.mode = b.original_mode;
      return Step::Reprocess;
    // An end tag whose tag name is "script"
    // Any other end tag
    case TokenType::EndTag:
      // Scripts are not run, so a script end tag only closes the element.
      b.pop();
      b.mode = b.original_mode;
      return Step::Done;
    default:
      return Step::Done;
  }
}

}  // namespace html::detail
