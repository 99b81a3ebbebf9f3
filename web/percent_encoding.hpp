// Percent-encoding of URL paths and form text (RFC 3986, 2.1).
#pragma once

#include <string>
#include <string_view>

namespace web::internal {

// Appends the decoded text; false when a '%' is not followed by two hexadecimal digits.
// With plus_is_space, '+' stands for a space (application/x-www-form-urlencoded).
bool percent_decode(std::string_view text, std::string& out, bool plus_is_space);

// Appends a decoded path written as a URL path: every byte but the unreserved ones and
// "$&+,/:;=@" as '%' and two upper-case hexadecimal digits.
void append_escaped_path(std::string& out, std::string_view path);

// Appends the text with each byte outside ASCII as '%' and two hexadecimal digits.
void append_escaped_non_ascii(std::string& out, std::string_view text);

}  // namespace web::internal
