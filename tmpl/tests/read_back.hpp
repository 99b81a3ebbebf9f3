// Decoders that read escaped output back the way a browser would, for the tests: HTML
// character references, percent-encoding, script escapes and CSS escapes.
#pragma once

#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace tmpl::test {

// The references the escapers write: &amp; &lt; &gt; and numeric ones.
inline std::string decode_html(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t semi = s.find(';', i);
    const std::string_view ref = s.substr(i + 1, semi - i - 1);
    if (ref == "amp")
      out += '&';
    else if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref.starts_with("#x"))
      base::append_utf8(out, char32_t(std::stoul(std::string(ref.substr(2)), nullptr, 16)));
    else if (ref.starts_with("#"))
      base::append_utf8(out, char32_t(std::stoul(std::string(ref.substr(1)))));
    else
      out += "<?>";
    i = semi + 1;
  }
  return out;
}

inline std::string decode_percent(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && base::hex_digit_value(s[i + 1]) >= 0 &&
        base::hex_digit_value(s[i + 2]) >= 0) {
      out += char(base::hex_digit_value(s[i + 1]) * 16 + base::hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// String literal escapes: \uXXXX (surrogate pairs not needed here) and \X for any X.
inline std::string decode_js(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    if (s[i + 1] == 'u' && i + 5 < s.size()) {
      base::append_utf8(out, char32_t(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16)));
      i += 5;
    } else {
      out += s[++i];
    }
  }
  return out;
}

// CSS escapes: '\' and 1-6 hex digits and an optional space, or '\' and a character.
inline std::string decode_css(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    size_t k = i + 1;
    char32_t cp = 0;
    while (k < s.size() && k < i + 7 && base::hex_digit_value(s[k]) >= 0)
      cp = cp * 16 + base::hex_digit_value(s[k++]);
    if (k == i + 1) {
      out += s[k];
      i = k;
      continue;
    }
    if (k < s.size() && s[k] == ' ') ++k;
    base::append_utf8(out, cp);
    i = k - 1;
  }
  return out;
}

// What a browser makes of the data: bytes that are not UTF-8 (and, where asked, NUL)
// read as U+FFFD.
inline std::string as_browser_reads(std::string_view s, bool nul_too) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char ch = s[i];
    if (ch < 0x80) {
      if (ch == 0 && nul_too)
        out += "\xEF\xBF\xBD";
      else
        out += char(ch);
      ++i;
      continue;
    }
    size_t width = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC2 ? 2 : 0;
    bool ok = width > 0 && i + width <= s.size();
    for (size_t k = 1; ok && k < width; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out += s.substr(i, width);
    i += width;
  }
  return out;
}

}  // namespace tmpl::test
