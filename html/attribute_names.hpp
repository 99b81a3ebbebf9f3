// The attribute names common enough that the document stores a number for them instead of
// their bytes, and every name with a namespace. Internal to html/.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "html/html.hpp"

namespace html::detail {

struct AttributeName {
  Namespace ns;
  std::string_view local_name;
};

// The number of the name in the table, or nothing for a name the table lacks (always a name
// without a namespace: the table holds every adjusted foreign attribute).
std::optional<uint32_t> interned_attribute(Namespace ns, std::string_view local_name);
AttributeName interned_attribute_name(uint32_t index);
// How many names the table holds: their numbers are 0 to this, exclusive.
size_t interned_attribute_count();

}  // namespace html::detail
