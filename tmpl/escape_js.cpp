// Inserted script text: a string literal, or the content of a string, template or regular
// expression literal. Every character that could end the literal, the script element or
// the attribute, or start a substitution, is a \u escape (or '\\' and '\/'); line breaks,
// U+2028 and U+2029 too, since no literal may hold them. Bytes that are not UTF-8
// become \ufffd.
#include <array>

#include "base/utf8.hpp"
#include "tmpl/escape.hpp"

namespace tmpl {

namespace {

struct JsEscapes {
  std::array<std::string_view, 128> of{};
};

constexpr JsEscapes make_escapes(bool regexp) {
  JsEscapes e;
  constexpr std::string_view controls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\u0009", "\\u000a", "\\u000b", "\\u000c", "\\u000d", "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int i = 0; i < 32; ++i) e.of[i] = controls[i];
  e.of[0x7F] = "\\u007f";
  e.of['\\'] = "\\\\";
  e.of['/'] = "\\/";
  e.of['"'] = "\\u0022";
  e.of['\''] = "\\u0027";
  e.of['`'] = "\\u0060";
  e.of['<'] = "\\u003c";
  e.of['>'] = "\\u003e";
  e.of['&'] = "\\u0026";
  e.of['{'] = "\\u007b";  // "${" in a template literal
  if (regexp) {
    // Regular expression syntax characters stand for themselves when escaped.
    e.of['.'] = "\\.";
    e.of['*'] = "\\*";
    e.of['+'] = "\\+";
    e.of['?'] = "\\?";
    e.of['^'] = "\\^";
    e.of['$'] = "\\$";
    e.of['|'] = "\\|";
    e.of['('] = "\\(";
    e.of[')'] = "\\)";
    e.of['['] = "\\[";
    e.of[']'] = "\\]";
    e.of['{'] = "\\{";
    e.of['}'] = "\\}";
    e.of['-'] = "\\-";
  }
  return e;
}

constexpr JsEscapes string_escapes = make_escapes(false);
constexpr JsEscapes regexp_escapes = make_escapes(true);

void escape_content(std::string_view data, const JsEscapes& escapes, Sink& out) {
  size_t run = 0;
  for (size_t i = 0; i < data.size();) {
    const unsigned char ch = data[i];
    std::string_view replacement;
    size_t width = 1;
    if (ch < 0x80) {
      replacement = escapes.of[ch];
    } else {
      const auto [cp, length] = base::decode_utf8(data.substr(i));
      width = length;
      if (width == 0) {
        width = 1;
        replacement = "\\ufffd";
      } else if (cp == 0x2028) {
        replacement = "\\u2028";
      } else if (cp == 0x2029) {
        replacement = "\\u2029";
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

void escape_js(Language language, std::string_view data, Sink& out) {
  switch (language) {
    case Language::JsValue:
      out.put('"');
      escape_content(data, string_escapes, out);
      out.put('"');
      return;
    case Language::JsRegExp:
      // An empty pattern would make "//", a comment.
      if (data.empty()) {
        out.put("(?:)");
        return;
      }
      escape_content(data, regexp_escapes, out);
      return;
    default:
      escape_content(data, string_escapes, out);
      return;
  }
}

}  // namespace tmpl
