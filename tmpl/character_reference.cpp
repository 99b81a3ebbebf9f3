// Character references inside attribute values, decoded as the HTML standard's tokenizer
// decodes them there ("Character reference state" and its named and numeric sub-states),
// so that script, style and URL values are read as the browser reads them.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "tmpl/languages.hpp"

namespace tmpl {

namespace {

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

constexpr NamedReference named_references[] = {
#include "tmpl/attribute_refs.inc"
};

const NamedReference* find_named(std::string_view name) {
  const auto* end = std::end(named_references);
  const auto* it = std::lower_bound(
      std::begin(named_references), end, name,
      [](const NamedReference& row, std::string_view key) { return row.name < key; });
  return it != end && it->name == name ? it : nullptr;
}

// Decodes the reference at raw[at] == '&'; returns the bytes consumed (0: not a reference).
size_t decode_one(std::string_view raw, size_t at, std::string& out) {
  size_t i = at + 1;
  if (i < raw.size() && raw[i] == '#') {
    ++i;
    const bool hex = i < raw.size() && (raw[i] | 0x20) == 'x';
    if (hex) ++i;
    const size_t digits = i;
    uint32_t value = 0;
    for (; i < raw.size(); ++i) {
      const int d =
          hex ? base::hex_digit_value(raw[i]) : (base::is_ascii_digit(raw[i]) ? raw[i] - '0' : -1);
      if (d < 0) break;
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    if (i == digits) return 0;  // "&#" or "&#x" without digits stays as it is
    if (i < raw.size() && raw[i] == ';') ++i;
    // Null becomes U+FFFD, as surrogates and values past Unicode do in the encoding
    // ("Numeric character reference end state").
    base::append_utf8(out, value == 0 ? 0xFFFD : value);
    return i - at;
  }
  size_t end = i;
  while (end < raw.size() && base::is_ascii_alphanumeric(raw[end])) ++end;
  if (end == i) return 0;
  if (end < raw.size() && raw[end] == ';') {
    // The table holds the names with ';' that matter; others stand for ordinary text.
    const std::string_view with_semicolon = raw.substr(i, end + 1 - i);
    if (const NamedReference* ref = find_named(with_semicolon)) {
      out.append(ref->text);
      return end + 1 - at;
    }
    return 0;
  }
  // A legacy name without ';' is decoded in an attribute value only when the next
  // character is neither alphanumeric nor '='.
  if (end < raw.size() && raw[end] == '=') return 0;
  if (const NamedReference* ref = find_named(raw.substr(i, end - i))) {
    out.append(ref->text);
    return end - at;
  }
  return 0;
}

}  // namespace

void decode_attribute_text(std::string_view raw, std::string& out) {
  size_t done = 0;
  for (size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', amp + 1)) {
    if (amp < done) continue;
    out.append(raw.substr(done, amp - done));
    const size_t used = decode_one(raw, amp, out);
    if (used == 0) {
      out.push_back('&');
      done = amp + 1;
    } else {
      done = amp + used;
    }
  }
  out.append(raw.substr(done));
}

bool ends_in_character_reference(std::string_view raw) {
  size_t i = raw.size();
  while (i > 0 && (base::is_ascii_alphanumeric(raw[i - 1]) || raw[i - 1] == '#')) --i;
  return i > 0 && raw[i - 1] == '&';
}

}  // namespace tmpl
