// Inserted style text. Inside a string, every character that is not a letter, digit,
// space or non-ASCII character is a hex escape ("\22 "), so the string cannot end and no
// markup can appear; bytes that are not UTF-8 become \fffd. Outside a string the data
// must be one harmless value (letters, digits, spaces, "#%.,-_+!" and non-ASCII
// characters): anything that could start a function, a string, a comment or another
// declaration replaces the whole insert with a placeholder.
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "tmpl/escape.hpp"

namespace tmpl {

namespace {

bool is_value_char(unsigned char ch) {
  switch (ch) {
    case ' ':
    case '#':
    case '%':
    case '.':
    case ',':
    case '-':
    case '_':
    case '+':
    case '!':
      return true;
    default:
      return base::is_ascii_alphanumeric(ch);
  }
}

bool is_safe_value(std::string_view data) {
  for (size_t i = 0; i < data.size();) {
    const unsigned char ch = data[i];
    if (ch < 0x80) {
      if (!is_value_char(ch)) return false;
      ++i;
      continue;
    }
    const size_t width = base::decode_utf8(data.substr(i)).length;
    if (width == 0) return false;
    i += width;
  }
  return true;
}

void escape_string(std::string_view data, Sink& out) {
  size_t run = 0;
  for (size_t i = 0; i < data.size();) {
    const unsigned char ch = data[i];
    size_t width = 1;
    std::string_view replacement;
    char escaped[5];
    if (ch < 0x80) {
      if (base::is_ascii_alphanumeric(ch) || ch == ' ') {
        ++i;
        continue;
      }
      // A hex escape ends at the space after it, which CSS consumes.
      size_t k = 0;
      escaped[k++] = '\\';
      if (ch >= 16) escaped[k++] = base::kLowerHexDigits[ch >> 4];
      escaped[k++] = base::kLowerHexDigits[ch & 15];
      escaped[k++] = ' ';
      replacement = std::string_view(escaped, k);
      if (ch == 0) replacement = "\\fffd ";
    } else {
      width = base::decode_utf8(data.substr(i)).length;
      if (width == 0) {
        width = 1;
        replacement = "\\fffd ";
      }
    }
    if (!replacement.empty()) {
      out.put(data.substr(run, i - run));
      out.put(replacement);
      run = i + width;
    }
    i += width;
  }
  out.put(data.substr(run));
}

}  // namespace

void escape_css(Language language, std::string_view data, Sink& out) {
  if (language == Language::CssString) {
    escape_string(data, out);
    return;
  }
  out.put(is_safe_value(data) ? data : unsafe_css);
}

}  // namespace tmpl
