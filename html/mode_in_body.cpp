// The "in body" insertion mode: characters, comments, and start tags. End tags are in
// mode_in_body_end_tags.cpp.
#include <cstring>

#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {

Step in_body_end_tag(TreeBuilder& b, Event& e);

namespace {

// The tags that close an open `p` and are inserted plainly.
constexpr TagSet kBlockStart =
    tag_set(Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Center, Tag::Details,
            Tag::Dialog, Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset, Tag::Figcaption, Tag::Figure,
            Tag::Footer, Tag::Header, Tag::Hgroup, Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol, Tag::P,
            Tag::Search, Tag::Section, Tag::Summary, Tag::Ul);
constexpr bool is_block_start(Tag t) {
  return kBlockStart.contains(t);
}

// A start tag "li", "dd" or "dt": close the open list item of the same family first.
void close_list_item(TreeBuilder& b, bool definition) {
  b.frameset_ok = false;
  for (size_t i = b.open.size(); i-- > 0;) {
    NodeId node = b.open[i];
    Tag t = b.tag(node);
    bool html = b.ns(node) == Namespace::HTML;
    if (html && (definition ? (t == Tag::Dd || t == Tag::Dt) : t == Tag::Li)) {
      b.generate_implied_end_tags(t);
      b.pop_until(t);
      break;
    }
    if (is_special(b.ns(node), t) && !(html && one_of(t, Tag::Address, Tag::Div, Tag::P))) break;
  }
  b.close_p_if_in_button_scope();
}

// The "in body" insertion mode's start tags.
Step in_body_start_tag(TreeBuilder& b, Event& e) {
  const TagToken& t = e.tag;
  // A start tag whose tag name is one of: "base", "basefont", "bgsound", "link", "meta",
  //   "noframes", "script", "style", "template", "title"
  if (is_head_content(t.tag)) return mode_in_head(b, e);
  switch (t.tag) {
    // A start tag whose tag name is "html"
    case Tag::Html:
      if (b.template_in_stack()) return Step::Done;
      b.edit.add_missing_attributes(b.open[0], t.attributes);
      return Step::Done;
    // A start tag whose tag name is "body"
    case Tag::Body:
      if (b.open.size() < 2 || !b.is(b.open[1], Tag::Body) || b.template_in_stack())
        return Step::Done;
      b.frameset_ok = false;
      b.edit.add_missing_attributes(b.open[1], t.attributes);
      return Step::Done;
    // A start tag whose tag name is "frameset"
    case Tag::Frameset:
      if (b.open.size() < 2 || !b.is(b.open[1], Tag::Body) || !b.frameset_ok) return Step::Done;
      b.edit.detach(b.open[1]);
      b.pop_to(1);
      b.insert_html_element(t);
      b.mode = InsertionMode::InFrameset;
      return Step::Done;
    // A start tag whose tag name is one of: "h1", "h2", "h3", "h4", "h5", "h6"
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      b.close_p_if_in_button_scope();
      if (b.ns(b.current()) == Namespace::HTML && is_heading(b.tag(b.current()))) b.pop();
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is one of: "pre", "listing"
    case Tag::Pre:
    case Tag::Listing:
      b.close_p_if_in_button_scope();
      b.insert_html_element(t);
      b.skip_next_newline = true;
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "form"
    case Tag::Form:
      if (b.form != kNoNode && !b.template_in_stack()) return Step::Done;
      b.close_p_if_in_button_scope();
      {
        NodeId element = b.insert_html_element(t);
        if (!b.template_in_stack()) b.form = element;
      }
      return Step::Done;
    // A start tag whose tag name is "li"
    case Tag::Li:
      close_list_item(b, false);
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is one of: "dd", "dt"
    case Tag::Dd:
    case Tag::Dt:
      close_list_item(b, true);
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is "plaintext"
    case Tag::Plaintext:
      b.close_p_if_in_button_scope();
      b.insert_html_element(t);
      b.tokenizer.set_state(Tokenizer::State::PLAINTEXT);
      return Step::Done;
    // A start tag whose tag name is "button"
    case Tag::Button:
      if (b.in_scope(Tag::Button)) {
        b.generate_implied_end_tags();
        b.pop_until(Tag::Button);
      }
      b.reconstruct_formatting();
      b.insert_html_element(t);
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "a"
    case Tag::A:
      for (size_t i = b.formatting.size(); i-- > 0;) {
        NodeId entry = b.formatting[i];
        if (entry == kNoNode) break;
        if (b.is(entry, Tag::A)) {
          if (!b.adoption_agency(t)) b.body_any_other_end_tag(t);
          b.remove_formatting(entry);
          b.remove_from_stack(entry);
          break;
        }
      }
      b.reconstruct_formatting();
      b.push_formatting(b.insert_html_element(t));
      return Step::Done;
    // A start tag whose tag name is one of: "b", "big", "code", "em", "font", "i", "s", "small",
    //   "strike", "strong", "tt", "u"
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      b.reconstruct_formatting();
      b.push_formatting(b.insert_html_element(t));
      return Step::Done;
    // A start tag whose tag name is "nobr"
    case Tag::Nobr:
      b.reconstruct_formatting();
      if (b.in_scope(Tag::Nobr)) {
        if (!b.adoption_agency(t)) b.body_any_other_end_tag(t);
        b.reconstruct_formatting();
      }
      b.push_formatting(b.insert_html_element(t));
      return Step::Done;
    // A start tag whose tag name is one of: "applet", "marquee", "object"
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      b.reconstruct_formatting();
      b.insert_html_element(t);
      b.push_marker();
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "table"
    case Tag::Table:
      if (b.edit.document().quirks_mode() != QuirksMode::Quirks) b.close_p_if_in_button_scope();
      b.insert_html_element(t);
      b.frameset_ok = false;
      b.mode = InsertionMode::InTable;
      return Step::Done;
    // A start tag whose tag name is one of: "area", "br", "embed", "img", "keygen", "wbr"
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      b.reconstruct_formatting();
      b.insert_and_pop_html_element(t);
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "input"
    case Tag::Input:
      // An input inside a select closes the select first.
      if (b.context != kNoNode && b.is(b.context, Tag::Select)) return Step::Done;
      if (b.in_scope(Tag::Select)) b.pop_until(Tag::Select);
      b.reconstruct_formatting();
      b.insert_and_pop_html_element(t);
      if (!is_hidden_input(t)) b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is one of: "param", "source", "track"
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      b.insert_and_pop_html_element(t);
      return Step::Done;
    // A start tag whose tag name is "hr"
    case Tag::Hr:
      b.close_p_if_in_button_scope();
      if (b.in_scope(Tag::Select)) b.generate_implied_end_tags();
      b.insert_and_pop_html_element(t);
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "image"
    case Tag::Image:
      // "Don't ask": an image start tag is an img start tag.
      e.tag.tag = Tag::Img;
      e.tag.name = "img";
      return Step::Reprocess;
    // A start tag whose tag name is "textarea"
    case Tag::Textarea:
      b.insert_html_element(t);
      b.skip_next_newline = true;
      b.tokenizer.set_state(Tokenizer::State::RCDATA);
      b.original_mode = b.mode;
      b.frameset_ok = false;
      b.mode = InsertionMode::Text;
      return Step::Done;
    // A start tag whose tag name is "xmp"
    case Tag::Xmp:
      b.close_p_if_in_button_scope();
      b.reconstruct_formatting();
      b.frameset_ok = false;
      b.parse_text_element(t, Tokenizer::State::RAWTEXT);
      return Step::Done;
    // A start tag whose tag name is "iframe"
    case Tag::Iframe:
      b.frameset_ok = false;
      b.parse_text_element(t, Tokenizer::State::RAWTEXT);
      return Step::Done;
    // A start tag whose tag name is "noembed"
    case Tag::Noembed:
      b.parse_text_element(t, Tokenizer::State::RAWTEXT);
      return Step::Done;
    // A start tag whose tag name is "noscript", if the scripting flag is enabled
    // (disabled: any other start tag)
    case Tag::Noscript:
      if (b.scripting) {
        b.parse_text_element(t, Tokenizer::State::RAWTEXT);
        return Step::Done;
      }
      break;
    // A start tag whose tag name is "select"
    case Tag::Select:
      if (b.context != kNoNode && b.is(b.context, Tag::Select)) return Step::Done;
      if (b.in_scope(Tag::Select)) {
        // A select start tag inside a select closes it and is dropped.
        b.pop_until(Tag::Select);
        return Step::Done;
      }
      b.reconstruct_formatting();
      b.insert_html_element(t);
      b.frameset_ok = false;
      return Step::Done;
    // A start tag whose tag name is "option"
    case Tag::Option:
      if (b.in_scope(Tag::Select))
        b.generate_implied_end_tags(Tag::Optgroup);
      else if (b.is(b.current(), Tag::Option))
        b.pop();
      b.reconstruct_formatting();
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is "optgroup"
    case Tag::Optgroup:
      if (b.in_scope(Tag::Select))
        b.generate_implied_end_tags();
      else if (b.is(b.current(), Tag::Option))
        b.pop();
      b.reconstruct_formatting();
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is one of: "rb", "rtc"
    case Tag::Rb:
    case Tag::Rtc:
      if (b.in_scope(Tag::Ruby)) b.generate_implied_end_tags();
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is one of: "rp", "rt"
    case Tag::Rp:
    case Tag::Rt:
      if (b.in_scope(Tag::Ruby)) b.generate_implied_end_tags(Tag::Rtc);
      b.insert_html_element(t);
      return Step::Done;
    // A start tag whose tag name is "math"
    // A start tag whose tag name is "svg"
    case Tag::Math:
    case Tag::Svg:
      b.reconstruct_formatting();
      b.insert_foreign_element(t, t.tag == Tag::Math ? Namespace::MathML : Namespace::SVG);
      if (t.self_closing) b.pop();
      return Step::Done;
    // A start tag whose tag name is one of: "caption", "col", "colgroup", "frame", "head", "tbody",
    //   "td", "tfoot", "th", "thead", "tr"
    case Tag::Caption:
    case Tag::Col:
    case Tag::Colgroup:
    case Tag::Frame:
    case Tag::Head:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
      return Step::Done;
    default:
      // A start tag whose tag name is one of: "address", "article", "aside", "blockquote",
      //   "center", "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure",
      //   "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p", "search", "section",
      //   "summary", "ul"
      if (is_block_start(t.tag)) {
        b.close_p_if_in_button_scope();
        b.insert_html_element(t);
        return Step::Done;
      }
      break;
  }
  // Any other start tag
  b.reconstruct_formatting();
  b.insert_html_element(t);
  return Step::Done;
}

}  // namespace

// A character token that is U+0000 NULL
// A character token that is one of U+0009 CHARACTER TABULATION, U+000A LINE FEED (LF),
//   U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020 SPACE
// Any other character token
void TreeBuilder::body_characters(std::string_view text, bool has_null) {
  while (!text.empty()) {
    const size_t nul = has_null ? text.find('\0') : std::string_view::npos;
    std::string_view run = text.substr(0, nul);
    if (!run.empty()) {
      reconstruct_formatting();
      insert_characters(run);
      if (frameset_ok && !all_whitespace(run)) frameset_ok = false;
    }
    if (nul == std::string_view::npos) return;
    text.remove_prefix(nul + 1);  // U+0000 in body is dropped
  }
}

// The "in body" insertion mode
Step mode_in_body(TreeBuilder& b, Event& e) {
  switch (e.type) {
    // A character token: its three cases are in body_characters
    case TokenType::Character:
      b.body_characters(e.text, e.text_has_null);
      return Step::Done;
    // A comment token
    case TokenType::Comment:
      b.insert_comment(e.text);
      return Step::Done;
    // A DOCTYPE token
    case TokenType::Doctype:
      return Step::Done;
    case TokenType::StartTag:
      return in_body_start_tag(b, e);
    case TokenType::EndTag:
      return in_body_end_tag(b, e);
    // An end-of-file token
    case TokenType::EndOfFile:
      if (!b.template_modes.empty()) return mode_in_template(b, e);
      b.stopped = true;
      return Step::Done;
  }
  return Step::Done;
}

}  // namespace html::detail
