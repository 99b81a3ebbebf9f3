// Inserted URL text. Percent-encoding follows the URL Standard: what a URL cannot hold
// is encoded; in a query or fragment everything but the unreserved characters is, so the
// data stays one value. Where the data begins the URL, its scheme must be http, https or
// mailto (after the leading controls, spaces, tabs and newlines that URL parsing drops),
// or the whole insert becomes a harmless fragment.
#include <array>

#include "base/ascii.hpp"
#include "tmpl/escape.hpp"

namespace tmpl {

namespace {

bool is_unreserved(unsigned char ch) {
  return base::is_ascii_alphanumeric(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

// Reserved characters keep their meaning inside a path; '%' is taken as the start of an
// escape the data already has. Quotes and parentheses are encoded: they end strings and
// url( ) in the script and style around a URL.
bool kept_in_path(unsigned char ch) {
  switch (ch) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return is_unreserved(ch);
  }
}

bool is_allowed_scheme(std::string_view scheme) {
  return base::equals_ignoring_ascii_case(scheme, "http") ||
         base::equals_ignoring_ascii_case(scheme, "https") ||
         base::equals_ignoring_ascii_case(scheme, "mailto");
}

// Whether the data, read as the start of a URL, names a scheme we do not allow.
bool has_unsafe_scheme(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && (unsigned char)data[i] <= 0x20) ++i;
  char scheme[8];
  size_t length = 0;
  for (; i < data.size(); ++i) {
    const unsigned char ch = data[i];
    if (ch == '\t' || ch == '\n' || ch == '\r') continue;
    if (ch == ':') break;
    const bool scheme_char =
        length == 0 ? base::is_ascii_alpha(ch)
                    : base::is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.';
    if (!scheme_char) return false;  // a relative reference: no scheme
    if (length < sizeof scheme) scheme[length] = char(ch);
    ++length;
  }
  if (i == data.size() || length == 0) return false;
  // A scheme longer than the buffer is none of ours.
  return length > sizeof scheme || !is_allowed_scheme(std::string_view(scheme, length));
}

void percent_encode(std::string_view data, Sink& out, bool (*kept)(unsigned char), bool colon) {
  size_t run = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const unsigned char ch = data[i];
    if (kept(ch) && (colon || ch != ':')) continue;
    out.put(data.substr(run, i - run));
    const char escaped[3] = {'%', base::kUpperHexDigits[ch >> 4], base::kUpperHexDigits[ch & 15]};
    out.put(std::string_view(escaped, 3));
    run = i + 1;
  }
  out.put(data.substr(run));
}

}  // namespace

void escape_url(Language language, std::string_view data, Sink& out) {
  switch (language) {
    case Language::UrlStart:
      if (has_unsafe_scheme(data)) {
        out.put(unsafe_url);
        return;
      }
      percent_encode(data, out, kept_in_path, true);
      return;
    case Language::UrlMaybeScheme:
      percent_encode(data, out, kept_in_path, false);  // the data must not end a scheme
      return;
    case Language::UrlPath:
      percent_encode(data, out, kept_in_path, true);
      return;
    default:
      percent_encode(data, out, is_unreserved, true);
      return;
  }
}

}  // namespace tmpl
