// Any bytes as a query string or a URL-encoded body: decoding never faults, gives at most
// one field per "&"-separated piece, and what it decodes survives being encoded again and
// decoded a second time, with no error. The same bytes as a Content-Type value are only
// ever judged, never faulted on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "web/form.hpp"

namespace {

using web::internal::FormField;

// Every byte but letters and digits as "%XX", a space as "+".
std::string encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (base::is_ascii_alphanumeric(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      base::append_percent_escape(out, c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)web::internal::is_urlencoded_form(text);

  std::vector<FormField> fields;
  (void)web::internal::decode_form(text, fields);
  size_t pieces = 1;
  for (char c : text) pieces += c == '&';
  if (fields.size() > pieces) std::abort();

  std::string again;
  for (const FormField& field : fields) {
    if (!again.empty()) again.push_back('&');
    again += encode(field.name) + "=" + encode(field.value);
  }
  std::vector<FormField> decoded;
  if (!web::internal::decode_form(again, decoded).ok()) std::abort();
  // A field with an empty name and value encodes as "=", which is still a field.
  if (decoded.size() != fields.size()) std::abort();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (decoded[i].name != fields[i].name || decoded[i].value != fields[i].value) std::abort();
  }
  return 0;
}
