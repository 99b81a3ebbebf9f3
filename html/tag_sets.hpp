// The element sets the tree construction rules name (WHATWG HTML, "The stack of open
// elements" and "The list of active formatting elements"), as predicates on HTML tag ids.
#pragma once

#include <array>
#include <cstdint>

#include "html/html.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"

namespace html::detail {

template <class... Tags>
constexpr bool one_of(Tag tag, Tags... tags) {
  return ((tag == tags) || ...);
}

// A set of tag ids as a bit field: membership is one shift, however large the set.
struct TagSet {
  std::array<uint64_t, 3> words{};
  constexpr bool contains(Tag t) const {
    auto i = static_cast<size_t>(t);
    return ((words[i >> 6] >> (i & 63)) & 1) != 0;
  }
};
static_assert(static_cast<size_t>(Tag::Count) <= 3 * 64);

template <class... Tags>
consteval TagSet tag_set(Tags... tags) {
  TagSet set;
  ((set.words[static_cast<size_t>(tags) >> 6] |= uint64_t{1} << (static_cast<size_t>(tags) & 63)),
   ...);
  return set;
}

constexpr bool is_heading(Tag t) {
  return one_of(t, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6);
}

// "Formatting": the elements the list of active formatting elements holds.
inline constexpr TagSet kFormatting =
    tag_set(Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr, Tag::S,
            Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U);
constexpr bool is_formatting(Tag t) {
  return kFormatting.contains(t);
}

// "Special" HTML elements.
inline constexpr TagSet kSpecialHtml = tag_set(
    Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont,
    Tag::Bgsound, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center,
    Tag::Col, Tag::Colgroup, Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt,
    Tag::Embed, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form, Tag::Frame,
    Tag::Frameset, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Header,
    Tag::Hgroup, Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input, Tag::Keygen, Tag::Li,
    Tag::Link, Tag::Listing, Tag::Main, Tag::Marquee, Tag::Menu, Tag::Meta, Tag::Nav, Tag::Noembed,
    Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Ol, Tag::P, Tag::Param, Tag::Plaintext,
    Tag::Pre, Tag::Script, Tag::Search, Tag::Section, Tag::Source, Tag::Style, Tag::Summary,
    Tag::Table, Tag::Tbody, Tag::Td, Tag::Template, Tag::Textarea, Tag::Tfoot, Tag::Th, Tag::Thead,
    Tag::Title, Tag::Tr, Tag::Track, Tag::Ul, Tag::Wbr, Tag::Xmp);
constexpr bool is_special_html(Tag t) {
  return kSpecialHtml.contains(t);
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
inline constexpr TagSet kHeadContent =
    tag_set(Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
            Tag::Script, Tag::Style, Tag::Template, Tag::Title);
constexpr bool is_head_content(Tag t) {
  return kHeadContent.contains(t);
}

// "Generate implied end tags".
inline constexpr TagSet kImpliedEndTag =
    tag_set(Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp,
            Tag::Rt, Tag::Rtc);
constexpr bool has_implied_end_tag(Tag t) {
  return kImpliedEndTag.contains(t);
}

// "Generate all implied end tags thoroughly".
constexpr bool has_implied_end_tag_thoroughly(Tag t) {
  return has_implied_end_tag(t) || one_of(t, Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td,
                                          Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr);
}

// Start tags that break out of foreign content back into HTML.
inline constexpr TagSet kForeignBreakout = tag_set(
    Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center, Tag::Code, Tag::Dd,
    Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5,
    Tag::H6, Tag::Head, Tag::Hr, Tag::I, Tag::Img, Tag::Li, Tag::Listing, Tag::Menu, Tag::Meta,
    Tag::Nobr, Tag::Ol, Tag::P, Tag::Pre, Tag::Ruby, Tag::S, Tag::Small, Tag::Span, Tag::Strong,
    Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt, Tag::U, Tag::Ul, Tag::Var);
constexpr bool breaks_out_of_foreign_content(Tag t) {
  return kForeignBreakout.contains(t);
}

// The "in cell" insertion mode's own cases: the start tags that close the cell, and the end
// tags it takes itself. Every other token it processes using the rules for the "in body"
// insertion mode.
inline constexpr TagSet kClosesCell = tag_set(Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody,
                                              Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr);
inline constexpr TagSet kCellEndTags =
    tag_set(Tag::Td, Tag::Th, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html,
            Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr);
constexpr bool in_cell_own_case(TokenType type, Tag t) {
  return type == TokenType::EndTag     ? kCellEndTags.contains(t)
         : type == TokenType::StartTag ? kClosesCell.contains(t)
                                       : false;
}

}  // namespace html::detail
