// Tag names interned to ids: every name the tree construction rules test, plus the common
// ones, so that the builder compares small integers instead of strings. Names not in the list
// are Tag::Unknown and keep their text in the document.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace html::detail {

// clang-format off
#define HTML_KNOWN_TAGS(X) \
  X(A, "a") X(Abbr, "abbr") X(Address, "address") X(AnnotationXml, "annotation-xml") \
  X(Applet, "applet") X(Area, "area") X(Article, "article") X(Aside, "aside") \
  X(Audio, "audio") X(B, "b") X(Base, "base") X(Basefont, "basefont") X(Bdi, "bdi") \
  X(Bdo, "bdo") X(Bgsound, "bgsound") X(Big, "big") X(Blockquote, "blockquote") \
  X(Body, "body") X(Br, "br") X(Button, "button") X(Canvas, "canvas") \
  X(Caption, "caption") X(Center, "center") X(Cite, "cite") X(Code, "code") X(Col, "col") \
  X(Colgroup, "colgroup") X(Data, "data") X(Datalist, "datalist") X(Dd, "dd") \
  X(Del, "del") X(Desc, "desc") X(Details, "details") X(Dfn, "dfn") X(Dialog, "dialog") \
  X(Dir, "dir") X(Div, "div") X(Dl, "dl") X(Dt, "dt") X(Em, "em") X(Embed, "embed") \
  X(Fieldset, "fieldset") X(Figcaption, "figcaption") X(Figure, "figure") X(Font, "font") \
  X(Footer, "footer") X(ForeignObject, "foreignobject") X(Form, "form") X(Frame, "frame") \
  X(Frameset, "frameset") X(H1, "h1") X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5") \
  X(H6, "h6") X(Head, "head") X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr") \
  X(Html, "html") X(I, "i") X(Iframe, "iframe") X(Image, "image") X(Img, "img") \
  X(Input, "input") X(Ins, "ins") X(Kbd, "kbd") X(Keygen, "keygen") X(Label, "label") \
  X(Legend, "legend") X(Li, "li") X(Link, "link") X(Listing, "listing") X(Main, "main") \
  X(Malignmark, "malignmark") X(Map, "map") X(Mark, "mark") X(Marquee, "marquee") \
  X(Math, "math") X(Menu, "menu") X(Meta, "meta") X(Meter, "meter") X(Mglyph, "mglyph") \
  X(Mi, "mi") X(Mn, "mn") X(Mo, "mo") X(Ms, "ms") X(Mtext, "mtext") X(Nav, "nav") \
  X(Nobr, "nobr") X(Noembed, "noembed") X(Noframes, "noframes") X(Noscript, "noscript") \
  X(Object, "object") X(Ol, "ol") X(Optgroup, "optgroup") X(Option, "option") \
  X(Output, "output") X(P, "p") X(Param, "param") X(Picture, "picture") \
  X(Plaintext, "plaintext") X(Pre, "pre") X(Progress, "progress") X(Q, "q") X(Rb, "rb") \
  X(Rp, "rp") X(Rt, "rt") X(Rtc, "rtc") X(Ruby, "ruby") X(S, "s") X(Samp, "samp") \
  X(Script, "script") X(Search, "search") X(Section, "section") X(Select, "select") \
  X(Small, "small") X(Source, "source") X(Span, "span") X(Strike, "strike") \
  X(Strong, "strong") X(Style, "style") X(Sub, "sub") X(Summary, "summary") X(Sup, "sup") \
  X(Svg, "svg") X(Table, "table") X(Tbody, "tbody") X(Td, "td") X(Template, "template") \
  X(Textarea, "textarea") X(Tfoot, "tfoot") X(Th, "th") X(Thead, "thead") X(Time, "time") \
  X(Title, "title") X(Tr, "tr") X(Track, "track") X(Tt, "tt") X(U, "u") X(Ul, "ul") \
  X(Var, "var") X(Video, "video") X(Wbr, "wbr") X(Xmp, "xmp")
// clang-format on

enum class Tag : uint16_t {
  Unknown,
#define HTML_TAG_ENUM(id, text) id,
  HTML_KNOWN_TAGS(HTML_TAG_ENUM)
#undef HTML_TAG_ENUM
      Count
};

inline constexpr std::array<std::string_view, static_cast<size_t>(Tag::Count)> kTagNames = {
    "",
#define HTML_TAG_NAME(id, text) text,
    HTML_KNOWN_TAGS(HTML_TAG_NAME)
#undef HTML_TAG_NAME
};

constexpr std::string_view tag_name(Tag tag) {
  return kTagNames[static_cast<size_t>(tag)];
}

// Open addressing over a power-of-two table filled at compile time. The hash reads the
// length and three characters only: that separates the known names well enough for short
// probes, and costs no loop over the name.
constexpr uint32_t tag_hash(std::string_view name) {
  size_t n = name.size();
  return static_cast<uint32_t>(n * 131u + static_cast<uint8_t>(name[0]) * 31u +
                               static_cast<uint8_t>(name[n - 1]) * 19u +
                               static_cast<uint8_t>(name[n / 2]) * 5u);
}

inline constexpr size_t kTagTableSize = 512;

struct TagTable {
  std::array<Tag, kTagTableSize> slots{};
  size_t longest_probe = 0;
};

consteval TagTable build_tag_table() {
  TagTable table;
  for (size_t i = 1; i < kTagNames.size(); ++i) {
    size_t slot = tag_hash(kTagNames[i]) & (kTagTableSize - 1);
    size_t probe = 1;
    while (table.slots[slot] != Tag::Unknown) {
      slot = (slot + 1) & (kTagTableSize - 1);
      ++probe;
    }
    table.slots[slot] = static_cast<Tag>(i);
    if (probe > table.longest_probe) table.longest_probe = probe;
  }
  return table;
}

inline constexpr TagTable kTagTable = build_tag_table();
static_assert(kTagTable.longest_probe <= 2, "tag hash spreads the names too little");

// Equal names, compared inline: tag names are short, a library call costs more than the loop.
constexpr bool same_characters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The id of a lower-case tag name, Tag::Unknown when it is not one of the known names.
constexpr Tag lookup_tag(std::string_view name) {
  if (name.empty() || name.size() > 14) return Tag::Unknown;
  size_t slot = tag_hash(name) & (kTagTableSize - 1);
  while (true) {
    Tag tag = kTagTable.slots[slot];
    if (tag == Tag::Unknown || same_characters(tag_name(tag), name)) return tag;
    slot = (slot + 1) & (kTagTableSize - 1);
  }
}

static_assert(lookup_tag("annotation-xml") == Tag::AnnotationXml);
static_assert(lookup_tag("table") == Tag::Table);
static_assert(lookup_tag("nosuchtag") == Tag::Unknown);

}  // namespace html::detail
