// The readers of the languages inside HTML: script, style, URLs, and the names and
// character references of HTML itself. Internal to the context machine.
#pragma once

#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "tmpl/context.hpp"
#include "tmpl/scan.hpp"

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

// Skips the backslash escape at text[i] == '\\' of script or style text: the backslash and
// the character after it, CR LF counted as one. When the text ends after the backslash it
// marks `c` as ending before the escape is known, and returns the end of the text.
inline size_t skip_escape(std::string_view text, size_t i, Context& c) {
  if (i + 1 >= text.size()) {
    c.pending = Pending::Lookahead;
    return text.size();
  }
  if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') return i + 3;
  return i + 2;
}

}  // namespace tmpl
