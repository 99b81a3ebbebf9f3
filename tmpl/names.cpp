// Tag and attribute names that change how the text after them is read.
#include <array>

#include "tmpl/languages.hpp"

namespace tmpl {

namespace {

// Whether `name` contains the lower-case `part`, ignoring ASCII case.
bool contains_lower(std::string_view name, std::string_view part) {
  if (name.size() < part.size()) return false;
  for (size_t i = 0; i + part.size() <= name.size(); ++i)
    if (equals_lower(name.substr(i, part.size()), part)) return true;
  return false;
}

// Attributes whose value is a URL (HTML, and the older presentational ones).
constexpr std::array<std::string_view, 18> url_attributes = {
    "action", "archive",  "background", "cite",   "classid", "codebase",
    "data",   "dynsrc",   "formaction", "href",   "icon",    "longdesc",
    "lowsrc", "manifest", "ping",       "poster", "profile", "usemap",
};

}  // namespace

Element element_named(std::string_view tag_name) {
  if (equals_lower(tag_name, "script")) return Element::Script;
  if (equals_lower(tag_name, "style")) return Element::Style;
  if (equals_lower(tag_name, "title")) return Element::Title;
  if (equals_lower(tag_name, "textarea")) return Element::Textarea;
  return Element::None;
}

Attribute attribute_named(std::string_view name) {
  // Namespaced names (xlink:href, svg:onload) mean what their local name means; an
  // xmlns declaration's value is a URL.
  if (name.size() >= 5 && equals_lower(name.substr(0, 5), "xmlns")) return Attribute::Url;
  if (const size_t colon = name.find(':'); colon != std::string_view::npos)
    name = name.substr(colon + 1);
  if (name.size() >= 2 && equals_lower(name.substr(0, 2), "on")) return Attribute::Script;
  if (equals_lower(name, "style")) return Attribute::Style;
  if (equals_lower(name, "srcdoc")) return Attribute::Html;
  for (std::string_view url : url_attributes)
    if (equals_lower(name, url)) return Attribute::Url;
  // src, srcset, imagesrcset, and names that say they hold an address.
  if (contains_lower(name, "src") || contains_lower(name, "uri") || contains_lower(name, "url"))
    return Attribute::Url;
  return Attribute::None;
}

}  // namespace tmpl
