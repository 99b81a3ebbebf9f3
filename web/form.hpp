// application/x-www-form-urlencoded decoding, of query strings and of request bodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace web::internal {

// A POST body larger than this gives no body values at all.
inline constexpr size_t kMaxFormBody = size_t{10} << 20;

struct FormField {
  std::string name;
  std::string value;
};

// What a request's form decoding produced, kept for the later calls of the same request.
struct FormState {
  bool parsed = false;
  bool failed = false;
  std::string error;  // the first decoding error, when failed
  std::vector<FormField> fields;
  std::string body;

  // Forgets the request's form; a large body's memory goes back to the system.
  void clear();
};

// Splits at '&', skips empty pieces, pieces holding ';' and pieces with a malformed percent
// escape, splits each piece at its first '=' and percent-decodes both sides ('+' is a space).
// Appends the fields in order; the result is the first error, and decoding goes on past it.
base::Status decode_form(std::string_view text, std::vector<FormField>& fields);

// Whether a Content-Type value names application/x-www-form-urlencoded, whatever the case,
// the surrounding spaces and the parameters.
bool is_urlencoded_form(std::string_view content_type);

}  // namespace web::internal
