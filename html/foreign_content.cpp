// "The rules for parsing tokens in foreign content": SVG and MathML subtrees.
#include "html/foreign_names.hpp"
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

bool has_font_breakout_attribute(const TagToken& t) {
  for (const Attribute& a : t.attributes)
    if (a.name == "color" || a.name == "face" || a.name == "size") return true;
  return false;
}

void insert_foreign_characters(TreeBuilder& b, std::string_view text) {
  while (!text.empty()) {
    size_t nul = text.find('\0');
    std::string_view run = text.substr(0, nul);
    if (!run.empty()) {
      b.insert_characters(run);
      if (b.frameset_ok && !all_whitespace(run)) b.frameset_ok = false;
    }
    if (nul == std::string_view::npos) return;
    b.insert_characters("\xEF\xBF\xBD");  // U+0000 becomes U+FFFD in foreign content
    text.remove_prefix(nul + 1);
  }
}

// Lower-case local name of an element as the tokenizer would have given it.
bool name_matches(const TreeBuilder& b, NodeId n, const TagToken& t) {
  if (b.tag(n) != t.tag) return false;
  return t.tag != Tag::Unknown || b.edit.raw_name(n) == t.name;
}

// A tag that HTML content must handle: back to the nearest HTML (or integration point)
// element, then the rules of the current insertion mode.
Step break_out(TreeBuilder& b, Event& e) {
  while (!(b.is_mathml_text_integration_point(b.current()) ||
           b.is_html_integration_point(b.current()) || b.ns(b.current()) == Namespace::HTML))
    b.pop();
  return process_in_mode(b, b.mode, e);
}

}  // namespace

Step foreign_content(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token that is U+0000 NULL
    // A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
    //   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
    // Any other character token
    case TokenType::Character:
      insert_foreign_characters(b, e.text);
      return Step::Done;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag: {
      const TagToken& t = e.tag;
      // A start tag whose tag name is one of: "b", "big", "blockquote", "body", "br", "center",
      //   "code", "dd", "div", "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6",
      //   "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre",
      //   "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul",
      //   "var"
      // A start tag whose tag name is "font", if the token has any attributes named "color",
      //   "face", or "size"
      if (breaks_out_of_foreign_content(t.tag) ||
          (t.tag == Tag::Font && has_font_breakout_attribute(t))) {
        return break_out(b, e);
      }
      // Any other start tag
      Namespace element_ns = b.ns(b.adjusted_current());
      b.insert_foreign_element(t, element_ns);
      if (t.self_closing) b.pop();
      return Step::Done;
    }
    case TokenType::EndTag: {
      const TagToken& t = e.tag;
      // An end tag whose tag name is "br", "p"
      if (t.tag == Tag::Br || t.tag == Tag::P) {
        return break_out(b, e);
      }
      // An end tag whose tag name is "script", if the current node is an SVG script element
      // (scripts are not run: as any other end tag)
      // Any other end tag
      for (size_t i = b.open.size(); i-- > 0;) {
        NodeId node = b.open[i];
        if (i == 0) return Step::Done;  // fragment case
        if (name_matches(b, node, t) && b.ns(node) != Namespace::HTML) {
          b.pop_to(i);
          return Step::Done;
        }
        if (b.ns(b.open[i - 1]) == Namespace::HTML) return process_in_mode(b, b.mode, e);
      }
      return Step::Done;
    }
    case TokenType::EndOfFile:
      return process_in_mode(b, b.mode, e);
  }
  return Step::Done;
}

}  // namespace html::detail
