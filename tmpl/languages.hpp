// The readers of the languages inside HTML: script, style, URLs, and the names and
// character references of HTML itself. Internal to the context machine.
#pragma once

#include <string>
#include <string_view>

#include "tmpl/context.hpp"

namespace tmpl {

// Script text (an element's content or an event handler's value, references decoded).
// `starts_script`: the text begins the script, where "-->" opens a comment.
TextScan scan_js(Context c, std::string_view text, bool starts_script);

// Style text (element content or a style attribute's value, references decoded).
TextScan scan_css(Context c, std::string_view text);

// The URL part after the URL text `text`, read from `part`.
UrlPart url_part_after(UrlPart part, std::string_view text);

// The context at the start of a value of the attribute being read in `tag`.
Context value_start(Context tag, Delimiter delimiter);

// The element a start tag name opens, as far as its content is read differently.
Element element_named(std::string_view tag_name);

// What an attribute's value holds, from its name.
Attribute attribute_named(std::string_view name);

// Attribute value text with its character references decoded, as the HTML tokenizer
// decodes them inside attribute values. Appends to `out`.
void decode_attribute_text(std::string_view raw, std::string& out);

// Whether `raw` ends inside what may still become a character reference.
bool ends_in_character_reference(std::string_view raw);

inline bool is_ascii_alpha(unsigned char ch) {
  return unsigned((ch | 0x20) - 'a') < 26u;
}
inline bool is_ascii_digit(unsigned char ch) {
  return unsigned(ch - '0') < 10u;
}
inline bool is_ascii_alnum(unsigned char ch) {
  return is_ascii_alpha(ch) || is_ascii_digit(ch);
}
inline char ascii_lower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
}

// HTML's ASCII white space: tab, line feed, form feed, carriage return, space.
inline bool is_html_space(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
}

// A set of bytes to stop at, searched with a table instead of one memchr per byte.
struct ByteSet {
  bool has[256] = {};
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char ch : bytes) has[(unsigned char)ch] = true;
  }
};

// The first position at or after `from` whose byte is in `set`, or npos.
inline size_t find_in(std::string_view text, size_t from, const ByteSet& set) {
  for (size_t i = from; i < text.size(); ++i)
    if (set.has[(unsigned char)text[i]]) return i;
  return std::string_view::npos;
}

// Case-insensitive ASCII comparison of `text` with the lower-case `lower`.
inline bool equals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

}  // namespace tmpl
