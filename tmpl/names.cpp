// Tag and attribute names that change how the text after them is read.
#include <cstring>
#include <string>

#include "base/ascii.hpp"
#include "tmpl/languages.hpp"

namespace tmpl {

namespace {

// Whether `lower` is `word`, a lower-case name of the same length.
template <size_t N>
bool is(std::string_view lower, const char (&word)[N]) {
  return std::memcmp(lower.data(), word, N - 1) == 0;
}

// Attributes whose value is a URL (HTML, and the older presentational ones), by length.
bool is_url_attribute(std::string_view local) {
  switch (local.size()) {
    case 4:
      return is(local, "cite") || is(local, "data") || is(local, "href") || is(local, "icon") ||
             is(local, "ping");
    case 6:
      return is(local, "action") || is(local, "dynsrc") || is(local, "lowsrc") ||
             is(local, "poster") || is(local, "usemap");
    case 7:
      return is(local, "archive") || is(local, "classid") || is(local, "profile");
    case 8:
      return is(local, "codebase") || is(local, "longdesc") || is(local, "manifest");
    case 10:
      return is(local, "background") || is(local, "formaction");
    default:
      return false;
  }
}

// Whether a name holds "src", "uri" or "url" anywhere (srcset, imagesrcset, and names that say
// they hold an address): such an attribute is taken to hold a URL.
bool mentions_an_address(std::string_view name) {
  for (size_t i = 0; i + 3 <= name.size(); ++i) {
    if (name[i + 1] != 'r') continue;  // the middle letter of all three: most places end here
    const char* three = name.data() + i;
    if (std::memcmp(three, "src", 3) == 0 || std::memcmp(three, "uri", 3) == 0 ||
        std::memcmp(three, "url", 3) == 0)
      return true;
  }
  return false;
}

}  // namespace

Element element_named(std::string_view tag_name) {
  switch (tag_name.size()) {  // most tags end here
    case 5:
      if (base::equals_ignoring_ascii_case(tag_name, "style")) return Element::Style;
      if (base::equals_ignoring_ascii_case(tag_name, "title")) return Element::Title;
      return Element::None;
    case 6:
      return base::equals_ignoring_ascii_case(tag_name, "script") ? Element::Script : Element::None;
    case 8:
      return base::equals_ignoring_ascii_case(tag_name, "textarea") ? Element::Textarea
                                                                    : Element::None;
    default:
      return Element::None;
  }
}

namespace {

// `lower` is the name in ASCII lower case, `colon` the position of its first ':' or npos.
Attribute attribute_named_lower(std::string_view lower, size_t colon) {
  // Namespaced names (xlink:href, svg:onload) mean what their local name means; an
  // xmlns declaration's value is a URL.
  if (lower.starts_with("xmlns")) return Attribute::Url;
  const std::string_view local = colon == std::string_view::npos ? lower : lower.substr(colon + 1);
  if (local.starts_with("on")) return Attribute::Script;
  if (local == "style") return Attribute::Style;
  if (local == "srcdoc") return Attribute::Html;
  if (is_url_attribute(local)) return Attribute::Url;
  return mentions_an_address(local) ? Attribute::Url : Attribute::None;
}

[[gnu::noinline]] Attribute attribute_named_long(std::string_view name) {
  const std::string lower = base::to_ascii_lower(name);
  return attribute_named_lower(lower, lower.find(':'));
}

}  // namespace

Attribute attribute_named(std::string_view name) {
  // Compared in ASCII lower case, in a buffer on the stack for all usual names; the one
  // pass that lowers the name also finds its colon.
  char lower[32];
  if (name.size() > sizeof lower) return attribute_named_long(name);
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    const char ch = base::to_ascii_lower(name[i]);
    lower[i] = ch;
    if (ch == ':' && colon == std::string_view::npos) colon = i;
  }
  return attribute_named_lower(std::string_view(lower, name.size()), colon);
}

}  // namespace tmpl
