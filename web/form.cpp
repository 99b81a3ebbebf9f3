/*
 * Turns URL-encoded text into name and value fields, and resets the store that keeps them for a
 * request. decode_form makes one pass and appends to the caller's vector, so fields already there
 * stay. A bad piece is dropped whole, and the status returned at the end carries the earliest
 * failure. FormState::clear readies the same object for reuse, keeping modest allocations.
 */
#include "web/form.hpp"

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "web/http_tokens.hpp"

namespace web::internal {

base::Status decode_form(std::string_view text, std::vector<FormField>& fields) {
  base::Status result = base::Ok{};
  auto fail = [&result](std::string error) {
    if (result.ok()) result = base::Error{std::move(error)};
  };
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    // With no '&' left the rest becomes empty, which ends the loop.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    // A ';' was once a second separator; a piece holding one is refused rather than guessed.
    if (piece.find(';') != std::string_view::npos) {
      fail("invalid semicolon separator in query");
      continue;
    }
    // "a=b=c" gives name "a" and value "b=c"; a piece without '=' is all name, with an empty
    // value.
    const size_t equals = piece.find('=');
    const std::string_view name = piece.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    FormField field;
    constexpr base::PercentDecoding form{.plus_is_space = true};
    // Both sides decode into a local field, so a failure in the value leaves no half-decoded entry
    // in the vector.
    if (!base::percent_decode(name, field.name, form) ||
        !base::percent_decode(value, field.value, form)) {
      fail("invalid URL escape in \"" + std::string(piece) + "\"");
      continue;
    }
    fields.push_back(std::move(field));
  }
  return result;
}

bool is_urlencoded_form(std::string_view content_type) {
  const size_t semicolon = content_type.find(';');
  return base::equals_ignoring_ascii_case(trim_spaces(content_type.substr(0, semicolon)),
                                          "application/x-www-form-urlencoded");
}

}  // namespace web::internal

namespace web::internal {

void FormState::clear() {
  // Anything larger than a typical form is given back rather than kept for the next request.
  constexpr size_t kKeptBytes = 64 * 1024;
  constexpr size_t kKeptFields = 256;
  parsed = failed = false;
  error.clear();
  size_t field_bytes = 0;
  for (const FormField& field : fields)
    field_bytes += field.name.capacity() + field.value.capacity();
  if (fields.capacity() > kKeptFields || field_bytes > kKeptBytes) {
    // Swapping with a temporary releases the vector's storage, which clear() would keep.
    std::vector<FormField>().swap(fields);
  } else {
    fields.clear();
  }
  if (body.capacity() > kKeptBytes) {
    std::string().swap(body);
  } else {
    body.clear();
  }
}

}  // namespace web::internal
