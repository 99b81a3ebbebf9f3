// Percent-encoding (RFC 3986, 2.1): "%" and two hexadecimal digits stand for a byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

struct PercentDecoding {
  // '+' stands for a space (application/x-www-form-urlencoded).
  bool plus_is_space = false;
  // A '%' not followed by two hexadecimal digits: false refuses the text, true keeps the
  // '%' as it is and reads on after it.
  bool keep_bad_escapes = false;
};

// Appends the decoded text to `out`. False when a bad escape refuses the text; `out` then
// holds what was decoded before it.
bool percent_decode(std::string_view text, std::string& out, PercentDecoding how);

// Where the first '%' that is not followed by two hexadecimal digits sits, if any.
std::optional<size_t> find_bad_percent_escape(std::string_view text);

// Appends the byte as '%' and two upper-case hexadecimal digits.
void append_percent_escape(std::string& out, char byte);

}  // namespace base
