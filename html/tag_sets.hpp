// The element sets the tree construction rules name (WHATWG HTML, "The stack of open
// elements" and "The list of active formatting elements"), as predicates on HTML tag ids.
#pragma once

#include "html/html.hpp"
#include "html/tags.hpp"

namespace html::detail {

template <class... Tags>
constexpr bool one_of(Tag tag, Tags... tags) {
  return ((tag == tags) || ...);
}

constexpr bool is_heading(Tag t) {
  return one_of(t, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6);
}

// "Formatting": the elements the list of active formatting elements holds.
constexpr bool is_formatting(Tag t) {
  return one_of(t, Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr,
                Tag::S, Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U);
}

// "Special" HTML elements.
constexpr bool is_special_html(Tag t) {
  return one_of(
      t, Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont,
      Tag::Bgsound, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center,
      Tag::Col, Tag::Colgroup, Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt,
      Tag::Embed, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form, Tag::Frame,
      Tag::Frameset, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Header,
      Tag::Hgroup, Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input, Tag::Keygen, Tag::Li,
      Tag::Link, Tag::Listing, Tag::Main, Tag::Marquee, Tag::Menu, Tag::Meta, Tag::Nav,
      Tag::Noembed, Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Ol, Tag::P, Tag::Param,
      Tag::Plaintext, Tag::Pre, Tag::Script, Tag::Search, Tag::Section, Tag::Source, Tag::Style,
      Tag::Summary, Tag::Table, Tag::Tbody, Tag::Td, Tag::Template, Tag::Textarea, Tag::Tfoot,
      Tag::Th, Tag::Thead, Tag::Title, Tag::Tr, Tag::Track, Tag::Ul, Tag::Wbr, Tag::Xmp);
}

constexpr bool is_special(Namespace ns, Tag t) {
  switch (ns) {
    case Namespace::HTML:
      return is_special_html(t);
    case Namespace::MathML:
      return one_of(t, Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml);
    case Namespace::SVG:
      return one_of(t, Tag::ForeignObject, Tag::Desc, Tag::Title);
    default:
      return false;
  }
}

// "Has an element in scope": the elements that end the search.
constexpr bool is_default_scope_boundary(Namespace ns, Tag t) {
  switch (ns) {
    case Namespace::HTML:
      return one_of(t, Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th,
                    Tag::Marquee, Tag::Object, Tag::Template);
    case Namespace::MathML:
    case Namespace::SVG:
      return is_special(ns, t);
    default:
      return false;
  }
}

// Start tags that the "in head" rules handle wherever they appear in the body.
constexpr bool is_head_content(Tag t) {
  return one_of(t, Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
                Tag::Script, Tag::Style, Tag::Template, Tag::Title);
}

// "Generate implied end tags".
constexpr bool has_implied_end_tag(Tag t) {
  return one_of(t, Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp,
                Tag::Rt, Tag::Rtc);
}

// "Generate all implied end tags thoroughly".
constexpr bool has_implied_end_tag_thoroughly(Tag t) {
  return has_implied_end_tag(t) || one_of(t, Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td,
                                          Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr);
}

// Start tags that break out of foreign content back into HTML.
constexpr bool breaks_out_of_foreign_content(Tag t) {
  return one_of(t, Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center, Tag::Code,
                Tag::Dd, Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::H1, Tag::H2, Tag::H3,
                Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Hr, Tag::I, Tag::Img, Tag::Li,
                Tag::Listing, Tag::Menu, Tag::Meta, Tag::Nobr, Tag::Ol, Tag::P, Tag::Pre, Tag::Ruby,
                Tag::S, Tag::Small, Tag::Span, Tag::Strong, Tag::Strike, Tag::Sub, Tag::Sup,
                Tag::Table, Tag::Tt, Tag::U, Tag::Ul, Tag::Var);
}

}  // namespace html::detail
