// The "in body" insertion mode: end tags, and the "any other end tag" steps.
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

// End tags that close their element when it is in scope, after the implied end tags.
constexpr TagSet kBlockEnd = tag_set(
    Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Button, Tag::Center, Tag::Details,
    Tag::Dialog, Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset, Tag::Figcaption, Tag::Figure,
    Tag::Footer, Tag::Header, Tag::Hgroup, Tag::Listing, Tag::Main, Tag::Menu, Tag::Nav, Tag::Ol,
    Tag::Pre, Tag::Search, Tag::Section, Tag::Select, Tag::Summary, Tag::Ul);
constexpr bool is_block_end(Tag t) {
  return kBlockEnd.contains(t);
}

}  // namespace

// Any other end tag
void TreeBuilder::body_any_other_end_tag(const TagToken& t) {
  if (same_name(current(), t)) {
    // Mostly the element is the current node: the implied end tags stop at it.
    pop();
    return;
  }
  for (size_t i = open.size(); i-- > 0;) {
    NodeId node = open[i];
    if (same_name(node, t)) {
      generate_implied_end_tags(t.tag);
      pop_to(i);
      return;
    }
    if (is_special(ns(node), tag(node))) return;
  }
}

// The "in body" insertion mode's end tags.
Step in_body_end_tag(TreeBuilder& b, Event& e) {
  const TagToken& t = e.tag;
  switch (t.tag) {
    // An end tag whose tag name is "template"
    case Tag::Template:
      return mode_in_head(b, e);
    // An end tag whose tag name is "body"
    case Tag::Body:
      if (!b.in_scope(Tag::Body)) return Step::Done;
      b.mode = InsertionMode::AfterBody;
      return Step::Done;
    // An end tag whose tag name is "html"
    case Tag::Html:
      if (!b.in_scope(Tag::Body)) return Step::Done;
      b.mode = InsertionMode::AfterBody;
      return Step::Reprocess;
    // An end tag whose tag name is "form"
    case Tag::Form:
      if (!b.template_in_stack()) {
        NodeId node = b.form;
        b.form = kNoNode;
        if (node == kNoNode || !b.node_in_scope(node)) return Step::Done;
        b.generate_implied_end_tags();
        b.remove_from_stack(node);
        return Step::Done;
      }
      if (!b.in_scope(Tag::Form)) return Step::Done;
      b.generate_implied_end_tags();
      b.pop_until(Tag::Form);
      return Step::Done;
    // An end tag whose tag name is "p"
    case Tag::P:
      if (!b.in_scope(Tag::P, Scope::Button)) b.insert_html_element(Tag::P);
      b.close_p_element();
      return Step::Done;
    // An end tag whose tag name is "li"
    case Tag::Li:
      if (!b.in_scope(Tag::Li, Scope::ListItem)) return Step::Done;
      b.generate_implied_end_tags(Tag::Li);
      b.pop_until(Tag::Li);
      return Step::Done;
    // An end tag whose tag name is one of: "dd", "dt"
    case Tag::Dd:
    case Tag::Dt:
      if (!b.in_scope(t.tag)) return Step::Done;
      b.generate_implied_end_tags(t.tag);
      b.pop_until(t.tag);
      return Step::Done;
    // An end tag whose tag name is one of: "h1", "h2", "h3", "h4", "h5", "h6"
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6: {
      auto heading = [&](NodeId n) { return b.ns(n) == Namespace::HTML && is_heading(b.tag(n)); };
      if (!b.any_in_scope(heading)) return Step::Done;
      b.generate_implied_end_tags();
      while (!b.open.empty()) {
        NodeId n = b.open.back();
        b.pop();
        if (heading(n)) break;
      }
      return Step::Done;
    }
    // An end tag whose tag name is one of: "a", "b", "big", "code", "em", "font", "i", "nobr", "s",
    //   "small", "strike", "strong", "tt", "u"
    case Tag::A:
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::Nobr:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      if (!b.adoption_agency(t)) b.body_any_other_end_tag(t);
      return Step::Done;
    // An end tag token whose tag name is one of: "applet", "marquee", "object"
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!b.in_scope(t.tag)) return Step::Done;
      b.generate_implied_end_tags();
      b.pop_until(t.tag);
      b.clear_formatting_to_marker();
      return Step::Done;
    // An end tag whose tag name is "br"
    case Tag::Br: {
      // An end tag br is treated as a start tag br without attributes.
      e.type = TokenType::StartTag;
      e.tag = TagToken{Tag::Br, "br", {}, false};
      return Step::Reprocess;
    }
    default:
      // An end tag whose tag name is one of: "address", "article", "aside", "blockquote", "button",
      //   "center", "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure",
      //   "footer", "header", "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "search",
      //   "section", "select", "summary", "ul"
      if (is_block_end(t.tag)) {
        if (b.is(b.current(), t.tag)) {
          // Mostly the element is the current node: in scope, and none of these is closed
          // by an implied end tag.
          b.pop();
          return Step::Done;
        }
        if (!b.in_scope(t.tag)) return Step::Done;
        b.generate_implied_end_tags();
        b.pop_until(t.tag);
        return Step::Done;
      }
      // Any other end tag
      b.body_any_other_end_tag(t);
      return Step::Done;
  }
}

}  // namespace html::detail
