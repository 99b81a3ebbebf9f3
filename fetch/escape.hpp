// Percent escapes (RFC 3986, "Percent-Encoding") and the byte sets of the path and the fragment.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

enum class Component { Path, Fragment };

// True when every byte may stand as written in that component: unreserved, sub-delims, ":",
// "@", "/", "[", "]", "%" (and "?" in a fragment).
bool valid_as_written(std::string_view text, Component component);

// Decodes the escapes, then writes each byte outside the component's plain set as "%" and two
// upper-case hexadecimal digits. The escapes of `text` must be valid.
std::string reencode(std::string_view text, Component component);

// "invalid URL escape " and the bad escape quoted: the "%" and at most the two bytes after it.
std::string bad_escape_cause(std::string_view text, size_t at);

// Replaces each valid escape by its byte; leaves anything else alone.
std::string percent_decode(std::string_view text);

}  // namespace fetch
