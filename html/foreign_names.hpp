// Name adjustments for SVG and MathML content (WHATWG HTML, "Creating and inserting nodes":
// adjust SVG tag names, adjust SVG attributes, adjust MathML attributes, adjust foreign
// attributes). Internal to html/.
#pragma once

#include <string_view>

#include "html/html.hpp"

namespace html::detail {

// The mixed-case SVG element name for a lower-case one, or the name itself.
std::string_view adjust_svg_tag_name(std::string_view name);
std::string_view adjust_svg_attribute(std::string_view name);
std::string_view adjust_mathml_attribute(std::string_view name);

struct ForeignAttribute {
  Namespace ns;
  std::string_view local_name;
};
// xlink:href and the like: the namespace and local name, or None and the name unchanged.
ForeignAttribute adjust_foreign_attribute(std::string_view name);

}  // namespace html::detail
