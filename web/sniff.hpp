// Content sniffing of a reply without a declared type.
#pragma once

#include <string_view>

namespace web::internal {

// The bytes sniffing looks at.
inline constexpr size_t kSniffBytes = 512;

// WHATWG MIME Sniffing, "rules for identifying an unknown MIME type" with the sniff-scriptable
// flag set, over the first kSniffBytes of the body; text types carry their charset.
std::string_view sniff_content_type(std::string_view body);

}  // namespace web::internal
